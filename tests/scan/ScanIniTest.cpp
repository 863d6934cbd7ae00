/*
 * Takes scan.ini through its whole course: a description is written at the start, the end is
 * recorded in the section whose name the start returned, and the file is read into sections from
 * which a description is built again. That returned name has to be passed on to the end, since two
 * scans may begin in the same second. One test compares the whole file byte for byte; the others
 * look at single keys. Temperature texts are tested apart from the file, as the passport holds
 * them in whole tenths of a degree.
 */
#include "scan/ScanIni.h"

#include "scan/RecordFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so the caller's comparison fails instead of the
    // helper.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ScanDescription Description(const QTime& start)
{
    ScanDescription d;
    d.Start = QDateTime(QDate(2024, 5, 17), start);
    d.PeriodSeconds = 15;
    d.StopOnTime = true;
    d.TimeLimitMinutes = 40;
    // The line break is written as a space, since a key's value has to stay on one line of the
    // file.
    d.Note = QStringLiteral("Проба №3\nвторая строка");
    d.Records.IsSaveR = true;
    d.Records.IsSaveFoto = true;
    // In the order sample, white, black, as the keys in the file show.
    d.Markers = { { 20, 30 }, { 100, 40 }, { 200, 50 } };
    d.Preview = QSize(320, 240);
    d.CameraSource = QStringLiteral("demo");
    // Filled by position, so the order of the fields matters: id, batch, operator, temperature,
    // laboratory, method. 235 is 23.5 degrees.
    d.Passport = { QStringLiteral("М-17/3"), QStringLiteral("П-204"),
        QStringLiteral("Иванова А. С."), 235, QStringLiteral("ОТК"), QStringLiteral("ГОСТ 5964") };
    d.NormMinutes = 2;
    d.PrevSample = ColorTriple { 12, 34, 56 };
    return d;
}

