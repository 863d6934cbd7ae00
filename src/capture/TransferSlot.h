#pragma once

#include "capture/CapturedFrame.h"

#include <cstdint>

// The program's own stand-in for the clipboard: edit-copy puts a frame here and
// FetchFrame reads it. The desktop clipboard is never touched. A frame goes with its
// number in the feed's sequence, so a reader can tell a new frame from the one it had.
// The slot holds the frame by reference, as the driver's buffer does: nothing is copied.
void PutInTransferSlot(const CapturedFrame& frame, uint64_t sequence);
void EmptyTransferSlot();
const CapturedFrame& TransferSlotFrame();
// The sequence number of the frame in the slot; 0 when it is empty.
uint64_t TransferSlotSequence();
