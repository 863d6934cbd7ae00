/*
 * Checks that a camera's automatic modes are frozen for the length of a scan and handed back
 * afterwards, with scripted controls in place of a device. Creating a CameraHold switches the
 * modes to manual at the values of that moment, Poll reports controls that have moved since, and
 * Release or the destructor puts things back. Text() and From() give the held and the earlier
 * values as key=value lists; RestoreHeldControls works from these two strings alone when a hold
 * ended without its release. The scripted camera records writes in order in Sets, so the tests can
 * check the sequence as well as the outcome.
 */
#include "capture/CameraHold.h"
#include "common/RecordedControls.h"

#include <gtest/gtest.h>

namespace {

// The hold works on the caller's camera and not on a copy, so a test can look at it during the
// hold and after. The camera has to outlive the hold.
std::unique_ptr<CameraHold> HoldOf(ScriptedControls& camera)
{
    return std::make_unique<CameraHold>(std::make_unique<ControlsOf>(camera));
}

using Sets = std::vector<std::pair<uint32_t, int32_t>>;

// Each camera is put into its starting state, held, compared with the expected text and writes,
// then released and compared with a snapshot from before the hold.
TEST(CameraHold, HoldsTheAutomaticModesAtTheValuesOfTheMomentAndGivesEverythingBack)
{
    const struct Case
    {
        const char* name;
        std::vector<ControlInfo> controls;
        std::vector<std::pair<uint32_t, int32_t>> atStart; // what the camera has chosen
        // Values the camera jumps to when a mode goes manual. They are why a value has to be
        // written after its mode: the C920 stands at exposure 312, would fall to 166 at the
        // switch, and is brought back by writing 312.
        std::map<uint32_t, int32_t> manualMemory;
        const char* held;
        // The expected writes in order, each mode ahead of the value it governs. A control that
        // already stands right is in the held text but not here, such as gain=0 on the C920 or the
        // manual exposure of the C270.
        Sets writes;
    } cases[] = {
        { "C920, all automatic, jumping to its old manual values when switched", LogitechC920(),
            { { Cid::ExposureAbsolute, 312 }, { Cid::WhiteBalanceTemperature, 4600 },
                { Cid::FocusAbsolute, 35 } },
            { { Cid::ExposureAbsolute, 166 }, { Cid::FocusAbsolute, 0 } },
            "auto_exposure=1, exposure_time_absolute=312, white_balance_automatic=0, "
            "white_balance_temperature=4600, gain=0, focus_automatic_continuous=0, "
            "focus_absolute=35",
            { { Cid::ExposureAuto, 1 }, { Cid::ExposureAbsolute, 312 },
                { Cid::AutoWhiteBalance, 0 }, { Cid::WhiteBalanceTemperature, 4600 },
                { Cid::FocusAuto, 0 }, { Cid::FocusAbsolute, 35 } } },
        { "C270 with the exposure already set by hand: only the white balance is switched",
            LogitechC270(),
            { { Cid::ExposureAuto, 1 }, { Cid::ExposureAbsolute, 300 },
                { Cid::WhiteBalanceTemperature, 4600 } },
            {},
            "auto_exposure=1, exposure_time_absolute=300, white_balance_automatic=0, "
            "white_balance_temperature=4600, gain=0",
            { { Cid::AutoWhiteBalance, 0 }, { Cid::WhiteBalanceTemperature, 4600 } } },
        { "PlayStation Eye: automatic gain, a user-class exposure, no temperature",
            PlayStationEye(), { { Cid::Exposure, 87 }, { Cid::Gain, 33 } }, {},
            "auto_exposure=1, exposure=87, white_balance_automatic=0, gain_automatic=0, gain=33",
            { { Cid::ExposureAuto, 1 }, { Cid::Exposure, 87 }, { Cid::AutoWhiteBalance, 0 },
                { Cid::AutoGain, 0 }, { Cid::Gain, 33 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedControls camera(c.controls);
        // Poke changes a value from outside the hold and is not recorded in Sets, so the writes
        // compared below are the hold's own.
        for (const auto& [id, value] : c.atStart)
            camera.Poke(id, value);
        camera.ManualMemory = c.manualMemory;
        const std::map<uint32_t, int32_t> before = camera.Values();

        std::unique_ptr<CameraHold> hold = HoldOf(camera);
        EXPECT_TRUE(hold->Held());
        EXPECT_EQ(hold->Text(), QString::fromUtf8(c.held));
        EXPECT_EQ(hold->Problems(), QString());
        EXPECT_EQ(camera.Sets, c.writes);
        EXPECT_TRUE(hold->Poll(1000).empty()) << "the held values are the camera's own";

        // Leaves only the writes of the release for the loop below.
        camera.Sets.clear();
        // Destroying the hold is enough to release it; no call to Release is needed.
        hold.reset();
        EXPECT_EQ(camera.Values(), before) << "the operator's settings, all of them, come back";
        for (const auto& [id, value] : camera.Sets)
            EXPECT_TRUE(id == Cid::ExposureAuto || id == Cid::AutoWhiteBalance
                || id == Cid::AutoGain || id == Cid::FocusAuto)
                << "a value still as held is not written again: " << std::hex << id;
    }
}

// Follows one hold through two polls and a release. The caller passes the elapsed milliseconds in,
// and they come back in the report, so no real time has to pass.
TEST(CameraHold, AControlMovedDuringTheHoldIsNotedOnceAndPutBackBeforeTheModes)
{
    ScriptedControls camera(LogitechC920());
    camera.Poke(Cid::WhiteBalanceTemperature, 4600);
    CameraHold hold(std::make_unique<ControlsOf>(camera));
    EXPECT_TRUE(hold.Poll(5000).empty());

    // Another program switches the white balance by hand, then autofocus back on.
    camera.Poke(Cid::WhiteBalanceTemperature, 5000);
    const std::vector<HeldControlChange> first = hold.Poll(192'000);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].Key, "white_balance_temperature");
    EXPECT_EQ(first[0].Title, "Цветовая температура, K");
    EXPECT_EQ(first[0].From, 4600);
    EXPECT_EQ(first[0].To, 5000);
    EXPECT_EQ(first[0].ElapsedMs, 192'000);
    camera.Poke(Cid::WhiteBalanceTemperature, 5100);
    camera.Poke(Cid::FocusAuto, 1);
    // Two controls have moved since the last poll, the temperature to 5100 and autofocus to 1, but
    // a control is reported once in a hold, so only autofocus comes back.
    const std::vector<HeldControlChange> second = hold.Poll(197'000);
    ASSERT_EQ(second.size(), 1u) << "the temperature has been said already";
    EXPECT_EQ(second[0].Key, "focus_automatic_continuous");
    EXPECT_EQ(second[0].To, 1);

    camera.Sets.clear();
    EXPECT_EQ(hold.Release(), QString());
    // The temperature returns to 4600 while the white balance is still manual; in the other order
    // the automatic mode would already be in charge of it. Autofocus was on before the hold and is
    // on again, so it needs no write.
    const Sets order = { { Cid::WhiteBalanceTemperature, 4600 }, { Cid::ExposureAuto, 3 },
        { Cid::AutoWhiteBalance, 1 } };
    EXPECT_EQ(camera.Sets, order) << "values first, then the modes; focus is automatic already";
    // Release acts once: a second call reports nothing and writes nothing, and a poll after it
    // finds nothing to compare.
    EXPECT_EQ(hold.Release(), QString());
    EXPECT_EQ(camera.Sets, order) << "once";
    EXPECT_TRUE(hold.Poll(200'000).empty());
}

// A refused write must not stop the rest. The control is left out of the held text, named in
// Problems() with the camera's error, and the other modes are held as usual.
TEST(CameraHold, WhatTheCameraRefusesIsLeftAloneAndSaid)
{
    ScriptedControls camera(LogitechC920());
    camera.Poke(Cid::WhiteBalanceTemperature, 4600);
    camera.Refused = { Cid::AutoWhiteBalance };
    CameraHold hold(std::make_unique<ControlsOf>(camera));
    // White balance is missing here together with its temperature: as its mode stayed automatic,
    // the temperature cannot be held either.
    EXPECT_EQ(hold.Text(),
        "auto_exposure=1, exposure_time_absolute=250, gain=0, focus_automatic_continuous=0, "
        "focus_absolute=0");
    EXPECT_EQ(hold.Problems(), "white_balance_automatic=0 не принято: Input/output error");
    // Still automatic, its temperature moves as it likes: that is no change of a held control.
    camera.Poke(Cid::WhiteBalanceTemperature, 5200);
    EXPECT_TRUE(hold.Poll(1000).empty());

    // Pulled out before the end: what could not go back is said.
    camera.Unplugged = true;
    // The problems come in the order of the release, values before modes. White balance is not
    // among them because it was never held, so there is nothing to give back.
    EXPECT_EQ(hold.Release(),
        "gain=0 не принято: No such device; auto_exposure=3 не принято: No such device; "
        "focus_automatic_continuous=1 не принято: No such device");

    // Both modes are refused, so gain is all that is left. It is held at 7 although writes to it
    // would fail as well.
    ScriptedControls stubborn(LogitechC270());
    stubborn.Refused = { Cid::ExposureAuto, Cid::AutoWhiteBalance, Cid::Gain };
    stubborn.Poke(Cid::Gain, 7);
    // Gain is held (watched) as it is: nothing needs writing to it.
    EXPECT_EQ(CameraHold(std::make_unique<ControlsOf>(stubborn)).Text(), "gain=7");

    // Brightness is not a control that the hold looks after. With nothing to hold, Held() is false
    // and Text() gives the reason in place of a list.
    ScriptedControls plain({ Int(Cid::Brightness, "Brightness", 0, 255, 1, 128) });
    const CameraHold none(std::make_unique<ControlsOf>(plain));
    EXPECT_FALSE(none.Held());
    EXPECT_EQ(none.Text(),
        "нет: камера не предлагает автоматической экспозиции, баланса белого, усиления и фокуса");
}

// Goes through the reasons for not holding a source, then one camera that is held. The counting
// opener shows that a node is opened only when there is a camera with a path and holding is
// wanted.
TEST(CameraHold, OnlyACameraWithAnOpenNodeIsHeldAndHoldDuringScanNoTouchesNothing)
{
    RecordedCamera camera;
    int opened = 0;
    QString openedPath;
    bool opens = true;
    // Takes the place of opening a device node. It captures by reference, so setting opens between
    // the cases decides whether the next call succeeds.
    const ControlOpener open = [&](const QString& path, QString* error) {
        ++opened;
        openedPath = path;
        if (!opens) {
            *error = QStringLiteral("Permission denied");
            // Both returns name the base pointer type because a lambda without a declared return
            // type needs the same type from each of them.
            return std::unique_ptr<ControlDevice>();
        }
        return std::unique_ptr<ControlDevice>(std::make_unique<ControlsOf>(camera));
    };
    ResolvedSource webcam;
    webcam.Kind = SourceKind::Camera;
    webcam.Camera.Path = QStringLiteral("/dev/video2");
    ResolvedSource nodeless = webcam;
    nodeless.Camera.Path.clear();
    // missing keeps its default Kind, which must be taken as no camera connected.
    ResolvedSource demo, pipeline, file, missing;
    demo.Kind = SourceKind::Demo;
    pipeline.Kind = SourceKind::Pipeline;
    file.Kind = SourceKind::File;

    const struct
    {
        const ResolvedSource& source;
        bool hold;
        bool opens;
        const char* text;
        // How often the opener may be called. Only the last case gets that far, and there the
        // opening fails.
        int opened;
    } cases[] = {
        { webcam, false, true, "не удерживаются: HoldDuringScan=no в camera.ini", 0 },
        { demo, true, true, "нет: демо-камера без настроек", 0 },
        { pipeline, true, true, "нет: источник — конвейер GStreamer, без настроек камеры", 0 },
        { file, true, true, "нет: источник — видеофайл, без настроек камеры", 0 },
        { missing, true, true, "нет: камера не подключена", 0 },
        { nodeless, true, true, "нет: у камеры нет узла устройства", 0 },
        { webcam, true, false, "нет: узел /dev/video2 не открывается: Permission denied", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        opened = 0;
        opens = c.opens;
        // Even when nothing is held an object comes back, on which Poll and Release can be called
        // and do nothing.
        std::unique_ptr<CameraHold> hold = HoldSource(c.source, c.hold, open);
        EXPECT_FALSE(hold->Held());
        EXPECT_EQ(hold->Text(), QString::fromUtf8(c.text));
        EXPECT_TRUE(hold->Poll(1000).empty());
        EXPECT_EQ(hold->Release(), QString());
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_TRUE(camera.Sets.empty()) << "nothing was written to the camera";

    // The last case left this false, so the opener has to be made to succeed again.
    opens = true;
    webcam.Camera.Id = QStringLiteral("usb-046d_0825_9A1B2C3D-video-index0");
    const std::unique_ptr<CameraHold> held = HoldSource(webcam, true, open);
    EXPECT_TRUE(held->Held());
    EXPECT_EQ(held->Camera(), webcam.Camera.Id) << "what tells the camera at the next start";
    EXPECT_EQ(openedPath, "/dev/video2");
    EXPECT_EQ(camera.ValueOf(Cid::AutoWhiteBalance), 0);
}

// A kill leaves the camera as the hold set it: a copy of it taken while held.
TEST(CameraHold, AHoldThatAKillLeftIsGivenBackFromWhatScanIniKept)
{
    const struct
    {
        const char* name;
        std::vector<ControlInfo> controls;
        std::vector<std::pair<uint32_t, int32_t>> atStart;
        // Titles of the modes that are switched back. The C270 had its exposure set by hand before
        // the hold, so only its white balance is named.
        const char* restored;
    } cases[] = {
        { "C920, all automatic", LogitechC920(), { { Cid::WhiteBalanceTemperature, 4600 } },
            "Автоэкспозиция, Автобаланс белого, Focus, Automatic Continuous" },
        { "C270 with the exposure set by hand", LogitechC270(),
            { { Cid::ExposureAuto, 1 }, { Cid::ExposureAbsolute, 300 } }, "Автобаланс белого" },
        { "PlayStation Eye", PlayStationEye(), {},
            "Автоэкспозиция, Автобаланс белого, Автоусиление" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedControls camera(c.controls);
        for (const auto& [id, value] : c.atStart)
            camera.Poke(id, value);
        const std::map<uint32_t, int32_t> before = camera.Values();
        std::unique_ptr<CameraHold> hold = HoldOf(camera);
        // Copied while the hold is active, this is the camera as a killed program leaves it. The
        // hold itself still works on the original, so its destructor does not touch the copy.
        ScriptedControls killed = camera;
        killed.Sets.clear();

        // Only the two strings are passed on, as they would be after a restart: what the hold had
        // set, and what was there before it.
        const HeldControlsRestore restore = RestoreHeldControls(killed, hold->Text(), hold->From());
        EXPECT_EQ(killed.Values(), before);
        EXPECT_EQ(restore.Restored.join(QStringLiteral(", ")), QString::fromUtf8(c.restored));
        EXPECT_EQ(restore.Problems, QString());
        // Makes sure that something was written; otherwise equal values could just mean that the
        // hold had changed nothing.
        ASSERT_FALSE(killed.Sets.empty());
        EXPECT_TRUE(RestoreHeldControls(killed, hold->Text(), hold->From()).Restored.isEmpty())
            << "nothing more to give back";
    }
}

// A mode and its value are judged together and given back only if they still stand as held. The
// temperature was held at 4600 and is now 5000, so white balance stays manual; focus is as held
// and returns to automatic; exposure is as held too, but the camera refuses the write, and that
// becomes a problem.
TEST(CameraHold, ARestoreLeavesWhatMovedSinceAndSaysWhatItCouldNotPutBack)
{
    ScriptedControls camera(LogitechC920());
    camera.Poke(Cid::WhiteBalanceTemperature, 4600);
    const std::unique_ptr<CameraHold> hold = HoldOf(camera);
    // The same controls in the same order as in Text(), with the values from before the hold.
    EXPECT_EQ(hold->From(),
        "auto_exposure=3, exposure_time_absolute=250, white_balance_automatic=1, "
        "white_balance_temperature=4600, gain=0, focus_automatic_continuous=1, focus_absolute=0");
    ScriptedControls killed = camera;
    // After the kill the operator set the white balance's temperature by hand elsewhere,
    // which keeps it manual; the camera now refuses its automatic exposure.
    killed.Poke(Cid::WhiteBalanceTemperature, 5000);
    killed.Refused = { Cid::ExposureAuto };
    const HeldControlsRestore restore = RestoreHeldControls(killed, hold->Text(), hold->From());
    EXPECT_EQ(killed.ValueOf(Cid::WhiteBalanceTemperature), 5000);
    EXPECT_EQ(killed.ValueOf(Cid::AutoWhiteBalance), 0) << "its group was taken over: left";
    EXPECT_EQ(killed.ValueOf(Cid::FocusAuto), 1);
    EXPECT_EQ(restore.Restored, QStringList { QStringLiteral("Focus, Automatic Continuous") });
    EXPECT_EQ(restore.Problems, "auto_exposure=3 не принято: Input/output error");
    EXPECT_EQ(HeldControlsRestoreText(QStringLiteral("C920"), restore),
        "Камере «C920» возвращены настройки, которые удерживало прерванное сканирование: "
        "Focus, Automatic Continuous; не возвращены: auto_exposure=3 не принято: "
        "Input/output error.");
    // A restore that did nothing and met no problem gives an empty text, so there is nothing to
    // show the operator.
    EXPECT_EQ(HeldControlsRestoreText(QStringLiteral("C920"), {}), QString());

    // An unreadable scan.ini value or a control the camera lacks is passed over.
    ScriptedControls plain({ Int(Cid::Brightness, "Brightness", 0, 255, 1, 128) });
    EXPECT_TRUE(RestoreHeldControls(plain, QStringLiteral("auto_exposure=1, brightness=x"),
        QStringLiteral("auto_exposure=3, brightness=5"))
                    .Restored.isEmpty());
    // This camera does have brightness, and 5 could be written to it; it is the unreadable held
    // value x that keeps it from being touched.
    EXPECT_TRUE(plain.Sets.empty());
}

} // namespace
