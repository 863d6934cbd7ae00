#pragma once

#include "capture/FrameConverter.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <set>

typedef struct _GstSample GstSample;

// What a GStreamer feed keeps of the samples it takes: their conversion, how many it has
// delivered, and the source's frame interval as its frames' own times show it (whatever its
// format claims), which bounds how long a grab waits.
class SampleTaker
{
public:
    // Takes sample into frame and counts it. A sample that cannot be taken leaves frame as
    // it was; each reason is logged once, after dropped ("frame dropped: …").
    bool Take(GstSample* sample, HeldFrame& frame, const QString& dropped);

    // Before the first frame a grab only looks, so the preview stays lively meanwhile; then
    // one and a half frame intervals (a frame may come late), within 100 ms and 1 s; 100 ms
    // before the interval is known.
    std::chrono::nanoseconds GrabBound() const;
    // The longest of the last few intervals between frames taken one after another, by their
    // buffers' timestamps or, without those, by when they were taken; 0 before two frames.
    std::chrono::nanoseconds Interval() const;

    bool Started() const { return sequence_ > 0; }
    uint64_t Sequence() const { return sequence_; }

private:
    FrameConverter converter_;
    void NoteTime(GstSample* sample);

    uint64_t sequence_ = 0;
    // A frame late now and then is waited for all the same: the longest of the last few counts.
    static constexpr size_t kIntervals = 8;
    std::array<std::chrono::nanoseconds, kIntervals> intervals_ {};
    size_t nextInterval_ = 0;
    std::chrono::nanoseconds lastTime_ { -1 };
    bool lastStamped_ = false;
    std::set<QString> droppedReasons_;
};
