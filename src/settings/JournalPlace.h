#pragma once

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
