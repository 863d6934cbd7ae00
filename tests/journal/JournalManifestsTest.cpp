// --verify of the real program against a data folder and its journal, as a lab runs it.
#include "journal/JournalManifests.h"
#include "common/PostgresServer.h"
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

// Holds what one run of the program gave back. Code starts at -1, which is none of the exit codes
// 0, 1 and 2 that the tests expect.
struct Outcome
{
    int Code = -1;
    QString Out;
};

// Each test gets a new temporary data folder holding two sealed scans and a station journal that
// has caught up with them. The program then runs as a separate process, so it sees only what is on
// disk.
class VerifyCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = dir.path() + u'/';
        // These settings must lead to the same file as StationJournalFile(data), because InJournal
        // opens that one to alter the rows written here.
        JournalWriter writer(
            ReadJournalSettings(data, data + QStringLiteral("photocolorimeter.ini")));
        // As the window journals each manifest it writes.
        SetManifestSetup({ {}, QStringLiteral("ЛАБ-1"),
            [&writer](const ManifestRecord& r) { writer.RowsWritten(ManifestRows(r)); } });
        // The order matters: the 10-20 scan is sealed last, so the journal's chain head points at
        // it and its manifest follows the one of 10-15.
        Seal(QStringLiteral("2027-01-03 10-15"), QStringLiteral("Scan 10-15-20"));
        Seal(QStringLiteral("2027-01-03 10-20"), QStringLiteral("Scan 10-20-02"));
        // The callback holds a reference to the local writer, so it is taken out before SetUp
        // returns. Left in place, a later manifest would call into a destroyed object.
        SetManifestSetup({});
        // The program reads the journal from its own process, so the rows have to be written
        // before any test starts it. A failure here keeps the test body from running.
        ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(20000)));
    }

    void Seal(const QString& name, const QString& section)
    {
        const QString folder = data + name;
        QDir().mkpath(folder);
        // The watch starts after the folder exists and before its files do, because watch.Files()
        // is the list the manifest is given at the end.
        WriteWatch watch(folder);
        DurableFile::CreateNew(
            ScanIniPath(folder), '[' + section.toUtf8() + "]\r\nEnd=Stopped\r\n");
        DurableFile::CreateNew(ProtocolPath(folder), "Проба\r\nTime;R;\r\n00:00:00;200;\r\n");
        WriteScanManifest({ folder, QStringLiteral("scan"), {}, section, {}, watch.Files() });
    }

    // Extra arguments follow --verify, so a folder passed in more narrows the check to it.
    // Standard error is a separate channel and is not part of Out. A timeout is recorded as a
    // failure, but the outcome is still returned.
    Outcome Verify(const QStringList& more = {}) const
    {
        QProcess program;
        program.start(QStringLiteral(PROGRAM),
            QStringList { QStringLiteral("--data-dir"), data, QStringLiteral("--verify") } + more);
        EXPECT_TRUE(program.waitForFinished(60000));
        return { program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()) };
    }

    // Changes the journal behind the program's back, through a connection of its own.
    void InJournal(const QString& statement) const
    {
        const QString name = QStringLiteral("verify-test");
        {
            // The inner block destroys the query and the handle before removeDatabase, which Qt
            // requires: a connection still in use is reported and its queries stop working.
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

    // QString::arg fills only the lowest marker. %1 becomes 64 zeros, while %10 reads as marker 10
    // and stays, so LIKE still gets '%10-15' and matches the first folder alone.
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
    // The folder leaves the disk while its journal rows stay. The scan time 10-20-02 in the
    // expected line comes from the section "Scan 10-20-02" given to Seal.
    QDir(data + QStringLiteral("2027-01-03 10-20")).removeRecursively();
    const Outcome run = Verify();
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Out.contains(
        QStringLiteral("цепочка прервана: нет сканирования 10-20-02 в «2027-01-03 10-20»")))
        << run.Out.toStdString();
}

