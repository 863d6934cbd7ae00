/*
 * Checks that a frame held in its raw camera format reads the same as the picture FrameConverter
 * makes of it whole. Random samples go through Convert for the whole picture and through Take for
 * the held frame, and then blocks, scaled previews, sampled points and complete patch readings are
 * compared. The comparisons are exact, except that the preview as painted may be one level off.
 * Generators have fixed seeds, so a failure comes back with the same frames.
 */
#include "measure/HeldFrame.h"

#include "capture/FrameConverter.h"
#include "capture/GstService.h"
#include "gst/GstHolders.h"
#include "measure/PatchReading.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// A raw sample of random bytes with the format's own row padding.
GstSamplePtr RandomSample(const char* format, int w, int h, std::mt19937& rng)
{
    // GStreamer works out row step and total size from the format: a BGR row of 161 pixels has 483
    // bytes and takes 484. The padding is filled with random bytes as well, so reading it as
    // pixels would change the result.
    GstVideoInfo info;
    gst_video_info_set_format(&info, gst_video_format_from_string(format), guint(w), guint(h));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (gsize i = 0; i < map.size; ++i)
        map.data[i] = guint8(rng());
    // The mapping must end before the buffer is handed on; the sample then keeps its own reference
    // and ours is dropped.
    gst_buffer_unmap(buffer, &map);
    GstCapsPtr caps(gst_video_info_to_caps(&info));
    GstSamplePtr sample(gst_sample_new(buffer, caps.get(), nullptr, nullptr));
    gst_buffer_unref(buffer);
    return sample;
}

// Goes through pixel() and so compares colours, not bytes: the two pictures may differ in format,
// but b must be at least as large as a.
int MaxDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)) });
        }
    return worst;
}

// What the preview control shows of picture: drawn over its whole area as a painter draws.
QImage Shown(const QImage& picture, QSize area)
{
    QImage screen(area, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill makes any part left unpainted the same in
    // both pictures.
    screen.fill(Qt::black);
    QPainter painter(&screen);
    painter.drawImage(QRect(QPoint(0, 0), area), picture);
    return screen;
}

struct Size
{
    const char* Format;
    int W, H;
};
// Odd widths and heights, row padding, and the sizes cameras send.
const Size kSizes[] = { { "YUY2", 640, 480 }, { "YUY2", 161, 121 }, { "YUY2", 7, 5 },
    { "UYVY", 353, 289 }, { "YVYU", 1280, 720 }, { "BGR", 161, 121 }, { "BGR", 640, 480 } };

class HeldFrameTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureCaptureService(nullptr)); }

    // The sample converted whole, and held as the feed holds it.
    static void WholeAndHeld(const GstSamplePtr& sample, QImage& whole, HeldFrame& frame)
    {
        // Both results come from one sample, so any difference lies in the way of reading. A
        // failed ASSERT here only leaves this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        FrameConverter converter;
        ASSERT_TRUE(converter.Convert(sample.get(), whole, nullptr));
        ASSERT_TRUE(converter.Take(sample.get(), frame, nullptr));
    }
};

TEST_F(HeldFrameTest, RawFramesGiveTheBytesOfTheWholeConversionWhereverRead)
{
    std::mt19937 rng(14);
    for (const Size& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.Format << " " << s.W << "x" << s.H);
        QImage whole;
        HeldFrame frame;
        // The sample is a temporary and is gone after this line, so the held frame has to keep the
        // raw bytes alive for all the reads below.
        ASSERT_NO_FATAL_FAILURE(WholeAndHeld(RandomSample(s.Format, s.W, s.H, rng), whole, frame));
        EXPECT_EQ(frame.size(), whole.size());
        EXPECT_EQ(frame.Image(), whole);

        // Blocks inside, on every edge, partly and wholly outside.
        std::uniform_int_distribution<int> x(-20, s.W + 4), y(-20, s.H + 4);
        for (int n = 0; n < 200; ++n) {
            // The first four blocks sit in the corners: n = 1 is top right, 2 bottom left, 3
            // bottom right. In the 7 x 5 frame the right one starts at 7 - 16 = -9 and hangs over
            // the left edge. Later ones range from -20, wholly outside since they are 16 wide, to
            // 4 past the far edge.
            const int left = n < 4 ? (n % 2 ? s.W - 16 : 0) : x(rng);
            const int top = n < 4 ? (n / 2 ? s.H - 16 : 0) : y(rng);
            const SourceRect rect { left, top, left + 16, top + 16 };
            QImage expected = NewPatch();
            // Both patches start with the same colour, so where CutPatch leaves a pixel outside
            // the frame alone, Cut has to leave it alone too. The red part is random, so a
            // constant written there would be noticed.
            expected.fill(QColor(int(rng() % 256), 7, 9));
            QImage patch = expected.copy();
            CutPatch(whole, rect, expected);
            frame.Pixels()->Cut(rect, patch);
            ASSERT_EQ(patch, expected) << "block at " << left << ", " << top;
        }
    }
}

