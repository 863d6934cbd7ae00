/*
 * Wraps the GStreamer calls for start-up, bus messages and pulling samples. Popped messages and
 * samples are held by owning pointers, so a callback must take its own reference to whatever it
 * keeps. Waits are bounded by the caller's duration.
 */
#include "capture/GstSupport.h"

#include <gst/app/gstappsink.h>

namespace {

struct InitResult
{
    bool Ok = false;
    QString Why;
};

InitResult Init()
{
    InitResult r;
    GError* raw = nullptr;
    r.Ok = gst_init_check(nullptr, nullptr, &raw);
    GErrorPtr err(raw);
    if (!r.Ok && err && err->message)
        r.Why = QString::fromUtf8(err->message);
    return r;
}

// GstClockTime is unsigned: a negative duration cast directly would become an enormous wait, so it
// becomes 0.
GstClockTime ClockTime(std::chrono::nanoseconds t)
{
    return t.count() > 0 ? GstClockTime(t.count()) : 0;
}

} // namespace

bool EnsureGstreamer(QString* why)
{
    // GStreamer itself is one per process: so is the answer whether it started.
    static const InitResult result = Init();
    if (!result.Ok && why)
        *why = result.Why;
    return result.Ok;
}

QString GstErrorText(const GError* error)
{
    return error && error->message ? QString::fromUtf8(error->message)
                                   : QStringLiteral("неизвестная ошибка");
}

QString GstObjectPath(GstObject* object)
{
    if (!object)
        return QStringLiteral("(unknown)");
    GCharPtr path(gst_object_get_path_string(object));
    return QString::fromUtf8(path.get());
}

QString GstBusNote::LogLine() const
{
    // One arg call fills all four places, so a "%1" inside a message is not taken for a marker.
    return QStringLiteral("%1 from %2: %3 (%4)")
        .arg(Error ? QStringLiteral("ERROR") : QStringLiteral("WARNING"), From, Text(), Debug);
}

GstBusNote ParseBusNote(GstMessage* msg)
{
    GstBusNote note;
    GError* raw = nullptr;
    gchar* debug = nullptr;
    note.Error = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR;
    if (note.Error)
        gst_message_parse_error(msg, &raw, &debug);
    else
        gst_message_parse_warning(msg, &raw, &debug);
    note.Detail.reset(raw);
    GCharPtr held(debug);
    note.Debug = QString::fromUtf8(debug ? debug : "");
    note.From = GstObjectPath(GST_MESSAGE_SRC(msg));
    return note;
}

bool GstWarningsOnce::ToTell(const GstBusNote& note)
{
    // Errors skip the set and are told each time; a warning is told again only if its whole line,
    // debug text included, differs.
    return note.Error || told_.insert(note.LogLine()).second;
}

void DrainBus(GstBus* bus, GstMessageType types, std::chrono::nanoseconds firstWait,
    const std::function<bool(GstMessage*)>& handle)
{
    // Only the first pop may wait; later ones take what is already queued. A null bus ends the
    // loop at once, and a false from handle leaves the remaining messages queued.
    for (GstClockTime timeout = ClockTime(firstWait); bus; timeout = 0) {
        GstMessagePtr msg(gst_bus_timed_pop_filtered(bus, timeout, types));
        if (!msg || !handle(msg.get()))
            return;
    }
}

void SetUpNewestSampleSink(GstElement* sink, GstCaps* caps)
{
    GstAppSink* appsink = GST_APP_SINK(sink);
    gst_app_sink_set_caps(appsink, caps);
    gst_app_sink_set_max_buffers(appsink, 1);
    // With room for one sample, a new one replaces the old; without dropping, the full queue would
    // block the streaming thread.
    gst_app_sink_set_drop(appsink, TRUE);
    gst_app_sink_set_emit_signals(appsink, FALSE);
    gst_app_sink_set_wait_on_eos(appsink, FALSE);
    g_object_set(sink, "enable-last-sample", FALSE, nullptr);
}

bool PullSample(GstElement* sink, std::chrono::nanoseconds bound,
    const std::function<bool(GstSample*)>& take,
    const std::function<bool(std::chrono::nanoseconds)>& atEnd)
{
    using Clock = std::chrono::steady_clock;
    GstAppSink* appsink = GST_APP_SINK(sink);
    // Refused samples share one deadline: with a 100 ms bound and a refusal after 30 ms, the next
    // pull waits at most 70 ms.
    const auto deadline = Clock::now() + bound;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (atEnd && gst_app_sink_is_eos(appsink)) {
            if (!atEnd(left))
                return false;
            continue;
        }
        GstSamplePtr sample(gst_app_sink_try_pull_sample(appsink, ClockTime(left)));
        if (!sample) {
            // No sample means timeout or end of stream; looping lets the checks above tell which.
            if (atEnd)
                continue;
            return false;
        }
        if (take(sample.get()))
            return true;
    }
}
