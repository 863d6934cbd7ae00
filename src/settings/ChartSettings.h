#pragma once

#include "scan/SamplePassport.h"
#include "scan/StandardTube.h"

#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

// This program's own additions, kept in photocolorimeter.ini beside tavrimex.ini (which keeps
// exactly its thirteen keys): the chart window, the report's norm and the sample's passport.
struct ChartSettings
{
    bool Open = false; // the chart window was open when last left
    std::optional<QRect> Geometry; // its frame's top left and its inner size
    bool Channels = false; // the R, G and B traces shown
    bool References = false; // the white and black traces shown
    bool NormalisedHue = false; // the hue corrected by the references shown
    bool Temperature = false; // the thermometer's temperature shown on the levels' plot
    int32_t NormMinutes = 0; // 0: no norm

    static constexpr int32_t kMaxNorm = 24 * 60; // a day
};

// Missing or malformed keys read as the defaults above; a missing file reads as all defaults.
ChartSettings ReadChartSettings(const QString& path);

// Both throw IniWriteError when the file cannot be written.
void WriteChartWindow(const QString& path, const ChartSettings& settings);
void WriteNorm(const QString& path, int32_t minutes);
// Written by its check box alone, so a file of someone who never shows it stays as it was.
void WriteNormalisedHue(const QString& path, bool shown);
void WriteTemperatureShown(const QString& path, bool shown);

// [Records] Video=yes: each scan records the camera's picture into its folder. No when missing
// or not a yes/no value; the chart window's check box writes the key, and that throws
// IniWriteError when the file cannot be written.
bool ReadEvidenceVideo(const QString& path);
void WriteEvidenceVideo(const QString& path, bool on);

// [Sample]: the passport of the sample under test, as "Сведения о пробе..." left it (Id, Batch,
// Operator, Temperature, Laboratory, Method, and the protocol's particulars where given: Product,
// Grade, ProtocolNumber, SampleReceived, Permanganate, StandardSolution). Missing keys read
// empty, Method as "ГОСТ 5964";
// a temperature that is no number reads as none.
SamplePassport ReadSamplePassport(const QString& path);
// Throws IniWriteError when the file cannot be written.
void WriteSamplePassport(const QString& path, const SamplePassport& passport);

// [Measure] LightingLimit=: the ΔE00 a reference card may move from its colour at a scan's
// first reading before the light counts as changed, a dot or a comma before its decimals.
// kDefaultLightingLimit when missing or not a positive number; the program never writes the key.
double ReadLightingLimit(const QString& path);

// [Records] Readings=no: the scans write no readings.csv. Yes when missing or not a yes/no
// value; the program never writes the key.
bool ReadReadingsFile(const QString& path);

// [Standard]: the standard tube beside the sample. Enabled=yes|no (no when missing), Marker=X,Y
// (over the preview; kDefaultStandardMarker when missing or malformed), Threshold= (ΔE00, with a
// point or a comma; kDefaultStandardThreshold when missing or out of its range), Decides=yes|no
// (no when missing). Nothing is written until the operator turns it on or moves its marker.
// [Measure] EndPoint=corrected: the hue window judges the colour corrected by the cards (raw,
// the colour as read, when missing or anything else); the program never writes the key.
inline constexpr MarkerPos kDefaultStandardMarker { 246, 112 };
StandardChoice ReadStandardChoice(const QString& path);
// Both throw IniWriteError when the file cannot be written.
void WriteStandardEnabled(const QString& path, bool on);
void WriteStandardMarker(const QString& path, MarkerPos marker);
