/*
 * Lists, reads and writes the controls of a V4L2 device through ioctl calls. OpenControlDevice
 * opens the node and hands the descriptor to a V4l2ControlDevice, which closes it when destroyed.
 * Query walks the driver's list and fetches current values through Get; Get and Set share
 * ExtControl and differ only in the request. Every ioctl goes through Xioctl, so an interrupting
 * signal does not show up as a failure.
 */
#include "platform/ControlDevice.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Ids are passed to the driver unconverted, so the build must stop if one of these differs from
// the kernel's.
static_assert(ControlId::ExposureAuto == V4L2_CID_EXPOSURE_AUTO
    && ControlId::ExposureAbsolute == V4L2_CID_EXPOSURE_ABSOLUTE
    && ControlId::Exposure == V4L2_CID_EXPOSURE
    && ControlId::AutoWhiteBalance == V4L2_CID_AUTO_WHITE_BALANCE
    && ControlId::WhiteBalanceTemperature == V4L2_CID_WHITE_BALANCE_TEMPERATURE
    && ControlId::PowerLineFrequency == V4L2_CID_POWER_LINE_FREQUENCY
    && ControlId::AutoGain == V4L2_CID_AUTOGAIN && ControlId::Gain == V4L2_CID_GAIN
    && ControlId::FocusAbsolute == V4L2_CID_FOCUS_ABSOLUTE
    && ControlId::FocusAuto == V4L2_CID_FOCUS_AUTO);

namespace {

int Xioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// Must be called straight after the failed call, before anything else can change errno.
QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

ControlType TypeOf(uint32_t type)
{
    switch (type) {
    case V4L2_CTRL_TYPE_INTEGER:
        return ControlType::Integer;
    case V4L2_CTRL_TYPE_BOOLEAN:
        return ControlType::Boolean;
    case V4L2_CTRL_TYPE_MENU:
        return ControlType::Menu;
    case V4L2_CTRL_TYPE_INTEGER_MENU:
        return ControlType::IntegerMenu;
    // Strings, 64-bit values, buttons and class headings all land here, and Query reads no value
    // for them.
    default:
        return ControlType::Other;
    }
}

// The controls of a V4L2 device node, through its ioctls and nothing more.
class V4l2ControlDevice : public ControlDevice
{
public:
    // Takes ownership of fd, which must be open; copying is deleted because two owners would close
    // it twice.
    explicit V4l2ControlDevice(int fd)
        : fd_(fd)
    {
    }
    ~V4l2ControlDevice() override { ::close(fd_); }
    V4l2ControlDevice(const V4l2ControlDevice&) = delete;
    V4l2ControlDevice& operator=(const V4l2ControlDevice&) = delete;

    std::vector<ControlInfo> Query() override;
    bool Get(uint32_t id, int32_t& value, QString* error) override;
    bool Set(uint32_t id, int32_t value, QString* error) override;

private:
    int fd_;
};

} // namespace

std::unique_ptr<ControlDevice> OpenControlDevice(const QString& path, QString* error)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = ErrnoText();
        return nullptr;
    }
    return std::make_unique<V4l2ControlDevice>(fd);
}

std::vector<ControlInfo> V4l2ControlDevice::Query()
{
    std::vector<ControlInfo> controls;
    v4l2_queryctrl q {};
    // With this flag the driver answers with the next control whose id is higher than the one
    // given, so starting from 0 finds the first.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Xioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0) {
        ControlInfo c;
        c.Id = q.id;
        // strnlen stops at the array's end, so a name that fills it without a terminating zero is
        // not read past.
        c.Name = QString::fromUtf8(reinterpret_cast<const char*>(q.name),
            int(strnlen(reinterpret_cast<const char*>(q.name), sizeof q.name)));
        c.Type = TypeOf(q.type);
        c.IsClass = q.type == V4L2_CTRL_TYPE_CTRL_CLASS;
        c.Minimum = q.minimum;
        c.Maximum = q.maximum;
        // A reported step of 0 becomes 1, so Step is never 0 for code that divides by it or counts
        // with it.
        c.Step = q.step ? q.step : 1;
        c.Default = q.default_value;
        c.Disabled = q.flags & V4L2_CTRL_FLAG_DISABLED;
        c.ReadOnly = q.flags & V4L2_CTRL_FLAG_READ_ONLY;
        c.Inactive = q.flags & V4L2_CTRL_FLAG_INACTIVE;
        if (c.Type == ControlType::Menu || c.Type == ControlType::IntegerMenu) {
            // Menus may have gaps: an index the driver rejects is skipped. With a range of 0 to 3
            // where only 1 and 3 exist, Menu gets two entries, so the stored index is the
            // control's value and the position in Menu is not.
            for (int32_t i = q.minimum; i <= q.maximum; ++i) {
                v4l2_querymenu m {};
                m.id = q.id;
                m.index = uint32_t(i);
                if (Xioctl(fd_, VIDIOC_QUERYMENU, &m) != 0)
                    continue;
                // name and value share storage in v4l2_querymenu, so the control's type decides
                // which may be read; an integer menu shows its 64-bit value as decimal text.
                const QString name = c.Type == ControlType::Menu
                    ? QString::fromUtf8(reinterpret_cast<const char*>(m.name),
                        int(strnlen(reinterpret_cast<const char*>(m.name), sizeof m.name)))
                    : QString::number(qlonglong(m.value));
                c.Menu.push_back({ i, name });
            }
        }
        // A failed read is ignored and leaves Value as it was, so one unreadable control does not
        // end the listing.
        if (!c.IsClass && !c.Disabled && c.Type != ControlType::Other)
            Get(c.Id, c.Value, nullptr);
        controls.push_back(std::move(c));
        // The driver has overwritten q.id with the plain id it found, so the flag is set again;
        // without it the next call would return the same control for ever.
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

namespace {

// One control through the extended-control ioctls, which reach every control class.
bool ExtControl(int fd, unsigned long request, uint32_t id, int32_t& value, QString* error)
{
    v4l2_ext_control c {};
    c.id = id;
    // Input for a set; a get overwrites it with the driver's answer.
    c.value = value;
    v4l2_ext_controls cs {};
    cs.ctrl_class = V4L2_CTRL_ID2CLASS(id);
    cs.count = 1;
    cs.controls = &c;
    if (Xioctl(fd, request, &cs) != 0) {
        if (error)
            *error = ErrnoText();
        return false;
    }
    // Reached only on success, so a failed call leaves the caller's value alone.
    value = c.value;
    return true;
}

} // namespace

bool V4l2ControlDevice::Get(uint32_t id, int32_t& value, QString* error)
{
    return ExtControl(fd_, VIDIOC_G_EXT_CTRLS, id, value, error);
}

bool V4l2ControlDevice::Set(uint32_t id, int32_t value, QString* error)
{
    // value is this method's own copy, so an adjustment the driver writes back is dropped; Get
    // tells what was really set.
    return ExtControl(fd_, VIDIOC_S_EXT_CTRLS, id, value, error);
}
