#pragma once

#include "journal/JournalSync.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <vector>

// Scan folders made before the journal, read into it from their records: scan.ini's sections,
// the protocol's rows and what readings.csv adds. A scan keeps its scan.ini Uuid; a scan
// without one (a folder without scan.ini, or one written before scans had ids) gets an id made
// from the folder's path and the scan's start, so indexing a folder again finds the same rows.

struct JournalIndexResult
{
    int Folders = 0; // scan folders read
    int Scans = 0; // scans found in them
    int Added = 0; // of those, new to the journal
    QStringList Problems; // what could not be read, one sentence each
    bool Interrupted = false; // ended early when asked, the rest left for another time
};

// Reads every scan folder at or under dir (a folder holding scan.ini or protocol.csv) into the
// station's journal, each scan in one transaction, put in the outbox too when forServer; with
// onlyNew, a scan the journal already holds is left as it is. interrupted, when given, is asked
// before each folder and each scan, and ends the indexing early when true (Interrupted). The
// scans' method profiles are read from methodsIniPath (none: the built-in profiles alone).
// Throws JournalError when the station's file cannot be written.
JournalIndexResult IndexScanFolders(const QString& dir, QSqlDatabase& station,
    const QString& stationName, bool forServer, const std::function<bool()>& interrupted = {},
    const QString& methodsIniPath = {}, bool onlyNew = false);

// Indexings asked of the program and not yet completed (a close or a kill cut them short), kept
// in the station's file alone (the server never sees them) so that the next start completes
// them: the folder, and whether only the scans the journal lacks are read (the data folder's
// first indexing). A folder is marked before it is read and cleared once it has been read whole;
// withFoldersUnder clears the marks of the folders under it too (it was read whole, not only new).
// Throw JournalError when the file cannot be read or written.
struct PendingIndex
{
    QString Folder;
    bool OnlyNew = false;
};
std::vector<PendingIndex> PendingIndexes(QSqlDatabase& station);
void MarkIndexPending(QSqlDatabase& station, const PendingIndex& index);
void ClearIndexPending(QSqlDatabase& station, const QString& folder, bool withFoldersUnder = false);

// photocolorimeter --index DIR: DIR (the data folder when empty) into the journal of dataDir,
// beside a running program too (the journal takes concurrent writers). Indexing the data folder
// itself, it first finishes the scans a kill left without their end, when it can take the
// folder's lock (no program holds it) and said on err; else they are read as they stand. Then what
// waits for the lab's server sent to it when it can be reached; a one-line summary on out. Returns
// 0, 2 for a DIR that is no folder (one Russian sentence on err), 1 when the journal cannot be
// written.
int RunIndexCommand(const QString& dir, const QString& dataDir, FILE* out, FILE* err);

// A scan known whole (an analysis --analyse wrote) into the station's journal of dataDir, and
// into its outbox when a lab's server is configured: the program sends it at its next start.
// description.ScanDir is the scan's folder; tube n's readings are tubeReadings[n - 2]. A fault
// is one Russian sentence on err; returns whether the rows were written.
bool JournalWholeScan(const QString& dataDir, const ScanDescription& description, ScanEnd how,
    int64_t elapsedMs, const std::vector<ScanReading>& readings, FILE* err,
    const std::vector<std::vector<ScanReading>>& tubeReadings = {},
    const std::vector<JournalRow>& moreRows = {});
