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

// A signature as the report shows it.
struct GivenSignature
{
    QString Meaning; // "Проверил", "Утвердил"
    QString Name; // the full name, else the login
    QDateTime At;
    int Version = 1; // of the report signed
    QByteArray Sha256; // of that version, hexadecimal
};
// "Проверил: Петров П. П., 03.01.2027 10:15 — электронная подпись; отчёт ред. 2, SHA-256 …"
QString SignatureLine(const GivenSignature& signature);

// The scan's signatures as the signatures table holds them, oldest first. Throws JournalError.
std::vector<GivenSignature> ScanSignatures(const QString& sqliteFile, const QString& scanId);

// "Проверил: Петров П. П.; Утвердил: …" for each scan id of the station's file: the journal
// window's column. None when the file does not exist. Throws JournalError.
std::map<QString, QString> SignaturesByScan(const QString& sqliteFile);

// The highest version of the scan's report the trail says was issued; 1 when none was.
// Throws JournalError.
int RecordedReportVersion(const QString& sqliteFile, const QString& scanId);

// Issues the next version of the scan's report beside the earlier ones (after the highest
// standing or recorded, so a version removed is never issued again under its number), its head
// saying what the revision is and its signature block filled with the signatures given so far.
// Returns the version's number and path. Throws RecordError or JournalError.
struct IssuedVersion
{
    int Version = 0;
    QString Path;
    // the manifest the version extended the station's chain with, as the journal keeps it
    std::vector<JournalRow> ChainRows;
};
IssuedVersion IssueReportVersion(const FinishedScan& scan, const JournalFacts& facts,
    int recordedVersion, const QString& revision, const std::vector<GivenSignature>& signatures);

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
