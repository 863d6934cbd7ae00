// Scan folders made before the journal, read into it from their records.
#include "journal/JournalIndex.h"
#include "common/PostgresServer.h"
#include "common/SqlWarnings.h"
#include "common/TestFiles.h"
#include "journal/JournalQuery.h"
#include "journal/JournalTestSupport.h"
#include "report/ScanReport.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanControl.h"
#include "scan/ScanIni.h"
#include "scan/ScanResult.h"
#include "scan/ScanStep.h"
#include "scan/TimeText.h"
#include "settings/JournalPlace.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <deque>
#include <functional>

namespace {

// A finished scan of nine readings as the program leaves it: scan.ini, protocol, readings.csv;
// StandardScan's with its StandardReadings and control change when standard.
QString RecordedScan(const QString& dataDir, ScanDescription* d, bool standard = false,
    bool decides = false, int minute = 9, const std::function<void(ScanDescription&)>& adjust = {})
{
    *d = standard ? StandardScan(decides) : TestScan();
    d->Start.setTime(QTime(7, minute, 40, 123));
    if (adjust)
        adjust(*d);
    d->Id = QUuid::createUuid();
    d->ScanDir = ScanDirFor(dataDir, d->Start);
    d->Records.IsSaveR = d->Records.IsSaveG = d->Records.IsSaveB = d->Records.IsSaveH360 = true;
    MakeScanFolders(d->ScanDir, false, false);
    const QString section = WriteScanStart(d->ScanDir, *d, QStringLiteral("photocolorimeter 0.1"));
    std::vector<ScanReading> readings;
    for (int seq = 1; seq <= 9; ++seq) {
        const ScanReading r = standard ? StandardReading(seq, decides) : TestReading(seq);
        readings.push_back(r);
        AppendReadingsRow(ReadingsPath(d->ScanDir), ScanStartStamp(d->Start), r);
        AppendProtocolRow(ProtocolPath(d->ScanDir), d->Note, ProtocolHeader(d->Records),
            ProtocolRow(RecordValuesOf(r), d->Records));
    }
    ScanEndDetails details;
    if (standard)
        details.ControlChanges = { TestControlChange() };
    WriteScanEnd(d->ScanDir, section, *d, ScanEnd::Lange, 9000, readings, details);
    return d->ScanDir;
}

// The order of the members matters: File needs Dir, and Db needs File and Name. On the way out the
// destructor's body runs first and the members go in reverse, so the database is closed before Dir
// deletes its folder.
struct Journal
{
    QTemporaryDir Dir;
    QString File = Dir.filePath(QStringLiteral("journal.sqlite"));
    QString Name = QUuid::createUuid().toString();
    QSqlDatabase Db = OpenStationJournal(File, Name);
    ~Journal()
    {
        Db.close();
        // Drops the last handle to the connection, which removeDatabase requires; close() alone
        // does not do that.
        Db = {};
        QSqlDatabase::removeDatabase(Name);
    }
    // Asks by driver and file name and not through Db. It returns the first value as a number, so
    // it also serves for a plain column such as white_g.
    int Count(const char* sql)
    {
        return QueryValue(QStringLiteral("QSQLITE"), File, QString::fromLatin1(sql)).toInt();
    }
};

TEST(JournalIndex, AFolderIndexedTwiceIsInTheJournalOnceUnderItsScanIniId)
{
    QTemporaryDir data;
    ScanDescription d;
    RecordedScan(data.path(), &d);
    Journal j;
    const JournalIndexResult first
        = IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), false);
    // Scans counts what was found in the folders, Added what was new to the journal; on the second
    // pass only Added has to be zero.
    EXPECT_EQ(first.Scans, 1);
    EXPECT_EQ(first.Added, 1);
    EXPECT_TRUE(first.Problems.isEmpty()) << first.Problems.join(u' ').toStdString();
    const JournalIndexResult second
        = IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), false);
    EXPECT_EQ(second.Added, 0);
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM scans"), 1);
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM readings"), 9);
    // This id was written to scan.ini by RecordedScan. Finding the row under it shows that the
    // indexer took the id from there and did not make a new one.
    const QVariantList key { IdText(d.Id) };
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), j.File,
                  QStringLiteral("SELECT note FROM scans WHERE id = ?"), key)
                  .toString(),
        kSqlNote);
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), j.File,
                  QStringLiteral("SELECT ended_by FROM scans WHERE id = ?"), key)
                  .toString(),
        QStringLiteral("Lange"));
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), j.File,
                  QStringLiteral("SELECT lange_ms FROM scans WHERE id = ?"), key)
                  .toLongLong(),
        5037);
    // readings.csv's references came with the rows
    EXPECT_EQ(j.Count("SELECT white_g FROM readings WHERE seq = 2"), 251);
}

