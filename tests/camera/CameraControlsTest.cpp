/*
 * Checks how camera controls are ordered, shown, restored and stored, using RecordedCamera in
 * place of a device. OrderControls sets the sequence, ApplyStoredControls writes saved values from
 * an IniDocument to the camera and lists what went wrong, and CameraControlsDialog changes the
 * camera directly and passes values to a callback for storing. A rule runs through these tests: an
 * automatic mode has to be switched off before the value it governs can be set.
 */
#include "capture/CameraControls.h"
#include "camera/CameraDialogs.h"
#include "capture/CameraIni.h"
#include "common/RecordedControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(CameraControls, ColorimetryControlsComeFirstAndOnlyUsableOnesShow)
{
    RecordedCamera camera;
    std::vector<uint32_t> ids;
    for (const ControlInfo& c : OrderControls(camera.Query()))
        ids.push_back(c.Id);
    // The whole list is compared, so a control that is missing, extra or out of place fails.
    // ExposureAuto stands before ExposureAbsolute and AutoWhiteBalance before
    // WhiteBalanceTemperature, which is the order needed to set them.
    const std::vector<uint32_t> want = { Cid::ExposureAuto, Cid::ExposureAbsolute,
        Cid::AutoWhiteBalance, Cid::WhiteBalanceTemperature, Cid::PowerLineFrequency, Cid::Gain,
        Cid::Brightness, Cid::Contrast, Cid::Saturation, Cid::Sharpness, Cid::BacklightCompensation,
        Cid::ExposureAutoPriority };
    EXPECT_EQ(ids, want);
}

TEST(CameraControls, WidgetsKeysAndTitles)
{
    RecordedCamera camera;
    struct Case
    {
        uint32_t id;
        ControlWidget widget;
        const char* key;
        const char* title;
    } cases[] = {
        { Cid::ExposureAuto, ControlWidget::List, "auto_exposure", "Автоэкспозиция" },
        { Cid::ExposureAbsolute, ControlWidget::Slider, "exposure_time_absolute", "Выдержка" },
        { Cid::AutoWhiteBalance, ControlWidget::CheckBox, "white_balance_automatic",
            "Автобаланс белого" },
        { Cid::PowerLineFrequency, ControlWidget::List, "power_line_frequency",
            "Частота сети (мерцание)" },
        { Cid::Sharpness, ControlWidget::Slider, "sharpness", "Sharpness" },
    };
    // The iterators found below point into this vector, so it is kept in a variable for the whole
    // loop.
    const std::vector<ControlInfo> controls = camera.Query();
    for (const Case& c : cases) {
        const auto it = std::find_if(
            controls.begin(), controls.end(), [&](const ControlInfo& i) { return i.Id == c.id; });
        ASSERT_NE(it, controls.end());
        EXPECT_EQ(WidgetFor(*it), c.widget) << c.key;
        EXPECT_EQ(ControlKey(it->Name), QString::fromUtf8(c.key));
        EXPECT_EQ(ControlTitle(*it), QString::fromUtf8(c.title));
    }
    // Letters become lower case, the spaces and brackets between words shrink to a single
    // underscore, and those at the ends vanish.
    EXPECT_EQ(ControlKey(" Focus (Absolute) "), "focus_absolute");
}

TEST(CameraControls, StoredValuesAreReappliedInOrderAndWhatDidNotTakeIsReported)
{
    RecordedCamera camera;
    IniDocument ini;
    // Stored as an operator might have edited it: the values before their automatic modes.
    ini.Parse("[Controls 046d_0825_2A1B3C4D]\n"
              "exposure_time_absolute=300\nwhite_balance_temperature=4655\nauto_exposure=1\n"
              "white_balance_automatic=0\npower_line_frequency=1\nsharpness=500\ngain=abc\nzoom_"
              "absolute=3\n"
              "[Controls /dev/video1]\nbrightness=1\n");
    const QStringList report = ApplyStoredControls(camera, ini, "046d_0825_2A1B3C4D");

    EXPECT_EQ(camera.ValueOf(Cid::ExposureAuto), 1);
    // Taken although the file lists it before auto_exposure=1. Written in file order, it would
    // meet a camera still in automatic exposure and be refused, as in the second half of this
    // test.
    EXPECT_EQ(camera.ValueOf(Cid::ExposureAbsolute), 300);
    EXPECT_EQ(camera.ValueOf(Cid::AutoWhiteBalance), 0);
    EXPECT_EQ(camera.ValueOf(Cid::WhiteBalanceTemperature), 4660);
    EXPECT_EQ(camera.ValueOf(Cid::PowerLineFrequency), 1);
    EXPECT_EQ(camera.ValueOf(Cid::Brightness), 128) << "another camera's values stay with it";
    // The report follows the order of the controls, not of the file: gain comes before sharpness
    // although it is stored after it. Stored keys that match no control come last. A value the
    // camera changes, such as 500 becoming 255, stays applied and is reported.
    const QStringList want = {
        "046d_0825_2A1B3C4D: white_balance_temperature=4655 was not taken; the camera holds 4660",
        "046d_0825_2A1B3C4D: stored gain=abc is not a number; left at 0",
        "046d_0825_2A1B3C4D: sharpness=500 was not taken; the camera holds 255",
        "046d_0825_2A1B3C4D: stored zoom_absolute is not a control this camera offers",
    };
    EXPECT_EQ(report, want);

    IniDocument refused;
    refused.Parse("[Controls cam]\nauto_exposure=2\nexposure_time_absolute=50\n");
    // A new camera is needed because the first is already in manual mode and would accept an
    // exposure time. Here the refused mode change leaves exposure automatic, so the time is
    // refused as well. Both lines are expected: one refusal doesn't stop the rest.
    RecordedCamera fresh;
    EXPECT_EQ(ApplyStoredControls(fresh, refused, "cam"),
        QStringList({ "cam: auto_exposure=2 was refused: Invalid argument",
            "cam: exposure_time_absolute=50 was refused: Permission denied" }));
}

