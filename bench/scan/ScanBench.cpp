// An hour's scan at N = 1 with every record on, its ticks driven as fast as they go:
// the time of a tick and how far the resident memory grows over the scan. With the
// argument 1 the log is emptied after every tick, which leaves what the tick itself keeps.
#include "QtBenchmarkMain.h"
#include "ScanRig.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kTicks = 3600;
constexpr int kEarlyTicks = 100;

// Memory the allocator has taken back but not yet returned is not the program's: it is
// returned first, so that both samples measure what is really held.
double ResidentMB()
{
    malloc_trim(0);
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_HourLongScan(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir appDir;
        const QString appPath = appDir.path() + u'/';
        TMainForm form(appPath);
        MemorySource source;
        if (!WriteAbsentCameraIni(appPath) || !StartFullScan(form, source)) {
            state.SkipWithError("the scan did not start");
            return;
        }

        const bool clearLog = state.range(0) == 1;
        // Shown, as the program's window is.
        form.show();
        QCoreApplication::processEvents();

        double early = 0;
        double heapEarly = 0;
        const auto begun = std::chrono::steady_clock::now();
        for (int tick = 0; tick < kTicks; ++tick) {
            // One reading per second of the scan, as at N = 1: every file gets a name of its own.
            form.Scan.Clock().StartAt(
                std::chrono::steady_clock::now() - std::chrono::seconds(tick));
            source.Frame.fill(QColor(tick * 7 % 256, tick * 13 % 256, tick * 3 % 256));
            form.Timer1Timer();
            if (clearLog)
                form.Memo1->clear();
            if (tick + 1 == kEarlyTicks) {
                early = ResidentMB();
                heapEarly = double(mallinfo2().uordblks) / (1024.0 * 1024.0);
            }
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        const double last = ResidentMB();
        state.counters["rss_after_100_MB"] = early;
        state.counters["rss_after_3600_MB"] = last;
        state.counters["growth_MB"] = last - early;
        state.counters["heap_growth_MB"]
            = double(mallinfo2().uordblks) / (1024.0 * 1024.0) - heapEarly;
        state.counters["ms_per_tick"] = 1000.0 * seconds / kTicks;
        state.counters["photos"] = double(
            QDir(form.Scan.ScanDir() + QStringLiteral("/photos")).entryList(QDir::Files).size());
        state.counters["log_lines"] = form.Memo1->toPlainText().count(QLatin1Char('\n')) + 1;
        form.btnCamClick();
    }
}
BENCHMARK(BM_HourLongScan)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, false);
}
