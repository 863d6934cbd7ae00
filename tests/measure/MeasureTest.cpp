/*
 * Checks the measuring steps one by one, in the order a reading uses them: placing a marker's 16
 * by 16 square in the frame, cutting it out, reading four points, smoothing against the previous
 * reading, and turning the result into text, an index and verdicts. The small frames are painted
 * so that a pixel's value gives away its position, which makes a shifted or mirrored cut visible.
 * Much of the table data sits on rounding ties and on the limits between verdicts, where a change
 * of arithmetic shows first.
 */
#include "measure/Measure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(MarkerSourceRect, ScalesTheMarkerCentreIntoTheFrame)
{
    struct Case
    {
        int frameW, frameH, left, top;
        SourceRect expected;
    };
    // A row follows from (left + 8) * frame / preview - 8, rounded with ties to even, and the far
    // edge is 16 further on. For 640 over 320 and left 152 that is 160 * 2 - 8 = 312, up to 328.
    // The size stays 16 whatever the scale, and the rectangle may start below 0, as for a frame
    // narrower than the preview.
    const Case cases[] = {
        { 640, 480, 152, 112, { 312, 232, 328, 248 } },
        { 640, 480, 0, 0, { 8, 8, 24, 24 } },
        { 640, 480, 304, 224, { 616, 456, 632, 472 } },
        { 320, 240, 152, 112, { 152, 112, 168, 128 } },
        { 160, 120, 0, 0, { -4, -4, 12, 12 } },
        { 160, 120, 1, 1, { -4, -4, 12, 12 } }, // -3.5 goes to -4
        { 160, 120, 3, 3, { -2, -2, 14, 14 } }, // -2.5 goes to -2
        { 160, 120, 304, 224, { 148, 108, 164, 124 } },
        { 480, 360, 1, 1, { 6, 6, 22, 22 } }, // 5.5 goes to 6
        { 480, 360, 3, 3, { 8, 8, 24, 24 } }, // 8.5 goes to 8
        { 352, 240, 7, 0, { 8, 0, 24, 16 } }, // 8.5 exactly only in extended precision
        { 0, 0, 152, 112, { -8, -8, 8, 8 } }, // empty frame
        { 1920, 1080, 152, 112, { 952, 532, 968, 548 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkerSourceRect(c.frameW, c.frameH, 320, 240, c.left, c.top), c.expected)
            << c.frameW << "x" << c.frameH << " at " << c.left << "," << c.top;
}

TEST(MarkerSourceRect, EmptyPreviewIsAnError)
{
    // The preview size is the divisor of the scale, so a zero width is refused. A zero frame size
    // is a valid input and puts the centre at 0.
    EXPECT_THROW(MarkerSourceRect(640, 480, 0, 240, 0, 0), std::invalid_argument);
}

QImage Frame(int w, int h)
{
    // Every pixel tells its own place: B = x, G = y, R = x + y.
    QImage frame(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are reached through scanLine because QImage pads each one to a multiple of four
            // bytes; stepping 3 * width from row to row would drift for widths such as 30.
            uint8_t* p = frame.scanLine(y) + 3 * x;
            // The sum x + y stays below 256 for the 40 by 30 frames used here. A larger frame
            // would wrap, and places would no longer be told apart.
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x + y);
        }
    return frame;
}

ColorTriple At(const QImage& patch, int x, int y)
{
    const uint8_t* p = patch.constScanLine(y) + 3 * x;
    // Format_BGR888 stores blue first, so the bytes are turned round to the R, G, B order of the
    // triple.
    return { p[2], p[1], p[0] };
}

TEST(CutPatch, CopiesTheBlockAndLeavesOutsideWhite)
{
    const QImage frame = Frame(40, 30);
    QImage inside = NewPatch();
    CutPatch(frame, { 10, 5, 26, 21 }, inside);
    // Patch pixel (0, 0) comes from frame pixel (10, 5), hence red 15, green 5, blue 10. The far
    // corner (15, 15) comes from (25, 20), so the right and bottom edges of the rectangle are
    // exclusive.
    EXPECT_EQ(At(inside, 0, 0), (ColorTriple { 15, 5, 10 }));
    EXPECT_EQ(At(inside, 15, 15), (ColorTriple { 45, 20, 25 }));

    QImage edge = NewPatch();
    CutPatch(frame, { -4, 20, 12, 36 }, edge);
    // The rectangle starts at x = -4, so patch column 3 is frame column -1 and column 4 is the
    // first real one. Downwards, patch row 9 is frame row 29, the last, and row 10 falls outside.
    EXPECT_EQ(At(edge, 3, 0), (ColorTriple { 255, 255, 255 }));
    EXPECT_EQ(At(edge, 4, 0), (ColorTriple { 20, 20, 0 }));
    EXPECT_EQ(At(edge, 4, 9), (ColorTriple { 29, 29, 0 }));
    EXPECT_EQ(At(edge, 4, 10), (ColorTriple { 255, 255, 255 }));

    QImage none = NewPatch();
    CutPatch(QImage(), { -8, -8, 8, 8 }, none);
    EXPECT_EQ(none, NewPatch());
}

TEST(CutPatch, ReadsFramesOfAnyFormat)
{
    const QImage frame = Frame(40, 30);
    QImage expected = NewPatch();
    // This rectangle hangs over the right and bottom edges of the 40 by 30 frame, so the border
    // handling is compared for each format too.
    CutPatch(frame, { 30, 20, 46, 36 }, expected);
    for (QImage::Format format :
        { QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888 }) {
        QImage patch = NewPatch();
        CutPatch(frame.convertToFormat(format), { 30, 20, 46, 36 }, patch);
        EXPECT_EQ(patch, expected) << format;
    }
}

TEST(FourPointRead, ReadsTheFourPointsAndDropsTheRemainder)
{
    QImage patch = NewPatch();
    // Everything but the four points is zero, so a read at another place pulls the mean down and
    // fails.
    std::memset(patch.bits(), 0, size_t(patch.sizeInBytes()));
    auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = patch.scanLine(y) + 3 * x;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    };
    set(4, 4, 10, 0, 255);
    set(12, 4, 11, 1, 255);
    set(12, 12, 11, 2, 255);
    set(4, 12, 11, 4, 254);
    // The sums are divided by four and cut, not rounded: red 43 / 4 = 10.75 gives 10, green 7 / 4
    // gives 1, blue 1019 / 4 = 254.75 gives 254. The blue sum also shows that the total needs more
    // than a byte.
    EXPECT_EQ(FourPointRead(patch), (ColorTriple { 10, 1, 254 }));
}

