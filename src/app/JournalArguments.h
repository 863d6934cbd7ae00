#pragma once

#include <QDate>
#include <QString>

// --journal and its options, checked: the scans from Since on, in Format, to Output.
struct JournalArguments
{
    // csv, json, xlsx (a workbook) and csv-ru (CSV for a Russian spreadsheet)
    enum class Format { Csv, Json, Xlsx, SheetCsv };
    QDate Since; // null: every scan
    Format As = Format::Csv;
    // The file written whole in place of standard output; empty: standard output (never for
    // Xlsx, which the parser refuses without one).
    QString Output;
};

// --validation and its options: the scans started from Since to Until (null: open) of Method
// (empty: any), the agreement report to Output (a PDF, the pairs' CSV beside it).
struct ValidationArguments
{
    QDate Since;
    QDate Until;
    QString Method;
    QString Output;
};
