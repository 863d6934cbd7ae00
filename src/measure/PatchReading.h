#pragma once

#include "measure/FrameSource.h"
#include "measure/Measure.h"

#include <QImage>
#include <cstddef>
#include <optional>
#include <vector>

struct MarkerPos
{
    int Left = 0;
    int Top = 0;
    friend bool operator==(const MarkerPos&, const MarkerPos&) = default;
};

// A further tube read like the sample (two frames, blurred, averaged, four points): a standard
// beside the sample, more samples.
struct TubeReading
{
    SourceRect Rect;
    QImage Patch, Patch2;
    ColorTriple Colour; // as read
    // A further sample's colour smoothed against its own previous reading (the engine's), its
    // Patch filled with it; the standard's is its Colour, never smoothed.
    ColorTriple Smoothed;
};

// The further tubes one reading reads, in the order ReadPatches' list takes them: the standard
// first when it is on, then the samples 2…N. Index through it, never by hand.
struct TubeMarkers
{
    std::optional<MarkerPos> Standard;
    std::vector<MarkerPos> Samples; // tube n is Samples[n - 2]

    std::vector<MarkerPos> List() const;
    size_t StandardIndex() const { return 0; }
    // Of tube n in List(), n from 2.
    size_t SampleIndex(int tube) const
    {
        return (Standard ? 1 : 0) + static_cast<size_t>(tube - 2);
    }
    bool Empty() const { return !Standard && Samples.empty(); }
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
    // One per tube asked for, in the order asked (TubeMarkers::List's when read through it).
    std::vector<TubeReading> Tubes;
    // How Tubes lies when it was read through a TubeMarkers; nothing otherwise.
    bool StandardRead = false;
    size_t SampleTubes = 0;

    // The standard's reading when it was read; null otherwise.
    const TubeReading* StandardTube() const
    {
        return StandardRead && !Tubes.empty() ? &Tubes.front() : nullptr;
    }
    // Tube n's reading, n from 2 up to SampleTubes + 1.
    const TubeReading& SampleTube(int tube) const
    {
        return Tubes[(StandardRead ? 1 : 0) + static_cast<size_t>(tube - 2)];
    }
    TubeReading& SampleTube(int tube)
    {
        return Tubes[(StandardRead ? 1 : 0) + static_cast<size_t>(tube - 2)];
    }
};

// Two frames, three patches each, blurred, averaged and read at four points.
// previewW x previewH is the size of the preview the markers lie over; each of tubes is read
// from the same two frames into reading.Tubes.
void ReadPatches(FrameSource& source, MarkerPos focus, MarkerPos focusW, MarkerPos focusB,
    int previewW, int previewH, PatchReading& reading, const std::vector<MarkerPos>& tubes = {});
// The same with tubes laid out: reading.StandardRead and SampleTubes say where each lies.
void ReadPatches(FrameSource& source, MarkerPos focus, MarkerPos focusW, MarkerPos focusB,
    int previewW, int previewH, PatchReading& reading, const TubeMarkers& tubes);

// Each of the three first patches filled with its colour (Sample smoothed by then).
void FillPatches(PatchReading& reading);
// One patch filled with colour, as FillPatches fills each.
void FillPatch(QImage& patch, ColorTriple colour);