TEST(SmoothSample, RunsSettleAsHalvesToEvenDictate)
{
    struct Run
    {
        uint8_t start, reading;
        std::vector<uint8_t> expected;
    };
    // Each step is the mean of the previous value and the reading, with a half going to the even
    // neighbour. From 0 towards 255 the first step is 127.5, so 128, and the run stops at 254
    // because 254.5 goes back to 254. The resting point depends on the side: 101 is approached as
    // 102 from above and as 100 from below.
    const Run runs[] = {
        { 0, 255, { 128, 192, 224, 240, 248, 252, 254, 254, 254 } },
        { 0, 254, { 127, 190, 222, 238, 246, 250, 252, 253, 254, 254 } },
        { 0, 1, { 0, 0, 0 } },
        { 255, 101, { 178, 140, 120, 110, 106, 104, 102, 102, 102 } },
        { 0, 101, { 50, 76, 88, 94, 98, 100, 100, 100 } },
    };
    for (const Run& run : runs) {
        ColorTriple prev { run.start, run.start, run.start };
        for (size_t n = 0; n < run.expected.size(); ++n) {
            const uint8_t v = run.reading;
            const ColorTriple smoothed = SmoothSample({ v, v, v }, prev);
            // Stops at the first wrong step, since each later value is built on this one.
            ASSERT_EQ(smoothed.R, run.expected[n])
                << int(run.start) << "->" << int(v) << " tick " << n;
            // SmoothSample stores its result in prev itself; the caller does not carry it over.
            EXPECT_EQ(prev, smoothed);
        }
    }
    ColorTriple prev {};
    EXPECT_EQ(SmoothSample({ 201, 100, 51 }, prev), (ColorTriple { 100, 50, 26 }));
}

TEST(SampleText, ThreeDigitsWithLeadingZeros)
{
    EXPECT_EQ(MakeSampleText({ 100, 50, 26 }), (SampleText { "100", "050", "026" }));
    EXPECT_EQ(MakeSampleText({ 7, 0, 255 }), (SampleText { "007", "000", "255" }));
}

TEST(RgIndex, KnownColours)
{
    struct Case
    {
        ColorTriple c;
        int32_t index;
    };
    // The rows fit the distance between red and green divided by blue, times 100, with a zero blue
    // counted as 1: 100 / 1 * 100 = 10000. The sign is dropped, so 181, 100 and 100, 181 agree.
    // Here 5 / 8 * 100 is exactly 62.5 and goes to the even 62.
    const Case cases[] = { { { 105, 100, 8 }, 62 }, { { 181, 100, 40 }, 203 },
        { { 100, 181, 40 }, 203 }, { { 200, 100, 0 }, 10000 }, { { 90, 90, 0 }, 0 },
        { { 77, 77, 200 }, 0 }, { { 255, 0, 1 }, 25500 },
        // 2.5 and 117.5 in real numbers: the quotient must stay in extended precision.
        { { 0, 1, 40 }, 2 }, { { 0, 47, 40 }, 117 } };
    for (const Case& c : cases)
        EXPECT_EQ(RgIndex(c.c), c.index) << int(c.c.R) << "," << int(c.c.G) << "," << int(c.c.B);
}

TEST(Verdicts, Table)
{
    const QString normal = "Норма";
    const QString tooMuch = "Много света";
    const QString tooLittle = "Мало света";
    const QString noContrast = "Мало контр";
    struct Case
    {
        QString (*verdict)(ColorTriple);
        ColorTriple c;
        QString expected;
    };
    // Limits are inclusive: 250, 220, 150 and 10 still pass. For the sample and the black one
    // channel over the limit is enough. The white rows fit a mean below 150 being judged first:
    // 221, 221, 0 sums to 442, under 450, and counts as too little despite the 221, while 255,
    // 100, 100 sums to 455 and goes on to the upper limit.
    const Case cases[] = {
        { SampleVerdict, { 250, 250, 250 }, normal },
        { SampleVerdict, { 251, 0, 0 }, tooMuch },
        { SampleVerdict, { 0, 0, 251 }, tooMuch },
        { WhiteVerdict, { 150, 150, 150 }, normal },
        { WhiteVerdict, { 149, 150, 150 }, tooLittle },
        { WhiteVerdict, { 220, 220, 220 }, normal },
        { WhiteVerdict, { 221, 150, 150 }, tooMuch },
        { WhiteVerdict, { 255, 100, 100 }, tooMuch },
        { WhiteVerdict, { 221, 221, 0 }, tooLittle },
        { BlackVerdict, { 10, 10, 10 }, normal },
        { BlackVerdict, { 0, 0, 11 }, noContrast },
        { BlackVerdict, { 11, 0, 0 }, noContrast },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.verdict(c.c), c.expected)
            << int(c.c.R) << "," << int(c.c.G) << "," << int(c.c.B);
}

} // namespace
