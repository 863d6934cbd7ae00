#pragma once

#include <QImage>

// The program's own stand-in for the clipboard: edit-copy puts a frame here and
// FetchFrame reads it. The desktop clipboard is never touched.
void PutInTransferSlot(const QImage& frame);
void EmptyTransferSlot();
const QImage& TransferSlotImage();
