/*
 * Reads and writes the chart, report, sample, recording and standard-tube settings of one ini
 * file. Each function opens its own IniFile on the given path and nothing is cached here, so a
 * reader goes back to the file on each call. Readers replace unusable values with defaults, while
 * writers touch only their own keys, which lets one control save its setting without rewriting the
 * others.
 */
#include "settings/ChartSettings.h"

#include "ini/IniFile.h"
#include "scan/ScanIni.h"

#include <algorithm>

namespace {

const QString kChart = QStringLiteral("Chart");
const QString kReport = QStringLiteral("Report");
const QString kSample = QStringLiteral("Sample");
const QString kStandard = QStringLiteral("Standard");
const QString kRecords = QStringLiteral("Records");
// A key under [Records], unlike the constants above it, which are section names.
const QString kVideo = QStringLiteral("Video");

} // namespace

ChartSettings ReadChartSettings(const QString& path)
{
    IniFile ini(path);
    ChartSettings s;
    s.Open = ini.ReadYesNo(kChart, QStringLiteral("Open"), false);
    const int32_t width = ini.ReadInteger(kChart, QStringLiteral("Width"), 0);
    const int32_t height = ini.ReadInteger(kChart, QStringLiteral("Height"), 0);
    // A missing size reads as 0 and fails here, leaving Geometry empty; both sides must lie in 1
    // to 19999. Left and Top are not limited, since a window on a screen left of or above the main
    // one has negative coordinates.
    if (width > 0 && height > 0 && width < 20000 && height < 20000)
        s.Geometry = QRect(ini.ReadInteger(kChart, QStringLiteral("Left"), 0),
            ini.ReadInteger(kChart, QStringLiteral("Top"), 0), width, height);
    s.Channels = ini.ReadYesNo(kChart, QStringLiteral("Channels"), false);
    s.References = ini.ReadYesNo(kChart, QStringLiteral("References"), false);
    s.NormalisedHue = ini.ReadYesNo(kChart, QStringLiteral("NormalisedHue"), false);
    s.Temperature = ini.ReadYesNo(kChart, QStringLiteral("Temperature"), false);
    // Out-of-range values move to the nearest bound: -5 becomes 0, which means no norm, and 2000
    // becomes 1440.
    s.NormMinutes = std::clamp(
        ini.ReadInteger(kReport, QStringLiteral("Norm"), 0), 0, ChartSettings::kMaxNorm);
    return s;
}

// Leaves out NormalisedHue, Temperature and the norm, which have writers of their own; a change to
// them saved only through this function would be lost.
void WriteChartWindow(const QString& path, const ChartSettings& s)
{
    IniFile ini(path);
    ini.WriteYesNo(kChart, QStringLiteral("Open"), s.Open);
    // Without a geometry the four keys are not touched, so a place saved earlier stays in the
    // file.
    if (s.Geometry) {
        ini.WriteInteger(kChart, QStringLiteral("Left"), s.Geometry->left());
        ini.WriteInteger(kChart, QStringLiteral("Top"), s.Geometry->top());
        ini.WriteInteger(kChart, QStringLiteral("Width"), s.Geometry->width());
        ini.WriteInteger(kChart, QStringLiteral("Height"), s.Geometry->height());
    }
    ini.WriteYesNo(kChart, QStringLiteral("Channels"), s.Channels);
    ini.WriteYesNo(kChart, QStringLiteral("References"), s.References);
}

void WriteNormalisedHue(const QString& path, bool shown)
{
    IniFile ini(path);
    ini.WriteYesNo(kChart, QStringLiteral("NormalisedHue"), shown);
}

void WriteTemperatureShown(const QString& path, bool shown)
{
    IniFile ini(path);
    ini.WriteYesNo(kChart, QStringLiteral("Temperature"), shown);
}

void WriteNorm(const QString& path, int32_t minutes)
{
    IniFile ini(path);
    // Stored as given; the range is applied when ReadChartSettings reads it back.
    ini.WriteInteger(kReport, QStringLiteral("Norm"), minutes);
}

bool ReadEvidenceVideo(const QString& path)
{
    IniFile ini(path);
    return ini.ReadYesNo(kRecords, kVideo, false);
}

void WriteEvidenceVideo(const QString& path, bool on)
{
    IniFile(path).WriteYesNo(kRecords, kVideo, on);
}

SamplePassport ReadSamplePassport(const QString& path)
{
    IniFile ini(path);
    // PassportFromIni asks for values by key through this lambda, so the list of keys stays with
    // the passport code. Only Method has a default that is not empty.
    return PassportFromIni([&](const QString& key) {
        const bool method = key == QStringLiteral("Method");
        return ini.ReadString(kSample, key, method ? QString::fromUtf8(kDefaultMethod) : QString());
    });
}

void WriteSamplePassport(const QString& path, const SamplePassport& passport)
{
    IniFile ini(path);
    // These are written even when empty, so clearing a field also clears its stored value.
    for (const auto& [key, value] : PassportIniValues(passport))
        ini.WriteString(kSample, key, value);
    // the particulars only where given, or to clear what was kept
    const QString missing = QStringLiteral("\x01");
    // The control character serves as a default that tells an absent key from an empty one. An
    // empty particular whose key is absent is skipped, so the file gains no blank keys; if the key
    // exists, it is overwritten with the empty value.
    for (const auto& [key, value] : ParticularsIniValues(passport))
        if (!value.isEmpty() || ini.ReadString(kSample, key, missing) != missing)
            ini.WriteString(kSample, key, value);
}

bool ReadReadingsFile(const QString& path)
{
    IniFile ini(path);
    return ini.ReadYesNo(kRecords, QStringLiteral("Readings"), true);
}

double ReadLightingLimit(const QString& path)
{
    IniFile ini(path);
    return ParseLightingLimit(
        ini.ReadString(QStringLiteral("Measure"), QStringLiteral("LightingLimit"), {}))
        .value_or(kDefaultLightingLimit);
}

StandardChoice ReadStandardChoice(const QString& path)
{
    IniFile ini(path);
    StandardChoice s;
    s.Enabled = ini.ReadYesNo(kStandard, QStringLiteral("Enabled"), false);
    // Each key falls back by itself: a malformed Marker does not cost the operator a valid
    // Threshold.
    s.Marker = ParseMarkerPos(ini.ReadString(kStandard, QStringLiteral("Marker"), QString()))
                   .value_or(kDefaultStandardMarker);
    s.Threshold = ParseThreshold(ini.ReadString(kStandard, QStringLiteral("Threshold"), QString()))
                      .value_or(kDefaultStandardThreshold);
    s.Decides = ini.ReadYesNo(kStandard, QStringLiteral("Decides"), false);
    // Spaces around the word and its case do not matter, so " Corrected " also switches the
    // correction on. The key sits in [Measure], not with the others in [Standard].
    s.CardCorrected = ini.ReadString(QStringLiteral("Measure"), QStringLiteral("EndPoint"), {})
                          .trimmed()
                          .compare(QStringLiteral("corrected"), Qt::CaseInsensitive)
        == 0;
    return s;
}

void WriteStandardEnabled(const QString& path, bool on)
{
    IniFile(path).WriteYesNo(kStandard, QStringLiteral("Enabled"), on);
}

void WriteStandardMarker(const QString& path, MarkerPos marker)
{
    // Writes the "X,Y" form that ReadStandardChoice parses, for example "246,112".
    IniFile(path).WriteString(kStandard, QStringLiteral("Marker"),
        QStringLiteral("%1,%2").arg(marker.Left).arg(marker.Top));
}
