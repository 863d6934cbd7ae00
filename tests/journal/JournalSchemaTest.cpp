/*
 * Checks that EnsureJournalSchema creates the journal's tables, completes older ones, leaves
 * complete ones alone and refuses a newer schema, on SQLite and on PostgreSQL. The helpers take a
 * driver and a target, so one set of checks serves both databases, and WithDatabase gives each
 * check a connection of its own. One more test enters the server as a role that may not create
 * tables. The last compares the spreadsheet column lists with the schema's and needs no database.
 */
#include "journal/JournalSchema.h"
#include "common/PostgresServer.h"
#include "common/SqlWarnings.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs body on a fresh connection to the database, and closes it afterwards.
void WithDatabase(
    const QString& driver, const QString& target, const std::function<void(QSqlDatabase&)>& body)
{
    // A unique name keeps this connection apart from others in the process. The block after it
    // ends the life of the handle before removeDatabase, as Qt requires.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        // For PostgreSQL the target is a whole connection string passed as options; for SQLite it
        // is the path of the file.
        if (driver == QLatin1String("QPSQL"))
            db.setConnectOptions(target);
        else
            db.setDatabaseName(target);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        // A failed ASSERT inside body leaves only body, so the connection is still closed and
        // removed.
        body(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Expects an empty database, as it checks the exact columns and the single version row that the
// first call leaves behind.
void ExpectSchemaMadeOnceAndKept(const QString& driver, const QString& target)
{
    WithDatabase(driver, target, [](QSqlDatabase& db) {
        EnsureJournalSchema(db);
        EnsureJournalSchema(db); // a second start finds its tables
        for (const auto& [table, columns] :
            { std::pair { QStringLiteral("scans"), ColumnNames(ScanColumns()) },
                std::pair { QStringLiteral("readings"), ColumnNames(ReadingColumns()) } }) {
            const QSqlRecord record = db.record(table);
            QStringList names;
            for (int i = 0; i < record.count(); ++i)
                names << record.fieldName(i);
            // Compares whole lists, so a missing, extra or misplaced column fails, not just a
            // wrong name.
            EXPECT_EQ(names, columns) << table.toStdString();
        }
        QSqlQuery versions(QStringLiteral("SELECT version FROM journal_schema"), db);
        ASSERT_TRUE(versions.next());
        // The version must be in the table once although the schema was ensured twice above.
        EXPECT_EQ(versions.value(0).toInt(), kJournalSchemaVersion);
        EXPECT_FALSE(versions.next()) << "the version is recorded once";

        // a journal of a later program is left alone
        QSqlQuery(QStringLiteral("INSERT INTO journal_schema (version) VALUES (%1)")
                      .arg(kJournalSchemaVersion + 1),
            db);
        // The higher number now stands beside the current one, so the check has to notice it among
        // several rows. The exception is caught by hand because its text is examined too.
        try {
            EnsureJournalSchema(db);
            ADD_FAILURE() << "a newer schema was taken";
        } catch (const JournalError& error) {
            EXPECT_TRUE(error.Text().contains(QStringLiteral("более новой версией")))
                << error.what();
        }
    });
}

// A journal an earlier version made, with fewer columns and a row, gains the columns it lacks and
// keeps its row.
void ExpectOlderJournalGainsItsColumns(const QString& driver, const QString& target)
{
    // The tables are made by hand with version 0 and four columns of scans, and there is no
    // readings table at all.
    WithDatabase(driver, target, [](QSqlDatabase& db) {
        for (const char* statement : { "CREATE TABLE journal_schema (version INTEGER NOT NULL)",
                 "INSERT INTO journal_schema (version) VALUES (0)",
                 "CREATE TABLE scans (id TEXT NOT NULL, station TEXT NOT NULL, "
                 "started_at TEXT NOT NULL, note TEXT, PRIMARY KEY (id))",
                 "INSERT INTO scans (id, station, started_at, note) VALUES "
                 "('00000000-0000-0000-0000-000000000001', 's1', '2026-12-25', 'kept')" })
            ASSERT_TRUE(QSqlQuery(db).exec(QString::fromLatin1(statement))) << statement;
        EnsureJournalSchema(db);
        const QSqlRecord record = db.record(QStringLiteral("scans"));
        // Only the presence of each column is checked, not its place: added columns go to the end
        // of a table, so the order can differ from that of a new journal.
        for (const QString& name : ColumnNames(ScanColumns()))
            EXPECT_TRUE(record.contains(name)) << name.toStdString();
        // The note was there before and must survive; tube is a column the old row did not have,
        // so it reads as NULL.
        QSqlQuery kept(QStringLiteral("SELECT note, tube FROM scans"), db);
        ASSERT_TRUE(kept.next());
        EXPECT_EQ(kept.value(0).toString(), QStringLiteral("kept"));
        EXPECT_TRUE(kept.value(1).isNull());
    });
}

TEST(JournalSchema, OlderJournalsGainTheirMissingColumns)
{
    QTemporaryDir dir;
    ExpectOlderJournalGainsItsColumns(
        QStringLiteral("QSQLITE"), dir.filePath(QStringLiteral("journal.sqlite")));
    PostgresServer server;
    // Stops the test when no server could be started, and shows the reason the server gave.
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    ExpectOlderJournalGainsItsColumns(QStringLiteral("QPSQL"), server.ConnectionString());
}

TEST(JournalSchema, SqliteFileGetsItsTablesOnceAndRefusesANewerSchema)
{
    QTemporaryDir dir;
    ExpectSchemaMadeOnceAndKept(
        QStringLiteral("QSQLITE"), dir.filePath(QStringLiteral("journal.sqlite")));
}

TEST(JournalSchema, PostgresServerGetsItsTablesOnceAndRefusesANewerSchema)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    ExpectSchemaMadeOnceAndKept(QStringLiteral("QPSQL"), server.ConnectionString());
}

} // namespace

