#include "ScanTestSupport.h"

#include "common/Waits.h"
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
        // Now and then during the start itself, otherwise in the middle of the scan.
        const bool early = run > 0 && random.bounded(6) == 0;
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
    std::cout << "PC_CRASH_SEED=" << seed << ": " << kRuns << " runs (" << killedWhileStarting
              << " killed while starting), " << rows << " rows, " << bitmaps << " bitmaps\n";
}

} // namespace
