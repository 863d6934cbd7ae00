// A request to end the program finishes a running scan: its end in scan.ini and its report
// are written, then the program quits by itself.
#include "ScanTestSupport.h"
#include "common/Waits.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <csignal>

namespace {

class Shutdown : public ::testing::TestWithParam<int>
{
};

// The child with its sanitizer's leak check off: its own exit is the point; in a sanitizer
// build the check at exit is not (LeakSanitizer can stop there with a fatal error of its own
// while threads wind down).
void StartChild(QProcess& child, const QString& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
        asan.isEmpty() ? QStringLiteral("detect_leaks=0")
                       : asan + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(SHUTDOWN_CHILD), { dir });
}

// The scan's row of the child's journal, read once it has ended: ended_by and end_errors.
std::pair<QString, QVariant> JournalEnd(const QString& appDir)
{
    const QString dir = appDir + u'/';
    const QString file = ReadJournalSettings(dir, ProgramIniPath(dir)).SqliteFile;
    const QString name = QStringLiteral("shutdown-journal");
    std::pair<QString, QVariant> end;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT ended_by, end_errors FROM scans"))
                && query.next())
                end = { query.value(0).toString(), query.value(1) };
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return end;
}

// The child's next line on standard output, waited for; empty when none comes.
QString NextLine(QProcess& child)
{
    if (!child.canReadLine()
        && !WaitUntil([&] { return child.canReadLine(); }, std::chrono::seconds(20)))
        return {};
    return QString::fromUtf8(child.readLine()).trimmed();
}

TEST_P(Shutdown, ASignalEndsTheScanWithItsEndAndReportAndTheProgramQuits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    StartChild(child, dir.path());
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
    const auto [ended, errors] = JournalEnd(dir.path());
    EXPECT_EQ(ended, QStringLiteral("Shutdown"));
    EXPECT_TRUE(errors.isNull()) << "nothing went wrong: " << errors.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, Shutdown, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
    [](const ::testing::TestParamInfo<int>& info) {
        return info.param == SIGTERM ? "Term" : info.param == SIGHUP ? "Hup" : "Int";
    });

// The scan's folder name taken by a link: nothing can be written on the way out, and nobody
// waits on a box for it. The notice the failed readings put up does not keep the program
// either; each error goes to standard error, and nothing is written through the link.
TEST(ShutdownWithoutRecords, ASignalEndsTheProgramPromptlyWithItsErrorsOnStandardError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    StartChild(child, dir.path());
    ASSERT_TRUE(child.waitForStarted());
    const QString line = NextLine(child);
    ASSERT_TRUE(line.startsWith(QStringLiteral("scanning "))) << line.toStdString();
    const QString scanDir = line.mid(9);
    const QString moved = scanDir + QStringLiteral(".moved");
    ASSERT_TRUE(
        WaitUntil([&] { return QFileInfo::exists(scanDir + QStringLiteral("/protocol.csv")); },
            std::chrono::seconds(20)));
    ASSERT_TRUE(QFile::rename(scanDir, moved));
    ASSERT_TRUE(QFile::link(moved, scanDir));
    const QByteArray iniBefore = Slurp(moved + QStringLiteral("/scan.ini"));
    // A reading caught between the move and the link finds no folder: a notice of its own.
    QString notice;
    for (int i = 0; i < 5 && !notice.contains(QStringLiteral("символическая ссылка")); ++i) {
        notice = NextLine(child);
        ASSERT_TRUE(notice.startsWith(QStringLiteral("notice ")))
            << notice.toStdString() << child.readAllStandardError().constData();
    }
    EXPECT_TRUE(notice.contains(QStringLiteral("символическая ссылка"))) << notice.toStdString();

    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(10000)) << "no box holds the program";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_FALSE(child.readAllStandardOutput().contains("notice")) << "no box on the way out";
    const QStringList errors = QString::fromUtf8(child.readAllStandardError())
                                   .split(u'\n', Qt::SkipEmptyParts)
                                   .filter(QStringLiteral("photocolorimeter: "));
    ASSERT_GE(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors.filter(QStringLiteral("scan.ini")).size(), 1) << "the end it could not write";
    for (const QString& e : errors) {
        EXPECT_TRUE(e.contains(QStringLiteral("символическая ссылка"))) << e.toStdString();
        EXPECT_TRUE(e.endsWith(u'.')) << e.toStdString();
    }
    EXPECT_EQ(Slurp(moved + QStringLiteral("/scan.ini")), iniBefore) << "nothing through the link";
    // and the journal, which lies elsewhere, holds them in the scan's row
    const auto [ended, journalled] = JournalEnd(dir.path());
    EXPECT_EQ(ended, QStringLiteral("Shutdown"));
    const QString said = journalled.toString();
    EXPECT_TRUE(said.contains(QStringLiteral("scan.ini"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("символическая ссылка"))) << said.toStdString();
    EXPECT_TRUE(QDir(moved).entryList({ QStringLiteral("Отчёт *.pdf") }, QDir::Files).isEmpty());
}

} // namespace
