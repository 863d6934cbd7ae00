#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <mutex>

class QSqlError;

// How the journal connects to its databases and says what went wrong with them.

// Every connection to the lab's server waits at most this long for the server to answer the
// connection (libpq's connect_timeout), unless the connection string sets its own.
inline constexpr int kServerConnectTimeoutS = 5;
// A statement the server has not finished in this long is cancelled by the server itself, unless
// the role, the database or the connection string already sets a statement_timeout.
inline constexpr int kServerStatementTimeoutMs = 30000;

// The cause of a database error in Russian words, the library's own text after it in
// parentheses, without a closing full stop: SQLite's by its result code, PostgreSQL's by its
// SQLSTATE (a native code of five characters), a connection failure without either by libpq's
// message. Never empty.
QString JournalErrorText(const QSqlError& error);

// "what: cause." with exactly one full stop at the end, whatever cause ended in.
QString JournalSentence(const QString& what, const QString& cause);

// The connection string for a message, read by libpq's own parser: as written when it holds no
// password, else its options again as key=value with the password's value "***", whatever form
// (quotes, backslash escapes, a URI) hid it. A string libpq cannot read is shown only as a fixed
// placeholder.
QString ConnectionStringForDisplay(const QString& connection);

// The connection string libpq gets for connection: its options as libpq reads them, in
// key=value form (a URI becomes one), with connect_timeout added when it sets none. A string
// libpq cannot read is given back as it stands, for libpq to refuse with its own words.
QString ServerConnectOptions(const QString& connection);

// Whether the server answers a connection of libpq's own, tried without blocking so that stop
// (asked every tenth of a second) ends the wait at once; at most connect_timeout (or
// kServerConnectTimeoutS) in all. On a failure, why holds the cause as JournalErrorText words.
// Qt's driver connects blocking, so a thread that must be able to stop asks this first.
bool ServerAnswers(const QString& connection, const std::function<bool()>& stop, QString* why);

// The socket of a server connection, which another thread may cut: a thread blocked in the
// driver on a server gone silent mid-statement then returns with an error, and can be joined.
class ServerLine
{
public:
    // The connection's socket, from the thread that uses the connection; one cut already is
    // shut down at once.
    void Hold(const QSqlDatabase& db);
    // Before the connection closes (its descriptor may be taken by another file afterwards).
    void Release();
    // From any thread; every connection held from now on is cut as it comes.
    void Cut();
    bool IsCut();

private:
    std::mutex mutex_;
    int fd_ = -1;
    bool cut_ = false;
};

// The file the station's journal is opened at. A journal left by an earlier version in the data
// folder itself (EarlierJournalFile) is moved into sqliteFile's place first, once: its log
// folded in by SQLite (whose last connection removes the log and index files), then the one
// file moved by one rename, so a crash leaves it whole in one place or the other. While another
// program still has it open (its log outlives the fold), it is used where it lies and moved at
// a later start. Never throws; a journal that cannot be moved is used where it lies.
QString StationJournalPlace(const QString& sqliteFile);

// A connection, under a name of the caller's, to the station's file at StationJournalPlace
// (made with its folder and tables when missing) or to the server (tables made when missing;
// its connection and statements limited as above; its socket held by line when given). A
// journal file, log, index or journal folder that is a symbolic link is refused and nothing is
// made at its target. Throws JournalError with the reason; the named connection is removed
// again then. The caller removes it with QSqlDatabase::removeDatabase once every handle to it is
// gone.
QSqlDatabase OpenStationJournal(const QString& sqliteFile, const QString& connectionName);
QSqlDatabase OpenServerJournal(
    const QString& connection, const QString& connectionName, ServerLine* line = nullptr);