TEST(JournalIndex, AThreeTubeFolderIndexedTwiceGivesEachTubeItsRowOnce)
{
    QTemporaryDir data;
    const ScanDescription d = RecordedThreeTubeScan(data.path());
    // A few bytes under the report's name are enough for this test, and the path is passed on to
    // the check of the rows.
    const QString report = QDir(d.ScanDir).filePath(ReportFileName(d.Start));
    WriteAll(report, QByteArray("%PDF"));
    Journal j;
    // Both passes run the same checks; only Added differs, 1 and then 0.
    for (int pass = 0; pass < 2; ++pass) {
        const JournalIndexResult result
            = IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), false);
        // the tubes' folders are read with their scan, not as scans of their own
        EXPECT_EQ(result.Folders, 1);
        EXPECT_EQ(result.Scans, 1);
        EXPECT_EQ(result.Added, pass == 0 ? 1 : 0);
        EXPECT_TRUE(result.Problems.isEmpty()) << result.Problems.join(u' ').toStdString();
    }
    // One scan with three tubes makes three rows, although Added counted it as 1. Checked after
    // both passes: rows added twice would give 6 here and 48 below.
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM scans"), 3);
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM readings"), 24);
    ExpectThreeTubeRows(QStringLiteral("QSQLITE"), j.File, d, report);
}

TEST(JournalIndex, TheLightTheStandardAndTheControlsComeFromTheFoldersIntoBothDatabases)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir data;
    std::vector<QUuid> ids;
    for (const StandardKind& kind : kStandardKinds) {
        ScanDescription d;
        RecordedScan(data.path(), &d, kind.Standard, kind.Decides, 10 + int(ids.size()));
        ids.push_back(d.Id);
    }
    Journal j;
    const JournalIndexResult result
        = IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), true);
    EXPECT_EQ(result.Added, 3);
    EXPECT_TRUE(result.Problems.isEmpty()) << result.Problems.join(u' ').toStdString();
    {
        QSqlDatabase lab = OpenServerJournal(server.ConnectionString(), QStringLiteral("lab"));
        while (SendOutbox(j.Db, lab, 200) > 0) { }
        lab.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lab"));
    for (const auto& [driver, where] : { std::pair { QStringLiteral("QSQLITE"), j.File },
             std::pair { QStringLiteral("QPSQL"), server.ConnectionString() } })
        ExpectStandardKinds(driver, where, ids);
}

