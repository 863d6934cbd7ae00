#include "camera/FrameTransfer.h"

#include "camera/CaptureWindow.h"
#include "capture/TransferSlot.h"

#include <QCoreApplication>

namespace {

// The whole frame as an image of the caller's own: a frame the slot holds converted is
// shared with it, and is copied.
bool OwnImage(const CapturedFrame& frame, QImage& target)
{
    QImage image = frame.Image();
    if (image.isNull())
        return false;
    image.detach();
    target = std::move(image);
    return true;
}

} // namespace

void GrabFrame(CaptureWindow* captureWnd)
{
    if (captureWnd)
        captureWnd->GrabFrame();
}

bool FetchFrame(CaptureWindow* captureWnd, CapturedFrame& target, bool pump, uint64_t* sequence)
{
    const bool window = captureWnd != nullptr;
    if (window)
        captureWnd->EditCopy();
    // The window may be gone after the pump; only the slot is read from here on.
    if (pump)
        QCoreApplication::processEvents();
    if (!window)
        return false;
    const CapturedFrame& slot = TransferSlotFrame();
    if (slot.isNull())
        return false;
    target = slot;
    if (sequence)
        *sequence = TransferSlotSequence();
    return true;
}

bool FetchFrame(CaptureWindow* captureWnd, QImage& target, bool pump, uint64_t* sequence)
{
    CapturedFrame frame;
    uint64_t number = 0;
    if (!FetchFrame(captureWnd, frame, pump, &number))
        return false;
    if (!OwnImage(frame, target))
        return false;
    if (sequence)
        *sequence = number;
    return true;
}

bool CaptureFrameSource::FetchNewer(CapturedFrame& frame)
{
    uint64_t sequence = 0;
    if (!::FetchFrame(wnd_, frame, false, &sequence) || sequence <= lastTaken_)
        return false;
    lastTaken_ = sequence;
    return true;
}

bool CaptureFrameSource::FetchFrame(QImage& target)
{
    CapturedFrame frame;
    return FetchNewer(frame) && OwnImage(frame, target);
}

bool CaptureFrameSource::FetchFramePixels(HeldFrame& target)
{
    CapturedFrame frame;
    if (!FetchNewer(frame))
        return false;
    target = HeldFrame(frame.Pixels());
    return true;
}
