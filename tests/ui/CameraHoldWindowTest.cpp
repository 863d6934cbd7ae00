/*
 * Checks that a scan holds the camera's controls at the values they had when it started, and gives
 * them back however it ends. The form gets its hold from the HoldCamera factory, which here wraps
 * a scripted camera owned by the fixture, so tests can change, refuse or unplug controls under a
 * running scan. Each outcome is compared in up to three places: the camera's values, the keys of
 * the scan's section in scan.ini, and the texts shown to the operator. What is held is recorded at
 * the start, what changed or could not be restored by the end. The pipeline test does without the
 * scripted camera and goes through camera.ini.
 */
#include "ScanTestSupport.h"
#include "common/RecordedControls.h"

#include "ini/IniDocument.h"
#include "report/ScanReport.h"
#include "scan/ScanIni.h"
#include "ui/ChartWindow.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>

namespace {

using namespace std::chrono_literals;

// A key of the last scan's section of scan.ini; nullopt when the key is missing.
std::optional<QString> LastScanValue(const QString& scanDir, const char* key)
{
    // The section list serves only to name the newest scan, which is the last one; the key is then
    // read from the file as plain ini text. No sections or an unreadable file also give nullopt.
    const std::vector<ScanIniSection> sections = ReadScanIni(scanDir);
    if (sections.empty())
        return std::nullopt;
    IniDocument doc;
    QString error;
    if (!doc.Load(ScanIniPath(scanDir), &error))
        return std::nullopt;
    return doc.Value(sections.back().Name, QString::fromLatin1(key));
}

// The window scanning with a scripted C920 as its camera's controls.
class HoldWindow : public ScanTest
{
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        camera.Poke(Cid::ExposureAbsolute, 312);
        camera.Poke(Cid::WhiteBalanceTemperature, 4600);
        // Taken after the two pokes: this is the state, 312 and 4600 included, that every restore
        // is compared with.
        before = camera.Values();
        form->HoldCamera
            = [this] { return std::make_unique<CameraHold>(std::make_unique<ControlsOf>(camera)); };
    }

    // The automatics are off (1 is manual exposure in V4L2), while the exposure is still the 312
    // poked in SetUp: the hold freezes the current value and does not go to a default.
    void ExpectHeld()
    {
        EXPECT_EQ(camera.ValueOf(Cid::ExposureAuto), 1);
        EXPECT_EQ(camera.ValueOf(Cid::AutoWhiteBalance), 0);
        EXPECT_EQ(camera.ValueOf(Cid::FocusAuto), 0);
        EXPECT_EQ(camera.ValueOf(Cid::ExposureAbsolute), 312);
    }

    std::optional<QString> Value(const char* key) const
    {
        return LastScanValue(form->Scan.ScanDir(), key);
    }

    ScriptedControls camera { LogitechC920() };
    std::map<uint32_t, int32_t> before;
};

// Compared as exact text, so the order counts: each automatic stands before the value it governs.
const QString kHeld = QStringLiteral(
    "auto_exposure=1, exposure_time_absolute=312, white_balance_automatic=0, "
    "white_balance_temperature=4600, gain=0, focus_automatic_continuous=0, focus_absolute=0");

