#pragma once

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
};
