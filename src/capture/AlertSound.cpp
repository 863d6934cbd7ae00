#include "capture/AlertSound.h"

#include "gst/GstSupport.h"

#include <QFile>

#include <gst/app/gstappsrc.h>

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
    GstBufferPtr wav;
};

using SharedGate = std::shared_ptr<StartGate>;

// The first of the desktop's sound outputs that opens, or null. JACK is left out: with no
// JACK server, or a stale lock of a killed client in /dev/shm, its client hangs, and a
// process that ends while one hangs leaves that lock for every later one.
GstElementPtr OpenSoundOutput()
{
    for (const char* factory : { "pulsesink", "alsasink" }) {
        GstElementPtr sink = AdoptFloating(gst_element_factory_make(factory, nullptr));
        if (sink && gst_element_set_state(sink.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE)
            return sink;
        if (sink)
            gst_element_set_state(sink.get(), GST_STATE_NULL);
    }
    return {};
}

// Runs on a GStreamer thread: opening the sound device may take its time.
void StartPlaying(GstElement* pipeline, gpointer data)
{
    StartGate& gate = **static_cast<SharedGate*>(data);
    std::lock_guard lock(gate.mutex);
    if (gate.cancelled)
        return;
    const GstElementPtr source(gst_bin_get_by_name(GST_BIN(pipeline), "alert-source"));
    const GstElementPtr last(gst_bin_get_by_name(GST_BIN(pipeline), "alert-last"));
    const GstElementPtr sink = OpenSoundOutput();
    // appsrc takes data only once it is started; the push takes a reference of its own.
    const bool started = sink && gst_bin_add(GST_BIN(pipeline), sink.get())
        && gst_element_link(last.get(), sink.get())
        && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE
        && gst_app_src_push_buffer(GST_APP_SRC(source.get()), gst_buffer_ref(gate.wav.get()))
            == GST_FLOW_OK
        && gst_app_src_end_of_stream(GST_APP_SRC(source.get())) == GST_FLOW_OK;
    if (!started)
        gate.failed = true;
}

void ReleaseGate(gpointer data)
{
    delete static_cast<SharedGate*>(data);
}

// appsrc ! wavparse ! audioconvert ! audioresample, the sound output added when it plays;
// null when an element is missing.
GstPipelinePtr BuildPipeline()
{
    GstPipelinePtr pipeline(AdoptFloating(gst_pipeline_new("alert-sound")).release());
    if (!pipeline)
        return {};
    GstElement* previous = nullptr; // owned by the pipeline
    const struct
    {
        const char* factory;
        const char* name;
    } elements[] = { { "appsrc", "alert-source" }, { "wavparse", nullptr },
        { "audioconvert", nullptr }, { "audioresample", "alert-last" } };
    for (const auto& [factory, name] : elements) {
        const GstElementPtr element = AdoptFloating(gst_element_factory_make(factory, name));
        if (!element || !gst_bin_add(GST_BIN(pipeline.get()), element.get())
            || (previous && !gst_element_link(previous, element.get())))
            return {};
        previous = element.get();
    }
    const GstElementPtr source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "alert-source"));
    const GstCapsPtr caps(gst_caps_new_empty_simple("audio/x-wav"));
    g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_BYTES, nullptr);
    return pipeline;
}

} // namespace

struct AlertSound::Playback
{
    GstPipelinePtr pipeline;
    SharedGate gate;

    // A sound server that never answers holds the start, and with it the stop, for as long
    // as it likes: the window must not wait for either, so the teardown runs on its own.
    ~Playback()
    {
        std::thread([pipeline = std::move(pipeline), gate = std::move(gate)]() mutable {
            {
                std::lock_guard lock(gate->mutex);
                gate->cancelled = true;
            }
            pipeline.reset(); // stopped, then released
        }).detach();
    }
};

AlertSound::AlertSound()
{
    // Without GStreamer the alert is silent: no sound is loaded, so Play does nothing.
    if (!EnsureGstreamer(nullptr))
        return;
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
    GstPipelinePtr pipeline = BuildPipeline();
    if (!pipeline)
        return;
    auto gate = std::make_shared<StartGate>();
    gate->wav.reset(gst_buffer_new_memdup(wav_.constData(), static_cast<gsize>(wav_.size())));
    GstElement* started = pipeline.get();
    playback_.reset(new Playback { std::move(pipeline), gate });
    gst_element_call_async(started, StartPlaying, new SharedGate(gate), ReleaseGate);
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
    const GstBusPtr bus(gst_element_get_bus(playback_->pipeline.get()));
    // Pops the end or an error and drops every other message, warnings included.
    DrainBus(bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR),
        std::chrono::nanoseconds(0), [&](GstMessage*) {
            ended = true;
            return true;
        });
    if (ended) {
        playback_.reset();
        poll_.stop();
    }
}
