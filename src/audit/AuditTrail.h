#pragma once

#include "journal/JournalRows.h"
#include "settings/JournalPlace.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// The audit trail: one row of the journal's audit table per change that can alter a result,
// per electronic signature (and refusal), per analysis and per export, who made it and where.
// Rows are only ever added; the lab's server gets them through the outbox as any row.

// audit.kind
inline constexpr char kAuditSetting[] = "setting"; // a setting the program changed
inline constexpr char kAuditOutside[] = "outside"; // a setting found changed behind its back
inline constexpr char kAuditPassport[] = "passport"; // a finished scan's passport or note
inline constexpr char kAuditMethod[] = "method"; // a method profile of methods.ini
inline constexpr char kAuditSignature[] = "signature";
inline constexpr char kAuditSigningRefused[] = "signing_refused";
inline constexpr char kAuditSigningLocked[] = "signing_locked";
inline constexpr char kAuditAnalysis[] = "analysis";
inline constexpr char kAuditExport[] = "export";
inline constexpr char kAuditReport[] = "report"; // a new version of a scan's report

// A connection of its own to the station's journal for one call: callers are the window's
// thread and the ini writer's, and a connection belongs to the thread that made it. Throws
// JournalError as OpenStationJournal does.
class StationConnection
{
public:
    explicit StationConnection(const QString& sqliteFile);
    ~StationConnection();
    StationConnection(const StationConnection&) = delete;
    StationConnection& operator=(const StationConnection&) = delete;
    QSqlDatabase& Db() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

// The reason of a change found at a start against the last recorded values.
inline constexpr char kOutsideReason[] = "изменено вне программы";

struct AuditEntry
{
    QString Kind;
    QString What; // "tavrimex.ini [Options] Seconds", "паспорт: Партия", "подпись «Проверил»"
    QString ScanId; // the scan it concerns; empty for none
    QVariant Old; // null: there was none
    QVariant New; // null: there is none now
    QString Reason;
};

// Who writes the trail: the station's journal and whether its rows go on to the lab's server,
// the station's name and the operating-system account.
struct AuditContext
{
    QString SqliteFile;
    bool ForServer = false;
    QString Station;
    QString Account; // AccountText of the account
};
// The context of this program's account under the journal's settings.
AuditContext AuditContextOf(const JournalSettings& settings);

// The row an entry makes, at the time given (local, with its offset).
JournalRow AuditRow(const AuditEntry& entry, const AuditContext& context, const QDateTime& at);

// Writes the entries into the station's journal (and its outbox for the server) in one
// transaction, with extra rows of other tables written with them. Throws JournalError.
void RecordAudit(const AuditContext& context, const std::vector<AuditEntry>& entries,
    const std::vector<JournalRow>& extra = {}, const QDateTime& at = QDateTime::currentDateTime());

// One row of the trail as read back.
struct AuditRecord
{
    QString Id;
    QString At; // as stored: ISO 8601 with its offset
    QString Station;
    QString Account;
    QString Kind;
    QString What;
    QString ScanId;
    QVariant Old;
    QVariant New;
    QString Reason;
};

struct AuditFilter
{
    QDate Since; // null: from the first
    QString ScanId; // empty: every scan's and none
    QString Kind; // empty: every kind
    QString WhatPrefix; // empty: any
};

// The rows of the trail in the order they were made. Throws JournalError.
std::vector<AuditRecord> QueryAudit(QSqlDatabase& db, const AuditFilter& filter = {});
// The same from the station's file; none when it does not exist yet.
std::vector<AuditRecord> ReadAudit(const QString& sqliteFile, const AuditFilter& filter = {});

// "03.01.2027 10:15:02 ivanov: паспорт: Партия «Б-1» → «Б-2» (причина: опечатка)": one line of a
// scan's history.
QString AuditLine(const AuditRecord& record);

// The trail's row for an analysis written into its folder, and for the journal's rows exported
// to a file; a failure is said on stderr (the analysis or the export itself stands).
void RecordAnalysisAudit(const QString& dataDir, const ScanDescription& analysis);
void RecordExportAudit(const QString& dataDir, const QString& file);
