#pragma once

#include <QSqlDatabase>
#include <QString>

// Where the journal lives, from [Journal] of photocolorimeter.ini:
//   Database=postgresql:<libpq connection string>   the lab's server as well as the station's file
//   Station=<name>                                   the station's name; the host name when blank
// The station's SQLite file is always journal.sqlite in the data folder. No password belongs in
// the connection string: libpq's password file (~/.pgpass) and service file (~/.pg_service.conf)
// keep them, and every other libpq option (sslmode, connect_timeout, …) passes through.
struct JournalSettings
{
    QString SqliteFile; // the station's journal
    QString Server; // the libpq connection string; empty without a server
    QString Station;
    // Why [Journal] Database could not be taken, in a Russian sentence; empty when it could.
    QString Problem;
};

inline constexpr char kJournalFileName[] = "journal.sqlite";

// dataDir ends with a separator; iniPath is photocolorimeter.ini. A missing file or section
// reads as the station's file alone.
JournalSettings ReadJournalSettings(const QString& dataDir, const QString& iniPath);

// The connection string with any password=… option's value replaced by "***", for a message.
QString ConnectionStringForDisplay(const QString& connection);

// A connection, under a name of the caller's, to the station's file (made with its tables when
// missing) or to the server (tables made when missing). Throws JournalError with the driver's
// reason; the named connection is removed again then. The caller removes it with
// QSqlDatabase::removeDatabase once every handle to it is gone.
QSqlDatabase OpenStationJournal(const QString& sqliteFile, const QString& connectionName);
QSqlDatabase OpenServerJournal(const QString& connection, const QString& connectionName);
