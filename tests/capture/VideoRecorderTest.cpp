#include "capture/VideoRecorder.h"
#include "capture/CaptureDriver.h"
#include "capture/GstService.h"
#include "common/VideoFiles.h"
#include "common/Waits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The hue moves by 37 degrees with each n, so neighbouring pictures differ: n = 10 gives 370 % 360
// = 10.
QImage Picture(int n, QImage::Format format = QImage::Format_BGR888, QSize size = { 320, 240 })
{
    QImage image(size, format);
    image.fill(QColor::fromHsv(n * 37 % 360, 200, 200));
    return image;
}

class VideoRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureCaptureService(nullptr));
        ASSERT_TRUE(dir.isValid());
    }

    // Expects success, but with EXPECT, since ASSERT cannot be used in a function that returns a
    // value; callers must check the pointer themselves before using it.
    std::unique_ptr<VideoRecorder> Start(const QString& stem)
    {
        QString cause;
        auto recorder = VideoRecorder::Start(dir.path(), stem, &path, &cause);
        EXPECT_TRUE(recorder) << cause.toStdString();
        return recorder;
    }

    QTemporaryDir dir;
    // Overwritten by every Start, so it names the file of the latest one only.
    QString path;
};

TEST_F(VideoRecorderTest, KeepsAtMostFiveFramesASecondAtTheirElapsedTimesAsMjpeg)
{
    auto recorder = Start(QStringLiteral("10-20-30"));
    ASSERT_TRUE(recorder);
    EXPECT_EQ(path, dir.filePath(QStringLiteral("10-20-30.mkv")));
    // A preview's pace: a frame every 70 ms, some in another pixel format, one of another size.
    // A frame due by its time is offered again while the encoder's queue is full; one of
    // another size never goes in.
    std::vector<int64_t> taken;
    for (int n = 0; n * 70 <= 3000; ++n) {
        const QImage frame = n == 20
            ? Picture(n, QImage::Format_BGR888, { 160, 120 })
            : Picture(n, n % 3 ? QImage::Format_BGR888 : QImage::Format_RGB32);
        const milliseconds at(n * 70);
        if (n == 20 || !recorder->Due(at)) {
            EXPECT_FALSE(recorder->Offer(frame, at)) << "frame " << n;
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return recorder->Offer(frame, at); }, 10s)) << "frame " << n;
        taken.push_back(n * 70);
    }
    QString cause;
    ASSERT_TRUE(recorder->Finish(&cause)) << cause.toStdString();
    EXPECT_EQ(recorder->Taken(), taken.size());
    ASSERT_GE(taken.size(), 10u);
    EXPECT_EQ(taken.front(), 0);
    for (size_t i = 1; i < taken.size(); ++i)
        EXPECT_GE(taken[i] - taken[i - 1], 200);

    const DemuxedVideo video = ReadMatroska(path, true);
    EXPECT_TRUE(video.Ended);
    EXPECT_EQ(video.Media, QStringLiteral("image/jpeg"));
    EXPECT_EQ(video.Width, 320);
    EXPECT_EQ(video.Height, 240);
    EXPECT_EQ(video.FrameMs, taken);
    EXPECT_EQ(video.Decoded, int(taken.size()));
}

// A camera slower than five frames a second, seen only at the preview's ticks every 66 ms:
// every one of its frames is in the file, still at least 200 ms apart, each
// stamped no later than kLeeway after the tick that saw it.
TEST_F(VideoRecorderTest, EveryFrameOfASlowCameraIsKept)
{
    for (const int period : { 500, 333, 250, 220 }) {
        SCOPED_TRACE(period);
        auto recorder = Start(QStringLiteral("slow %1").arg(period));
        ASSERT_TRUE(recorder);
        std::vector<QImage> frames;
        for (int n = 0; n * period < 20000; ++n)
            frames.push_back(Picture(n, QImage::Format_BGR888, { 160, 120 }));
        std::vector<int64_t> seen; // the tick that took each frame
        size_t next = 0; // the first frame not yet taken
        int64_t at = 0;
        // past the last frame, which is then held
        for (; at < 21000; at += 66) {
            const size_t shown = std::min(size_t((at + 17) / period), frames.size() - 1);
            if (shown < next || !recorder->Due(milliseconds(at)))
                continue;
            ASSERT_TRUE(
                WaitUntil([&] { return recorder->Offer(frames[shown], milliseconds(at)); }, 10s))
                << at;
            seen.push_back(at);
            next = shown + 1;
        }
        ASSERT_TRUE(recorder->Finish(nullptr));
        const DemuxedVideo video = ReadMatroska(path);
        ASSERT_EQ(video.FrameMs.size(), frames.size());
        for (size_t i = 0; i < video.FrameMs.size(); ++i) {
            EXPECT_GE(video.FrameMs[i], seen[i]) << i;
            EXPECT_LE(video.FrameMs[i], seen[i] + VideoRecorder::kLeeway.count()) << i;
            if (i > 0) {
                EXPECT_GE(video.FrameMs[i] - video.FrameMs[i - 1], 200) << i;
            }
        }
    }
}

