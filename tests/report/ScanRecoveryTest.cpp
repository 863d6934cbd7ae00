// A scan that a kill left without its end is finished from its records at the next start.
#include "report/ScanRecovery.h"

#include "common/PdfText.h"
#include "common/TestFiles.h"
#include "measure/uGBlur.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanControl.h"
#include "scan/ScanIni.h"
#include "scan/ScanStep.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A scan as a kill leaves it: its section started, three rows, the third the Lange reading,
// with readings.csv or without it (a scan of an earlier version); further tubes each with the
// same rows in their folders.
QString KilledScan(
    const QString& appDir, const QDateTime& start, bool readingsFile = false, int tubes = 0)
{
    const QString scanDir = ScanDirFor(appDir, start);
    MakeScanFolders(scanDir, false, false);
    ScanDescription d;
    d.Start = start;
    d.PeriodSeconds = 1;
    d.Note = QStringLiteral("Проба 3");
    // The same Records go to WriteScanStart and to every protocol row and header below, so the
    // columns declared and the columns written agree.
    d.Records.IsSaveR = d.Records.IsSaveG = d.Records.IsSaveB = d.Records.IsSaveH360 = true;
    d.ScanDir = scanDir;
    // Tube 1 uses the scan folder itself, so extra markers and folders begin at 2. With tubes = 3
    // this makes tubes 2 and 3; with 0 or 1 it adds nothing.
    for (int n = 2; n <= tubes; ++n) {
        d.Tubes.push_back({ MarkerPos { 40 * n, 100 }, {}, {} });
        MakeScanFolders(TubeDir(scanDir, n), false, false);
    }
    // The start is written and no matching end ever follows; that absence is what makes the scan
    // look killed.
    WriteScanStart(scanDir, d, QStringLiteral("photocolorimeter 0.1"));
    // Red is the largest channel in all three, so the hue follows from G and B: about 334 degrees,
    // then 60 * 10 / 130 = 4.615, then 60 * 50 / 120 = 25. The hue thus passes through zero before
    // it climbs to the Lange point.
    const ColorTriple colours[] = { { 200, 60, 120 }, { 200, 80, 70 }, { 200, 130, 80 } };
    const bool lange[] = { false, false, true };
    for (int i = 0; i < 3; ++i) {
        ScanReading r;
        // Readings fall at 400, 1400 and 2400 ms, off the whole second on purpose: a source that
        // keeps milliseconds can then be told from one that keeps only seconds.
        r.ElapsedMs = i * 1000 + 400;
        r.Sample = colours[i];
        r.LangeNow = lange[i];
        RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, r.Hue255, r.Hue360);
        r.Hue = ReadingEngine::IndicesOf(r.Sample).Hue;
        // The row's scan name is a fixed literal, not derived from start, so a caller that asks
        // for the readings file must pass a start at 14:03:07 for the two to agree.
        if (readingsFile)
            AppendReadingsRow(ReadingsPath(scanDir), QStringLiteral("14-03-07"), r);
        // The max keeps the default tubes = 0 from writing no protocol at all: tube 1 gets its
        // rows in the scan folder in every case.
        for (int n = 1; n <= std::max(tubes, 1); ++n)
            AppendProtocolRow(ProtocolPath(n == 1 ? scanDir : TubeDir(scanDir, n)), d.Note,
                ProtocolHeader(d.Records), ProtocolRow(RecordValuesOf(r), d.Records));
    }
    return scanDir;
}

