// A request to end the program finishes a running scan: its end in scan.ini and its report
// are written, then the program quits by itself.
#include "ScanTestSupport.h"
#include "common/Waits.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

namespace {

class Shutdown : public ::testing::TestWithParam<int>
{
};

TEST_P(Shutdown, ASignalEndsTheScanWithItsEndAndReportAndTheProgramQuits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    // The child's own exit is the point; in a sanitizer build its leak check at exit is not
    // (LeakSanitizer can stop there with a fatal error of its own while threads wind down).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        asan.isEmpty() ? QStringLiteral("detect_leaks=0")
                       : asan + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(SHUTDOWN_CHILD), { dir.path() });
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForReadyRead(20000)) << child.readAllStandardError().constData();
    const QString line = QString::fromUtf8(child.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QStringLiteral("scanning "))) << line.toStdString();
    const QString scanDir = line.mid(9);
    // A reading on disk first, so the scan has something to finish.
    ASSERT_TRUE(
        WaitUntil([&] { return QFileInfo::exists(scanDir + QStringLiteral("/protocol.csv")); },
            std::chrono::seconds(20)));

    ASSERT_EQ(::kill(pid_t(child.processId()), GetParam()), 0);
    ASSERT_TRUE(child.waitForFinished(20000)) << "the program quits by itself";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "not ended by the signal";
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
    const QByteArray ini = Slurp(scanDir + QStringLiteral("/scan.ini"));
    EXPECT_TRUE(ini.contains("End=Shutdown\r\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("Readings=")) << ini.constData();
    EXPECT_EQ(QDir(scanDir).entryList({ QStringLiteral("Отчёт *.pdf") }, QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, Shutdown, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
    [](const ::testing::TestParamInfo<int>& info) {
        return info.param == SIGTERM ? "Term" : info.param == SIGHUP ? "Hup" : "Int";
    });

} // namespace
