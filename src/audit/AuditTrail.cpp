/*
 * Writes and reads the rows of the audit table. On the way in, an AuditEntry and an AuditContext
 * become a JournalRow, and RecordAudit hands the batch to WriteStationRows over a connection
 * opened for that call. On the way out, QueryAudit turns a filter into SQL for either dialect and
 * yields AuditRecord values, which AuditLine renders as text. ReadAudit is the same query against
 * the station's file. The two recorders at the end build one entry for an analysis or an export
 * and turn a failure into a console message.
 */
#include "audit/AuditTrail.h"

#include "app/AppNames.h"
#include "journal/JournalConnection.h"
#include "journal/JournalSync.h"
#include "platform/Console.h"
#include "platform/OsAccount.h"
#include "settings/SettingsFiles.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// A null value shows as a dash and an empty string as «», so "there was none" and "it was blank"
// stay apart in a history line.
QString Quoted(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("—") : QStringLiteral("«%1»").arg(value.toString());
}

} // namespace

// Qt looks connections up by name across the whole process, so a fresh UUID in the name keeps two
// connections open at once, perhaps on different threads, from replacing each other.
StationConnection::StationConnection(const QString& sqliteFile)
    : name_(QStringLiteral("audit-") + QUuid::createUuid().toString())
{
    db_ = OpenStationJournal(sqliteFile, name_);
}

StationConnection::~StationConnection()
{
    db_.close();
    // The member must let go of its handle before the name is removed: removeDatabase warns that
    // the connection is still in use while a QSqlDatabase copy refers to it.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

AuditContext AuditContextOf(const JournalSettings& settings)
{
    // Rows are marked for the server exactly when the settings name one; the account is taken
    // afresh at each call.
    return { settings.SqliteFile, !settings.Server.isEmpty(), settings.Station,
        AccountText(CurrentOsAccount()) };
}

JournalRow AuditRow(const AuditEntry& e, const AuditContext& context, const QDateTime& at)
{
    // An empty scan id or reason is stored as NULL. The old and new values are tested as variants
    // instead, because there null means that no value existed.
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : text; };
    return { QStringLiteral("audit"),
        {
            { QStringLiteral("id"), IdText(QUuid::createUuid()) },
            { QStringLiteral("at"), JournalTimestamp(at) },
            { QStringLiteral("station"), context.Station },
            { QStringLiteral("os_user"), context.Account },
            { QStringLiteral("kind"), e.Kind },
            { QStringLiteral("what"), e.What },
            { QStringLiteral("scan_id"), orNull(e.ScanId) },
            { QStringLiteral("old_value"), e.Old.isNull() ? QVariant() : e.Old.toString() },
            { QStringLiteral("new_value"), e.New.isNull() ? QVariant() : e.New.toString() },
            { QStringLiteral("reason"), orNull(e.Reason) },
        } };
}

void RecordAudit(const AuditContext& context, const std::vector<AuditEntry>& entries,
    const std::vector<JournalRow>& extra, const QDateTime& at)
{
    // With nothing to write, the journal is not even opened.
    if (entries.empty() && extra.empty())
        return;
    // The extra rows go ahead of the audit rows in the batch, and the entries keep their given
    // order. They share the one timestamp, so the insertion order is what tells them apart later.
    std::vector<JournalRow> rows = extra;
    for (const AuditEntry& entry : entries)
        rows.push_back(AuditRow(entry, context, at));
    StationConnection station(context.SqliteFile);
    WriteStationRows(station.Db(), rows, context.ForServer);
}