TEST(ScanRecovery, AKilledScanIsFinishedAtOnceFromItsRecordsAndOnlyOnce)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const QDateTime start(QDate(2024, 5, 17), QTime(14, 3, 7));
    const QString scanDir = KilledScan(app.path(), start);
    std::vector<QString> errors;

    // Written a moment ago: the caller's lock on the folder says no copy is writing it.
    const std::vector<RecoveredScan> done = FinishInterruptedScans(app.path(), &errors);
    ASSERT_EQ(done.size(), 1u);
    // The streamed message is evaluated only when the check fails, that is when errors has an
    // element, so front() is never called on an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    EXPECT_EQ(done[0].Section, QStringLiteral("Scan 14-03-07"));
    EXPECT_EQ(done[0].Readings, 3u);
    const QByteArray ini = ReadAll(ScanIniPath(scanDir));
    // The trailing \r\n pins the whole value, not just its beginning. The last row lies at 2400 ms
    // and is expected as 00:00:02. LangeInterpolated is checked here for presence only; its value
    // has a test of its own.
    for (const char* key : { "End=Interrupted\r\n", "Elapsed=00:00:02\r\n", "Readings=3\r\n",
             "LastReading=00:00:02\r\n", "Lange=00:00:02\r\n", "LangeInterpolated=" })
        EXPECT_TRUE(ini.contains(key)) << key << "\n" << ini.constData();
    const QStringList reports = QDir(scanDir).entryList({ QStringLiteral("Отчёт *.pdf") });
    ASSERT_EQ(reports.size(), 1);
    const QString text = PdfText(scanDir + u'/' + reports.front());
    EXPECT_TRUE(text.contains(QStringLiteral("сканирование прервано"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Отсчётов: 3")));
    EXPECT_TRUE(RecoveredScansText(done).contains(QStringLiteral("14-03-07")));

    // The second call sees the same folder with the end now recorded, so it must return nothing
    // and leave the single report alone.
    EXPECT_TRUE(FinishInterruptedScans(app.path(), &errors).empty()) << "finished once";
    EXPECT_EQ(QDir(scanDir).entryList({ QStringLiteral("Отчёт *.pdf") }).size(), 1);
}

// The eye's end points stamped before the kill stay in the finished scan's report, each tube's
// under its own name; a misspelt stamp is none.
TEST(ScanRecovery, TheEyesEndPointsStampedBeforeTheKillAreInTheReport)
{
    QTemporaryDir app;
    const QDateTime start(QDate(2024, 5, 17), QTime(14, 3, 7));
    const QString scanDir = KilledScan(app.path(), start, true, 3);
    const QString section = QStringLiteral("Scan 14-03-07");
    // The stamp is in tenths of a second: 21 is 2.1 s. Tube 2 gets none, to show that a gap does
    // not shift the stamp of tube 3.
    WriteVisualMatch(scanDir, section, 1, { 21, QStringLiteral("ivanova") });
    WriteVisualMatch(scanDir, section, 3, { 35, QStringLiteral("petrov") });
    const std::vector<ScanIniSection> read = ReadScanIni(scanDir);
    ASSERT_EQ(read.size(), 1u);
    // Index n - 1 belongs to tube n, and the unstamped tube 2 keeps its place as nullopt.
    const std::vector<std::optional<VisualMatch>> stamped
        = { VisualMatch { 21, QStringLiteral("ivanova") }, std::nullopt,
              VisualMatch { 35, QStringLiteral("petrov") } };
    EXPECT_EQ(read[0].Visual, stamped);
    std::vector<QString> errors;
    ASSERT_EQ(FinishInterruptedScans(app.path(), &errors).size(), 1u);
    const QStringList reports = QDir(scanDir).entryList({ QStringLiteral("Отчёт *.pdf") });
    ASSERT_EQ(reports.size(), 1);
    // simplified() folds line breaks and runs of spaces into single spaces, so a line wrapped in
    // the PDF still matches the expected text.
    const QString text = PdfText(scanDir + u'/' + reports.front()).simplified();
    for (const char* line : { "Конечная точка (глаз), проба 1: 00:00:02.1 (ivanova)",
             "Конечная точка (глаз), проба 3: 00:00:03.5 (petrov)" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("(глаз), проба 2")));

    // A stamp scan.ini spells wrongly is not read as one.
    for (const char* bad : { "00:00:02", "0:0:2,1", "00:61:00,1", "00:00:02,12", "abc" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseHmsTenths(QString::fromLatin1(bad)));
    }
    // A point is accepted as well as the comma: 1 * 36000 + 2 * 600 + 3 * 10 + 4 = 37234 tenths.
    EXPECT_EQ(ParseHmsTenths(QStringLiteral("01:02:03.4")), 37234);
}

TEST(ScanRecovery, TheLangeTimeOfTheLiveScanFromReadingsFileElseFromTheProtocolsSeconds)
{
    // 4.615 then 25 degrees cross 20.5 at 1.4 s + 779 ms live, at 1 s + 779 ms in the
    // protocol's whole seconds.
    for (const auto& [readingsFile, interpolated] :
        { std::pair { true, "LangeInterpolated=00:00:02,2\r\n" },
            std::pair { false, "LangeInterpolated=00:00:01,8\r\n" } }) {
        SCOPED_TRACE(readingsFile);
        // Each pass needs its own folder: both use the same start, and the second would otherwise
        // land in the scan the first has already finished.
        QTemporaryDir app;
        const QString scanDir
            = KilledScan(app.path(), QDateTime(QDate(2024, 5, 17), QTime(14, 3, 7)), readingsFile);
        std::vector<QString> errors;
        ASSERT_EQ(FinishInterruptedScans(app.path(), &errors).size(), 1u);
        const QByteArray ini = ReadAll(ScanIniPath(scanDir));
        // The crossing lies (20.5 - 4.615) / (25 - 4.615) = 0.779 of the way between the second
        // and third readings, giving 2.179 s or 1.779 s, rounded to 2,2 and 1,8.
        EXPECT_TRUE(ini.contains(interpolated)) << ini.constData();
        EXPECT_TRUE(ini.contains("Lange=00:00:02\r\n")) << "the reading's time either way";
    }
}

TEST(ScanRecovery, EachTubesEndPointComesFromItsFolderAndADamagedOneCostsOnlyItself)
{
    QTemporaryDir app;
    const QString scanDir
        = KilledScan(app.path(), QDateTime(QDate(2024, 5, 17), QTime(14, 3, 7)), false, 3);
    // This replaces the three good rows KilledScan wrote for tube 3; tubes 1 and 2 keep theirs.
    WriteAll(ProtocolPath(TubeDir(scanDir, 3)), "not a protocol");
    std::vector<QString> errors;
    const std::vector<RecoveredScan> done = FinishInterruptedScans(app.path(), &errors);
    ASSERT_EQ(done.size(), 1u);
    // An unreadable protocol of one tube is not reported as an error; it shows only in the missing
    // Lange3 key below.
    EXPECT_TRUE(errors.empty());
    const QByteArray ini = ReadAll(ScanIniPath(scanDir));
    // Tube 1's keys carry no number, while later tubes append theirs to the key name.
    for (const char* key : { "Lange=00:00:02\r\n", "Lange2=00:00:02\r\n", "LangeInterpolated2=" })
        EXPECT_TRUE(ini.contains(key)) << key << "\n" << ini.constData();
    EXPECT_FALSE(ini.contains("Lange3=")) << "its records do not read";
}

TEST(ScanRecovery, EveryKilledScanOfAFolderIsFinishedThoughTheFirstRewritesItsScanIni)
{
    QTemporaryDir app;
    const QDateTime start(QDate(2024, 5, 17), QTime(14, 3, 7));
    const QString scanDir = KilledScan(app.path(), start);
    // A second scan killed in the same minute, which held a camera's controls.
    ScanDescription d;
    // Twenty seconds on gives 14:03:27. ScanDir is reused as it stands, so both starts go into one
    // scan.ini, and no rows are appended after this second start.
    d.Start = start.addSecs(20);
    d.PeriodSeconds = 1;
    d.ScanDir = scanDir;
    d.CameraSource = QStringLiteral("HD Pro Webcam C920");
    d.Controls = QStringLiteral("auto_exposure=1, exposure_time_absolute=312");
    d.ControlsHeld = true;
    d.ControlsFrom = QStringLiteral("auto_exposure=3, exposure_time_absolute=312");
    d.ControlsCamera = QStringLiteral("usb-046d_HD_Pro_Webcam_C920_A1B2C3D4-video-index0");
    WriteScanStart(scanDir, d, QStringLiteral("photocolorimeter 0.1"));

    std::vector<QString> errors;
    const std::vector<RecoveredScan> done = FinishInterruptedScans(app.path(), &errors);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_TRUE(errors.empty());
    // Two ends must survive in the file: finishing the second scan must not undo what was written
    // for the first.
    EXPECT_EQ(ReadAll(ScanIniPath(scanDir)).count("End=Interrupted"), 2);
    EXPECT_EQ(done[0].ControlsCamera, QString()) << "the demo's scan held nothing";
    // Results come in the order the scans were started, so index 1 is the one that held the
    // controls. Its earlier settings and camera must come back unchanged from scan.ini.
    EXPECT_EQ(done[1].Camera, d.CameraSource);
    EXPECT_EQ(done[1].Controls, d.Controls);
    EXPECT_EQ(done[1].ControlsFrom, d.ControlsFrom);
    EXPECT_EQ(done[1].ControlsCamera, d.ControlsCamera);
}

} // namespace