TEST_F(HeldFrameTest, ThePreviewScaledInOnePassShowsWhatThePainterShowedOfTheWholeFrame)
{
    std::mt19937 rng(15);
    const QSize preview(320, 240);
    // Covers shrinking by different ratios, odd sizes, a frame that already fits the preview and
    // one that has to be enlarged.
    const Size sizes[] = { { "YUY2", 640, 480 }, { "YUY2", 1280, 720 }, { "YUY2", 1920, 1080 },
        { "YUY2", 3840, 2160 }, { "YUY2", 352, 288 }, { "UYVY", 161, 121 }, { "BGR", 320, 240 },
        { "BGR", 160, 120 } };
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.Format << " " << s.W << "x" << s.H);
        QImage whole;
        HeldFrame frame;
        ASSERT_NO_FATAL_FAILURE(WholeAndHeld(RandomSample(s.Format, s.W, s.H, rng), whole, frame));
        QImage picture;
        frame.ReadScaled(preview, picture);
        ASSERT_EQ(picture.size(), preview);
        // Painting picture is one to one, since it already has the preview's size, while the whole
        // frame is scaled by the painter.
        EXPECT_LE(MaxDifference(Shown(picture, preview), Shown(whole, preview)), 1);
        // The raw frame's points, read eight at a time, are the bytes of the pixel-by-pixel
        // conversion, at a width that leaves a tail too.
        for (const QSize area : { preview, QSize(317, 233) }) {
            // HeldFrame(whole) holds the converted picture, so the two calls read different pixel
            // formats at the same points. 320 is forty groups of eight; 317 leaves five points
            // over.
            QImage raw, converted;
            frame.ReadScaled(area, raw);
            HeldFrame(whole).ReadScaled(area, converted);
            EXPECT_EQ(raw, converted) << area.width() << "x" << area.height();
            EXPECT_EQ(raw.format(), QImage::Format_RGB32) << "painted without a conversion";
        }

        // The next frame lands in the same buffer.
        const uchar* bits = picture.constBits();
        // constBits() never detaches the picture, so an unchanged address means that the buffer
        // was used again.
        frame.ReadScaled(preview, picture);
        EXPECT_EQ(picture.constBits(), bits);
    }
}

TEST_F(HeldFrameTest, ScaledReadsEightAtATimeGiveThePixelByPixelBytes)
{
    std::mt19937 rng(17);
    for (const Size& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.Format << " " << s.W << "x" << s.H);
        FrameConverter converter;
        HeldFrame frame;
        ASSERT_TRUE(converter.Take(RandomSample(s.Format, s.W, s.H, rng).get(), frame, nullptr));
        // Columns in any order, repeated, both of a macropixel, the last one of an odd width;
        // counts that leave tails of every length.
        std::uniform_int_distribution<int> column(0, s.W - 1), row(0, s.H - 1);
        // 1 and 7 never fill a group of eight, 8 and 64 come out even, 9 leaves one point over and
        // 23 leaves seven.
        for (int n : { 1, 7, 8, 9, 23, 64 }) {
            // The first and last columns are always in the list, except for n = 1, where the
            // resize below cuts it to column 0. The rows run from the last to the first, so they
            // need not be in rising order.
            std::vector<int> xs { 0, s.W - 1 }, ys { s.H - 1, 0, row(rng) };
            while (int(xs.size()) < n)
                xs.push_back(column(rng));
            xs.resize(size_t(n));
            QImage fast(n, int(ys.size()), QImage::Format_RGB32);
            frame.Pixels()->ReadSampled(xs, ys, fast);
            for (size_t r = 0; r < ys.size(); ++r) {
                std::vector<QRgb> slow(static_cast<size_t>(n));
                frame.Pixels()->ReadPoints(xs.data(), n, ys[r], slow.data());
                // Compares all four bytes of each point, the unused one included. Row r of fast
                // belongs to source row ys[r], not to row r of the frame.
                ASSERT_EQ(0,
                    std::memcmp(
                        fast.constScanLine(int(r)), slow.data(), slow.size() * sizeof(QRgb)))
                    << n << " points of row " << ys[r];
            }
        }
    }
}

