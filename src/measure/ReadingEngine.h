#pragma once

#include "measure/FrameSource.h"
#include "measure/Measure.h"
#include "measure/PatchReading.h"

#include <QSize>
#include <QString>
#include <cstdint>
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
    // the sample as read, before smoothing. Each of tubes is read like the sample, unsmoothed,
    // into reading.Tubes.
    void Read(FrameSource& source, const MarkerSet& markers, QSize preview, PatchReading& reading,
        ColorTriple* sampleRead = nullptr, const std::vector<MarkerPos>& tubes = {});

    // Starts the smoothing history afresh from colour (black when the camera goes on).
    void Restart(ColorTriple colour = {})
    {
        PrevSample = colour;
        fromNext_ = false;
    }
    // Starts the smoothing history from the next reading's own sample, for readings with no
    // monitoring before them (an analysis of recorded material).
    void RestartFromNext() { fromNext_ = true; }

    static SampleIndices IndicesOf(ColorTriple smoothed);
    static Verdicts VerdictsOf(const PatchReading& reading);

private:
    bool fromNext_ = false;
};
