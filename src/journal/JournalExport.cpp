/*
 * Turns journal rows into files: plain CSV and JSON lines that carry the stored values, and a
 * sheet for people, as CSV with semicolons or as an XLSX workbook. JournalFile picks the form. The
 * plain forms take each value through JournalValueText and escape it, while the sheet forms share
 * a middle step that makes typed cells, so CSV and workbook agree on words and dates. Values are
 * matched to their column tables by index alone, so the tables and the rows must keep one order.
 * Workbook failures are thrown as FileFailure.
 */
#include "journal/JournalExport.h"

#include "journal/JournalSchema.h"
#include "platform/DurableFile.h"
#include "report/ScanReport.h"
#include "scan/ScanResult.h"
#include "scan/Verdict.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cmath>
#include <memory>

namespace {

// Quotes a field just when it holds the separator, a quote or a line break, and doubles the quotes
// inside: a "b", c becomes "a ""b"", c". The separator matters: with a semicolon, 1,5 needs no
// quotes.
QString CsvField(const QString& text, QChar separator = u',')
{
    if (!text.contains(separator) && !text.contains(u'"') && !text.contains(u'\n')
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
    // Just Text columns are changed, so a stored number -5 keeps its plain minus. Callers do this
    // before CsvField, which puts the apostrophe inside the quotes: =A1,B1 becomes "'=A1,B1".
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
    // The loop goes by UTF-16 units; both halves of a surrogate pair take the default branch and
    // come out next to each other, so the character survives.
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
    // These go out without quotes, so JournalValueText's text for them has to be a bare JSON
    // number, true or false.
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
    // Types without a JSON form of their own, identifiers and times among them, become strings.
    return JsonString(JournalValueText(value, type));
}

// One cell of a spreadsheet's row.
struct SheetCell
{
    // The kind says which field counts: Text for Text, Number for Number and Minutes, Time for
    // Time and Date. The others keep their defaults, and an Empty cell uses none.
    enum class Kind { Empty, Text, Number, Minutes, Time, Date };
    Kind What = Kind::Empty;
    QString Text;
    double Number = 0;
    QDateTime Time;

    static SheetCell Of(const QString& text) { return { Kind::Text, text, 0, {} }; }
    static SheetCell Of(Kind what, double number) { return { what, {}, number, {} }; }
};

// Two choices in turn: how the sheet wants the column shown, and, when it asks for nothing
// special, the stored type. A null gives an empty cell whichever applies.
SheetCell CellOf(const QVariant& value, const JournalColumn& column, SheetValue shown)
{
    using K = SheetCell::Kind;
    if (value.isNull())
        return {};
    switch (shown) {
    case SheetValue::Minutes:
        // Stored milliseconds become minutes: 90000 gives 1.5.
        return SheetCell::Of(K::Minutes, double(value.toLongLong()) / 60000.0);
    case SheetValue::VerdictWords:
        return SheetCell::Of(JournalVerdictWords(value.toString()));
    case SheetValue::StatusWords:
        return SheetCell::Of(SampleStatusWords(value.toString()));
    case SheetValue::Date: {
        // a text that is no date stays the text it is
        const QDate date = QDate::fromString(value.toString().trimmed(), Qt::ISODate);
        if (!date.isValid())
            return SheetCell::Of(value.toString());
        // Midnight is a filler so that a day fits the Time field; the Date kind keeps both writers
        // from showing it.
        return { K::Date, {}, 0, QDateTime(date, QTime(0, 0)) };
    }
    // The words for a scan's end need the whole scan, not one value, so SheetCellOf makes them and
    // does not come here for them.
    case SheetValue::EndWords:
    case SheetValue::AsStored:
        break;
    }
    switch (column.Type) {
    case JournalType::Integer:
    case JournalType::BigInt:
        // A double holds whole numbers exactly up to 2^53, which is what a workbook cell can keep;
        // SheetCsvField goes back to the stored value instead.
        return SheetCell::Of(K::Number, double(value.toLongLong()));
    case JournalType::Real: {
        const double number = value.toDouble();
        // A spreadsheet has no NaN or infinity, so the cell is left empty, much as JSON gets null.
        if (!std::isfinite(number))
            return {};
        return SheetCell::Of(K::Number, number);
    }
    case JournalType::Boolean:
        return SheetCell::Of(value.toBool() ? QStringLiteral("да") : QStringLiteral("нет"));
    case JournalType::Timestamp: {
        // A time that cannot be read is shown as its stored text, so the row still tells what the
        // journal holds.
        const QDateTime time = StartedAtOf(value);
        if (!time.isValid())
            return SheetCell::Of(JournalValueText(value, column.Type));
        return { K::Time, {}, 0, time };
    }
    case JournalType::Text:
    case JournalType::Uuid:
        break;
    }
    return SheetCell::Of(JournalValueText(value, column.Type));
}

SheetCell SheetCellOf(const JournalScan& scan, size_t i)
{
    // One index reads three lists: the sheet's columns, the table's columns and the scan's values.
    // The end column is answered before CellOf, which would turn a null into an empty cell instead
    // of the words for an unfinished scan.
    const SheetValue shown = kScanSheetColumns[i].Value;
    // the window's word for a scan still running
    if (shown == SheetValue::EndWords)
        return SheetCell::Of(JournalEndWords(scan));
    return CellOf(scan.Values[i], ScanColumns()[i], shown);
}

std::vector<SheetCell> SheetRow(const JournalScan& scan)
{
    std::vector<SheetCell> cells;
    // A scan with fewer values than columns gives a shorter row, and surplus values are dropped.
    // The sheet's own column table is not measured here, so it must be at least as long.
    const size_t count = std::min(ScanColumns().size(), scan.Values.size());
    cells.reserve(count);
    for (size_t i = 0; i < count; ++i)
        cells.push_back(SheetCellOf(scan, i));
    return cells;
}

// A number as a Russian spreadsheet reads it: decimal comma, no grouping, at most decimals
// places with no trailing zeros.
QString DecimalComma(double number, int decimals)
{
    // With 4 decimals 1.5 goes "1.5000", "1.5", "1,5", and 2 goes "2.0000", "2.", "2". Zeros are
    // cut just when there is a point, so 100 with no decimals stays 100. A tiny negative that
    // rounds to nothing ends as "-0", which is turned into "0".
    QString text = QString::number(number, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text.replace(u'.', u',');
}

QString SheetCsvField(const SheetCell& cell, const JournalScan& scan, size_t i)
{
    using K = SheetCell::Kind;
    switch (cell.What) {
    case K::Empty:
        return {};
    case K::Text:
        // The apostrophe first, then the quoting, with the semicolon as separator. The other kinds
        // yield digits, points, commas, colons and spaces and go out unquoted.
        return CsvField(SpreadsheetSafe(cell.Text, JournalType::Text), u';');
    case K::Minutes:
        // Four places are steps of 6 ms, the same limit as the workbook's minutes format.
        return DecimalComma(cell.Number, 4);
    case K::Time:
        return cell.Time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case K::Date:
        return cell.Time.toString(QStringLiteral("dd.MM.yyyy"));
    case K::Number:
        // the stored number's own shortest exact form, only its point a comma
        return JournalValueText(scan.Values[i], ScanColumns()[i].Type).replace(u'.', u',');
    }
    return {};
}

// Closes a workbook left behind by an exception, since libxlsxwriter frees its memory in
// workbook_close. The result is lost here, so the normal path closes the book itself and checks
// it.
struct WorkbookCloser
{
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

[[noreturn]] void WorkbookFailed(const QString& what)
{
    throw FileFailure(QStringLiteral("книга не составлена: %1").arg(what));
}

// Throws on an error, which in JournalWorkbook unwinds through the book's closer and the temporary
// file, so neither is left over.
void Check(lxw_error error)
{
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        WorkbookFailed(QStringLiteral("текст длиннее 32 767 знаков, которые вмещает ячейка"));
    if (error != LXW_NO_ERROR)
        WorkbookFailed(QString::fromUtf8(lxw_strerror(error)));
}

// Wide enough for the title and the usual value, never a screen wide.
double ColumnWidth(const char* title, SheetValue value, JournalType type)
{
    // Counted in characters after decoding, as the bytes would count a Cyrillic letter twice. A
    // time column with a 10-letter title goes from 12 to 20; the cap comes last, so a title of 60
    // letters still gives 45.
    double width = double(QString::fromUtf8(title).size()) + 2;
    if (type == JournalType::Timestamp)
        width = std::max(width, 20.0);
    if (type == JournalType::Uuid)
        width = std::max(width, 38.0);
    if (value == SheetValue::EndWords || value == SheetValue::VerdictWords
        || value == SheetValue::StatusWords)
        width = std::max(width, 30.0);
    return std::min(width, 45.0);
}

} // namespace

QString JournalVerdictWords(const QString& code)
{
    // A code VerdictOfCode does not know is shown as stored instead of being hidden.
    const std::optional<NormVerdict> verdict = VerdictOfCode(code);
    return verdict ? NormVerdictText(*verdict) : code;
}

QString JournalEndWords(const JournalScan& scan)
{
    // No end code means the scan has not ended; an unknown code comes back as stored.
    if (scan.EndedBy.isEmpty())
        return QStringLiteral("не закончено");
    const std::optional<ScanEnd> end = ScanEndOfCode(scan.EndedBy);
    if (!end)
        return scan.EndedBy;
    ScanDescription d;
    // The journal keeps the scan's length, not its limit: a time limit ends the scan within
    // a second of its whole minute.
    if (*end == ScanEnd::TimeLimit && scan.ElapsedMs)
        d.TimeLimitMinutes = int32_t(*scan.ElapsedMs / 60000);
    QString text = ScanEndText(*end, d);
    // Without a length the limit in d was not filled in, so the part in parentheses would state a
    // number nobody stored; the text is cut before the first " (".
    if (*end == ScanEnd::TimeLimit && !scan.ElapsedMs)
        text = text.section(QStringLiteral(" ("), 0, 0);
    return text;
}

QString CsvTextField(const QString& text)
{
    return CsvField(SpreadsheetSafe(text, JournalType::Text));
}

QString JournalSheetCsvHeader()
{
    QStringList titles;
    for (const SheetColumn& column : kScanSheetColumns)
        titles << CsvField(QString::fromUtf8(column.Title), u';');
    // The byte order mark makes spreadsheets read the file as UTF-8, and works just at the very
    // start, so this header has to come first.
    return QChar(0xFEFF) + titles.join(u';') + QStringLiteral("\r\n");
}

QString JournalSheetCsvRow(const JournalScan& scan)
{
    const std::vector<SheetCell> cells = SheetRow(scan);
    QStringList fields;
    // The scan goes along with the cell because whole and real numbers are printed from the stored
    // value.
    for (size_t i = 0; i < cells.size(); ++i)
        fields << SheetCsvField(cells[i], scan, i);
    return fields.join(u';') + QStringLiteral("\r\n");
}

QByteArray JournalWorkbook(
    const std::vector<JournalScan>& scans, const std::vector<JournalResult>& results)
{
    // libxlsxwriter writes only to a named file: one of its own in the temporary folder, so
    // nothing half-made ever stands under the caller's name.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/photocolorimeter-XXXXXX.xlsx"));
    if (!file.open())
        WorkbookFailed(file.errorString());
    // Closed so that the library can open the same name itself. The object lives on to keep the
    // name and to delete the file on return or on an exception.
    file.close();
    {
        // The book lives in its own block: the file is complete once it is closed, and the reading
        // below must come after that.
        std::unique_ptr<lxw_workbook, WorkbookCloser> book(
            workbook_new(QFile::encodeName(file.fileName()).constData()));
        if (!book)
            WorkbookFailed(QStringLiteral("библиотека не начала книгу"));
        lxw_worksheet* sheet = workbook_add_worksheet(book.get(), kScanSheetName);
        if (!sheet)
            WorkbookFailed(QStringLiteral("библиотека не добавила лист"));
        lxw_format* bold = workbook_add_format(book.get());
        format_set_bold(bold);
        format_set_text_wrap(bold);
        format_set_align(bold, LXW_ALIGN_VERTICAL_TOP);
        lxw_format* time = workbook_add_format(book.get());
        format_set_num_format(time, "dd.mm.yyyy hh:mm:ss");
        lxw_format* day = workbook_add_format(book.get());
        format_set_num_format(day, "dd.mm.yyyy");
        lxw_format* minutes = workbook_add_format(book.get());
        // At least two decimals and at most four: 1.5 shows as 1.50, where the CSV has 1,5.
        format_set_num_format(minutes, "0.00##");
        const auto writeCell = [&](lxw_worksheet* to, lxw_row_t row, lxw_col_t col,
                                   const SheetCell& cell) {
            // Shared by both sheets. An Empty cell writes nothing, so the cell stays blank rather
            // than holding an empty text.
            switch (cell.What) {
            case SheetCell::Kind::Empty:
                break;
            case SheetCell::Kind::Text:
                Check(
                    worksheet_write_string(to, row, col, cell.Text.toUtf8().constData(), nullptr));
                break;
            case SheetCell::Kind::Number:
                Check(worksheet_write_number(to, row, col, cell.Number, nullptr));
                break;
            case SheetCell::Kind::Minutes:
                Check(worksheet_write_number(to, row, col, cell.Number, minutes));
                break;
            case SheetCell::Kind::Time:
            case SheetCell::Kind::Date: {
                const QDate d = cell.Time.date();
                const QTime t = cell.Time.time();
                // Seconds are fractional in the library, so 12 s and 345 ms go in as 12.345. The
                // Date kind has midnight here and differs by its format alone.
                lxw_datetime when { d.year(), uint8_t(d.month()), uint8_t(d.day()),
                    uint8_t(t.hour()), uint8_t(t.minute()), t.second() + t.msec() / 1000.0 };
                Check(worksheet_write_datetime(
                    to, row, col, &when, cell.What == SheetCell::Kind::Date ? day : time));
                break;
            }
            }
        };

        const auto& columns = ScanColumns();
        // Titles come from the sheet's table and types from the journal's, by the same index, so
        // the two must match in length and order.
        for (size_t c = 0; c < std::size(kScanSheetColumns); ++c) {
            const SheetColumn& title = kScanSheetColumns[c];
            Check(worksheet_write_string(sheet, 0, lxw_col_t(c), title.Title, bold));
            Check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                ColumnWidth(title.Title, title.Value, columns[c].Type), nullptr));
        }
        // Keeps the title row in view while the rows scroll.
        worksheet_freeze_panes(sheet, 1, 0);
        lxw_row_t row = 1;
        for (const JournalScan& scan : scans) {
            const std::vector<SheetCell> cells = SheetRow(scan);
            for (size_t c = 0; c < cells.size(); ++c)
                writeCell(sheet, row, lxw_col_t(c), cells[c]);
            ++row;
        }
        // row stands one past the last one written, so the filter ends at row - 1; without scans
        // that is 0, the title row itself.
        Check(worksheet_autofilter(sheet, 0, 0, row - 1, lxw_col_t(columns.size() - 1)));

        // the results: the scan's start first, then the results columns
        lxw_worksheet* sheet2 = workbook_add_worksheet(book.get(), kResultSheetName);
        if (!sheet2)
            WorkbookFailed(QStringLiteral("библиотека не добавила лист"));
        const auto& resultColumns = ResultColumns();
        Check(worksheet_write_string(sheet2, 0, 0, "Начало", bold));
        Check(worksheet_set_column(sheet2, 0, 0, 20, nullptr));
        // Column 0 holds the scan's start, so result column c is written at c + 1, and the filter
        // below ends at the number of result columns, with no 1 taken off.
        for (size_t c = 0; c < std::size(kResultSheetColumns); ++c) {
            const SheetColumn& title = kResultSheetColumns[c];
            Check(worksheet_write_string(sheet2, 0, lxw_col_t(c + 1), title.Title, bold));
            Check(worksheet_set_column(sheet2, lxw_col_t(c + 1), lxw_col_t(c + 1),
                ColumnWidth(title.Title, title.Value, resultColumns[c].Type), nullptr));
        }
        worksheet_freeze_panes(sheet2, 1, 0);
        row = 1;
        for (const JournalResult& result : results) {
            // A result without a valid start keeps its row and leaves the first cell blank.
            if (result.StartedAt.isValid())
                writeCell(sheet2, row, 0, { SheetCell::Kind::Time, {}, 0, result.StartedAt });
            for (size_t c = 0; c < result.Values.size() && c < resultColumns.size(); ++c)
                writeCell(sheet2, row, lxw_col_t(c + 1),
                    CellOf(result.Values[c], resultColumns[c], kResultSheetColumns[c].Value));
            ++row;
        }
        Check(worksheet_autofilter(sheet2, 0, 0, row - 1, lxw_col_t(resultColumns.size())));
        // Closing is what writes the file, so a full disk, for example, shows up here. The pointer
        // is released first: workbook_close frees the book even when it fails, and the closer must
        // not do it a second time.
        const lxw_error closed = workbook_close(book.release());
        Check(closed);
    }
    // Read back through a separate handle by name, after the library has finished with the file;
    // the bytes are in memory before the temporary file is deleted.
    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly))
        WorkbookFailed(written.errorString());
    return written.readAll();
}

