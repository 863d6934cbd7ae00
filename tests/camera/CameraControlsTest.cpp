#include "capture/CameraControls.h"
#include "camera/CameraDialogs.h"
#include "capture/CameraIni.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The control ids as v4l2-ctl lists them for the recorded camera.
namespace Cid {
constexpr uint32_t Brightness = 0x00980900;
constexpr uint32_t Contrast = 0x00980901;
constexpr uint32_t Saturation = 0x00980902;
constexpr uint32_t AutoWhiteBalance = 0x0098090c;
constexpr uint32_t Gain = 0x00980913;
constexpr uint32_t PowerLineFrequency = 0x00980918;
constexpr uint32_t WhiteBalanceTemperature = 0x0098091a;
constexpr uint32_t Sharpness = 0x0098091b;
constexpr uint32_t BacklightCompensation = 0x0098091c;
constexpr uint32_t ExposureAuto = 0x009a0901;
constexpr uint32_t ExposureAbsolute = 0x009a0902;
constexpr uint32_t ExposureAutoPriority = 0x009a0903;
constexpr uint32_t PanReset = 0x009a0906;
constexpr uint32_t FocusAuto = 0x009a090c;
} // namespace Cid

ControlInfo Int(uint32_t id, const char* name, int lo, int hi, int step, int def)
{
    ControlInfo c;
    c.Id = id;
    c.Name = QString::fromUtf8(name);
    c.Type = ControlType::Integer;
    c.Minimum = lo;
    c.Maximum = hi;
    c.Step = step;
    c.Default = c.Value = def;
    return c;
}

ControlInfo Bool(uint32_t id, const char* name, int def)
{
    ControlInfo c = Int(id, name, 0, 1, 1, def);
    c.Type = ControlType::Boolean;
    return c;
}

ControlInfo Menu(
    uint32_t id, const char* name, int lo, int hi, int def, std::vector<ControlMenuItem> items)
{
    ControlInfo c = Int(id, name, lo, hi, 1, def);
    c.Type = ControlType::Menu;
    c.Menu = std::move(items);
    return c;
}

ControlInfo Heading(uint32_t id, const char* name)
{
    ControlInfo c;
    c.Id = id;
    c.Name = QString::fromUtf8(name);
    c.IsClass = true;
    return c;
}

// A UVC web camera as its driver describes itself (v4l2-ctl --list-ctrls-menus), in
// the driver's order, with the rules it enforces: values clamped and stepped, a value
// governed by an automatic mode refused.
class RecordedCamera : public ControlDevice
{
public:
    RecordedCamera()
    {
        controls_ = {
            Heading(0x00980001, "User Controls"),
            Int(Cid::Brightness, "Brightness", 0, 255, 1, 128),
            Int(Cid::Contrast, "Contrast", 0, 255, 1, 32),
            Int(Cid::Saturation, "Saturation", 0, 255, 1, 32),
            Bool(Cid::AutoWhiteBalance, "White Balance, Automatic", 1),
            Int(Cid::Gain, "Gain", 0, 255, 1, 0),
            Menu(Cid::PowerLineFrequency, "Power Line Frequency", 0, 2, 2,
                { { 0, "Disabled" }, { 1, "50 Hz" }, { 2, "60 Hz" } }),
            Int(Cid::WhiteBalanceTemperature, "White Balance Temperature", 2800, 10000, 10, 4000),
            Int(Cid::Sharpness, "Sharpness", 0, 255, 1, 24),
            Int(Cid::BacklightCompensation, "Backlight Compensation", 0, 1, 1, 0),
            Heading(0x009a0001, "Camera Controls"),
            Menu(Cid::ExposureAuto, "Auto Exposure", 0, 3, 3,
                { { 1, "Manual Mode" }, { 3, "Aperture Priority Mode" } }),
            Int(Cid::ExposureAbsolute, "Exposure Time, Absolute", 1, 10000, 1, 166),
            Bool(Cid::ExposureAutoPriority, "Exposure, Dynamic Framerate", 0),
            Bool(Cid::FocusAuto, "Focus, Automatic Continuous", 1),
        };
        controls_.back().Disabled = true;
        ControlInfo button = Int(Cid::PanReset, "Pan, Reset", 0, 0, 0, 0);
        button.Type = ControlType::Other;
        controls_.push_back(button);
    }

    std::vector<ControlInfo> Query() override
    {
        for (ControlInfo& c : controls_) {
            if (c.Id == Cid::ExposureAbsolute)
                c.Inactive = Find(Cid::ExposureAuto)->Value != 1;
            if (c.Id == Cid::WhiteBalanceTemperature)
                c.Inactive = Find(Cid::AutoWhiteBalance)->Value != 0;
        }
        return controls_;
    }

    bool Get(uint32_t id, int32_t& value, QString* error) override
    {
        const ControlInfo* c = Find(id);
        if (!c)
            return Refuse(error, "Invalid argument");
        value = c->Value;
        return true;
    }

