#include "capture/GstFeed.h"

#include "capture/CameraLog.h"

#include <gst/app/gstappsink.h>

namespace {

using Clock = std::chrono::steady_clock;

QString ObjectPath(GstObject* object)
{
    if (!object)
        return QStringLiteral("(unknown)");
    GCharPtr path(gst_object_get_path_string(object));
    return QString::fromUtf8(path.get());
}

QString ErrorText(const GError* error)
{
    return error && error->message ? QString::fromUtf8(error->message)
                                   : QStringLiteral("неизвестная ошибка");
}

// Sources report a refused format as a flow error carrying not-negotiated.
bool NotNegotiated(GstMessage* msg, const GError* err)
{
    if (err
        && ((err->domain == GST_CORE_ERROR && err->code == GST_CORE_ERROR_NEGOTIATION)
            || (err->domain == GST_STREAM_ERROR && err->code == GST_STREAM_ERROR_FORMAT)))
        return true;
    const GstStructure* details = nullptr;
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
    GstElementPtr source, const Options& options, QImage& firstFrame, QString* problem)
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
    GstAppSink* appsink = GST_APP_SINK(sink.get());
    gst_app_sink_set_caps(appsink, sinkCaps.get());
    gst_app_sink_set_max_buffers(appsink, 1);
    gst_app_sink_set_drop(appsink, TRUE);
    gst_app_sink_set_emit_signals(appsink, FALSE);
    gst_app_sink_set_wait_on_eos(appsink, FALSE);
    g_object_set(sink.get(), "enable-last-sample", FALSE, nullptr);

    // The bin takes references of its own; ours end with this function.
    gst_bin_add(GST_BIN(pipeline), source.get());
    gst_bin_add(GST_BIN(pipeline), sink.get());
    if (filter)
        gst_bin_add(GST_BIN(pipeline), filter.get());
    feed->sink_ = sink.get();
    const bool linked = filter
        ? gst_element_link_many(source.get(), filter.get(), sink.get(), nullptr)
        : gst_element_link(source.get(), sink.get());
    if (!linked)
        return fail(RefusedFormat(options.FormatText));

    const GstStateChangeReturn paused = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (paused == GST_STATE_CHANGE_FAILURE) {
        QString why;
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
    GstSamplePtr sample(gst_app_sink_try_pull_sample(appsink, 0));
    CapturedFrame first;
    if (sample && feed->TakeSample(std::move(sample), first))
        firstFrame = first.Image();
    return feed;
}

GstFeed::~GstFeed() = default;

bool GstFeed::TakeSample(GstSamplePtr sample, CapturedFrame& frame)
{
    return taker_.Take(sample.get(), frame, QStringLiteral("frame dropped"));
}

bool GstFeed::Poll(QString* problem)
{
    while (bus_ && !failed_) {
        GstMessagePtr msg(gst_bus_pop_filtered(
            bus_.get(), GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS)));
        if (!msg)
            break;
        const QString from = ObjectPath(GST_MESSAGE_SRC(msg.get()));
        switch (GST_MESSAGE_TYPE(msg.get())) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING: {
            GError* raw = nullptr;
            gchar* debug = nullptr;
            const bool error = GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ERROR;
            if (error)
                gst_message_parse_error(msg.get(), &raw, &debug);
            else
                gst_message_parse_warning(msg.get(), &raw, &debug);
            GErrorPtr err(raw);
            GCharPtr dbg(debug);
            const QString line
                = QStringLiteral("%1 from %2: %3 (%4)")
                      .arg(error ? QStringLiteral("ERROR") : QStringLiteral("WARNING"), from,
                          ErrorText(err.get()), QString::fromUtf8(debug ? debug : ""));
            // A warning that repeats every frame is told once.
            if (error || warnings_.insert(line).second)
                CameraLog(line);
            if (!error)
                break;
            failed_ = true;
            const QString text = ErrorText(err.get());
            if (NotNegotiated(msg.get(), err.get()))
                problem_ = RefusedFormat(formatText_);
            else if (!taker_.Started())
                problem_ = QStringLiteral("Не удалось открыть источник: ") + text;
            else
                problem_ = QStringLiteral("Источник перестал передавать кадры: ") + text;
            break;
        }
        case GST_MESSAGE_EOS:
            CameraLog(QStringLiteral("end of stream from %1").arg(from));
            failed_ = true;
            problem_ = QStringLiteral("Источник закончил передачу кадров");
            break;
        default:
            break;
        }
    }
    if (failed_ && problem)
        *problem = problem_;
    return !failed_;
}

bool GstFeed::GrabShared(CapturedFrame& frame)
{
    if (!Poll(nullptr))
        return false;
    const auto deadline = Clock::now() + taker_.GrabBound();
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        GstSamplePtr sample(
            gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), GstClockTime(left.count())));
        if (!sample)
            break;
        if (TakeSample(std::move(sample), frame)) {
            Poll(nullptr);
            return true;
        }
    }
    Poll(nullptr);
    return false;
}