// Exit code 2 stands for a request that cannot be carried out, apart from 1, which means that
// differences were found.
TEST_F(VerifyCommand, OneFolderAloneAndBadUsage)
{
    const Outcome one = Verify({ data + QStringLiteral("2027-01-03 10-20") });
    EXPECT_EQ(one.Code, 0) << "its previous scan lies outside what was asked: "
                           << one.Out.toStdString();
    EXPECT_EQ(Verify({ data + QStringLiteral("нет такой") }).Code, 2);
    // Started directly, because Verify would add --data-dir and this run is about --verify and
    // --index given together.
    QProcess twice;
    twice.start(QStringLiteral(PROGRAM),
        { QStringLiteral("--verify"), QStringLiteral("--index"), QStringLiteral("x") });
    ASSERT_TRUE(twice.waitForFinished(60000));
    EXPECT_EQ(twice.exitCode(), 2);
}

// The chain's head and the manifests' digests go to the lab's server with the other rows.
TEST(ManifestRows, ReachTheLabsServer)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    JournalSettings settings;
    settings.SqliteFile = dir.filePath(QStringLiteral("journal.sqlite"));
    settings.Server = server.ConnectionString();
    settings.Station = QStringLiteral("ЛАБ-1");
    JournalWriter writer(settings);
    const QString folder = dir.filePath(QStringLiteral("2027-01-03 10-15"));
    QDir().mkpath(folder);
    // Keeps the records in the order they were made, so the digests on the server can be compared
    // with those handed to the writer.
    std::vector<ManifestRecord> written;
    SetManifestSetup({ {}, settings.Station, [&](const ManifestRecord& r) {
                          written.push_back(r);
                          writer.RowsWritten(ManifestRows(r));
                      } });
    for (int n = 0; n < 2; ++n) {
        WriteWatch watch(folder);
        // The second pass adds a line to the protocol of the first. CreateNew runs only when
        // Append reports failure, as there is no protocol yet on the first pass.
        DurableFile::Append(ProtocolPath(folder), "00:00:01;200;\r\n")
            || DurableFile::CreateNew(ProtocolPath(folder), "Time;R;\r\n00:00:00;200;\r\n");
        WriteScanManifest({ folder, QStringLiteral("scan"), {}, {}, {}, watch.Files() });
    }
    SetManifestSetup({});
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(20000), true));
    const QString name = QStringLiteral("lab");
    {
        QSqlDatabase lab = OpenServerJournal(server.ConnectionString(), name);
        QSqlQuery rows(lab);
        ASSERT_TRUE(rows.exec(QStringLiteral(
            "SELECT file, sequence, previous_sha256 FROM manifests ORDER BY sequence")));
        QStringList seen;
        // Each row becomes "file sequence digest", with the first 8 hex digits of the previous
        // manifest's digest. The first manifest has no previous one, so its text ends in a space.
        while (rows.next())
            seen << rows.value(0).toString() + u' ' + rows.value(1).toString() + u' '
                    + rows.value(2).toString().left(8);
        EXPECT_EQ(seen,
            (QStringList { QStringLiteral("manifest.json 1 "),
                QStringLiteral("manifest (2).json 2 ")
                    + QString::fromLatin1(written[0].Sha256.toHex().left(8)) }));
        QSqlQuery head(lab);
        // The head must have moved on to the second manifest, in the same row: two manifests of
        // one station leave one row in stations.
        ASSERT_TRUE(
            head.exec(QStringLiteral("SELECT station, head_sha256, head_file FROM stations")));
        ASSERT_TRUE(head.next());
        EXPECT_EQ(head.value(0).toString(), QStringLiteral("ЛАБ-1"));
        EXPECT_EQ(head.value(1).toString(), QString::fromLatin1(written[1].Sha256.toHex()));
        EXPECT_EQ(head.value(2).toString(), QStringLiteral("manifest (2).json"));
        EXPECT_FALSE(head.next()) << "one row per station key";
    }
    QSqlDatabase::removeDatabase(name);
}