TEST_F(VideoRecorderTest, AFullQueueDropsFramesInsteadOfWaiting)
{
    auto recorder = Start(QStringLiteral("burst"));
    ASSERT_TRUE(recorder);
    QImage big = Picture(1, QImage::Format_BGR888, { 1920, 1080 });
    int taken = 0;
    for (int n = 0; n < 60; ++n) {
        big.setPixel(0, 0, qRgb(n, 0, 0)); // a new frame each time
        // The times are 200 ms apart, which the five-a-second limit allows, so a refusal here
        // comes from the queue and not from the pace.
        taken += recorder->Offer(big, milliseconds(n * 200)) ? 1 : 0;
    }
    EXPECT_LT(taken, 60);
    ASSERT_TRUE(recorder->Finish(nullptr));
    // Drops happen only at Offer: a frame it has accepted must reach the file.
    EXPECT_EQ(ReadMatroska(path).FrameMs.size(), size_t(taken));
}

// A frozen camera's last frame, offered again at every tick, is taken once: the video holds it
// still over the gap. A raw frame is the same image however often it is read whole.
TEST_F(VideoRecorderTest, AFrameOfferedAgainIsNotEncodedAgain)
{
    QTemporaryDir iniDir;
    QFile ini(iniDir.filePath(QStringLiteral("camera.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Camera]\nSource=pipeline:videotestsrc is-live=true pattern=ball ! "
              "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1\n");
    ini.close();
    CaptureDriver driver(iniDir.filePath(QStringLiteral("camera.ini")));
    driver.Connect(0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!driver.HasFrame() && std::chrono::steady_clock::now() < deadline)
        driver.Grab();
    ASSERT_TRUE(driver.HasFrame()) << driver.Problem().toStdString();
    auto recorder = Start(QStringLiteral("freeze"));
    ASSERT_TRUE(recorder);
    std::vector<int64_t> taken;
    auto offer = [&](int64_t ms) {
        driver.EditCopy();
        HeldFrame frame;
        driver.CopiedFrame(frame);
        if (recorder->Due(milliseconds(ms)) && recorder->Offer(frame.Image(), milliseconds(ms)))
            taken.push_back(ms);
    };
    offer(0);
    // Ten seconds without a new frame: the preview offers the frame it holds at every tick.
    for (int64_t ms = 250; ms <= 10000; ms += 250)
        offer(ms);
    driver.Grab();
    offer(10250);
    driver.Grab();
    offer(10500);
    ASSERT_TRUE(recorder->Finish(nullptr));
    EXPECT_EQ(taken, (std::vector<int64_t> { 0, 10250, 10500 }));
    EXPECT_EQ(ReadMatroska(path).FrameMs, taken);
}

TEST_F(VideoRecorderTest, ATakenNameGetsTheNextNumberAndAMissingFolderIsSaid)
{
    // The first recorder is still open when the second asks for the same name, so a recording in
    // progress keeps its file.
    auto first = Start(QStringLiteral("10-20-30"));
    auto second = Start(QStringLiteral("10-20-30"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->Path(), dir.filePath(QStringLiteral("10-20-30 (2).mkv")));

    QString cause;
    const QString folder = dir.filePath(QStringLiteral("нет такой папки"));
    // Called directly, since the fixture's Start would report the expected failure as an error.
    EXPECT_FALSE(VideoRecorder::Start(folder, QStringLiteral("10-20-30"), &path, &cause));
    // The path is set even when the start fails, so that a message can name the file that could
    // not be made.
    EXPECT_EQ(path, folder + QStringLiteral("/10-20-30.mkv"));
    EXPECT_FALSE(cause.isEmpty());
}

// A child records in real time until it is killed; what it had taken a second before
// the kill plays.
TEST_F(VideoRecorderTest, AFileCutByAKillPlaysUpToItsLastSecond)
{
    QProcess child;
    child.start(QStringLiteral(VIDEO_RECORD_CHILD), { dir.path() });
    ASSERT_TRUE(child.waitForStarted());
    QString file;
    std::vector<int64_t> taken;
    const auto start = std::chrono::steady_clock::now();
    // No event loop runs here, so waitForReadyRead is what brings the child's output in; its 100
    // ms limit lets the clock be checked even when the child is silent.
    while (std::chrono::steady_clock::now() - start < 3500ms) {
        child.waitForReadyRead(100);
        // Only whole lines are read, so a time cut in half by the pipe is never parsed as a
        // shorter number.
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("recording ")))
                file = line.mid(10);
            else if (line.startsWith(QStringLiteral("taken ")))
                taken.push_back(line.mid(6).toLongLong());
        }
    }
    // The child gets no chance to call Finish, so the file is left without its proper end.
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    ASSERT_FALSE(file.isEmpty()) << child.readAllStandardError().toStdString();
    // At 200 ms or more between frames, 3.5 s has room for about 18; ten allows for the time the
    // child needs to start.
    ASSERT_GE(taken.size(), 10u);

    const DemuxedVideo video = ReadMatroska(file, true);
    // The last second may be lost with the kill. If the last frame was taken at 3300, the file
    // must reach at least 2300, and as many frames must decode as were taken up to then.
    const int64_t before = taken.back() - 1000;
    const auto earlier
        = std::count_if(taken.begin(), taken.end(), [&](int64_t t) { return t <= before; });
    EXPECT_EQ(video.Media, QStringLiteral("image/jpeg"));
    ASSERT_FALSE(video.FrameMs.empty());
    EXPECT_GE(video.FrameMs.back(), before);
    EXPECT_GE(video.Decoded, int(earlier));
}

} // namespace
