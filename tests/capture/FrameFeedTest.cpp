/*
 * Opens feeds from source descriptions and checks what the count, the held frame and the problem
 * text do at the start, while running, at the end and on failure. Open starts a feed, then polls
 * and grabs until a first frame, a fault or a ten-second limit. A start that fails must return no
 * feed, give its reason and leave the caller's frame alone, which a frame filled by Marked
 * beforehand shows.
 */
#include "capture/FeedFactory.h"
#include "capture/GstFeed.h"
#include "capture/GstService.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A tiny picture in a known colour, put into a frame before a start that should fail so that
// overwriting it is noticed.
QImage Marked()
{
    QImage image(4, 3, QImage::Format_BGR888);
    image.fill(qRgb(1, 2, 3));
    return image;
}

// Started, and its first frame (or its fault) waited for: the start itself does not wait.
std::unique_ptr<FrameFeed> Open(const QString& source, HeldFrame& first, QString* problem)
{
    // The feed is returned even if the wait ends by fault or timeout, so a caller must check the
    // frame as well as the pointer.
    auto feed = OpenFeed(ResolveSource(source, {}), CameraSettings(), first, problem);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (feed && first.isNull() && feed->Poll(problem)
        && std::chrono::steady_clock::now() < deadline)
        feed->Grab(first);
    return feed;
}

TEST(FrameFeed, EveryFeedCountsItsFramesAndEachGrabGivesANewerOne)
{
    ASSERT_TRUE(EnsureCaptureService(nullptr));
    // The ball moves from frame to frame, so two different frames never count as equal merely
    // because the picture stands still.
    const QString ball = QStringLiteral(
        "pipeline:videotestsrc %1 pattern=ball ! video/x-raw,format=YUY2,width=320,height=240,"
        "framerate=30/1");
    for (const QString& source :
        { QStringLiteral("demo"), ball.arg("is-live=true"), ball.arg("is-live=false") }) {
        SCOPED_TRACE(source.toStdString());
        HeldFrame frame;
        QString problem;
        const auto feed = Open(source, frame, &problem);
        ASSERT_TRUE(feed) << problem.toStdString();
        ASSERT_FALSE(frame.isNull()) << "the first frame comes after the start";
        EXPECT_EQ(frame.Image().format(), QImage::Format_BGR888);
        // Open stops at the first frame it gets, so exactly one has been counted.
        EXPECT_EQ(feed->Sequence(), 1u);
        for (uint64_t n = 2; n <= 4; ++n) {
            // Holds the earlier frame across the next grab, which must replace frame without
            // touching this one.
            const HeldFrame before = frame;
            ASSERT_TRUE(feed->Grab(frame));
            EXPECT_EQ(feed->Sequence(), n);
            EXPECT_NE(frame.Image(), before.Image());
        }
        EXPECT_TRUE(feed->Poll(&problem));
    }
}

TEST(FrameFeed, AnEndedSourceSaysWhyAndItsCountStops)
{
    ASSERT_TRUE(EnsureCaptureService(nullptr));
    HeldFrame frame;
    QString problem;
    const auto feed
        = Open(QStringLiteral("pipeline:videotestsrc is-live=true num-buffers=5 "
                              "! video/x-raw,format=BGR,width=160,height=120,framerate=30/1"),
            frame, &problem);
    ASSERT_TRUE(feed) << problem.toStdString();
    const auto giveUp = Clock::now() + 10s;
    while (feed->Poll(&problem) && Clock::now() < giveUp)
        feed->Grab(frame);
    EXPECT_EQ(problem, QStringLiteral("Источник закончил передачу кадров"));
    const uint64_t last = feed->Sequence();
    EXPECT_GE(last, 1u);
    // Frames may be passed over between grabs, so fewer than the five sent is fine, but more is
    // not.
    EXPECT_LE(last, 5u);
    const HeldFrame held = frame;
    EXPECT_FALSE(feed->Grab(frame));
    EXPECT_EQ(feed->Sequence(), last);
    // Compares which pixel object is held, not its contents, so an equal copy would not pass.
    EXPECT_EQ(frame.Pixels(), held.Pixels()) << "the frame held stays";
}

TEST(FrameFeed, AMissingSourceStartsNoFeed)
{
    HeldFrame frame = Marked();
    QString problem;
    // With no feed Open skips its wait, so the frame is checked just as OpenFeed left it.
    EXPECT_FALSE(Open(QStringLiteral("Logitech BRIO"), frame, &problem));
    EXPECT_EQ(problem, QStringLiteral("Камера не найдена: Logitech BRIO"));
    EXPECT_EQ(frame.Image(), Marked());
}

TEST(GstFeed, AFormatTheSourceRefusesNamesTheFormat)
{
    ASSERT_TRUE(EnsureCaptureService(nullptr));
    // A new element comes with a floating reference, which has to be taken over before the holder
    // can own it; Start then receives the element by move.
    GstElementPtr source = AdoptFloating(gst_element_factory_make("videotestsrc", nullptr));
    g_object_set(source.get(), "is-live", TRUE, nullptr);
    // videotestsrc produces raw video only, so a demand for JPEG cannot be met.
    const VideoFormat mjpeg { "image/jpeg", "MJPG", 640, 480, 30, 1 };
    HeldFrame frame = Marked();
    QString problem;
    // The braces hold the caps asked for, the caps that can be handled and the wording of the
    // format that ends up in the message.
    const auto feed = GstFeed::Start(std::move(source),
        { FormatCaps(mjpeg), QStringLiteral("video/x-raw; image/jpeg"), FormatText(mjpeg) }, frame,
        &problem);
    EXPECT_FALSE(feed);
    EXPECT_EQ(problem,
        QStringLiteral("Камера не принимает выбранный формат: 640 × 480, 30 кадров/с, MJPEG"));
    EXPECT_EQ(frame.Image(), Marked());
}

} // namespace
