/*
 * Turns samples into held frames and learns from their times how long the next grab should wait.
 * Only a sample that converts is counted and timed; the recorded intervals then feed GrabBound.
 */
#include "capture/SampleTaker.h"

#include "capture/CameraLog.h"

#include <gst/gst.h>

#include <algorithm>

bool SampleTaker::Take(GstSample* sample, HeldFrame& frame, const QString& dropped)
{
    QString why;
    if (!converter_.Take(sample, frame, &why)) {
        if (droppedReasons_.insert(why).second)
            CameraLog(QStringLiteral("%1: %2").arg(dropped, why));
        return false;
    }
    ++sequence_;
    NoteTime(sample);
    return true;
}

void SampleTaker::NoteTime(GstSample* sample)
{
    // A sample may have no buffer, or a buffer without a timestamp; the steady clock then stands
    // in. The two clocks have unrelated origins, so an interval is recorded only between two times
    // of the same kind.
    const GstBuffer* buffer = gst_sample_get_buffer(sample);
    const bool stamped = buffer && GST_BUFFER_PTS_IS_VALID(buffer);
    const std::chrono::nanoseconds time = stamped
        ? std::chrono::nanoseconds(GST_BUFFER_PTS(buffer))
        : std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    // A seek or a source's new segment starts its times anew: no interval across it.
    if (lastTime_.count() >= 0 && stamped == lastStamped_ && time > lastTime_) {
        // The ring overwrites its oldest entry, so one long gap raises the bound until eight newer
        // intervals have been recorded.
        intervals_[nextInterval_] = time - lastTime_;
        nextInterval_ = (nextInterval_ + 1) % kIntervals;
    }
    lastTime_ = time;
    lastStamped_ = stamped;
}

std::chrono::nanoseconds SampleTaker::Interval() const
{
    // Unused entries are zero and recorded ones positive, so they never hide a real interval.
    return *std::max_element(intervals_.begin(), intervals_.end());
}

std::chrono::nanoseconds SampleTaker::GrabBound() const
{
    using namespace std::chrono_literals;
    if (sequence_ == 0)
        return 30ms;
    // Intervals of 40, 200 and 800 ms give 60, 300 and 1200 ms, clamped to 100, 300 and 1000 ms.
    return std::clamp<std::chrono::nanoseconds>(Interval() * 3 / 2, 100ms, 1000ms);
}
