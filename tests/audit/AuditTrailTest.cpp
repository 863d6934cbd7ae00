// The audit trail: settings changed by the program and behind its back, a finished scan's
// passport amended with its reason and a new report version, rows that are only ever added.
#include "audit/AuditTrail.h"
#include "audit/ReportVersions.h"
#include "audit/SettingsAudit.h"

#include "common/FinishedScan.h"
#include "common/PdfText.h"
#include "common/PostgresServer.h"
#include "common/TestFiles.h"
#include "ini/IniFile.h"
#include "journal/JournalConnection.h"
#include "journal/JournalManifests.h"
#include "journal/JournalSync.h"
#include "manifest/ManifestVerify.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the audit trail from the settings writer to the exported text. Settings changes, passport
// amendments and report versions end as rows in a station's SQLite journal, which the tests read
// back through ReadAudit, a direct query or the program's own --audit command. Most tests build a
// context naming that journal, the station and the account, and pass it to the code under test.
// One test also sends the rows through the outbox to a real PostgreSQL server, to show that the
// grants there allow adding rows but not changing them.
AuditContext ContextIn(const QString& dataDir)
{
    return { StationJournalFile(dataDir), false, QStringLiteral("Пост 1"),
        QStringLiteral("ivanov (Иванов И. И.)") };
}

// An audit record cut down to the fields a test can foretell, without id, time, station and
// account. The defaulted comparison lets a whole trail be checked with one EXPECT_EQ.
struct Change
{
    QString Kind, What, Old, New, Reason;
    bool operator==(const Change&) const = default;
};

// Values pass through toString, so a null old value and an empty one both come out as "" and
// compare equal.
std::vector<Change> Changes(const QString& sqliteFile, const AuditFilter& filter = {})
{
    std::vector<Change> changes;
    for (const AuditRecord& r : ReadAudit(sqliteFile, filter))
        changes.push_back({ r.Kind, r.What, r.Old.toString(), r.New.toString(), r.Reason });
    return changes;
}

// GoogleTest finds this operator through the type's namespace and prints readable fields when two
// trails differ; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Change& c)
{
    return out << (QStringList { c.Kind, c.What, c.Old, c.New, c.Reason }.join(u'|')).toStdString();
}

TEST(SettingsAudit, RecordsTheProgramsChangesAndThoseMadeOutsideAgainstTheLastValues)
{
    QTemporaryDir dir;
    const QString data = dir.path() + u'/';
    WriteAll(TavrimexIniPath(data), "[Options]\r\nSeconds=10\r\n");
    WriteAll(ProgramIniPath(data), "[Report]\r\nNorm=20\r\n[Chart]\r\nOpen=no\r\n");
    // Has to come before the IniFile writes below, which are recorded as they are made; the two
    // files above are written first so that their values become the starting point.
    InstallSettingsAudit(data, ContextIn(data));
    SettingsAudit& audit = *InstalledSettingsAudit();
    EXPECT_EQ(audit.Check(), QString());
    EXPECT_TRUE(Changes(StationJournalFile(data)).empty()) << "a first start only takes the values";

    // an editor's change, then the program's own writes through the one ini writer
    WriteAll(MethodsIniPath(data), "[ГОСТ 5964]\r\nНорма=20\r\n");
    // WriteAll goes round IniFile, so nobody reports the methods.ini edit above when it happens;
    // it is found by comparing the file with the last known values.
    IniFile(ProgramIniPath(data))
        .WriteInteger(QStringLiteral("Report"), QStringLiteral("Norm"), 15);
    IniFile(ProgramIniPath(data)).WriteYesNo(QStringLiteral("Chart"), QStringLiteral("Open"), true);
    IniFile(CameraIniPath(data))
        .WriteString(QStringLiteral("Camera"), QStringLiteral("Source"), QStringLiteral("demo"));
    // and another editor's, seen at the next start
    WriteAll(TavrimexIniPath(data), "[Options]\r\nSeconds=30\r\n");
    // Records Seconds going from 10 to 30. The second call finds 30 already taken as the last
    // value and must add no row.
    EXPECT_EQ(audit.Check(), QString());
    EXPECT_EQ(audit.Check(), QString()) << "recorded once";

    const QString outside = QString::fromUtf8(kOutsideReason);
    // The outside edit of methods.ini stands before the program's own writes although Check was
    // not called between them: outside changes are picked up by the time the next program write is
    // recorded. Chart/Open has no row here.
    const std::vector<Change> expected = {
        { "outside", "methods.ini [ГОСТ 5964] Норма", "", "20", outside },
        { "setting", "photocolorimeter.ini [Report] Norm", "20", "15", "" },
        { "setting", "camera.ini [Camera] Source", "", "demo", "" },
        { "outside", "tavrimex.ini [Options] Seconds", "10", "30", outside },
    };
    EXPECT_EQ(Changes(StationJournalFile(data)), expected);
    for (const AuditRecord& r : ReadAudit(StationJournalFile(data))) {
        EXPECT_EQ(r.Account, QStringLiteral("ivanov (Иванов И. И.)"));
        EXPECT_EQ(r.Station, QStringLiteral("Пост 1"));
        EXPECT_TRUE(QDateTime::fromString(r.At, Qt::ISODateWithMs).isValid()) << r.At.toStdString();
        // The date's own dashes stand at positions 4 and 7, so a dash past 10 can only begin a
        // negative offset: in 2027-01-03T10:00:00.000-05:00 it is at 23.
        EXPECT_TRUE(r.At.contains(u'+') || r.At.endsWith(u'Z') || r.At.lastIndexOf(u'-') > 10)
            << "with its offset: " << r.At.toStdString();
    }
    // The observer outlives this test; left in place, later ini writes in the same process would
    // still reach the audit of a deleted folder.
    SetIniWriteObserver({});
}

