#pragma once

#include <QString>

// Where the journal lives, from [Journal] of photocolorimeter.ini:
//   Database=postgresql:<libpq connection string>   the lab's server as well as the station's file
//   Station=<name>                                   the station's name; the host name when blank
// The station's SQLite file is journal.sqlite in .journal, a folder of its own in the data folder.
// Why a folder of its own: SQLite's locks between processes are POSIX locks, which the kernel
// drops from the whole process when any descriptor of the file closes; a file dialog lists the
// data folder and reads every file it shows (its type, its icon), so a journal lying there loses
// its locks to any dialog, and another process may then take itself for the journal's last user
// and remove its log. Dialogs read only the files of the folder they show, none is ever opened
// on the journal's folder, and its dot name keeps it out of their listing. No password belongs in
// the connection string: libpq's password file (~/.pgpass) and service file (~/.pg_service.conf)
// keep them, and every other libpq option (sslmode, connect_timeout, …) passes through.
struct JournalSettings
{
    QString SqliteFile; // the station's journal
    QString Server; // the libpq connection string; empty without a server
    QString Station;
    // Why [Journal] Database could not be taken, in a Russian sentence; empty when it could.
    QString Problem;
    // The data folder's methods.ini: scans read back from their folders are judged by it.
    QString MethodsFile;
};

inline constexpr char kJournalFileName[] = "journal.sqlite";
inline constexpr char kJournalFolderName[] = ".journal";

// The station's journal of the data folder dataDir (which ends with a separator).
QString StationJournalFile(const QString& dataDir);

// Where a journal in its own folder lay before it had one: journal.sqlite in the data folder
// that holds the folder. Empty for a file that is not in a journal folder.
QString EarlierJournalFile(const QString& sqliteFile);

// The files SQLite keeps beside a journal in WAL mode: its log and its shared-memory index.
QString JournalLogFile(const QString& sqliteFile);
QString JournalIndexFile(const QString& sqliteFile);

// dataDir ends with a separator; iniPath is photocolorimeter.ini. A missing file or section
// reads as the station's file alone.
JournalSettings ReadJournalSettings(const QString& dataDir, const QString& iniPath);
