#include "scan/ProtocolFile.h"

#include "measure/uGBlur.h"
#include "scan/LangeTime.h"
#include "scan/RecordFiles.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"

#include "common/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct Row
{
    int64_t Ms;
    ColorTriple Colour;
    bool Lange = false;
};

RecordChoices Columns(const char* which)
{
    RecordChoices c;
    const QString w = QString::fromLatin1(which);
    c.IsSaveB = w.contains(u'B');
    c.IsSaveR = w.contains(u'R');
    c.IsSaveG = w.contains(u'G');
    c.IsSaveH255 = w.contains(u'5');
    c.IsSaveH360 = w.contains(u'3');
    c.IsSaveRG = w.contains(u'/');
    return c;
}

// Rows written by the program's own protocol writer.
void Write(const QString& path, const RecordChoices& columns, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        RecordValues v;
        v.ElapsedMs = row.Ms;
        v.Text = MakeSampleText(row.Colour);
        RgbToHue(row.Colour.R, row.Colour.G, row.Colour.B, v.Hue255, v.Hue360);
        v.RgIndex = RgIndex(row.Colour);
        v.LangeNow = row.Lange;
        AppendProtocolRow(path, QStringLiteral("Проба №7; водка «Особая»"), ProtocolHeader(columns),
            ProtocolRow(v, columns, QLocale::c()));
    }
}

class ProtocolLoad : public ::testing::Test
{
protected:
    QString Path() const { return dir.filePath(QStringLiteral("protocol.csv")); }
    QTemporaryDir dir;
};

const std::vector<Row> kRows = {
    { 0, { 200, 40, 80 } }, // 345 degrees
    { 1'400, { 200, 90, 40 } }, // 19
    { 2'900, { 200, 110, 40 } }, // 26: the Lange reading
    { 65'000, { 200, 150, 40 } }, // 41
};

TEST_F(ProtocolLoad, EveryColumnAndTheLangeRow)
{
    std::vector<Row> rows = kRows;
    rows[2].Lange = true;
    Write(Path(), Columns("BRG53/"), rows);
    const ProtocolContents p = LoadProtocol(Path());
    EXPECT_EQ(p.Note, "Проба №7; водка «Особая»") << "the note is the whole first line";
    EXPECT_TRUE(p.Columns.IsSaveB && p.Columns.IsSaveH255 && p.Columns.IsSaveRG);
    EXPECT_TRUE(p.HueKnown);
    EXPECT_EQ(p.SkippedRows, 0);
    ASSERT_EQ(p.Scans.size(), 1u);
    const std::vector<ScanReading>& r = p.Scans[0];
    ASSERT_EQ(r.size(), 4u);
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        int32_t h255 = 0, h360 = 0;
        RgbToHue(rows[i].Colour.R, rows[i].Colour.G, rows[i].Colour.B, h255, h360);
        EXPECT_EQ(r[i].ElapsedMs, rows[i].Ms / 1000 * 1000) << "whole seconds";
        EXPECT_EQ(r[i].Sample, rows[i].Colour);
        EXPECT_EQ(r[i].Hue360, h360);
        EXPECT_EQ(r[i].Hue255, h255);
        EXPECT_EQ(r[i].RgIndex, RgIndex(rows[i].Colour));
        EXPECT_EQ(r[i].LangeNow, i == 2);
    }
    // Read back, the times are the protocol's whole seconds and the hues the colours' own:
    // 18.75 then 26.25 degrees cross 20.5 at 1 s + 1.75/7.5 of 1 s.
    const LangeTime t = FindLangeTime(r, p.HueKnown);
    EXPECT_EQ(t.Index, 2u);
    EXPECT_EQ(r[1].Hue, 18.75);
    EXPECT_EQ(t.Tenths, 12);
}

TEST_F(ProtocolLoad, ColumnSubsets)
{
    const struct
    {
        const char* Columns;
        bool HueKnown;
    } cases[] = {
        { "BRG", true }, // the hue computed from R, G and B
        { "3", true },
        { "RG/", false },
        { "5", false },
        { "/", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Columns);
        QFile::remove(Path());
        std::vector<Row> rows = kRows;
        rows[2].Lange = true;
        const RecordChoices chosen = Columns(c.Columns);
        Write(Path(), chosen, rows);
        const ProtocolContents p = LoadProtocol(Path());
        EXPECT_EQ(p.HueKnown, c.HueKnown);
        EXPECT_EQ(p.Columns.IsSaveR, chosen.IsSaveR);
        EXPECT_EQ(p.Columns.IsSaveH360, chosen.IsSaveH360);
        EXPECT_EQ(p.Columns.IsSaveRG, chosen.IsSaveRG);
        ASSERT_EQ(p.Scans.size(), 1u);
        ASSERT_EQ(p.Scans[0].size(), 4u);
        const ScanReading& lange = p.Scans[0][2];
        EXPECT_TRUE(lange.LangeNow);
        if (c.HueKnown) {
            EXPECT_EQ(lange.Hue360, 26);
        }
        if (chosen.IsSaveR) {
            EXPECT_EQ(lange.Sample.R, 200);
        }
        if (chosen.IsSaveRG) {
            EXPECT_EQ(lange.RgIndex, 225);
        }
        // Hue360 alone: 19 then 26 cross 20.5 at 1 s + 1.5/7 of 1 s.
        EXPECT_EQ(FindLangeTime(p.Scans[0], p.HueKnown).Tenths, c.HueKnown ? 12 : 20);
    }
}

TEST_F(ProtocolLoad, ASecondScanInTheSameFileAndRowsOfOtherColumns)
{
    Write(Path(), Columns("3"), { kRows[0], kRows[1], kRows[3] });
    Write(Path(), Columns("3"), { kRows[0], kRows[1] }); // starts again from 00:00:00
    Write(Path(), Columns("BRG"), { kRows[3] }); // appended under the first header
    const ProtocolContents p = LoadProtocol(Path());
    ASSERT_EQ(p.Scans.size(), 2u);
    EXPECT_EQ(p.Scans[0].size(), 3u);
    EXPECT_EQ(p.Scans[1].size(), 2u);
    EXPECT_EQ(p.SkippedRows, 1);
}

TEST_F(ProtocolLoad, WhatIsNoProtocolNamesTheFile)
{
    const struct
    {
        const char* What;
        QByteArray Bytes;
    } cases[] = {
        { "one line", "note\r\n" },
        { "no Time header", "note\r\nR;G;B;\r\n00:00:01;1;2;3;\r\n" },
        { "an unknown column", "note\r\nTime;R;X;\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Bytes);
        f.close();
        try {
            LoadProtocol(Path());
            ADD_FAILURE() << "loaded";
        } catch (const ProtocolError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(Path())) << e.what();
        }
    }
    EXPECT_THROW(LoadProtocol(dir.filePath(QStringLiteral("missing.csv"))), ProtocolError);
}

// "Открыть протокол..." on what is no protocol file: refused at once, with the cause in
// Russian, never blocking on a FIFO nor reading a device or a huge file into memory.
TEST_F(ProtocolLoad, WhatIsNoRegularFileOfAProtocolsSizeIsRefusedAtOnce)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo.csv"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString toZero = dir.filePath(QStringLiteral("zero.csv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), toZero));
    const QString huge = dir.filePath(QStringLiteral("huge.csv"));
    {
        // Far beyond memory, unless the size is looked at first.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(64) << 30));
    }
    const struct
    {
        QString path;
        QString cause;
    } cases[] = {
        { fifo, QStringLiteral("канал (FIFO), а не файл") },
        { toZero, QStringLiteral("устройство, а не файл") },
        { huge, QStringLiteral("файл больше 64 МиБ") },
        { dir.path(), QStringLiteral("папка, а не файл") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            LoadProtocol(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const ProtocolError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                QStringLiteral("Не удалось открыть протокол «") + c.path + QStringLiteral("»: ")
                    + c.cause + u'.');
        }
    }

    // A link to a real protocol is read: the operator chose it.
    WriteAll(Path(), "note\r\nTime;R;\r\n00:00:01;5;\r\n");
    const QString toProtocol = dir.filePath(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(Path(), toProtocol));
    const ProtocolContents p = LoadProtocol(toProtocol);
    ASSERT_EQ(p.Scans.size(), 1u);
    EXPECT_EQ(p.Scans[0].size(), 1u);
}

} // namespace

