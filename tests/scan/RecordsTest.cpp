/*
 * Pins the exact text of the log line, the protocol header and the protocol row, and how ticked
 * choices count as values. Reading and AllValues build the shared inputs, and the tests change a
 * flag or a field where a case needs it. Header and row are tried with the same sets of choices,
 * so a column moved in one has to move in the other.
 */
#include "scan/Records.h"

#include "scan/TimeText.h"

#include <gtest/gtest.h>

namespace {

const QLocale kC = QLocale::c();
const int64_t k65s = 65'000;

RecordValues Reading(bool langeNow, int32_t rgIndex = 88)
{
    RecordValues v;
    v.ElapsedMs = k65s;
    // In the order R, G, B, as the log line writes them; the protocol puts B first, giving
    // 080;200;130.
    v.Text = { "200", "130", "080" };
    v.Hue255 = 18;
    v.Hue360 = 25;
    v.RgIndex = rgIndex;
    v.LangeNow = langeNow;
    return v;
}

RecordChoices AllValues()
{
    RecordChoices c;
    c.IsSaveR = c.IsSaveG = c.IsSaveB = c.IsSaveH255 = c.IsSaveH360 = c.IsSaveRG = true;
    return c;
}

TEST(LogLine, ByteForByte)
{
    EXPECT_EQ(LogLine(Reading(false), kC), "   00:01:05;   200;   130;   080;");
    EXPECT_EQ(LogLine(Reading(true), kC), "   00:01:05;   200;   130;   080; *;");
    RecordValues first = Reading(false);
    first.ElapsedMs = 0;
    first.Text = { "007", "045", "255" };
    EXPECT_EQ(LogLine(first, kC), "   00:00:00;   007;   045;   255;");
}

TEST(ProtocolHeader, FixedColumnOrder)
{
    RecordChoices onlyRg;
    onlyRg.IsSaveRG = true;
    RecordChoices mixed; // ticked in another order than written
    mixed.IsSaveH360 = mixed.IsSaveR = mixed.IsSaveB = true;
    // Colour and photo choices add no column to the header.
    mixed.IsSaveColor = mixed.IsSaveFoto = true;
    EXPECT_EQ(ProtocolHeader(AllValues()), "Time;B;R;G;Hue255;Hue360;(R-G)/B;");
    EXPECT_EQ(ProtocolHeader(onlyRg), "Time;(R-G)/B;");
    EXPECT_EQ(ProtocolHeader(mixed), "Time;B;R;Hue360;");
}

TEST(ProtocolRow, ByteForByte)
{
    RecordChoices onlyRg;
    onlyRg.IsSaveRG = true;
    RecordChoices mixed;
    mixed.IsSaveH360 = mixed.IsSaveR = mixed.IsSaveB = true;
    EXPECT_EQ(ProtocolRow(Reading(false), AllValues(), kC), "00:01:05;080;200;130;18;25;88;");
    // An empty field stands before the Lange word, hence the two semicolons after 88.
    EXPECT_EQ(ProtocolRow(Reading(true), AllValues(), kC),
        QString::fromUtf8("00:01:05;080;200;130;18;25;88;;Ланга;"));
    EXPECT_EQ(ProtocolRow(Reading(false, 19000), onlyRg, kC), "00:01:05;19000;");
    // An index of 0 is written as a value, not left out.
    EXPECT_EQ(ProtocolRow(Reading(true, 0), onlyRg, kC), QString::fromUtf8("00:01:05;0;;Ланга;"));
    EXPECT_EQ(ProtocolRow(Reading(false), mixed, kC), "00:01:05;080;200;25;");
}

TEST(RecordChoices, ProtocolAndFolderNeeds)
{
    RecordChoices none;
    RecordChoices photo;
    photo.IsSaveFoto = true;
    RecordChoices hue;
    hue.IsSaveH255 = true;
    EXPECT_FALSE(none.AnyValue());
    EXPECT_FALSE(none.Any());
    // A photo alone makes Any true but AnyValue false, as it puts nothing in the protocol.
    EXPECT_FALSE(photo.AnyValue());
    EXPECT_TRUE(photo.Any());
    EXPECT_TRUE(hue.AnyValue());
    EXPECT_TRUE(hue.Any());
}

} // namespace
