#include "journal/JournalConnection.h"
#include "common/JournalRows.h"
#include "common/PostgresServer.h"
#include "common/SilentServer.h"
#include "common/SqlWarnings.h"
#include "journal/JournalSchema.h"
#include "settings/JournalPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The sentence a failure to open gave, or empty when it opened.
QString OpenFailure(const std::function<QSqlDatabase(const QString&)>& open)
{
    const QString name = QStringLiteral("journal-connection-test");
    QString text;
    try {
        open(name).close();
    } catch (const JournalError& error) {
        text = error.Text();
    }
    QSqlDatabase::removeDatabase(name);
    return text;
}

void ExpectOneSentence(const QString& text)
{
    EXPECT_TRUE(text.endsWith(u'.')) << text.toStdString();
    EXPECT_FALSE(text.endsWith(QLatin1String(".."))) << text.toStdString();
    EXPECT_FALSE(text.contains(u'\n')) << text.toStdString();
}

TEST(JournalConnection, ThePasswordIsNeverShownWhateverTheStringsForm)
{
    struct Case
    {
        const char* Connection;
        const char* Shown; // null: anything without SECRET
    };
    const Case cases[] = {
        { "host=db user=tech", "host=db user=tech" },
        { "service=lange", "service=lange" },
        { "postgresql://station1@lab-db/lange", "postgresql://station1@lab-db/lange" },
        { "host=db password=SECRET user=tech", "user=tech password=*** host=db" },
        { "host=db PASSWORD = 'a b\\' SECRET' sslmode=require", nullptr },
        { "host=db password=ab\\ SECRET", nullptr },
        { "host=db password='a b SECRET'", nullptr },
        { "password=SECRET", "password=***" },
        { "postgresql://station1:SECRET@lab-db:5432/lange?sslmode=verify-full", nullptr },
        { "postgres://station1:SECRET@lab-db/lange", nullptr },
        { "postgresql://lab-db/lange?user=station1&password=SECRET", nullptr },
        { "postgresql://station1:SEC%52ET@lab-db/lange", nullptr },
        // libpq cannot read them: nothing of them shows
        { "host=db password='SECRET", nullptr },
        { "host=db nosuchoption=1 password=SECRET", nullptr },
        { "postgresql://station1:SECRET@[::1/lange", nullptr },
    };
    for (const Case& c : cases) {
        const QString shown = ConnectionStringForDisplay(QString::fromUtf8(c.Connection));
        EXPECT_FALSE(shown.contains(QLatin1String("SECRET"))) << c.Connection;
        EXPECT_FALSE(shown.contains(QLatin1String("SEC%52ET"))) << c.Connection;
        if (c.Shown) {
            EXPECT_EQ(shown, QString::fromUtf8(c.Shown)) << c.Connection;
        }
    }
    // a URI's password is masked, the rest of it kept
    EXPECT_EQ(ConnectionStringForDisplay(QStringLiteral("postgres://u:SECRET@lab-db:5433/lange")),
        QStringLiteral("user=u password=*** dbname=lange host=lab-db port=5433"));
    EXPECT_EQ(ConnectionStringForDisplay(QStringLiteral("host=db password='SECRET")),
        ConnectionStringForDisplay(QStringLiteral("nosuchoption=SECRET")));
}

