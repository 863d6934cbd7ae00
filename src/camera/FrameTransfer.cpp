#include "camera/FrameTransfer.h"

#include "camera/CaptureWindow.h"

#include <QCoreApplication>
#include <QPointer>

void GrabFrame(CaptureWindow* captureWnd)
{
    if (captureWnd)
        captureWnd->GrabFrame();
}

bool FetchFrame(CaptureWindow* captureWnd, HeldFrame& target, bool pump, uint64_t* sequence)
{
    const QPointer<CaptureWindow> window(captureWnd);
    HeldFrame frame;
    uint64_t number = 0;
    bool copied = false;
    if (window) {
        window->EditCopy();
        copied = window->Driver().CopiedFrame(frame, &number);
    }
    if (pump) {
        QCoreApplication::processEvents();
        // The slot as the pump left it; what it held at the copy if the pump deleted the window.
        if (window)
            copied = window->Driver().CopiedFrame(frame, &number);
    }
    if (!copied)
        return false;
    target = std::move(frame);
    if (sequence)
        *sequence = number;
    return true;
}

bool FetchFrame(CaptureWindow* captureWnd, QImage& target, bool pump, uint64_t* sequence)
{
    HeldFrame frame;
    uint64_t number = 0;
    if (!FetchFrame(captureWnd, frame, pump, &number))
        return false;
    // A frame the slot holds converted is shared with it: the caller gets its own copy.
    QImage image = frame.Image();
    if (image.isNull())
        return false;
    image.detach();
    target = std::move(image);
    if (sequence)
        *sequence = number;
    return true;
}
