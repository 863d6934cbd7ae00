#include "capture/TransferSlot.h"

namespace {

QImage& Slot()
{
    static QImage slot;
    return slot;
}

} // namespace

void PutInTransferSlot(const QImage& frame)
{
    Slot() = frame;
}
void EmptyTransferSlot()
{
    Slot() = QImage();
}
const QImage& TransferSlotImage()
{
    return Slot();
}
