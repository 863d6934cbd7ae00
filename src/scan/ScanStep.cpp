#include "scan/ScanStep.h"

#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/StandardMatch.h"

RecordValues RecordValuesOf(const ScanReading& r)
{
    RecordValues values;
    values.ElapsedMs = r.ElapsedMs;
    values.Text = MakeSampleText(r.Sample);
    values.Hue255 = r.Hue255;
    values.Hue360 = r.Hue360;
    values.RgIndex = r.RgIndex;
    values.LangeNow = r.LangeNow;
    return values;
}

void SetNormalisedColour(ScanReading& r)
{
    r.Normalised = NormaliseByReferences(r.Sample, r.White, r.Black);
    r.NormalisedLab = SrgbToLab(r.Normalised);
    r.NormalisedHue = HueOfLevels(r.Normalised);
}

ScanStepRecords TakeScanStep(const PatchReading& reading, ColorTriple sampleRead, int64_t elapsedMs,
    const MarkerSet& markers, const RecordChoices& choices, LangeDetector& lange,
    const StandardChoice& standard)
{
    const SampleIndices indices = ReadingEngine::IndicesOf(reading.Sample);
    ScanStepRecords step;
    ScanReading& r = step.Reading;
    r.ElapsedMs = elapsedMs;
    r.Sample = reading.Sample;
    r.SampleRead = sampleRead;
    r.White = reading.White;
    r.Black = reading.Black;
    r.Hue255 = indices.Hue255;
    r.Hue360 = indices.Hue360;
    r.RgIndex = indices.RgIndex;
    r.Markers = markers;
    r.Hue = indices.Hue;
    SetNormalisedColour(r);
    if (standard.Enabled && !reading.Tubes.empty()) {
        r.Standard = reading.Tubes.front().Colour;
        r.DeltaE = StandardDeltaE(reading.Sample, *r.Standard, reading.White, reading.Black);
    }
    r.LangeNow = standard.Deciding() ? lange.Take(r.DeltaE && *r.DeltaE <= standard.Threshold)
                                     : lange.Check(indices.Hue360);
    const RecordValues values = RecordValuesOf(step.Reading);
    step.LogLine = LogLine(values);
    if (choices.AnyValue())
        step.ProtocolRow = ProtocolRow(values, choices);
    step.ImageName = ImageFileName(elapsedMs, values.LangeNow);
    return step;
}

ScanRecorder::ScanRecorder(
    QString scanDir, QString note, const RecordChoices& choices, QString readingsScan)
    : scanDir_(std::move(scanDir))
    , note_(std::move(note))
    , header_(ProtocolHeader(choices))
    , choices_(choices)
    , readingsScan_(std::move(readingsScan))
{
}

void ScanRecorder::Write(const ScanStepRecords& step, const PatchReading& reading) const
{
    if (choices_.AnyValue())
        AppendProtocolRow(ProtocolPath(scanDir_), note_, header_, step.ProtocolRow);
    if (!readingsScan_.isEmpty() && !scanDir_.isEmpty())
        AppendReadingsRow(ReadingsPath(scanDir_), readingsScan_, step.Reading);
    if (choices_.IsSaveColor)
        WriteNewBitmapFile(ColorFilePath(scanDir_, step.ImageName), reading.SamplePatch);
    if (choices_.IsSaveFoto)
        WriteNewBitmapFile(PhotoFilePath(scanDir_, step.ImageName), reading.Frame.Image());
}
