// The camera switch connects, disconnects and connects again, and a frame is taken before it is
// switched off; over and over with raw video over RTP (whose depayloader once aborted the program
// when its pipeline stopped while it was still learning the format) and with a test source. The
// long run is bench/camera/switch_stress.

#include "camera/CaptureWindow.h"
#include "camera/FrameTransfer.h"
#include "common/RtpVideo.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kPort = 50433;
constexpr int kSwitches = 10;

struct Source
{
    const char* Name;
    QString Description;
    bool Rtp = false;
};

void PrintTo(const Source& source, std::ostream* os)
{
    *os << source.Name;
}

class SwitchOn : public ::testing::TestWithParam<Source>
{
protected:
    void TearDown() override
    {
        if (sender_.state() != QProcess::NotRunning) {
            sender_.kill();
            sender_.waitForFinished();
        }
    }

    void StartSender() { ASSERT_TRUE(StartRtpSender(sender_, kPort, 320, 240, 30)); }

    QProcess sender_;
};

TEST_P(SwitchOn, SurvivesItsSwitchesAndTakesFramesEachTime)
{
    if (GetParam().Rtp) {
        ASSERT_NO_FATAL_FAILURE(StartSender());
    }
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("camera.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        (QStringLiteral("[Camera]\nSource=pipeline:") + GetParam().Description + u'\n').toUtf8());
    ini.close();
    int framed = 0;
    for (int i = 0; i < kSwitches; ++i) {
        auto w = capCreateCaptureWindow(QStringLiteral("My Own Capture Window"), nullptr, 0, 0, 322,
            242, 0, dir.filePath(QStringLiteral("camera.ini")));
        ASSERT_TRUE(w);
        w->ConnectDriver(0);
        QCoreApplication::processEvents();
        w->DisconnectDriver();
        QCoreApplication::processEvents();
        w->ConnectDriver(0);
        ASSERT_TRUE(w->Connected()) << w->Problem().toStdString();
        HeldFrame frame;
        for (int g = 0; g < 20 && frame.isNull(); ++g) {
            GrabFrame(w.get());
            FetchFrame(w.get(), frame, true);
        }
        framed += frame.isNull() ? 0 : 1;
        w->DisconnectDriver();
    }
    EXPECT_EQ(framed, kSwitches);
}

INSTANTIATE_TEST_SUITE_P(Sources, SwitchOn,
    ::testing::Values(Source { "rtp", RtpReceiver(kPort, 320, 240), true },
        Source { "videotestsrc",
            QStringLiteral("videotestsrc is-live=true ! "
                           "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1") }),
    [](const ::testing::TestParamInfo<Source>& info) { return info.param.Name; });

} // namespace
