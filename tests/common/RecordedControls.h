#pragma once

#include "platform/ControlDevice.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

// The control ids as v4l2-ctl lists them for the recorded cameras.
namespace Cid {
constexpr uint32_t Brightness = 0x00980900;
constexpr uint32_t Contrast = 0x00980901;
constexpr uint32_t Saturation = 0x00980902;
constexpr uint32_t Hue = 0x00980903;
constexpr uint32_t AutoWhiteBalance = 0x0098090c;
constexpr uint32_t Exposure = 0x00980911;
constexpr uint32_t AutoGain = 0x00980912;
constexpr uint32_t Gain = 0x00980913;
constexpr uint32_t PowerLineFrequency = 0x00980918;
constexpr uint32_t WhiteBalanceTemperature = 0x0098091a;
constexpr uint32_t Sharpness = 0x0098091b;
constexpr uint32_t BacklightCompensation = 0x0098091c;
constexpr uint32_t ExposureAuto = 0x009a0901;
constexpr uint32_t ExposureAbsolute = 0x009a0902;
constexpr uint32_t ExposureAutoPriority = 0x009a0903;
constexpr uint32_t PanReset = 0x009a0906;
constexpr uint32_t PanAbsolute = 0x009a0908;
constexpr uint32_t FocusAbsolute = 0x009a090a;
constexpr uint32_t FocusAuto = 0x009a090c;
constexpr uint32_t ZoomAbsolute = 0x009a090d;
} // namespace Cid

inline ControlInfo Int(uint32_t id, const char* name, int lo, int hi, int step, int def)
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

inline ControlInfo Bool(uint32_t id, const char* name, int def)
{
    ControlInfo c = Int(id, name, 0, 1, 1, def);
    c.Type = ControlType::Boolean;
    return c;
}

inline ControlInfo Menu(
    uint32_t id, const char* name, int lo, int hi, int def, std::vector<ControlMenuItem> items)
{
    ControlInfo c = Int(id, name, lo, hi, 1, def);
    c.Type = ControlType::Menu;
    c.Menu = std::move(items);
    return c;
}

inline ControlInfo Heading(uint32_t id, const char* name)
{
    ControlInfo c;
    c.Id = id;
    c.Name = QString::fromUtf8(name);
    c.IsClass = true;
    return c;
}

// A camera as its driver describes itself (v4l2-ctl --list-ctrls-menus), in the driver's
// order, with the rules it enforces: values clamped and stepped, a value governed by an
// automatic mode refused. Scripted besides: every Set it takes is logged, a control can be
// moved past the rules as another program or the camera itself would, a control can refuse
// every Set, and the camera can be pulled out.
class ScriptedControls : public ControlDevice
{
public:
    explicit ScriptedControls(std::vector<ControlInfo> controls)
        : controls_(std::move(controls))
    {
    }

    std::vector<ControlInfo> Query() override
    {
        if (Unplugged)
            return {};
        for (ControlInfo& c : controls_)
            for (const Governed& g : kGoverned)
                if (c.Id == g.Value)
                    if (const ControlInfo* mode = Find(g.Mode))
                        c.Inactive = mode->Value != g.Manual;
        return controls_;
    }

    bool Get(uint32_t id, int32_t& value, QString* error) override
    {
        const ControlInfo* c = Find(id);
        if (Unplugged)
            return Refuse(error, "No such device");
        if (!c)
            return Refuse(error, "Invalid argument");
        value = c->Value;
        return true;
    }

    bool Set(uint32_t id, int32_t value, QString* error) override
    {
        Query();
        ControlInfo* c = Find(id);
        if (Unplugged)
            return Refuse(error, "No such device");
        if (!c || c->IsClass || c->Disabled)
            return Refuse(error, "Invalid argument");
        if (c->Inactive)
            return Refuse(error, "Permission denied");
        if (std::find(Refused.begin(), Refused.end(), id) != Refused.end())
            return Refuse(error, "Input/output error");
        if (c->Type == ControlType::Menu
            && std::none_of(c->Menu.begin(), c->Menu.end(),
                [&](const ControlMenuItem& m) { return m.Index == value; }))
            return Refuse(error, "Invalid argument");
        value = std::clamp(value, c->Minimum, c->Maximum);
        const int32_t was = c->Value;
        c->Value = c->Minimum + (value - c->Minimum + c->Step / 2) / c->Step * c->Step;
        Sets.emplace_back(id, c->Value);
        // Switched to manual, a value goes back to the one the camera kept for manual use.
        for (const Governed& g : kGoverned)
            if (g.Mode == id && was != g.Manual && c->Value == g.Manual)
                if (const auto kept = ManualMemory.find(g.Value); kept != ManualMemory.end())
                    Find(g.Value)->Value = kept->second;
        return true;
    }

    int32_t ValueOf(uint32_t id) { return Find(id)->Value; }
    // Another program, or the camera itself, moves a control.
    void Poke(uint32_t id, int32_t value) { Find(id)->Value = value; }
    // Every value of the controls, by id.
    std::map<uint32_t, int32_t> Values() const
    {
        std::map<uint32_t, int32_t> values;
        for (const ControlInfo& c : controls_)
            if (!c.IsClass)
                values[c.Id] = c.Value;
        return values;
    }