    bool Set(uint32_t id, int32_t value, QString* error) override
    {
        Query();
        ControlInfo* c = Find(id);
        if (!c || c->IsClass || c->Disabled)
            return Refuse(error, "Invalid argument");
        if (c->Inactive)
            return Refuse(error, "Permission denied");
        if (c->Type == ControlType::Menu
            && std::none_of(c->Menu.begin(), c->Menu.end(),
                [&](const ControlMenuItem& m) { return m.Index == value; }))
            return Refuse(error, "Invalid argument");
        value = std::clamp(value, c->Minimum, c->Maximum);
        c->Value = c->Minimum + (value - c->Minimum + c->Step / 2) / c->Step * c->Step;
        return true;
    }

    int32_t ValueOf(uint32_t id) { return Find(id)->Value; }

private:
    ControlInfo* Find(uint32_t id)
    {
        const auto it = std::find_if(
            controls_.begin(), controls_.end(), [&](const ControlInfo& c) { return c.Id == id; });
        return it == controls_.end() ? nullptr : &*it;
    }
    static bool Refuse(QString* error, const char* why)
    {
        if (error)
            *error = QString::fromUtf8(why);
        return false;
    }
    std::vector<ControlInfo> controls_;
};

TEST(CameraControls, ColorimetryControlsComeFirstAndOnlyUsableOnesShow)
{
    RecordedCamera camera;
    std::vector<uint32_t> ids;
    for (const ControlInfo& c : OrderControls(camera.Query()))
        ids.push_back(c.Id);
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
    const std::vector<ControlInfo> controls = camera.Query();
    for (const Case& c : cases) {
        const auto it = std::find_if(
            controls.begin(), controls.end(), [&](const ControlInfo& i) { return i.Id == c.id; });
        ASSERT_NE(it, controls.end());
        EXPECT_EQ(WidgetFor(*it), c.widget) << c.key;
        EXPECT_EQ(ControlKey(it->Name), QString::fromUtf8(c.key));
        EXPECT_EQ(ControlTitle(*it), QString::fromUtf8(c.title));
    }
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
    EXPECT_EQ(camera.ValueOf(Cid::ExposureAbsolute), 300);
    EXPECT_EQ(camera.ValueOf(Cid::AutoWhiteBalance), 0);
    EXPECT_EQ(camera.ValueOf(Cid::WhiteBalanceTemperature), 4660);
    EXPECT_EQ(camera.ValueOf(Cid::PowerLineFrequency), 1);
    EXPECT_EQ(camera.ValueOf(Cid::Brightness), 128) << "another camera's values stay with it";
    const QStringList want = {
        "046d_0825_2A1B3C4D: white_balance_temperature=4655 was not taken; the camera holds 4660",
        "046d_0825_2A1B3C4D: stored gain=abc is not a number; left at 0",
        "046d_0825_2A1B3C4D: sharpness=500 was not taken; the camera holds 255",
        "046d_0825_2A1B3C4D: stored zoom_absolute is not a control this camera offers",
    };
    EXPECT_EQ(report, want);

    IniDocument refused;
    refused.Parse("[Controls cam]\nauto_exposure=2\nexposure_time_absolute=50\n");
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
    ASSERT_TRUE(exposureMode && exposure && autoWhite && temperature);
    EXPECT_FALSE(dialog.WidgetOf(Cid::FocusAuto)) << "a disabled control is not shown";
    EXPECT_EQ(exposureMode->currentText(), "Aperture Priority Mode");
    EXPECT_EQ(exposure->value(), 166);
    EXPECT_FALSE(exposure->isEnabled());
    EXPECT_TRUE(autoWhite->isChecked());
    EXPECT_FALSE(temperature->isEnabled());

    exposureMode->setCurrentIndex(exposureMode->findText("Manual Mode"));
    EXPECT_EQ(camera.ValueOf(Cid::ExposureAuto), 1);
    EXPECT_TRUE(exposure->isEnabled());
    exposure->setValue(250);
    EXPECT_EQ(camera.ValueOf(Cid::ExposureAbsolute), 250);

    autoWhite->setChecked(false);
    EXPECT_TRUE(temperature->isEnabled());
    temperature->setValue(4655);
    EXPECT_EQ(camera.ValueOf(Cid::WhiteBalanceTemperature), 4660);
    EXPECT_EQ(temperature->value(), 4660);
    EXPECT_TRUE(dialog.StatusText().isEmpty()) << "the dialog itself snaps to the step";

    EXPECT_EQ(ini.Text(),
        "[Controls /dev/video0]\nauto_exposure=1\nexposure_time_absolute=250\n"
        "white_balance_automatic=0\nwhite_balance_temperature=4660\n");

    dialog.ResetToDefaults();
    EXPECT_EQ(camera.ValueOf(Cid::ExposureAuto), 3);
    EXPECT_EQ(camera.ValueOf(Cid::AutoWhiteBalance), 1);
    EXPECT_EQ(camera.ValueOf(Cid::Brightness), 128);
    EXPECT_FALSE(exposure->isEnabled());
    EXPECT_TRUE(ini.Keys(section).isEmpty());
    EXPECT_TRUE(dialog.StatusText().isEmpty()) << dialog.StatusText().toStdString();
}

} // namespace
