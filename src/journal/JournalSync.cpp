/*
 * Moves journal rows in two steps, first into the station's file and later from there to the lab's
 * server. WriteStationRows stores rows and, when asked, queues their keys in the outbox within the
 * same transaction, so a stored row and its queue entry appear together or not at all. SendOutbox
 * takes the oldest keys, reads each row afresh from the station's file, upserts the batch on the
 * server in one transaction and deletes the keys only after that commit. A failure before the
 * deletion therefore leaves the batch queued, and the next call sends it again.
 */
#include "journal/JournalSync.h"

#include "journal/JournalConnection.h"
#include "journal/JournalSchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString Why(const QSqlError& error)
{
    return JournalErrorText(error);
}

[[noreturn]] void Fail(const QString& what, const QString& why)
{
    throw JournalError(JournalSentence(what, why));
}

const QString kStationWrite = QStringLiteral("Журнал станции не записан");
const QString kServerWrite = QStringLiteral("Журнал не отправлен на сервер");

// One queued key, not the row's contents: a row changed since it was queued is sent as it stands
// now, and one queued twice in a batch is sent twice.
struct OutboxEntry
{
    qint64 N = 0;
    QString Table;
    QString ScanId;
    QVariant Seq;
};

// The row of the station's file under the entry's key, all its columns; empty when it is gone.
JournalValues StationRow(QSqlDatabase& station, const OutboxEntry& entry)
{
    // the table's name is the outbox's text: only a table of the journal's own reaches the query
    const JournalTable* table = FindJournalTable(entry.Table);
    if (!table)
        Fail(kServerWrite,
            QStringLiteral("в очереди строка неизвестной таблицы %1").arg(entry.Table));
    // A scans key gives "id = ?", a readings key "scan_id = ? AND seq = ?"; the values are bound
    // below in that same order.
    QString where = QString::fromLatin1(table->Key[0]) + QStringLiteral(" = ?");
    if (table->Key.size() > 1)
        where += QStringLiteral(" AND %1 = ?").arg(QString::fromLatin1(table->Key[1]));
    QSqlQuery query(station);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT * FROM %1 WHERE %2").arg(QString::fromLatin1(table->Name), where));
    query.addBindValue(entry.ScanId);
    if (table->Key.size() > 1)
        query.addBindValue(entry.Seq);
    if (!query.exec())
        Fail(kServerWrite, Why(query.lastError()));
    JournalValues values;
    if (!query.next())
        return values;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        values.emplace_back(record.fieldName(i), query.value(i));
    return values;
}

// The row's key as the outbox keeps it: the first key column's value and the second's (NULL
// when the key has one column).
std::pair<QVariant, QVariant> OutboxKey(const JournalRow& row)
{
    const QStringList keys = KeyColumns(row.Table);
    auto valueOf = [&](const QString& name) {
        for (const auto& [column, value] : row.Values)
            if (column == name)
                return value;
        // Thrown without a prefix; WriteStationRows catches it, rolls back and puts its own
        // wording in front.
        throw JournalError(QStringLiteral("Строке журнала недостаёт ключа."));
    };
    return { valueOf(keys[0]),
        keys.size() > 1 ? valueOf(keys[1]) : QVariant(QMetaType(QMetaType::Int)) };
}

} // namespace

void WriteStationRows(QSqlDatabase& station, const std::vector<JournalRow>& rows, bool forServer,
    JournalStatements* statements)
{
    if (rows.empty())
        return;
    if (!station.transaction())
        Fail(kStationWrite, Why(station.lastError()));
    // Any JournalError from here on undoes the whole batch, rows and outbox entries alike.
    try {
        QSqlQuery outbox(station);
        if (forServer)
            outbox.prepare(
                QStringLiteral("INSERT INTO %1 (table_name, scan_id, seq) VALUES (?, ?, ?)")
                    .arg(QString::fromLatin1(kOutboxTable)));
        for (const JournalRow& row : rows) {
            UpsertRow(station, row.Table, row.Values, statements);
            if (!forServer)
                continue;
            const auto [first, second] = OutboxKey(row);
            outbox.bindValue(0, row.Table);
            outbox.bindValue(1, first);
            outbox.bindValue(2, second);
            if (!outbox.exec())
                Fail(kStationWrite, Why(outbox.lastError()));
        }
        if (!station.commit())
            Fail(kStationWrite, Why(station.lastError()));
    } catch (const JournalError& error) {
        station.rollback();
        // Failures raised by Fail here already begin with this phrase; the check keeps it from
        // being put in front twice.
        if (error.Text().startsWith(kStationWrite))
            throw;
        Fail(kStationWrite, error.Text());
    }
}

int SendOutbox(
    QSqlDatabase& station, QSqlDatabase& server, int batch, JournalStatements* serverStatements)
{
    // The query ends with this block, so no SELECT stays open on the station's file while the
    // server is written.
    std::vector<OutboxEntry> entries;
    {
        QSqlQuery query(station);
        query.setForwardOnly(true);
        query.prepare(
            QStringLiteral("SELECT n, table_name, scan_id, seq FROM %1 ORDER BY n LIMIT ?")
                .arg(QString::fromLatin1(kOutboxTable)));
        query.addBindValue(batch);
        if (!query.exec())
            Fail(kServerWrite, Why(query.lastError()));
        while (query.next())
            entries.push_back({ query.value(0).toLongLong(), query.value(1).toString(),
                query.value(2).toString(), query.value(3) });
    }
    if (entries.empty())
        return 0;
    if (!server.transaction())
        Fail(kServerWrite, Why(server.lastError()));
    try {
        for (const OutboxEntry& entry : entries) {
            const JournalValues values = StationRow(station, entry);
            // A row no longer in the station's file is skipped, yet its entry still counts as
            // handled and leaves the queue below.
            if (!values.empty())
                UpsertRow(server, entry.Table, values, serverStatements);
        }
        if (!server.commit())
            Fail(kServerWrite, Why(server.lastError()));
    } catch (const JournalError& error) {
        server.rollback();
        if (error.Text().startsWith(kServerWrite))
            throw;
        Fail(kServerWrite, error.Text());
    }
    QSqlQuery done(station);
    done.prepare(
        QStringLiteral("DELETE FROM %1 WHERE n <= ?").arg(QString::fromLatin1(kOutboxTable)));
    // Entries were read in ascending n, so the last holds the highest: after sending 4, 7 and 9,
    // everything up to 9 goes, while a 10 queued meanwhile stays.
    done.addBindValue(entries.back().N);
    if (!done.exec())
        Fail(kStationWrite, Why(done.lastError()));
    return int(entries.size());
}

void CloseServerConnection(QSqlDatabase& server, JournalStatements& statements)
{
    // The name has to be read before the handle is reset, since an empty handle no longer knows
    // it.
    const QString name = server.connectionName();
    server = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    statements.clear();
}
