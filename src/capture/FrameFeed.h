#pragma once

#include "capture/CapturedFrame.h"

#include <QImage>
#include <QString>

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
    // delivered and puts it into frame as Format_BGR888. False on timeout or fault, with
    // frame unchanged; a fault then shows in Poll.
    virtual bool Grab(QImage& frame) = 0;

    // Grab, with the frame held by reference: what the driver calls. A feed that can keep
    // its frames raw overrides it, so that only the pixels read are ever converted; the
    // default wraps Grab's image, so a feed of whole images needs nothing more.
    virtual bool GrabShared(CapturedFrame& frame)
    {
        QImage image;
        if (!Grab(image))
            return false;
        frame = CapturedFrame(std::move(image));
        return true;
    }

    // Reads what the feed has to report. False once it has failed or ended, with the
    // reason as a short Russian sentence in problem (may be null); it stays false.
    virtual bool Poll(QString* problem) = 0;

    // How many frames it has delivered, the first frame at the start included: it stops
    // growing while the source sends nothing new, so a frozen camera shows.
    virtual uint64_t Sequence() const = 0;

protected:
    // Grab for a feed whose own way of grabbing is GrabShared: the frame converted whole.
    bool GrabConverted(QImage& frame)
    {
        CapturedFrame taken;
        if (!GrabShared(taken))
            return false;
        frame = taken.Image();
        return true;
    }
};
