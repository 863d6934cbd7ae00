#pragma once

#include "measure/FrameSource.h"
#include "measure/Measure.h"

#include <QImage>
#include <vector>

struct MarkerPos
{
    int Left = 0;
    int Top = 0;
};

// A further tube read like the sample (two frames, blurred, averaged, four points) but never
// smoothed: a standard beside the sample, more samples.
struct TubeReading
{
    SourceRect Rect;
    QImage Patch, Patch2;
    ColorTriple Colour;
};

// The working set and result of one tick's reading.
struct PatchReading
{
    // The frame last fetched, held by reference; the whole of it is converted only when
    // its Image() is taken.
    HeldFrame Frame;
    QImage SamplePatch, SamplePatch2;
    QImage WhitePatch, WhitePatch2;
    QImage BlackPatch, BlackPatch2;
    ColorTriple Sample, White, Black;
    bool Failed = false;
    // Computed once from the first frame, used for both.
    SourceRect SampleRect, WhiteRect, BlackRect;
    // One per tube asked for, in the order asked.
    std::vector<TubeReading> Tubes;
};

// Two frames, three patches each, blurred, averaged and read at four points.
// previewW x previewH is the size of the preview the markers lie over; each of tubes is read
// from the same two frames into reading.Tubes.
void ReadPatches(FrameSource& source, MarkerPos focus, MarkerPos focusW, MarkerPos focusB,
    int previewW, int previewH, PatchReading& reading, const std::vector<MarkerPos>& tubes = {});

// Each of the three first patches filled with its colour (Sample smoothed by then).
void FillPatches(PatchReading& reading);
