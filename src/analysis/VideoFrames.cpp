#include "analysis/VideoFrames.h"

#include "gst/GstSupport.h"
#include "platform/RegularFile.h"

#include <gst/app/gstappsink.h>

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace {

// Bounds for a file that stops answering: no frame in this long is a decoding fault.
constexpr GstClockTime kPrerollTimeout = 30 * GST_SECOND;
constexpr std::chrono::seconds kFrameTimeout { 30 };
constexpr GstClockTime kPullSlice = 100 * GST_MSECOND;

QString Quoted(const QString& path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

[[noreturn]] void Fail(const QString& sentence)
{
    throw VideoError(sentence.toStdString());
}

// What a GStreamer error means for a file, in the operator's words.
QString RussianCause(const GError* error)
{
    if (!error)
        return QStringLiteral("ошибка GStreamer");
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            return QStringLiteral("тип содержимого не распознан");
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
            return QStringLiteral("контейнер повреждён или не поддерживается");
        case GST_STREAM_ERROR_DECODE:
            return QStringLiteral("кадры не декодируются");
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
            return QStringLiteral("нет модуля GStreamer для его формата");
        default:
            break;
        }
    } else if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) {
        return QStringLiteral("нет модуля GStreamer для его формата");
    } else if (error->domain == GST_RESOURCE_ERROR) {
        return QStringLiteral("файл не открывается или не читается");
    }
    return QStringLiteral("ошибка GStreamer");
}

// The pipeline's first error as "<Russian cause> (<GStreamer's message>)"; empty without one.
QString BusError(GstElement* pipeline)
{
    GstBusPtr bus(gst_element_get_bus(pipeline));
    QString text;
    DrainBus(bus.get(), GST_MESSAGE_ERROR, std::chrono::nanoseconds(0), [&](GstMessage* msg) {
        const GstBusNote note = ParseBusNote(msg);
        text = RussianCause(note.Detail.get());
        QString library = note.Detail && note.Detail->message
            ? QString::fromUtf8(note.Detail->message).trimmed()
            : QString();
        // The message goes inside a sentence of ours.
        while (library.endsWith(u'.'))
            library.chop(1);
        if (!library.isEmpty())
            text += QStringLiteral(" (%1)").arg(library);
        return false;
    });
    return text;
}

void LinkVideoPad(GstElement*, GstPad* pad, gpointer convertSink)
{
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure* s = caps ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    if (!s || !g_str_has_prefix(gst_structure_get_name(s), "video/"))
        return;
    auto* sink = static_cast<GstPad*>(convertSink);
    if (!gst_pad_is_linked(sink))
        gst_pad_link(pad, sink);
}

} // namespace

struct VideoFrames::Pipeline
{
    GstPipelinePtr Bin;
    GstAppSink* Sink = nullptr;
    GstPadPtr ConvertSink;
    QString Path;
    // The frame after the last one given, pulled to know that one was the last at its time.
    GstSamplePtr Ahead;
    GstSamplePtr Given;

