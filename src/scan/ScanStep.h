#pragma once

#include "measure/PatchReading.h"
#include "measure/ReadingEngine.h"
#include "scan/Records.h"
#include "scan/ScanSession.h"

#include <QString>
#include <vector>

// Everything one scanning reading yields: the reading as it is kept (indices and Lange mark
// included), the log line, the protocol row and the name its bitmaps take. Made once, by
// TakeScanStep; the window, the analysis of a recording and the command line all use it.
struct ScanStepRecords
{
    ScanReading Reading;
    QString LogLine;
    QString ProtocolRow; // under ProtocolHeader of the scan's choices; empty without values
    QString ImageName; // "00-01-05.bmp", "00-01-05 - Ланга.bmp"
    // Tubes 2…N of the same reading (Tubes[n - 2] is tube n's), each with its reading, its
    // protocol row and its bitmap's name; their LogLine stays empty (the log is tube 1's).
    std::vector<ScanStepRecords> Tubes;
};

// The values a reading's records show.
RecordValues RecordValuesOf(const ScanReading& reading);

// The reading's sample corrected by its own references: Normalised, NormalisedLab and
// NormalisedHue from Sample, White and Black.
void SetNormalisedColour(ScanReading& reading);

// A scanning reading (reading.Sample smoothed, sampleRead as read) taken at elapsedMs: RgbToHue and
// the index of the smoothed sample, its colour corrected by the references, the Lange test
// against lange (which takes the scan's first reading in the window), and the records' text.
// With the standard on and its tube read
// (reading.Tubes' first), the reading carries the standard and ΔE00; where the standard
// decides, its first match, not the hue window, is the Lange reading.
ScanStepRecords TakeScanStep(const PatchReading& reading, ColorTriple sampleRead, int64_t elapsedMs,
    const MarkerSet& markers, const RecordChoices& choices, LangeDetector& lange,
    const StandardChoice& standard = {});

// Tubes 2…N of the reading (read through a TubeMarkers, each smoothed) into step.Tubes, each
// judged by its own detector (lange[n - 2]) as TakeScanStep judges tube 1; as many as both
// the reading and lange have.
void TakeTubeSteps(const PatchReading& reading, int64_t elapsedMs, const MarkerSet& markers,
    const RecordChoices& choices, std::vector<LangeDetector>& lange, const StandardChoice& standard,
    ScanStepRecords& step);

// Tube n's protocol note line: the scan's note followed by " — проба n", or by the tube's own
// sample code when it has one; the code or "проба n" alone under an empty note.
QString TubeNote(const QString& note, int tube, const ExtraTube& given);

// Writes a step's files into the scan folder: the protocol row (the note and header first
// when the protocol is new), the readings.csv row under readingsScan (none when it is empty),
// the colour bitmap and the full frame, as the choices ask. Each is on disk when Write
// returns; what cannot be written throws RecordError and ends it there.
class ScanRecorder
{
public:
    ScanRecorder() = default;
    // below: the folders between scanDir and the scan folder, whose links are refused too (a
    // further tube's recorder: 1).
    ScanRecorder(QString scanDir, QString note, const RecordChoices& choices,
        QString readingsScan = {}, int below = 0);

    void Write(const ScanStepRecords& step, const PatchReading& reading) const;
    // A further tube's files in its own folder: its protocol row, readings.csv row and colour
    // bitmap (patch); the full frame is tube 1's alone.
    void WriteTube(const ScanStepRecords& tubeStep, const QImage& patch) const;
    // readings.csv gets the thermometer's columns.
    void SetThermometer(bool on) { thermometer_ = on; }

private:
    QString scanDir_;
    QString note_;
    QString header_;
    RecordChoices choices_;
    QString readingsScan_; // the scan's start, HH-mm-ss, as readings.csv names it
    int below_ = 0;
    bool thermometer_ = false;
};
