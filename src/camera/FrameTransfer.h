#pragma once

#include "measure/FrameSource.h"

#include <QImage>

#include <cstdint>

class CaptureWindow;

// Has the driver take a new frame; nothing happens without a window.
void GrabFrame(CaptureWindow* captureWnd);

// Edit-copy, an optional pump, then a deep copy of the transfer slot into target as
// Format_BGR888, with the frame's number in the feed's sequence in sequence when given.
// On failure returns false, leaves target unchanged and shows nothing.
bool FetchFrame(CaptureWindow* captureWnd, QImage& target, bool pump, uint64_t* sequence = nullptr);

// The measurement's view of the capture window: fetches never pump, and a fetch fails
// unless its frame is newer than the last one a reading took (lastTaken, kept by the
// caller across readings), so a camera that stops sending never gives a reading.
class CaptureFrameSource : public FrameSource
{
public:
    CaptureFrameSource(CaptureWindow* captureWnd, uint64_t& lastTaken)
        : wnd_(captureWnd)
        , lastTaken_(lastTaken)
    {
    }
    void GrabFrame() override { ::GrabFrame(wnd_); }
    bool FetchFrame(QImage& target) override;

private:
    CaptureWindow* wnd_;
    uint64_t& lastTaken_;
};
