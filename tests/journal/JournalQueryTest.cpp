/*
 * Checks what the journal's readers return for filters, for one scan's row and readings, and for a
 * whole listing. The JournalQuery tests run twice, on a station's SQLite file and on a PostgreSQL
 * server, and must give the same answers. SetUp opens the journal and fills it with five scans,
 * and tests that need more rows add them on the same connection. The JournalListing tests go
 * through ListJournal instead, which opens the connection itself from the settings and chooses
 * between the server and the station's file.
 */
#include "journal/JournalQuery.h"
#include "common/JournalRows.h"
#include "common/PostgresServer.h"
#include "common/SqlWarnings.h"
#include "journal/JournalConnection.h"
#include "settings/JournalPlace.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// Used both as a scan's note and as a search, so the search has to find it as plain text and leave
// the scans table standing.
const QString kInjection = QStringLiteral("'); DROP TABLE scans; --");

// Five scans whose texts, days and verdicts tell them apart; their notes name them.
void FillJournal(QSqlDatabase& db)
{
    // more is taken by value, so the three named texts can be added to it; they replace any entry
    // of the same name. Notes are read as UTF-8, while the start and the verdict hold only ASCII.
    const auto scan
        = [&](const char* note, const char* started, const char* verdict, QVariantMap more = {}) {
              more[QStringLiteral("note")] = QString::fromUtf8(note);
              more[QStringLiteral("started_at")] = QString::fromLatin1(started);
              more[QStringLiteral("verdict")] = QString::fromLatin1(verdict);
              InsertScan(db, more);
          };
    scan("первая", "2026-12-20T09:00:00.000+03:00", "complies",
        { { "sample_id", "123/45" }, { "operator", "Иванов И. И." }, { "batch", "П-7" } });
    // This start and the next are one millisecond apart across local midnight. In UTC they are
    // 20:59:59.999 and 21:00:00.000 on the same 21st, so a filter working on UTC dates would put
    // both on one day.
    scan("вторая", "2026-12-21T23:59:59.999+03:00", "fails",
        { { "sample_id", "124/45" }, { "operator", "Петрова" }, { "laboratory", "ОТК" } });
    scan("третья 100%", "2026-12-22T00:00:00.000+03:00", "no_norm",
        { { "method", "ГОСТ 5964" }, { "station", "ПК-2" } });
    scan(kInjection.toUtf8().constData(), "2026-12-23T12:00:00.000+03:00", "demo");
    // The operator is in capitals on purpose: SQLite's own LIKE folds the case of ASCII letters
    // only, so finding this scan by "иванов" takes more than that.
    scan("пятая_", "2026-12-24T08:30:00.000+03:00", "complies", { { "operator", "ИВАНОВ" } });
}

// Builds a filter in which each argument left out sets no limit: an empty text, an invalid date
// for an open end, and no value for the verdict. The verdict is optional, so an empty verdict can
// be told from none.
JournalFilter F(
    const QString& text = {}, QDate from = {}, QDate to = {}, std::optional<QString> verdict = {})
{
    JournalFilter filter;
    filter.Text = text;
    filter.From = from;
    filter.To = to;
    filter.Verdict = verdict;
    return filter;
}

// Keeps the order of the scans, so comparing two lists of notes checks the sorting as well as the
// selection.
QStringList Notes(const std::vector<JournalScan>& scans)
{
    QStringList notes;
    for (const JournalScan& s : scans)
        notes << s.Note;
    return notes;
}

// The parameter, "station" or "server", picks the database, and the tests work through db_ without
// caring which it is, save where the two store a value differently.
class JournalQuery : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // A start's local date counts, and the stations' zone is the reader's.
        qputenv("TZ", "Europe/Moscow");
        if (IsServer()) {
            server_.emplace();
            ASSERT_TRUE(server_->Problem().isEmpty()) << server_->Problem().toStdString();
            db_ = OpenServerJournal(server_->ConnectionString(), name_);
        } else {
            db_ = OpenStationJournal(dir_.filePath(QStringLiteral("journal.sqlite")), name_);
        }
        FillJournal(db_);
    }
    // The connection is closed and db_ replaced by an empty handle before removeDatabase, since Qt
    // wants no handle left on a connection being removed. All this happens while the file and the
    // server still exist, as members are destroyed only after TearDown.
    void TearDown() override
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool IsServer() const { return QString::fromLatin1(GetParam()) == QLatin1String("server"); }

    QTemporaryDir dir_;
    // Filled only in server runs, so a station run starts no PostgreSQL.
    std::optional<PostgresServer> server_;
    // A fresh name for each test, because Qt's connections are registered by name for the whole
    // process.
    const QString name_ = QUuid::createUuid().toString();
    QSqlDatabase db_;
};

