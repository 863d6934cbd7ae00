#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The journal window's table in photocolorimeter.ini, [JournalWindow]:
//   Columns=date:82,tube,...      every column of the window by its name, in the order shown,
//                                 with its width in pixels where it has one (a column never
//                                 shown has only its place)
//   Shown=temperature,method      the optional columns chosen in the header's menu
// The names are the window's own; a reader ignores one it does not know.
struct JournalColumnWidth
{
    QString Name;
    int Width = 0; // 0: its place only
};

struct JournalTableLayout
{
    std::vector<JournalColumnWidth> Columns; // in the order shown; empty when never saved
    std::optional<QStringList> Shown; // none until the operator has chosen
};

// Widths outside this range are not taken from the file.
inline constexpr int kJournalColumnMinWidth = 8;
inline constexpr int kJournalColumnMaxWidth = 4000;

// What the file holds; an entry that is not "name" or "name:width" with a name of lower-case
// letters, digits and "_" and a width within the range above is dropped, as is a name already
// given.
JournalTableLayout ReadJournalTableLayout(const QString& path);
// Writes both keys (Shown only when set). Throws IniWriteError when the file cannot be written.
void WriteJournalTableLayout(const QString& path, const JournalTableLayout& layout);
