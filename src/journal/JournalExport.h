#pragma once

#include "journal/JournalQuery.h"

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

// One JSON object on one line (LF), the columns as keys in their order, numbers as numbers,
// booleans as true/false.
QString JournalJsonLine(const JournalScan& scan);