TEST_P(JournalQuery, FiltersByTextDatesAndVerdictWithValuesBound)
{
    // Words are split at spaces, a double space adds no empty word, and each word may match a
    // different field: "иванов" finds the operator and "П-7" the batch, which leaves only the
    // first scan. In the last case "иванов" with "complies" gives the first and fifth scans, and
    // the start date of 21 December drops the first, of the 20th.
    const struct
    {
        const char* what;
        JournalFilter filter;
        QStringList notes; // newest first
    } cases[] = {
        { "everything", F(), { "пятая_", kInjection, "третья 100%", "вторая", "первая" } },
        { "case and letters aside", F(QStringLiteral("иванов")), { "пятая_", "первая" } },
        { "every word in some field", F(QStringLiteral("иванов  П-7")), { "первая" } },
        { "the station, laboratory and method are searched", F(QStringLiteral("пк-2 5964")),
            { "третья 100%" } },
        { "a sample", F(QStringLiteral("124/45")), { "вторая" } },
        { "wildcards are letters", F(QStringLiteral("%")), { "третья 100%" } },
        { "an underscore too", F(QStringLiteral("_")), { "пятая_" } },
        { "SQL in the search is text", F(kInjection), { kInjection } },
        { "a quote alone", F(QStringLiteral("'")), { kInjection } },
        { "both ends of the range are in it", F({}, QDate(2026, 12, 21), QDate(2026, 12, 22)),
            { "третья 100%", "вторая" } },
        { "from a day on", F({}, QDate(2026, 12, 24), {}), { "пятая_" } },
        { "up to a day", F({}, {}, QDate(2026, 12, 20)), { "первая" } },
        { "a verdict", F({}, {}, {}, QStringLiteral("complies")), { "пятая_", "первая" } },
        { "a verdict no scan has", F({}, {}, {}, QStringLiteral("' OR 1=1 --")), {} },
        { "all together",
            F(QStringLiteral("иванов"), QDate(2026, 12, 21), {}, QStringLiteral("complies")),
            { "пятая_" } },
    };
    for (const auto& c : cases) {
        // Names the case in a failure, as all of them share the one line that compares.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Notes(QueryScans(db_, c.filter)), c.notes);
    }
    EXPECT_EQ(QueryScans(db_).size(), 5u) << "the table is whole after SQL was searched for";
}

