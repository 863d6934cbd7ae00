// Run by hand: build/bench/camera/switch_stress [rtp|test|both|<description>] [switches]
//
// The camera switch as the window does it, over and over: connect, disconnect, connect,
// grab a few frames, disconnect. With "rtp" the source is raw video over RTP from a
// gst-launch-1.0 sender on the loopback; with "test" a live videotestsrc. It ends with the
// number of switches and of frames taken; a crash ends it earlier, so it is run under the
// sanitizer build as well. Any other first argument is taken as the launch description.

#include "camera/CaptureWindow.h"
#include "camera/FrameTransfer.h"
#include "capture/GstService.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kPort = 50417;

QString RtpSource()
{
    return QStringLiteral(
        "udpsrc port=%1 caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=RAW,"
        "sampling=RGB,depth=(string)8,width=(string)320,height=(string)240,payload=96\" ! "
        "rtpjitterbuffer ! rtpvrawdepay ! videoconvert")
        .arg(kPort);
}

QString TestSource()
{
    return QStringLiteral(
        "videotestsrc is-live=true ! video/x-raw,format=YUY2,width=320,height=240,framerate=30/1");
}

// Switches count times; the number of frames taken, or -1 when the window did not come.
long Switch(const QString& description, int count)
{
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("camera.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    ini.write((QStringLiteral("[Camera]\nSource=pipeline:") + description + u'\n').toUtf8());
    ini.close();
    long frames = 0;
    for (int i = 0; i < count; ++i) {
        auto w = capCreateCaptureWindow(QStringLiteral("My Own Capture Window"), nullptr, 0, 0, 322,
            242, 0, dir.filePath(QStringLiteral("camera.ini")));
        if (!w)
            return -1;
        w->ConnectDriver(0);
        QCoreApplication::processEvents();
        w->DisconnectDriver();
        QCoreApplication::processEvents();
        w->ConnectDriver(0);
        QCoreApplication::processEvents();
        if (!w->Connected())
            std::fprintf(stderr, "switch %d: %s\n", i, qPrintable(w->Problem()));
        // Three frames, or as many as come in about two seconds: an RTP source's jitter buffer
        // holds its first frame back a few hundred milliseconds.
        int taken = 0;
        for (int g = 0; g < 20 && taken < 3 && w->Connected(); ++g) {
            GrabFrame(w.get());
            HeldFrame frame;
            if (FetchFrame(w.get(), frame, true) && !frame.isNull())
                ++taken;
        }
        frames += taken;
        w->DisconnectDriver();
    }
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString why;
    if (!EnsureCaptureService(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("both");
    const int count = argc > 2 ? std::atoi(argv[2]) : 100;
    int failed = 0;
    if (mode == QLatin1String("rtp") || mode == QLatin1String("both")) {
        QProcess sender;
        sender.setStandardOutputFile(QProcess::nullDevice());
        sender.setStandardErrorFile(QProcess::nullDevice());
        sender.start(QStringLiteral("gst-launch-1.0"),
            { QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("is-live=true"),
                QStringLiteral("!"),
                QStringLiteral("video/x-raw,format=RGB,width=320,height=240,framerate=30/1"),
                QStringLiteral("!"), QStringLiteral("rtpvrawpay"), QStringLiteral("!"),
                QStringLiteral("udpsink"), QStringLiteral("host=127.0.0.1"),
                QStringLiteral("port=%1").arg(kPort) });
        if (!sender.waitForStarted()) {
            std::fprintf(stderr, "gst-launch-1.0 could not be started\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long frames = Switch(RtpSource(), count);
        std::printf("rtp: %d switches, %ld frames\n", count, frames);
        failed += frames <= 0;
        sender.kill();
        sender.waitForFinished();
    }
    if (mode == QLatin1String("test") || mode == QLatin1String("both")) {
        const long frames = Switch(TestSource(), count);
        std::printf("videotestsrc: %d switches, %ld frames\n", count, frames);
        failed += frames <= 0;
    }
    if (mode != QLatin1String("rtp") && mode != QLatin1String("test")
        && mode != QLatin1String("both")) {
        const long frames = Switch(mode, count);
        std::printf("%s: %d switches, %ld frames\n", qPrintable(mode), count, frames);
        failed += frames <= 0;
    }
    return failed == 0 ? 0 : 1;
}
