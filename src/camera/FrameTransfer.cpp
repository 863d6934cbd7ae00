#include "FrameTransfer.h"

#include "CaptureWindow.h"
#include "TransferSlot.h"

#include <QCoreApplication>

namespace {

QImage& Slot()
{
    static QImage slot;
    return slot;
}

} // namespace

void PutInTransferSlot(const QImage& frame) { Slot() = frame; }
void EmptyTransferSlot() { Slot() = QImage(); }
const QImage& TransferSlotImage() { return Slot(); }

void GrabFrame(CaptureWindow* captureWnd)
{
    if (captureWnd)
        captureWnd->GrabFrame();
}

bool FetchFrame(CaptureWindow* captureWnd, QImage& target, bool pump)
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
    return true;
}
