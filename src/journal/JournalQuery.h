#pragma once

#include "journal/JournalConnection.h"
#include "journal/JournalSchema.h"
#include "scan/LangeTime.h"
#include "scan/ScanSession.h"
#include "scan/Verdict.h"
#include "settings/JournalPlace.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The journal read back: its scans for the journal window and --journal, a scan's readings
// for the compare. Every value a caller gives is bound, never spliced into a statement.

// The verdict and the end that the journal's codes stand for; none for a code it never writes.
std::optional<NormVerdict> VerdictOfCode(const QString& code);
std::optional<ScanEnd> ScanEndOfCode(const QString& code);

// One row of scans: every column as read, in ScanColumns() order (a NULL is a null QVariant),
// and the values the window shows and searches.
struct JournalScan
{
    std::vector<QVariant> Values;
    QString Id;
    QString Station;
    QString ScanFolder;
    QDateTime StartedAt; // local time (StartedAtOf); invalid when the row's time cannot be read
    QString Note;
    QString SampleId;
    QString Batch;
    QString Operator;
    std::optional<int32_t> TemperatureTenths; // the sample's, in tenths of a degree Celsius
    // The thermometer's least and greatest over the scan (°C), where it had one.
    std::optional<double> TemperatureMin;
    std::optional<double> TemperatureMax;
    QString Laboratory;
    QString Method;
    std::optional<int32_t> NormMin;
    QString EndedBy; // its code; empty while the scan runs
    std::optional<int64_t> ElapsedMs;
    std::optional<int64_t> LangeMs;
    std::optional<int64_t> LangeInterpolatedMs;
    QString Verdict; // its code
    QString ReportFile;
    int32_t Tube = 1; // its tube in a scan of several, from 1
    QString OsUser; // the account that ran it, as os_user holds it
    QString Signatures; // "Проверил: Петров П. П.; …" (QuerySignatureTexts)
    QString Product;
    QString Grade;
    int32_t Parallels = 1; // tubes a sample
    int32_t Sample = 1; // the sample its tube belongs to, from 1
    // The sample's result as the results table holds it (by tube 1's id and the sample), where
    // the journal has the table and the row.
    std::optional<double> ResultMin;
    QString ResultVerdict;
    // The searched texts, case folded, one per line.
    QString Haystack;
};

// Which scans: every word of Text found in one of note, sample, batch, operator, laboratory,
// method, product, grade and station (case and letter form aside); started on a local date
// within From..To (a null date leaves that side open); with the verdict code Verdict, the method
// Method and the grade Grade when set.
struct JournalFilter
{
    QString Text;
    QDate From;
    QDate To;
    std::optional<QString> Verdict;
    // The method and the grade, case aside; empty: the rows without one.
    std::optional<QString> Method;
    std::optional<QString> Grade;
};

// The filter made ready for many rows: its words folded once.
class ScanMatcher
{
public:
    explicit ScanMatcher(const JournalFilter& filter);
    bool operator()(const JournalScan& scan) const;

private:
    JournalFilter filter_;
    QStringList words_;
};

// The column's place in ScanColumns(); -1 for a name it lacks.
int ScanColumn(const char* name);

// started_at as the database gives it (ISO 8601 text from SQLite, a QDateTime from
// PostgreSQL), in local time at its offset from UTC; invalid when it is neither.
QDateTime StartedAtOf(const QVariant& value);

// The column's value as text for a file: ISO 8601 with offset and milliseconds for a time,
// "true"/"false" for a boolean, the shortest exact form of a number; empty for NULL.
QString JournalValueText(const QVariant& value, JournalType type);

// The scans that match, newest first, a scan's tubes in their order, each with its sample's
// result where the journal holds a results table. Throws JournalError when the database cannot
// be read.
std::vector<JournalScan> QueryScans(QSqlDatabase& db, const JournalFilter& filter = {});

// A scan's readings in their order, as the chart draws them: time, the smoothed sample, the
// references, the unrounded hue, Hue360, the index and the Lange mark. Throws JournalError.
std::vector<ScanReading> QueryReadings(QSqlDatabase& db, const QString& scanId);

// "Проверил: Петров П. П.; Утвердил: …" by scan id, oldest signature first: the signatures a
// scan's report was given (the journal window's column). Throws JournalError.
std::map<QString, QString> QuerySignatureTexts(QSqlDatabase& db);

// A results row (ResultColumns() order) of a listed scan, with that scan's start.
struct JournalResult
{
    std::vector<QVariant> Values;
    QDateTime StartedAt;
};

// The results rows of the scans (their tube 1 rows), in the scans' order, each scan's samples in
// theirs. Throws JournalError when the database cannot be read.
std::vector<JournalResult> QueryResults(QSqlDatabase& db, const std::vector<JournalScan>& scans);

// What the journal window and --journal list (each scan with its signatures' text, where the
// journal lets the signatures be read), read through a connection of its own that the
// call opens and removes again (so any one thread may call it).
struct JournalListing
{
    std::vector<JournalScan> Scans;
    bool FromServer = false; // the lab's server: every station's scans
    // Why the station's file is shown although a server is configured, in a sentence.
    QString Notice;
};

enum class ServerFallback { StationFile, Refuse };

// The server's scans when one is configured, else the station file's (a missing file holds
// none and is not made). A server that cannot be reached gives the station file's scans with
// a Notice (StationFile) or throws JournalError (Refuse); so does a [Journal] Database that
// could not be taken. Throws JournalError when the station file cannot be read.
// line, when given, holds the server connection's socket, so that another thread can cut a
// server gone silent mid-statement (the call then throws, or falls back, at once).
JournalListing ListJournal(const JournalSettings& settings, const JournalFilter& filter,
    ServerFallback fallback = ServerFallback::StationFile, ServerLine* line = nullptr);

// QueryResults from the server (fromServer) or the station file (none where the file is
// missing). Throws JournalError.
std::vector<JournalResult> ReadJournalResults(
    const JournalSettings& settings, bool fromServer, const std::vector<JournalScan>& scans);

// The readings of the scan id from the server (fromServer) or the station file. Throws
// JournalError. With line, the server's connection can be cut from another thread while it
// connects or reads, as ListJournal's.
std::vector<ScanReading> ReadJournalReadings(const JournalSettings& settings, bool fromServer,
    const QString& scanId, ServerLine* line = nullptr);
