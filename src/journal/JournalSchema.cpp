#include "journal/JournalSchema.h"

#include "journal/JournalConnection.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

using T = JournalType;

// Any fixed number: the key of the lock that orders the creation of the server's tables.
constexpr qint64 kSchemaLockKey = 0x4c616e6765;

QString LastError(const QSqlQuery& query)
{
    return JournalErrorText(query.lastError());
}

void Exec(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw JournalError(QStringLiteral("его таблицы не проверены: %1.").arg(LastError(query)));
}

QString CreateTable(const JournalTable& table, JournalDialect dialect)
{
    const std::vector<JournalColumn>& columns = table.Columns();
    QStringList key;
    for (const char* name : table.Key)
        key << QString::fromLatin1(name);
    QStringList parts;
    for (const JournalColumn& column : columns) {
        QString part = QString::fromLatin1(column.Name) + u' ' + SqlType(column.Type, dialect);
        if (column.NotNull)
            part += QStringLiteral(" NOT NULL");
        parts << part;
    }
    parts << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(u", "));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(QString::fromLatin1(table.Name), parts.join(u", "));
}

// The columns a journal made by an earlier version lacks, added.
void AddMissingColumns(QSqlDatabase& db, const JournalTable& table, JournalDialect dialect)
{
    const QSqlRecord stored = db.record(QString::fromLatin1(table.Name));
    for (const JournalColumn& column : table.Columns()) {
        const QString name = QString::fromLatin1(column.Name);
        if (stored.contains(name))
            continue;
        Exec(db,
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                .arg(QString::fromLatin1(table.Name), name, SqlType(column.Type, dialect)));
    }
}

[[noreturn]] void RefuseNewer(int stored)
{
    throw JournalError(QStringLiteral("он создан более новой версией программы "
                                      "(схема %1, эта программа знает %2).")
                           .arg(stored)
                           .arg(kJournalSchemaVersion));
}

} // namespace

const std::vector<JournalColumn>& ScanColumns()
{
    static const std::vector<JournalColumn> columns = {
        { "id", T::Uuid, true },
        { "station", T::Text, true },
        { "scan_folder", T::Text },
        { "started_at", T::Timestamp, true },
        { "period_s", T::Integer },
        { "note", T::Text },
        { "sample_id", T::Text },
        { "batch", T::Text },
        { "operator", T::Text },
        { "temperature", T::Real },
        { "laboratory", T::Text },
        { "method", T::Text },
        { "norm_min", T::Integer },
        { "camera", T::Text },
        { "demo", T::Boolean },
        { "ended_by", T::Text },
        { "elapsed_ms", T::BigInt },
        { "readings", T::Integer },
        { "last_reading_ms", T::BigInt },
        { "lange_ms", T::BigInt },
        { "lange_interpolated_ms", T::BigInt },
        { "verdict", T::Text },
        { "protocol_sha256", T::Text },
        { "report_file", T::Text },
        { "analysis_of", T::Uuid },
        // tubes timed at once in one picture: a row each, tubes 2… naming tube 1's
        { "tube", T::Integer, true },
        { "tube_of", T::Uuid },
        // the camera held during the scan and what changed it
        { "controls", T::Text },
        { "controls_changed", T::Text },
        // the white and black references moved beyond the lighting limit
        { "lighting_changed_ms", T::BigInt },
        { "lighting_delta_e", T::Real },
        // the standard tube: the match and the closest approach
        { "standard_match_ms", T::BigInt },
        { "standard_match_interpolated_ms", T::BigInt },
        { "standard_min_delta_e", T::Real },
        { "standard_min_at_ms", T::BigInt },
        { "standard_decides", T::Boolean },
        // the operating-system account that ran the scan: "ivanov (Иванов И. И.)"
        { "os_user", T::Text },
        // the protocol's particulars, the parallels and the reagent's addition
        { "product", T::Text },
        { "grade", T::Text },
        { "protocol_number", T::Text },
        { "sample_received", T::Text },
        { "permanganate", T::Text },
        { "standard_solution", T::Text },
        { "instrument", T::Text },
        { "instrument_valid_until", T::Text },
        { "parallels", T::Integer },
        { "reagent_added_at", T::Timestamp },
        { "reagent_lead_s", T::Real },
        // the lab thermometer read beside the readings: its name and what it gave
        { "temperature_min", T::Real },
        { "temperature_max", T::Real },
        { "temperature_mean", T::Real },
        { "thermometer", T::Text },
        // the card-corrected hue window chosen: whether it or, its cards not distinct, the raw
        // hue gave the end point
        { "end_point_rule", T::Text },
        // what could not be done as the program was made to end mid-scan
        { "end_errors", T::Text },
        // the operator's end point by eye, stamped during the scan
        { "visual_match_ms", T::BigInt },
    };
    return columns;
}

