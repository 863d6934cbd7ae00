#include "measure/ReadingEngine.h"

#include "measure/uGBlur.h"

#include <cmath>

namespace {

// To the nearest thousandth of a degree, as k / 1000 for a whole k: the three decimals
// written out read back as the very same double.
double ThousandthHue(double hue)
{
    return std::nearbyint(hue * 1000) / 1000;
}

} // namespace

void ReadingEngine::Read(FrameSource& source, const MarkerSet& markers, QSize preview,
    PatchReading& reading, ColorTriple* sampleRead, const TubeMarkers& tubes)
{
    ReadPatches(source, markers.Sample, markers.White, markers.Black, preview.width(),
        preview.height(), reading, tubes);
    if (sampleRead)
        *sampleRead = reading.Sample;
    if (fromNext_ && !reading.Failed) {
        PrevSample = reading.Sample;
        fromNext_ = false;
    }
    reading.Sample = SmoothSample(reading.Sample, PrevSample);
    FillPatches(reading);
    SmoothTubes(reading);
}

void ReadingEngine::SmoothTubes(PatchReading& reading)
{
    if (reading.SampleTubes != prevTubes_.size())
        prevTubes_.assign(reading.SampleTubes, std::nullopt);
    for (size_t i = 0; i < reading.SampleTubes; ++i) {
        TubeReading& tube = reading.SampleTube(static_cast<int>(i) + 2);
        std::optional<ColorTriple>& prev = prevTubes_[i];
        // A tube's history starts from its first good reading, which thus stands as read.
        if (!prev && !reading.Failed)
            prev = tube.Colour;
        ColorTriple history = prev.value_or(ColorTriple {});
        tube.Smoothed = SmoothSample(tube.Colour, history);
        if (prev)
            prev = history;
        FillPatch(tube.Patch, tube.Smoothed);
    }
}

SampleIndices ReadingEngine::IndicesOf(ColorTriple smoothed)
{
    SampleIndices indices;
    RgbToHue(smoothed.R, smoothed.G, smoothed.B, indices.Hue255, indices.Hue360);
    indices.RgIndex = RgIndex(smoothed);
    indices.Hue = ThousandthHue(RgbToHueUnrounded(smoothed.R, smoothed.G, smoothed.B));
    return indices;
}

Verdicts ReadingEngine::VerdictsOf(const PatchReading& reading)
{
    return { SampleVerdict(reading.Sample), WhiteVerdict(reading.White),
        BlackVerdict(reading.Black) };
}