TEST(AuditTrail, RowsAreOnlyAddedNeverReplaced)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("journal.sqlite"));
    const QString name = QStringLiteral("insert-only");
    {
        // The inner block destroys the connection and query objects before removeDatabase, which
        // Qt requires: a connection removed while still referred to leaves them unusable and draws
        // a warning.
        QSqlDatabase db = OpenStationJournal(file, name);
        const AuditContext context { file, false, QStringLiteral("Пост 1"),
            QStringLiteral("ivanov") };
        JournalRow row = AuditRow({ kAuditSetting, QStringLiteral("tavrimex.ini [Options] Seconds"),
                                      {}, QStringLiteral("10"), QStringLiteral("30"), {} },
            context, QDateTime::currentDateTime());
        UpsertRow(db, row.Table, row.Values);
        // The copy keeps the row's id and changes only new_value from 30 to 99, so the second
        // write meets the stored row by its key.
        JournalRow again = row;
        for (auto& [column, value] : again.Values)
            if (column == QLatin1String("new_value"))
                value = QStringLiteral("99");
        // sent again by the outbox: the row stands as first written
        EXPECT_NO_THROW(UpsertRow(db, again.Table, again.Values));
        // Values[0] is taken to be the id column. A row of the id and one changed column is what
        // an update would look like, and it has to be refused rather than applied.
        EXPECT_THROW(UpsertRow(db, QStringLiteral("audit"),
                         { { QStringLiteral("id"), again.Values[0].second },
                             { QStringLiteral("new_value"), QStringLiteral("99") } }),
            JournalError)
            << "no update path";
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*), MAX(new_value) FROM audit")));
        ASSERT_TRUE(query.next());
        // One row, whose MAX is therefore its own value: 30 shows the first write stood, 99 would
        // show that the resend had replaced it.
        EXPECT_EQ(query.value(0).toInt(), 1);
        EXPECT_EQ(query.value(1).toString(), QStringLiteral("30"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

TEST(AuditTrail, AStationsRoleOnTheLabsServerMayAddAuditRowsButNeverChangeThem)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    {
        // The owner's connection comes first because the tables must exist before rights on them
        // can be granted; the station later works with these grants alone.
        QSqlDatabase owner = OpenServerJournal(server.ConnectionString(), QStringLiteral("owner"));
        // the README's grants
        for (const char* statement :
            { "CREATE ROLE station2 LOGIN", "GRANT SELECT ON journal_schema TO station2",
                "GRANT SELECT, INSERT, UPDATE ON scans, readings TO station2",
                "GRANT SELECT, INSERT ON audit, signatures TO station2" }) {
            QSqlQuery query(owner);
            ASSERT_TRUE(query.exec(QString::fromLatin1(statement)))
                << statement << ": " << query.lastError().text().toStdString();
        }
        owner.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("owner"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("journal.sqlite"));
    // The true here, unlike the false in ContextIn, marks a journal that is shared with a server,
    // so the recorded row also waits in the outbox for SendOutbox.
    const AuditContext context { file, true, QStringLiteral("Пост 2"), QStringLiteral("petrov") };
    RecordAudit(context,
        { { kAuditSetting, QStringLiteral("photocolorimeter.ini [Report] Norm"), {},
            QStringLiteral("20"), QStringLiteral("15"), {} } });
    {
        QSqlDatabase station = OpenStationJournal(file, QStringLiteral("station"));
        // The same server under another role: only the user in the connection string is swapped,
        // so what is refused below is refused by the grants.
        QSqlDatabase lab
            = OpenServerJournal(QString(server.ConnectionString())
                                    .replace(QStringLiteral("user=") + PostgresServer::User(),
                                        QStringLiteral("user=station2")),
                QStringLiteral("lab"));
        EXPECT_EQ(SendOutbox(station, lab, 100), 1);
        // the same rows sent again after a lost acknowledgement change nothing
        QSqlQuery requeue(station);
        // Puts the row already sent back into the outbox, as if the station had never learned that
        // the server stored it.
        ASSERT_TRUE(requeue.exec(QStringLiteral("INSERT INTO journal_outbox (table_name, scan_id, "
                                                "seq) SELECT 'audit', id, NULL FROM audit")));
        // Still counts 1, since a row the server already has must leave the outbox too. The role
        // holds no UPDATE on audit, so the duplicate has to be passed over without an update, or
        // sending would fail here.
        EXPECT_EQ(SendOutbox(station, lab, 100), 1);

        for (const char* statement :
            { "UPDATE audit SET new_value = '20'", "DELETE FROM audit", "TRUNCATE audit" }) {
            QSqlQuery query(lab);
            EXPECT_FALSE(query.exec(QString::fromLatin1(statement))) << statement;
            // The text is checked as well because a mistyped statement or a missing table would
            // also make exec return false.
            EXPECT_TRUE(query.lastError().text().contains(QStringLiteral("permission denied")))
                << statement << ": " << query.lastError().text().toStdString();
        }
        QSqlQuery count(lab);
        ASSERT_TRUE(count.exec(QStringLiteral("SELECT COUNT(*), MAX(new_value) FROM audit")));
        ASSERT_TRUE(count.next());
        EXPECT_EQ(count.value(0).toInt(), 1);
        EXPECT_EQ(count.value(1).toString(), QStringLiteral("15"));
        station.close();
        lab.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("station"));
    QSqlDatabase::removeDatabase(QStringLiteral("lab"));
}

TEST(ReportVersions, AnAmendedPassportIsRecordedWithItsReasonAndIssuesTheNextVersion)
{
    QTemporaryDir dir;
    const QString data = dir.path() + u'/';
    const FinishedScanFolder scan = MakeFinishedScan(dir.path(), QStringLiteral("ivanov"));
    const QByteArray first = ReadAll(scan.Report);
    ASSERT_FALSE(first.isEmpty());
    const AuditContext context = ContextIn(data);
    const QString id = scan.Id.toString(QUuid::WithoutBraces);
    FinishedScan finished = FindFinishedScan(scan.ScanDir, id, scan.Start);

    SamplePassport amended = finished.Section().Passport;
    // The passport and note are still unchanged here, yet the call throws: the reason is checked
    // before anything is compared, and one made of spaces counts as none.
    EXPECT_THROW(AmendPassport(context, finished, id, amended, QStringLiteral("Проба 3"),
                     QStringLiteral("  ")),
        AmendError)
        << "a change needs its reason";
    // Version 0 means that no report was issued; real versions made by an amendment begin at 2,
    // the scan's first report being 1.
    EXPECT_EQ(AmendPassport(context, finished, id, amended, QStringLiteral("Проба 3"),
                  QStringLiteral("опечатка"))
                  .Version,
        0)
        << "nothing changed, nothing issued";

    amended.Batch = QStringLiteral("Б-2");
    const IssuedVersion second = AmendPassport(context, finished, id, amended,
        QStringLiteral("Проба 3, повтор"), QStringLiteral("опечатка в партии"));
    EXPECT_EQ(second.Version, 2);
    EXPECT_EQ(QFileInfo(second.Path).fileName(), QStringLiteral("Отчёт 10-15-20 (ред. 2).pdf"));
    EXPECT_EQ(ReadAll(scan.Report), first) << "the first report stays as it was";
    const QString text = PdfText(second.Path);
    EXPECT_TRUE(text.contains(QStringLiteral("Б-2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("ред. 2: изменены Примечание, Партия; причина: опечатка в партии")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Учётная запись: ivanov"))) << text.toStdString();
    EXPECT_EQ(ReadScanIni(scan.ScanDir)[0].Passport.Batch, QStringLiteral("Б-2"));
    // the version tells the same scan: every other line of the first stands in it
    for (const QString& line : PdfText(scan.Report).split(u'\n', Qt::SkipEmptyParts)) {
        // Skips the lines that may rightly differ: those with the old batch or the old note, and
        // page numbers, which shift when the text grows.
        if (!line.contains(QStringLiteral("Б-1")) && !line.contains(QStringLiteral("Проба 3"))
            && !line.contains(QStringLiteral("стр."))) {
            EXPECT_TRUE(text.contains(line)) << line.toStdString();
        }
    }

    AuditFilter ofScan;
    ofScan.ScanId = id;
    // One row for each changed field, then one for the report it led to, all with the same reason.
    const std::vector<Change> expected = {
        { "passport", "паспорт: Примечание", "Проба 3", "Проба 3, повтор", "опечатка в партии" },
        { "passport", "паспорт: Партия", "Б-1", "Б-2", "опечатка в партии" },
        { "report", "отчёт", "Отчёт 10-15-20.pdf", "Отчёт 10-15-20 (ред. 2).pdf",
            "опечатка в партии" },
    };
    EXPECT_EQ(Changes(context.SqliteFile, ofScan), expected);

    // the next amendment starts from the amended record
    finished = FindFinishedScan(scan.ScanDir, id, scan.Start);
    amended.Id = QStringLiteral("М-18");
    EXPECT_EQ(AmendPassport(context, finished, id, amended, QStringLiteral("Проба 3, повтор"),
                  QStringLiteral("шифр"))
                  .Version,
        3);
    // The three rows from before, one for the changed Id and one for report version 3.
    EXPECT_EQ(Changes(context.SqliteFile, ofScan).size(), 5u);

    // each version is sealed in the station's chain: the folder still verifies whole
    const VerifyResult verified = VerifyTree(dir.path(), ReadVerifyJournal(context.SqliteFile), {});
    for (const VerifyLine& line : verified.Differences)
        ADD_FAILURE() << line.Text.toStdString();
    EXPECT_EQ(verified.Manifests, 3) << "the scan's and its two versions'";
}

TEST(AuditCommand, PrintsTheTrailSinceADateAsCsvOrJsonLines)
{
    QTemporaryDir dir;
    const QString data = dir.path() + u'/';
    const AuditContext context = ContextIn(data);
    // Fixed times on either side of New Year give the --since filter below a known row to drop and
    // one to keep.
    RecordAudit(context,
        { { kAuditSetting, QStringLiteral("photocolorimeter.ini [Report] Norm"), {},
            QStringLiteral("20"), QStringLiteral("15"), {} } },
        {}, QDateTime(QDate(2026, 12, 30), QTime(9, 0)));
    RecordAudit(context,
        { { kAuditOutside, QStringLiteral("tavrimex.ini [Options] Seconds"), {},
            QStringLiteral("=1+2"), QStringLiteral("30, \"быстро\""),
            QString::fromUtf8(kOutsideReason) } },
        {}, QDateTime(QDate(2027, 1, 3), QTime(10, 0)));
    // Each call is a new process on the same folder, so the rows are read from the journal file
    // and not from this test's memory.
    const auto run = [&](const QStringList& args, int* code) {
        QProcess program;
        program.start(
            QStringLiteral(PROGRAM), QStringList { QStringLiteral("--data-dir"), data } + args);
        EXPECT_TRUE(program.waitForFinished(30000));
        *code = program.exitCode();
        return QString::fromUtf8(program.readAllStandardOutput());
    };
    int code = -1;
    const QStringList csv = run({ QStringLiteral("--audit") }, &code)
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(code, 0);
    // The heading and the two rows.
    ASSERT_EQ(csv.size(), 3);
    EXPECT_EQ(csv[0],
        QStringLiteral("id,at,station,os_user,kind,what,scan_id,old_value,new_value,reason"));
    // The apostrophe before =1+2 keeps a spreadsheet from running the value as a formula. The new
    // value holds a comma and quotes, so it is quoted and its inner quotes are doubled; the empty
    // scan_id leaves two commas in a row.
    EXPECT_TRUE(
        csv[2].endsWith(QStringLiteral(",outside,tavrimex.ini [Options] Seconds,,'=1+2,\"30, "
                                       "\"\"быстро\"\"\",изменено вне программы")))
        << csv[2].toStdString();

    const QStringList json
        = run({ QStringLiteral("--audit"), QStringLiteral("--since"), QStringLiteral("2027-01-01"),
                  QStringLiteral("--format"), QStringLiteral("json") },
            &code)
              .split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(code, 0);
    // The row of 30 December 2026 lies before the given date, which leaves the one of 3 January
    // 2027.
    ASSERT_EQ(json.size(), 1);
    const QJsonObject row = QJsonDocument::fromJson(json[0].toUtf8()).object();
    EXPECT_EQ(row.value(QStringLiteral("new_value")).toString(), QStringLiteral("30, \"быстро\""));
    EXPECT_EQ(
        row.value(QStringLiteral("os_user")).toString(), QStringLiteral("ivanov (Иванов И. И.)"));
    EXPECT_TRUE(row.value(QStringLiteral("scan_id")).isNull());

    run({ QStringLiteral("--audit"), QStringLiteral("--format"), QStringLiteral("xlsx") }, &code);
    // An unknown format ends with its own code, apart from the 0 of a successful export.
    EXPECT_EQ(code, 2);
}

} // namespace