const std::vector<JournalColumn>& ReadingColumns()
{
    static const std::vector<JournalColumn> columns = {
        { "scan_id", T::Uuid, true },
        { "seq", T::Integer, true },
        { "elapsed_ms", T::BigInt, true },
        { "sample_r", T::Integer },
        { "sample_g", T::Integer },
        { "sample_b", T::Integer },
        { "read_r", T::Integer },
        { "read_g", T::Integer },
        { "read_b", T::Integer },
        { "hue", T::Real },
        { "hue360", T::Integer },
        { "rg_index", T::Integer },
        { "white_r", T::Integer },
        { "white_g", T::Integer },
        { "white_b", T::Integer },
        { "black_r", T::Integer },
        { "black_g", T::Integer },
        { "black_b", T::Integer },
        { "lange", T::Boolean },
        // the sample normalised by the references, its CIELAB and hue
        { "norm_r", T::Real },
        { "norm_g", T::Real },
        { "norm_b", T::Real },
        { "lab_l", T::Real },
        { "lab_a", T::Real },
        { "lab_b", T::Real },
        { "norm_hue", T::Real },
        // the standard tube and its CIEDE2000 difference from the sample
        { "std_r", T::Integer },
        { "std_g", T::Integer },
        { "std_b", T::Integer },
        { "delta_e", T::Real },
        // the sample's temperature by the thermometer, when it had a fresh one
        { "temperature_c", T::Real },
    };
    return columns;
}

const std::vector<JournalColumn>& AuditColumns()
{
    static const std::vector<JournalColumn> columns = {
        { "id", T::Uuid, true },
        { "at", T::Timestamp, true },
        { "station", T::Text, true },
        { "os_user", T::Text, true },
        // setting, outside, passport, method, signature, signing_refused, analysis, export
        { "kind", T::Text, true },
        { "what", T::Text, true },
        { "scan_id", T::Uuid },
        { "old_value", T::Text },
        { "new_value", T::Text },
        { "reason", T::Text },
    };
    return columns;
}

const std::vector<JournalColumn>& SignatureColumns()
{
    static const std::vector<JournalColumn> columns = {
        { "id", T::Uuid, true },
        { "scan_id", T::Uuid, true },
        { "at", T::Timestamp, true },
        { "station", T::Text, true },
        { "login", T::Text, true },
        { "full_name", T::Text },
        { "meaning", T::Text, true },
        { "report_version", T::Integer, true },
        { "report_sha256", T::Text, true },
        // the version issued with this signature's block filled in
        { "signed_report", T::Text },
    };
    return columns;
}

const std::vector<JournalColumn>& ResultColumns()
{
    static const std::vector<JournalColumn> columns = {
        { "scan_id", T::Uuid, true },
        { "sample", T::Integer, true },
        { "sample_id", T::Text },
        { "batch", T::Text },
        { "method", T::Text },
        { "product", T::Text },
        { "grade", T::Text },
        { "parallels", T::Integer },
        // each parallel's time from the reagent's addition, in minutes
        { "time1_min", T::Real },
        { "time2_min", T::Real },
        { "time3_min", T::Real },
        { "mean_min", T::Real },
        { "divergence", T::Real },
        { "divergence_limit", T::Text },
        { "status", T::Text },
        { "accepted", T::Boolean },
        { "result_min", T::Real },
        { "verdict", T::Text },
        { "reagent_lead_s", T::Real },
    };
    return columns;
}

const std::vector<JournalColumn>& StationColumns()
{
    static const std::vector<JournalColumn> columns = {
        { "public_key", T::Text, true },
        { "station", T::Text, true },
        { "chain_folder", T::Text },
        { "head_sha256", T::Text },
        { "head_folder", T::Text },
        { "head_file", T::Text },
        { "head_scan", T::Text },
        { "head_sequence", T::BigInt },
        { "updated_at", T::Timestamp },
    };
    return columns;
}

const std::vector<JournalColumn>& ManifestColumns()
{
    static const std::vector<JournalColumn> columns = {
        { "sha256", T::Text, true },
        { "public_key", T::Text, true },
        { "station", T::Text },
        { "scan_id", T::Uuid },
        { "scan_folder", T::Text },
        { "file", T::Text },
        { "kind", T::Text },
        { "sequence", T::BigInt },
        { "previous_sha256", T::Text },
        { "written_at", T::Timestamp },
    };
    return columns;
}

const std::vector<JournalTable>& JournalTables()
{
    static const std::vector<JournalTable> tables = {
        { "scans", &ScanColumns, { "id" } },
        { "readings", &ReadingColumns, { "scan_id", "seq" } },
        { "audit", &AuditColumns, { "id" }, true },
        { "signatures", &SignatureColumns, { "id" }, true },
        { "results", &ResultColumns, { "scan_id", "sample" } },
        { "stations", &StationColumns, { "public_key" } },
        { "manifests", &ManifestColumns, { "sha256" } },
    };
    return tables;
}

