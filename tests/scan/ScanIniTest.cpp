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
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ScanDescription Description(const QTime& start)
{
    ScanDescription d;
    d.Start = QDateTime(QDate(2024, 5, 17), start);
    d.PeriodSeconds = 15;
    d.StopOnTime = true;
    d.TimeLimitMinutes = 40;
    d.Note = QStringLiteral("Проба №3\nвторая строка");
    d.Records.IsSaveR = true;
    d.Records.IsSaveFoto = true;
    d.Markers = { { 20, 30 }, { 100, 40 }, { 200, 50 } };
    d.Preview = QSize(320, 240);
    d.CameraSource = QStringLiteral("demo");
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
    ended.Frame = QSize(640, 480);
    // Two readings, the second the Lange reading, crossing 20.5 degrees at 64.5 s.
    std::vector<ScanReading> readings(2);
    readings[0].ElapsedMs = 60'000;
    readings[0].Hue360 = 12;
    readings[0].Hue = 11.5;
    readings[1].ElapsedMs = 65'000;
    readings[1].Hue360 = 22;
    readings[1].Hue = 21.5;
    readings[1].LangeNow = true;
    WriteScanEnd(dir.path(), section, ended, ScanEnd::Lange, 65'400, readings);

    const QString expected
        = QStringLiteral("[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\n"
                         "Period=15\r\nStopOnTime=yes\r\nTimeLimit=40\r\nStopOnLange=no\r\n"
                         "Note=Проба №3 вторая строка\r\nIsSaveR=yes\r\nIsSaveG=no\r\n"
                         "IsSaveB=no\r\nIsSaveH255=no\r\nIsSaveH360=no\r\nIsSaveRG=no\r\n"
                         "IsSaveColor=no\r\nIsSaveFoto=yes\r\nSample=20,30\r\n"
                         "White=100,40\r\nBlack=200,50\r\nPreview=320x240\r\n"
                         "Frame=640x480\r\nCamera=demo\r\nProgram=photocolorimeter 1.2\r\n"
                         "PrevSample=12,34,56\r\n"
                         "End=Lange\r\nElapsed=00:01:05\r\nReadings=2\r\nLastReading=00:01:05\r\n"
                         "Lange=00:01:05\r\n"
                         "LangeInterpolated=00:01:04,5\r\n");
    EXPECT_EQ(ReadAll(ScanIniPath(dir.path())).toStdString(), expected.toStdString());

    const std::vector<ScanIniSection> read = ReadScanIni(dir.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Start, d.Start);
    ASSERT_TRUE(read[0].Markers);
    EXPECT_EQ(read[0].Markers->White.Left, 100);
    EXPECT_EQ(read[0].Markers->Black.Top, 50);
    EXPECT_EQ(read[0].Preview, QSize(320, 240));
    EXPECT_EQ(read[0].PrevSample, (ColorTriple { 12, 34, 56 }));
    EXPECT_EQ(DescriptionOf(read[0], dir.path()).PrevSample, read[0].PrevSample);
    for (const char* text : { "12,34", "256,0,0", "1,2,3,4", "" })
        EXPECT_FALSE(ParseColour(QString::fromLatin1(text))) << text;
}

TEST(ScanIni, ASecondScanInTheSameSecondGetsItsOwnSectionAndLeavesTheFirstAsItWas)
{
    QTemporaryDir dir;
    const ScanDescription d = Description(QTime(9, 0, 1));
    const QString first = WriteScanStart(dir.path(), d, QStringLiteral("p"));
    WriteScanEnd(dir.path(), first, d, ScanEnd::Stopped, 0, {});
    const QByteArray before = ReadAll(ScanIniPath(dir.path()));
    const QString second = WriteScanStart(dir.path(), d, QStringLiteral("p"));
    EXPECT_EQ(second, QStringLiteral("Scan 09-00-01 (2)"));
    WriteScanEnd(dir.path(), second, d, ScanEnd::CameraOff, 0, {});
    const QByteArray after = ReadAll(ScanIniPath(dir.path()));
    EXPECT_TRUE(after.startsWith(before)) << after.toStdString();
    EXPECT_FALSE(after.contains("\nLange=")) << "no Lange point, no Lange keys";
    EXPECT_EQ(ReadScanIni(dir.path()).size(), 2u);
}

TEST(ScanIni, AnUnwritableFileIsARecordErrorNamingIt)
{
    QTemporaryDir dir;
    const QString scanDir = dir.path() + QStringLiteral("/missing");
    try {
        WriteScanStart(scanDir, Description(QTime(1, 2, 3)), QStringLiteral("p"));
        FAIL() << "written into a missing folder";
    } catch (const RecordError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("scan.ini")), -1) << e.what();
    }
}

} // namespace