TEST(JournalConnection, EveryServerConnectionGetsAConnectTimeoutUnlessItSetsItsOwn)
{
    struct Case
    {
        const char* Connection;
        const char* Given;
    };
    const Case cases[] = {
        { "host=lab-db dbname=lange", "dbname='lange' host='lab-db' connect_timeout='5'" },
        { "host=lab-db connect_timeout=20", "connect_timeout='20' host='lab-db'" },
        { "service=lange", "service='lange' connect_timeout='5'" },
        { "options='-c search_path=lab' user=a\\'b",
            "user='a\\'b' options='-c search_path=lab' connect_timeout='5'" },
        { "postgresql://u@lab-db:5433/lange?sslmode=require",
            "user='u' dbname='lange' host='lab-db' port='5433' sslmode='require' "
            "connect_timeout='5'" },
        // libpq's own refusal is its to say
        { "host=db nosuchoption=1", "host=db nosuchoption=1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerConnectOptions(QString::fromUtf8(c.Connection)), QString::fromUtf8(c.Given))
            << c.Connection;
}

TEST(JournalConnection, CausesInRussianByTheirCodesWithTheLibrarysTextAfter)
{
    struct Case
    {
        const char* Code;
        const char* Library;
        const char* Cause;
    };
    const Case cases[] = {
        // SQLite's result codes, extended ones by their primary code
        { "5", "database is locked", "файл журнала занят другой программой" },
        { "6", "database table is locked", "файл журнала занят другой программой" },
        { "8", "attempt to write a readonly database", "файл журнала открыт только для чтения" },
        { "11", "database disk image is malformed", "файл журнала повреждён" },
        { "26", "file is not a database", "файл не является базой данных SQLite" },
        { "10", "disk I/O error", "ошибка чтения или записи диска" },
        { "778", "disk I/O error", "ошибка чтения или записи диска" },
        { "13", "database or disk is full", "на диске нет места" },
        { "14", "unable to open database file", "файл журнала не открывается" },
        { "3", "access permission denied", "нет прав на доступ к файлу журнала" },
        // PostgreSQL's SQLSTATEs, whole codes before their classes
        { "08006", "server closed the connection", "связь с сервером нарушена" },
        { "28P01", "password authentication failed", "сервер не принял пароль" },
        { "28000", "role \"x\" is not permitted to log in", "сервер не пустил эту роль" },
        { "42501", "permission denied for schema public", "у роли станции нет права" },
        { "42P01", "relation \"scans\" does not exist", "на сервере нет таблицы журнала" },
        { "3D000", "database \"x\" does not exist", "на сервере нет такой базы данных" },
        { "53100", "could not extend file", "на диске сервера нет места" },
        { "53300", "too many connections", "на сервере заняты все подключения" },
        { "57014", "canceling statement due to statement timeout", "сервер отменил запрос" },
        { "57P01", "terminating connection due to administrator command",
            "сервер останавливается или перезапускается" },
        // libpq's connection failures come without a code
        { "",
            "connection to server at \"127.0.0.1\", port 9 failed: Connection refused\n\tIs the "
            "server running on that host and accepting TCP/IP connections?",
            "сервер не принимает подключений" },
        { "", "connection to server at \"127.0.0.1\", port 9 failed: timeout expired",
            "сервер не ответил вовремя" },
        { "", "could not translate host name \"lab-db\" to address: Name or service not known",
            "имя сервера не найдено" },
        { "", "Driver not loaded", "ошибка базы данных" },
    };
    for (const Case& c : cases) {
        const QString library = QString::fromUtf8(c.Library);
        const QString text = JournalErrorText(QSqlError(QStringLiteral("QPSQL: Unable to connect"),
            library, QSqlError::ConnectionError, QString::fromLatin1(c.Code)));
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.Cause)))
            << c.Code << ": " << text.toStdString();
        // the library's first line, in parentheses
        EXPECT_TRUE(text.endsWith(u'(' + library.section(u'\n', 0, 0) + u')'))
            << text.toStdString();
    }
    EXPECT_EQ(JournalSentence(QStringLiteral("Журнал не открыт"), QStringLiteral("Причина.")),
        QStringLiteral("Журнал не открыт: Причина."));
}

TEST(JournalConnection, TheStationsFileSaysWhyInRussian)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("journal.sqlite"));
    QFile garbage(file);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    const QString notADatabase
        = OpenFailure([&](const QString& name) { return OpenStationJournal(file, name); });
    EXPECT_TRUE(notADatabase.contains(QStringLiteral("не является базой данных SQLite")))
        << notADatabase.toStdString();
    ExpectOneSentence(notADatabase);

    // read-only as SQLite itself refuses it (file modes do not stop root)
    const QString journal = dir.filePath(QStringLiteral("ro.sqlite"));
    ASSERT_TRUE(OpenFailure([&](const QString& name) {
        return OpenStationJournal(journal, name);
    }).isEmpty());
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ro"));
        db.setDatabaseName(journal);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        ASSERT_TRUE(db.open());
        QSqlQuery write(db);
        EXPECT_FALSE(write.exec(QStringLiteral("DELETE FROM scans")));
        const QString text = JournalErrorText(write.lastError());
        EXPECT_TRUE(text.startsWith(QStringLiteral("файл журнала открыт только для чтения")))
            << text.toStdString();
        write = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ro"));
}

