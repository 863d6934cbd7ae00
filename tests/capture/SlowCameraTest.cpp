// A camera that sends few frames a second (a web camera in dim light, raw video over RTP) still
// gives every reading its two frames; one slower than a frame a second is said in words.

#include "capture/CaptureDriver.h"
#include "capture/GstService.h"
#include "common/RtpVideo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct SlowSource
{
    const char* Name;
    QString Description;
    int SenderPort = 0; // raw video over RTP from gst-launch-1.0 on the loopback, when set
};

void PrintTo(const SlowSource& source, std::ostream* os)
{
    *os << source.Name;
}

QString Live(const char* rate, const char* after = "")
{
    return QStringLiteral("videotestsrc is-live=true pattern=ball ! "
                          "video/x-raw,format=YUY2,width=160,height=120,framerate=%1%2")
        .arg(QLatin1String(rate), QLatin1String(after));
}

QString Rtp(int port)
{
    return RtpReceiver(port, 160, 120, QStringLiteral("rtpjitterbuffer latency=50"));
}

class SlowCamera : public ::testing::TestWithParam<SlowSource>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureCaptureService(nullptr));
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override
    {
        if (sender_.state() != QProcess::NotRunning) {
            sender_.kill();
            sender_.waitForFinished();
        }
    }

    void Connect(const QString& description)
    {
        QFile ini(dir_.filePath(QStringLiteral("camera.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write((QStringLiteral("[Camera]\nSource=pipeline:") + description + u'\n').toUtf8());
        ini.close();
        driver_.Connect(0);
        ASSERT_TRUE(driver_.Connected()) << driver_.Problem().toStdString();
        const auto deadline = CaptureDriver::Clock::now() + 10s;
        while (!driver_.HasFrame() && CaptureDriver::Clock::now() < deadline)
            driver_.Grab();
        ASSERT_TRUE(driver_.HasFrame());
    }

    // The preview's grabs until the source's pace is known from its frames, as it is long
    // before a scan starts.
    void Preview(uint64_t frames)
    {
        const auto deadline = CaptureDriver::Clock::now() + 10s;
        while (driver_.Sequence() < frames && CaptureDriver::Clock::now() < deadline)
            driver_.Grab();
        ASSERT_GE(driver_.Sequence(), frames);
    }

    void StartSender(int port)
    {
        ASSERT_TRUE(StartRtpSender(sender_, port, 160, 120, 5, { QStringLiteral("pattern=ball") }));
    }

    // A scanning tick: the preview's grab, then a reading's two fetches with a grab between;
    // true when both fetches took a frame newer than the one before.
    bool Tick()
    {
        driver_.Grab();
        HeldFrame first, second;
        if (!driver_.FetchFrame(first))
            return false;
        const uint64_t firstNumber = driver_.LastReadingSequence();
        driver_.GrabFrame();
        return driver_.FetchFrame(second) && driver_.LastReadingSequence() > firstNumber;
    }

    QTemporaryDir dir_ { QDir::tempPath() + QStringLiteral("/slow-camera-XXXXXX") };
    CaptureDriver driver_ { dir_.filePath(QStringLiteral("camera.ini")) };
    QProcess sender_;
};

TEST_P(SlowCamera, EveryTickGetsItsReading)
{
    if (GetParam().SenderPort != 0) {
        ASSERT_NO_FATAL_FAILURE(StartSender(GetParam().SenderPort));
    }
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam().Description));
    ASSERT_NO_FATAL_FAILURE(Preview(3));
    int readings = 0;
    constexpr int kTicks = 8;
    for (int i = 0; i < kTicks; ++i)
        readings += Tick() ? 1 : 0;
    EXPECT_EQ(readings, kTicks);
    EXPECT_EQ(driver_.FrameProblem(), QString());
}

INSTANTIATE_TEST_SUITE_P(Rates, SlowCamera,
    ::testing::Values(SlowSource { "five_a_second", Live("5/1") },
        SlowSource { "seven_and_a_half", Live("15/2") },
        // Its caps claim 30 a second; its buffers come at 7.5.
        SlowSource { "seven_and_a_half_said_thirty",
            Live("15/2", " ! capssetter caps=\"video/x-raw,framerate=30/1\"") },
        SlowSource { "rtp_five_a_second", Rtp(50431), 50431 }),
    [](const ::testing::TestParamInfo<SlowSource>& info) { return info.param.Name; });

TEST_F(SlowCamera, ASourceSlowerThanAFrameASecondIsSaidAndItsReadingsFail)
{
    ASSERT_NO_FATAL_FAILURE(Connect(Live("1/3")));
    // Its second frame comes three seconds after the first; then its pace is known.
    ASSERT_NO_FATAL_FAILURE(Preview(2));
    EXPECT_EQ(driver_.FrameProblem(),
        QStringLiteral("Камера передаёт меньше одного кадра в секунду: измерения по ней "
                       "невозможны"));
    EXPECT_FALSE(Tick()) << "a grab waits a second at most";
    EXPECT_EQ(driver_.FrameProblem(CaptureDriver::Clock::now() + 10s),
        QStringLiteral("Нет новых кадров от камеры"))
        << "a source that stops altogether is said as before";
}

} // namespace
