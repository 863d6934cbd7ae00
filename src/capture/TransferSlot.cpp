/*
 * Keeps one frame and its number in a single slot for the whole process; each put replaces both
 * together, so they always belong to each other.
 */
#include "capture/TransferSlot.h"

namespace {

struct Slot
{
    CapturedFrame Frame;
    uint64_t Sequence = 0;
};

Slot& TheSlot()
{
    static Slot slot;
    return slot;
}

} // namespace

void PutInTransferSlot(const CapturedFrame& frame, uint64_t sequence)
{
    TheSlot() = { frame, sequence };
}

void EmptyTransferSlot()
{
    TheSlot() = {};
}

const CapturedFrame& TransferSlotFrame()
{
    // The reference is to the slot itself: a later put or emptying changes what it shows. Copy the
    // frame to keep it.
    return TheSlot().Frame;
}

uint64_t TransferSlotSequence()
{
    return TheSlot().Sequence;
}
