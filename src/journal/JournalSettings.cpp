#include "journal/JournalSettings.h"

#include "journal/JournalSchema.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Drops the connection (no handle may outlive it) and throws.
[[noreturn]] void Refuse(
    QSqlDatabase& db, const QString& connectionName, const QString& what, const QString& why)
{
    // The order matters: db is the caller's own handle, and Qt warns that the connection is still
    // in use if removeDatabase runs before that handle is reset.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    throw JournalError(QStringLiteral("%1: %2.").arg(what, why));
}

QString DriverError(const QSqlDatabase& db)
{
    const QSqlError error = db.lastError();
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // Refuse adds its own full stop, so a reason such as "no such host." gives up the one it has.
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("причина не сообщена") : text;
}

} // namespace

QString ConnectionStringForDisplay(const QString& connection)
{
    // The quoted form is tried first, so a value with spaces is replaced whole: host=lab
    // password='a b' user=x is shown as host=lab password=*** user=x.
    static const QRegularExpression password(
        QStringLiteral(R"((\bpassword\s*=\s*)('(?:[^'\\]|\\.)*'|\S*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString shown = connection;
    shown.replace(password, QStringLiteral("\\1***"));
    return shown;
}

QSqlDatabase OpenStationJournal(const QString& sqliteFile, const QString& connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    const QString what = QStringLiteral("Журнал «%1» не открыт").arg(sqliteFile);
    if (!db.isValid())
        Refuse(db, connectionName, what,
            QStringLiteral("нет драйвера SQLite для Qt (libqt6sql6-sqlite)"));
    db.setDatabaseName(sqliteFile);
    // another station's program or --journal may hold the file a moment
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        Refuse(db, connectionName, what, DriverError(db));
    {
        // Scoped so that the query is gone before a later refusal removes the connection.
        QSqlQuery pragma(db);
        // the write-ahead log lets a reader list the journal while a scan writes it
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // With the write-ahead log this syncs at checkpoints and not at each commit: a power cut
        // may lose the latest commits but leaves the file consistent.
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    try {
        EnsureJournalSchema(db);
    } catch (const JournalError& error) {
        // Caught here to drop the connection and name the file; the schema step's own queries are
        // already destroyed by the unwinding.
        Refuse(db, connectionName, what, error.Text());
    }
    return db;
}

QSqlDatabase OpenServerJournal(const QString& connection, const QString& connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    const QString what = QStringLiteral("Сервер журнала (%1) недоступен")
                             .arg(ConnectionStringForDisplay(connection));
    if (!db.isValid())
        Refuse(db, connectionName, what,
            QStringLiteral("нет драйвера PostgreSQL для Qt (libqt6sql6-psql)"));
    // Qt's driver hands its connect options to libpq as they stand, with ";" for spaces
    db.setConnectOptions(connection);
    if (!db.open())
        Refuse(db, connectionName, what, DriverError(db));
    {
        // Set for the session before the schema step, whose IF NOT EXISTS statements raise such
        // notices.
        QSqlQuery quiet(db);
        // "relation already exists, skipping" and the like are no news to the operator
        quiet.exec(QStringLiteral("SET client_min_messages TO warning"));
    }
    try {
        EnsureJournalSchema(db);
    } catch (const JournalError& error) {
        Refuse(db, connectionName, what, error.Text());
    }
    return db;
}