TEST(JournalConnection, TheServersRefusalsAreSaidInRussian)
{
    int closedPort = 0;
    {
        const SilentServer gone;
        closedPort = gone.Port();
    }
    ASSERT_NE(closedPort, 0);
    const QString refused = OpenFailure([&](const QString& name) {
        return OpenServerJournal(
            QStringLiteral("host=127.0.0.1 port=%1 dbname=lange password=SECRET").arg(closedPort),
            name);
    });
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Сервер журнала (")));
    EXPECT_TRUE(refused.contains(QStringLiteral("сервер не принимает подключений")))
        << refused.toStdString();
    EXPECT_FALSE(refused.contains(QLatin1String("SECRET")));
    ExpectOneSentence(refused);

    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    ASSERT_TRUE(OpenFailure([&](const QString& name) {
        return OpenServerJournal(server.ConnectionString(), name);
    }).isEmpty());
    const QString noRole = OpenFailure([&](const QString& name) {
        return OpenServerJournal(
            server.ConnectionString() + QStringLiteral(" user=nosuchrole"), name);
    });
    EXPECT_TRUE(noRole.contains(QStringLiteral("на сервере нет такой роли")))
        << noRole.toStdString();
    ExpectOneSentence(noRole);

    // a station's role without the right to the tables
    {
        QSqlDatabase owner = OpenServerJournal(server.ConnectionString(), QStringLiteral("owner"));
        QSqlQuery(owner).exec(QStringLiteral("CREATE ROLE weak LOGIN"));
        owner.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("owner"));
    const QString denied = OpenFailure([&](const QString& name) {
        return OpenServerJournal(server.ConnectionString() + QStringLiteral(" user=weak"), name);
    });
    EXPECT_TRUE(denied.contains(QStringLiteral("у роли станции нет права")))
        << denied.toStdString();
    ExpectOneSentence(denied);

    // a URI reaches the server as well as the key=value form
    const QString uri
        = QStringLiteral("postgresql:///postgres?host=%1&port=%2&user=%3")
              .arg(server.ConnectionString().section(u' ', 0, 0).mid(5),
                  server.ConnectionString().section(u' ', 1, 1).mid(5), PostgresServer::User());
    EXPECT_TRUE(
        OpenFailure([&](const QString& name) { return OpenServerJournal(uri, name); }).isEmpty());
}

TEST(JournalConnection, ASilentServerIsGivenUpAfterTheConnectTimeout)
{
    const SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    const QString text = OpenFailure(
        [&](const QString& name) { return OpenServerJournal(silent.ConnectionString(), name); });
    EXPECT_TRUE(text.contains(QStringLiteral("сервер не ответил вовремя"))) << text.toStdString();
    ExpectOneSentence(text);
}

TEST(JournalConnection, UnreachableServerIsAJournalErrorAndTheConnectionIsGone)
{
    QTemporaryDir dir;
    const QString connection
        = QStringLiteral("host=%1 port=5999 dbname=x user=y password=hidden connect_timeout=2")
              .arg(dir.path());
    try {
        OpenServerJournal(connection, QStringLiteral("unreachable"));
        ADD_FAILURE() << "opened";
    } catch (const JournalError& error) {
        EXPECT_TRUE(error.Text().startsWith(QStringLiteral("Сервер журнала ("))) << error.what();
        EXPECT_FALSE(error.Text().contains(QStringLiteral("hidden"))) << error.what();
    }
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("unreachable")));
}

// A journal left in the data folder by an earlier version.
struct EarlierJournal
{
    QTemporaryDir Data;
    QString Placed() const { return StationJournalFile(Data.path() + u'/'); }
    QString Earlier() const { return Data.filePath(QStringLiteral("journal.sqlite")); }
    QStringList Left() const
    {
        return QDir(Data.path())
            .entryList({ QStringLiteral("journal.sqlite*") }, QDir::Files | QDir::System);
    }
};

