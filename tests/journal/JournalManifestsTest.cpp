// --verify of the real program against a data folder and its journal, as a lab runs it.
#include "journal/JournalManifests.h"
#include "common/TestFiles.h"
#include "journal/JournalConnection.h"
#include "journal/JournalWriter.h"
#include "manifest/ScanManifest.h"
#include "platform/DurableFile.h"
#include "platform/WrittenFiles.h"
#include "scan/ScanFolder.h"
#include "settings/JournalPlace.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Outcome
{
    int Code = -1;
    QString Out;
};

class VerifyCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = dir.path() + u'/';
        JournalWriter writer(
            ReadJournalSettings(data, data + QStringLiteral("photocolorimeter.ini")));
        // As the window journals each manifest it writes.
        SetManifestSetup({ {}, QStringLiteral("ЛАБ-1"),
            [&writer](const ManifestRecord& r) { writer.RowsWritten(ManifestRows(r)); } });
        Seal(QStringLiteral("2027-01-03 10-15"), QStringLiteral("Scan 10-15-20"));
        Seal(QStringLiteral("2027-01-03 10-20"), QStringLiteral("Scan 10-20-02"));
        SetManifestSetup({});
        ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(20000)));
    }

    void Seal(const QString& name, const QString& section)
    {
        const QString folder = data + name;
        QDir().mkpath(folder);
        WriteWatch watch(folder);
        DurableFile::CreateNew(
            ScanIniPath(folder), '[' + section.toUtf8() + "]\r\nEnd=Stopped\r\n");
        DurableFile::CreateNew(ProtocolPath(folder), "Проба\r\nTime;R;\r\n00:00:00;200;\r\n");
        WriteScanManifest({ folder, QStringLiteral("scan"), {}, section, {}, watch.Files() });
    }

    Outcome Verify(const QStringList& more = {}) const
    {
        QProcess program;
        program.start(QStringLiteral(PROGRAM),
            QStringList { QStringLiteral("--data-dir"), data, QStringLiteral("--verify") } + more);
        EXPECT_TRUE(program.waitForFinished(60000));
        return { program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()) };
    }

    void InJournal(const QString& statement) const
    {
        const QString name = QStringLiteral("verify-test");
        {
            QSqlDatabase db = OpenStationJournal(StationJournalFile(data), name);
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(statement));
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir dir;
    QString data;
};

} // namespace

TEST_F(VerifyCommand, AnIntactFolderExitsZeroAndEachDifferenceIsALine)
{
    const Outcome intact = Verify();
    EXPECT_EQ(intact.Code, 0) << intact.Out.toStdString();
    EXPECT_EQ(intact.Out, QStringLiteral("Проверено папок: 2, манифестов: 2. Все записи целы.\n"));

    InJournal(QStringLiteral("UPDATE manifests SET sha256 = '%1' WHERE file = 'manifest.json' "
                             "AND scan_folder LIKE '%10-15'")
                  .arg(QString(64, u'0')));
    const Outcome changed = Verify();
    EXPECT_EQ(changed.Code, 1);
    EXPECT_TRUE(changed.Out.startsWith(
        QStringLiteral("запись журнала о манифесте «manifest.json» в «2027-01-03 10-15» не "
                       "совпадает с ним: в журнале SHA-256 0000")))
        << changed.Out.toStdString();
    EXPECT_TRUE(changed.Out.endsWith(QStringLiteral("Расхождений: 1.\n")))
        << changed.Out.toStdString();
}

// The last scan has no successor to miss it: the journal's chain head does.
TEST_F(VerifyCommand, TheLastFolderRemovedIsFoundByTheJournalsHead)
{
    QDir(data + QStringLiteral("2027-01-03 10-20")).removeRecursively();
    const Outcome run = Verify();
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Out.contains(
        QStringLiteral("цепочка прервана: нет сканирования 10-20-02 в «2027-01-03 10-20»")))
        << run.Out.toStdString();
}

TEST_F(VerifyCommand, OneFolderAloneAndBadUsage)
{
    const Outcome one = Verify({ data + QStringLiteral("2027-01-03 10-20") });
    EXPECT_EQ(one.Code, 0) << "its previous scan lies outside what was asked: "
                           << one.Out.toStdString();
    EXPECT_EQ(Verify({ data + QStringLiteral("нет такой") }).Code, 2);
    QProcess twice;
    twice.start(QStringLiteral(PROGRAM),
        { QStringLiteral("--verify"), QStringLiteral("--index"), QStringLiteral("x") });
    ASSERT_TRUE(twice.waitForFinished(60000));
    EXPECT_EQ(twice.exitCode(), 2);
}
