// The end-point rules measured against a known truth: every scenario of the grid simulated by
// photocolorimeter-simulate, measured by photocolorimeter --analyse, each rule's error
// (instrument − truth, s) tabled per rule and per condition. Run by hand (bench/validation/run).
#include "scan/StandardMatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

// One cell of the grid. The texts are handed to the simulator as they stand and are also what the
// table's conditions compare against, so both must use the same spelling.
struct Scenario
{
    QString Light, Balance, Exposure;
    double Noise = 1;
    double TrueEnd = 0; // as asked; the truth comes from truth.json
    // The position in the grid. It names the work folder and the database connection and gives the
    // simulator its seed, so two scenarios measured at once must not share it.
    int Index = 0;
};

// The values index Found, kRuleNames and the table's columns, so a new rule goes before kRules,
// with its name at the same place in kRuleNames.
enum Rule { RawHue, CorrectedHue, StandardMatchRule, StandardNearest, kRules };
const char* const kRuleNames[kRules] = { "окно оттенка, сырой цвет", "окно оттенка по карточкам",
    "совпадение с эталоном (ΔE00 ≤ 3)", "ближайшее к эталону (минимум ΔE00)" };

// The result of one scenario. When Failure is not empty the other figures may be partly filled,
// and main prints no table from them.
struct Outcome
{
    Scenario Of;
    double Truth = 0;
    // Empty means that the rule gave no end point. Figures counts such a case apart instead of
    // taking it as an error of some size.
    std::optional<double> Found[kRules];
    QString Failure;
};

// Filled by main before the workers start and only read by them, which is why they share it
// without a lock.
struct Options
{
    QString Program, Simulator, Work;
    int Period = 10;
    bool Keep = false;
};

// "HH:mm:ss,d" in seconds.
std::optional<double> Seconds(const QString& text)
{
    // Anchored at both ends, so text around the time makes it no match. The hours may have one
    // digit or more, and the tenths follow a comma.
    static const QRegularExpression time(QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d),(\\d)$"));
    const auto m = time.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // "0:05:12,4" gives 0 + 300 + 12 + 0.4 = 312.4 s. Dividing by 10.0 rather than 10 keeps the
    // tenth.
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt()
        + m.captured(4).toInt() / 10.0;
}

// The interpolated time of an analysis's line "<start>… (интерполяция HH:mm:ss,d…".
std::optional<double> LineTime(const QString& out, const QString& start)
{
    // The captured part has the form that Seconds expects. A line with the right start but no
    // interpolated time is passed over and the search goes on; if none has one, the rule counts as
    // having found nothing.
    static const QRegularExpression interpolated(
        QStringLiteral("интерполяция (\\d+:\\d\\d:\\d\\d,\\d)"));
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(start))
            if (const auto m = interpolated.match(line); m.hasMatch())
                return Seconds(m.captured(1));
    return std::nullopt;
}