// Hands out frames by reference, as the camera does, or as whole images only.
class TwoFrames : public FrameSource
{
public:
    // Takes its frames by value, so callers that pass named frames keep them for another source.
    TwoFrames(HeldFrame first, HeldFrame second, bool raw)
        : frames_ { std::move(first), std::move(second) }
        , raw_(raw)
    {
    }
    void GrabFrame() override { ++at_; }
    // Fetching does not move on; only GrabFrame does. Before the first grab it gives the first
    // frame, after it the second, and min() keeps it there however many grabs follow.
    bool FetchFrame(HeldFrame& target) override
    {
        const HeldFrame& frame = frames_[std::min(at_, 1)];
        // Without raw_ the frame is rebuilt from its converted image, so the reader gets no raw
        // bytes.
        target = raw_ ? frame : HeldFrame(frame.Image());
        return true;
    }

private:
    HeldFrame frames_[2];
    bool raw_;
    int at_ = 0;
};

TEST_F(HeldFrameTest, AReadingFromRawFramesEqualsTheReadingFromWholeImages)
{
    std::mt19937 rng(16);
    const Size sizes[] = { { "YUY2", 640, 480 }, { "YUY2", 161, 121 }, { "UYVY", 1280, 720 },
        { "YUY2", 353, 289 }, { "BGR", 480, 360 } };
    for (const Size& s : sizes) {
        FrameConverter converter;
        HeldFrame frames[2];
        for (HeldFrame& f : frames)
            ASSERT_TRUE(converter.Take(RandomSample(s.Format, s.W, s.H, rng).get(), f, nullptr));
        // 304 and 224 are 16 short of the 320 x 240 area passed to ReadPatches, the farthest a
        // 16-pixel square can stand inside it.
        std::uniform_int_distribution<int> left(0, 304), top(0, 224);
        for (int n = 0; n < 20; ++n) {
            // The markers' corners first, then anywhere.
            const MarkerPos corner { n % 2 ? 304 : 0, n % 4 >= 2 ? 224 : 0 };
            const MarkerPos focus = n < 4 ? corner : MarkerPos { left(rng), top(rng) };
            const MarkerPos white { left(rng), top(rng) }, black { left(rng), top(rng) };
            SCOPED_TRACE(testing::Message() << s.Format << " " << s.W << "x" << s.H << " marker "
                                            << focus.Left << ", " << focus.Top);
            // Both sources are made anew in each round, because their grab counts move on; one
            // used before would no longer begin with the first frame.
            TwoFrames raw(frames[0], frames[1], true), images(frames[0], frames[1], false);
            PatchReading a, b;
            ReadPatches(raw, focus, white, black, 320, 240, a);
            ReadPatches(images, focus, white, black, 320, 240, b);
            EXPECT_EQ(a.SamplePatch, b.SamplePatch);
            EXPECT_EQ(a.WhitePatch, b.WhitePatch);
            EXPECT_EQ(a.BlackPatch, b.BlackPatch);
            // The values must be equal, with no tolerance, because both readings should come from
            // identical bytes.
            EXPECT_EQ(a.Sample, b.Sample);
            EXPECT_EQ(a.White, b.White);
            EXPECT_EQ(a.Black, b.Black);
            EXPECT_EQ(a.Frame.Image(), b.Frame.Image());
        }
    }
}

} // namespace
