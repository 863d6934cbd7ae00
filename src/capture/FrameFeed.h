#pragma once

#include "measure/HeldFrame.h"

#include <QString>

#include <chrono>
#include <cstdint>

// A running source of frames as the capture driver sees it: the GStreamer pipeline, the
// demo camera, and any later kind (a video file played as a live source) behind one
// interface. A feed is started by OpenFeed, which delivers its first frame when it has one at once.
// Every call comes from the driver's own thread; a feed needs no event loop.
class FrameFeed
{
public:
    virtual ~FrameFeed() = default;

    // Waits, bounded by the feed's frame interval, for a frame newer than the last one
    // delivered and puts it into frame, held by reference: raw where the feed can keep it
    // so (only the pixels read are ever converted), else as a Format_BGR888 image. False on
    // timeout or fault, with frame unchanged; a fault then shows in Poll.
    virtual bool Grab(HeldFrame& frame) = 0;

    // Reads what the feed has to report. False once it has failed or ended, with the
    // reason as a short Russian sentence in problem (may be null); it stays false.
    virtual bool Poll(QString* problem) = 0;

    // How many frames it has delivered, the first frame at the start included: it stops
    // growing while the source sends nothing new, so a frozen camera shows.
    virtual uint64_t Sequence() const = 0;

    // The time between its frames as their own timestamps show it; 0 while it is not known.
    virtual std::chrono::nanoseconds FrameInterval() const { return std::chrono::nanoseconds(0); }
};
