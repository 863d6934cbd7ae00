#pragma once

#include "app/JournalArguments.h"
#include "journal/JournalQuery.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The journal's scans as files for other programs: every column of scans, named as in the
// database, NULL as nothing (CSV) or null (JSON).

// CSV as RFC 4180 has it: a header row, commas, CR LF line ends, a field quoted when it holds a
// comma, a quote or a line end, its quotes doubled. A text that starts with =, +, -, @, a tab or
// a CR is written after an apostrophe, so a spreadsheet shows it instead of running it.
QString JournalCsvHeader();
QString JournalCsvRow(const JournalScan& scan);
QString JournalCsv(const std::vector<JournalScan>& scans);
// One text field of such a CSV, quoted and made safe as above.
QString CsvTextField(const QString& text);

// One JSON object on one line (LF), the columns as keys in their order, numbers as numbers,
// booleans as true/false.
QString JournalJsonLine(const JournalScan& scan);

// The journal window's words for a verdict code (empty for no_norm) and for how a scan ended
// ("не закончено" while it runs); a code this program never writes stands as it is.
QString JournalVerdictWords(const QString& code);
QString JournalEndWords(const JournalScan& scan);

// For a lab's spreadsheet, the columns in ScanColumns() order under their kScanSheetColumns
// titles: a time as the local date and time, durations in minutes, verdicts and endings in the
// window's words, booleans as "да"/"нет", NULL (and a number that is no number) as nothing.

// CSV as a Russian spreadsheet opens it: UTF-8 after a byte-order mark (which the header
// carries), semicolons, CR LF, decimal commas, times "dd.MM.yyyy HH:mm:ss", minutes to four
// decimals; quoted as JournalCsv quotes (a field holding a semicolon, a quote or a line end) and
// the same apostrophe before a text a spreadsheet would run.
QString JournalSheetCsvHeader();
QString JournalSheetCsvRow(const JournalScan& scan);

inline constexpr char kScanSheetName[] = "Сканирования";
inline constexpr char kResultSheetName[] = "Результаты";

// An .xlsx workbook of two sheets: "Сканирования", a header row, then a row per scan; and
// "Результаты", a header row ("Начало", the scan's start, then kResultSheetColumns), then a row
// per sample of the results given. Times are spreadsheet dates, numbers and minutes numbers,
// statuses and verdicts words, the rest text (never a formula). Built in a temporary file of its
// own; throws FileFailure (platform/DurableFile.h) when it cannot be.
QByteArray JournalWorkbook(
    const std::vector<JournalScan>& scans, const std::vector<JournalResult>& results = {});

// The scans as a whole file in the format, UTF-8 for the texts; the results go into the
// workbook alone. Throws as JournalWorkbook.
QByteArray JournalFile(const std::vector<JournalScan>& scans, JournalArguments::Format format,
    const std::vector<JournalResult>& results = {});