    std::vector<std::pair<uint32_t, int32_t>> Sets; // taken, in order
    std::vector<uint32_t> Refused; // controls that refuse every Set
    std::map<uint32_t, int32_t> ManualMemory; // value id -> where switching to manual puts it
    bool Unplugged = false;

private:
    struct Governed
    {
        uint32_t Value;
        uint32_t Mode;
        int32_t Manual;
    };
    static constexpr Governed kGoverned[] = {
        { Cid::ExposureAbsolute, Cid::ExposureAuto, 1 },
        { Cid::Exposure, Cid::ExposureAuto, 1 },
        { Cid::WhiteBalanceTemperature, Cid::AutoWhiteBalance, 0 },
        { Cid::Gain, Cid::AutoGain, 0 },
        { Cid::FocusAbsolute, Cid::FocusAuto, 0 },
    };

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

// A Logitech C270: fixed focus (its autofocus control listed but disabled), no automatic gain.
inline std::vector<ControlInfo> LogitechC270()
{
    std::vector<ControlInfo> controls = {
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
    controls.back().Disabled = true;
    ControlInfo button = Int(Cid::PanReset, "Pan, Reset", 0, 0, 0, 0);
    button.Type = ControlType::Other;
    controls.push_back(button);
    return controls;
}

// A Logitech C920: continuous autofocus with a stepped focus, no automatic gain.
inline std::vector<ControlInfo> LogitechC920()
{
    return {
        Heading(0x00980001, "User Controls"),
        Int(Cid::Brightness, "Brightness", 0, 255, 1, 128),
        Int(Cid::Contrast, "Contrast", 0, 255, 1, 128),
        Int(Cid::Saturation, "Saturation", 0, 255, 1, 128),
        Bool(Cid::AutoWhiteBalance, "White Balance, Automatic", 1),
        Int(Cid::Gain, "Gain", 0, 255, 1, 0),
        Menu(Cid::PowerLineFrequency, "Power Line Frequency", 0, 2, 2,
            { { 0, "Disabled" }, { 1, "50 Hz" }, { 2, "60 Hz" } }),
        Int(Cid::WhiteBalanceTemperature, "White Balance Temperature", 2000, 6500, 1, 4000),
        Int(Cid::Sharpness, "Sharpness", 0, 255, 1, 128),
        Int(Cid::BacklightCompensation, "Backlight Compensation", 0, 1, 1, 0),
        Heading(0x009a0001, "Camera Controls"),
        Menu(Cid::ExposureAuto, "Auto Exposure", 0, 3, 3,
            { { 1, "Manual Mode" }, { 3, "Aperture Priority Mode" } }),
        Int(Cid::ExposureAbsolute, "Exposure Time, Absolute", 3, 2047, 1, 250),
        Bool(Cid::ExposureAutoPriority, "Exposure, Dynamic Framerate", 0),
        Int(Cid::PanAbsolute, "Pan, Absolute", -36000, 36000, 3600, 0),
        Int(Cid::FocusAbsolute, "Focus, Absolute", 0, 250, 5, 0),
        Bool(Cid::FocusAuto, "Focus, Automatic Continuous", 1),
        Int(Cid::ZoomAbsolute, "Zoom, Absolute", 100, 500, 1, 100),
    };
}

// A PlayStation Eye (gspca ov534): automatic gain, an exposure of the user class, an
// automatic white balance without a temperature, an exposure menu of two modes.
inline std::vector<ControlInfo> PlayStationEye()
{
    return {
        Heading(0x00980001, "User Controls"),
        Int(Cid::Brightness, "Brightness", 0, 255, 1, 0),
        Int(Cid::Contrast, "Contrast", 0, 255, 1, 32),
        Int(Cid::Saturation, "Saturation", 0, 255, 1, 64),
        Int(Cid::Hue, "Hue", -90, 90, 1, 0),
        Bool(Cid::AutoWhiteBalance, "White Balance, Automatic", 1),
        Int(Cid::Exposure, "Exposure", 0, 255, 1, 120),
        Bool(Cid::AutoGain, "Gain, Automatic", 1),
        Int(Cid::Gain, "Gain", 0, 63, 1, 20),
        Menu(Cid::PowerLineFrequency, "Power Line Frequency", 0, 1, 0,
            { { 0, "Disabled" }, { 1, "50 Hz" } }),
        Int(Cid::Sharpness, "Sharpness", 0, 63, 1, 0),
        Heading(0x009a0001, "Camera Controls"),
        Menu(Cid::ExposureAuto, "Auto Exposure", 0, 1, 0,
            { { 0, "Auto Mode" }, { 1, "Manual Mode" } }),
    };
}

// The recorded C270 the source dialog's tests drive.
class RecordedCamera : public ScriptedControls
{
public:
    RecordedCamera()
        : ScriptedControls(LogitechC270())
    {
    }
};

// A device that passes every call on to one the test keeps, so the test can look at it
// after its owner has let go.
class ControlsOf : public ControlDevice
{
public:
    explicit ControlsOf(ControlDevice& device)
        : device_(device)
    {
    }
    std::vector<ControlInfo> Query() override { return device_.Query(); }
    bool Get(uint32_t id, int32_t& value, QString* error) override
    {
        return device_.Get(id, value, error);
    }
    bool Set(uint32_t id, int32_t value, QString* error) override
    {
        return device_.Set(id, value, error);
    }

private:
    ControlDevice& device_;
};
