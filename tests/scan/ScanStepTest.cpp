// The one scan step, its recorder and the scan controller, without a window.
#include "scan/ScanStep.h"
#include "scan/ScanController.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"

#include "common/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds the input of a scan step without a camera: the patch is filled with the sample's own
// colour and the frame is plain grey. The patch is 16 × 16 and the frame 64 × 48, so the
// recorder's test can tell by size alone which picture went into which folder.
PatchReading Smoothed(ColorTriple sample)
{
    PatchReading r;
    r.Sample = sample;
    r.White = { 230, 228, 226 };
    r.Black = { 10, 9, 8 };
    r.SamplePatch = QImage(16, 16, QImage::Format_BGR888);
    r.SamplePatch.fill(QColor(sample.R, sample.G, sample.B));
    QImage frame(64, 48, QImage::Format_BGR888);
    frame.fill(Qt::gray);
    r.Frame = HeldFrame(frame);
    return r;
}

// The five value columns go on and off together, since the tests only need a row or no row; the
// colour patch and the photo keep a switch each.
RecordChoices Choices(bool values, bool colour, bool photo)
{
    RecordChoices c;
    c.IsSaveR = c.IsSaveG = c.IsSaveB = c.IsSaveH360 = c.IsSaveRG = values;
    c.IsSaveColor = colour;
    c.IsSaveFoto = photo;
    return c;
}

TEST(ScanStep, OneReadingGivesItsIndicesLangeMarkAndEveryRecord)
{
    const struct
    {
        ColorTriple Sample;
        int Seconds;
        const char* Log;
        // The log gives R, G, B, but the row gives B, R, G, then the rounded hue and (R-G)/B in
        // hundredths. First step: (128 - 112) / (208 - 112) × 60 = 10°, and (208 - 128) / 112 =
        // 0.714, written as 71.
        const char* Row;
        const char* Image;
    } steps[] = {
        // Hue 10°: before the window.
        { { 208, 128, 112 }, 0, "   00:00:00;   208;   128;   112;", "00:00:00;112;208;128;10;71;",
            "00-00-00.bmp" },
        // 24°: the scan's Lange reading.
        { { 208, 150, 112 }, 5, "   00:00:05;   208;   150;   112; *;",
            "00:00:05;112;208;150;24;52;;Ланга;", "00-00-05 - Ланга.bmp" },
        // Still in the window: found once per scan.
        { { 208, 152, 112 }, 10, "   00:00:10;   208;   152;   112;", "00:00:10;112;208;152;25;50;",
            "00-00-10.bmp" },
    };
    // One detector must serve the three steps: it remembers that the reading was found at 5 s,
    // which is why 25° at 10 s gets no mark.
    LangeDetector lange;
    const MarkerSet markers { { 1, 2 }, { 3, 4 }, { 5, 6 } };
    for (const auto& s : steps) {
        // The triple 1, 2, 3 is the sample as read, handed over apart from the reading's own
        // sample, so a mix-up of the two would show in the row and in SampleRead.
        const ScanStepRecords step = TakeScanStep(Smoothed(s.Sample), { 1, 2, 3 }, s.Seconds * 1000,
            markers, Choices(true, false, false), lange);
        EXPECT_EQ(step.LogLine, QString::fromUtf8(s.Log));
        EXPECT_EQ(step.ProtocolRow, QString::fromUtf8(s.Row));
        EXPECT_EQ(step.ImageName, QString::fromUtf8(s.Image));
        EXPECT_EQ(step.Reading.SampleRead, (ColorTriple { 1, 2, 3 }));
        // The third marker of the set is the black one, so its top is 6.
        EXPECT_EQ(step.Reading.Markers.Black.Top, 6);
        EXPECT_EQ(RecordValuesOf(step.Reading).RgIndex, step.Reading.RgIndex);
    }
    EXPECT_TRUE(lange.LangeFound);
    // A fresh detector keeps this step independent of the scan above, whose detector has already
    // found its reading.
    LangeDetector none;
    EXPECT_TRUE(
        TakeScanStep(Smoothed({ 208, 150, 112 }), {}, 0, markers, Choices(false, true, false), none)
            .ProtocolRow.isEmpty())
        << "no value column, no row";
}

