// The journal writer against a real station file and a real PostgreSQL server of the test's own.
#include "journal/JournalWriter.h"
#include "common/PostgresServer.h"
#include "common/SilentServer.h"
#include "common/SqlWarnings.h"
#include "common/Waits.h"
#include "journal/JournalIndex.h"
#include "journal/JournalTestSupport.h"
#include "scan/ScanResult.h"
#include "settings/JournalPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>

namespace {

// Milliseconds: the limit for waits that are expected to succeed. Waits expected to fail use
// shorter ones (0 and 1500), since they run to their end.
constexpr int kWait = 30000;

// One database to read back from, in the form QueryValue takes: for QSQLITE Where is the file's
// path, for QPSQL it is the connection string, which QueryValue passes on as connect options.
struct Target
{
    QString Driver;
    QString Where;
};

// Every scan row and reading of the scan as the session gave them, in one database.
void ExpectWholeScan(const Target& t, const QUuid& id, int readings, const QString& ended)
{
    const QString key = IdText(id);
    // The scan's id is the one value bound, so each statement given here needs exactly one
    // placeholder. Each call opens a connection of its own and therefore sees only what the writer
    // has committed.
    const auto value = [&](const char* sql) {
        return QueryValue(t.Driver, t.Where, QString::fromLatin1(sql), { key });
    };
    SCOPED_TRACE(t.Driver.toStdString());
    EXPECT_EQ(value("SELECT note FROM scans WHERE id = ?").toString(), kSqlNote);
    EXPECT_EQ(value("SELECT sample_id FROM scans WHERE id = ?").toString(), QStringLiteral("П-17"));
    EXPECT_EQ(value("SELECT station FROM scans WHERE id = ?").toString(), QStringLiteral("Пост 1"));
    EXPECT_EQ(value("SELECT ended_by FROM scans WHERE id = ?").toString(), ended);
    EXPECT_EQ(value("SELECT readings FROM scans WHERE id = ?").toInt(), readings);
    // TestScan is a demo, so its norm of 10 minutes gives this verdict and not a pass or a fail.
    EXPECT_EQ(value("SELECT verdict FROM scans WHERE id = ?").toString(), QStringLiteral("demo"));
    EXPECT_DOUBLE_EQ(value("SELECT temperature FROM scans WHERE id = ?").toDouble(), 20.5);
    // TestReading marks reading 6 as the Lange one, at (6 - 1) × 1000 + 37 = 5037 ms, so this
    // helper needs a scan of at least six readings.
    EXPECT_EQ(value("SELECT lange_ms FROM scans WHERE id = ?").toLongLong(), 5037);
    EXPECT_TRUE(value("SELECT demo FROM scans WHERE id = ?").toBool());
    // The three counts work together: with seq starting at 1, equal total, distinct and highest
    // numbers mean 1…N without a gap or a repeat. Eight rows in which 3 stood twice and 4 was lost
    // would still total 8, but only 7 would be distinct.
    EXPECT_EQ(value("SELECT COUNT(*) FROM readings WHERE scan_id = ?").toInt(), readings);
    EXPECT_EQ(
        value("SELECT COUNT(DISTINCT seq) FROM readings WHERE scan_id = ?").toInt(), readings);
    EXPECT_EQ(value("SELECT MAX(seq) FROM readings WHERE scan_id = ?").toInt(), readings);
    // PostgreSQL has no SUM over booleans, so CASE turns the flag into 1 or 0 and the same
    // statement serves both databases. Exactly one reading may carry the flag.
    EXPECT_EQ(value("SELECT SUM(CASE WHEN lange THEN 1 ELSE 0 END) FROM readings WHERE scan_id = ?")
                  .toInt(),
        1);
    EXPECT_DOUBLE_EQ(value("SELECT hue FROM readings WHERE scan_id = ? AND seq = 3").toDouble(),
        TestReading(3).Hue);
    EXPECT_EQ(value("SELECT black_b FROM readings WHERE scan_id = ? AND seq = 3").toInt(), 7);
}

// Settings for a writer whose station file lies in dir. The directory is deleted with dir, so dir
// has to be declared before the writer and so outlive it. A null server leaves the connection
// string empty, for tests of the station file alone or those that fill Server in themselves.
JournalSettings Settings(const QTemporaryDir& dir, const PostgresServer* server)
{
    JournalSettings s;
    s.SqliteFile = dir.filePath(QStringLiteral("journal.sqlite"));
    s.Server = server ? server->ConnectionString() : QString();
    s.Station = QStringLiteral("Пост 1");
    return s;
}

TEST(JournalWriter, AScanAsTheWindowRunsItReachesTheStationFileAndTheServer)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    ScanSession session;
    JournalWriter writer(Settings(dir, &server));
    // Attached before Begin, so that the writer hears of the scan from its start.
    writer.Attach(session);
    session.Begin(TestScan());
    // TestScan leaves the id null and Begin gives the scan one. A description that already has an
    // id keeps it, which the three-tube tests rely on.
    const QUuid id = session.Description().Id;
    ASSERT_FALSE(id.isNull());
    for (int seq = 1; seq <= 8; ++seq)
        session.Announce(TestReading(seq));
    session.Finish(ScanEnd::Stopped, 8200);
    // The report comes after the scan has ended, so its path has to reach a row that belongs to a
    // finished scan.
    writer.ReportWritten(id, QStringLiteral("/tmp/Отчёт 07-09-40.pdf"));
    // With true the wait covers the server too; without it, only the station's file. Tests with
    // the server down use the second form, as the first could not succeed there.
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait), true));

    const Target station { QStringLiteral("QSQLITE"),
        dir.filePath(QStringLiteral("journal.sqlite")) };
    const Target lab { QStringLiteral("QPSQL"), server.ConnectionString() };
    for (const Target& t : { station, lab }) {
        ExpectWholeScan(t, id, 8, QStringLiteral("Stopped"));
        // No WHERE is needed: this journal holds a single scan with a single tube, hence one row.
        EXPECT_EQ(QueryValue(t.Driver, t.Where, QStringLiteral("SELECT report_file FROM scans"))
                      .toString(),
            QStringLiteral("/tmp/Отчёт 07-09-40.pdf"));
    }
    // The first 23 characters run from the year to the milliseconds; whatever the column holds
    // after them is not compared.
    EXPECT_EQ(
        QueryValue(station.Driver, station.Where, QStringLiteral("SELECT started_at FROM scans"))
            .toString()
            .left(23),
        QStringLiteral("2026-12-25T07:09:40.123"));
    // The outbox keeps what the server has still to receive, so after a full wait nothing may be
    // left in it.
    EXPECT_EQ(QueryValue(station.Driver, station.Where,
                  QStringLiteral("SELECT COUNT(*) FROM journal_outbox"))
                  .toInt(),
        0);
}