namespace {

// Two scans in one minute with other choices: the second's rows stand under the first's
// header "Time;B;R;G;" with as many fields, and only scan.ini tells how they read.
TEST_F(ProtocolLoad, EachScanIsReadUnderItsOwnColumnsFromScanIni)
{
    const RecordChoices colours = Columns("BRG");
    const RecordChoices hues = Columns("53/");
    Write(Path(), colours, { kRows[0], kRows[1] });
    Write(Path(), hues, { kRows[0], kRows[1], kRows[2] });
    for (const RecordChoices& c : { colours, RecordChoices {}, hues }) {
        ScanDescription d;
        d.Start = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 7));
        d.Records = c;
        const QString section = WriteScanStart(dir.path(), d, QStringLiteral("p"));
        // The scan in the middle recorded no values, so it wrote no rows.
        WriteScanEnd(dir.path(), section, d, ScanEnd::Stopped, 3000,
            std::vector<ScanReading>(c.AnyValue() ? 2 : 0));
    }
    const ProtocolContents p = LoadProtocol(Path());
    ASSERT_EQ(p.Scans.size(), 2u);
    ASSERT_EQ(p.ScanColumns.size(), 2u);
    EXPECT_EQ(p.ScanColumns[1], hues);
    ASSERT_EQ(p.Scans[1].size(), 3u);
    int32_t h255 = 0, h360 = 0;
    RgbToHue(200, 110, 40, h255, h360);
    EXPECT_EQ(p.Scans[1][2].Hue360, h360) << "26 degrees, not its (R-G)/B read as G";
    EXPECT_EQ(p.Scans[0][1].Sample, kRows[1].Colour);
    EXPECT_EQ(p.SkippedRows, 0);

    // Without scan.ini every row is read under the header, as the file alone says.
    QFile::remove(ScanIniPath(dir.path()));
    EXPECT_EQ(LoadProtocol(Path()).ScanColumns[1], colours);
}

} // namespace
