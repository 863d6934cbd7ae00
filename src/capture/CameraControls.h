#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class IniDocument;

// The ids of the controls that matter for colorimetry, as V4L2 numbers them (a stable
// kernel interface; the device opener checks them against its headers).
namespace ControlId {
constexpr uint32_t ExposureAuto = 0x009a0901;
constexpr uint32_t ExposureAbsolute = 0x009a0902;
constexpr uint32_t Exposure = 0x00980911;
constexpr uint32_t AutoWhiteBalance = 0x0098090c;
constexpr uint32_t WhiteBalanceTemperature = 0x0098091a;
constexpr uint32_t PowerLineFrequency = 0x00980918;
constexpr uint32_t AutoGain = 0x00980912;
constexpr uint32_t Gain = 0x00980913;
} // namespace ControlId

enum class ControlType { Integer, Boolean, Menu, IntegerMenu, Other };

struct ControlMenuItem
{
    int32_t Index = 0;
    QString Name;
};

// One camera control as the device describes it.
struct ControlInfo
{
    uint32_t Id = 0;
    QString Name;
    ControlType Type = ControlType::Other;
    int32_t Minimum = 0;
    int32_t Maximum = 0;
    int32_t Step = 1;
    int32_t Default = 0;
    int32_t Value = 0;
    bool Disabled = false;
    bool ReadOnly = false;
    bool Inactive = false; // another control (an automatic mode) governs it now
    bool IsClass = false; // a heading of a control class, not a control
    std::vector<ControlMenuItem> Menu;
};

// The controls of one camera. The V4L2 device node is the real one; tests use
// recorded descriptions.
class ControlDevice
{
public:
    virtual ~ControlDevice() = default;
    virtual std::vector<ControlInfo> Query() = 0;
    virtual bool Get(uint32_t id, int32_t& value, QString* error) = 0;
    virtual bool Set(uint32_t id, int32_t value, QString* error) = 0;
};

enum class ControlWidget { Slider, CheckBox, List };

// The controls the source dialog shows, in its order: automatic exposure, exposure
// time, automatic white balance, white-balance temperature, mains frequency, automatic
// gain and gain first, then the rest in the device's order. Class headings, disabled
// controls and kinds without a widget are left out.
std::vector<ControlInfo> OrderControls(std::vector<ControlInfo> controls);

ControlWidget WidgetFor(const ControlInfo& control);

// The key under which camera.ini stores a control: its name in lower case, each run
// of other characters one "_" ("Exposure Time, Absolute" -> exposure_time_absolute).
QString ControlKey(const QString& name);

// The dialog's label: Russian for the controls that matter for colorimetry, the
// driver's own name for the rest.
QString ControlTitle(const ControlInfo& control);

// Sets every value stored for the camera, in the dialog's order (automatic modes
// before the values they govern), reads each back and returns one line for every
// value the camera did not take and every stored key it does not have. The caller
// puts the lines on standard error.
QStringList ApplyStoredControls(
    ControlDevice& device, const IniDocument& ini, const QString& cameraKey);
