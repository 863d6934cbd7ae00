#include "camera/FrameTransfer.h"

#include "camera/CaptureWindow.h"
#include "capture/TransferSlot.h"

#include <QCoreApplication>

void GrabFrame(CaptureWindow* captureWnd)
{
    if (captureWnd)
        captureWnd->GrabFrame();
}

bool FetchFrame(CaptureWindow* captureWnd, QImage& target, bool pump, uint64_t* sequence)
{
    const bool window = captureWnd != nullptr;
    if (window)
        captureWnd->EditCopy();
    // The window may be gone after the pump; only the slot is read from here on.
    if (pump)
        QCoreApplication::processEvents();
    if (!window)
        return false;
    const QImage& slot = TransferSlotImage();
    if (slot.isNull() || slot.format() != QImage::Format_BGR888)
        return false;
    QImage copy = slot.copy();
    if (copy.isNull())
        return false;
    target = std::move(copy);
    if (sequence)
        *sequence = TransferSlotSequence();
    return true;
}

bool CaptureFrameSource::FetchFrame(QImage& target)
{
    QImage frame;
    uint64_t sequence = 0;
    if (!::FetchFrame(wnd_, frame, false, &sequence) || sequence <= lastTaken_)
        return false;
    lastTaken_ = sequence;
    target = std::move(frame);
    return true;
}
