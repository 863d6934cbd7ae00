#pragma once

#include "capture/FrameConverter.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <set>

typedef struct _GstSample GstSample;

// What a GStreamer feed keeps of the samples it takes: their conversion, how many it has
// delivered, and the source's frame interval, which bounds how long a grab waits.
class SampleTaker
{
public:
    // Takes sample into frame and counts it. A sample that cannot be taken leaves frame as
    // it was; each reason is logged once, after dropped ("frame dropped: …").
    bool Take(GstSample* sample, HeldFrame& frame, const QString& dropped);

    // Before the first frame a grab only looks, so the preview stays lively meanwhile; then
    // three frame intervals, within 30 ms and 1 s.
    std::chrono::nanoseconds GrabBound() const;

    bool Started() const { return sequence_ > 0; }
    uint64_t Sequence() const { return sequence_; }

private:
    FrameConverter converter_;
    uint64_t sequence_ = 0;
    std::chrono::nanoseconds interval_ { 0 };
    std::set<QString> droppedReasons_;
};
