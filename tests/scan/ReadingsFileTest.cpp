/*
 * Writes scan readings to CSV files in temporary folders, reads them back and compares every
 * stored field, then looks up which stored scan matches a protocol. Reading builds the sample
 * data: it derives indices and corrected colour from a raw colour, so the expected text follows
 * from a few numbers. Rows go out one at a time through AppendReadingsRow and come back through
 * ParseReadings, which groups them into scans. The matching test writes both the readings file and
 * the protocol from the same readings, because ReadingsOfProtocolScan needs the two to agree.
 */
#include "scan/ReadingsFile.h"

#include "scan/LangeTime.h"
#include "scan/ProtocolFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanStep.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An unreadable file gives empty bytes, the same as an empty file, so a missing file shows up as a
// mismatch with the expected text.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A reading as a scan takes it: the smoothed sample's indices, its hue to the thousandth and its
// colour corrected by the references.
ScanReading Reading(int64_t ms, ColorTriple sample, bool lange = false)
{
    const SampleIndices i = ReadingEngine::IndicesOf(sample);
    ScanReading r;
    r.ElapsedMs = ms;
    r.Sample = sample;
    // The unsmoothed colour is made to differ from the sample, so swapped sample_ and read_
    // columns would show. The arithmetic wraps in a byte, so use samples with R of at least 1 and
    // B of at most 253.
    r.SampleRead = { uint8_t(sample.R - 1), sample.G, uint8_t(sample.B + 2) };
    r.White = { 231, 230, 229 };
    r.Black = { 10, 11, 12 };
    r.Hue255 = i.Hue255;
    r.Hue360 = i.Hue360;
    r.RgIndex = i.RgIndex;
    r.Hue = i.Hue;
    r.LangeNow = lange;
    // Must come last: the corrected colour is worked out from the sample, white and black set
    // above. For red 200 with white 231 and black 10 it is (200 - 10) / (231 - 10) * 255 = 219.23.
    SetNormalisedColour(r);
    return r;
}

