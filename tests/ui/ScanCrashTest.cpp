#include "ScanTestSupport.h"

#include "common/Waits.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"
#include "settings/Settings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <set>

namespace {

constexpr int kRuns = 30;

// The start of a completed tick's row, "HH:mm:ss;B;R;G;", from its log line.
QByteArray RowStartOf(const QString& logLine)
{
    const LogEntry e = ParseLogLine(logLine);
    if (!e.Valid)
        return {};
    return QStringList { e.Time, ThreeDigits(e.B), ThreeDigits(e.R), ThreeDigits(e.G), QString() }
        .join(u';')
        .toLatin1();
}

// The run's seed: PC_CRASH_SEED repeats a failed run's plan, otherwise a fresh one.
quint32 CrashSeed()
{
    bool given = false;
    const quint32 seed = qEnvironmentVariable("PC_CRASH_SEED").toUInt(&given);
    return given ? seed : QRandomGenerator::global()->generate();
}

// The scans of appDir's folders whose scan.ini section has no end yet, as "folder/section".
QStringList OpenScans(const QString& appDir)
{
    QStringList open;
    for (const QString& name : QDir(appDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const ScanIniSection& s : ReadScanIni(QDir(appDir).filePath(name)))
            if (!s.Ended)
                open << name + u'/' + s.Name;
    return open;
}

// What the child has said so far; waits for it to reach a number of lines.
struct ChildOutput
{
    QProcess& Child;
    QByteArray Said;

    bool WaitForLines(qsizetype lines, int deadlineMs)
    {
        QDeadlineTimer deadline(deadlineMs);
        Said += Child.readAllStandardOutput();
        while (Said.count('\n') < lines) {
            if (!Child.waitForReadyRead(int(deadline.remainingTime())))
                return false;
            Said += Child.readAllStandardOutput();
        }
        return true;
    }
};

TEST(ScanCrash, KilledAtAnyMomentLeavesWholeRowsAndWholeBitmaps)
{
    QTemporaryDir appDir;
    ASSERT_TRUE(appDir.isValid());
    const quint32 seed = CrashSeed();
    SCOPED_TRACE("PC_CRASH_SEED=" + std::to_string(seed));
    QRandomGenerator random(seed);

    // Completed ticks by scan folder: their rows must be on disk.
    std::map<QString, std::set<QByteArray>> completed;
    int killedWhileStarting = 0;
    // How long the start and a tick take here, learnt from the runs that scanned: a kill's
    // offset is a seeded fraction of one, so it lands inside it on a fast or a slow build.
    std::chrono::microseconds startSpan { 0 };
    std::chrono::microseconds tickSpan { 0 };
    // A killed child never reaches a sanitizer's leak check: it needs no slow malloc stacks.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS"))
                + QStringLiteral(":fast_unwind_on_malloc=1"));
    QString lastScan; // the folder of the last run that got as far as scanning
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(SCAN_CRASH_CHILD), { appDir.path() });
        ASSERT_TRUE(child.waitForStarted(20000));
        ChildOutput output { child, {} };
        // The child says "starting" before its window is built and "scanning <folder>" once
        // the scan has started, then a line per tick.
        ASSERT_TRUE(output.WaitForLines(1, 20000))
            << "run " << run << ": " << child.readAllStandardError().toStdString();
        QElapsedTimer since;
        since.start();
        // Now and then during the start itself, otherwise in the middle of the scan; the last
        // run always scans, so the program below has a killed scan to finish (a start killed
        // early has already finished the run before's).
        const bool early = run > 0 && run + 1 < kRuns && random.bounded(6) == 0;
        std::chrono::microseconds offset { 0 };
        if (early) {
            offset = std::chrono::microseconds(random.bounded(qint64(startSpan.count()) + 1));
        } else {
            ASSERT_TRUE(output.WaitForLines(2, 20000))
                << "run " << run << ": " << child.readAllStandardError().toStdString();
            startSpan = std::max(startSpan, std::chrono::microseconds(since.nsecsElapsed() / 1000));
            since.restart();
            const int rows = int(random.bounded(1, 13));
            ASSERT_TRUE(output.WaitForLines(2 + rows, 20000))
                << "run " << run << ": " << child.readAllStandardError().toStdString();
            tickSpan = std::chrono::microseconds(since.nsecsElapsed() / 1000 / rows);
            offset = std::chrono::microseconds(random.bounded(qint64(tickSpan.count()) + 1));
        }
        PauseFor(offset);
        ASSERT_EQ(child.state(), QProcess::Running)
            << "run " << run << ": " << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(20000));

        output.Said += child.readAllStandardOutput();
        QStringList said
            = QString::fromUtf8(output.Said).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        said.removeFirst();
        if (said.isEmpty() || !said[0].startsWith(QStringLiteral("scanning "))) {
            ++killedWhileStarting;
            continue;
        }
        const QString scanDir = said[0].mid(9);
        // Each start finished every scan that an earlier kill left, however recent.
        EXPECT_EQ(OpenScans(appDir.path()).size(), 1)
            << "run " << run << ": " << OpenScans(appDir.path()).join(u' ').toStdString();
        lastScan = scanDir;
        // The last line may have been cut by the kill.
        for (qsizetype i = 1; i + 1 < said.size(); ++i)
            completed[scanDir].insert(RowStartOf(said[i]));
    }
    ASSERT_FALSE(completed.empty()) << "no run got as far as scanning";

    const QByteArray note = "\xcf\xf0\xee\xe3\xee\xed; \xf1 \xee\xe1\xf0\xfb\xe2\xee\xec";
    const QRegularExpression rowShape(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d;\\d{3};\\d{3};\\d{3};\\d{1,3};\\d{1,3};\\d{1,6};$"));
    size_t rows = 0;
    size_t bitmaps = 0;
    for (const QString& name : QDir(appDir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        SCOPED_TRACE(name.toStdString());
        const QString scanDir = appDir.filePath(name);
        const QByteArray protocol = Slurp(scanDir + QStringLiteral("/protocol.csv"));
        if (!protocol.isEmpty()) {
            EXPECT_TRUE(protocol.endsWith("\r\n")) << "no partial last row";
            QList<QByteArray> lines = protocol.split('\n');
            lines.removeLast();
            ASSERT_GE(lines.size(), 2);
            for (QByteArray& line : lines) {
                ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
                line.chop(1);
                ASSERT_FALSE(line.contains('\r'));
            }
            EXPECT_EQ(lines[0], note);
            EXPECT_EQ(lines[1], "Time;B;R;G;Hue255;Hue360;(R-G)/B;");
            std::set<QByteArray> starts;
            for (qsizetype i = 2; i < lines.size(); ++i) {
                EXPECT_TRUE(rowShape.match(QString::fromLatin1(lines[i])).hasMatch())
                    << "row " << i << ": " << lines[i].toStdString();
                starts.insert(lines[i].left(21));
                ++rows;
            }
            for (const QByteArray& start : completed[scanDir])
                EXPECT_TRUE(starts.count(start))
                    << "a completed tick's row is missing: " << start.toStdString();
        }
        for (const auto& [folder, size] :
            { std::pair { "colors", QSize(16, 16) }, std::pair { "photos", QSize(640, 480) } }) {
            const QString dir = scanDir + u'/' + QLatin1String(folder);
            for (const QString& file :
                QDir(dir).entryList({ QStringLiteral("*.bmp") }, QDir::Files)) {
                const BmpInfo info = ParseBmp(Slurp(dir + u'/' + file));
                EXPECT_TRUE(info.Problem.isEmpty())
                    << folder << "/" << file.toStdString() << ": " << info.Problem.toStdString();
                EXPECT_EQ(QSize(info.Width, info.Height), size) << file.toStdString();
                ++bitmaps;
            }
        }
    }
    EXPECT_GE(rows, size_t(kRuns / 2)) << "the kills must land among many writes";
    EXPECT_GE(bitmaps, 2u);

    const Settings saved = ReadSettings(appDir.filePath(QStringLiteral("tavrimex.ini")));
    EXPECT_EQ(saved.PS, QStringLiteral("Прогон; с обрывом"));
    EXPECT_TRUE(saved.SaveFoto);
    EXPECT_EQ(saved.Seconds, 1);

    // The program itself, started at once after the last kill, finishes what it left.
    const QStringList open = OpenScans(appDir.path());
    ASSERT_FALSE(open.isEmpty());
    QProcess program;
    // It ends by itself, so its leak check wants the full stacks the suppressions match.
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(offscreen);
    program.start(QStringLiteral(PROGRAM), { QStringLiteral("--data-dir"), appDir.path() });
    ASSERT_TRUE(program.waitForStarted(20000));
    EXPECT_TRUE(
        WaitUntil([&] { return OpenScans(appDir.path()).isEmpty(); }, std::chrono::seconds(60)))
        << OpenScans(appDir.path()).join(u' ').toStdString();
    for (const ScanIniSection& s : ReadScanIni(lastScan)) {
        SCOPED_TRACE(s.Name.toStdString());
        EXPECT_EQ(s.End, QStringLiteral("Interrupted"));
    }
    const std::vector<ScanIniSection> last = ReadScanIni(lastScan);
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return QFileInfo::exists(QDir(lastScan).filePath(ReportFileName(last.back().Start)));
        },
        std::chrono::seconds(20)))
        << "the last killed scan's report";
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    std::cout << "PC_CRASH_SEED=" << seed << ": " << kRuns << " runs (" << killedWhileStarting
              << " killed while starting), " << rows << " rows, " << bitmaps << " bitmaps\n";
}

