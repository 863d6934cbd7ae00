/*
 * Checks that the journal table's columns and their widths survive a round trip through the ini,
 * and that malformed entries are dropped one by one without losing the good ones. Layouts are
 * compared as short texts made by Described.
 */
#include "settings/JournalWindowSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes a layout as "name:width,...|shown". A width of 0 gives the bare name. A choice never made
// gives "(none)" and an empty choice gives nothing, so the two cannot be confused.
QString Described(const JournalTableLayout& layout)
{
    QStringList columns;
    for (const JournalColumnWidth& c : layout.Columns)
        columns << (c.Width ? QStringLiteral("%1:%2").arg(c.Name).arg(c.Width) : c.Name);
    return columns.join(u',') + u'|'
        + (layout.Shown ? layout.Shown->join(u',') : QStringLiteral("(none)"));
}

TEST(JournalWindowSettings, ReadsWhatIsWellFormedAndDropsTheRest)
{
    struct Case
    {
        const char* Ini;
        const char* Read;
    };
    // An entry without a width keeps its place, and of two entries with one name the first wins,
    // so verdict stays at 120. "Station,station" leaves one name because the capital makes the
    // first invalid.
    const Case cases[] = {
        { "", "|(none)" },
        { "[JournalWindow]\nColumns=date:82, sample:90,note:200\n",
            "date:82,sample:90,note:200|(none)" },
        { "[JournalWindow]\nShown=\n", "|" },
        { "[JournalWindow]\nShown=temperature, method,method\n", "|temperature,method" },
        // a place only, not a number, too narrow, too wide, a name of other letters, a name twice
        { "[JournalWindow]\nColumns=date,start:x,note:2,lange:99999,Проба:50,verdict:120,"
          "verdict:130,ended:180,:40\n",
            "date,verdict:120,ended:180|(none)" },
        { "[JournalWindow]\nShown=Station,station\n", "|station" },
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("photocolorimeter.ini"));
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.Ini);
        // Closed before reading, since the text may still be in the file object's buffer.
        file.close();
        EXPECT_EQ(Described(ReadJournalTableLayout(ini)), QString::fromUtf8(c.Read)) << c.Ini;
    }
}

TEST(JournalWindowSettings, WrittenBesideTheOtherSectionsAndReadBack)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("photocolorimeter.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Chart]\r\nLeft=5\r\n");
    file.close();

    JournalTableLayout layout;
    // Not in alphabetical order, so reading back also shows that the columns' order is kept.
    layout.Columns = { { "sample", 90 }, { "date", 82 } };
    WriteJournalTableLayout(ini, layout);
    EXPECT_EQ(Described(ReadJournalTableLayout(ini)), QStringLiteral("sample:90,date:82|(none)"))
        << "no choice written before one is made";
    layout.Shown = QStringList { "method" };
    WriteJournalTableLayout(ini, layout);
    // Emptying a choice must leave "Shown=" in the file. Dropping the key would turn it back into
    // no choice at all.
    layout.Shown = QStringList {};
    layout.Columns = { { "date", 100 }, { "tube", 0 } };
    WriteJournalTableLayout(ini, layout);
    // Opened anew to see the bytes as saved. The foreign section is unchanged, and the width of 0
    // is written as a bare name.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
        QByteArray(
            "[Chart]\r\nLeft=5\r\n\r\n[JournalWindow]\r\nColumns=date:100,tube\r\nShown=\r\n"));
}

} // namespace
