#pragma once

#include "measure/HeldFrame.h"

// Where a reading takes its frames from: the capture driver in the program, a script in
// tests.
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    // Makes the next FetchFrame deliver a frame newer than the last one taken.
    virtual void GrabFrame() = 0;
    // The current frame into target, by reference: a source that holds frames raw hands
    // them over raw, so a reading converts only the blocks it cuts. On failure returns false
    // and leaves target as it was.
    virtual bool FetchFrame(HeldFrame& target) = 0;
};