TEST_F(HoldWindow, EveryWayAScanEndsGivesTheOperatorsSettingsBack)
{
    // Each case pairs a way to end the scan with the word expected under End. A case that sets a
    // stop option clears it again, or the option could end the scans of later cases.
    const struct
    {
        const char* end;
        std::function<void()> stop;
    } cases[] = {
        { "Stopped", [&] { form->btnStartClick(); } },
        { "TimeLimit",
            [&] {
                form->IsStopOnTime->setChecked(true);
                form->eMinutes->setText(QStringLiteral("1"));
                // One second past the one-minute limit; the timer's handler is then called by hand
                // instead of being waited for.
                Elapse(61s);
                form->Timer3Timer();
                form->IsStopOnTime->setChecked(false);
            } },
        { "Lange",
            [&] {
                form->IsStopOnLange->setChecked(true);
                // Hue 25 is in the Lange band, so the next tick ends the scan.
                Paint(WithHue(25));
                Tick();
                form->IsStopOnLange->setChecked(false);
                // Back to a hue outside the band for the next case: 60 * (100 - 50) / (200 - 50) =
                // 20, just below its lower edge of 21.
                Paint({ 200, 100, 50 });
            } },
        { "CameraOff", [&] { form->btnCamClick(); } },
        { "Shutdown", [&] { form->EndScanForShutdown(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        // CameraOff leaves the camera off, and the Shutdown case after it needs a camera to scan
        // with.
        if (form->btnCam->Tag != 1)
            CameraOn();
        Start();
        ExpectHeld();
        EXPECT_EQ(Value("Controls"), kHeld);
        Tick();
        c.stop();
        // Stops the test here if the scan still runs, since the same button starts and stops and
        // the next case would begin in the wrong state.
        ASSERT_EQ(form->btnStart->Tag, 0);
        EXPECT_EQ(camera.Values(), before);
        EXPECT_EQ(Value("End"), QString::fromLatin1(c.end));
        // A held scan without changes says so with "нет", while ControlsNotRestored is missing
        // altogether unless a restore failed.
        EXPECT_EQ(Value("ControlsChanged"), QStringLiteral("нет"));
        EXPECT_EQ(Value("ControlsNotRestored"), std::nullopt);
    }

    // The window going away mid-scan still gives them back.
    Start();
    ExpectHeld();
    form.reset();
    EXPECT_EQ(camera.Values(), before);
}

TEST_F(HoldWindow, AControlTheCameraChangesIsSaidOnceInScanIniTheStatusLineAndTheReport)
{
    Start();
    Tick();
    // 192 s is 3 min 12 s, the 00:03:12 in the texts expected below.
    Elapse(192s);
    camera.Poke(Cid::WhiteBalanceTemperature, 5000);
    Tick();
    const QString said = QStringLiteral("Камера изменила настройку «Цветовая температура, K» во "
                                        "время сканирования: 4600 → 5000 (00:03:12).");
    EXPECT_TRUE(form->ChartView->Info->text().contains(said))
        << form->ChartView->Info->text().toStdString();
    // A second change of the same control, 392 s in, adds no message: the status line and scan.ini
    // keep the first, 4600 to 5000.
    Elapse(200s);
    camera.Poke(Cid::WhiteBalanceTemperature, 5200);
    Tick();
    EXPECT_EQ(form->ChartView->Info->text().count(QStringLiteral("Камера изменила")), 1);
    form->btnStartClick();

    EXPECT_EQ(
        Value("ControlsChanged"), QStringLiteral("00:03:12 white_balance_temperature 4600→5000"));
    EXPECT_EQ(camera.Values(), before) << "the temperature too goes back";
    // Keyed by label, so the checks do not depend on the order of the report's lines.
    std::map<QString, QString> report;
    for (const ReportLine& line :
        ReportSummary(ReportInputFor(form->Scan.Session(), 0), QLocale::c()))
        report[line.Label] = line.Value;
    EXPECT_EQ(report["Настройки камеры"], kHeld);
    EXPECT_EQ(report["Изменения настроек"], "00:03:12 «Цветовая температура, K» 4600 → 5000");
    EXPECT_TRUE(form->ChartView->Info->text().contains(said)) << "kept until the next scan";

    Start();
    EXPECT_FALSE(form->ChartView->Info->text().contains(QStringLiteral("Камера изменила")));
    form->btnStartClick();
}

TEST_F(HoldWindow, WhatCouldNotBeHeldOrPutBackIsRecordedAndSaid)
{
    // One refused control does not stop the scan; the record names the control, the value tried
    // and the system's error.
    camera.Refused = { Cid::FocusAuto };
    Start();
    EXPECT_EQ(Value("ControlsNotHeld"),
        QStringLiteral("focus_automatic_continuous=0 не принято: Input/output error"));
    // Unplugged while still held, so that switching off, which ends the scan, fails to restore.
    // The 3 expected below is the exposure mode from before the hold.
    camera.Unplugged = true;
    form->btnCamClick();
    const std::optional<QString> notRestored = Value("ControlsNotRestored");
    ASSERT_TRUE(notRestored);
    EXPECT_TRUE(notRestored->contains(QStringLiteral("auto_exposure=3 не принято: No such device")))
        << notRestored->toStdString();
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_TRUE(
        boxes.Boxes()[0].Text.startsWith(QStringLiteral("Не удалось вернуть настройки камеры: ")))
        << boxes.Boxes()[0].Text.toStdString();
}

// A kill leaves the camera held; the next start gives it back where the same camera is there.
TEST_F(HoldWindow, AScanKilledWhileHoldingHasTheCameraGivenBackAtTheNextStart)
{
    // Identifies the camera across runs: it is stored as ControlsCamera and must come back
    // unchanged in the call to OpenHeldCamera.
    const QString key = QStringLiteral("usb-046d_HD_Pro_Webcam_C920_A1B2C3D4-video-index0");
    form->HoldCamera
        = [&] { return std::make_unique<CameraHold>(std::make_unique<ControlsOf>(camera), key); };
    Start();
    Tick();
    ExpectHeld();
    EXPECT_EQ(Value("ControlsCamera"), key);
    // The kill: the folder and the camera as they stand now, the scan never ended.
    QTemporaryDir next;
    const QString scanDir = form->Scan.ScanDir();
    const QString copy = next.filePath(QFileInfo(scanDir).fileName());
    QDirIterator files(scanDir, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // Keeps the path below the scan folder, leading slash included: "/a/scan/x/y" under
        // "/a/scan" gives "/x/y".
        const QString to = copy + file.mid(scanDir.size());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QFile::copy(file, to));
    }
    // A copy by value, made before the click below ends the original scan: that click restores
    // camera only, and killed stays as the hold left it.
    ScriptedControls killed = camera;
    killed.Sets.clear();
    form->btnStartClick();

    TMainForm start(next.path() + u'/');
    QStringList asked;
    start.OpenHeldCamera = [&](const QString& k, const QString&) {
        asked << k;
        return std::unique_ptr<ControlDevice>(std::make_unique<ControlsOf>(killed));
    };
    // This window never held anything itself, so the values it gives back must come from the
    // copied scan folder.
    start.FinishInterruptedScans();
    EXPECT_EQ(asked, QStringList { key });
    EXPECT_EQ(killed.Values(), before);
    // Only the three automatics are named: the exposure of 312 and the temperature of 4600 were
    // not moved by the hold.
    EXPECT_TRUE(start.ChartView->Info->text().contains(QStringLiteral(
        "возвращены настройки, которые удерживало прерванное сканирование: Автоэкспозиция, "
        "Автобаланс белого, Focus, Automatic Continuous.")))
        << start.ChartView->Info->text().toStdString();
    EXPECT_EQ(LastScanValue(copy, "End"), QStringLiteral("Interrupted"));

    // A scan that held nothing asks for no camera.
    asked.clear();
    // The same folder again: its scan now has End=Interrupted, so there is nothing left to open a
    // camera for.
    start.FinishInterruptedScans();
    EXPECT_TRUE(asked.isEmpty());
}

// The real path from camera.ini: a pipeline has no controls, and the hold can be switched off.
TEST_F(FormTest, AScanOnAPipelineSaysItHoldsNoControls)
{
    const struct
    {
        const char* ini;
        const char* controls;
    } cases[] = {
        { "[Camera]\nSource=pipeline:videotestsrc pattern=solid-color "
          "foreground-color=0xff6c6764\n",
            "нет: источник — конвейер GStreamer, без настроек камеры" },
        { "[Camera]\nSource=pipeline:videotestsrc pattern=solid-color foreground-color=0xff6c6764\n"
          "HoldDuringScan=no\n",
            "не удерживаются: HoldDuringScan=no в camera.ini" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controls);
        // Written before the camera is switched on; the camera goes off at the end of each pass,
        // so the next one opens with its own ini.
        WriteCameraIni(c.ini);
        CameraOn();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->CaptureWnd->Connected(); }, 20000))
            << form->CaptureWnd->Problem().toStdString();
        form->btnStartClick();
        ASSERT_EQ(form->btnStart->Tag, 1);
        EXPECT_EQ(LastScanValue(form->Scan.ScanDir(), "Controls"), QString::fromUtf8(c.controls));
        form->btnStartClick();
        EXPECT_EQ(LastScanValue(form->Scan.ScanDir(), "End"), QStringLiteral("Stopped"));
        // Missing, not "нет": that word is for a scan that did hold controls and saw no change.
        EXPECT_EQ(LastScanValue(form->Scan.ScanDir(), "ControlsChanged"), std::nullopt);
        form->btnCamClick();
    }
}

} // namespace
