// The heap a scan keeps per reading, with the chart window open (all traces, or the hue alone) and
// with it closed: an hour of readings at N = 1 on the real window, a frame in memory for the
// camera, the chart repainted after every tick as the running program does. The heap in use
// (mallinfo2) is read after the first 300 readings and at the end; the difference between the
// open window's figure and the closed one's is what the chart keeps. Argument: 0 closed, 1 the
// hue alone, 2 R, G, B and the references as well.
#include "QtBenchmarkMain.h"
#include "ScanRig.h"
#include "ui/ChartWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>

namespace {

constexpr int kHour = 3600;
constexpr int kWarmUp = 300;

double HeapBytes()
{
    malloc_trim(0);
    return double(mallinfo2().uordblks);
}

void BM_HeapPerReading(benchmark::State& state)
{
    const int64_t chart = state.range(0);
    for (auto _ : state) {
        QTemporaryDir appDir;
        const QString appPath = appDir.path() + u'/';
        TMainForm form(appPath);
        MemorySource source;
        WriteAbsentCameraIni(appPath);
        form.show();
        QCoreApplication::processEvents();
        if (chart > 0) {
            form.OpenChart();
            form.ChartView->Channels->setChecked(chart == 2);
            form.ChartView->References->setChecked(chart == 2);
        }
        form.FrameSourceOverride = &source;
        form.IsStopOnTime->setChecked(false);
        form.UpDown1->SetPosition(1);
        form.btnCamClick();
        form.btnStartClick();
        if (form.btnStart->Tag != 1) {
            state.SkipWithError("the scan did not start");
            return;
        }
        double warm = 0;
        for (int tick = 0; tick < kHour; ++tick) {
            form.Scan.Clock().StartAt(
                std::chrono::steady_clock::now() - std::chrono::seconds(tick));
            // A hue that wanders over the chart's range, with a Lange point on the way.
            source.Frame.fill(QColor::fromHsv((330 + tick / 20) % 360, 160, 200));
            form.Timer1Timer();
            QCoreApplication::processEvents();
            if (tick + 1 == kWarmUp)
                warm = HeapBytes();
        }
        const double end = HeapBytes();
        if (chart > 0 && form.ChartView->Chart().HueLine().DrawnPoints().size() < kHour) {
            state.SkipWithError("the chart did not draw the hour");
            return;
        }
        form.btnCamClick();
        const double readings = kHour - kWarmUp;
        state.counters["heap_MB"] = end / 1048576;
        state.counters["bytes_per_reading"] = (end - warm) / readings;
        state.counters["MB_per_hour"] = (end - warm) / readings * kHour / 1048576;
    }
}
BENCHMARK(BM_HeapPerReading)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, false);
}
