/*
 * Opens the journal's database, a local SQLite file or a PostgreSQL server, and turns database and
 * libpq failures into Russian sentences. Both open functions take one path: register a named Qt
 * connection, open it, set up its session, ensure the schema, and on a failure leave through
 * Refuse, which drops the connection before it throws. Connection strings are read by libpq's own
 * parser, so the text shown, the options passed on and the time limit rest on one reading. For
 * SQLite the path is settled first, which may move an earlier journal. For a server, ServerLine
 * shares the socket's descriptor, under a mutex, between the thread using the connection and one
 * that cuts it.
 */
#include "journal/JournalConnection.h"

#include "journal/JournalSchema.h"
#include "platform/DurableFile.h"
#include "platform/FileIdentity.h"
#include "platform/RegularFile.h"
#include "settings/JournalPlace.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Shown in place of a string that cannot be parsed: without its options nobody can tell which part
// is the password, so no part of it is repeated.
const QString kHiddenConnection = QStringLiteral("строка подключения, которую libpq не разбирает");

// libpq's reading of a connection string: the options it sets, in libpq's order; empty with ok
// false when it cannot read it.
struct ParsedConnection
{
    bool Ok = false;
    std::vector<std::pair<QString, QString>> Options;
};

ParsedConnection ParseConnection(const QString& connection)
{
    ParsedConnection parsed;
    char* message = nullptr;
    // The array and the message are separate libpq allocations. The unique_ptr frees the array on
    // both returns with PQconninfoFree; the message needs PQfreemem. The UTF-8 temporary lives
    // until the call is over, which is long enough because libpq copies what it keeps.
    const std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(
        PQconninfoParse(connection.toUtf8().constData(), &message), PQconninfoFree);
    if (message)
        PQfreemem(message);
    if (!options)
        return parsed;
    parsed.Ok = true;
    // The array ends at an entry with a null keyword. It lists the options libpq knows, and those
    // the string does not set have a null val; skipping them keeps defaults out of the result, so
    // Has can tell "not set" from "set".
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        if (option->val)
            parsed.Options.emplace_back(
                QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
    return parsed;
}

// Writes a value the way libpq's key=value syntax reads it back: a'b becomes 'a\'b'. Backslashes
// have to be doubled first; in the other order the one added before the quote would be doubled
// too, and the quote would end the value early.
QString Quoted(QString value)
{
    value.replace(u'\\', QLatin1String("\\\\"));
    value.replace(u'\'', QLatin1String("\\'"));
    return u'\'' + value + u'\'';
}

// Quotes each value, needed or not, so that an empty one or one with spaces stays a single option:
// application_name='my app'.
QString KeyValueForm(const ParsedConnection& parsed)
{
    QStringList parts;
    for (const auto& [key, value] : parsed.Options)
        parts << key + u'=' + Quoted(value);
    return parts.join(u' ');
}

// An option set to an empty value counts as present too, because ParseConnection drops null
// values, not empty ones.
bool Has(const ParsedConnection& parsed, const char* key)
{
    for (const auto& option : parsed.Options)
        if (option.first == QLatin1String(key))
            return true;
    return false;
}

// The library's words, on one line, without Qt's empty "()" or a closing full stop.
QString LibraryText(const QSqlError& error)
{
    // The database's own text comes first; the driver's general words stand in when it is empty.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // libpq's second line is advice ("Is the server running…?"), not the failure
    text = text.section(u'\n', 0, 0).simplified();
    // The end is looked at after the cut to one line, so it is the first line's end. The
    // parentheses go before the full stops, since a stop may stand in front of them: "file is
    // locked. ()" ends as "file is locked".
    if (text.endsWith(QLatin1String("()")))
        text = text.chopped(2).trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// The mask lets one case serve a whole family of codes: 266 is 10 + 256, so 266 & 0xff gives 10
// and the disk error words. A primary code without a case gets the general words.
QString SqliteCause(int code)
{
    switch (code & 0xff) { // an extended result code keeps its primary one in the low byte
    case 3: // SQLITE_PERM
    case 23: // SQLITE_AUTH
        return QStringLiteral("нет прав на доступ к файлу журнала");
    case 4: // SQLITE_ABORT
    case 9: // SQLITE_INTERRUPT
        return QStringLiteral("действие с журналом прервано");
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("файл журнала занят другой программой");
    case 7: // SQLITE_NOMEM
        return QStringLiteral("не хватило памяти");
    case 8: // SQLITE_READONLY
        return QStringLiteral("файл журнала открыт только для чтения");
    case 10: // SQLITE_IOERR
        return QStringLiteral("ошибка чтения или записи диска");
    case 11: // SQLITE_CORRUPT
        return QStringLiteral("файл журнала повреждён");
    case 13: // SQLITE_FULL
        return QStringLiteral("на диске нет места");
    case 14: // SQLITE_CANTOPEN
        return QStringLiteral("файл журнала не открывается: нет его папки или прав на неё");
    case 15: // SQLITE_PROTOCOL
        return QStringLiteral("файл журнала не удалось заблокировать");
    case 17: // SQLITE_SCHEMA
        return QStringLiteral("таблицы журнала изменились во время запроса");
    case 18: // SQLITE_TOOBIG
        return QStringLiteral("строка журнала слишком велика");
    case 19: // SQLITE_CONSTRAINT
        return QStringLiteral("строка нарушает ограничение таблицы журнала");
    case 20: // SQLITE_MISMATCH
        return QStringLiteral("значение не подходит к столбцу журнала");
    case 22: // SQLITE_NOLFS
        return QStringLiteral("файловая система не держит файлы такого размера");
    case 26: // SQLITE_NOTADB
        return QStringLiteral("файл не является базой данных SQLite");
    default:
        return QStringLiteral("ошибка базы данных журнала");
    }
}

QString PostgresCause(const QString& state)
{
    struct Cause
    {
        const char* Prefix; // a whole SQLSTATE, or its class of two characters
        const char* Text;
    };
    // the first match wins: whole codes before their classes
    static const Cause kCauses[] = {
        { "28P01", "сервер не принял пароль" },
        { "28", "сервер не пустил эту роль" },
        { "08", "связь с сервером нарушена" },
        { "42501", "у роли станции нет права на это действие" },
        { "42P01", "на сервере нет таблицы журнала" },
        { "3D", "на сервере нет такой базы данных" },
        { "3F", "на сервере нет такой схемы" },
        { "53100", "на диске сервера нет места" },
        { "53300", "на сервере заняты все подключения" },
        { "53", "серверу не хватает ресурсов" },
        { "57014", "сервер отменил запрос: он шёл слишком долго" },
        { "57P0", "сервер останавливается или перезапускается" },
        { "57", "работа прервана администратором сервера" },
        { "25006", "сервер принимает только чтение" },
        { "40", "сервер отменил транзакцию из-за конфликта с другой" },
        { "23", "строка нарушает ограничение таблицы журнала" },
        { "22", "значение не подходит к столбцу журнала" },
        { "42", "сервер не понял запрос журнала" },
    };
    // Prefix search in table order: 28P01 stops at its own row, 28000 passes it and stops at class
    // 28, and 42601 passes 42501 and 42P01 to reach class 42. Moving a class above its whole codes
    // would hide them.
    for (const Cause& c : kCauses)
        if (state.startsWith(QLatin1String(c.Prefix)))
            return QString::fromUtf8(c.Text);
    return QStringLiteral("сервер журнала отказал");
}

// libpq says why a connection failed in words only, without an SQLSTATE.
QString ConnectionCause(const QString& text)
{
    struct Cause
    {
        const char* Words;
        const char* Text;
    };
    // The first words found win, so the order counts here too. A pg_hba.conf refusal goes on to
    // name the database and the state of encryption; were its row below those for database or SSL,
    // it would be reported as a missing database or a failed secure connection.
    static const Cause kCauses[] = {
        { "timeout expired", "сервер не ответил вовремя" },
        { "Connection refused", "сервер не принимает подключений" },
        { "could not translate host name", "имя сервера не найдено" },
        { "Name or service not known", "имя сервера не найдено" },
        { "No such file or directory", "сервер не запущен: нет его сокета" },
        { "Network is unreachable", "сеть до сервера недоступна" },
        { "No route to host", "сеть до сервера недоступна" },
        { "password authentication failed", "сервер не принял пароль" },
        { "no password supplied", "сервер требует пароль, а его нет в ~/.pgpass" },
        { "no pg_hba.conf entry", "сервер не пускает эту станцию (pg_hba.conf)" },
        { "role \"", "на сервере нет такой роли" },
        { "database \"", "на сервере нет такой базы данных" },
        { "server closed the connection", "связь с сервером прервалась" },
        { "terminating connection", "связь с сервером прервалась" },
        { "no connection to the server", "связь с сервером прервалась" },
        { "SSL", "защищённое соединение с сервером не установлено" },
        { "certificate", "защищённое соединение с сервером не установлено" },
        { "invalid connection option", "строка подключения не понята" },
        { "missing \"=\"", "строка подключения не понята" },
        { "invalid URI", "строка подключения не понята" },
        { "unterminated quoted string", "строка подключения не понята" },
    };
    for (const Cause& c : kCauses)
        if (text.contains(QLatin1String(c.Words), Qt::CaseInsensitive))
            return QString::fromUtf8(c.Text);
    // Empty means no words matched; JournalErrorText then puts its general cause in.
    return {};
}

// Drops the connection (no handle may outlive it) and throws.
[[noreturn]] void Refuse(
    QSqlDatabase& db, const QString& connectionName, const QString& what, const QString& why)
{
    db.close();
    // Qt wants no handle left when a name is removed, and the caller's db is one, so it is emptied
    // here through the reference. Queries on the connection must be gone by now as well, which is
    // why the open functions keep theirs in inner blocks.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    throw JournalError(JournalSentence(what, why));
}

// Whatever Probe does not call Missing counts, a link included, so a path is taken as free only
// when nothing stands there.
bool Present(const QString& path)
{
    return RegularFile::Probe(path, nullptr, false) != RegularFile::Kind::Missing;
}

bool IsLink(const QString& path)
{
    return RegularFile::Probe(path, nullptr, false) == RegularFile::Kind::Link;
}

// Lets SQLite fold a journal's log into it; true when no log or index is left, so that nobody
// has the file open and it is whole by itself.
bool FoldLog(const QString& sqliteFile)
{
    const auto leftAlone = [&] {
        return !Present(JournalLogFile(sqliteFile)) && !Present(JournalIndexFile(sqliteFile));
    };
    // Nothing to fold, so the database is not opened at all.
    if (leftAlone())
        return true;
    // SQLite would open a log or index through its link and write at the target, so the fold is
    // given up and the caller uses the journal where it lies.
    if (IsLink(JournalLogFile(sqliteFile)) || IsLink(JournalIndexFile(sqliteFile)))
        return false;
    // Qt replaces a connection when its name is added again; a fresh UUID keeps this short-lived
    // one from displacing another.
    const QString name = QStringLiteral("journal-fold-") + QUuid::createUuid().toString();
    {
        // The block ends the lives of db and fold before removeDatabase below, which must not find
        // a handle in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sqliteFile);
        if (db.open()) {
            QSqlQuery fold(db);
            // The checkpoint's result is not read, nor is a failed open reported: the proof of
            // success is that the log and index are gone after the close, which SQLite sees to
            // when the last connection leaves. If another program still has the file open, they
            // stay and the answer is false.
            fold.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            // Ends the statement so that the close below can let go of the file.
            fold.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return leftAlone();
}

} // namespace

void ServerLine::Hold(const QSqlDatabase& db)
{
    // Without a driver, or with one whose handle is not a PGconn, such as SQLite's, Hold returns
    // and leaves the line as it was.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the driver's handle by libpq's struct behind the PGconn typedef
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "PGconn*") != 0
            && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return;
    // The variant stores the pointer itself, so constData is the address of a PGconn pointer and
    // is read through once. The connection stays the driver's; just the descriptor's number is
    // kept.
    PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
    const std::lock_guard lock(mutex_);
    // Setting the descriptor and testing cut_ happen under one lock, so a Cut from another thread
    // comes either before, and is carried out here, or after, and finds the new descriptor.
    // Without it a cut could fall between the two and be lost.
    fd_ = conn ? PQsocket(conn) : -1;
    if (cut_)
        ShutdownSocket(fd_);
}

void ServerLine::Release()
{
    // Waiting for the lock also waits for a Cut under way, so by the time the caller closes the
    // connection nobody is still using its descriptor.
    const std::lock_guard lock(mutex_);
    fd_ = -1;
}

void ServerLine::Cut()
{
    const std::lock_guard lock(mutex_);
    // Nothing sets the flag back: a line once cut stays cut, and a new connection needs a new
    // line. When nothing is held, fd_ is -1 and the flag does the work at the next Hold.
    cut_ = true;
    ShutdownSocket(fd_);
}

bool ServerLine::IsCut()
{
    const std::lock_guard lock(mutex_);
    return cut_;
}

QString StationJournalPlace(const QString& sqliteFile)
{
    // The wanted place is used at once when there is no earlier place, when something already
    // stands at the wanted one, or when nothing stands at the earlier one. The second test means
    // an existing journal is not replaced by an older one.
    const QString earlier = EarlierJournalFile(sqliteFile);
    if (earlier.isEmpty() || Present(sqliteFile) || !Present(earlier))
        return sqliteFile;
    // a link or anything but a file stays where it is, to be refused there
    if (RegularFile::Probe(earlier, nullptr, false) != RegularFile::Kind::Regular
        || !FoldLog(earlier))
        return earlier;
    // The folder has to exist before a rename into it. Its result is not tested here, because the
    // move below fails without it and the earlier place is then used.
    const QString folder = QFileInfo(sqliteFile).path();
    if (!Present(folder))
        DurableFile::MakeFolder(folder, 1);
    // A false answer and a FileFailure end alike: the last line looks at which place holds the
    // journal now and returns that one.
    try {
        if (DurableFile::MoveNoReplace(earlier, sqliteFile, 1))
            return sqliteFile;
    } catch (const FileFailure&) {
    }
    // another program moved it a moment ago, or it cannot be moved
    return Present(sqliteFile) ? sqliteFile : earlier;
}

QString JournalErrorText(const QSqlError& error)
{
    const QString code = error.nativeErrorCode().trimmed();
    const QString library = LibraryText(error);
    QString cause;
    bool numeric = false;
    const int number = code.toInt(&numeric);
    // Length is tested before digits because some SQLSTATEs are all digits: 53300 read as an
    // SQLite code would be masked to 52 and get the general words instead of "all connections
    // taken". An empty code or a 0 falls through to the message text.
    if (code.size() == 5)
        cause = PostgresCause(code);
    else if (numeric && number != 0)
        cause = SqliteCause(number);
    else
        cause = ConnectionCause(library);
    if (cause.isEmpty())
        cause = QStringLiteral("ошибка базы данных");
    return library.isEmpty() ? cause : QStringLiteral("%1 (%2)").arg(cause, library);
}

QString JournalSentence(const QString& what, const QString& cause)
{
    QString why = cause.trimmed();
    // Trailing stops go so that the sentence's own is the single one: "b.." gives "b", and "."
    // alone gives nothing and gets the words for an unknown reason.
    while (why.endsWith(u'.'))
        why.chop(1);
    if (why.isEmpty())
        why = QStringLiteral("причина не сообщена");
    // The two-argument arg fills both places in one pass, so a %2 inside what, from a file name
    // for instance, is left alone.
    return QStringLiteral("%1: %2.").arg(what, why);
}

QString ConnectionStringForDisplay(const QString& connection)
{
    ParsedConnection parsed = ParseConnection(connection);
    if (!parsed.Ok)
        return kHiddenConnection;
    // An empty password hides nothing and does not count. With no secret found the string goes
    // back exactly as typed, rather than in libpq's order.
    bool secret = false;
    for (auto& [key, value] : parsed.Options)
        if (key == QLatin1String("password") && !value.isEmpty()) {
            value = QStringLiteral("***");
            secret = true;
        }
    if (!secret)
        return connection;
    // Quotes are added just where a value holds a space, quote or backslash, so the line stays
    // easy to read: host=db password=***.
    QStringList parts;
    for (const auto& [key, value] : parsed.Options)
        parts << key + u'='
                + (value.contains(u' ') || value.contains(u'\'') || value.contains(u'\\')
                        ? Quoted(value)
                        : value);
    return parts.join(u' ');
}

QString ServerConnectOptions(const QString& connection)
{
    // For example host=db becomes host='db' connect_timeout='5'. A timeout the string sets itself
    // is kept as it is, even 0.
    ParsedConnection parsed = ParseConnection(connection);
    if (!parsed.Ok)
        return connection;
    // libpq would otherwise wait for a silent server as long as the network lets it
    if (!Has(parsed, "connect_timeout"))
        parsed.Options.emplace_back(
            QStringLiteral("connect_timeout"), QString::number(kServerConnectTimeoutS));
    return KeyValueForm(parsed);
}

bool ServerAnswers(const QString& connection, const std::function<bool()>& stop, QString* why)
{
    const ParsedConnection parsed = ParseConnection(connection);
    int timeoutS = kServerConnectTimeoutS;
    for (const auto& [key, value] : parsed.Options)
        if (key == QLatin1String("connect_timeout"))
            timeoutS = value.toInt();
    // libpq's connect_timeout does not apply to PQconnectPoll, so the limit is kept here. A 1 is
    // raised to 2 seconds and 5 stays 5; 0, a negative number or a text that is no number (toInt
    // gives 0) becomes one hour, where libpq would set no limit.
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::seconds(timeoutS > 0 ? std::max(timeoutS, 2) : 3600);
    const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(
        PQconnectStart(ServerConnectOptions(connection).toUtf8().constData()), PQfinish);
    // Wraps the text in an error without a native code, so JournalErrorText looks it up in
    // ConnectionCause. "timeout expired" is worded to match a row there; "stopped" matches none
    // and gets the general cause with itself in parentheses.
    const auto fail = [&](const QString& text) {
        if (why)
            *why = JournalErrorText(QSqlError(QString(), text, QSqlError::ConnectionError));
        return false;
    };
    if (!conn)
        return fail(QStringLiteral("out of memory"));
    // libpq asks that the first wait after PQconnectStart be for writing, as if PQconnectPoll had
    // just said so.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    for (;;) {
        // Tested before the socket is used: PQconnectStart may already have failed, and then there
        // is nothing to wait on.
        if (PQstatus(conn.get()) == CONNECTION_BAD || status == PGRES_POLLING_FAILED)
            return fail(QString::fromLocal8Bit(PQerrorMessage(conn.get())));
        if (status == PGRES_POLLING_OK)
            return true;
        // Built again for each step, because libpq may go on to another address and a new socket
        // between polls.
        pollfd wait { PQsocket(conn.get()),
            short(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0 };
        int ready = 0;
        // ready starts at 0 for each step, so stop and the deadline are asked before the first
        // wait and again after each 100 ms without an event.
        while (ready == 0) {
            if (stop && stop())
                return fail(QStringLiteral("stopped"));
            if (std::chrono::steady_clock::now() >= deadline)
                return fail(QStringLiteral("timeout expired"));
            ready = ::poll(&wait, 1, 100);
        }
        status = PQconnectPoll(conn.get());
    }
}

QSqlDatabase OpenStationJournal(const QString& sqliteFile, const QString& connectionName)
{
    // Settled before anything else so that the link checks, the folder and the messages concern
    // the file really opened, which may be the earlier one.
    const QString file = StationJournalPlace(sqliteFile);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    const QString what = QStringLiteral("Журнал «%1» не открыт").arg(file);
    // A handle is invalid here when Qt found no plugin for the driver, which is told apart from a
    // file that does not open.
    if (!db.isValid())
        Refuse(db, connectionName, what,
            QStringLiteral("нет драйвера SQLite для Qt (libqt6sql6-sqlite)"));
    // SQLite follows links: one there would put the journal, or make a new one, at its target
    const QString folder = QFileInfo(file).path();
    // A folder with the journal's own name is checked for a link and made when missing. Another
    // folder, such as one the operator chose, is neither, and its absence shows up as a failed
    // open.
    const bool ownFolder = QFileInfo(folder).fileName() == QLatin1String(kJournalFolderName);
    for (const QString& part :
        { file, JournalLogFile(file), JournalIndexFile(file), ownFolder ? folder : QString() })
        if (!part.isEmpty() && IsLink(part))
            Refuse(db, connectionName, what,
                QStringLiteral(
                    "«%1» — символическая ссылка, а журнал ведётся только в собственном файле")
                    .arg(part));
    // Presence is asked again after a failed MakeFolder, since another program may have made the
    // folder in between; that is as good as making it here.
    if (ownFolder && !Present(folder) && !DurableFile::MakeFolder(folder, 1) && !Present(folder))
        Refuse(db, connectionName, what,
            QStringLiteral("папка журнала «%1» не создаётся").arg(folder));
    db.setDatabaseName(file);
    // another station's program or --journal may hold the file a moment
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        Refuse(db, connectionName, what, JournalErrorText(db.lastError()));
    {
        // The block destroys the query before the schema step, whose failure leads to Refuse and
        // the removal of the connection.
        QSqlQuery pragma(db);
        // the write-ahead log lets a reader list the journal while a scan writes it
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // With the log in use, NORMAL syncs at checkpoints and not at each commit: a power cut may
        // lose the last commits, but the file stays consistent.
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    try {
        EnsureJournalSchema(db);
    } catch (const JournalError& error) {
        Refuse(db, connectionName, what, error.Text());
    }
    return db;
}

QSqlDatabase OpenServerJournal(
    const QString& connection, const QString& connectionName, ServerLine* line)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    // This text begins the error messages below, so it takes the display form of the string, with
    // the password masked.
    const QString what = QStringLiteral("Сервер журнала (%1) недоступен")
                             .arg(ConnectionStringForDisplay(connection));
    if (!db.isValid())
        Refuse(db, connectionName, what,
            QStringLiteral("нет драйвера PostgreSQL для Qt (libqt6sql6-psql)"));
    // Qt's driver hands its connect options to libpq as they stand, with ";" for spaces
    db.setConnectOptions(ServerConnectOptions(connection));
    if (!db.open())
        Refuse(db, connectionName, what, JournalErrorText(db.lastError()));
    if (line)
        line->Hold(db);
    {
        // SHOW gives a limit with its unit, such as 30s, and a bare 0 for none, so comparing with
        // "0" finds just the unlimited case. SET reads a bare number as milliseconds. The line is
        // already held, so a cut reaches these statements and the schema step as well.
        QSqlQuery session(db);
        // "relation already exists, skipping" and the like are no news to the operator
        session.exec(QStringLiteral("SET client_min_messages TO warning"));
        // a limit the lab set for the role or the database stands; none gets the journal's
        if (session.exec(QStringLiteral("SHOW statement_timeout")) && session.next()
            && session.value(0).toString() == QLatin1String("0"))
            session.exec(
                QStringLiteral("SET statement_timeout = %1").arg(kServerStatementTimeoutMs));
    }
    try {
        EnsureJournalSchema(db);
    } catch (const JournalError& error) {
        // Refuse closes the connection and does not return, so the line has to let go of the
        // descriptor first.
        if (line)
            line->Release();
        Refuse(db, connectionName, what, error.Text());
    }
    // The line still holds the socket after a success; the caller releases it before closing the
    // connection.
    return db;
}