TEST(JournalWriter, TheCorrectedColourTheLightTheStandardAndTheControlsReachBothDatabases)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    ScanSession session;
    JournalWriter writer(Settings(dir, &server));
    writer.Attach(session);
    // Filled in the order of kStandardKinds, because ExpectStandardKinds pairs ids with kinds by
    // position. All three scans pass through one session and one writer, so a value carried over
    // from one scan to the next would show as a non-null column in the last, which has the
    // standard off.
    std::vector<QUuid> ids;
    for (const StandardKind& scan : kStandardKinds) {
        session.Begin(scan.Standard ? StandardScan(scan.Decides) : TestScan());
        ids.push_back(session.Description().Id);
        for (int seq = 1; seq <= 9; ++seq) {
            // Noted between readings 3 (at 2037 ms) and 4 (at 3037 ms), since the change itself is
            // stamped 3037 ms. It is expected back in controls_changed as 00:00:03, the
            // milliseconds dropped.
            if (scan.Standard && seq == 4)
                session.NoteControlChange(TestControlChange());
            session.Announce(scan.Standard ? StandardReading(seq, scan.Decides) : TestReading(seq));
        }
        session.Finish(ScanEnd::Stopped, 9000);
    }
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait), true));
    for (const Target& t :
        { Target { QStringLiteral("QSQLITE"), dir.filePath(QStringLiteral("journal.sqlite")) },
            Target { QStringLiteral("QPSQL"), server.ConnectionString() } })
        ExpectStandardKinds(t.Driver, t.Where, ids);
}