// A folder's scan judged by its method: the lead and the parallels come back from scan.ini and
// the profile from the data folder's methods.ini, whose refusal is said.
TEST(JournalIndex, AScanJudgedByItsMethodGetsItsResultsRowsFromTheFolder)
{
    QTemporaryDir data;
    ScanDescription d;
    RecordedScan(data.path(), &d, false, false, 9, [](ScanDescription& s) {
        s.Passport.Method = QStringLiteral("IMPCA (ASTM D1363)");
        s.ReagentLeadTypedSeconds = 40;
        s.Demo = false;
        TakeMethod(s, QString(), std::nullopt);
    });
    const QString methods = data.filePath(QStringLiteral("methods.ini"));
    {
        QFile file(methods);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[IMPCA (ASTM D1363)]\nНорма=много\n");
    }
    Journal j;
    const JournalIndexResult result
        = IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), false, {}, methods);
    ASSERT_EQ(result.Problems.size(), 1);
    EXPECT_TRUE(result.Problems[0].contains(QStringLiteral("ключ «Норма»")))
        << result.Problems[0].toStdString();
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM results"), 1);
    const auto value = [&](const char* column) {
        return QueryValue(QStringLiteral("QSQLITE"), j.File,
            QStringLiteral("SELECT %1 FROM results WHERE scan_id = ? AND sample = 1")
                .arg(QString::fromLatin1(column)),
            { IdText(d.Id) });
    };
    EXPECT_EQ(value("method").toString(), QStringLiteral("IMPCA (ASTM D1363)"));
    EXPECT_DOUBLE_EQ(value("reagent_lead_s").toDouble(), 40.0);
    EXPECT_EQ(value("parallels").toInt(), 1);
    EXPECT_EQ(value("status").toString(), QStringLiteral("single"));
    EXPECT_EQ(value("verdict").toString(),
        QStringLiteral("не соответствует норме (не менее 60 мин по IMPCA)"))
        << "the built-in norm stands for the refused one";
}

// The protocol's particulars, the parallels, the reagent's stamp and the instrument go from
// scan.ini into the scans row of both databases, with the lead to the tenth as the live scan
// counted it although Start= keeps whole seconds; a scan without them has none of their keys
// and NULL in their columns.
TEST(JournalIndex, TheProtocolsParticularsAndTheReagentsLeadComeFromTheFolder)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir data;
    ScanDescription plain, given;
    RecordedScan(data.path(), &plain, false, false, 9);
    RecordedScan(data.path(), &given, false, false, 11, [](ScanDescription& d) {
        d.Passport.Product = QStringLiteral("Спирт этиловый ректификованный");
        d.Passport.Grade = QStringLiteral("Экстра");
        d.Passport.ProtocolNumber = QStringLiteral("2027-015");
        d.Passport.SampleReceived = QStringLiteral("2027-01-02");
        d.Passport.Permanganate = QStringLiteral("П-12 от 20.12.2026");
        d.Passport.StandardSolution = QStringLiteral("Э-3");
        d.Parallels = 2;
        d.ReagentStamp = d.Start.addMSecs(-18'449); // 18,4 s before the start's 07:11:40.123
        d.Instrument = QStringLiteral("станция «Пост 1», камера «HD Webcam» (046d_0825)");
        d.InstrumentValidUntil = QDate(2026, 12, 31);
    });
    const QByteArray plainIni = ReadAll(ScanIniPath(plain.ScanDir));
    for (const char* key : { "Product=", "Grade=", "ProtocolNumber=", "SampleReceived=",
             "Permanganate=", "StandardSolution=", "Parallels=", "Reagent", "Instrument" })
        EXPECT_FALSE(plainIni.contains(key)) << key;
    const std::vector<ScanIniSection> back = ReadScanIni(given.ScanDir);
    ASSERT_EQ(back.size(), 1u);
    const ScanDescription read = DescriptionOf(back[0], given.ScanDir);
    ASSERT_TRUE(read.Lead);
    EXPECT_EQ(read.Lead->Tenths, 184) << "the lead as the live scan counted it";
    EXPECT_EQ(read.ReagentStamp, given.ReagentStamp);
    EXPECT_EQ(read.Passport.Permanganate, given.Passport.Permanganate);
    EXPECT_EQ(read.Instrument, given.Instrument);

    Journal j;
    const JournalIndexResult result
        = IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), true);
    EXPECT_EQ(result.Added, 2);
    {
        QSqlDatabase lab = OpenServerJournal(server.ConnectionString(), QStringLiteral("lab"));
        while (SendOutbox(j.Db, lab, 200) > 0) { }
        lab.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lab"));
    const char* const columns[] = { "product", "grade", "protocol_number", "sample_received",
        "permanganate", "standard_solution", "instrument", "instrument_valid_until", "parallels",
        "reagent_added_at", "reagent_lead_s" };
    const std::vector<QVariant> values = { given.Passport.Product, given.Passport.Grade,
        given.Passport.ProtocolNumber, given.Passport.SampleReceived, given.Passport.Permanganate,
        given.Passport.StandardSolution, given.Instrument, QStringLiteral("2026-12-31"), 2LL,
        QVariant(), 18.4 };
    for (const auto& [driver, where] : { std::pair { QStringLiteral("QSQLITE"), j.File },
             std::pair { QStringLiteral("QPSQL"), server.ConnectionString() } }) {
        std::vector<JournalCase> givenCases, plainCases;
        std::deque<QByteArray> texts; // the cases' statements, kept in place
        for (size_t i = 0; i < std::size(columns); ++i) {
            const QByteArray sql = QByteArray("SELECT ") + columns[i] + " FROM scans WHERE id = ?";
            texts.push_back(sql);
            plainCases.push_back({ texts.back().constData(), Null() });
            if (values[i].isValid())
                givenCases.push_back({ texts.back().constData(), values[i] });
        }
        SCOPED_TRACE(driver.toStdString());
        ExpectCases(driver, where, given.Id, givenCases);
        ExpectCases(driver, where, plain.Id, plainCases);
        const QDateTime added = StartedAtOf(QueryValue(driver, where,
            QStringLiteral("SELECT reagent_added_at FROM scans WHERE id = ?"),
            { IdText(given.Id) }));
        EXPECT_EQ(added.toMSecsSinceEpoch(), given.ReagentStamp->toMSecsSinceEpoch());
    }
}

