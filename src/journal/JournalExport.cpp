#include "journal/JournalExport.h"

#include "journal/JournalSchema.h"

#include <cmath>

namespace {

QString CsvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A text a spreadsheet would run as a formula (or read past a leading tab or CR) gets an
// apostrophe before it, which the spreadsheet shows as text; numbers are the program's own.
QString SpreadsheetSafe(const QString& text, JournalType type)
{
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    if (type != JournalType::Text || text.isEmpty() || !kFormulaStarts.contains(text.front()))
        return text;
    return u'\'' + text;
}

QString JsonString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString JsonValue(const QVariant& value, JournalType type)
{
    if (value.isNull())
        return QStringLiteral("null");
    switch (type) {
    case JournalType::Integer:
    case JournalType::BigInt:
    case JournalType::Boolean:
        return JournalValueText(value, type);
    case JournalType::Real:
        // JSON has no NaN nor infinity
        return std::isfinite(value.toDouble()) ? JournalValueText(value, type)
                                               : QStringLiteral("null");
    case JournalType::Text:
    case JournalType::Uuid:
    case JournalType::Timestamp:
        break;
    }
    return JsonString(JournalValueText(value, type));
}

} // namespace

QString JournalCsvHeader()
{
    return ColumnNames(ScanColumns()).join(u',') + QStringLiteral("\r\n");
}

QString JournalCsvRow(const JournalScan& scan)
{
    const auto& columns = ScanColumns();
    QStringList fields;
    for (size_t i = 0; i < columns.size() && i < scan.Values.size(); ++i)
        fields << CsvField(
            SpreadsheetSafe(JournalValueText(scan.Values[i], columns[i].Type), columns[i].Type));
    return fields.join(u',') + QStringLiteral("\r\n");
}

QString JournalCsv(const std::vector<JournalScan>& scans)
{
    QString text = JournalCsvHeader();
    for (const JournalScan& scan : scans)
        text += JournalCsvRow(scan);
    return text;
}

QString JournalJsonLine(const JournalScan& scan)
{
    const auto& columns = ScanColumns();
    QStringList members;
    for (size_t i = 0; i < columns.size() && i < scan.Values.size(); ++i)
        members << JsonString(QString::fromLatin1(columns[i].Name)) + u':'
                + JsonValue(scan.Values[i], columns[i].Type);
    return u'{' + members.join(u',') + QStringLiteral("}\n");
}
