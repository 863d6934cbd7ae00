#pragma once

#include "capture/CapturedFrame.h"
#include "measure/FrameSource.h"

#include <QImage>

#include <cstdint>

class CaptureWindow;

// Has the driver take a new frame; nothing happens without a window.
void GrabFrame(CaptureWindow* captureWnd);

// Edit-copy, an optional pump, then the frame in the transfer slot into target, by
// reference: nothing is copied or converted. With the frame's number in the feed's
// sequence in sequence when given. On failure returns false, leaves target unchanged and
// shows nothing.
bool FetchFrame(
    CaptureWindow* captureWnd, CapturedFrame& target, bool pump, uint64_t* sequence = nullptr);
// The same, with the whole frame converted into target as a Format_BGR888 image of its own.
bool FetchFrame(CaptureWindow* captureWnd, QImage& target, bool pump, uint64_t* sequence = nullptr);

// The measurement's view of the capture window: fetches never pump, and a fetch fails
// unless its frame is newer than the last one a reading took (lastTaken, kept by the
// caller across readings), so a camera that stops sending never gives a reading. A
// reading's fetch holds the frame raw, so that only the blocks it cuts are converted.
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
    bool FetchFramePixels(HeldFrame& target) override;

private:
    bool FetchNewer(CapturedFrame& frame);

    CaptureWindow* wnd_;
    uint64_t& lastTaken_;
};