TEST_P(JournalQuery, GivesTheRowAsStoredAndTheReadingsInTheirOrder)
{
    // The values differ from field to field, so a column read into the wrong member shows up.
    // InsertScan returns the new id, which the readings are tied to.
    const QString id = InsertScan(db_,
        { { "started_at", "2026-12-25T07:09:40.123+03:00" }, { "note", "полная" },
            { "period_s", 10 }, { "temperature", 20.25 }, { "norm_min", 15 }, { "demo", false },
            { "ended_by", "Lange" }, { "elapsed_ms", 754321 }, { "lange_ms", 750007 },
            { "lange_interpolated_ms", 746512 }, { "verdict", "fails" },
            { "report_file", "/data/2026-12-25 07-09/отчёт 07-09-40.pdf" } });
    // Twelve readings whose hue starts at 350 and grows by 3.25, so it passes 360 on the way. The
    // second scan's three readings must not turn up among them.
    InsertReadings(db_, id, 12, 350, 3.25);
    const QString other = InsertScan(db_, { { "note", "другая" } });
    InsertReadings(db_, other, 3, 100);

    const std::vector<JournalScan> scans = QueryScans(db_, F(QStringLiteral("полная")));
    ASSERT_EQ(scans.size(), 1u);
    const JournalScan& s = scans.front();
    EXPECT_EQ(s.Id, id);
    // 07:09:40.123 at +03:00 is 04:09:40.123 UTC. QDateTime compares instants, so the zone each
    // side is held in does not matter.
    EXPECT_EQ(s.StartedAt, QDateTime::fromString("2026-12-25T04:09:40.123Z", Qt::ISODateWithMs));
    EXPECT_EQ(s.NormMin, 15);
    EXPECT_EQ(s.EndedBy, QStringLiteral("Lange"));
    EXPECT_EQ(s.ElapsedMs, 754321);
    EXPECT_EQ(s.LangeMs, 750007);
    EXPECT_EQ(s.LangeInterpolatedMs, 746512);
    EXPECT_EQ(s.ReportFile, QStringLiteral("/data/2026-12-25 07-09/отчёт 07-09-40.pdf"));
    // Values runs parallel to ScanColumns, and the lookup below uses one index for both, so the
    // sizes must agree before it runs.
    ASSERT_EQ(s.Values.size(), ScanColumns().size());
    // Finds a column's text by name. An unknown name gives a text of its own, because an empty one
    // would pass for NULL.
    const auto value = [&](const char* column) {
        for (size_t i = 0; i < ScanColumns().size(); ++i)
            if (qstrcmp(ScanColumns()[i].Name, column) == 0)
                return JournalValueText(s.Values[i], ScanColumns()[i].Type);
        return QStringLiteral("no such column");
    };
    // The instant is kept; the server gives it back in the reader's zone.
    EXPECT_EQ(QDateTime::fromString(value("started_at"), Qt::ISODateWithMs), s.StartedAt);
    // SQLite keeps the start as the text that was written, offset included, so only there can the
    // exact characters be expected.
    if (!IsServer()) {
        EXPECT_EQ(value("started_at"), QStringLiteral("2026-12-25T07:09:40.123+03:00"));
    }
    EXPECT_EQ(value("temperature"), QStringLiteral("20.25"));
    EXPECT_EQ(value("demo"), QStringLiteral("false"));
    EXPECT_EQ(value("camera"), QString()) << "NULL";
    EXPECT_TRUE(s.Values[size_t(ScanColumns().size() - 1)].isNull());

    const std::vector<ScanReading> readings = QueryReadings(db_, id);
    ASSERT_EQ(readings.size(), 12u);
    for (size_t i = 0; i < readings.size(); ++i) {
        // Reading 4, for example, is due at 4 * 10000 + 7 = 40007 ms; another order would break
        // this at once.
        EXPECT_EQ(readings[i].ElapsedMs, int64_t(i) * 10000 + 7);
        EXPECT_DOUBLE_EQ(readings[i].Hue, std::fmod(350 + 3.25 * double(i), 360.0));
    }
    // 350 + 4 * 3.25 = 363, which wraps round to 3.
    EXPECT_EQ(readings[4].Hue360, 3);
    EXPECT_EQ(readings[1].Sample.G, 101);
    EXPECT_EQ(readings[1].White.R, 240);
    // Counts the marks as well as checking the place, so a second mark elsewhere would fail.
    // Reading 10 has 350 + 32.5 = 382.5, which wraps to 22.5.
    int marked = 0;
    for (const ScanReading& r : readings)
        marked += r.LangeNow;
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(readings[10].LangeNow) << "hue 22.5";
    EXPECT_TRUE(QueryReadings(db_, QUuid::createUuid().toString(QUuid::WithoutBraces)).empty());
}

// A sample's result reaches each tube of it: the results row of tube 1's scan and the sample
// (its tube and the parallels give the sample); the method and the grade filter case aside.
TEST_P(JournalQuery, EachTubeTakesItsSamplesResultAndTheMethodAndGradeFilter)
{
    // scan_id takes the type of the scans' ids in each database, since PostgreSQL does not compare
    // a UUID with a TEXT column without a cast.
    const QString uuid = IsServer() ? QStringLiteral("UUID") : QStringLiteral("TEXT");
    QSqlQuery create(db_);
    ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS results (scan_id %1, "
                                           "sample INTEGER, result_min REAL, verdict TEXT)")
                                .arg(uuid)))
        << create.lastError().text().toStdString();
    // With two parallels, tubes 1 and 2 make up sample 1, and tube 3 begins sample 2. All three
    // scans share one start, so the start alone cannot give the order t1, t2, t3 expected below.
    const QVariantMap common { { "started_at", "2026-12-25T09:00:00.000+03:00" },
        { "method", "ГОСТ Р 55878-2013" }, { "grade", "Экстра" }, { "parallels", 2 },
        { "verdict", "complies" } };
    QVariantMap first = common;
    first[QStringLiteral("note")] = QStringLiteral("t1");
    const QString scan = InsertScan(db_, first);
    for (int tube = 2; tube <= 3; ++tube) {
        QVariantMap more = common;
        more[QStringLiteral("tube")] = tube;
        // Later tubes point at tube 1's scan, whose id is also the one the results rows carry.
        more[QStringLiteral("tube_of")] = scan;
        more[QStringLiteral("note")] = QStringLiteral("t%1").arg(tube);
        InsertScan(db_, more);
    }
    InsertRow(db_, QStringLiteral("results"),
        { { "scan_id", scan }, { "sample", 1 }, { "result_min", 21.0 },
            { "verdict", "соответствует сорту «Экстра»" } });
    // Sample 2 has a row but no figure in it, so its ResultMin must come back empty rather than as
    // 0.
    InsertRow(db_, QStringLiteral("results"), { { "scan_id", scan }, { "sample", 2 } });

    JournalFilter grade;
    grade.Method = QStringLiteral("гост р 55878-2013");
    grade.Grade = QStringLiteral("ЭКСТРА");
    const std::vector<JournalScan> rows = QueryScans(db_, grade);
    ASSERT_EQ(Notes(rows), (QStringList { "t1", "t2", "t3" }));
    EXPECT_EQ(rows[0].ResultMin, std::optional<double>(21.0));
    EXPECT_EQ(rows[1].ResultMin, std::optional<double>(21.0)) << "tube 2 is sample 1's parallel";
    EXPECT_EQ(rows[1].ResultVerdict, QStringLiteral("соответствует сорту «Экстра»"));
    EXPECT_EQ(rows[2].Sample, 2);
    EXPECT_FALSE(rows[2].ResultMin) << "sample 2 has no result";
    grade.Grade = QStringLiteral("высший");
    EXPECT_TRUE(QueryScans(db_, grade).empty());
    // A scan without results must stay in the listing; if it were dropped, front() would have no
    // element to return.
    EXPECT_FALSE(QueryScans(db_, F(QStringLiteral("первая"))).front().ResultMin)
        << "a scan without a results row";
}

