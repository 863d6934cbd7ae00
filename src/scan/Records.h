#pragma once

#include "measure/Measure.h"
#include "scan/ScanFolder.h"

#include <QLocale>
#include <QString>
#include <cstdint>

// The eight record boxes of the settings group, as they stood at the scan start.
struct RecordChoices
{
    bool IsSaveR = false;
    bool IsSaveG = false;
    bool IsSaveB = false;
    bool IsSaveH255 = false;
    bool IsSaveH360 = false;
    bool IsSaveRG = false;
    bool IsSaveColor = false;
    bool IsSaveFoto = false;

    // A protocol row is written.
    bool AnyValue() const;
    // The scan needs its folder.
    bool Any() const;

    friend bool operator==(const RecordChoices&, const RecordChoices&) = default;
};

// What one scanning tick records.
struct RecordValues
{
    int64_t ElapsedMs = 0; // taken once at the start of the tick
    SampleText Text;
    int32_t Hue255 = 0;
    int32_t Hue360 = 0;
    int32_t RgIndex = 0; // read only when the (R-G)/B column is chosen
    bool LangeNow = false;
};

struct ScanReading;

// One value column of the protocol: its name in the header, the record choice that adds it,
// its text in a row, and, read back, the largest value it may hold and where it goes.
struct ProtocolColumn
{
    const char* Name;
    bool RecordChoices::*Chosen;
    QString (*Text)(const RecordValues&);
    int32_t Top;
    void (*Store)(ScanReading&, int32_t);
};

// The value columns in their fixed order B, R, G, Hue255, Hue360, (R-G)/B: the header and
// the rows are written by this table and read back by it.
extern const ProtocolColumn kProtocolColumns[6];

// "   00:01:05;   200;   130;   080;" with " *;" on the Lange tick.
QString LogLine(const RecordValues& values, const QLocale& locale = QLocale::system());

// "Time;" and the chosen columns in the fixed order B, R, G, Hue255, Hue360, (R-G)/B;
// no line end.
QString ProtocolHeader(const RecordChoices& choices);

// The row under ProtocolHeader, with ";Ланга;" on the Lange tick; no line end.
QString ProtocolRow(const RecordValues& values, const RecordChoices& choices,
    const QLocale& locale = QLocale::system());

// The protocol's first line: the note with every control character (C0 and DEL) made a
// blank, so that a note can never start a line of its own.
QString ProtocolNote(const QString& note);