TEST(JournalIndex, AFolderWithoutScanIniGetsTheSameIdEveryTime)
{
    QTemporaryDir data;
    ScanDescription d;
    const QString scanDir = RecordedScan(data.path(), &d);
    // Removes the only record of the scan's id. That the second pass adds nothing shows that the
    // same id is worked out again from the files that remain.
    ASSERT_TRUE(QFile::remove(ScanIniPath(scanDir)));
    Journal j;
    EXPECT_EQ(IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), false).Added, 1);
    EXPECT_EQ(IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), false).Added, 0);
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM scans"), 1);
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM readings"), 9);
    // the protocol gives the note and the start's minute, readings.csv its second
    EXPECT_EQ(
        QueryValue(QStringLiteral("QSQLITE"), j.File, QStringLiteral("SELECT note FROM scans"))
            .toString(),
        kSqlNote);
    // The first 19 characters reach to the seconds; the milliseconds and the offset are cut off
    // before comparing.
    EXPECT_EQ(QueryValue(
                  QStringLiteral("QSQLITE"), j.File, QStringLiteral("SELECT started_at FROM scans"))
                  .toString()
                  .left(19),
        QStringLiteral("2026-12-25T07:09:40"));
}

// A stop asked while one folder's scans are read ends the indexing between two of them; read
// again for only what is new, the rest comes in and a row written meanwhile stands.
TEST(JournalIndex, AStopEndsItBetweenTwoScansOfOneFolderAndOnlyNewLeavesWhatIsThere)
{
    QTemporaryDir data;
    const std::vector<QUuid> ids = RecordedScansInOneFolder(data.path(), 6);
    Journal j;
    int asked = 0;
    const JournalIndexResult cut = IndexScanFolders(
        data.path(), j.Db, QStringLiteral("Пост 1"), false, [&] { return ++asked > 3; });
    EXPECT_TRUE(cut.Interrupted);
    EXPECT_EQ(cut.Folders, 1);
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM scans"), 2) << "the two scans before the stop, whole";
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM readings"), 6);

    QSqlQuery live(j.Db);
    ASSERT_TRUE(live.exec(
        QStringLiteral("UPDATE scans SET note = 'живая' WHERE id = '%1'").arg(IdText(ids[0]))));
    live.finish();
    const JournalIndexResult rest
        = IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), false, {}, {}, true);
    EXPECT_FALSE(rest.Interrupted);
    EXPECT_EQ(rest.Added, 4);
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM scans"), 6);
    EXPECT_EQ(j.Count("SELECT COUNT(*) FROM readings"), 18);
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), j.File,
                  QStringLiteral("SELECT note FROM scans WHERE id = ?"), { IdText(ids[0]) })
                  .toString(),
        QStringLiteral("живая"));
}