// --index runs beside a live program and journals its scan without finishing it; once the
// program is dead, it finishes it.
TEST(ScanCrash, IndexFinishesOnlyAScanThatNoLiveProgramHolds)
{
    QTemporaryDir appDir;
    ASSERT_TRUE(appDir.isValid());
    QProcess child;
    child.start(QStringLiteral(SCAN_CRASH_CHILD), { appDir.path() });
    ASSERT_TRUE(child.waitForStarted(20000));
    ChildOutput output { child, {} };
    ASSERT_TRUE(output.WaitForLines(3, 30000)) << child.readAllStandardError().toStdString();
    const QString scanDir = QString::fromUtf8(output.Said).split(u'\n')[1].mid(9);
    const auto index = [&] {
        QProcess p;
        p.start(QStringLiteral(PROGRAM),
            { QStringLiteral("--data-dir"), appDir.path(), QStringLiteral("--index") });
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardError());
    };

    EXPECT_FALSE(index().contains(QStringLiteral("завершено")));
    EXPECT_EQ(OpenScans(appDir.path()).size(), 1) << "a live scan is left to its program";
    EXPECT_EQ(child.state(), QProcess::Running);

    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_TRUE(index().contains(QStringLiteral("завершено по его записям")));
    EXPECT_TRUE(OpenScans(appDir.path()).isEmpty());
    const std::vector<ScanIniSection> sections = ReadScanIni(scanDir);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].End, QStringLiteral("Interrupted"));
    EXPECT_TRUE(QFileInfo::exists(QDir(scanDir).filePath(ReportFileName(sections[0].Start))));
}

} // namespace