TEST(ScanIni, StartAndEndKeysInOrderAndReadBack)
{
    QTemporaryDir dir;
    const ScanDescription d = Description(QTime(14, 3, 7));
    const QString section = WriteScanStart(dir.path(), d, QStringLiteral("photocolorimeter 1.2"));
    EXPECT_EQ(section, QStringLiteral("Scan 14-03-07"));
    ScanDescription ended = d;
    // The frame size is known to the end alone, yet its key stands between Preview and Camera. The
    // end therefore has to fill in the middle of the section, not just add lines after it.
    ended.Frame = QSize(640, 480);
    // Two readings, the second the Lange reading, crossing 20.5 degrees at 64.5 s.
    std::vector<ScanReading> readings(2);
    // The hue rises from 11.5 to 21.5 in 5 s, or 2 degrees a second, so 20.5 is reached 4.5 s
    // after 60 s. That is the 00:01:04,5 of LangeInterpolated, while Lange keeps the time of the
    // reading itself, 00:01:05.
    readings[0].ElapsedMs = 60'000;
    readings[0].Hue360 = 12;
    readings[0].Hue = 11.5;
    readings[1].ElapsedMs = 65'000;
    readings[1].Hue360 = 22;
    readings[1].Hue = 21.5;
    readings[1].LangeNow = true;
    // 65,400 ms is written as 00:01:05; the rest of the second is dropped.
    WriteScanEnd(dir.path(), section, ended, ScanEnd::Lange, 65'400, readings);

    // Lines end in CRLF. The temperature has a decimal point, but the interpolated time has a
    // comma, so a change to number formatting must treat the two apart.
    const QString expected
        = QStringLiteral("[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\n"
                         "Period=15\r\nStopOnTime=yes\r\nTimeLimit=40\r\nStopOnLange=no\r\n"
                         "Note=Проба №3 вторая строка\r\nId=М-17/3\r\nBatch=П-204\r\n"
                         "Operator=Иванова А. С.\r\nTemperature=23.5\r\nLaboratory=ОТК\r\n"
                         "Method=ГОСТ 5964\r\nNorm=2\r\nIsSaveR=yes\r\nIsSaveG=no\r\n"
                         "IsSaveB=no\r\nIsSaveH255=no\r\nIsSaveH360=no\r\nIsSaveRG=no\r\n"
                         "IsSaveColor=no\r\nIsSaveFoto=yes\r\nSample=20,30\r\n"
                         "White=100,40\r\nBlack=200,50\r\nPreview=320x240\r\n"
                         "Frame=640x480\r\nCamera=demo\r\nProgram=photocolorimeter 1.2\r\n"
                         "PrevSample=12,34,56\r\nLightingLimit=5\r\n"
                         "End=Lange\r\nElapsed=00:01:05\r\nReadings=2\r\nLastReading=00:01:05\r\n"
                         "Lange=00:01:05\r\n"
                         "LangeInterpolated=00:01:04,5\r\nLightingDeltaE=0.0\r\n");
    EXPECT_EQ(ReadAll(ScanIniPath(dir.path())).toStdString(), expected.toStdString());

    const std::vector<ScanIniSection> read = ReadScanIni(dir.path());
    // An ASSERT, because the lines below index the first section.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Start, d.Start);
    ASSERT_TRUE(read[0].Markers);
    EXPECT_EQ(read[0].Markers->White.Left, 100);
    EXPECT_EQ(read[0].Markers->Black.Top, 50);
    EXPECT_EQ(read[0].Preview, QSize(320, 240));
    const ScanDescription back = DescriptionOf(read[0], dir.path());
    EXPECT_EQ(back.Passport.Id, d.Passport.Id);
    EXPECT_EQ(back.Passport.Batch, d.Passport.Batch);
    EXPECT_EQ(back.Passport.Operator, d.Passport.Operator);
    EXPECT_EQ(back.Passport.TemperatureTenths, std::optional<int32_t>(235));
    EXPECT_EQ(back.Passport.Laboratory, d.Passport.Laboratory);
    EXPECT_EQ(back.Passport.Method, d.Passport.Method);
    EXPECT_EQ(back.NormMinutes, 2);
    EXPECT_EQ(read[0].PrevSample, (ColorTriple { 12, 34, 56 }));
    EXPECT_EQ(DescriptionOf(read[0], dir.path()).PrevSample, read[0].PrevSample);
    // A colour is exactly three numbers, none above 255; two or four numbers, 256 and an empty
    // text give no colour.
    for (const char* text : { "12,34", "256,0,0", "1,2,3,4", "" })
        EXPECT_FALSE(ParseColour(QString::fromLatin1(text))) << text;
}

// The card-corrected hue window is named at the start, and where the cards stopped being
// distinct the end says from when the hue as read was judged.
TEST(ScanIni, TheCorrectedEndPointAndItsFallBackAreRecorded)
{
    QTemporaryDir dir;
    ScanDescription d = Description(QTime(14, 3, 7));
    d.Standard.CardCorrected = true;
    const QString section = WriteScanStart(dir.path(), d, QStringLiteral("photocolorimeter 1.2"));
    std::vector<ScanReading> readings(2);
    readings[0].ElapsedMs = 60'000;
    // White and black lie far apart in this reading, so the corrected hue can be used.
    readings[0].White = { 230, 230, 230 };
    readings[0].Black = { 10, 10, 10 };
    readings[1].ElapsedMs = 65'000;
    // Both cards read the same here, so their colour difference is 0.0 and the fallback is dated
    // from this reading, 00:01:05.
    readings[1].White = readings[1].Black = { 120, 120, 120 };
    WriteScanEnd(dir.path(), section, d, ScanEnd::Stopped, 65'400, readings);
    const QString text = QString::fromUtf8(ReadAll(ScanIniPath(dir.path())));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nEndPoint=corrected\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("\r\nEndPointFallback=00:01:05\r\nEndPointCardsDeltaE=0.0\r\n")))
        << text.toStdString();
    const std::vector<ScanIniSection> read = ReadScanIni(dir.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].Standard.CardCorrected);
    // The setting has to survive the file, so that a scan read back is judged by the corrected hue
    // as it was when recorded.
    EXPECT_TRUE(DescriptionOf(read[0], dir.path()).Standard.CorrectedDeciding());
}

