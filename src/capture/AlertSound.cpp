#include "capture/AlertSound.h"

#include <QFile>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

constexpr int kPollMs = 50;
// A sink that never reports the end must not keep its pipeline for ever.
constexpr qint64 kLongestPlayMs = 10'000;

// Shared by the pipeline's asynchronous start and its owner, which may tear the
// pipeline down before the start has run.
struct StartGate
{
    std::mutex mutex;
    bool cancelled = false;
    std::atomic<bool> failed = false;
    GstBuffer* wav = nullptr;

    ~StartGate() { gst_buffer_unref(wav); }
};

using SharedGate = std::shared_ptr<StartGate>;

// Runs on a GStreamer thread: opening the sound device may take its time.
void StartPlaying(GstElement* pipeline, gpointer data)
{
    StartGate& gate = **static_cast<SharedGate*>(data);
    std::lock_guard lock(gate.mutex);
    if (gate.cancelled)
        return;
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "alert-source");
    // appsrc takes data only once it is started.
    const bool started
        = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE
        && gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_ref(gate.wav)) == GST_FLOW_OK
        && gst_app_src_end_of_stream(GST_APP_SRC(source)) == GST_FLOW_OK;
    gst_object_unref(source);
    if (!started)
        gate.failed = true;
}

void ReleaseGate(gpointer data)
{
    delete static_cast<SharedGate*>(data);
}

// appsrc ! wavparse ! audioconvert ! audioresample ! autoaudiosink, or null when an
// element is missing.
GstElement* BuildPipeline()
{
    GstElement* pipeline = gst_pipeline_new("alert-sound");
    gst_object_ref_sink(pipeline);
    GstElement* previous = nullptr;
    for (const char* factory :
        { "appsrc", "wavparse", "audioconvert", "audioresample", "autoaudiosink" }) {
        GstElement* element
            = gst_element_factory_make(factory, previous ? nullptr : "alert-source");
        if (!element || !gst_bin_add(GST_BIN(pipeline), element)
            || (previous && !gst_element_link(previous, element))) {
            gst_object_unref(pipeline);
            return nullptr;
        }
        previous = element;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "alert-source");
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-wav");
    g_object_set(source, "caps", caps, "format", GST_FORMAT_BYTES, nullptr);
    gst_caps_unref(caps);
    gst_object_unref(source);
    return pipeline;
}

} // namespace

struct AlertSound::Playback
{
    GstElement* pipeline = nullptr;
    SharedGate gate;

    // A sound server that never answers holds the start, and with it the stop, for as long
    // as it likes: the window must not wait for either, so the teardown runs on its own.
    ~Playback()
    {
        std::thread([pipeline = pipeline, gate = std::move(gate)] {
            {
                std::lock_guard lock(gate->mutex);
                gate->cancelled = true;
            }
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }).detach();
    }
};

AlertSound::AlertSound()
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    QFile resource(QStringLiteral(":/rcwav"));
    if (resource.open(QIODevice::ReadOnly))
        wav_ = resource.readAll();
    poll_.setInterval(kPollMs);
    QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] { Poll(); });
}

AlertSound::~AlertSound() = default;

void AlertSound::Play()
{
    playback_.reset();
    poll_.stop();
    if (wav_.isEmpty())
        return;
    GstElement* pipeline = BuildPipeline();
    if (!pipeline)
        return;
    auto gate = std::make_shared<StartGate>();
    gate->wav = gst_buffer_new_memdup(wav_.constData(), static_cast<gsize>(wav_.size()));
    playback_.reset(new Playback { pipeline, gate });
    gst_element_call_async(pipeline, StartPlaying, new SharedGate(gate), ReleaseGate);
    started_.start();
    poll_.start();
}

void AlertSound::Poll()
{
    if (!playback_) {
        poll_.stop();
        return;
    }
    bool ended = playback_->gate->failed || started_.hasExpired(kLongestPlayMs);
    GstBus* bus = gst_element_get_bus(playback_->pipeline);
    // Pops the end or an error and drops every other message, warnings included.
    while (GstMessage* message
        = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
        ended = true;
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    if (ended) {
        playback_.reset();
        poll_.stop();
    }
}
