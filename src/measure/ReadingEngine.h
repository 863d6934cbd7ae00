#pragma once

#include "measure/FrameSource.h"
#include "measure/Measure.h"
#include "measure/PatchReading.h"

#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// Where the three markers lie, in pixels of the preview they are dragged over.
struct MarkerSet
{
    MarkerPos Sample;
    MarkerPos White;
    MarkerPos Black;
};

// The hue and index of a smoothed sample colour.
struct SampleIndices
{
    int32_t Hue255 = 0;
    int32_t Hue360 = 0;
    int32_t RgIndex = 0;
    // The hue before its rounding to Hue360, to the thousandth readings.csv keeps, so a scan
    // read back interpolates its Lange time exactly as it did live.
    double Hue = 0;
    friend bool operator==(const SampleIndices&, const SampleIndices&) = default;
};

struct Verdicts
{
    QString Sample;
    QString White;
    QString Black;
};

// One reading from a frame source: two frames, three patches each, blurred, averaged and
// read at four points, the sample smoothed against the previous reading, the first
// patches filled with their colours. Keeps the smoothing history (PrevSample) between
// readings; it knows no window, so a chart, an analysis or a test takes readings alike.
class ReadingEngine
{
public:
    // The sample colour of the previous reading; black before the first.
    ColorTriple PrevSample;

    // Takes a reading into reading (whose Failed mark it sets when a frame could not be
    // taken); reading.Sample is smoothed when it returns. SampleRead, when given, gets
    // the sample as read, before smoothing. Each of tubes is read like the sample from the same
    // two frames into reading.Tubes: the standard never smoothed, each further sample smoothed
    // against its own previous reading (TubeReading::Smoothed) and its Patch filled with it.
    void Read(FrameSource& source, const MarkerSet& markers, QSize preview, PatchReading& reading,
        ColorTriple* sampleRead = nullptr, const TubeMarkers& tubes = {});

    // Starts the smoothing history afresh from colour (black when the camera goes on).
    void Restart(ColorTriple colour = {})
    {
        PrevSample = colour;
        fromNext_ = false;
    }
    // Starts the smoothing history from the next reading's own sample, for readings with no
    // monitoring before them (an analysis of recorded material).
    void RestartFromNext() { fromNext_ = true; }
    // The further samples' histories start afresh: each one's next good reading is smoothed
    // against itself, as they are not read between scans. So do they when their count changes.
    void RestartTubes() { prevTubes_.clear(); }

    static SampleIndices IndicesOf(ColorTriple smoothed);
    static Verdicts VerdictsOf(const PatchReading& reading);

private:
    void SmoothTubes(PatchReading& reading);

    bool fromNext_ = false;
    // The further samples' previous smoothed colours, tube 2 first; none before their first.
    std::vector<std::optional<ColorTriple>> prevTubes_;
};
