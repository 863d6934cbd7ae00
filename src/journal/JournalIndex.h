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
};

// The rows of every scan of scanDir: each scan's row, start and end together, then its
// readings. What cannot be read is added to problems and left out.
// Each scan's method profile is read from methodsIniPath (none: the built-in profiles alone).
std::vector<std::vector<JournalRow>> FolderScanRows(const QString& scanDir, const QString& station,
    QStringList* problems, const QString& methodsIniPath = {});

// Reads every scan folder at or under dir (a folder holding scan.ini or protocol.csv) into the
// station's journal, each scan in one transaction, put in the outbox too when forServer.
// interrupted, when given, is asked between folders and ends the indexing early when true.
// Throws JournalError when the station's file cannot be written.
// The scans' method profiles are read from methodsIniPath, as FolderScanRows reads them.
JournalIndexResult IndexScanFolders(const QString& dir, QSqlDatabase& station,
    const QString& stationName, bool forServer, const std::function<bool()>& interrupted = {},
    const QString& methodsIniPath = {});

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
