/*
 * Drives CaptureDriver from a camera.ini in a temporary folder, with GStreamer test pipelines and
 * the demo scene in place of a camera. The order of calls is the point: Connect reads the file and
 * opens the source, Grab takes a frame, EditCopy moves it to the transfer slot, and CopiedFrame
 * reads that slot. Sequence numbers tell a new frame from an old one, even when the pictures are
 * equal.
 */
#include "capture/CaptureDriver.h"
#include "capture/GstService.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the driver's transfer slot holds; empty when it holds nothing.
HeldFrame Copied(const CaptureDriver& driver, uint64_t* sequence = nullptr)
{
    HeldFrame frame;
    driver.CopiedFrame(frame, sequence);
    return frame;
}

// GoogleTest builds a new fixture for each test, so each has its own folder and camera.ini.
class CaptureDriverTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without the capture service.
    void SetUp() override { ASSERT_TRUE(EnsureCaptureService(nullptr)); }

    // Replaces the whole file, so a test can call it again between connects to change the source.
    // The text reaches the disk when the QFile closes at the end of the function.
    void WriteIni(const QString& text)
    {
        QFile file(dir_.filePath(QStringLiteral("camera.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    QTemporaryDir dir_;
};

TEST_F(CaptureDriverTest, TakesFramesIntoTheSlotWithoutAWindow)
{
    // The ball moves, so two frames differ; the fixed caps give the size checked below.
    const QString description = QStringLiteral(
        "videotestsrc is-live=true pattern=ball ! video/x-raw,format=BGR,width=160,height=120,"
        "framerate=30/1");
    WriteIni(QStringLiteral("[Camera]\nSource=pipeline:") + description + u'\n');
    CaptureDriver driver(dir_.filePath(QStringLiteral("camera.ini")));
    EXPECT_EQ(driver.IniPath(), dir_.filePath(QStringLiteral("camera.ini")));
    EXPECT_FALSE(driver.Connected());
    EXPECT_EQ(driver.Problem(), QStringLiteral("Камера не подключена"));

    driver.Connect(0);
    ASSERT_TRUE(driver.Connected()) << driver.Problem().toStdString();
    // Bounds the loop, so a source that stays silent fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!driver.HasFrame() && std::chrono::steady_clock::now() < deadline)
        driver.Grab(); // the first frame comes with a grab; the connect does not wait
    EXPECT_EQ(driver.Source().Kind, SourceKind::Pipeline);
    EXPECT_EQ(driver.Source().Description, description);
    const uint64_t first = driver.Sequence();
    EXPECT_EQ(first, 1u);
    driver.EditCopy();
    // The deep copy keeps this picture apart from the slot, which later calls of EditCopy fill
    // again.
    const QImage taken = Copied(driver).Image().copy();
    EXPECT_EQ(taken.size(), QSize(160, 120));
    driver.EditCopy();
    EXPECT_EQ(Copied(driver).Image(), taken) << "without a grab the buffer stays";
    EXPECT_EQ(driver.Sequence(), first);

    driver.Grab();
    EXPECT_EQ(driver.Sequence(), first + 1);
    driver.EditCopy();
    EXPECT_NE(Copied(driver).Image(), taken);

    driver.Disconnect();
    EXPECT_EQ(driver.Source().Kind, SourceKind::Missing);
    EXPECT_EQ(driver.Sequence(), first + 1) << "numbers go on over connections, never repeat";
    // With the source gone, EditCopy has to empty the slot, or the last picture would still look
    // live.
    driver.EditCopy();
    EXPECT_TRUE(Copied(driver).isNull());
}

TEST_F(CaptureDriverTest, TheDemoSceneIsReachedOnlyWhileTheDemoRuns)
{
    WriteIni(QStringLiteral("[Camera]\nSource=demo\n[Demo]\nLangeSeconds=2\n"));
    CaptureDriver driver(dir_.filePath(QStringLiteral("camera.ini")));
    EXPECT_FALSE(driver.DemoSceneParams());
    driver.Connect(0);
    ASSERT_TRUE(driver.Connected());
    EXPECT_EQ(driver.Source().Kind, SourceKind::Demo);
    ASSERT_TRUE(driver.DemoSceneParams());
    EXPECT_EQ(driver.DemoSceneParams()->LangeSeconds, 2.0);

    // Changed parameters reach only the running scene. The next Connect reads camera.ini again and
    // brings back 2 seconds.
    const DemoParams changed { 30.0, 0.0, 0.0 };
    driver.SetDemoSceneParams(changed);
    EXPECT_EQ(driver.DemoSceneParams(), changed);
    driver.Connect(0);
    EXPECT_EQ(driver.DemoSceneParams()->LangeSeconds, 2.0) << "camera.ini was not written";

    driver.Disconnect();
    EXPECT_FALSE(driver.DemoSceneParams());
    // With no demo running this must have no effect, and the pipeline opened next must not report
    // scene parameters.
    driver.SetDemoSceneParams(changed);
    WriteIni(QStringLiteral("[Camera]\nSource=pipeline:videotestsrc is-live=true\n"));
    driver.Connect(0);
    ASSERT_TRUE(driver.Connected()) << driver.Problem().toStdString();
    EXPECT_FALSE(driver.DemoSceneParams());
}

} // namespace

namespace {

// The valve drops every buffer, so the pipeline connects and runs but delivers nothing.
TEST_F(CaptureDriverTest, ASourceThatSendsNoFrameIsNotWaitedForAndIsSaidInWords)
{
    WriteIni(
        QStringLiteral("[Camera]\nSource=pipeline:videotestsrc is-live=true ! valve drop=true\n"));
    CaptureDriver driver(dir_.filePath(QStringLiteral("camera.ini")));
    const auto before = CaptureDriver::Clock::now();
    driver.Connect(0);
    const auto connected = CaptureDriver::Clock::now();
    ASSERT_TRUE(driver.Connected()) << driver.Problem().toStdString();
    EXPECT_LT(connected - before, std::chrono::milliseconds(1000)) << "the connect never waits";
    driver.Grab();
    EXPECT_FALSE(driver.HasFrame());
    EXPECT_EQ(driver.FrameProblem(connected), QString());
    // The time is an argument, so the stall is tested without waiting for it. At the moment of
    // connecting there is no complaint yet; StallAfter later there is.
    EXPECT_EQ(driver.FrameProblem(connected + CaptureDriver::StallAfter),
        QStringLiteral("Камера подключена, но не передаёт кадры"));
    driver.EditCopy();
    EXPECT_TRUE(Copied(driver).isNull()) << "no frame, nothing to fetch";
}

TEST_F(CaptureDriverTest, FramesThatStopAreToldByTheFeedsCountNotByThePicture)
{
    // A still scene: every frame the same picture, and still a new frame each time.
    WriteIni(QStringLiteral("[Camera]\nSource=pipeline:videotestsrc is-live=true "
                            "pattern=solid-color ! video/x-raw,format=BGR,width=64,height=48,"
                            "framerate=30/1\n"));
    CaptureDriver driver(dir_.filePath(QStringLiteral("camera.ini")));
    driver.Connect(0);
    const auto deadline = CaptureDriver::Clock::now() + std::chrono::seconds(10);
    while (!driver.HasFrame() && CaptureDriver::Clock::now() < deadline)
        driver.Grab();
    ASSERT_TRUE(driver.HasFrame());
    driver.EditCopy();
    uint64_t first = 0;
    // Keeps the number with the picture: the next frame must have an equal picture and a higher
    // number.
    const QImage picture = Copied(driver, &first).Image().copy();
    driver.Grab();
    driver.EditCopy();
    uint64_t second = 0;
    EXPECT_EQ(Copied(driver, &second).Image(), picture);
    EXPECT_GT(second, first);
    const auto now = CaptureDriver::Clock::now();
    EXPECT_EQ(driver.FrameProblem(now), QString());
    // Once a frame has been seen, the message speaks of no new frames, not of a camera that sends
    // none.
    EXPECT_EQ(driver.FrameProblem(now + CaptureDriver::StallAfter),
        QStringLiteral("Нет новых кадров от камеры"));
}

} // namespace
