#pragma once

// What every user of GStreamer in the program shares: its checked start, the text of its
// errors, reading a pipeline's bus, and a feed's appsink with its grab loop.

#include "gst/GstHolders.h"

#include <QString>

#include <chrono>
#include <functional>
#include <set>

// Starts GStreamer once for the whole program, checked: false, with GStreamer's own
// reason in why (may be null), when it cannot start; plain gst_init would end the process.
bool EnsureGstreamer(QString* why);
// Ends GStreamer for the rest of the process once every object of it is gone: the threads of
// its task pools and GLib's idle pool threads are told to end, so none is left running (with a
// decoder's thread-local data) while the process exits. EnsureGstreamer is false afterwards.
void EndGstreamer();

// A GStreamer error for the operator: its cause in Russian by its domain and code, the
// library's own message after it in parentheses ("не удаётся определить тип потока (Could not
// determine type of stream)"); "неизвестная ошибка" without an error.
QString GstErrorText(const GError* error);
// The path of a bus message's sender; "(unknown)" without one.
QString GstObjectPath(GstObject* object);

// An error or a warning from a bus, parsed once.
struct GstBusNote
{
    bool Error = false;
    QString From;
    QString Debug;
    GErrorPtr Detail; // its domain and code, for callers that tell kinds apart
    QString Text() const { return GstErrorText(Detail.get()); }
    // "ERROR from <sender>: <text> (<debug>)", the form the logs give it.
    QString LogLine() const;
};
// msg is an error or a warning message.
GstBusNote ParseBusNote(GstMessage* msg);

// A warning that repeats every frame is told once; errors always.
class GstWarningsOnce
{
public:
    bool ToTell(const GstBusNote& note);

private:
    std::set<QString> told_;
};

// Hands handle the messages of types that bus holds, waiting up to firstWait for the
// first, until none is left or handle returns false. From the caller's own thread; no GLib
// main loop is needed.
void DrainBus(GstBus* bus, GstMessageType types, std::chrono::nanoseconds firstWait,
    const std::function<bool(GstMessage*)>& handle);

// A feed's appsink: holds only the newest sample of caps, dropping older ones, and never
// signals, waits at the end or keeps a last sample of its own.
void SetUpNewestSampleSink(GstElement* sink, GstCaps* caps);

// A feed's grab: pulls samples from its appsink until take accepts one (true; take refs a
// sample it keeps) or bound has passed. With atEnd, a sink at its end asks atEnd (given the time
// left) whether to go on waiting, and an empty pull waits on; without it an empty pull ends the
// grab.
bool PullSample(GstElement* sink, std::chrono::nanoseconds bound,
    const std::function<bool(GstSample*)>& take,
    const std::function<bool(std::chrono::nanoseconds)>& atEnd = {});
