#pragma once

#include "audit/AuditTrail.h"
#include "report/ScanReport.h"
#include "scan/ScanIni.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// A finished scan as its folder holds it, for a later version of its report.
struct FinishedScan
{
    QString ScanDir;
    std::vector<ScanIniSection> Sections;
    size_t Index = 0; // its section among them
    QString FirstReport; // the report its end wrote
    const ScanIniSection& Section() const { return Sections[Index]; }
};

// What a finished scan's amendment or signature could not do, in one Russian sentence.
class AmendError : public std::runtime_error
{
public:
    explicit AmendError(const QString& text);
    QString Text() const;
};

// The scan of the folder whose section has the id (else the start), with its first report
// (reportFile when it names one that stands, else the report's own name in the folder).
// Throws AmendError for a scan not found, one still running, one without a report.
FinishedScan FindFinishedScan(const QString& scanDir, const QString& scanId,
    const QDateTime& startedAt, const QString& reportFile = {});

// What the station's journal holds of the scan beyond its folder: its readings as they were
// taken (references included) and how long it ran to the millisecond; none where it has none.
struct JournalFacts
{
    std::vector<ScanReading> Readings;
    std::optional<int64_t> ElapsedMs;
};
JournalFacts ReadJournalFacts(const QString& sqliteFile, const QString& scanId);

// The report's input as the records hold the scan now: its section (the amended passport
// included), its readings (the journal's where it has them, else from the protocol and
// readings.csv), its end, the finding reading's photo where the folder has it.
ScanReportInput FinishedReportInput(const FinishedScan& scan, const JournalFacts& facts = {});

// The SHA-256 of a file in hexadecimal; empty when it cannot be read.
QByteArray FileSha256(const QString& path);

// "Проверил: Петров П. П., 03.01.2027 10:15 — электронная подпись; отчёт ред. 2, SHA-256 …"
QString SignatureLine(const QString& meaning, const QString& name, const QDateTime& at, int version,
    const QByteArray& sha256);

// The signature lines of the scan's signatures as the signatures table holds them, oldest
// first: "Проверил: Петров П. П., 03.01.2027 10:15 — электронная подпись; отчёт ред. 2,
// SHA-256 …". Throws JournalError.
QStringList SignatureLines(const QString& sqliteFile, const QString& scanId);

// "Проверил: Петров П. П.; Утвердил: …" for each scan id of the station's file: the journal
// window's column. None when the file does not exist. Throws JournalError.
std::map<QString, QString> SignaturesByScan(const QString& sqliteFile);

// Issues the next version of the scan's report beside the earlier ones, its head saying what
// the revision is and its signature block filled with the signatures given so far. Returns the
// version's number and path. Throws RecordError or JournalError.
struct IssuedVersion
{
    int Version = 0;
    QString Path;
};
IssuedVersion IssueReportVersion(const FinishedScan& scan, const JournalFacts& facts,
    const QString& revision, const QStringList& signatures);

// The fields of the passport and the note that differ, as audit entries of a scan's passport
// ("паспорт: Партия").
std::vector<AuditEntry> PassportChanges(const QString& scanId, const SamplePassport& before,
    const QString& noteBefore, const SamplePassport& after, const QString& noteAfter,
    const QString& reason);

// Amends the finished scan's passport and note: scan.ini's section, the journal's scans row
// (and the server's, through the outbox), the audit trail with the reason, and a new version
// of the report. Nothing is done (and Version 0 returned) when nothing differs. Throws
// AmendError for a blank reason, RecordError or JournalError.
IssuedVersion AmendPassport(const AuditContext& context, const FinishedScan& scan,
    const QString& scanId, const SamplePassport& passport, const QString& note,
    const QString& reason);
