/*
 * Takes one reading: fetches two frames, cuts the same blocks from both, blurs them, averages each
 * pair and reduces it to a colour. All working state lives in the caller's PatchReading, whose
 * frame, patches and tubes are reset at the start, so one object can serve reading after reading.
 * The TubeMarkers overload flattens its markers into a list, runs the plain overload and then
 * records the layout by which tubes are looked up. FillPatches is a separate later step that
 * paints the patches over with their colours.
 */
#include "measure/PatchReading.h"

#include "measure/uGBlur.h"

#include <QColor>

namespace {

constexpr double PatchBlurRadius = 10;

} // namespace

void FillPatch(QImage& patch, ColorTriple color)
{
    if (patch.format() != QImage::Format_BGR888) {
        patch.fill(QColor(color.R, color.G, color.B));
        return;
    }
    for (int y = 0; y < patch.height(); ++y) {
        // Each row is addressed afresh because rows may end in padding; the bytes lie in the order
        // blue, green, red.
        uint8_t* p = patch.scanLine(y);
        for (int x = 0; x < patch.width(); ++x, p += 3) {
            p[0] = color.B;
            p[1] = color.G;
            p[2] = color.R;
        }
    }
}

namespace {

// The three patches of the current frame: all cut first, then blurred in marker order.
void CutAndBlur(const PatchReading& reading, QImage& sample, QImage& white, QImage& black)
{
    reading.Frame.Cut(reading.SampleRect, sample);
    reading.Frame.Cut(reading.WhiteRect, white);
    reading.Frame.Cut(reading.BlackRect, black);
    GBlur(sample, PatchBlurRadius);
    GBlur(white, PatchBlurRadius);
    GBlur(black, PatchBlurRadius);
}

// The member pointer selects Patch or Patch2, so the same code serves the first and the second
// frame.
void CutAndBlurTubes(PatchReading& reading, QImage TubeReading::*patch)
{
    for (TubeReading& tube : reading.Tubes) {
        reading.Frame.Cut(tube.Rect, tube.*patch);
        GBlur(tube.*patch, PatchBlurRadius);
    }
}

} // namespace

void ReadPatches(FrameSource& source, MarkerPos focus, MarkerPos focusW, MarkerPos focusB,
    int previewW, int previewH, PatchReading& reading, const std::vector<MarkerPos>& tubes)
{
    // A failed fetch leaves its target untouched, so without this the previous reading's frame
    // would be measured again.
    reading.Frame = HeldFrame();
    // Fresh white patches are needed because a cut leaves places outside the frame alone, and the
    // old ones may hold an earlier reading's fill.
    reading.SamplePatch = NewPatch();
    reading.SamplePatch2 = NewPatch();
    reading.WhitePatch = NewPatch();
    reading.WhitePatch2 = NewPatch();
    reading.BlackPatch = NewPatch();
    reading.BlackPatch2 = NewPatch();
    reading.Tubes.assign(tubes.size(), TubeReading {});
    reading.StandardRead = false;
    reading.SampleTubes = 0;
    for (TubeReading& tube : reading.Tubes) {
        tube.Patch = NewPatch();
        tube.Patch2 = NewPatch();
    }

    const bool firstOk = source.FetchFrame(reading.Frame);
    // A failure does not end the reading: the empty frame cuts nothing and the first patches stay
    // white.
    reading.Failed = !firstOk;
    // A frame already in 24 bits is kept as it is, without a copy.
    if (!reading.Frame.isNull() && reading.Frame.format() != QImage::Format_BGR888)
        reading.Frame = HeldFrame(reading.Frame.Image().convertToFormat(QImage::Format_BGR888));

    const int w = reading.Frame.width();
    const int h = reading.Frame.height();
    // Throws if the preview size is not above zero; Sample, White and Black then still hold their
    // former values.
    reading.SampleRect = MarkerSourceRect(w, h, previewW, previewH, focus.Left, focus.Top);
    reading.WhiteRect = MarkerSourceRect(w, h, previewW, previewH, focusW.Left, focusW.Top);
    reading.BlackRect = MarkerSourceRect(w, h, previewW, previewH, focusB.Left, focusB.Top);
    for (size_t i = 0; i < tubes.size(); ++i)
        reading.Tubes[i].Rect
            = MarkerSourceRect(w, h, previewW, previewH, tubes[i].Left, tubes[i].Top);

    CutAndBlur(reading, reading.SamplePatch, reading.WhitePatch, reading.BlackPatch);
    CutAndBlurTubes(reading, &TubeReading::Patch);

    // The first patches must be cut by now, since the next fetch replaces the frame. Without the
    // grab it might deliver the same frame again.
    source.GrabFrame();
    // A failed fetch leaves the first frame in place, so the second patches repeat it.
    const bool secondOk = source.FetchFrame(reading.Frame);
    // A good second frame does not clear an earlier failure.
    reading.Failed = reading.Failed || !secondOk;

    // The second frame is not converted as a whole; the cut itself delivers BGR.
    CutAndBlur(reading, reading.SamplePatch2, reading.WhitePatch2, reading.BlackPatch2);
    CutAndBlurTubes(reading, &TubeReading::Patch2);

    AverageBitmaps(reading.SamplePatch, reading.SamplePatch2);
    AverageBitmaps(reading.WhitePatch, reading.WhitePatch2);
    AverageBitmaps(reading.BlackPatch, reading.BlackPatch2);

    reading.Sample = FourPointRead(reading.SamplePatch);
    reading.White = FourPointRead(reading.WhitePatch);
    reading.Black = FourPointRead(reading.BlackPatch);
    for (TubeReading& tube : reading.Tubes) {
        AverageBitmaps(tube.Patch, tube.Patch2);
        tube.Colour = FourPointRead(tube.Patch);
        // Gives the standard, which is never smoothed, a valid value too; the engine overwrites it
        // for further samples.
        tube.Smoothed = tube.Colour;
    }
}

std::vector<MarkerPos> TubeMarkers::List() const
{
    std::vector<MarkerPos> list;
    list.reserve(Samples.size() + 1);
    // The order must match SampleIndex and SampleTube: with a standard, tube 2 is at index 1,
    // without one at index 0.
    if (Standard)
        list.push_back(*Standard);
    list.insert(list.end(), Samples.begin(), Samples.end());
    return list;
}

void ReadPatches(FrameSource& source, MarkerPos focus, MarkerPos focusW, MarkerPos focusB,
    int previewW, int previewH, PatchReading& reading, const TubeMarkers& tubes)
{
    ReadPatches(source, focus, focusW, focusB, previewW, previewH, reading, tubes.List());
    // Set after the call, because the plain overload clears both fields.
    reading.StandardRead = tubes.Standard.has_value();
    reading.SampleTubes = tubes.Samples.size();
}

void FillPatches(PatchReading& reading)
{
    // This overwrites the measured pixels, so the colours must have been read, and the sample
    // smoothed, beforehand.
    FillPatch(reading.SamplePatch, reading.Sample);
    FillPatch(reading.WhitePatch, reading.White);
    FillPatch(reading.BlackPatch, reading.Black);
}
