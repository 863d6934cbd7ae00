#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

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

// A connection, under a name of the caller's, to the station's file (made with its tables when
// missing) or to the server (tables made when missing; its connection and statements limited as
// above). Throws JournalError with the driver's reason; the named connection is removed again
// then. The caller removes it with QSqlDatabase::removeDatabase once every handle to it is gone.
QSqlDatabase OpenStationJournal(const QString& sqliteFile, const QString& connectionName);
QSqlDatabase OpenServerJournal(const QString& connection, const QString& connectionName);
