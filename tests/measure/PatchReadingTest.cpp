/*
 * Drives ReadPatches with a scripted frame source and checks what it leaves in a PatchReading. A
 * reading fetches a frame, cuts and blurs three patches, asks for the next frame, fetches it and
 * cuts the same rectangles again; the colours come from both rounds. The source logs its calls and
 * copies a patch at the moment of the grab, so the order of the work is checked as well as the
 * result. Failed transfers are scripted in each position, and the last test covers painting the
 * patches with their final colours.
 */
#include "measure/PatchReading.h"
#include "measure/uGBlur.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

// Hands out a scripted series of frames (none: a failed transfer) and logs every call.
class ScriptedSource : public FrameSource
{
public:
    explicit ScriptedSource(
        std::deque<std::optional<QImage>> frames, PatchReading* watched = nullptr)
        : frames_(std::move(frames))
        , watched_(watched)
    {
    }

    void GrabFrame() override
    {
        calls.push_back("grab");
        // A deep copy is taken because the reading goes on after the grab; this keeps the patch as
        // it stood at that moment.
        if (watched_)
            samplePatchAtGrab = watched_->SamplePatch.copy();
    }

    bool FetchFrame(HeldFrame& target) override
    {
        calls.push_back("fetch");
        std::optional<QImage> next;
        // A script that has run out counts as a failed transfer, the same as an explicit empty
        // entry.
        if (!frames_.empty()) {
            next = frames_.front();
            frames_.pop_front();
        }
        // The target is left untouched on failure, so whatever frame it held before stays there.
        // The tests of failed transfers depend on this.
        if (!next)
            return false;
        target = *next;
        return true;
    }

    std::vector<std::string> calls;
    QImage samplePatchAtGrab;

private:
    std::deque<std::optional<QImage>> frames_;
    // Not owned, and read during GrabFrame, so the reading must outlive the calls made on this
    // source.
    PatchReading* watched_;
};

QImage Scene(int w, int h, ColorTriple c, QImage::Format format = QImage::Format_BGR888)
{
    QImage frame(w, h, format);
    frame.fill(QColor(c.R, c.G, c.B));
    return frame;
}

// A scene whose three marker spots differ from each other and from the rest.
QImage Gradient(int w, int h)
{
    QImage frame(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = frame.scanLine(y) + 3 * x;
            // For 640 by 480 the first two channels reach 213 and 239 and fit a byte without
            // wrapping; red changes quickly and wraps, which gives the blur something to smooth.
            p[0] = uint8_t(x / 3);
            p[1] = uint8_t(y / 2);
            p[2] = uint8_t((x * 7 + y * 3) % 256);
        }
    return frame;
}

// Builds the expected patch from the library's own cut and blur with radius 10. The comparisons
// therefore check which frame and rectangle were used and when, not the blur itself.
QImage BlurredCut(const QImage& frame, const SourceRect& rect)
{
    QImage patch = NewPatch();
    CutPatch(frame, rect, patch);
    GBlur(patch, 10);
    return patch;
}

// Marker corners in the 320 by 240 preview. In a 640 by 480 frame FocusW gives (40 + 8) * 2 - 8 =
// 88 across and 48 down.
const MarkerPos Focus { 152, 112 };
const MarkerPos FocusW { 40, 20 };
const MarkerPos FocusB { 260, 200 };

void Read(ScriptedSource& source, PatchReading& reading)
{
    ReadPatches(source, Focus, FocusW, FocusB, 320, 240, reading);
}

TEST(ReadPatches, UniformSceneReadsExactlyItsColour)
{
    // Blurring a flat patch must give back its own level, although the weighted sums are floating
    // point; a sum that ends just under the level and is cut would read one too low. The set
    // includes both ends of the range and colours with unequal channels, which would expose a
    // swap.
    const ColorTriple colours[]
        = { { 0, 0, 0 }, { 255, 255, 255 }, { 108, 103, 100 }, { 1, 254, 17 }, { 9, 17, 200 } };
    for (const ColorTriple c : colours) {
        ScriptedSource source({ Scene(640, 480, c), Scene(640, 480, c) });
        PatchReading reading;
        Read(source, reading);
        EXPECT_FALSE(reading.Failed);
        EXPECT_EQ(reading.Sample, c);
        EXPECT_EQ(reading.White, c);
        EXPECT_EQ(reading.Black, c);
        EXPECT_EQ(source.calls, (std::vector<std::string> { "fetch", "grab", "fetch" }));
    }
}

TEST(ReadPatches, AveragesTheTwoFramesWithHalvesToEven)
{
    struct Case
    {
        uint8_t first, second, mean;
    };
    // The ties are 100.5 to 100, 101.5 to 102 and 254.5 to 254. Plain rounding up would fail the
    // first and the last, and cutting would fail the second.
    for (const Case c :
        { Case { 100, 101, 100 }, Case { 101, 102, 102 }, Case { 254, 255, 254 } }) {
        ScriptedSource source({ Scene(640, 480, { c.first, c.first, c.first }),
            Scene(640, 480, { c.second, c.second, c.second }) });
        PatchReading reading;
        Read(source, reading);
        EXPECT_EQ(reading.Sample, (ColorTriple { c.mean, c.mean, c.mean }));
        EXPECT_EQ(reading.Black, (ColorTriple { c.mean, c.mean, c.mean }));
    }
}