INSTANTIATE_TEST_SUITE_P(Both, JournalQuery, ::testing::Values("station", "server"));

// Walks through the ways a listing can do without the server: no local file yet, a local file with
// a scan, and a caller that refuses the fallback.
TEST(JournalListing, AServerAwayGivesTheStationsScansWithANoticeOrARefusal)
{
    QTemporaryDir dir;
    JournalSettings settings;
    settings.SqliteFile = dir.filePath(QStringLiteral("journal.sqlite"));
    // No server listens on a socket in an empty folder: refused at once.
    settings.Server
        = QStringLiteral("host=%1 port=5 dbname=lange user=tech password=geheim").arg(dir.path());
    settings.Station = QStringLiteral("ПК-1");

    JournalListing empty = ListJournal(settings, {});
    EXPECT_TRUE(empty.Scans.empty());
    EXPECT_FALSE(QFileInfo::exists(settings.SqliteFile)) << "reading makes no journal";

    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = OpenStationJournal(settings.SqliteFile, name);
        InsertScan(db, { { "note", "своя" } });
    }
    QSqlDatabase::removeDatabase(name);
    const JournalListing listing = ListJournal(settings, {});
    EXPECT_FALSE(listing.FromServer);
    EXPECT_EQ(Notes(listing.Scans), QStringList { "своя" });
    EXPECT_TRUE(listing.Notice.contains(QStringLiteral("недоступен")))
        << listing.Notice.toStdString();
    // The notice says which journal is shown, and the password from the connection string must not
    // appear in it.
    EXPECT_TRUE(listing.Notice.endsWith(QStringLiteral("Показан журнал этой станции.")));
    EXPECT_FALSE(listing.Notice.contains(QStringLiteral("geheim")));

    // The same settings that fell back a moment ago now throw, because the caller asked for the
    // server or nothing.
    EXPECT_THROW(ListJournal(settings, {}, ServerFallback::Refuse), JournalError);
    // With no server set but a setting that was not understood, Refuse throws as well, while the
    // default still lists the station's one scan.
    settings.Server.clear();
    settings.Problem = QStringLiteral("[Journal] Database=«mysql:x» не понята");
    EXPECT_THROW(ListJournal(settings, {}, ServerFallback::Refuse), JournalError);
    EXPECT_EQ(ListJournal(settings, {}).Scans.size(), 1u);
}

TEST(JournalListing, TheServerListsEveryStation)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = OpenServerJournal(server.ConnectionString(), name);
        InsertScan(db, { { "station", "ПК-1" } });
        InsertScan(db, { { "station", "ПК-2" } });
    }
    QSqlDatabase::removeDatabase(name);
    QTemporaryDir dir;
    JournalSettings settings;
    settings.SqliteFile = dir.filePath(QStringLiteral("journal.sqlite"));
    settings.Server = server.ConnectionString();
    const JournalListing listing = ListJournal(settings, {});
    EXPECT_TRUE(listing.FromServer);
    EXPECT_TRUE(listing.Notice.isEmpty());
    // A set, because the test is about which stations appear, not about the order of their scans.
    std::set<QString> stations;
    for (const JournalScan& s : listing.Scans)
        stations.insert(s.Station);
    EXPECT_EQ(stations, (std::set<QString> { "ПК-1", "ПК-2" }));
}

} // namespace
