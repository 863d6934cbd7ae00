#pragma once

#include "measure/FrameSource.h"

#include <QImage>

class CaptureWindow;

// Has the driver take a new frame; nothing happens without a window.
void GrabFrame(CaptureWindow* captureWnd);

// Edit-copy, an optional pump, then a deep copy of the transfer slot into target as
// Format_BGR888. On failure returns false, leaves target unchanged and shows nothing.
bool FetchFrame(CaptureWindow* captureWnd, QImage& target, bool pump);

// The measurement's view of the capture window: fetches never pump.
class CaptureFrameSource : public FrameSource
{
public:
    explicit CaptureFrameSource(CaptureWindow* captureWnd)
        : wnd_(captureWnd)
    {
    }
    void GrabFrame() override { ::GrabFrame(wnd_); }
    bool FetchFrame(QImage& target) override { return ::FetchFrame(wnd_, target, false); }

private:
    CaptureWindow* wnd_;
};
