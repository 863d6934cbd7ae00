#include "capture/SampleTaker.h"

#include "capture/CameraLog.h"

#include <gst/gst.h>

#include <algorithm>

namespace {

std::chrono::nanoseconds IntervalOf(GstSample* sample)
{
    GstCaps* caps = gst_sample_get_caps(sample);
    gint n = 0, d = 1;
    if (caps && gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &n, &d)
        && n > 0 && d > 0)
        return std::chrono::nanoseconds(gint64(d) * GST_SECOND / n);
    return std::chrono::nanoseconds(0);
}

} // namespace

bool SampleTaker::Take(GstSample* sample, HeldFrame& frame, const QString& dropped)
{
    QString why;
    if (!converter_.Take(sample, frame, &why)) {
        if (droppedReasons_.insert(why).second)
            CameraLog(QStringLiteral("%1: %2").arg(dropped, why));
        return false;
    }
    ++sequence_;
    const auto interval = IntervalOf(sample);
    if (interval.count() > 0)
        interval_ = interval;
    return true;
}

std::chrono::nanoseconds SampleTaker::GrabBound() const
{
    using namespace std::chrono_literals;
    if (sequence_ == 0)
        return 30ms;
    if (interval_.count() <= 0)
        return 100ms;
    return std::clamp<std::chrono::nanoseconds>(3 * interval_, 30ms, 1000ms);
}
