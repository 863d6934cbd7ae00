#pragma once

#include "measure/HeldFrame.h"

#include <QImage>

// Where a reading takes its frames from: the camera in the program, a script in tests.
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    // Makes the next FetchFrame deliver a frame newer than the last one taken.
    virtual void GrabFrame() = 0;
    // Copies the current frame into target. On failure returns false and leaves target as it was.
    virtual bool FetchFrame(QImage& target) = 0;
    // The current frame by reference, for readings that cut only blocks of it. A source that
    // holds frames raw overrides this to spare converting them whole; the default takes
    // FetchFrame's image, so both paths read the same pixels. Same failure rule.
    virtual bool FetchFramePixels(HeldFrame& target)
    {
        QImage image;
        if (!FetchFrame(image))
            return false;
        target = HeldFrame(std::move(image));
        return true;
    }
};
