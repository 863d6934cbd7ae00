/*
 * Plays small generated files through the capture code and checks what a file source has to do:
 * keep its own pace and size, loop, end, and say in words why it cannot play. Three tests write
 * camera.ini beside the files and go the whole way through CaptureDriver; the looping test opens
 * the feed directly, because it needs the loop count. Playback takes real time, so the tests
 * measure it with a steady clock or poll in loops that give up after 20 s.
 */
#include "capture/FileFeed.h"
#include "capture/CaptureDriver.h"
#include "capture/FeedFactory.h"
#include "capture/GstService.h"
#include "common/VideoFiles.h"
#include "common/Waits.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so every test starts with its own empty folder
// and no files of another.
class FileFeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // service and the folder.
        ASSERT_TRUE(EnsureCaptureService(nullptr));
        ASSERT_TRUE(dir.isValid());
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Returns false for an empty text too, since nothing is then written. WriteOnly truncates, so
    // a second call replaces the settings, which the table test below relies on. The file is
    // closed when f goes out of scope, before the caller can open a driver on it.
    bool WriteCameraIni(const QString& text) const
    {
        QFile f(Path(QStringLiteral("camera.ini")));
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
    }

    // Grabs as a preview would until played says so; false once the feed has ended or failed,
    // or when played has not come within 20 s.
    static bool PlayUntil(FrameFeed& feed, const std::function<bool()>& played, QString* problem)
    {
        HeldFrame frame;
        bool failed = false;
        // The wait stops both on success and on failure, so failed is kept apart to tell the two
        // endings from each other.
        const bool done = WaitUntil(
            [&] {
                failed = !feed.Poll(problem);
                if (!failed)
                    feed.Grab(frame);
                return failed || played();
            },
            20s);
        // Polls once more, because the feed may have ended during the last Grab, after the Poll of
        // that round.
        return done && !failed && feed.Poll(problem);
    }

    QTemporaryDir dir;
};

TEST_F(FileFeedTest, AFileNamedRelativeToCameraIniPlaysAtItsOwnPaceAndSize)
{
    // Blanks, "!" and a quote would each change a launch description.
    const QString name = QStringLiteral("запись ! videotestsrc \" (1).mkv");
    // 60 frames at 30 a second are two seconds of video, enough for the ten grabs below not to
    // reach the end.
    ASSERT_TRUE(MakeMjpegVideo(Path(name), 60, 30, 320, 240));
    ASSERT_TRUE(WriteCameraIni(QStringLiteral("[Camera]\nSource=file:%1\n").arg(name)));
    CaptureDriver driver(dir.filePath(QStringLiteral("camera.ini")));
    driver.Connect(0);
    ASSERT_TRUE(driver.Connected()) << driver.Problem().toStdString();
    EXPECT_EQ(driver.Source().Kind, SourceKind::File);
    // The ini holds only the bare name; the full path here shows that it was resolved against the
    // folder of camera.ini.
    EXPECT_EQ(SourceLogName(driver.Source()), QStringLiteral("file:") + Path(name));

    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i)
        driver.Grab();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(driver.Poll()) << driver.Problem().toStdString();
    // The bounds are loose on purpose for a busy machine. If ten grabs take a third of a second,
    // the count has to lie between 5 and about 30 × 0.33 + 3 = 13. The 3 covers frames counted
    // before the clock was started, after Connect.
    EXPECT_GE(driver.Sequence(), 5u);
    // Frames come at their timestamps, not as fast as they decode.
    EXPECT_LE(double(driver.Sequence()), 30.0 * seconds + 3.0);
    driver.EditCopy();
    HeldFrame copied;
    ASSERT_TRUE(driver.CopiedFrame(copied));
    EXPECT_EQ(copied.size(), QSize(320, 240));
    EXPECT_EQ(copied.Image().format(), QImage::Format_BGR888);
    EXPECT_TRUE(driver.FrameProblem().isEmpty());
}

