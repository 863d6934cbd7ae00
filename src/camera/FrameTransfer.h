#pragma once

#include "measure/HeldFrame.h"

#include <QImage>

#include <cstdint>

class CaptureWindow;

// The capture messages where the window sends them, each handed to the window's driver.

// Has the driver take a new frame; nothing happens without a window.
void GrabFrame(CaptureWindow* captureWnd);

// Edit-copy, an optional pump, then the frame in the window's transfer slot into target,
// by reference: nothing is copied or converted. With the frame's number in the feed's
// sequence in sequence when given. On failure returns false, leaves target unchanged and
// shows nothing. The window may be closed in the pump: its owner keeps it alive until its
// own handler returns, so its slot is still read; one deleted there gives what its slot held
// at the copy.
bool FetchFrame(
    CaptureWindow* captureWnd, HeldFrame& target, bool pump, uint64_t* sequence = nullptr);
// The same, with the whole frame converted into target as a Format_BGR888 image of its own.
bool FetchFrame(CaptureWindow* captureWnd, QImage& target, bool pump, uint64_t* sequence = nullptr);