// A section written before the passport existed, or with a temperature typed by hand.
TEST(ScanIni, PassportKeysMissingOrMalformedReadAsNone)
{
    QTemporaryDir dir;
    QFile f(ScanIniPath(dir.path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first section lacks the keys, the second has a word for a temperature and a negative
    // norm, the third a comma and spaces around the number. A bad value leaves its own key unset
    // and does not cost the section.
    f.write("[Scan 10-00-00]\r\nDate=2024-05-17\r\nStart=10:00:00\r\n"
            "[Scan 11-00-00]\r\nDate=2024-05-17\r\nStart=11:00:00\r\nTemperature=тепло\r\n"
            "Norm=-3\r\n"
            "[Scan 12-00-00]\r\nDate=2024-05-17\r\nStart=12:00:00\r\nTemperature= 19,5 \r\n"
            "Norm=5\r\n");
    f.close();
    const std::vector<ScanIniSection> read = ReadScanIni(dir.path());
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(read[0].Passport.Method.isEmpty());
    EXPECT_FALSE(read[0].Passport.TemperatureTenths);
    EXPECT_EQ(read[0].NormMinutes, 0);
    EXPECT_FALSE(read[1].Passport.TemperatureTenths);
    // A norm of -3 reads as 0, the same as no norm at all.
    EXPECT_EQ(read[1].NormMinutes, 0);
    EXPECT_EQ(read[2].Passport.TemperatureTenths, std::optional<int32_t>(195));
    EXPECT_EQ(read[2].NormMinutes, 5);
}

TEST(SamplePassport, TemperatureTextsParsedToTenths)
{
    struct Case
    {
        const char* Text;
        // Whether the text is acceptable, which is not the same as holding a value: a blank text
        // is accepted and gives no temperature.
        bool Ok;
        std::optional<int32_t> Tenths;
    };
    // At most one digit may follow the comma or point, and one must: 20,5 gives 205, while "20,55"
    // and "20," are refused. The minus may be a hyphen or the true minus sign, so "−3" gives -30.
    const Case cases[] = {
        { "", true, std::nullopt },
        { "   ", true, std::nullopt },
        { "20", true, 200 },
        { "20,5", true, 205 },
        { "20.5", true, 205 },
        { " 19,0 ", true, 190 },
        { "-0,5", true, -5 },
        { "−3", true, -30 },
        { "+21", true, 210 },
        { "20,55", false, std::nullopt },
        { "20,", false, std::nullopt },
        { "двадцать", false, std::nullopt },
        { "20 5", false, std::nullopt },
        { "1e2", false, std::nullopt },
    };
    for (const Case& c : cases) {
        // No case expects 999, so a blank text passes only if the parser really clears the value.
        std::optional<int32_t> tenths = 999;
        EXPECT_EQ(ParseTemperature(QString::fromUtf8(c.Text), &tenths), c.Ok) << c.Text;
        // After a refusal the value is left unchecked, so callers should not rely on it.
        if (c.Ok) {
            EXPECT_EQ(tenths, c.Tenths) << c.Text;
        }
    }
    // The sign has to be kept although the whole part is 0. The file's text has a point; the text
    // for display follows the locale, hence the comma below.
    EXPECT_EQ(TemperatureIniText(-5), QStringLiteral("-0.5"));
    EXPECT_EQ(TemperatureText(230, QLocale(QLocale::Russian)), QStringLiteral("23,0"));
    // The limits themselves are within the standard: 19.0 and 21.0 pass, 18.9 and 21.1 do not.
    EXPECT_FALSE(TemperatureOffStandard(190));
    EXPECT_FALSE(TemperatureOffStandard(210));
    EXPECT_TRUE(TemperatureOffStandard(189));
    EXPECT_TRUE(TemperatureOffStandard(211));
}

TEST(ScanIni, ASecondScanInTheSameSecondGetsItsOwnSectionAndLeavesTheFirstAsItWas)
{
    QTemporaryDir dir;
    const ScanDescription d = Description(QTime(9, 0, 1));
    const QString first = WriteScanStart(dir.path(), d, QStringLiteral("p"));
    // A scan may end without a single reading; the empty list must still give a valid end.
    WriteScanEnd(dir.path(), first, d, ScanEnd::Stopped, 0, {});
    const QByteArray before = ReadAll(ScanIniPath(dir.path()));
    const QString second = WriteScanStart(dir.path(), d, QStringLiteral("p"));
    // The section name is already taken, so the second scan gets the next number.
    EXPECT_EQ(second, QStringLiteral("Scan 09-00-01 (2)"));
    WriteScanEnd(dir.path(), second, d, ScanEnd::CameraOff, 0, {});
    const QByteArray after = ReadAll(ScanIniPath(dir.path()));
    // The first section's bytes must stand unchanged at the front, so both the start and the end
    // of the second scan may write only after them.
    EXPECT_TRUE(after.startsWith(before)) << after.toStdString();
    EXPECT_FALSE(after.contains("\nLange=")) << "no Lange point, no Lange keys";
    EXPECT_EQ(ReadScanIni(dir.path()).size(), 2u);
}

TEST(ScanIni, TheDemoCameraIsNamedInRussianAndKnownAgainWhenReadBack)
{
    QTemporaryDir dir;
    ScanDescription d = Description(QTime(9, 0, 1));
    d.CameraSource = QStringLiteral("the demo camera");
    d.Demo = true;
    WriteScanStart(dir.path(), d, QStringLiteral("p"));
    // The literal is compared as UTF-8 bytes, and the line ends around it make sure the whole
    // value matches, not a part of it.
    EXPECT_TRUE(ReadAll(ScanIniPath(dir.path())).contains("\r\nCamera=демо-камера\r\n"));
    const std::vector<ScanIniSection> read = ReadScanIni(dir.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(DescriptionOf(read[0], dir.path()).Demo);
}

TEST(ScanIni, AnUnwritableFileIsARecordErrorNamingIt)
{
    QTemporaryDir dir;
    // This folder is not created, and WriteScanStart is expected to report that rather than make
    // it.
    const QString scanDir = dir.path() + QStringLiteral("/missing");
    try {
        WriteScanStart(scanDir, Description(QTime(1, 2, 3)), QStringLiteral("p"));
        // Reached only if nothing was thrown. FAIL records the failure and returns, so the handler
        // below does not see it.
        FAIL() << "written into a missing folder";
    } catch (const RecordError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("scan.ini")), -1) << e.what();
    }
}

} // namespace