TEST_F(FileFeedTest, LoopingStartsAgainWithoutAProblemAndTheCountGoesOn)
{
    ASSERT_TRUE(MakeMjpegVideo(Path(QStringLiteral("short.mkv")), 15, 30, 160, 120));
    CameraSettings settings;
    settings.Loop = true;
    HeldFrame frame;
    QString problem;
    auto feed = OpenFeed(
        ResolveSource(QStringLiteral("file:short.mkv"), {}, dir.path()), settings, frame, &problem);
    ASSERT_TRUE(feed) << problem.toStdString();
    // Half a second of video three times over: more frames than the file holds.
    const auto& file = static_cast<FileFeed&>(*feed);
    // Both conditions are needed: the count must pass the file's 15 frames, so it was not reset at
    // the restart, and the file must have started again at least twice.
    ASSERT_TRUE(PlayUntil(
        *feed, [&] { return feed->Sequence() > 15u && file.Loops() >= 2u; }, &problem))
        << problem.toStdString();
    EXPECT_GT(feed->Sequence(), 15u);
    EXPECT_GE(file.Loops(), 2u);
    ASSERT_TRUE(feed->Grab(frame));
    EXPECT_EQ(frame.size(), QSize(160, 120));
    EXPECT_EQ(frame.Image().format(), QImage::Format_BGR888);
}

TEST_F(FileFeedTest, WithoutLoopingItsEndEndsTheSourceAfterItHasPlayed)
{
    ASSERT_TRUE(MakeMjpegVideo(Path(QStringLiteral("short.mkv")), 15, 30, 160, 120));
    ASSERT_TRUE(WriteCameraIni(QStringLiteral("[Camera]\nSource=file:short.mkv\nLoop=no\n")));
    CaptureDriver driver(dir.filePath(QStringLiteral("camera.ini")));
    // Taken before Connect, since playing may begin while the driver is still connecting. The file
    // lasts 15 / 30 = 0.5 s, so the 400 ms checked at the end leave 100 ms of slack and still
    // catch an end reported as soon as the file has been read.
    const auto start = Clock::now();
    driver.Connect(0);
    ASSERT_TRUE(driver.Connected()) << driver.Problem().toStdString();
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Poll comes before Grab, so no frame is asked of a source that has already ended.
            if (!driver.Poll())
                return true;
            driver.Grab();
            return false;
        },
        20s));
    EXPECT_FALSE(driver.Connected());
    EXPECT_EQ(driver.Problem(), QStringLiteral("Источник закончил передачу кадров"));
    EXPECT_GE(Clock::now() - start, 400ms);
}

TEST_F(FileFeedTest, WhatCannotPlayIsSaidInWords)
{
    {
        QFile text(Path(QStringLiteral("notes.mkv")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Это не видео, а просто текст.\n");
    }
    // A proper media file with sound only, which separates "no video stream" from "not a video
    // file".
    ASSERT_TRUE(
        RunToFile(QStringLiteral("audiotestsrc num-buffers=20 ! wavenc ! filesink name=out"),
            Path(QStringLiteral("sound.wav"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.mkv")));
    // Opened, a FIFO without a writer would hold the window for good.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), { Path(QStringLiteral("fifo.mkv")) }), 0);
    // The two links check that the kind of file is judged by the link's target, while the message
    // still names the link itself.
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("fifo.mkv")), Path(QStringLiteral("link.mkv"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Path(QStringLiteral("zero.mkv"))));
    const auto named
        = [&](const char* name) { return QStringLiteral("«%1»").arg(Path(QLatin1String(name))); };
    // arg() returns a new string, so this template keeps its %1 and serves three cases.
    const QString special = QStringLiteral("%1 — не видеофайл, а канал, устройство или сокет");
    const struct
    {
        const char* Source;
        QString Problem;
    } cases[] = {
        { "file:missing.mkv", QStringLiteral("Видеофайл не найден: ") + named("missing.mkv") },
        { "file:notes.mkv",
            QStringLiteral("Файл %1 не является видеофайлом").arg(named("notes.mkv")) },
        { "file:sound.wav", QStringLiteral("В файле %1 нет видеопотока").arg(named("sound.wav")) },
        { "file:folder.mkv",
            QStringLiteral("%1 — папка, а не видеофайл").arg(named("folder.mkv")) },
        { "file:fifo.mkv", special.arg(named("fifo.mkv")) },
        { "file:link.mkv", special.arg(named("link.mkv")) },
        { "file:zero.mkv", special.arg(named("zero.mkv")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        ASSERT_TRUE(WriteCameraIni(QStringLiteral("[Camera]\nSource=%1\n").arg(c.Source)));
        // A new driver for each case reads the rewritten ini and carries no problem over from the
        // case before.
        CaptureDriver driver(dir.filePath(QStringLiteral("camera.ini")));
        driver.Connect(0);
        EXPECT_FALSE(driver.Connected());
        EXPECT_EQ(driver.Problem(), c.Problem);
    }
}

} // namespace