// Pins the exact text first and the round trip second, so a change of column order or decimals
// fails even if writer and parser change together.
TEST(ReadingsFile, HeaderAndRowsWrittenRowByRowAndReadBackExactly)
{
    QTemporaryDir dir;
    const QString path = ReadingsPath(dir.path());
    // The third sample lies outside the references on all three channels and has a hue just under
    // 360 degrees: 359.765 is stored as hue360 360, not wrapped to 0.
    const std::vector<ScanReading> scan = { Reading(412, { 200, 90, 40 }),
        Reading(1'398, { 200, 110, 41 }, true), Reading(2'405, { 255, 0, 1 }) };
    // The file does not exist before the first call, which therefore also writes the header; the
    // later calls add only their row.
    for (const ScanReading& r : scan)
        AppendReadingsRow(path, QStringLiteral("14-03-07"), r);
    // rg_index is a hundred times (R - G) / B: (200 - 90) / 40 = 2.75 gives 275. The four fields
    // after norm_hue stay empty, as these readings set no standard colour, but their separators
    // are still written.
    const QByteArray expected
        = "scan,elapsed_ms,sample_r,sample_g,sample_b,read_r,read_g,read_b,hue,hue360,rg_index,"
          "white_r,white_g,white_b,black_r,black_g,black_b,lange,"
          "norm_r,norm_g,norm_b,lab_l,lab_a,lab_b,norm_hue,std_r,std_g,std_b,delta_e\n"
          "14-03-07,412,200,90,40,199,90,42,18.750,19,275,231,230,229,10,11,12,0,"
          "219.23,91.99,32.90,54.93,47.05,55.33,19.026,,,,\n"
          "14-03-07,1398,200,110,41,199,110,43,26.038,26,220,231,230,229,10,11,12,1,"
          "219.23,115.27,34.08,59.47,35.58,58.73,26.312,,,,\n"
          // Red past the white, green and blue below the black: clamped to 255 and 0.
          "14-03-07,2405,255,0,1,254,0,3,359.765,360,25500,231,230,229,10,11,12,0,"
          "255.00,0.00,0.00,53.24,80.09,67.20,0.000,,,,\n";
    EXPECT_EQ(ReadAll(path).toStdString(), expected.toStdString());

    const std::vector<ReadingsScan> read = ParseReadings(ReadAll(path));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Stamp, QStringLiteral("14-03-07"));
    ASSERT_EQ(read[0].Readings.size(), scan.size());
    for (size_t i = 0; i < scan.size(); ++i) {
        const ScanReading& a = read[0].Readings[i];
        const ScanReading& b = scan[i];
        EXPECT_EQ(a.ElapsedMs, b.ElapsedMs);
        EXPECT_EQ(a.Sample, b.Sample);
        EXPECT_EQ(a.SampleRead, b.SampleRead);
        EXPECT_EQ(a.White, b.White);
        EXPECT_EQ(a.Black, b.Black);
        EXPECT_EQ(a.Hue360, b.Hue360);
        EXPECT_EQ(a.RgIndex, b.RgIndex);
        EXPECT_EQ(a.LangeNow, b.LangeNow);
        EXPECT_EQ(a.Hue, b.Hue) << "the three decimals read back as the very same double";
        const std::pair<double, double> corrected[] = { { a.Normalised.R, b.Normalised.R },
            { a.Normalised.G, b.Normalised.G }, { a.Normalised.B, b.Normalised.B },
            { a.NormalisedLab.L, b.NormalisedLab.L }, { a.NormalisedLab.A, b.NormalisedLab.A },
            { a.NormalisedLab.B, b.NormalisedLab.B } };
        // Corrected colours are stored with two decimals and their hue with three, so half of the
        // last place is the largest rounding error to expect.
        for (const auto& [back, written] : corrected)
            EXPECT_NEAR(back, written, 0.005);
        EXPECT_NEAR(a.NormalisedHue, b.NormalisedHue, 0.0005);
    }
    // The Lange time depends on times and hues together, so equal tenths show that a stored scan
    // evaluates like the live one.
    EXPECT_EQ(FindLangeTime(read[0].Readings).Tenths, FindLangeTime(scan).Tenths);
}

// A row that does not fit is dropped alone, without ending its scan: the two bad rows at 1500 and
// 2000 ms leave the first scan with its two good ones.
TEST(ReadingsFile, ScansSplitByStampOrTimeGoingBackAndBadRowsLeftOut)
{
    // An earlier version's header, whose rows end at lange.
    const QByteArray header
        = "scan,elapsed_ms,sample_r,sample_g,sample_b,read_r,read_g,read_b,hue,hue360,rg_index,"
          "white_r,white_g,white_b,black_r,black_g,black_b,lange\n";
    // Time falling from 1000 to 500 ms under the same stamp starts a second scan, and the new
    // stamp starts a third.
    const QByteArray bytes = header
        + "10-00-00,0,1,2,3,1,2,3,0.000,0,0,9,9,9,1,1,1,0\n"
          "10-00-00,1000,1,2,3,1,2,3,0.000,0,0,9,9,9,1,1,1,0\n"
          "10-00-00,1500,300,2,3,1,2,3,0.000,0,0,9,9,9,1,1,1,0\n" // a byte out of range
          "10-00-00,2000,1,2,3,1,2,3,0.000,0,0,9,9,9,1,1,1\n" // a column short
          "10-00-00,500,1,2,3,1,2,3,0.000,0,0,9,9,9,1,1,1,0\r\n" // the time goes back; CR LF
          "10-00-30,0,1,2,3,1,2,3,0.000,0,0,9,9,9,1,1,1,1\n";
    const std::vector<ReadingsScan> scans = ParseReadings(bytes);
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_EQ(scans[0].Readings.size(), 2u);
    EXPECT_EQ(scans[1].Readings.size(), 1u);
    EXPECT_EQ(scans[1].Readings[0].ElapsedMs, 500);
    EXPECT_EQ(scans[2].Stamp, QStringLiteral("10-00-30"));
    EXPECT_TRUE(scans[2].Readings[0].LangeNow);
    // What the older file lacks is worked out from its sample and references.
    EXPECT_EQ(scans[0].Readings[0].Normalised, (RgbLevels { 0, 31.875, 63.75 }));
    // With white 9 and black 1, sample (1, 2, 3) becomes (0, 31.875, 63.75). Blue is the largest,
    // so the hue is 240 + 60 * (0 - 31.875) / 63.75 = 210 degrees.
    EXPECT_NEAR(scans[0].Readings[0].NormalisedHue, 210, 1e-9);
    // The same 18-field rows are put under the current 29-column header: the header decides how
    // many fields a row must have.
    const QByteArray rows = bytes.mid(header.size());
    EXPECT_TRUE(ParseReadings((ReadingsHeader() + u'\n').toUtf8() + rows).empty())
        << "rows without the corrected colour do not fit today's header";
    EXPECT_TRUE(ParseReadings("time,hue\n1,2\n").empty()) << "not our header";
    EXPECT_TRUE(ParseReadings({}).empty());
}

