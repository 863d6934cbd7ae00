#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The ids of the controls that matter for colorimetry, as V4L2 numbers them (a stable
// kernel interface; the Linux opener checks them against its headers, another system's
// opener maps its own controls onto them).
namespace ControlId {
constexpr uint32_t ExposureAuto = 0x009a0901;
constexpr uint32_t ExposureAbsolute = 0x009a0902;
constexpr uint32_t Exposure = 0x00980911;
constexpr uint32_t AutoWhiteBalance = 0x0098090c;
constexpr uint32_t WhiteBalanceTemperature = 0x0098091a;
constexpr uint32_t PowerLineFrequency = 0x00980918;
constexpr uint32_t AutoGain = 0x00980912;
constexpr uint32_t Gain = 0x00980913;
constexpr uint32_t FocusAbsolute = 0x009a090a;
constexpr uint32_t FocusAuto = 0x009a090c; // "Focus, Automatic Continuous"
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

// The controls of one camera. The device node is the real one; tests use recorded
// descriptions.
class ControlDevice
{
public:
    virtual ~ControlDevice() = default;
    virtual std::vector<ControlInfo> Query() = 0;
    virtual bool Get(uint32_t id, int32_t& value, QString* error) = 0;
    virtual bool Set(uint32_t id, int32_t value, QString* error) = 0;
};

// Opens the controls of the camera at a device path (a V4L2 node on Linux). Null, with
// the system's reason in error, when it cannot be opened.
std::unique_ptr<ControlDevice> OpenControlDevice(const QString& path, QString* error);