    QImage Image(GstSample* sample) const
    {
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
            Fail(QStringLiteral("Видео %1: кадр без описания формата.").arg(Quoted(Path)));
        GstVideoFrameMap map(&info, gst_sample_get_buffer(sample), GST_MAP_READ);
        if (!map.Mapped())
            Fail(QStringLiteral("Видео %1: кадр не читается.").arg(Quoted(Path)));
        const int w = GST_VIDEO_INFO_WIDTH(&info);
        const int h = GST_VIDEO_INFO_HEIGHT(&info);
        QImage image(w, h, QImage::Format_BGR888);
        const auto* data = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(map.Frame(), 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(map.Frame(), 0);
        for (int y = 0; y < h; ++y)
            memcpy(image.scanLine(y), data + qsizetype(y) * stride, size_t(w) * 3);
        return image;
    }

    void CheckBus() const
    {
        const QString error = BusError(Bin.get());
        if (!error.isEmpty())
            Fail(QStringLiteral("Видео %1 не декодируется: %2.").arg(Quoted(Path), error));
    }
};

namespace {

// The frame's time on the stream's own timeline, the one seeks are given in; -1 without one.
int64_t Pts(GstSample* sample)
{
    const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return -1;
    const GstSegment* segment = gst_sample_get_segment(sample);
    if (!segment || segment->format != GST_FORMAT_TIME)
        return int64_t(pts);
    const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    return GST_CLOCK_TIME_IS_VALID(stream) ? int64_t(stream) : int64_t(pts);
}

// Where the frame ends on the stream's timeline; without a duration of its own it lasts as
// long as the one before it. -1 without a time.
int64_t FrameEnd(GstSample* sample, int64_t previousPts)
{
    const int64_t pts = Pts(sample);
    if (pts < 0)
        return -1;
    const GstClockTime d = GST_BUFFER_DURATION(gst_sample_get_buffer(sample));
    if (GST_CLOCK_TIME_IS_VALID(d))
        return pts + int64_t(d);
    return previousPts >= 0 && previousPts < pts ? pts + (pts - previousPts) : pts;
}

} // namespace

VideoFrames::VideoFrames(const QString& path)
    : p_(std::make_unique<Pipeline>())
{
    p_->Path = path;
    // Checked here and not only when planned: the path may have changed in between. GStreamer
    // streams the file, so its size needs no cap, but a FIFO would block its open for good.
    qint64 size = 0;
    switch (RegularFile::Probe(path, &size)) {
    case RegularFile::Kind::Missing:
        Fail(QStringLiteral("Файла %1 нет.").arg(Quoted(path)));
    case RegularFile::Kind::Link: // only when links are not followed, which is not asked here
    case RegularFile::Kind::Other:
        Fail(QStringLiteral("Файл %1 не читается как видео: это не обычный файл, а канал, "
                            "устройство или папка.")
                 .arg(Quoted(path)));
    case RegularFile::Kind::Regular:
        break;
    }
    if (size == 0)
        Fail(QStringLiteral("Файл %1 не читается как видео: он пуст.").arg(Quoted(path)));
    QString initError;
    if (!EnsureGstreamer(&initError))
        Fail(QStringLiteral("GStreamer не запускается: %1.").arg(initError));
    GError* uriError = nullptr;
    GCharPtr uri(gst_filename_to_uri(QFile::encodeName(path).constData(), &uriError));
    GErrorPtr heldUriError(uriError);
    if (!uri)
        Fail(QStringLiteral("Путь %1 не превращается в адрес файла.").arg(Quoted(path)));

    p_->Bin.reset(gst_pipeline_new("analysis"));
    GstElement* decode = gst_element_factory_make("uridecodebin", "decode");
    GstElement* convert = gst_element_factory_make("videoconvert", "convert");
    GstElement* sink = gst_element_factory_make("appsink", "frames");
    if (!decode || !convert || !sink) {
        for (GstElement* e : { decode, convert, sink })
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        Fail(QStringLiteral("В GStreamer нет элементов uridecodebin, videoconvert или appsink."));
    }
    gst_bin_add_many(GST_BIN(p_->Bin.get()), decode, convert, sink, nullptr);
    if (!gst_element_link(convert, sink))
        Fail(QStringLiteral("GStreamer не соединяет преобразование кадров с приёмником."));
    // Only the picture: a sound track is never decoded.
    GstCapsPtr videoOnly(gst_caps_from_string("video/x-raw(ANY)"));
    g_object_set(
        decode, "uri", uri.get(), "caps", videoOnly.get(), "expose-all-streams", FALSE, nullptr);
    p_->ConvertSink.reset(gst_element_get_static_pad(convert, "sink"));
    g_signal_connect(decode, "pad-added", G_CALLBACK(LinkVideoPad), p_->ConvertSink.get());

    p_->Sink = GST_APP_SINK(sink);
    GstCapsPtr bgr(gst_caps_from_string("video/x-raw,format=BGR"));
    gst_app_sink_set_caps(p_->Sink, bgr.get());
    // As fast as it decodes, and no frame dropped: the reader takes them one by one.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_app_sink_set_max_buffers(p_->Sink, 1);
    gst_app_sink_set_drop(p_->Sink, FALSE);

    const auto refuse = [&](const QString& cause) {
        Fail(QStringLiteral("Файл %1 не читается как видео: %2.").arg(Quoted(path), cause));
    };
    if (gst_element_set_state(p_->Bin.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        const QString error = BusError(p_->Bin.get());
        refuse(error.isEmpty() ? QStringLiteral("GStreamer не открывает его") : error);
    }
    GstState state = GST_STATE_NULL;
    const GstStateChangeReturn ready
        = gst_element_get_state(p_->Bin.get(), &state, nullptr, kPrerollTimeout);
    if (ready != GST_STATE_CHANGE_SUCCESS && ready != GST_STATE_CHANGE_NO_PREROLL) {
        const QString error = BusError(p_->Bin.get());
        refuse(error.isEmpty() ? QStringLiteral("в нём нет кадров видео") : error);
    }
    GstSamplePtr first(gst_app_sink_pull_preroll(p_->Sink));
    if (!first || Pts(first.get()) < 0)
        refuse(QStringLiteral("в нём нет кадров видео"));
    firstPts_ = Pts(first.get());
    ++decoded_;
    decodedEndNs_ = FrameEnd(first.get(), -1) - firstPts_;
    // Containers give the length from the first frame; a longer figure only costs a reading
    // past the end, which finds no frame.
    gint64 duration = 0;
    if (gst_element_query_duration(p_->Bin.get(), GST_FORMAT_TIME, &duration) && duration > 0)
        durationNs_ = duration;
    if (gst_element_set_state(p_->Bin.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        p_->CheckBus();
}

VideoFrames::~VideoFrames() = default;

QImage VideoFrames::FrameAt(int64_t tNs, const std::atomic<bool>* cancel)
{
    const int64_t target = firstPts_ + tNs;
    // The frame after the one given last still lies ahead: that one is shown at t too.
    if (p_->Given && p_->Ahead && Pts(p_->Given.get()) <= target && Pts(p_->Ahead.get()) > target)
        return p_->Image(p_->Given.get());
    int64_t back = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int64_t from = std::max(firstPts_, target - back);
        p_->Ahead.reset();
        p_->Given.reset();
        // The key frame at or before the time: nothing before it needs decoding.
        if (!gst_element_seek(p_->Bin.get(), 1.0, GST_FORMAT_TIME,
                GstSeekFlags(
                    GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE),
                GST_SEEK_TYPE_SET, from, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE)) {
            p_->CheckBus();
            Fail(QStringLiteral("Видео %1 не перематывается.").arg(Quoted(p_->Path)));
        }
        bool ended = false;
        int64_t lastPts = -1;
        const auto deadline = std::chrono::steady_clock::now() + kFrameTimeout;
        for (;;) {
            if (cancel && cancel->load())
                return {};
            GstSamplePtr sample(gst_app_sink_try_pull_sample(p_->Sink, kPullSlice));
            if (!sample) {
                p_->CheckBus();
                if (gst_app_sink_is_eos(p_->Sink)) {
                    ended = true;
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline)
                    Fail(
                        QStringLiteral("Видео %1 перестало выдавать кадры.").arg(Quoted(p_->Path)));
                continue;
            }
            ++decoded_;
            int64_t pts = Pts(sample.get());
            // A frame without a time follows the one before it.
            if (pts < 0)
                pts = lastPts;
            decodedEndNs_ = std::max(decodedEndNs_, FrameEnd(sample.get(), lastPts) - firstPts_);
            lastPts = pts;
            if (pts <= target) {
                p_->Given = std::move(sample);
                continue;
            }
            p_->Ahead = std::move(sample);
            break;
        }
        if (p_->Given) {
            if (ended) {
                // Past the end of the last frame nothing is shown any more.
                const GstClockTime d = GST_BUFFER_DURATION(gst_sample_get_buffer(p_->Given.get()));
                if (GST_CLOCK_TIME_IS_VALID(d) && Pts(p_->Given.get()) + int64_t(d) <= target)
                    return {};
            }
            return p_->Image(p_->Given.get());
        }
        if (target <= firstPts_ || from <= firstPts_)
            break;
        // The seek landed after the time: start further back.
        back = back * 2 + int64_t(GST_SECOND);
    }
    return {};
}