std::vector<AuditRecord> QueryAudit(QSqlDatabase& db, const AuditFilter& filter)
{
    // The column order here is what the numbered value() calls below rely on; change both
    // together.
    QString statement = QStringLiteral("SELECT id, at, station, os_user, kind, what, scan_id, "
                                       "old_value, new_value, reason FROM audit");
    // Conditions and values grow in step: each condition adds one placeholder and one value, and
    // the values are bound by position afterwards.
    QStringList where;
    QVariantList values;
    if (filter.Since.isValid()) {
        // the time as stored sorts as text in SQLite; the server compares times
        where << (DialectOf(db) == JournalDialect::Postgres ? QStringLiteral("at >= ?::date")
                                                            : QStringLiteral("at >= ?"));
        // A date alone, such as 2027-01-03, is a prefix of that day's stored timestamps and sorts
        // before them as text, so the whole first day is included.
        values << filter.Since.toString(Qt::ISODate);
    }
    if (!filter.ScanId.isEmpty()) {
        where << (DialectOf(db) == JournalDialect::Postgres ? QStringLiteral("scan_id = ?::uuid")
                                                            : QStringLiteral("scan_id = ?"));
        values << filter.ScanId;
    }
    if (!filter.Kind.isEmpty()) {
        where << QStringLiteral("kind = ?");
        values << filter.Kind;
    }
    // Comparing a cut of the same length, rather than using LIKE, keeps % and _ in the prefix
    // literal. For "паспорт: " the condition becomes substr(what, 1, 9) = ?.
    if (!filter.WhatPrefix.isEmpty()) {
        where << QStringLiteral("substr(what, 1, %1) = ?").arg(filter.WhatPrefix.size());
        values << filter.WhatPrefix;
    }
    if (!where.isEmpty())
        statement += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // rowid keeps the order of rows made in the same millisecond in the station's file
    statement += DialectOf(db) == JournalDialect::Postgres ? QStringLiteral(" ORDER BY at, id")
                                                           : QStringLiteral(" ORDER BY at, rowid");
    QSqlQuery query(db);
    // The rows are read once from first to last, so the driver need not keep those already passed.
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw JournalError(JournalErrorText(query.lastError()));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        throw JournalError(JournalErrorText(query.lastError()));
    std::vector<AuditRecord> records;
    while (query.next()) {
        AuditRecord r;
        r.Id = query.value(0).toString();
        // The server returns a point in time, which is brought to local time and formatted as the
        // station writes it. SQLite already holds that text and it passes through unchanged.
        r.At = DialectOf(db) == JournalDialect::Postgres
            ? JournalTimestamp(query.value(1).toDateTime().toLocalTime())
            : query.value(1).toString();
        r.Station = query.value(2).toString();
        r.Account = query.value(3).toString();
        r.Kind = query.value(4).toString();
        r.What = query.value(5).toString();
        r.ScanId = query.value(6).toString();
        r.Old = query.value(7);
        r.New = query.value(8);
        r.Reason = query.value(9).toString();
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<AuditRecord> ReadAudit(const QString& sqliteFile, const AuditFilter& filter)
{
    // A station without a journal yet has an empty trail, which is not an error.
    if (!QFileInfo::exists(StationJournalPlace(sqliteFile)))
        return {};
    StationConnection station(sqliteFile);
    return QueryAudit(station.Db(), filter);
}

QString AuditLine(const AuditRecord& r)
{
    // A time that does not parse is shown as stored, so the line still appears.
    const QDateTime at = QDateTime::fromString(r.At, Qt::ISODateWithMs);
    QString line
        = QStringLiteral("%1 %2: %3")
              .arg(at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : r.At,
                  r.Account, r.What);
    // Old "a" and new "b" give «a» → «b»; a removed value gives «a» → —; a value that is new gives
    // just «b»; with both null the line ends after What.
    if (!r.Old.isNull())
        line += QStringLiteral(" %1 → %2").arg(Quoted(r.Old), Quoted(r.New));
    else if (!r.New.isNull())
        line += QStringLiteral(" %1").arg(Quoted(r.New));
    if (!r.Reason.isEmpty())
        line += QStringLiteral(" (причина: %1)").arg(r.Reason);
    return line;
}

namespace {

// Reading the settings is inside the try as well, so a failure there is reported in the same way
// and does not reach the caller.
void RecordOrSay(const QString& dataDir, const AuditEntry& entry)
{
    try {
        RecordAudit(
            AuditContextOf(ReadJournalSettings(dataDir, ProgramIniPath(dataDir))), { entry });
    } catch (const std::exception& e) {
        WriteConsole(stderr,
            CommandMessage(
                QStringLiteral("запись аудита не сделана: %1").arg(QString::fromUtf8(e.what()))));
    }
}

} // namespace

void RecordAnalysisAudit(const QString& dataDir, const ScanDescription& analysis)
{
    // The old value is the id in AnalysisOf, null when there is none, and the new value is the
    // folder of this analysis.
    RecordOrSay(dataDir,
        { QString::fromLatin1(kAuditAnalysis), QStringLiteral("анализ"), IdText(analysis.Id),
            analysis.AnalysisOf.isNull() ? QVariant() : QVariant(IdText(analysis.AnalysisOf)),
            analysis.ScanDir, {} });
}

void RecordExportAudit(const QString& dataDir, const QString& file)
{
    // The path is made absolute so that the row does not depend on the working directory of the
    // run that exported.
    RecordOrSay(dataDir,
        { QString::fromLatin1(kAuditExport), QStringLiteral("экспорт журнала"), {}, {},
            QFileInfo(file).absoluteFilePath(), {} });
}