TEST(CameraControls, TheDialogAppliesAtOnceStoresAndFollowsAutomaticModes)
{
    RecordedCamera camera;
    IniDocument ini;
    const QString section = ControlsSection("/dev/video0");
    CameraControlsDialog dialog(
        camera, "HD Webcam C270",
        [&](const QString& key, std::optional<int32_t> v) {
            if (v)
                ini.SetValue(section, key, QString::number(*v));
            else
                ini.RemoveKey(section, key);
            return QString();
        },
        nullptr);

    auto* exposureMode = qobject_cast<QComboBox*>(dialog.WidgetOf(Cid::ExposureAuto));
    auto* exposure = qobject_cast<QSlider*>(dialog.WidgetOf(Cid::ExposureAbsolute));
    auto* autoWhite = qobject_cast<QCheckBox*>(dialog.WidgetOf(Cid::AutoWhiteBalance));
    auto* temperature = qobject_cast<QSlider*>(dialog.WidgetOf(Cid::WhiteBalanceTemperature));
    // qobject_cast gives null for a widget of another class, so this also confirms that each
    // control got the expected kind of widget.
    ASSERT_TRUE(exposureMode && exposure && autoWhite && temperature);
    EXPECT_FALSE(dialog.WidgetOf(Cid::FocusAuto)) << "a disabled control is not shown";
    EXPECT_EQ(exposureMode->currentText(), "Aperture Priority Mode");
    EXPECT_EQ(exposure->value(), 166);
    EXPECT_FALSE(exposure->isEnabled());
    EXPECT_TRUE(autoWhite->isChecked());
    EXPECT_FALSE(temperature->isEnabled());

    // Changing the index from code emits the same signal as a user's choice, so the camera is
    // updated before the next line. The camera receives the menu's value, here 1, which need not
    // equal the position in the list.
    exposureMode->setCurrentIndex(exposureMode->findText("Manual Mode"));
    EXPECT_EQ(camera.ValueOf(Cid::ExposureAuto), 1);
    EXPECT_TRUE(exposure->isEnabled());
    exposure->setValue(250);
    EXPECT_EQ(camera.ValueOf(Cid::ExposureAbsolute), 250);

    autoWhite->setChecked(false);
    EXPECT_TRUE(temperature->isEnabled());
    // 4655 ends up as 4660 in the camera, and the slider has to move along to show what is really
    // set.
    temperature->setValue(4655);
    EXPECT_EQ(camera.ValueOf(Cid::WhiteBalanceTemperature), 4660);
    EXPECT_EQ(temperature->value(), 4660);
    EXPECT_TRUE(dialog.StatusText().isEmpty()) << "the dialog itself snaps to the step";

    // Only the four controls touched above are stored, in the order they were changed, and the
    // temperature is saved as the 4660 that took effect rather than the 4655 asked for.
    EXPECT_EQ(ini.Text(),
        "[Controls /dev/video0]\nauto_exposure=1\nexposure_time_absolute=250\n"
        "white_balance_automatic=0\nwhite_balance_temperature=4660\n");

    // Going back to automatic exposure also has to disable its slider again. The stored keys are
    // removed instead of being filled with defaults, so a later start finds nothing to reapply.
    dialog.ResetToDefaults();
    EXPECT_EQ(camera.ValueOf(Cid::ExposureAuto), 3);
    EXPECT_EQ(camera.ValueOf(Cid::AutoWhiteBalance), 1);
    EXPECT_EQ(camera.ValueOf(Cid::Brightness), 128);
    EXPECT_FALSE(exposure->isEnabled());
    EXPECT_TRUE(ini.Keys(section).isEmpty());
    EXPECT_TRUE(dialog.StatusText().isEmpty()) << dialog.StatusText().toStdString();
}

} // namespace
