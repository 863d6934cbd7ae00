// Run by hand: build/bench/camera/bench_camera
//
// GrabFrame + FetchFrame from live YUY2 sources, the conversion alone, and the whole
// process CPU of the driver taking 17 frames a second (the preview's ~15 plus the
// measurement) from a 1280 x 720 30 fps YUY2 source, side by side with gst-launch-1.0
// converting the same source to BGR into fakesink.

#include "QtBenchmarkMain.h"
#include "camera/CaptureWindow.h"
#include "camera/FrameTransfer.h"
#include "capture/FrameConverter.h"
#include "capture/GstService.h"
#include "gst/GstHolders.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The text ends at the caps filter with no sink of its own, and is-live=true makes the source
// deliver at the clock's 30 frames a second instead of as fast as it can.
QString LiveYuy2(int w, int h)
{
    return QStringLiteral(
        "videotestsrc is-live=true ! video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1")
        .arg(w)
        .arg(h);
}

// Hands the description to the window through a camera.ini in dir. Null means the file could not
// be opened or no window was made; a window that failed to connect is still returned, so callers
// test Connected() as well.
std::unique_ptr<CaptureWindow> OpenDriver(const QTemporaryDir& dir, const QString& description)
{
    QFile ini(dir.filePath(QStringLiteral("camera.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    ini.write((QStringLiteral("[Camera]\nSource=pipeline:") + description + u'\n').toUtf8());
    // Closing flushes the text to disk before the window is given the path.
    ini.close();
    auto w = capCreateCaptureWindow(QStringLiteral("My Own Capture Window"), nullptr, 0, 0, 322,
        242, 0, dir.filePath(QStringLiteral("camera.ini")));
    if (w)
        w->ConnectDriver(0);
    return w;
}

void BM_GrabAndFetch(benchmark::State& state)
{
    QTemporaryDir dir;
    auto w = OpenDriver(dir, LiveYuy2(int(state.range(0)), int(state.range(1))));
    if (!w || !w->Connected()) {
        state.SkipWithError("the driver did not connect");
        return;
    }
    QImage frame;
    for (auto _ : state) {
        GrabFrame(w.get());
        if (!FetchFrame(w.get(), frame, false)) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_GrabAndFetch)->Args({ 640, 480 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond);

void BM_ConvertYuy2(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    // YUY2 packs two bytes per pixel, so 640 x 480 takes 614,400 bytes.
    QByteArray bytes(w * h * 2, 0);
    // Gives neighbouring bytes different values, cut to eight bits: i = 40 makes 280 + 8 = 288,
    // stored as 32.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 5);
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
    GstCapsPtr caps(gst_caps_from_string(
        QStringLiteral("video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1")
            .arg(w)
            .arg(h)
            .toUtf8()));
    // The sample takes its own reference to the buffer, so dropping ours next leaves the sample as
    // the owner and the bytes live as long as it does.
    GstSamplePtr sample(gst_sample_new(buffer, caps.get(), nullptr, nullptr));
    gst_buffer_unref(buffer);
    FrameConverter converter;
    QImage out;
    for (auto _ : state) {
        converter.Convert(sample.get(), out, nullptr);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_ConvertYuy2)
    ->Args({ 640, 480 })
    ->Args({ 1280, 720 })
    ->Args({ 1920, 1080 })
    ->Unit(benchmark::kMillisecond);

// /proc counts CPU time in USER_HZ, which Linux fixes at 100 for user space.
constexpr double kUserHz = 100.0;

double ProcessCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may itself hold spaces or brackets, so splitting starts after the last ')'
    // and its space. That puts field 3, the state, at index 0.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command name.
    return (fields[11].toDouble() + fields[12].toDouble()) / kUserHz;
}

double SelfCpuSeconds()
{
    return ProcessCpuSeconds(QCoreApplication::applicationPid());
}

// Both processes run side by side over the same wall-clock window, and each is charged the
// difference between two CPU readings, so start-up cost stays out.
void BM_MonitoringCpuAgainstGstLaunch(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        QProcess child;
        // Without this the child's output would be piped into this process and buffered here,
        // adding to its CPU time.
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QStringLiteral("gst-launch-1.0"),
            { "-q", "videotestsrc", "is-live=true", "!",
                "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1", "!", "videoconvert",
                "!", "video/x-raw,format=BGR", "!", "fakesink" });
        if (!child.waitForStarted()) {
            state.SkipWithError("gst-launch-1.0 could not be started");
            return;
        }
        QTemporaryDir dir;
        auto w = OpenDriver(dir, LiveYuy2(1280, 720));
        if (!w || !w->Connected()) {
            child.terminate();
            child.waitForFinished();
            state.SkipWithError("the driver did not connect");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1)); // both past their start-up

        // About 58.8 ms between frames.
        const auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / 17;
        const double selfStart = SelfCpuSeconds();
        const double childStart = ProcessCpuSeconds(child.processId());
        const auto start = Clock::now();
        QImage frame;
        int taken = 0;
        for (auto next = start; Clock::now() - start < std::chrono::duration<double>(seconds);
             next += period) {
            // Deadlines step from the fixed start, so a late frame does not shift later ones; a
            // deadline already past returns at once and the loop catches up.
            std::this_thread::sleep_until(next);
            GrabFrame(w.get());
            taken += FetchFrame(w.get(), frame, false) ? 1 : 0;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double self = SelfCpuSeconds() - selfStart;
        // Must be read before the child is stopped: its /proc entry goes once it is reaped.
        const double other = ProcessCpuSeconds(child.processId()) - childStart;
        child.terminate();
        child.waitForFinished();

        // Percent of one core: 1.2 s of CPU over 10 s is 12, and several busy threads can pass
        // 100.
        state.counters["driver_cpu_pct"] = 100.0 * self / wall;
        state.counters["gst_launch_cpu_pct"] = 100.0 * other / wall;
        state.counters["ratio"] = other > 0 ? self / other : 0.0;
        state.counters["frames_per_s"] = taken / wall;
    }
}
BENCHMARK(BM_MonitoringCpuAgainstGstLaunch)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// GStreamer has to be ready before any benchmark runs, as even the conversion alone builds caps
// and buffers.
int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, true);
}
