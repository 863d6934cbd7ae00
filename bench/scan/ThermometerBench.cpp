// Run by hand: build/bench/scan/bench_thermometer
//
// The window's scanning tick (Timer1Timer) at 640 × 480 with a live test camera, without a
// thermometer and with one read every second over Modbus TCP from a server on the loopback (in
// this process, Qt's QModbusTcpServer). The thermometer is read on the window's event loop
// between ticks, so the tick itself only takes the value last read: tick_us is the tick,
// loop_us the event loop's own work between ticks (the thermometer's requests and replies
// among it), both the UI thread's CPU. A scan without records, so nothing goes to disk.
#include "QtBenchmarkMain.h"
#include "WindowBench.h"
#include "common/ModbusServers.h"
#include "thermometer/RegisterValue.h"
#include "thermometer/Thermometer.h"
#include "ui/Unit1.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_TickWithThermometer(benchmark::State& state)
{
    const bool thermometer = state.range(0) != 0;
    TcpRegisterServer server;
    server.Serve(
        QModbusDataUnit::HoldingRegisters, 24, EncodeRegisters(RegisterFormat::FloatAbcd, 20.3, 1));
    QTemporaryDir dir;
    const QString appDir = dir.path() + u'/';
    QFile ini(appDir + QStringLiteral("photocolorimeter.ini"));
    if (!WriteLiveCameraIni(appDir, 640, 480) || !ini.open(QIODevice::WriteOnly)
        || ini.write(thermometer ? QStringLiteral("[Thermometer]\nSource=modbus-tcp:127.0.0.1:%1\n"
                                                  "Period=1\n")
                                       .arg(server.Port())
                                       .toUtf8()
                                 : QByteArray("[Records]\nReadings=yes\n"))
            <= 0) {
        state.SkipWithError("the settings could not be written");
        return;
    }
    ini.close();
    const std::unique_ptr<TMainForm> form = WindowWithoutRecords(appDir);
    if (!form) {
        state.SkipWithError("the camera sent no frame");
        return;
    }
    form->btnStartClick();
    form->Timer1->stop();
    form->Timer2->stop();
    form->Timer3->stop();
    double tick = 0;
    double loop = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double before = ThreadCpuSeconds();
        // A tick's period of the event loop's own work, the thermometer's among it.
        QEventLoop spell;
        QTimer::singleShot(10, &spell, &QEventLoop::quit);
        spell.exec();
        GrabFrame(form->CaptureWnd.get());
        loop += ThreadCpuSeconds() - before;
        before = ThreadCpuSeconds();
        state.ResumeTiming();
        form->Timer1Timer();
        state.PauseTiming();
        tick += ThreadCpuSeconds() - before;
        form->Timer1->stop();
        state.ResumeTiming();
    }
    const std::vector<ScanReading>& readings = form->Scan.Session().Readings();
    const auto measured = std::count_if(readings.begin(), readings.end(),
        [](const ScanReading& r) { return r.TemperatureC.has_value(); });
    form->btnStartClick();
    form->btnCamClick();
    const double n = double(state.iterations());
    state.counters["tick_us"] = benchmark::Counter(tick * 1e6 / n);
    state.counters["loop_us"] = benchmark::Counter(loop * 1e6 / n);
    state.counters["with_temperature"] = double(measured);
    state.SetLabel(thermometer ? "thermometer every 1 s" : "no thermometer");
}
BENCHMARK(BM_TickWithThermometer)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(400)
    ->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, true);
}