const JournalTable* FindJournalTable(const QString& name)
{
    for (const JournalTable& table : JournalTables())
        if (name == QLatin1String(table.Name))
            return &table;
    return nullptr;
}

QStringList ColumnNames(const std::vector<JournalColumn>& columns)
{
    QStringList names;
    for (const JournalColumn& column : columns)
        names << QString::fromLatin1(column.Name);
    return names;
}

QString SqlType(JournalType type, JournalDialect dialect)
{
    const bool pg = dialect == JournalDialect::Postgres;
    switch (type) {
    case T::Text:
        return QStringLiteral("TEXT");
    case T::Uuid:
        return pg ? QStringLiteral("UUID") : QStringLiteral("TEXT");
    case T::Timestamp:
        // SQLite keeps the ISO 8601 text with its offset, which sorts as the time does
        // within one offset
        return pg ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT");
    case T::Integer:
        return QStringLiteral("INTEGER");
    // PostgreSQL's INTEGER has 32 bits: a count of milliseconds would overflow it after
    // 2,147,483,647 ms, under 25 days. SQLite's INTEGER holds up to 64 bits, so it serves both
    // types.
    case T::BigInt:
        return pg ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    // PostgreSQL's REAL is single precision; DOUBLE PRECISION matches the eight bytes of SQLite's
    // REAL.
    case T::Real:
        return pg ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    case T::Boolean:
        return pg ? QStringLiteral("BOOLEAN") : QStringLiteral("INTEGER");
    }
    return QStringLiteral("TEXT");
}

// The base class holds bytes, so the text goes in as UTF-8 and Text() reads it back the same way,
// Cyrillic included.
JournalError::JournalError(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

QString JournalError::Text() const
{
    return QString::fromStdString(what());
}

// Any driver but QPSQL counts as SQLite, so a third database would be given SQLite's types.
JournalDialect DialectOf(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL") ? JournalDialect::Postgres
                                                     : JournalDialect::Sqlite;
}

void EnsureJournalSchema(QSqlDatabase& db)
{
    const JournalDialect dialect = DialectOf(db);
    {
        // A journal at this version is taken as it stands, before anything would create: a
        // station's role may write the lab's tables without the right to create any.
        QSqlQuery probe(db);
        if (probe.exec(QStringLiteral("SELECT MAX(version) FROM journal_schema")) && probe.next()
            && !probe.value(0).isNull() && probe.value(0).toInt() >= kJournalSchemaVersion) {
            const int stored = probe.value(0).toInt();
            if (stored > kJournalSchemaVersion)
                RefuseNewer(stored);
            return;
        }
    }
    if (!db.transaction())
        throw JournalError(JournalSentence(
            QStringLiteral("его таблицы не проверены"), JournalErrorText(db.lastError())));
    try {
        // Stations starting together on a new server would race to create the same tables;
        // a lock of the transaction's own, not of any table, puts them one after the other.
        if (dialect == JournalDialect::Postgres)
            Exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey));
        Exec(db,
            QStringLiteral("CREATE TABLE IF NOT EXISTS journal_schema (version INTEGER NOT NULL)"));
        int stored = 0;
        {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT MAX(version) FROM journal_schema")))
                throw JournalError(
                    QStringLiteral("его версия не прочитана: %1.").arg(LastError(query)));
            if (query.next() && !query.value(0).isNull())
                stored = query.value(0).toInt();
        }
        if (stored > kJournalSchemaVersion)
            RefuseNewer(stored);
        for (const JournalTable& table : JournalTables()) {
            Exec(db, CreateTable(table, dialect));
            AddMissingColumns(db, table, dialect);
        }
        Exec(db,
            QStringLiteral("CREATE INDEX IF NOT EXISTS scans_started_at ON scans (started_at)"));
        Exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS scans_station ON scans (station)"));
        Exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS scans_tube_of ON scans (tube_of)"));
        if (dialect == JournalDialect::Sqlite)
            Exec(db,
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (n INTEGER PRIMARY KEY "
                               "AUTOINCREMENT, table_name TEXT NOT NULL, scan_id TEXT NOT NULL, "
                               "seq INTEGER)")
                    .arg(QString::fromLatin1(kOutboxTable)));
        if (stored < kJournalSchemaVersion) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO journal_schema (version) VALUES (?)"));
            insert.addBindValue(kJournalSchemaVersion);
            if (!insert.exec())
                throw JournalError(
                    QStringLiteral("его таблицы не проверены: %1.").arg(LastError(insert)));
        }
        if (!db.commit())
            throw JournalError(JournalSentence(
                QStringLiteral("его таблицы не проверены"), JournalErrorText(db.lastError())));
    } catch (...) {
        db.rollback();
        throw;
    }
}
