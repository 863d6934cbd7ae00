#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

// The protocol's own settings in photocolorimeter.ini, beside the passport's [Sample]:
//   [Instrument] Name=      the measuring instrument as the operator named it; missing: the
//                           station and the camera, named anew at each scan
//   [Instrument] ValidUntil=yyyy-MM-dd   the date the instrument's check is valid until
//   [Protocol] Year=, Last= the year and number of the last protocol a scan was started with
//   [Sample] ReagentLead=   seconds the reagent was added before the scan's start, as typed
// Nothing is written until the operator gives it.

struct InstrumentSettings
{
    QString Name; // empty: named from the station and the camera
    QDate ValidUntil; // invalid: none given
};

// A missing or malformed date reads as none.
InstrumentSettings ReadInstrument(const QString& path);
// Writes only what differs from the file, and a key that is not there only when given. Throws
// IniWriteError.
void WriteInstrument(const QString& path, const InstrumentSettings& instrument);

// "станция «ОТК-1», камера «HD Webcam C270» (046d_0825_5A3E1F20)": what the instrument is where
// the operator did not name it; the camera's id is left out where it has none.
QString InstrumentText(const QString& station, const QString& cameraName, const QString& cameraId);

// "2027-015": the number of a protocol of the year, at least three digits.
QString ProtocolNumberText(int32_t year, int32_t number);
// The year and number of such a text; nullopt for anything else (the operator's own numbers).
std::optional<std::pair<int32_t, int32_t>> ParseProtocolNumber(const QString& text);

// What the passport proposes: the kept number while no scan has used it, else the year's next
// after the last used (the first of a new year is 001).
QString ProposedProtocolNumber(const QString& path, const QString& kept, const QDate& today);
// A scan was started with the number: the year's count moves up to it (never down). Throws
// IniWriteError.
void NoteProtocolNumberUsed(const QString& path, const QString& number);

// Whole seconds ≥ 0; none when missing or not such a number.
std::optional<int32_t> ReadReagentLead(const QString& path);
// Empty is none. Throws IniWriteError.
void WriteReagentLead(const QString& path, std::optional<int32_t> seconds);