TEST(ScanRecorder, WritesTheRowAndTheBitmapsTheChoicesAsk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scan = dir.path() + QStringLiteral("/scan");
    // The folders are made before the recorder writes, here with both picture subfolders.
    MakeScanFolders(scan, true, true);
    LangeDetector lange;
    const PatchReading reading = Smoothed({ 208, 150, 112 });
    const ScanStepRecords step = TakeScanStep(reading, {}, 0, {}, Choices(true, true, true), lange);
    ScanRecorder(scan, QStringLiteral("Проба;\tпартия"), Choices(true, true, true))
        .Write(step, reading);
    // Compared as raw bytes, because the file holds one byte per Cyrillic letter and ends its
    // lines with CR LF. The tab in the title comes out as a space, while its semicolon stays.
    EXPECT_EQ(ReadAll(scan + QStringLiteral("/protocol.csv")),
        QByteArray(
            "\xcf\xf0\xee\xe1\xe0; \xef\xe0\xf0\xf2\xe8\xff\r\nTime;B;R;G;Hue360;(R-G)/B;\r\n"
            "00:00:00;112;208;150;24;52;;\xcb\xe0\xed\xe3\xe0;\r\n"));
    // A bitmap that cannot be loaded has no size, so these checks also prove that the files exist.
    EXPECT_EQ(QImage(scan + QStringLiteral("/colors/00-00-00 - Ланга.bmp")).size(), QSize(16, 16));
    EXPECT_EQ(QImage(scan + QStringLiteral("/photos/00-00-00 - Ланга.bmp")).size(), QSize(64, 48));

    const QString bare = dir.path() + QStringLiteral("/bare");
    MakeScanFolders(bare, false, false);
    // The step still carries a filled row and an image name; the recorder must go by its own
    // choices and leave them unwritten.
    ScanRecorder(bare, QString(), Choices(false, false, false)).Write(step, reading);
    EXPECT_TRUE(QDir(bare).isEmpty()) << "nothing chosen, nothing written";
}

TEST(ScanController, KeepsTheScansFolderScheduleAndEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared before the controller, so that the list the hook refers to outlives it.
    std::vector<QString> errors;
    ScanController scan;
    scan.SetHooks(
        { [&](const QString& e) { errors.push_back(e); }, {}, {}, QStringLiteral("pc 1") });
    const QDateTime start(QDate(2024, 5, 17), QTime(14, 3, 7));

    EXPECT_TRUE(scan.MakeFolder(dir.path(), start, Choices(false, false, false), false).isEmpty());
    EXPECT_TRUE(scan.ScanDir().isEmpty());
    const QString folder = scan.MakeFolder(dir.path(), start, Choices(true, false, false), false);
    // The folder's name stops at the minute; the seconds of 14:03:07 appear only in the section
    // name of scan.ini.
    EXPECT_EQ(folder, dir.path() + QStringLiteral("/2024-05-17 14-03"));
    EXPECT_EQ(scan.ScanDir(), folder);
    EXPECT_TRUE(scan.MakeFolder(dir.path(), start.addSecs(60), Choices(false, false, false), false)
                    .isEmpty());
    EXPECT_EQ(scan.ScanDir(), folder) << "a scan without records leaves the folder as it was";

    EXPECT_FALSE(scan.End(ScanEnd::Stopped)) << "no scan yet";
    EXPECT_FALSE(scan.PauseAfterTick(1000, 1010, 5)) << "no schedule before a scan";
    ScanDescription d;
    d.Start = start;
    d.PeriodSeconds = 5;
    d.Records = Choices(true, false, false);
    d.ScanDir = folder;
    // The phase is the window's: the start's press sets it before the session begins, the
    // stop clears it before the end, and a camera switched off clears it after the end.
    scan.SetPhase(ScanController::State::Running);
    scan.Begin(d, false);
    EXPECT_EQ(scan.Phase(), ScanController::State::Running);
    EXPECT_TRUE(scan.FirstTickPending());
    EXPECT_EQ(scan.Starts(), 1u);
    scan.WriteStart();
    // The tick ran from 1000 to 1040 ms, so 5000 - 40 = 4960 ms are left.
    EXPECT_EQ(scan.PauseAfterTick(1000, 1040, 5), 4960u) << "the first: the period less the tick";
    EXPECT_FALSE(scan.FirstTickPending());
    // Slots are counted from the first tick at 1000 ms: 6000, then 11000. This tick began 20 ms
    // late, yet the pause is 11000 - 6030 = 4970 ms, so lateness does not add up over a scan.
    EXPECT_EQ(scan.PauseAfterTick(6020, 6030, 5), 4970u) << "later ones keep to the slots";
    EXPECT_TRUE(scan.End(ScanEnd::Stopped));
    EXPECT_TRUE(scan.Scanning()) << "the end leaves the phase to the window";
    scan.SetPhase(ScanController::State::Idle);
    EXPECT_FALSE(scan.Scanning());
    EXPECT_FALSE(scan.End(ScanEnd::Stopped)) << "once per scan";
    const QByteArray ini = ReadAll(ScanIniPath(folder));
    EXPECT_TRUE(ini.contains("[Scan 14-03-07]")) << ini.constData();
    EXPECT_TRUE(ini.contains("End=Stopped"));
    EXPECT_TRUE(ini.contains("Program=pc 1"));
    EXPECT_TRUE(errors.empty());
}

} // namespace