// A thermometer's readings and its summary in both databases; a scan without one leaves them NULL.
TEST(JournalWriter, TheThermometersTemperaturesReachBothDatabases)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    ScanSession session;
    JournalWriter writer(Settings(dir, &server));
    writer.Attach(session);
    ScanDescription measured = TestScan();
    ScanThermometer thermometer;
    thermometer.Source = QStringLiteral("modbus-tcp:10.0.0.5:502");
    thermometer.Name = QStringLiteral("ТМ-2 № 4471");
    measured.Thermometer = thermometer;
    session.Begin(measured);
    const QUuid id = session.Description().Id;
    // The 0 only fills reading 3's place and is never handed over, as that reading gets no
    // temperature. The summary covers the other three: least 20.25, greatest 21.75, mean 62.5 / 3.
    // Were the 0 counted, the least would be 0 and the mean 15.625.
    const double celsius[] = { 20.25, 20.5, 0, 21.75 };
    for (int seq = 1; seq <= 4; ++seq) {
        ScanReading r = TestReading(seq);
        if (seq != 3)
            r.TemperatureC = celsius[seq - 1];
        session.Announce(r);
    }
    session.Finish(ScanEnd::Stopped, 4000);
    // A second scan through the same writer, this time without a thermometer: nothing of the first
    // one's source or summary may be carried into its row.
    session.Begin(TestScan());
    const QUuid plain = session.Description().Id;
    session.Announce(TestReading(1));
    session.Finish(ScanEnd::Stopped, 1000);
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait), true));
    for (const Target& t :
        { Target { QStringLiteral("QSQLITE"), dir.filePath(QStringLiteral("journal.sqlite")) },
            Target { QStringLiteral("QPSQL"), server.ConnectionString() } }) {
        SCOPED_TRACE(t.Driver.toStdString());
        const auto value = [&](const char* sql, const QUuid& scan) {
            return QueryValue(t.Driver, t.Where, QString::fromLatin1(sql), { IdText(scan) });
        };
        // Source and name share one column, the name in brackets after the source.
        EXPECT_EQ(value("SELECT thermometer FROM scans WHERE id = ?", id).toString(),
            QStringLiteral("modbus-tcp:10.0.0.5:502 (ТМ-2 № 4471)"));
        EXPECT_DOUBLE_EQ(
            value("SELECT temperature_min FROM scans WHERE id = ?", id).toDouble(), 20.25);
        EXPECT_DOUBLE_EQ(
            value("SELECT temperature_max FROM scans WHERE id = ?", id).toDouble(), 21.75);
        // 62.5 / 3 = 20.8333…, kept to two decimals. The comparison is exact to a few units in the
        // last place, so the rounding must happen before the value is stored.
        EXPECT_DOUBLE_EQ(
            value("SELECT temperature_mean FROM scans WHERE id = ?", id).toDouble(), 20.83);
        EXPECT_DOUBLE_EQ(
            value("SELECT temperature_c FROM readings WHERE scan_id = ? AND seq = 4", id)
                .toDouble(),
            21.75);
        EXPECT_TRUE(
            value("SELECT temperature_c FROM readings WHERE scan_id = ? AND seq = 3", id).isNull())
            << "a stale value stays NULL";
        EXPECT_TRUE(value("SELECT thermometer FROM scans WHERE id = ?", plain).isNull());
        EXPECT_TRUE(value("SELECT temperature_mean FROM scans WHERE id = ?", plain).isNull());
    }
}

// Two outages in one scan. Readings 1–3 arrive normally; 4–6 wait out the first outage and are
// sent by the same writer; 7–9 and the scan's end are still waiting when that writer closes, and a
// second writer on the same station file sends them.
TEST(JournalWriter, ServerKilledMidScanGetsEveryReadingOnceAndWhatTheProgramLeftAtItsNextStart)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    std::atomic<int> faults { 0 };
    ScanSession session;
    QUuid id;
    {
        JournalWriter writer(Settings(dir, &server));
        // A direct connection runs the lambda on the thread that emits, which is why the counter
        // is atomic. A queued one would need an event loop in the test's thread, and none runs
        // here.
        QObject::connect(
            &writer, &JournalWriter::Fault, &writer, [&](const QString&) { ++faults; },
            Qt::DirectConnection);
        writer.Attach(session);
        session.Begin(TestScan());
        id = session.Description().Id;
        for (int seq = 1; seq <= 3; ++seq)
            session.Announce(TestReading(seq));
        ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait), true));

        server.Kill();
        for (int seq = 4; seq <= 6; ++seq)
            session.Announce(TestReading(seq));
        // Only the station's file is waited for, as the server is down: rows must reach the file
        // regardless of the server's state.
        ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait)));
        ASSERT_TRUE(server.Start()) << server.Problem().toStdString();
        // retried on its own, with no new row
        ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait), true));
        // Counted over the whole table, so a reading stored twice by the resending would make it
        // more than 6, and one lost in the outage fewer.
        EXPECT_EQ(QueryValue(QStringLiteral("QPSQL"), server.ConnectionString(),
                      QStringLiteral("SELECT COUNT(*) FROM readings"))
                      .toInt(),
            6);

        server.Kill();
        for (int seq = 7; seq <= 9; ++seq)
            session.Announce(TestReading(seq));
        session.Finish(ScanEnd::Lange, 9100);
        ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait)));
        // Close answers for the station's file, so it is true even though readings 7–9 have not
        // reached the server.
        EXPECT_TRUE(writer.Close());
    }
    // Read after the block has destroyed the writer, so the count is final. The lower bound lets
    // one of the two outages go unreported; the upper one rules out a message for each failed
    // attempt.
    EXPECT_GE(faults.load(), 1);
    EXPECT_LE(faults.load(), 2) << "one outage, one message (two outages at most two)";
    ExpectWholeScan({ QStringLiteral("QSQLITE"), dir.filePath(QStringLiteral("journal.sqlite")) },
        id, 9, QStringLiteral("Lange"));

    // the next start finds the server back and sends what waited
    ASSERT_TRUE(server.Start()) << server.Problem().toStdString();
    // No session is attached and no row is added: the new writer has to find the waiting rows in
    // the station's file and send them unprompted.
    JournalWriter next(Settings(dir, &server));
    ASSERT_TRUE(next.WaitWritten(QDeadlineTimer(kWait), true));
    ExpectWholeScan(
        { QStringLiteral("QPSQL"), server.ConnectionString() }, id, 9, QStringLiteral("Lange"));
}

