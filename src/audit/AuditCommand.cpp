/*
 * Prints the audit trail as CSV or as one JSON object per line and returns the exit status. The
 * journal settings found through the data folder name the database, ReadAudit fetches the records
 * from the asked date on, and each one becomes a line. The text is written in one piece at the
 * end, so a failed read leaves out untouched and returns 1.
 */
#include "audit/AuditCommand.h"

#include "app/AppNames.h"
#include "audit/AuditTrail.h"
#include "journal/JournalExport.h"
#include "platform/Console.h"
#include "settings/SettingsFiles.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Null stays a JSON null; other values become strings, so a number 5 is written as "5".
QJsonValue JsonOf(const QVariant& value)
{
    return value.isNull() ? QJsonValue() : QJsonValue(value.toString());
}

} // namespace

int RunAuditCommand(const JournalArguments& arguments, const QString& dataDir, FILE* out, FILE* err)
{
    std::vector<AuditRecord> records;
    try {
        const JournalSettings settings = ReadJournalSettings(dataDir, ProgramIniPath(dataDir));
        AuditFilter filter;
        filter.Since = arguments.Since;
        records = ReadAudit(settings.SqliteFile, filter);
    } catch (const std::exception& e) {
        WriteConsole(err, CommandMessage(QString::fromUtf8(e.what())));
        return 1;
    }
    QString text;
    const bool json = arguments.As == JournalArguments::Format::Json;
    // The CSV heading is there even with no records, while JSON then gives empty output.
    if (!json)
        text = QStringLiteral(
            "id,at,station,os_user,kind,what,scan_id,old_value,new_value,reason\r\n");
    for (const AuditRecord& r : records) {
        if (json) {
            const QJsonObject object { { QStringLiteral("id"), r.Id },
                { QStringLiteral("at"), r.At }, { QStringLiteral("station"), r.Station },
                { QStringLiteral("os_user"), r.Account }, { QStringLiteral("kind"), r.Kind },
                { QStringLiteral("what"), r.What },
                { QStringLiteral("scan_id"),
                    r.ScanId.isEmpty() ? QJsonValue() : QJsonValue(r.ScanId) },
                { QStringLiteral("old_value"), JsonOf(r.Old) },
                { QStringLiteral("new_value"), JsonOf(r.New) },
                { QStringLiteral("reason"),
                    r.Reason.isEmpty() ? QJsonValue() : QJsonValue(r.Reason) } };
            // The compact form escapes line breaks inside values, which keeps a record on one
            // line.
            text += QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
        } else {
            // A null value turns into empty text here, so CSV does not tell it from an empty one.
            // The order must follow the heading above.
            const QStringList fields { r.Id, r.At, r.Station, r.Account, r.Kind, r.What, r.ScanId,
                r.Old.toString(), r.New.toString(), r.Reason };
            QStringList cells;
            for (const QString& field : fields)
                cells << CsvTextField(field);
            text += cells.join(u',') + QStringLiteral("\r\n");
        }
    }
    WriteConsole(out, text);
    return 0;
}
