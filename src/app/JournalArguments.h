#pragma once

#include <QDate>

// --journal and its options, checked: the scans from Since on, in Format.
struct JournalArguments
{
    enum class Format { Csv, Json };
    QDate Since; // null: every scan
    Format As = Format::Csv;
};