TEST(JournalWriter, AServerThatNeverAnswersHoldsBackNoRowAndNoExit)
{
    const SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    QTemporaryDir dir;
    ScanSession session;
    // Declared outside the block, because the file is read back only after the writer has been
    // closed and destroyed.
    QUuid id;
    {
        JournalSettings settings = Settings(dir, nullptr);
        // its own long limit: the sender hangs in the connection the whole test
        settings.Server = silent.ConnectionString() + QStringLiteral(" connect_timeout=300");
        JournalWriter writer(settings);
        writer.Attach(session);
        session.Begin(TestScan());
        id = session.Description().Id;
        for (int seq = 1; seq <= 3; ++seq)
            session.Announce(TestReading(seq));
        session.Finish(ScanEnd::Stopped, 3100);
        ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait)));
        // A deadline of 0 asks how things stand now: the station's file is complete, yet the
        // server has taken nothing, so the answer must be false.
        EXPECT_FALSE(writer.WaitWritten(QDeadlineTimer(0), true));
        EXPECT_TRUE(writer.Close()) << "the station's file has every row";
    }
    const QString file = dir.filePath(QStringLiteral("journal.sqlite"));
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), file,
                  QStringLiteral("SELECT COUNT(*) FROM readings WHERE scan_id = ?"), { IdText(id) })
                  .toInt(),
        3);
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), file,
                  QStringLiteral("SELECT ended_by FROM scans WHERE id = ?"), { IdText(id) })
                  .toString(),
        QStringLiteral("Stopped"));
    // What the silent server never took stays in the station's file, where a later writer can find
    // it.
    EXPECT_GT(QueryValue(QStringLiteral("QSQLITE"), file,
                  QStringLiteral("SELECT COUNT(*) FROM journal_outbox"))
                  .toInt(),
        0)
        << "kept for the next start";
}

TEST(JournalWriter, EachTubeOfAScanGetsItsOwnRowAndReadingsInBothDatabases)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    // The scan's files are made on disk first, because ExpectThreeTubeRows hashes each tube's
    // protocol and compares it with protocol_sha256. The same description, with its id and folder,
    // is then run through the session as a live scan.
    const ScanDescription d = RecordedThreeTubeScan(dir.path());
    // A path only: no such file is made here. All three tubes' rows are expected to carry it.
    const QString report = d.ScanDir + QStringLiteral("/Отчёт 07-09-40.pdf");
    ScanSession session;
    JournalWriter writer(Settings(dir, &server));
    writer.Attach(session);
    session.Begin(d);
    // Begin has to keep the given id, since TubeRowId derives the keys of the tubes' rows from
    // d.Id and every later query uses them.
    ASSERT_EQ(session.Description().Id, d.Id);
    // Tube 1's reading is the first argument and the further tubes' follow in order, so tube n
    // stands at index n - 2 of the list.
    for (int seq = 1; seq <= 8; ++seq)
        session.Announce(TubeReading(1, seq), { TubeReading(2, seq), TubeReading(3, seq) });
    session.Finish(ScanEnd::Lange, 8000);
    writer.ReportWritten(d.Id, report);
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait), true));
    ExpectThreeTubeRows(
        QStringLiteral("QSQLITE"), dir.filePath(QStringLiteral("journal.sqlite")), d, report);
    ExpectThreeTubeRows(QStringLiteral("QPSQL"), server.ConnectionString(), d, report);
}

// Each sample's result reaches both databases at the scan's end, keyed by tube 1's row: with
// two parallels, tubes 1–2 are sample 1 and tube 3 alone is sample 2, which is not accepted.
TEST(JournalWriter, EachSamplesResultReachesBothDatabases)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    ScanDescription d = RecordedThreeTubeScan(dir.path());
    d.Passport.Method = QStringLiteral("ГОСТ Р 55878-2013");
    // A typed lead of 30 seconds, expected back as 30.0 in reagent_lead_s of both samples.
    d.ReagentLeadTypedSeconds = 30;
    // The 2 is the number of parallels, by which the three tubes are grouped into samples. It must
    // be set before Begin, as the session works from the description it is given there.
    TakeMethod(d, QString(), 2);
    ScanSession session;
    JournalWriter writer(Settings(dir, &server));
    writer.Attach(session);
    session.Begin(d);
    for (int seq = 1; seq <= 8; ++seq)
        session.Announce(TubeReading(1, seq), { TubeReading(2, seq), TubeReading(3, seq) });
    session.Finish(ScanEnd::Lange, 8000);
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait), true));
    // Computed from the session's own description and readings, so the loop below tests that
    // results are stored unchanged, not that they are right. The two checks after the loop use
    // literals and do not depend on ScanResults.
    const std::vector<SampleResult> expected
        = ScanResults(session.Description(), session.Readings(), session.TubeReadings());
    ASSERT_EQ(expected.size(), 2u);
    for (const Target& t :
        { Target { QStringLiteral("QSQLITE"), dir.filePath(QStringLiteral("journal.sqlite")) },
            Target { QStringLiteral("QPSQL"), server.ConnectionString() } }) {
        SCOPED_TRACE(t.Driver.toStdString());
        // Values are bound in order, the scan's id and then the sample's number; together they
        // name one row of results.
        const auto value = [&](const char* sql, int sample) {
            return QueryValue(
                t.Driver, t.Where, QString::fromLatin1(sql), { IdText(d.Id), sample });
        };
        EXPECT_EQ(
            QueryValue(t.Driver, t.Where,
                QStringLiteral("SELECT COUNT(*) FROM results WHERE scan_id = ?"), { IdText(d.Id) })
                .toInt(),
            2);
        for (const SampleResult& s : expected) {
            const int n = s.Tubes.Sample;
            EXPECT_EQ(
                value("SELECT status FROM results WHERE scan_id = ? AND sample = ?", n).toString(),
                SampleStatusCode(s.Status));
            // Two for sample 2 as well, though it has one tube: the column holds the number of
            // parallels asked for, not the number of tubes present.
            EXPECT_EQ(
                value("SELECT parallels FROM results WHERE scan_id = ? AND sample = ?", n).toInt(),
                2);
            EXPECT_DOUBLE_EQ(
                value("SELECT reagent_lead_s FROM results WHERE scan_id = ? AND sample = ?", n)
                    .toDouble(),
                30.0);
            EXPECT_EQ(
                value("SELECT method FROM results WHERE scan_id = ? AND sample = ?", n).toString(),
                QStringLiteral("ГОСТ Р 55878-2013"));
        }
        EXPECT_EQ(
            value("SELECT status FROM results WHERE scan_id = ? AND sample = ?", 2).toString(),
            QStringLiteral("incomplete"));
        EXPECT_FALSE(
            value("SELECT accepted FROM results WHERE scan_id = ? AND sample = ?", 2).toBool());
    }
}