// Each reading's ΔE00 to the standard, from the journal the analysis wrote.
std::vector<ScanReading> JournalReadings(const QString& dataDir, int index)
{
    std::vector<ScanReading> readings;
    // Qt keeps connections in one process-wide list by name, and several workers may have a
    // journal open at once, so the name carries the scenario's index.
    const QString name = QStringLiteral("validation-%1").arg(index);
    {
        // The inner block destroys the query and the connection object before removeDatabase,
        // which would otherwise find the connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dataDir + QStringLiteral("/.journal/journal.sqlite"));
        // Read-only opening does not create a missing journal. The open fails, the list stays
        // empty and NearestTime reports no end point.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT elapsed_ms, delta_e FROM readings ORDER BY seq"));
            while (q.next()) {
                ScanReading r;
                r.ElapsedMs = q.value(0).toLongLong();
                // A NULL leaves DeltaE unset. Read as a number it would be 0, the best match
                // possible, and would win in NearestTime.
                if (!q.value(1).isNull())
                    r.DeltaE = q.value(1).toDouble();
                readings.push_back(r);
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return readings;
}

// The reading of least ΔE00, refined by the parabola through it and its neighbours: the eye
// picks the moment of closest likeness, which falls between readings.
std::optional<double> NearestTime(const std::vector<ScanReading>& readings)
{
    // The size of the list stands for "none yet". The comparison is strict, so of several equal
    // minima the earliest is kept.
    size_t best = readings.size();
    for (size_t i = 0; i < readings.size(); ++i)
        if (readings[i].DeltaE
            && (best == readings.size() || *readings[i].DeltaE < *readings[best].DeltaE))
            best = i;
    if (best == readings.size())
        return std::nullopt;
    const double t = readings[best].ElapsedMs / 1000.0;
    // At either end of the scan, or beside a reading without ΔE00, there is no parabola to draw
    // and the reading's own time is the answer.
    if (best == 0 || best + 1 >= readings.size() || !readings[best - 1].DeltaE
        || !readings[best + 1].DeltaE)
        return t;
    const double a = *readings[best - 1].DeltaE, b = *readings[best].DeltaE,
                 c = *readings[best + 1].DeltaE;
    // Half the span between the neighbours, in seconds: readings at 300000 and 320000 ms give
    // 20000 / 2000 = 10 s.
    const double step = (readings[best + 1].ElapsedMs - readings[best - 1].ElapsedMs) / 2000.0;
    const double curve = a - 2 * b + c;
    // The vertex of the parabola, in steps from the middle reading. With a = 4, b = 2, c = 3 and a
    // step of 10 s, curve is 3 and the shift 0.5 * 1 / 3 of a step, about 1.7 s later, towards the
    // lower neighbour. As b is the least of the three, the shift stays within half a step. Three
    // equal values make curve 0, and the test then avoids the division.
    return curve > 0 ? t + std::clamp(0.5 * (a - c) / curve, -1.0, 1.0) * step : t;
}

// Runs a program to its end and returns an empty string on success, or else the text of the
// failure. It blocks the calling thread, so each worker has at most one child process at a time.
QString Run(const QString& program, const QStringList& args, QString* out)
{
    QProcess p;
    p.start(program, args);
    // Half an hour at most. The wait also returns false when the program could not be started, so
    // both cases give this message.
    if (!p.waitForFinished(30 * 60 * 1000))
        return QStringLiteral("%1 не закончил работу").arg(program);
    *out = QString::fromUtf8(p.readAllStandardOutput());
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 %2: %3")
            .arg(program, args.join(u' '), QString::fromUtf8(p.readAllStandardError()).trimmed());
    return {};
}

// Simulates one scenario, then analyses the same recording twice: with the default end point,
// which serves three of the rules, and with the corrected one. Each stage runs only while Failure
// is empty, so the first fault is the one reported.
Outcome Measure(const Options& o, const Scenario& s)
{
    Outcome r;
    r.Of = s;
    // The index is padded to three digits, so scenario 7 works in "007" and the folders sort in
    // grid order.
    const QString base = QStringLiteral("%1/%2").arg(o.Work).arg(s.Index, 3, 10, QChar(u'0'));
    const QString scan = base + QStringLiteral("/scan");
    const QString data = base + QStringLiteral("/data");
    QDir().mkpath(data);
    QString out;
    r.Failure = Run(o.Simulator,
        { QStringLiteral("--out"), scan, QStringLiteral("--illuminant"), s.Light,
            QStringLiteral("--white-balance"), s.Balance, QStringLiteral("--exposure"), s.Exposure,
            QStringLiteral("--noise"), QString::number(s.Noise), QStringLiteral("--true-end"),
            QString::number(s.TrueEnd), QStringLiteral("--period"), QString::number(o.Period),
            QStringLiteral("--seed"), QString::number(s.Index + 1) },
        &out);
    if (r.Failure.isEmpty()) {
        QFile truth(scan + QStringLiteral("/truth.json"));
        truth.open(QIODevice::ReadOnly);
        r.Truth = QJsonDocument::fromJson(truth.readAll()).object()[u"true_end_s"].toDouble();
        r.Failure = Run(o.Program,
            { QStringLiteral("--data-dir"), data, QStringLiteral("--analyse"), scan,
                QStringLiteral("--quiet") },
            &out);
    }
    if (r.Failure.isEmpty()) {
        // A hue already in the window at the first reading gives the program no end point ("не
        // определено: проба прошла окно Ланга до первого отсчёта"), and none is counted.
        r.Found[RawHue] = LineTime(out, QStringLiteral("Время Ланга:"));
        // An empty optional does not equal 0.0, so this touches only a time that was found and is
        // exactly zero.
        if (r.Found[RawHue] == 0.0)
            r.Found[RawHue].reset();
        r.Found[StandardMatchRule] = LineTime(out, QStringLiteral("Совпадение с эталоном:"));
        r.Found[StandardNearest] = NearestTime(JournalReadings(data, s.Index));
        // the card-corrected window as the program itself applies it
        const QString correctedData = base + QStringLiteral("/data-corrected");
        // The second analysis gets a data folder of its own, which keeps its journal apart from
        // the first one's.
        QDir().mkpath(correctedData);
        r.Failure = Run(o.Program,
            { QStringLiteral("--data-dir"), correctedData, QStringLiteral("--analyse"), scan,
                QStringLiteral("--end-point"), QStringLiteral("corrected"),
                QStringLiteral("--quiet") },
            &out);
    }
    // Tested again because the corrected run above may have just failed.
    if (r.Failure.isEmpty()) {
        r.Found[CorrectedHue] = LineTime(out, QStringLiteral("Время Ланга:"));
        if (r.Found[CorrectedHue] == 0.0)
            r.Found[CorrectedHue].reset();
    }
    // Done after a failure too; --keep is the way to look at what a failed scenario left.
    if (!o.Keep)
        QDir(base).removeRecursively();
    return r;
}

// Gathers one table cell: one rule over the scenarios of one condition.
struct Figures
{
    int Count = 0, Found = 0, Within = 0;
    double Sum = 0, Largest = 0;
    // Count grows for every scenario, Found only where the rule gave an end point. The error is
    // signed: positive means the instrument was late.
    void Take(const Outcome& o, int rule)
    {
        ++Count;
        if (!o.Found[rule])
            return;
        const double e = *o.Found[rule] - o.Truth;
        ++Found;
        Sum += e;
        // Chosen by size but stored with its sign, so -40 replaces +25 and is shown as -40.
        if (std::abs(e) > std::abs(Largest))
            Largest = e;
        if (std::abs(e) <= 30)
            ++Within;
    }
    // The mean is over Found, while the last pair is out of Count. Errors of 10 and -40 and one
    // scenario without an end point give "-15.0 / -40.0 / 1 из 3" and a note of the one missing.
    // With Found at 0 the early return avoids dividing by zero.
    QString Cell() const
    {
        if (Found == 0)
            return QStringLiteral("нет конечной точки (0 из %1)").arg(Count);
        QString text = QStringLiteral("%1 / %2 / %3 из %4")
                           .arg(Sum / Found, 0, 'f', 1)
                           .arg(Largest, 0, 'f', 1)
                           .arg(Within)
                           .arg(Count);
        if (Found < Count)
            text += QStringLiteral(" (без конечной точки %1)").arg(Count - Found);
        return text;
    }
};

} // namespace

// Measures the whole grid first and prints the Markdown table only when every scenario succeeded.
// Exit status: 0 done, 1 a scenario failed, 2 bad arguments.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    bool quick = false;
    int jobs = QThread::idealThreadCount();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Empty when the option is the last argument, so a trailing --program ends at the check
        // for missing programs below.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == u"--program")
            o.Program = next, ++i;
        else if (a == u"--simulator")
            o.Simulator = next, ++i;
        else if (a == u"--work")
            o.Work = next, ++i;
        else if (a == u"--period")
            o.Period = next.toInt(), ++i;
        else if (a == u"--jobs")
            jobs = std::max(1, next.toInt()), ++i;
        else if (a == u"--quick")
            quick = true;
        else if (a == u"--keep")
            o.Keep = true;
        else {
            std::fprintf(stderr,
                "usage: bench_validation --program PHOTOCOLORIMETER --simulator SIMULATOR "
                "[--work DIR] [--period N] [--jobs N] [--quick] [--keep]\n");
            return 2;
        }
    }
    if (o.Program.isEmpty() || o.Simulator.isEmpty()) {
        std::fprintf(stderr, "bench_validation: --program and --simulator are needed\n");
        return 2;
    }
    // Declared before the workers and removed when main returns, so it outlasts them all. A folder
    // given by --work is not removed.
    QTemporaryDir temp;
    if (o.Work.isEmpty())
        o.Work = temp.path();
    std::vector<Scenario> grid;
    const QStringList lights = { QStringLiteral("d65"), QStringLiteral("a"),
        QStringLiteral("fluorescent"), QStringLiteral("led") };
    const QStringList balances = { QStringLiteral("fixed"), QStringLiteral("auto") };
    const QStringList exposures = { QStringLiteral("steady"), QStringLiteral("drifting") };
    // The grid has 4 * 2 * 2 * 2 = 32 scenarios for each end time: 96 in full, 32 with --quick.
    const std::vector<double> ends
        = quick ? std::vector<double> { 300 } : std::vector<double> { 300, 900, 1800 };
    for (const QString& light : lights)
        for (const QString& balance : balances)
            for (const QString& exposure : exposures)
                for (double noise : { 1.0, 4.0 })
                    for (double end : ends)
                        grid.push_back({ light, balance, exposure, noise, end, int(grid.size()) });
    // Sized in advance: each worker writes only the elements it has claimed, and the vector never
    // moves, so no lock is needed.
    std::vector<Outcome> outcomes(grid.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            // The atomic increment hands each index to one worker, and a slow scenario holds up
            // only its own thread.
            for (size_t i = next++; i < grid.size(); i = next++)
                outcomes[i] = Measure(o, grid[i]);
        });
    // The outcomes may be read only after every worker has been joined.
    for (std::thread& w : workers)
        w.join();

    for (const Outcome& r : outcomes)
        if (!r.Failure.isEmpty()) {
            std::fprintf(stderr, "bench_validation: %s\n", qPrintable(r.Failure));
            return 1;
        }
    // Each condition: a name and which scenarios it holds.
    std::vector<std::pair<QString, std::function<bool(const Scenario&)>>> conditions;
    // The conditions overlap on purpose: in the full grid a scenario counts here among 96, in its
    // light's row among 24 and in its light and balance row among 12.
    conditions.push_back({ QStringLiteral("все"), [](const Scenario&) { return true; } });
    for (const QString& light : lights)
        conditions.push_back({ QStringLiteral("свет %1").arg(light),
            [light](const Scenario& s) { return s.Light == light; } });
    for (const QString& balance : balances)
        conditions.push_back({ QStringLiteral("баланс белого %1").arg(balance),
            [balance](const Scenario& s) { return s.Balance == balance; } });
    for (const QString& exposure : exposures)
        conditions.push_back({ QStringLiteral("экспозиция %1").arg(exposure),
            [exposure](const Scenario& s) { return s.Exposure == exposure; } });
    // Comparing doubles for equality holds here because the scenarios were given these same
    // literals.
    for (double noise : { 1.0, 4.0 })
        conditions.push_back({ QStringLiteral("шум σ %1").arg(noise),
            [noise](const Scenario& s) { return s.Noise == noise; } });
    for (double end : ends)
        conditions.push_back({ QStringLiteral("истинная точка ≈ %1 мин").arg(end / 60),
            [end](const Scenario& s) { return s.TrueEnd == end; } });
    for (const QString& light : lights)
        for (const QString& balance : balances)
            conditions.push_back({ QStringLiteral("свет %1, баланс %2").arg(light, balance),
                [light, balance](
                    const Scenario& s) { return s.Light == light && s.Balance == balance; } });

    std::printf("Ошибка (прибор − истина), с: среднее / наибольшее по модулю / в пределах ±30 с "
                "из числа сценариев (среднее и наибольшее — по сценариям с конечной точкой); "
                "период %d с, %lld сценариев\n\n",
        o.Period, qlonglong(outcomes.size()));
    std::printf("| Условие |");
    for (const char* name : kRuleNames)
        std::printf(" %s |", name);
    std::printf("\n|---|");
    // One separator for each rule, after the one for the condition column; Markdown needs as many
    // as the header has cells.
    for (int rule = 0; rule < kRules; ++rule)
        std::printf("---|");
    std::printf("\n");
    for (const auto& [name, holds] : conditions) {
        std::printf("| %s |", qPrintable(name));
        for (int rule = 0; rule < kRules; ++rule) {
            Figures f;
            for (const Outcome& r : outcomes)
                if (holds(r.Of))
                    f.Take(r, rule);
            std::printf(" %s |", qPrintable(f.Cell()));
        }
        std::printf("\n");
    }
    return 0;
}