TEST(ReadingsFile, TheScanWhoseRowsAreTheProtocols)
{
    QTemporaryDir dir;
    RecordChoices columns;
    columns.IsSaveR = columns.IsSaveG = columns.IsSaveB = columns.IsSaveH360 = true;
    const std::vector<ScanReading> first
        = { Reading(300, { 200, 90, 40 }), Reading(1'300, { 200, 110, 40 }, true) };
    // In whole seconds both scans run 0, 1, so times alone cannot tell them apart; the colours
    // have to.
    const std::vector<ScanReading> second
        = { Reading(250, { 100, 90, 40 }), Reading(1'250, { 200, 120, 40 }, true) };
    for (const ScanReading& r : first) {
        AppendReadingsRow(ReadingsPath(dir.path()), QStringLiteral("10-00-00"), r);
        AppendProtocolRow(ProtocolPath(dir.path()), QString(), ProtocolHeader(columns),
            ProtocolRow(RecordValuesOf(r), columns));
    }
    for (const ScanReading& r : second)
        AppendReadingsRow(ReadingsPath(dir.path()), QStringLiteral("10-00-30"), r);
    // Loading cuts the times to whole seconds, so a match has to allow for that and then return
    // the finer times of the readings file.
    const ProtocolContents p = LoadProtocol(ProtocolPath(dir.path()));
    ASSERT_EQ(p.Scans.size(), 1u);

    // The second scan wrote no protocol rows: the first is the protocol's.
    const auto full = ReadingsOfProtocolScan(dir.path(), p.Scans[0], columns);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->size(), 2u);
    EXPECT_EQ((*full)[0].ElapsedMs, 300) << "to the millisecond";
    EXPECT_EQ((*full)[1].Hue, first[1].Hue);

    // Each refusal changes one thing in a copy of the matching scan: one green value off by one,
    // then one row missing.
    std::vector<ScanReading> other = p.Scans[0];
    other[1].Sample.G = 111;
    EXPECT_FALSE(ReadingsOfProtocolScan(dir.path(), other, columns)) << "other values";
    other = p.Scans[0];
    other.pop_back();
    EXPECT_FALSE(ReadingsOfProtocolScan(dir.path(), other, columns)) << "fewer rows";
    QTemporaryDir empty;
    EXPECT_FALSE(ReadingsOfProtocolScan(empty.path(), p.Scans[0], columns)) << "no file";
}

// The folder "gone" is never made, and the writer must report that instead of creating it.
TEST(ReadingsFile, AFileThatCannotBeWrittenThrowsAndNamesIt)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone/readings.csv"));
    try {
        AppendReadingsRow(missing, QStringLiteral("10-00-00"), Reading(0, { 1, 2, 3 }));
        FAIL() << "no folder, no row";
    } catch (const RecordError& e) {
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).startsWith(QStringLiteral("Не удалось записать отсчёты «")))
            << e.what();
    }
}

} // namespace