TEST(ReadPatches, FirstPatchesAreBlurredBeforeTheGrabAndRectanglesServeBothFrames)
{
    const QImage first = Gradient(640, 480);
    // The second frame comes in another format; Frame keeps it, the cut still reads it right.
    const QImage second
        = Gradient(640, 480).mirrored(true, false).convertToFormat(QImage::Format_RGB32);
    PatchReading reading;
    ScriptedSource source({ first, second }, &reading);
    Read(source, reading);

    EXPECT_FALSE(reading.Failed);
    EXPECT_EQ(reading.SampleRect, (SourceRect { 312, 232, 328, 248 }));
    EXPECT_EQ(reading.WhiteRect, (SourceRect { 88, 48, 104, 64 }));
    EXPECT_EQ(reading.BlackRect, (SourceRect { 528, 408, 544, 424 }));
    // The first patch is already blurred when the next frame is asked for; moving the blur after
    // the grab breaks this check.
    EXPECT_EQ(source.samplePatchAtGrab, BlurredCut(first, reading.SampleRect));
    EXPECT_EQ(reading.Frame.format(), QImage::Format_RGB32);
    EXPECT_EQ(reading.Frame.Image(), second);
    EXPECT_EQ(reading.WhitePatch2,
        BlurredCut(second.convertToFormat(QImage::Format_BGR888), reading.WhiteRect));
}

TEST(ReadPatches, FailedFirstTransfer)
{
    const QImage second = Scene(640, 480, { 30, 60, 90 }, QImage::Format_RGB32);
    ScriptedSource source({ std::nullopt, second });
    PatchReading reading;
    Read(source, reading);

    EXPECT_TRUE(reading.Failed);
    // With no first frame the size is zero, so all three rectangles collapse to the same place
    // around the origin. They are not worked out again when the second frame arrives.
    for (const SourceRect& r : { reading.SampleRect, reading.WhiteRect, reading.BlackRect })
        EXPECT_EQ(r, (SourceRect { -8, -8, 8, 8 }));
    EXPECT_EQ(reading.Frame.Image(), second);
    // Only the empty first frame's white, blurred, and the corner of the second one.
    EXPECT_EQ(reading.SamplePatch2, BlurredCut(second, { -8, -8, 8, 8 }));
    EXPECT_EQ(source.calls, (std::vector<std::string> { "fetch", "grab", "fetch" }));
}

TEST(ReadPatches, FailedSecondTransferCutsTheFirstFrameAgain)
{
    const QImage first = Gradient(640, 480).convertToFormat(QImage::Format_RGB32);
    ScriptedSource source({ first, std::nullopt });
    PatchReading reading;
    Read(source, reading);

    EXPECT_TRUE(reading.Failed);
    // The source gave RGB32, so the first frame has been converted inside the reading, unlike a
    // second frame, which keeps its format.
    EXPECT_EQ(reading.Frame.format(), QImage::Format_BGR888);
    EXPECT_EQ(reading.Frame.Image(), first.convertToFormat(QImage::Format_BGR888));
    const QImage expected = BlurredCut(reading.Frame.Image(), reading.SampleRect);
    EXPECT_EQ(reading.SamplePatch2, expected);
    EXPECT_EQ(reading.SamplePatch, expected);
}

TEST(ReadPatches, BothTransfersFailedLeaveWhitePatches)
{
    ScriptedSource source({ std::nullopt, std::nullopt });
    PatchReading reading;
    Read(source, reading);
    EXPECT_TRUE(reading.Failed);
    EXPECT_TRUE(reading.Frame.isNull());
    // With no pixels to copy the patches remain white, so the colour reads 255 throughout. Callers
    // have to look at Failed to tell this from a white scene.
    EXPECT_EQ(reading.Sample, (ColorTriple { 255, 255, 255 }));
}

TEST(FillPatches, EachPatchTakesItsColour)
{
    ScriptedSource source({ Gradient(640, 480), Gradient(640, 480) });
    PatchReading reading;
    // A full reading comes first, so the patches hold gradient pixels that the fill has to replace
    // completely. The colours are then overwritten with values that differ in every channel.
    Read(source, reading);
    reading.Sample = { 1, 2, 3 };
    reading.White = { 200, 201, 202 };
    reading.Black = { 7, 8, 9 };
    FillPatches(reading);
    const std::pair<const QImage*, ColorTriple> filled[]
        = { { &reading.SamplePatch, reading.Sample }, { &reading.WhitePatch, reading.White },
              { &reading.BlackPatch, reading.Black } };
    for (const auto& [patch, c] : filled) {
        QImage expected(16, 16, QImage::Format_BGR888);
        expected.fill(QColor(c.R, c.G, c.B));
        EXPECT_EQ(*patch, expected);
    }
}

} // namespace
