/*
 * Stores the journal table's column order, widths and chosen optional columns as two
 * comma-separated lists. Reading filters entry by entry, so one bad entry costs only itself and
 * the rest keep their order. Writing produces the same form that the reader parses.
 */
#include "settings/JournalWindowSettings.h"

#include "ini/IniFile.h"

#include <QRegularExpression>

namespace {

const QString kSection = QStringLiteral("JournalWindow");
const QString kColumns = QStringLiteral("Columns");
const QString kShown = QStringLiteral("Shown");

bool IsName(const QString& name)
{
    // At least one character is required, so the empty name in ":82" is refused.
    static const QRegularExpression kName(QStringLiteral("^[a-z0-9_]+$"));
    return kName.match(name).hasMatch();
}

QStringList Items(const QString& value)
{
    QStringList items;
    for (const QString& item : value.split(u',', Qt::SkipEmptyParts))
        if (const QString trimmed = item.trimmed(); !trimmed.isEmpty())
            items << trimmed;
    return items;
}

} // namespace

JournalTableLayout ReadJournalTableLayout(const QString& path)
{
    IniFile ini(path);
    JournalTableLayout layout;
    QStringList seen;
    for (const QString& item : Items(ini.ReadString(kSection, kColumns, {}))) {
        const qsizetype colon = item.indexOf(u':');
        // Without a colon the index is -1, for which left() returns the whole item.
        const QString name = item.left(colon).trimmed();
        // A bare name is valid with width 0. With a colon, toInt decides: "date:82" gives 82,
        // while "date:" or "date:x" is dropped.
        bool ok = colon < 0;
        const int width = colon < 0 ? 0 : item.mid(colon + 1).trimmed().toInt(&ok);
        if (!ok || !IsName(name) || seen.contains(name)
            || (colon >= 0 && (width < kJournalColumnMinWidth || width > kJournalColumnMaxWidth)))
            continue;
        seen << name;
        layout.Columns.push_back({ name, width });
    }
    // no line of the file holds a line end: a missing key reads as this alone
    const QString none = QStringLiteral("\n");
    const QString shown = ini.ReadString(kSection, kShown, none);
    // A key that is present but empty yields an empty list, meaning no optional column was chosen,
    // as opposed to no choice made yet.
    if (shown != none) {
        QStringList names;
        for (const QString& name : Items(shown))
            if (IsName(name) && !names.contains(name))
                names << name;
        layout.Shown = names;
    }
    return layout;
}

void WriteJournalTableLayout(const QString& path, const JournalTableLayout& layout)
{
    QStringList columns;
    // A column without a width is written as its bare name, which reads back as width 0.
    for (const JournalColumnWidth& c : layout.Columns)
        columns << (c.Width > 0 ? QStringLiteral("%1:%2").arg(c.Name).arg(c.Width) : c.Name);
    IniFile ini(path);
    ini.WriteString(kSection, kColumns, columns.join(u','));
    if (layout.Shown)
        ini.WriteString(kSection, kShown, layout.Shown->join(u','));
}
