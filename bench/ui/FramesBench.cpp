// Run by hand: build/bench/ui/bench_frames
//
// The real window with a live 30 fps YUY2 test camera (camera.ini), at the sizes cameras
// send. MonitoringTick: the CPU of one measuring tick without a photo (Timer1Timer, the
// handler itself), on the UI thread only, so that the source's own thread is not counted;
// the preview's grab that hands the tick its first frame runs outside the timing.
// PreviewRate: both timers running as in the program, the frames a second the preview
// shows and the UI thread's CPU over that time.
#include "QtBenchmarkMain.h"
#include "WindowBench.h"
#include "camera/CaptureWindow.h"
#include "camera/FrameTransfer.h"
#include "capture/GstService.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The window shown with its camera on and a first frame in; null when the camera did not come.
std::unique_ptr<TMainForm> CameraOn(const QTemporaryDir& dir, int w, int h, benchmark::State& state)
{
    const QString appPath = dir.path() + u'/';
    if (!WriteLiveCameraIni(appPath, w, h)) {
        state.SkipWithError("camera.ini could not be written");
        return nullptr;
    }
    auto form = std::make_unique<TMainForm>(appPath);
    form->show();
    QCoreApplication::processEvents();
    if (!SwitchCameraOn(*form)) {
        state.SkipWithError("the camera sent no frame");
        return nullptr;
    }
    return form;
}

void BM_MonitoringTick(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    QTemporaryDir dir;
    auto form = CameraOn(dir, w, h, state);
    if (!form)
        return;
    form->Timer1->stop();
    form->Timer2->stop();
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The preview's grab: the tick's first frame is the one the preview took last.
        GrabFrame(form->CaptureWnd.get());
        const uint64_t before = form->CaptureWnd->Driver().LastReadingSequence();
        const uint64_t previewed = form->CaptureWnd->Driver().Sequence();
        state.ResumeTiming();
        form->Timer1Timer();
        state.PauseTiming();
        form->Timer1->stop();
        // Good when it took the preview's frame and then a newer one of its own grab.
        failed += previewed > before && form->CaptureWnd->Driver().LastReadingSequence() > previewed
            ? 0
            : 1;
        state.ResumeTiming();
    }
    form->btnCamClick();
    state.SetLabel(QStringLiteral("%1x%2").arg(w).arg(h).toStdString());
    state.counters["failed_ticks"] = failed;
}
BENCHMARK(BM_MonitoringTick)
    ->Args({ 640, 480 })
    ->Args({ 1280, 720 })
    ->Args({ 1920, 1080 })
    ->Args({ 3840, 2160 })
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

void BM_PreviewRate(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    for (auto _ : state) {
        QTemporaryDir dir;
        auto form = CameraOn(dir, w, h, state);
        if (!form)
            return;
        int previews = 0;
        const uint64_t firstFrame = form->CaptureWnd->Driver().Sequence();
        QObject::connect(form->Timer2, &QTimer::timeout, [&] { ++previews; });
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = ThreadCpuSeconds();
        // A real event loop, so the thread sleeps between events as the program's does.
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = clock.nsecsElapsed() * 1e-9;
        const double cpu = ThreadCpuSeconds() - cpuStart;
        const uint64_t frames = form->CaptureWnd->Driver().Sequence() - firstFrame;
        form->btnCamClick();
        state.SetIterationTime(seconds);
        state.counters["preview_fps"] = previews / seconds;
        state.counters["frames_taken_per_s"] = double(frames) / seconds;
        state.counters["ui_thread_cpu_pct"] = 100 * cpu / seconds;
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(w).arg(h).toStdString());
}
BENCHMARK(BM_PreviewRate)
    ->Args({ 640, 480 })
    ->Args({ 1280, 720 })
    ->Args({ 1920, 1080 })
    ->Args({ 3840, 2160 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, true);
}