QByteArray JournalFile(const std::vector<JournalScan>& scans, JournalArguments::Format format,
    const std::vector<JournalResult>& results)
{
    using F = JournalArguments::Format;
    // The workbook is the one form that uses results; the text forms below write scans alone.
    if (format == F::Xlsx)
        return JournalWorkbook(scans, results);
    QByteArray bytes;
    const auto add = [&](const QString& text) { bytes += text.toUtf8(); };
    // Both CSV forms begin with a header, so an empty list still gives the column names. JSON
    // lines have none, and an empty list gives no bytes.
    if (format == F::Csv)
        add(JournalCsvHeader());
    if (format == F::SheetCsv)
        add(JournalSheetCsvHeader());
    for (const JournalScan& scan : scans) {
        switch (format) {
        case F::Csv:
            add(JournalCsvRow(scan));
            break;
        case F::Json:
            add(JournalJsonLine(scan));
            break;
        case F::SheetCsv:
            add(JournalSheetCsvRow(scan));
            break;
        // Handled by the return above; the case keeps the switch complete.
        case F::Xlsx:
            break;
        }
    }
    return bytes;
}

// The table's column names as they are, unquoted and without a byte order mark, for programs
// rather than people.
QString JournalCsvHeader()
{
    return ColumnNames(ScanColumns()).join(u',') + QStringLiteral("\r\n");
}

