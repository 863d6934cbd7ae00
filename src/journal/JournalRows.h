#pragma once

#include "journal/JournalSchema.h"
#include "scan/LangeTime.h"
#include "scan/ScanSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <map>
#include <utility>
#include <vector>

class QSqlDatabase;

// The values of one journal row by column name; only the columns a step knows.
using JournalValues = std::vector<std::pair<QString, QVariant>>;

// One row for the journal: its table and the values its step knows.
struct JournalRow
{
    QString Table; // "scans" or "readings"
    JournalValues Values;
};

// "2026-12-25T07:09:40.123+03:00": the local time with its offset, to the millisecond.
QString JournalTimestamp(const QDateTime& local);

// The verdict as the journal's code: complies, fails, no_norm, no_readings, ended_early, demo,
// past_window.
QString VerdictCode(NormVerdict verdict);

// Tube n's row: tube 1's is the scan's own id, a further tube's an id made from the scan's and
// "tube n", so writing or indexing the scan again finds the same row.
QUuid TubeRowId(const QUuid& scan, int tube);

// The scan's description as tube n's row takes it: the row's id, and the tube's own sample code
// and batch where it has them; the rest is the scan's.
ScanDescription TubeRowDescription(const ScanDescription& scan, int tube);

// The digest of tube n's protocol.csv (tube 1's at the scan folder's root, a further tube's in
// its own folder); empty when there is none to read.
QByteArray TubeProtocolSha256(const QString& scanDir, int tube);

// The scans row of tube n (1 for a one-tube scan) as the scan's start knows it: the
// description, the station, the row's id, the tube and the row of tube 1 it belongs to, what
// it re-measured, the camera's held controls, whether the standard decides (NULL with it off),
// the protocol's particulars, the instrument, the parallels (NULL for one) and the reagent's
// addition as the result counts from it (NULL without one).
JournalValues ScanStartValues(
    const ScanDescription& description, const QString& station, int tube = 1);

// What a scan's end adds to its row: how and when it ended, its readings, the end point's times
// and the verdict against the norm it started with, the protocol's digest (empty: none), the
// held controls that moved (scan.ini's ControlsChanged text; empty: NULL), the light against
// the first reading's references under the description's limit (NULL when referencesKnown is
// false) and, with the standard on, its match and closest approach.
JournalValues ScanEndValues(const ScanDescription& description, const QString& endWord,
    int64_t elapsedMs, const std::vector<ScanReading>& readings, const QByteArray& protocolSha256,
    const QString& controlsChanged = {}, bool referencesKnown = true);
// As above for a scan the session ran: End as scan.ini spells how, ControlsChanged from the
// session's changes where controls were held.
JournalValues ScanEndValues(const ScanDescription& description, ScanEnd how, int64_t elapsedMs,
    const std::vector<ScanReading>& readings, const QByteArray& protocolSha256,
    const std::vector<ControlChange>& controlChanges);

// Every tube's completed row at the end of a scan the session ran: tube 1's from readings, tube
// n's from tubeReadings[n - 2] (none for a tube that read none), each with its own protocol's
// digest and end point, the rest the scan's.
std::vector<JournalRow> ScanEndRows(const ScanDescription& description, ScanEnd how,
    int64_t elapsedMs, const std::vector<ScanReading>& readings,
    const std::vector<std::vector<ScanReading>>& tubeReadings,
    const std::vector<ControlChange>& controlChanges);

// A scan whose start and end are known at once (a folder indexed, an analysis written): its
// scans row (with its report when the folder holds one), then its readings from seq 1; then
// each further tube's row and readings the same way, from tubeReadings[n - 2] and the tube's
// own protocol.
std::vector<JournalRow> WholeScanRows(const ScanDescription& description, const QString& station,
    const QString& endWord, int64_t elapsedMs, const std::vector<ScanReading>& readings,
    const QByteArray& protocolSha256, const QString& controlsChanged = {},
    bool referencesKnown = true, const std::vector<std::vector<ScanReading>>& tubeReadings = {});

// The results rows of a scan, one per sample (scan/ScanResult.h), keyed by tube 1's id.
std::vector<JournalRow> ResultRows(const ScanDescription& description,
    const std::vector<ScanReading>& readings,
    const std::vector<std::vector<ScanReading>>& tubeReadings);

// The readings row of the scan's reading number seq (from 1).
JournalValues ReadingValues(const QUuid& scan, int seq, const ScanReading& reading);

// Prepared statements of one connection by their text, kept for its next rows; dropped before
// the connection is.
using JournalStatements = std::map<QString, QSqlQuery>;

// Writes the row by its key: inserted, or the given columns of the row already there replaced.
// Values are bound, typed as the column is. Throws JournalError with the driver's reason.
void UpsertRow(QSqlDatabase& db, const QString& table, const JournalValues& values,
    JournalStatements* statements = nullptr);

// The key columns of a journal table: "id" of scans, "scan_id", "seq" of readings.
QStringList KeyColumns(const QString& table);
// The table's columns: ScanColumns() or ReadingColumns().
const std::vector<JournalColumn>& ColumnsOf(const QString& table);
