#pragma once

#include "measure/FrameSource.h"
#include "measure/Measure.h"

#include <QImage>

struct MarkerPos
{
    int Left = 0;
    int Top = 0;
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
};

// Two frames, three patches each, blurred, averaged and read at four points.
// previewW x previewH is the size of the preview the markers lie over.
void ReadPatches(FrameSource& source, MarkerPos focus, MarkerPos focusW, MarkerPos focusB,
    int previewW, int previewH, PatchReading& reading);

// Each of the three first patches filled with its colour (Sample smoothed by then).
void FillPatches(PatchReading& reading);