QString JournalCsvRow(const JournalScan& scan)
{
    const auto& columns = ScanColumns();
    QStringList fields;
    // Stops at the shorter of the two lists, so a short row gives fewer fields instead of reading
    // past its end.
    for (size_t i = 0; i < columns.size() && i < scan.Values.size(); ++i)
        fields << CsvField(
            SpreadsheetSafe(JournalValueText(scan.Values[i], columns[i].Type), columns[i].Type));
    return fields.join(u',') + QStringLiteral("\r\n");
}

// The same text JournalFile gives for its Csv form, before the conversion to UTF-8.
QString JournalCsv(const std::vector<JournalScan>& scans)
{
    QString text = JournalCsvHeader();
    for (const JournalScan& scan : scans)
        text += JournalCsvRow(scan);
    return text;
}

// One object on one line. JsonString writes line breaks inside a text as escapes, so a comment of
// several lines cannot split the record, and a reader can take the file line by line.
QString JournalJsonLine(const JournalScan& scan)
{
    const auto& columns = ScanColumns();
    QStringList members;
    for (size_t i = 0; i < columns.size() && i < scan.Values.size(); ++i)
        members << JsonString(QString::fromLatin1(columns[i].Name)) + u':'
                + JsonValue(scan.Values[i], columns[i].Type);
    return u'{' + members.join(u',') + QStringLiteral("}\n");
}