TEST(JournalWriter, AFaultyDatabaseSettingIsSaidAndTheStationFileStillWritten)
{
    QTemporaryDir dir;
    JournalSettings settings = Settings(dir, nullptr);
    // The fault is handed over in the settings, while Server stays empty: the writer has something
    // to report but no server to send to.
    settings.Problem = QStringLiteral("[Journal] Database=«mysql:x» не понята");
    QStringList said;
    // Guards said, which the slot fills on the emitting thread while the test reads it on its own.
    // Both are declared before the writer and so outlive it.
    std::mutex m;
    ScanSession session;
    JournalWriter writer(settings);
    QObject::connect(
        &writer, &JournalWriter::Fault, &writer,
        [&](const QString& text) {
            const std::lock_guard lock(m);
            said << text;
        },
        Qt::DirectConnection);
    writer.Attach(session);
    session.Begin(TestScan());
    session.Announce(TestReading(1));
    session.Finish(ScanEnd::Stopped, 1000);
    // Waits for the station's file only; the faulty setting must not keep the scan out of it.
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait)));
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), settings.SqliteFile,
                  QStringLiteral("SELECT COUNT(*) FROM readings"))
                  .toInt(),
        1);
    // The writer is still alive and could emit, so the list is read under the lock. One message is
    // expected for the whole scan, and it must quote the setting that was not understood.
    const std::lock_guard lock(m);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.front().contains(QStringLiteral("mysql"))) << said.front().toStdString();
}

