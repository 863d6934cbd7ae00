/*
 * Builds a GStreamer pipeline around a given source, pulls samples from its appsink on request and
 * turns bus messages into one lasting failure state. Start assembles and plays the pipeline. After
 * that, Grab pulls a sample and hands it through TakeSample to the sample taker, whose state also
 * sets the wait and the wording of a fault. Poll drains the bus into Handle, which records the
 * failure that both Poll and Grab then report. Nothing here listens in the background, so a fault
 * is noticed only when one of these calls is made.
 */
#include "capture/GstFeed.h"

#include "capture/CameraLog.h"

#include <gst/app/gstappsink.h>

namespace {

// Sources report a refused format as a flow error carrying not-negotiated.
bool NotNegotiated(GstMessage* msg, const GError* err)
{
    if (err
        && ((err->domain == GST_CORE_ERROR && err->code == GST_CORE_ERROR_NEGOTIATION)
            || (err->domain == GST_STREAM_ERROR && err->code == GST_STREAM_ERROR_FORMAT)))
        return true;
    const GstStructure* details = nullptr;
    // Parsing this way is valid only for an error message, so Handle returns on warnings before
    // calling here. The structure still belongs to the message and is not freed. For example, a
    // general stream error whose flow-return is -4 fails the code tests above but matches
    // GST_FLOW_NOT_NEGOTIATED here.
    gst_message_parse_error_details(msg, &details);
    gint flow = 0;
    return details && gst_structure_get_int(details, "flow-return", &flow)
        && flow == GST_FLOW_NOT_NEGOTIATED;
}

// Why frames do not flow when the source and the program find no common format.
QString RefusedFormat(const QString& chosenFormat)
{
    return chosenFormat.isEmpty()
        ? QStringLiteral("Источник не выдаёт кадров, которые программа умеет принять")
        : QStringLiteral("Камера не принимает выбранный формат: ") + chosenFormat;
}

} // namespace

std::unique_ptr<GstFeed> GstFeed::Start(
    GstElementPtr source, const Options& options, HeldFrame& firstFrame, QString* problem)
{
    std::unique_ptr<GstFeed> feed(new GstFeed);
    feed->formatText_ = options.FormatText;
    auto fail = [&](const QString& text) {
        if (problem)
            *problem = text;
        return std::unique_ptr<GstFeed>();
    };

    GstElementPtr pipelineRef = AdoptFloating(gst_pipeline_new("camera"));
    if (!pipelineRef)
        return fail(QStringLiteral("Не удалось создать конвейер GStreamer"));
    // Ownership moves from a holder that only drops the reference to one that stops the elements
    // first, so every later early return shuts the pipeline down through feed.
    GstElement* pipeline = pipelineRef.release();
    feed->pipeline_.reset(pipeline);
    feed->bus_.reset(gst_element_get_bus(pipeline));

    GstElementPtr sink = AdoptFloating(gst_element_factory_make("appsink", "frames"));
    GstElementPtr filter;
    if (!options.FilterCaps.isEmpty())
        filter = AdoptFloating(gst_element_factory_make("capsfilter", "format"));
    if (!sink || (!options.FilterCaps.isEmpty() && !filter))
        return fail(QStringLiteral("В GStreamer нет элемента appsink или capsfilter"));
    if (filter) {
        GstCapsPtr caps(gst_caps_from_string(options.FilterCaps.toUtf8().constData()));
        if (!caps)
            return fail(QStringLiteral("Формат не читается: ") + options.FilterCaps);
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
    }

    GstCapsPtr sinkCaps(gst_caps_from_string(options.SinkCaps.toUtf8().constData()));
    SetUpNewestSampleSink(sink.get(), sinkCaps.get());

    // The bin takes references of its own; ours end with this function.
    gst_bin_add(GST_BIN(pipeline), source.get());
    gst_bin_add(GST_BIN(pipeline), sink.get());
    if (filter)
        gst_bin_add(GST_BIN(pipeline), filter.get());
    // This plain pointer outlives the local holder because the bin keeps its own reference to the
    // sink.
    feed->sink_ = sink.get();
    const bool linked = filter
        ? gst_element_link_many(source.get(), filter.get(), sink.get(), nullptr)
        : gst_element_link(source.get(), sink.get());
    if (!linked)
        return fail(RefusedFormat(options.FormatText));

    // Pausing comes before playing because its result shows whether the source is live, and sync
    // has to be set before frames flow.
    const GstStateChangeReturn paused = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (paused == GST_STATE_CHANGE_FAILURE) {
        QString why;
        // The state change gives no reason, so the bus is read for one; the general text serves
        // when it holds no error.
        feed->Poll(&why);
        return fail(why.isEmpty() ? QStringLiteral("Не удалось открыть источник") : why);
    }
    // A live source paces itself; anything else is paced by the sink's clock.
    const bool live = paused == GST_STATE_CHANGE_NO_PREROLL;
    g_object_set(feed->sink_, "sync", live ? FALSE : TRUE, nullptr);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        QString why;
        feed->Poll(&why);
        return fail(why.isEmpty() ? QStringLiteral("Не удалось запустить источник") : why);
    }

    // The first frame is not waited for: a source that sends none must not hold the
    // window; it comes with a later grab, and a fault shows at a later poll.
    QString why;
    if (!feed->Poll(&why))
        return fail(why);
    // A zero timeout returns at once when no sample is queued. The result of TakeSample is not
    // checked, so a sample that cannot be taken does not fail the start.
    if (GstSamplePtr sample { gst_app_sink_try_pull_sample(GST_APP_SINK(feed->sink_), 0) })
        feed->TakeSample(sample.get(), firstFrame);
    return feed;
}

GstFeed::~GstFeed() = default;

bool GstFeed::TakeSample(GstSample* sample, HeldFrame& frame)
{
    return taker_.Take(sample, frame, QStringLiteral("frame dropped"));
}

bool GstFeed::Poll(QString* problem)
{
    // Once failed, the bus is not read again, so the first recorded reason stays.
    if (!failed_)
        DrainBus(bus_.get(),
            GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS),
            std::chrono::nanoseconds(0), [this](GstMessage* msg) {
                Handle(msg);
                return !failed_;
            });
    if (failed_ && problem)
        *problem = problem_;
    return !failed_;
}

void GstFeed::Handle(GstMessage* msg)
{
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
        CameraLog(QStringLiteral("end of stream from %1").arg(GstObjectPath(GST_MESSAGE_SRC(msg))));
        failed_ = true;
        problem_ = QStringLiteral("Источник закончил передачу кадров");
        return;
    }
    const GstBusNote note = ParseBusNote(msg);
    if (warnings_.ToTell(note))
        CameraLog(note.LogLine());
    if (!note.Error)
        return;
    failed_ = true;
    // Refusal is tested first because it has its own text whether or not frames have started.
    if (NotNegotiated(msg, note.Detail.get()))
        problem_ = RefusedFormat(formatText_);
    else if (!taker_.Started())
        problem_ = QStringLiteral("Не удалось открыть источник: ") + note.Text();
    else
        problem_ = QStringLiteral("Источник перестал передавать кадры: ") + note.Text();
}

bool GstFeed::Grab(HeldFrame& frame)
{
    if (!Poll(nullptr))
        return false;
    const bool taken = PullSample(
        sink_, taker_.GrabBound(), [&](GstSample* sample) { return TakeSample(sample, frame); });
    // Picks up a fault raised during the wait. A frame already taken is still returned, and the
    // next Grab fails.
    Poll(nullptr);
    return taken;
}
