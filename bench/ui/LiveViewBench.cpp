// Run by hand: build/bench/ui/bench_live_view
//
// The real window with a live 30 fps YUY2 test camera (camera.ini). PreviewTick: the UI
// thread's CPU of one preview tick (Timer2Timer, which takes and shows a new frame) with the
// large live view closed (view 0) and open (view 1), where the view's own refresh and paint of
// that frame are added to the tick. The source's own thread is not counted.
#include "QtBenchmarkMain.h"
#include "WindowBench.h"
#include "ui/LiveView.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_PreviewTick(benchmark::State& state)
{
    const bool view = state.range(0) != 0;
    const int w = int(state.range(1)), h = int(state.range(2));
    QTemporaryDir dir;
    const QString appPath = dir.path() + u'/';
    if (!WriteLiveCameraIni(appPath, w, h)) {
        state.SkipWithError("camera.ini could not be written");
        return;
    }
    TMainForm form(appPath);
    form.show();
    QCoreApplication::processEvents();
    if (!SwitchCameraOn(form)) {
        state.SkipWithError("the camera sent no frame");
        return;
    }
    form.Timer1->stop();
    LiveView* live = nullptr;
    if (view) {
        form.OpenLiveView();
        live = form.LiveViewWindow.get();
        live->RefreshTimer()->stop();
        // A picture of the camera's own size where the window allows it.
        live->resize(std::min(w + 8, 1400), std::min(h + 70, 1000));
        QCoreApplication::processEvents();
    }
    const uint64_t convertedBefore = live ? live->FramesConverted() : 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        form.Timer2Timer();
        if (live) {
            live->Refresh();
            live->Canvas()->repaint();
        }
        state.SetIterationTime(ThreadCpuSeconds() - start);
        form.Timer2->stop();
    }
    if (live)
        state.counters["view_frames_per_tick"]
            = double(live->FramesConverted() - convertedBefore) / double(state.iterations());
    form.btnCamClick();
    state.SetLabel(QStringLiteral("%1 %2x%3")
                       .arg(view ? "view open" : "view closed")
                       .arg(w)
                       .arg(h)
                       .toStdString());
}
BENCHMARK(BM_PreviewTick)
    ->Args({ 0, 640, 480 })
    ->Args({ 1, 640, 480 })
    ->Args({ 0, 1280, 720 })
    ->Args({ 1, 1280, 720 })
    ->Args({ 0, 1920, 1080 })
    ->Args({ 1, 1920, 1080 })
    ->Iterations(90)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, true);
}
