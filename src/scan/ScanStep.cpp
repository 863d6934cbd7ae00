/*
 * Turns one colour reading into the records a scan keeps and writes those records to the scan
 * folder. TakeScanStep handles tube 1 and TakeTubeSteps the further tubes; both go through
 * TubeStep, which fills the reading, puts it to the tube's detector and then builds the texts from
 * the result. The detector carries state from one reading to the next, so readings must come in
 * scan order, with one detector kept per tube. ScanRecorder works only from a finished step.
 */
#include "scan/ScanStep.h"

#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/StandardMatch.h"

#include <algorithm>

RecordValues RecordValuesOf(const ScanReading& r)
{
    RecordValues values;
    values.ElapsedMs = r.ElapsedMs;
    values.Text = MakeSampleText(r.Sample);
    values.Hue255 = r.Hue255;
    values.Hue360 = r.Hue360;
    values.RgIndex = r.RgIndex;
    // Copied as it stands, so LangeNow has to be decided before the values are taken.
    values.LangeNow = r.LangeNow;
    return values;
}

void SetNormalisedColour(ScanReading& r)
{
    // The Lab values and the hue below are both derived from Normalised, so it is computed first.
    r.Normalised = NormaliseByReferences(r.Sample, r.White, r.Black);
    r.NormalisedLab = SrgbToLab(r.Normalised);
    r.NormalisedHue = HueOfLevels(r.Normalised);
}

namespace {

// One tube's step from its smoothed colour and its colour as read; the references, markers and
// the standard's colour are the reading's.
ScanStepRecords TubeStep(ColorTriple smoothed, ColorTriple read, const PatchReading& reading,
    int64_t elapsedMs, const MarkerSet& markers, const RecordChoices& choices, LangeDetector& lange,
    const StandardChoice& standard, bool logLine)
{
    const SampleIndices indices = ReadingEngine::IndicesOf(smoothed);
    ScanStepRecords step;
    ScanReading& r = step.Reading;
    r.ElapsedMs = elapsedMs;
    r.Sample = smoothed;
    r.SampleRead = read;
    r.White = reading.White;
    r.Black = reading.Black;
    r.Hue255 = indices.Hue255;
    r.Hue360 = indices.Hue360;
    r.RgIndex = indices.RgIndex;
    r.Markers = markers;
    r.Hue = indices.Hue;
    // Needs Sample, White and Black from above; CorrectedHue360 below reads the NormalisedHue it
    // sets.
    SetNormalisedColour(r);
    // The first of reading.Tubes is the standard's tube. When it was not read, DeltaE stays unset
    // and the reading cannot count as a match.
    if (standard.Enabled && !reading.Tubes.empty()) {
        r.Standard = reading.Tubes.front().Colour;
        r.DeltaE = StandardDeltaE(smoothed, *r.Standard, reading.White, reading.Black);
    }
    // Cards too alike to normalise by cannot show a match, only a false one, nor a corrected hue.
    if (standard.CorrectedDeciding() && !CardsDistinct(r.White, r.Black))
        lange.CardsFellBack = true;
    // Nothing here clears CardsFellBack, so after one reading with indistinct cards this detector
    // gets the hue as read for the rest of the scan, even if the cards recover.
    const bool corrected = standard.CorrectedDeciding() && !lange.CardsFellBack;
    // The threshold itself counts as a match: at 3.0 a ΔE00 of 3.00 passes and 3.01 does not.
    // Testing r.DeltaE first keeps an unset value from being dereferenced.
    r.LangeNow = standard.Deciding()
        ? lange.Take(r.DeltaE && *r.DeltaE <= standard.Threshold && CardsDistinct(r.White, r.Black))
        : lange.Check(corrected ? CorrectedHue360(r) : indices.Hue360);
    const RecordValues values = RecordValuesOf(step.Reading);
    if (logLine)
        step.LogLine = LogLine(values);
    // WriteTube tests the same condition before it appends the row, so the recorder needs the same
    // choices as the step.
    if (choices.AnyValue())
        step.ProtocolRow = ProtocolRow(values, choices);
    step.ImageName = ImageFileName(elapsedMs, values.LangeNow);
    return step;
}

} // namespace

ScanStepRecords TakeScanStep(const PatchReading& reading, ColorTriple sampleRead, int64_t elapsedMs,
    const MarkerSet& markers, const RecordChoices& choices, LangeDetector& lange,
    const StandardChoice& standard)
{
    return TubeStep(
        reading.Sample, sampleRead, reading, elapsedMs, markers, choices, lange, standard, true);
}

void TakeTubeSteps(const PatchReading& reading, int64_t elapsedMs, const MarkerSet& markers,
    const RecordChoices& choices, std::vector<LangeDetector>& lange, const StandardChoice& standard,
    ScanStepRecords& step)
{
    // A step that is used again must not keep the tubes of its previous reading.
    step.Tubes.clear();
    const size_t count = std::min(reading.SampleTubes, lange.size());
    step.Tubes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Index 0 is tube 2, so lange[0] and step.Tubes[0] both belong to SampleTube(2).
        const TubeReading& tube = reading.SampleTube(static_cast<int>(i) + 2);
        step.Tubes.push_back(TubeStep(tube.Smoothed, tube.Colour, reading, elapsedMs, markers,
            choices, lange[i], standard, false));
    }
}

// The header is built from the parameter, not from choices_: header_ is declared first and so is
// initialised before choices_ holds anything.
ScanRecorder::ScanRecorder(
    QString scanDir, QString note, const RecordChoices& choices, QString readingsScan, int below)
    : scanDir_(std::move(scanDir))
    , note_(std::move(note))
    , header_(ProtocolHeader(choices))
    , choices_(choices)
    , readingsScan_(std::move(readingsScan))
    , below_(below)
{
}

void ScanRecorder::Write(const ScanStepRecords& step, const PatchReading& reading) const
{
    // The rows and the colour bitmap go before the full frame, so a frame that fails to write does
    // not cost the reading its values.
    WriteTube(step, reading.SamplePatch);
    if (choices_.IsSaveFoto)
        WriteNewBitmapFile(PhotoFilePath(scanDir_, step.ImageName), reading.Frame.Image());
}

void ScanRecorder::WriteTube(const ScanStepRecords& step, const QImage& patch) const
{
    if (choices_.AnyValue())
        AppendProtocolRow(ProtocolPath(scanDir_), note_, header_, step.ProtocolRow, below_);
    if (!readingsScan_.isEmpty() && !scanDir_.isEmpty())
        AppendReadingsRow(
            ReadingsPath(scanDir_), readingsScan_, step.Reading, below_, thermometer_);
    if (choices_.IsSaveColor)
        WriteNewBitmapFile(ColorFilePath(scanDir_, step.ImageName), patch, below_);
}

QString TubeNote(const QString& note, int tube, const ExtraTube& given)
{
    // A code of blanks alone counts as none. For tube 2 under the note "A" that gives "A — проба
    // 2".
    const QString own
        = given.Id.trimmed().isEmpty() ? QStringLiteral("проба %1").arg(tube) : given.Id.trimmed();
    return note.isEmpty() ? own : note + QStringLiteral(" — ") + own;
}