TEST(JournalWriter, TwoStationsWriteOneServerAtOnce)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    constexpr int kReadings = 40;
    // Two processes, each with a station file and a station name of its own, sharing nothing but
    // the server.
    QProcess stations[2];
    for (int i = 0; i < 2; ++i) {
        stations[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stations[i].start(QStringLiteral(STATION_CHILD),
            { dir.filePath(QStringLiteral("station%1.sqlite").arg(i)), server.ConnectionString(),
                QStringLiteral("Пост %1").arg(i + 1), QString::number(kReadings) });
    }
    // Both are already running, so waiting for them in turn does not put one after the other. A
    // station exits with 0 only once its own wait for the server has succeeded, so the counts
    // below need no further waiting.
    for (QProcess& p : stations) {
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }
    const auto count = [&](const char* sql) {
        return QueryValue(
            QStringLiteral("QPSQL"), server.ConnectionString(), QString::fromLatin1(sql))
            .toInt();
    };
    EXPECT_EQ(count("SELECT COUNT(DISTINCT station) FROM scans"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM scans WHERE ended_by = 'Stopped'"), 2);
    // 2 × 40 = 80: neither station's readings may replace or repeat the other's.
    EXPECT_EQ(count("SELECT COUNT(*) FROM readings"), 2 * kReadings);
    // Both stations come to an empty server at about the same time, and still the schema may be
    // recorded only once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM journal_schema"), 1);
}

// What the writer says, gathered from its thread.
struct Faults
{
    // Connected directly, so each text is stored on the thread that emits it and the test needs no
    // event loop; the mutex covers the list between the two threads.
    explicit Faults(JournalWriter& writer)
    {
        QObject::connect(
            &writer, &JournalWriter::Fault, &writer,
            [this](const QString& text) {
                const std::lock_guard lock(mutex);
                said << text;
            },
            Qt::DirectConnection);
    }
    // Hands back a copy taken under the lock, so a test can look through it while the writer may
    // still add to the list.
    QStringList Said()
    {
        const std::lock_guard lock(mutex);
        return said;
    }
    std::mutex mutex;
    QStringList said;
};

// Readings of one scan in a station's file. If the query fails, QueryValue records a test failure
// and the count comes back as 0.
int Readings(const QString& file, const QUuid& id)
{
    return QueryValue(QStringLiteral("QSQLITE"), file,
        QStringLiteral("SELECT COUNT(*) FROM readings WHERE scan_id = ?"), { IdText(id) })
        .toInt();
}

// A journal file that is a link, dangling here, is refused once in words and nothing is made at
// its target; the rows wait for the link to go and are all written then.
TEST(JournalWriter, AJournalThatIsALinkIsRefusedAndItsRowsWait)
{
    QTemporaryDir data, target;
    JournalSettings settings = Settings(data, nullptr);
    settings.SqliteFile = StationJournalFile(data.path() + u'/');
    // The journal's folder has to exist before the link can be made in it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings.SqliteFile).path()));
    // The first argument is what the link points to and the second the link itself. The target
    // lies in an empty folder of its own, so a file made through the link would be noticed there.
    ASSERT_TRUE(QFile::link(target.filePath(QStringLiteral("made.sqlite")), settings.SqliteFile));
    ScanSession session;
    JournalWriter writer(settings);
    Faults faults(writer);
    writer.Attach(session);
    session.Begin(TestScan());
    for (int seq = 1; seq <= 3; ++seq)
        session.Announce(TestReading(seq));
    session.Finish(ScanEnd::Stopped, 3100);
    // Expected to run out: the 1.5 seconds give the writer time to meet the link, and no row may
    // count as written while it stands.
    EXPECT_FALSE(writer.WaitWritten(QDeadlineTimer(1500)));
    EXPECT_TRUE(QDir(target.path()).isEmpty());

    // With the link gone the path is free and the writer can make a real file there. No new row
    // follows, so it has to try again unprompted.
    ASSERT_TRUE(QFile::remove(settings.SqliteFile));
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait)));
    EXPECT_EQ(Readings(settings.SqliteFile, session.Description().Id), 3);
    const QStringList said = faults.Said();
    // At least two attempts were made, one refused and one that succeeded, but the refusal is said
    // once.
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said.front().contains(QStringLiteral("символическая ссылка")))
        << said.front().toStdString();
}

// Another program that removes the journal's log under the writer's connection (as a process
// that took itself for the journal's last user does) makes the writer's next write one it cannot
// confirm: said once, and the rows written again into the journal as it now stands.
TEST(JournalWriter, AWriteIntoAJournalRemovedUnderItIsSaidAndWrittenAgain)
{
    QTemporaryDir dir;
    const JournalSettings settings = Settings(dir, nullptr);
    ScanSession session;
    JournalWriter writer(settings);
    Faults faults(writer);
    writer.Attach(session);
    session.Begin(TestScan());
    session.Announce(TestReading(1));
    // Reading 1 is written before the files are removed, so the writer's connection is open and
    // both files exist.
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait)));
    // On a Unix system removing an open file takes only its name away: the writer's handles go on
    // working, so a write can seem to succeed and yet be absent from the journal others open. That
    // is why the writer must check its writes.
    ASSERT_TRUE(QFile::remove(JournalLogFile(settings.SqliteFile)));
    ASSERT_TRUE(QFile::remove(JournalIndexFile(settings.SqliteFile)));
    for (int seq = 2; seq <= 4; ++seq)
        session.Announce(TestReading(seq));
    session.Finish(ScanEnd::Stopped, 4100);
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait)));
    EXPECT_TRUE(writer.Close());

    const QString id = IdText(session.Description().Id);
    // Reading 1 is left out: it was written before the removal and may have stood only in the log
    // that was removed. Readings 2–4 came after it and must all be there.
    EXPECT_EQ(
        QueryValue(QStringLiteral("QSQLITE"), settings.SqliteFile,
            QStringLiteral("SELECT COUNT(*) FROM readings WHERE scan_id = ? AND seq >= 2"), { id })
            .toInt(),
        3);
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), settings.SqliteFile,
                  QStringLiteral("SELECT ended_by FROM scans WHERE id = ?"), { id })
                  .toString(),
        QStringLiteral("Stopped"));
    const QStringList said = faults.Said();
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said.front().contains(QStringLiteral("не подтверждена")))
        << said.front().toStdString();
}

