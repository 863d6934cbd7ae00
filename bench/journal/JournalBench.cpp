// The measuring tick after its reading (the scan step, its records, the announcement to the
// session's listeners) with the journal's writer listening and without, over a long scan so
// that the writer's thread writes while the ticks go on; and how many readings a second the
// writer puts into the station's SQLite file.
#include "journal/JournalWriter.h"
#include "scan/ScanController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

JournalSettings StationOnly(const QTemporaryDir& dir)
{
    JournalSettings s;
    s.SqliteFile = dir.filePath(QStringLiteral("journal.sqlite"));
    s.Station = QStringLiteral("bench");
    return s;
}

// The reading number i of a scan whose sample drifts from violet to yellow.
PatchReading Reading(int64_t i)
{
    PatchReading r;
    r.Sample = { uint8_t(200 + i % 40), uint8_t(40 + i % 160), uint8_t(90 + i % 30) };
    r.White = { 250, 251, uint8_t(252 - i % 3) };
    r.Black = { 5, 6, uint8_t(7 + i % 2) };
    return r;
}

// Arguments: the writer attached (0, 1), the scan's records written (0: none, 1: the
// protocol's values and readings.csv, each row synced as the program writes it), and the pause
// between ticks in ms, untimed (0: back to back; a scan's period leaves the worker its time).
void BM_ScanTick(benchmark::State& state)
{
    const bool journalled = state.range(0) == 1;
    const bool records = state.range(1) == 1;
    const auto pause = std::chrono::milliseconds(state.range(2));
    QTemporaryDir dir;
    std::unique_ptr<JournalWriter> writer;
    ScanController scan;
    if (journalled) {
        writer = std::make_unique<JournalWriter>(StationOnly(dir));
        writer->Attach(scan.Session());
    }
    ScanDescription d;
    d.Start = QDateTime::currentDateTime();
    d.PeriodSeconds = 1;
    d.Demo = true;
    if (records) {
        d.Records.IsSaveR = d.Records.IsSaveG = d.Records.IsSaveB = d.Records.IsSaveH360 = true;
        d.ScanDir = scan.MakeFolder(dir.path(), d.Start, d.Records, false);
    }
    scan.Begin(d, false);
    scan.WriteStart();
    const HeldFrame frame;
    int64_t i = 0;
    for (auto _ : state) {
        const PatchReading reading = Reading(i);
        const ScanStepRecords step = scan.Step(reading, reading.Sample, i * 1000, d.Markers);
        scan.Record(step, reading);
        scan.Announce(step, frame);
        ++i;
        if (pause.count() > 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(pause);
            state.ResumeTiming();
        }
    }
    // what the writer still had to write when the last tick was done
    const auto ticked = Clock::now();
    scan.End(ScanEnd::Stopped);
    if (writer && !writer->WaitWritten(QDeadlineTimer(std::chrono::minutes(5))))
        state.SkipWithError("the journal was not written");
    state.counters["drain_ms"]
        = std::chrono::duration<double, std::milli>(Clock::now() - ticked).count();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScanTick)
    ->ArgNames({ "journal", "records", "pause_ms" })
    ->Args({ 0, 0, 0 })
    ->Args({ 1, 0, 0 })
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanTick)
    ->ArgNames({ "journal", "records", "pause_ms" })
    ->Args({ 0, 1, 0 })
    ->Args({ 1, 1, 0 })
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanTick)
    ->ArgNames({ "journal", "records", "pause_ms" })
    ->Args({ 0, 1, 20 })
    ->Args({ 1, 1, 20 })
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

// Readings queued as fast as they come, timed until the last is in the station's file.
void BM_WriterReadingsIntoSqlite(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        JournalWriter writer(StationOnly(dir));
        ScanDescription d;
        d.Start = QDateTime::currentDateTime();
        d.Id = QUuid::createUuid();
        writer.ScanStarted(d);
        if (!writer.WaitWritten(QDeadlineTimer(std::chrono::seconds(30)))) {
            state.SkipWithError("the journal did not open");
            return;
        }
        const auto begun = Clock::now();
        for (int i = 0; i < count; ++i) {
            const PatchReading p = Reading(i);
            ScanReading r;
            r.ElapsedMs = i * 1000;
            r.Sample = p.Sample;
            r.White = p.White;
            r.Black = p.Black;
            SetNormalisedColour(r);
            writer.ReadingTaken(r);
        }
        const auto queued = Clock::now();
        if (!writer.WaitWritten(QDeadlineTimer(std::chrono::minutes(5)))) {
            state.SkipWithError("the journal was not written");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
        state.SetIterationTime(seconds);
        state.counters["queue_us_per_reading"]
            = std::chrono::duration<double, std::micro>(queued - begun).count() / count;
        state.counters["readings_per_s"] = count / seconds;
    }
}
BENCHMARK(BM_WriterReadingsIntoSqlite)
    ->Arg(1000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt's database drivers are plugins: they want an application object, not a display.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
