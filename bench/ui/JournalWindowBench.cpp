// The journal window over a station file of 10,000 scans of 60 readings each: opening it (the
// journal read in the background, then the first paint of the table), the read alone, a search
// typed into it and a sort by a column. Each figure is one whole operation as the operator
// waits for it.
#include "QtBenchmarkMain.h"
#include "journal/JournalConnection.h"
#include "journal/JournalQuery.h"
#include "journal/JournalSchema.h"
#include "settings/JournalPlace.h"
#include "ui/ChartWindow.h"
#include "ui/JournalWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Fills one temporary station journal with generated scans, then times the window and the bare
// query against that same data. The fixture is built on the first Journal::Get(), which each
// benchmark reaches before its timed loop, so the inserts stay out of the figures. Opening makes a
// new window every iteration, while search and sort load one window beforehand and time only the
// work on its table. Repaints are forced inside the timed code, since a merely scheduled paint
// would wait for an event loop that these turns do not run.
constexpr int kScans = 10000;
// Per scan, so the fill writes 10,000 × 60 = 600,000 reading rows.
constexpr int kReadings = 60;

// One journal for every benchmark, made once: texts that differ as a lab's do, a start every
// half hour or so over seven months, the verdicts in turns.
class Journal
{
public:
    // The static local is built on the first call and lives until the process exits, so its
    // temporary folder outlasts every window opened on it.
    static Journal& Get()
    {
        static Journal journal;
        return journal;
    }
    // The constructor passes this same path, slash included, to StationJournalFile; the two must
    // agree, or the benchmarks would look for the journal elsewhere than where it was filled.
    QString DataDir() const { return dir_.path() + u'/'; }
    QString Ini() const { return dir_.filePath(QStringLiteral("photocolorimeter.ini")); }

private:
    Journal()
    {
        const QString name = QStringLiteral("bench-fill");
        {
            // The inner block ends the lives of the database handle and both queries before
            // removeDatabase, which needs the connection to be out of use.
            QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
            // One transaction spans all 610,000 inserts; committing each row by itself would make
            // the fill far slower.
            db.transaction();
            QSqlQuery scan(db);
            // The 17 placeholders are bound by position, so the value list in the loop must keep
            // this column order; period_s, demo and tube are fixed in the text.
            scan.prepare(QStringLiteral(
                "INSERT INTO scans (id, station, scan_folder, started_at, period_s, note, "
                "sample_id, batch, operator, laboratory, method, norm_min, demo, ended_by, "
                "elapsed_ms, lange_ms, lange_interpolated_ms, verdict, report_file, tube) "
                "VALUES (?, ?, ?, ?, 10, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, 1)"));
            QSqlQuery reading(db);
            reading.prepare(QStringLiteral(
                "INSERT INTO readings (scan_id, seq, elapsed_ms, sample_r, sample_g, sample_b, "
                "hue, hue360, rg_index, white_r, white_g, white_b, black_r, black_g, black_b, "
                "lange) VALUES (?, ?, ?, 200, 120, 90, ?, ?, 40, 240, 240, 240, 20, 20, 20, ?)"));
            const char* const operators[]
                = { "Иванов И. И.", "Петрова А. С.", "Сидоров П. П.", "Кузнецова Е. В.",
                      "Смирнов Д. А.", "Попова О. Н.", "Волков С. С.", "Орлова Т. М." };
            const char* const verdicts[] = { "complies", "fails", "no_norm", "ended_early" };
            const char* const ends[] = { "Lange", "TimeLimit", "Stopped" };
            const QDateTime first(QDate(2026, 5, 1), QTime(8, 0), Qt::OffsetFromUTC, 3 * 3600);
            for (int i = 0; i < kScans; ++i) {
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                // The added offset stays under 900 s, so starts always increase, by at least 901
                // s. For i = 1 it is 7919 % 900 = 719, giving 2519 s after the first start, or
                // 08:41:59.
                const QDateTime start = first.addSecs(qint64(i) * 1800 + (i * 7919) % 900);
                // Every fourth scan has no Lange time and stores NULL in both Lange columns; the
                // same remainder, 3, picks the verdict "ended_early", so the two agree.
                const bool found = i % 4 != 3;
                // Spreads the times over 600,000 to 1,199,999 ms, out of date order, so that
                // sorting by this column has to move rows; i = 1 gives 704,729. The largest
                // product, 9999 × 104729, still fits an int.
                const QVariant lange
                    = found ? QVariant(qlonglong(600000 + (i * 104729) % 600000)) : QVariant();
                for (const QVariant& v : { QVariant(id), QVariant(QStringLiteral("ПК-1")),
                         QVariant(QStringLiteral("/data/") + start.toString("yyyy-MM-dd HH-mm")),
                         QVariant(start.toString(Qt::ISODateWithMs)),
                         QVariant(QStringLiteral("проба %1, партия %2").arg(i % 97).arg(i % 13)),
                         QVariant(QStringLiteral("%1/%2").arg(i % 500).arg(i % 60)),
                         QVariant(QStringLiteral("П-%1").arg(i % 40)),
                         QVariant(QString::fromUtf8(operators[i % 8])),
                         QVariant(QStringLiteral("ОТК")), QVariant(QStringLiteral("ГОСТ 5964")),
                         QVariant(15), QVariant(QString::fromLatin1(ends[i % 3])), QVariant(900000),
                         lange, found ? QVariant(lange.toLongLong() - 4321) : QVariant(),
                         QVariant(QString::fromLatin1(verdicts[i % 4])),
                         QVariant(QStringLiteral("/data/report.pdf")) })
                    scan.addBindValue(v);
                // a journal the benchmark could not fill would time an empty window
                if (!scan.exec())
                    qFatal("scan row not written: %s", qPrintable(scan.lastError().text()));
                for (int seq = 0; seq < kReadings; ++seq) {
                    // The hue climbs 1.5 a reading from 340 and wraps once at 360: seq 13 gives
                    // 359.5, seq 14 gives 1, and the last, seq 59, gives 68.5.
                    const double hue = 340 + seq * 1.5 - (seq * 1.5 >= 20 ? 360 : 0);
                    for (const QVariant& v : { QVariant(id), QVariant(seq),
                             QVariant(qlonglong(seq) * 10000), QVariant(hue + 360 * (hue < 0)),
                             QVariant(int(hue + 360 * (hue < 0)) % 360), QVariant(false) })
                        reading.addBindValue(v);
                    if (!reading.exec())
                        qFatal(
                            "reading row not written: %s", qPrintable(reading.lastError().text()));
                }
            }
            db.commit();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir dir_;
};

// A window opened and read to the end, for the filter and sort figures.
struct OpenWindow
{
    // Members are built in this order and destroyed in reverse: the chart takes the session, and
    // the window takes both, so neither may be declared after it.
    ScanSession session;
    ChartWindow chart { session, Journal::Get().Ini(), nullptr };
    JournalWindow window { session, Journal::Get().DataDir(), Journal::Get().Ini(), &chart };

    bool Open()
    {
        // The loop is also the connection's context object, so the lambda, which refers to locals,
        // is disconnected when Open returns.
        QEventLoop loop;
        bool loaded = false;
        QObject::connect(&window, &JournalWindow::Loaded, &loop, [&] {
            loaded = true;
            loop.quit();
        });
        // Gives up after a minute: the loop then ends with loaded still false, and the caller
        // skips the benchmark.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        window.show();
        // A quit sent before exec has no effect, so if Loaded came during show(), entering the
        // loop would wait out the whole minute.
        if (!loaded)
            loop.exec();
        if (!loaded)
            return false;
        // Paints at once, so the table's first paint falls within the time of opening.
        window.Table->viewport()->repaint();
        return true;
    }
};

void BM_OpenWindow(benchmark::State& state)
{
    Journal::Get();
    for (auto _ : state) {
        OpenWindow open;
        if (!open.Open()) {
            state.SkipWithError("the journal was not read");
            return;
        }
        benchmark::DoNotOptimize(open.window.Model().ShownCount());
        state.PauseTiming();
        open.window.hide();
        state.ResumeTiming();
    }
}
// Wall time, because the journal is read in the background and the main thread's CPU time would
// miss that wait.
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ReadJournal(benchmark::State& state)
{
    JournalSettings settings;
    // The same file the window reads, listed here directly with default query arguments and
    // without a widget.
    settings.SqliteFile = StationJournalFile(Journal::Get().DataDir());
    for (auto _ : state)
        benchmark::DoNotOptimize(ListJournal(settings, {}).Scans.size());
}
BENCHMARK(BM_ReadJournal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Argument: the text typed, 0 "иванов" (an eighth of the rows), 1 "12/3" (a few), 2 "яяя"
// (none); each turn then clears the box, both filters counted and the repaint after them.
void BM_Search(benchmark::State& state)
{
    OpenWindow open;
    if (!open.Open()) {
        state.SkipWithError("the journal was not read");
        return;
    }
    const QString texts[]
        = { QStringLiteral("иванов"), QStringLiteral("12/3"), QStringLiteral("яяя") };
    const QString text = texts[state.range(0)];
    for (auto _ : state) {
        // The box is empty at the start of each turn, so setting the text is a real change every
        // time; the clear below restores that state.
        open.window.Search->setText(text);
        open.window.Table->viewport()->repaint();
        open.window.Search->clear();
        open.window.Table->viewport()->repaint();
    }
    state.SetLabel("two filters a turn");
}
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the column sorted by, both ways in a turn, all 10,000 rows shown.
void BM_Sort(benchmark::State& state)
{
    OpenWindow open;
    if (!open.Open()) {
        state.SkipWithError("the journal was not read");
        return;
    }
    const int column = int(state.range(0));
    for (auto _ : state) {
        // The turn ends in descending order, so each sort after the first turn's starts from rows
        // left in the opposite order.
        open.window.Table->sortByColumn(column, Qt::AscendingOrder);
        open.window.Table->viewport()->repaint();
        open.window.Table->sortByColumn(column, Qt::DescendingOrder);
        open.window.Table->viewport()->repaint();
    }
    state.SetLabel("two sorts a turn");
}
BENCHMARK(BM_Sort)
    ->Arg(JournalModel::Date)
    ->Arg(JournalModel::Operator)
    ->Arg(JournalModel::Lange)
    ->Arg(JournalModel::Verdict)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, false);
}