// What is left to read is kept in the station's file by folder until it is cleared, the folders
// under one with it when that one was read whole.
TEST(JournalIndex, PendingIndexingsAreKeptByFolderUntilCleared)
{
    Journal j;
    EXPECT_TRUE(PendingIndexes(j.Db).empty());
    EXPECT_NO_THROW(ClearIndexPending(j.Db, QStringLiteral("/data")));
    MarkIndexPending(j.Db, { QStringLiteral("/data/"), true });
    MarkIndexPending(j.Db, { QStringLiteral("/data/2026-12-25 07-09"), false });
    MarkIndexPending(j.Db, { QStringLiteral("/data2/x"), false });
    std::vector<PendingIndex> pending = PendingIndexes(j.Db);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].Folder, QStringLiteral("/data"));
    EXPECT_TRUE(pending[0].OnlyNew);
    EXPECT_FALSE(pending[1].OnlyNew);

    ClearIndexPending(j.Db, QStringLiteral("/data"));
    pending = PendingIndexes(j.Db);
    ASSERT_EQ(pending.size(), 2u) << "the folder itself only";
    EXPECT_EQ(pending[0].Folder, QStringLiteral("/data/2026-12-25 07-09"));
    MarkIndexPending(j.Db, { QStringLiteral("/data"), true });
    ClearIndexPending(j.Db, QStringLiteral("/data/"), true);
    pending = PendingIndexes(j.Db);
    ASSERT_EQ(pending.size(), 1u) << "and every folder under it, not /data2";
    EXPECT_EQ(pending[0].Folder, QStringLiteral("/data2/x"));
}

// A protocol alone gives its columns and nothing more: what it does not hold is NULL, never 0.
TEST(JournalIndex, AProtocolAloneStoresItsColumnsAndLeavesTheRestNull)
{
    RecordChoices hue360, colour, hue255, index;
    hue360.IsSaveH360 = true;
    colour.IsSaveR = colour.IsSaveG = colour.IsSaveB = true;
    hue255.IsSaveH255 = true;
    index.IsSaveRG = true;
    const struct
    {
        const char* what;
        RecordChoices columns;
        bool colour, hue, rg; // known
    } cases[] = {
        { "Hue360", hue360, false, true, false },
        { "R, G, B", colour, true, true, false },
        { "Hue255", hue255, false, false, false },
        { "(R-G)/B", index, false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir data;
        const QString scanDir
            = ScanDirFor(data.path(), QDateTime(QDate(2026, 12, 25), QTime(7, 9)));
        ASSERT_TRUE(QDir().mkpath(scanDir));
        ScanReading r = TestReading(2);
        r.Sample = { 120, 40, 200 }; // a violet at 270°
        RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, r.Hue255, r.Hue360);
        r.RgIndex = 40;
        ASSERT_EQ(r.Hue360, 270);
        for (const ScanReading& row : { TestReading(1), r })
            AppendProtocolRow(ProtocolPath(scanDir), QStringLiteral("заметка"),
                ProtocolHeader(c.columns), ProtocolRow(RecordValuesOf(row), c.columns));
        Journal j;
        const JournalIndexResult result
            = IndexScanFolders(data.path(), j.Db, QStringLiteral("Пост 1"), false);
        ASSERT_EQ(result.Added, 1);
        const auto reading = [&](const char* column) {
            return QueryValue(QStringLiteral("QSQLITE"), j.File,
                QStringLiteral("SELECT %1 FROM readings WHERE seq = 2").arg(QLatin1String(column)));
        };
        EXPECT_EQ(reading("elapsed_ms").toLongLong(), 1000); // the protocol keeps whole seconds
        EXPECT_EQ(reading("sample_r").isNull(), !c.colour);
        EXPECT_EQ(reading("sample_b").isNull(), !c.colour);
        EXPECT_EQ(reading("hue360").isNull(), !c.hue);
        EXPECT_EQ(reading("hue").isNull(), !c.hue);
        EXPECT_EQ(reading("rg_index").isNull(), !c.rg);
        if (c.colour) {
            EXPECT_EQ(reading("sample_r").toInt(), 120);
        }
        if (c.hue) {
            EXPECT_EQ(reading("hue360").toInt(), 270);
            EXPECT_NEAR(reading("hue").toDouble(), 270, 0.5);
        }
        if (c.rg) {
            EXPECT_EQ(reading("rg_index").toInt(), 40);
        }
        for (const char* never : { "read_r", "white_g", "black_b", "norm_r", "lab_l", "norm_hue" })
            EXPECT_TRUE(reading(never).isNull()) << never;
        EXPECT_FALSE(reading("lange").isNull());
        for (const char* unknown : { "period_s", "demo", "norm_min", "lighting_delta_e" })
            EXPECT_TRUE(QueryValue(QStringLiteral("QSQLITE"), j.File,
                QStringLiteral("SELECT %1 FROM scans").arg(QLatin1String(unknown)))
                            .isNull())
                << unknown;
        EXPECT_EQ(j.Count("SELECT readings FROM scans"), 2);
    }
}

