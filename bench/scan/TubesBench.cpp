// Run by hand: build/bench/scan/bench_tubes
//
// One measuring tick at 720p with one tube and with six.
// MeasuringCore: the two frames' patches cut, blurred and read, each tube smoothed, the step
// (indices, Lange test, normalised colour) and the records' text, as the window's tick takes
// them before it writes; the frames come from memory, shared as the capture driver shares its
// buffer. WindowTick: the window's whole scanning tick (Timer1Timer) with a live 30 fps YUY2 test
// camera, its swatches, log, chart and session, on the UI thread only; a scan without records,
// so nothing goes to disk in either.
#include "QtBenchmarkMain.h"
#include "WindowBench.h"
#include "camera/CaptureWindow.h"
#include "camera/FrameTransfer.h"
#include "measure/ReadingEngine.h"
#include "scan/ScanController.h"
#include "ui/Unit1.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

class MemorySource : public FrameSource
{
public:
    MemorySource()
    {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> byte(0, 255);
        for (QImage& frame : frames_) {
            frame = QImage(1280, 720, QImage::Format_BGR888);
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < 3 * frame.width(); ++x)
                    frame.scanLine(y)[x] = static_cast<uint8_t>(byte(rng));
        }
    }
    void GrabFrame() override { next_ = 1; }
    bool FetchFrame(HeldFrame& target) override
    {
        target = frames_[next_];
        return true;
    }
    void Rewind() { next_ = 0; }

private:
    QImage frames_[2];
    int next_ = 0;
};

std::vector<ExtraTube> RackOf(int count)
{
    std::vector<ExtraTube> tubes;
    for (int n = 2; n <= count; ++n)
        tubes.push_back({ MarkerPos { 20 + 45 * (n - 1), 112 }, {}, {} });
    return tubes;
}

void BM_MeasuringCore(benchmark::State& state)
{
    const int count = int(state.range(0));
    MemorySource source;
    const MarkerSet markers { { 20, 112 }, { 40, 20 }, { 260, 200 } };
    ScanDescription d;
    d.Markers = markers;
    d.Preview = QSize(320, 240);
    d.Records.IsSaveR = d.Records.IsSaveG = d.Records.IsSaveB = true;
    d.Records.IsSaveH255 = d.Records.IsSaveH360 = d.Records.IsSaveRG = true;
    d.Tubes = RackOf(count);
    TubeMarkers tubes;
    for (const ExtraTube& tube : d.Tubes)
        tubes.Samples.push_back(tube.Marker);
    ScanController scan;
    scan.Begin(d, false);
    ReadingEngine engine;
    int64_t elapsed = 0;
    for (auto _ : state) {
        source.Rewind();
        PatchReading reading;
        ColorTriple read;
        engine.Read(source, markers, d.Preview, reading, &read, tubes);
        const ScanStepRecords step = scan.Step(reading, read, elapsed += 1000, markers);
        benchmark::DoNotOptimize(step.ProtocolRow.constData());
        benchmark::DoNotOptimize(step.Tubes.data());
    }
    scan.End(ScanEnd::Stopped);
    state.SetLabel(std::to_string(count) + (count == 1 ? " tube" : " tubes"));
}
BENCHMARK(BM_MeasuringCore)
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void BM_WindowTick(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString appDir = dir.path() + u'/';
    QFile ini(appDir + QStringLiteral("camera.ini"));
    if (!ini.open(QIODevice::WriteOnly)
        || ini.write("[Camera]\nSource=pipeline:videotestsrc is-live=true ! "
                     "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1\n")
            <= 0) {
        state.SkipWithError("camera.ini could not be written");
        return;
    }
    ini.close();
    const std::unique_ptr<TMainForm> form = WindowWithoutRecords(appDir);
    if (!form) {
        state.SkipWithError("the camera sent no frame");
        return;
    }
    form->btnStartClick();
    // The scan begun again with the rack's tubes, as the window describes them.
    ScanDescription d = form->Scan.Session().Description();
    d.Tubes = RackOf(count);
    form->Scan.Begin(d, false);
    form->Timer1->stop();
    form->Timer2->stop();
    form->Timer3->stop();
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GrabFrame(form->CaptureWnd.get());
        const double before = ThreadCpuSeconds();
        state.ResumeTiming();
        form->Timer1Timer();
        state.PauseTiming();
        cpu += ThreadCpuSeconds() - before;
        form->Timer1->stop();
        state.ResumeTiming();
    }
    const size_t tubeReadings = form->Scan.Session().TubeReadings().empty()
        ? 0
        : form->Scan.Session().TubeReadings().back().size();
    form->btnStartClick();
    form->btnCamClick();
    state.counters["cpu_us"]
        = benchmark::Counter(cpu * 1e6 / double(state.iterations()), benchmark::Counter::kDefaults);
    state.counters["tube_readings"] = double(tubeReadings);
    state.SetLabel(std::to_string(count) + (count == 1 ? " tube" : " tubes"));
}
BENCHMARK(BM_WindowTick)->Arg(1)->Arg(6)->Iterations(100)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, true);
}