namespace {

// A station's role may read and write the lab's tables but not create any: the journal an
// administrator made is taken as it stands.
TEST(JournalSchema, StationRoleWithoutTheRightToCreateUsesTheTablesMadeForIt)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    WithDatabase(QStringLiteral("QPSQL"), server.ConnectionString(), [](QSqlDatabase& db) {
        // The tables are made first under the server's own user, because the role created next
        // could not make them.
        EnsureJournalSchema(db);
        // The right to create is taken from PUBLIC, which includes every role, so station2 has it
        // from nowhere. It is then granted just what a station needs on the tables, with no right
        // to delete.
        for (const char* statement :
            { "CREATE ROLE station2 LOGIN", "REVOKE CREATE ON SCHEMA public FROM PUBLIC",
                "GRANT SELECT ON journal_schema TO station2",
                "GRANT SELECT, INSERT, UPDATE ON scans, readings, stations, manifests TO "
                "station2" }) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QString::fromLatin1(statement)))
                << statement << ": " << query.lastError().text().toStdString();
        }
    });
    // Only the user changes; the server and database stay the same. If the text were not found,
    // the connection would keep the first user, and the refused CREATE TABLE below would expose
    // that.
    QString station = server.ConnectionString();
    station.replace(
        QStringLiteral("user=") + PostgresServer::User(), QStringLiteral("user=station2"));
    WithDatabase(QStringLiteral("QPSQL"), station, [](QSqlDatabase& db) {
        EXPECT_NO_THROW(EnsureJournalSchema(db));
        QSqlQuery create(db);
        EXPECT_FALSE(create.exec(QStringLiteral("CREATE TABLE other (x INTEGER)")))
            << "the role was meant to have no right to create";
    });
}

// The spreadsheet formats' titles follow the columns: one each, in their order, none twice.
TEST(JournalSchema, EverySheetTitleStandsForItsScansColumn)
{
    const std::vector<JournalColumn>& columns = ScanColumns();
    // Both lists are read with one index below, so a difference in length must end the test here.
    ASSERT_EQ(std::size(kScanSheetColumns), columns.size());
    QStringList titles;
    for (size_t i = 0; i < columns.size(); ++i) {
        // Compares the characters of the names, not their addresses; the two tables hold separate
        // pointers.
        EXPECT_STREQ(kScanSheetColumns[i].Name, columns[i].Name) << i;
        titles << QString::fromUtf8(kScanSheetColumns[i].Title);
        // only a count of milliseconds reads as minutes
        if (kScanSheetColumns[i].Value == SheetValue::Minutes) {
            EXPECT_EQ(columns[i].Type, JournalType::BigInt) << columns[i].Name;
        }
    }
    // Dropping repeated titles shortens the list, so an unchanged length means that no title
    // occurs twice.
    titles.removeDuplicates();
    EXPECT_EQ(titles.size(), qsizetype(columns.size()));

    // The same agreement for the results sheet, whose titles are collected apart, so a title may
    // appear on both sheets.
    const std::vector<JournalColumn>& results = ResultColumns();
    ASSERT_EQ(std::size(kResultSheetColumns), results.size());
    QStringList resultTitles;
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_STREQ(kResultSheetColumns[i].Name, results[i].Name) << i;
        resultTitles << QString::fromUtf8(kResultSheetColumns[i].Title);
    }
    resultTitles.removeDuplicates();
    EXPECT_EQ(resultTitles.size(), qsizetype(results.size()));
}

} // namespace
