#pragma once

#include "capture/CameraControls.h"

#include <memory>

// The controls of a V4L2 device node, through its ioctls and nothing more.
class V4l2ControlDevice : public ControlDevice
{
public:
    static std::unique_ptr<V4l2ControlDevice> Open(const QString& path, QString* error);
    ~V4l2ControlDevice() override;

    std::vector<ControlInfo> Query() override;
    bool Get(uint32_t id, int32_t& value, QString* error) override;
    bool Set(uint32_t id, int32_t value, QString* error) override;

private:
    explicit V4l2ControlDevice(int fd)
        : fd_(fd)
    {
    }
    int fd_;
};