int ScanCount(const QString& file)
{
    const QString name = QStringLiteral("journal-count");
    int count = -1;
    {
        QSqlDatabase db = OpenStationJournal(file, name);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM scans")) && q.next())
            count = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// The move into the journal's own folder keeps every committed row, the ones only in the log
// included (a crash left it there), and leaves nothing behind; a journal another program still
// has open stays where it is until it is free.
TEST(JournalPlace, AnEarlierJournalMovesIntoItsFolderWholeOnceNobodyHasItOpen)
{
    EarlierJournal crashed;
    {
        // a crash's state: the rows in the log, never folded into the file
        QTemporaryDir elsewhere;
        const QString live = elsewhere.filePath(QStringLiteral("journal.sqlite"));
        {
            QSqlDatabase db = OpenStationJournal(live, QStringLiteral("live"));
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            InsertScan(db, {});
            InsertScan(db, {});
            for (const QString& suffix : { QString(), QStringLiteral("-wal") })
                ASSERT_TRUE(QFile::copy(live + suffix, crashed.Earlier() + suffix));
            ASSERT_GT(QFileInfo(crashed.Earlier() + QStringLiteral("-wal")).size(), 0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("live"));
    }
    EXPECT_EQ(StationJournalPlace(crashed.Placed()), crashed.Placed());
    EXPECT_EQ(crashed.Left(), QStringList());
    EXPECT_EQ(ScanCount(crashed.Placed()), 2);

    EarlierJournal held;
    {
        QSqlDatabase db = OpenStationJournal(held.Earlier(), QStringLiteral("other"));
        InsertScan(db, {});
        EXPECT_EQ(StationJournalPlace(held.Placed()), held.Earlier());
        EXPECT_EQ(ScanCount(held.Placed()), 1) << "read where it lies";
        EXPECT_FALSE(QFileInfo::exists(held.Placed()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    EXPECT_EQ(StationJournalPlace(held.Placed()), held.Placed());
    EXPECT_EQ(held.Left(), QStringList());
    EXPECT_EQ(ScanCount(held.Placed()), 1);

    // a journal in its folder already is the journal: an earlier one beside it is left alone
    const QByteArray stray("not moved");
    QFile file(held.Earlier());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stray);
    file.close();
    EXPECT_EQ(StationJournalPlace(held.Placed()), held.Placed());
    EXPECT_EQ(ScanCount(held.Placed()), 1);
}

// A journal file, its log, its index or its folder that is a symbolic link is refused, dangling
// or not, and nothing is made at the link's target.
TEST(JournalPlace, ALinkWhereTheJournalsFilesBelongIsRefused)
{
    struct Case
    {
        const char* Link; // under the data folder
        bool Dangling;
    };
    const Case cases[] = {
        { ".journal/journal.sqlite", true },
        { ".journal/journal.sqlite", false },
        { ".journal/journal.sqlite-wal", true },
        { ".journal", false },
        { "journal.sqlite", true }, // an earlier version's place
        { "journal.sqlite", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Link);
        QTemporaryDir data, target;
        const QString link = data.filePath(QString::fromLatin1(c.Link));
        QDir().mkpath(QFileInfo(link).path());
        const QString to = target.filePath(QStringLiteral("elsewhere"));
        if (!c.Dangling) {
            if (QString::fromLatin1(c.Link) == QLatin1String(".journal"))
                ASSERT_TRUE(QDir().mkpath(to));
            else
                ASSERT_TRUE(OpenFailure([&](const QString& name) {
                    return OpenStationJournal(to, name);
                }).isEmpty());
        }
        ASSERT_TRUE(QFile::link(to, link));
        const QStringList before
            = QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QString text = OpenFailure([&](const QString& name) {
            return OpenStationJournal(StationJournalFile(data.path() + u'/'), name);
        });
        EXPECT_TRUE(text.contains(QStringLiteral("символическая ссылка"))) << text.toStdString();
        ExpectOneSentence(text);
        EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), to);
    }
}

} // namespace