// The station journal's indexings, read through a connection of the test's own.
std::vector<PendingIndex> Pending(const QString& file)
{
    // A unique name keeps this connection apart from the writer's, which may be open on the same
    // file. The inner block ends db before removeDatabase, because Qt warns about a connection
    // that is still in use when removed.
    const QString name = QUuid::createUuid().toString();
    std::vector<PendingIndex> pending;
    {
        QSqlDatabase db = OpenStationJournal(file, name);
        pending = PendingIndexes(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return pending;
}

// Counts rows, and each tube has a row of its own, so this is the number of scans only for scans
// of one tube, such as RecordedScansInOneFolder makes.
int ScanCount(const QString& file)
{
    return QueryValue(QStringLiteral("QSQLITE"), file, QStringLiteral("SELECT COUNT(*) FROM scans"))
        .toInt();
}

// The scans in a journal another connection may be making; 0 while it has none.
int ScansSoFar(const QString& file)
{
    // SQLite creates a missing file when it opens one for writing, which would put an empty
    // journal in the writer's way. This check and the read-only option below keep the poll from
    // doing that.
    if (!QFileInfo::exists(file))
        return 0;
    const QString name = QUuid::createUuid().toString();
    int scans = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            // The table may not exist yet or may be locked; either counts as no scans, and the
            // caller asks again. QueryValue would not do here, as it records a failed open or
            // query as a test failure.
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM scans")) && query.next())
                scans = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return scans;
}

// A close while the data folder is read into an empty journal, and a folder's indexing asked
// behind it, lose nothing: the close ends the indexing at the next scan, and the next start
// reads the rest, once.
TEST(JournalWriter, AnIndexingCutShortByTheCloseIsCompletedAtTheNextStart)
{
    QTemporaryDir data;
    constexpr int kScans = 12;
    RecordedScansInOneFolder(data.path(), kScans);
    // The twelve scans start within the minute of TestScan's own start, so this is the one folder
    // that holds them all. It is thus covered by both requests, the data folder's and its own.
    const QString folder = ScanDirFor(data.path(), TestScan().Start);
    QTemporaryDir dir;
    const JournalSettings settings = Settings(dir, nullptr);
    {
        JournalWriter writer(settings);
        writer.IndexWhenEmpty(data.path());
        writer.Index(folder);
        // closed once the indexing is under way
        EXPECT_TRUE(WaitUntil(
            [&] { return ScansSoFar(settings.SqliteFile) > 0; }, std::chrono::milliseconds(kWait)));
        writer.Close();
    }
    // Not a strict less: on a fast machine the indexing may be through before the close comes.
    // What counts is the state after the second start, whichever way this went.
    EXPECT_LE(ScanCount(settings.SqliteFile), kScans);

    JournalWriter writer(settings);
    // Asked again as at any start, but the journal now has scans in it; the rest is read because
    // the first writer left its indexings marked as pending.
    writer.IndexWhenEmpty(data.path());
    // a folder's scans read again from their records: slow under a sanitizer on a busy machine
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(4 * kWait)));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(ScanCount(settings.SqliteFile), kScans);
    // 12 × 3 = 36, although the folder was asked for twice: reading a scan again must not add its
    // readings a second time.
    EXPECT_EQ(QueryValue(QStringLiteral("QSQLITE"), settings.SqliteFile,
                  QStringLiteral("SELECT COUNT(*) FROM readings"))
                  .toInt(),
        kScans * 3);
    EXPECT_TRUE(Pending(settings.SqliteFile).empty());
}

// The next start goes on with an indexing cut short: the data folder's first one for the scans
// the journal lacks (a row written meanwhile stands), a folder's own read whole again.
TEST(JournalWriter, AResumedIndexingReadsWhatTheJournalLacksAndRereadsAFolderAskedFor)
{
    QTemporaryDir data;
    // Five scans in the folder of 07:09 and two in that of 07:10, so the two kinds of pending
    // indexing can be told apart by their scans.
    const std::vector<QUuid> first = RecordedScansInOneFolder(data.path(), 5, 9);
    const std::vector<QUuid> second = RecordedScansInOneFolder(data.path(), 2, 10);
    QTemporaryDir dir;
    const JournalSettings settings = Settings(dir, nullptr);
    const QString name = QUuid::createUuid().toString();
    {
        // The interrupted state is built by hand through the journal's own functions, without a
        // writer, so it does not depend on when a close happens to arrive.
        QSqlDatabase db = OpenStationJournal(settings.SqliteFile, name);
        int asked = 0;
        // The callback lets the indexing go on twice and stops it from the third asking on, which
        // leaves one of the seven scans read. The next call then reads the second folder whole,
        // giving the 1 + 2 checked below.
        IndexScanFolders(data.path(), db, settings.Station, false, [&] { return ++asked > 2; });
        IndexScanFolders(ScanDirFor(data.path(), QDateTime(QDate(2026, 12, 25), QTime(7, 10))), db,
            settings.Station, false);
        // Two edits with opposite fates: the changed note must survive, since the data folder's
        // indexing leaves existing rows alone, while the removed end must come back, since the
        // folder asked for is read again. An UPDATE that matches no row also succeeds, so the
        // checks at the end show whether the rows were there.
        QSqlQuery change(db);
        ASSERT_TRUE(change.exec(QStringLiteral("UPDATE scans SET note = 'живая' WHERE id = '%1'")
                                    .arg(IdText(first[0]))));
        ASSERT_TRUE(change.exec(QStringLiteral("UPDATE scans SET ended_by = NULL WHERE id = '%1'")
                                    .arg(IdText(second[1]))));
        // Releases the statement, so that it does not hold the connection when it is closed.
        change.finish();
        // The flag tells the two kinds apart: true for the data folder's first indexing, which
        // adds only what is lacking, false for a single folder that is to be read again in full.
        MarkIndexPending(db, { data.path(), true });
        MarkIndexPending(
            db, { ScanDirFor(data.path(), QDateTime(QDate(2026, 12, 25), QTime(7, 10))), false });
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    ASSERT_EQ(ScanCount(settings.SqliteFile), 1 + 2);

    JournalWriter writer(settings);
    writer.IndexWhenEmpty(data.path());
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(kWait)));
    EXPECT_TRUE(writer.Close());
    // 5 + 2: the four scans not read before are added, and the three already there are not
    // doubled.
    EXPECT_EQ(ScanCount(settings.SqliteFile), 7);
    const auto value = [&](const char* sql, const QUuid& id) {
        return QueryValue(QStringLiteral("QSQLITE"), settings.SqliteFile, QString::fromLatin1(sql),
            { IdText(id) })
            .toString();
    };
    EXPECT_EQ(value("SELECT note FROM scans WHERE id = ?", first[0]), QStringLiteral("живая"));
    EXPECT_EQ(value("SELECT ended_by FROM scans WHERE id = ?", second[1]), QStringLiteral("Lange"));
    EXPECT_TRUE(Pending(settings.SqliteFile).empty());
}

