#include "ScanTestSupport.h"

#include "ui/Settings.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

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

TEST(ScanCrash, KilledAtAnyMomentLeavesWholeRowsAndWholeBitmaps)
{
    QTemporaryDir appDir;
    ASSERT_TRUE(appDir.isValid());
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);

    // Completed ticks by scan folder: their rows must be on disk.
    std::map<QString, std::set<QByteArray>> completed;
    int killedWhileStarting = 0;
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        child.start(QStringLiteral(SCAN_CRASH_CHILD), { appDir.path() });
        ASSERT_TRUE(child.waitForStarted(20000));
        // Now and then during the start itself, otherwise in the middle of the scan.
        const bool early = random.bounded(6) == 0;
        if (early) {
            QThread::msleep(random.bounded(300));
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return child.canReadLine() || child.state() != QProcess::Running; }, 20000));
            QThread::msleep(50 + random.bounded(600));
        }
        ASSERT_EQ(child.state(), QProcess::Running)
            << "run " << run << ": " << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(20000));

        const QStringList said = QString::fromUtf8(child.readAllStandardOutput())
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    std::cout << kRuns << " runs (" << killedWhileStarting << " killed while starting), " << rows
              << " rows, " << bitmaps << " bitmaps\n";
}

} // namespace