// The real command: a link to a folder is skipped and said once, a settings file too large to
// read is said in Russian, and the folders that lie under the one given are read.
TEST(JournalIndex, TheCommandSkipsLinkedFoldersAndSaysWhyInRussian)
{
    QTemporaryDir data, outside;
    ScanDescription d;
    RecordedScan(outside.path(), &d);
    ASSERT_TRUE(QFile::link(d.ScanDir, data.filePath(QStringLiteral("2026-12-26 08-00"))));
    ScanDescription own;
    const QString huge = RecordedScan(data.path(), &own);
    {
        QFile ini(ScanIniPath(huge));
        ASSERT_TRUE(ini.open(QIODevice::ReadWrite));
        ASSERT_TRUE(ini.resize((qint64(16) << 20) + 1)); // sparse: nothing is written
    }
    QProcess index;
    index.start(QStringLiteral(PROGRAM),
        { QStringLiteral("--index"), QStringLiteral("--data-dir"), data.path() });
    ASSERT_TRUE(index.waitForFinished(60000));
    // Qt's own word on a session without XDG_RUNTIME_DIR is not the program's.
    const QString err = QString::fromUtf8(index.readAllStandardError())
                            .split(u'\n')
                            .filter(QRegularExpression(QStringLiteral("^(?!QStandardPaths: )")))
                            .join(u'\n');
    const QString out = QString::fromUtf8(index.readAllStandardOutput());
    EXPECT_EQ(index.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("Папок сканов: 1, сканирований: 1")))
        << out.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("ссылка на папку")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("2026-12-26 08-00"))) << err.toStdString();
    EXPECT_TRUE(err.contains(ScanIniPath(huge)
        + QStringLiteral(": файл больше 16 МиБ; читается "
                         "как отсутствующий")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QRegularExpression(QStringLiteral("[A-Za-z]{4,} [a-z]{2,}"))))
        << "no English sentence: " << err.toStdString();
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), StationJournalFile(data.path() + u'/'),
                  QStringLiteral("SELECT COUNT(*) FROM scans WHERE id = ?"), { IdText(d.Id) })
                  .toInt(),
        0);
}

TEST(JournalIndex, TheCommandRefusesAFolderThatIsNotThere)
{
    QTemporaryDir data;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    EXPECT_EQ(
        RunIndexCommand(data.filePath(QStringLiteral("нет")), data.path() + u'/', out, err), 2);
    std::rewind(err);
    char text[512] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, err);
    EXPECT_NE(QString::fromUtf8(text, qsizetype(n)).indexOf(QStringLiteral("не папка")), -1)
        << text;
    ScanDescription d;
    RecordedScan(data.path(), &d);
    EXPECT_EQ(RunIndexCommand(QString(), data.path() + u'/', out, err), 0);
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), StationJournalFile(data.path() + u'/'),
                  QStringLiteral("SELECT COUNT(*) FROM scans"))
                  .toInt(),
        1);
    std::fclose(out);
    std::fclose(err);
}

} // namespace