// Another program holding the station's file past the close's wait: the close gives the rows
// up and says so instead of waiting on, and its thread is joined, not left behind.
TEST(JournalWriter, AStationFileHeldPastTheCloseIsGivenUpAndTheWriterJoined)
{
    QTemporaryDir dir;
    const JournalSettings settings = Settings(dir, nullptr);
    {
        // Makes the station's file beforehand and lets go of it, so the writer under test finds a
        // finished journal and has only the lock in its way.
        JournalWriter opened(settings);
        ASSERT_TRUE(opened.WaitWritten(QDeadlineTimer(kWait)));
    }
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase holder = OpenStationJournal(settings.SqliteFile, name);
        QSqlQuery lock(holder);
        // An exclusive transaction keeps other connections from writing until it ends, which here
        // is the ROLLBACK after the writer is gone.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        {
            JournalWriter writer(settings);
            // Called directly, with no session attached: one scan row is enough to have something
            // that cannot be written.
            writer.ScanStarted(TestScan());
            // The close must return false after its short wait. The inner block then destroys the
            // writer with the lock still held, so joining its thread cannot depend on the file
            // being released.
            EXPECT_FALSE(writer.Close(std::chrono::milliseconds(100)));
        }
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(name);
    // The row given up must not appear once the lock is gone: no thread is left that could still
    // write it.
    EXPECT_EQ(ScanCount(settings.SqliteFile), 0);
}

// A server frozen mid-statement (SIGSTOP: its connections open, nothing answers) holds neither
// the writer's close nor the exit: the sender's socket is shut down, its thread joined, the
// station's program exits 0, and what the server did not get waits in the outbox.
TEST(JournalWriter, AServerSilentMidStatementHoldsNeitherTheCloseNorTheExit)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("station.sqlite"));
    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(STATION_CHILD),
        { file, server.ConnectionString(), QStringLiteral("Пост 1"), QStringLiteral("5"),
            QStringLiteral("pause") });
    // The station says "sent" only when its first scan is on the server, so the connection is open
    // and in use by the time the server is frozen.
    ASSERT_TRUE(station.waitForReadyRead(60000));
    ASSERT_EQ(station.readLine().trimmed(), "sent");
    // Resumes the server on every way out, including an ASSERT that returns early. Declared after
    // server, it is destroyed first, so the server is running again when its own teardown begins.
    struct Frozen
    {
        PostgresServer& Server;
        ~Frozen() { Server.Resume(); }
    } frozen { server };
    server.Pause();
    // The station waits for one line, whatever it says, and then journals its second scan to a
    // server that no longer answers.
    station.write("go\n");
    ASSERT_TRUE(station.waitForFinished(60000));
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    const QByteArray closed = station.readAll().trimmed();
    // Zero means two things at once: Close returned true, so the station's file is complete, and
    // the process has as many threads as before the writer was made.
    EXPECT_EQ(station.exitCode(), 0) << closed.toStdString();
    ASSERT_TRUE(closed.startsWith("closed ")) << closed.toStdString();
    // the station's file at once, a second for the sender, then its cut: never a statement's
    // timeout nor a connection's
    EXPECT_LT(closed.mid(7).toInt(), 5000) << closed.toStdString();
    // The second scan was made entirely while the server was frozen, so its rows must still be
    // waiting.
    EXPECT_GT(QueryValue(QStringLiteral("QSQLITE"), file,
                  QStringLiteral("SELECT COUNT(*) FROM journal_outbox"))
                  .toInt(),
        0);
    // Two scans of 5 readings each: the station's file has both, though the server confirmed only
    // the first.
    EXPECT_EQ(
        QueryValue(QStringLiteral("QSQLITE"), file, QStringLiteral("SELECT COUNT(*) FROM readings"))
            .toInt(),
        10);
}

} // namespace
