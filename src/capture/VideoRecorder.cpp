/*
 * Encodes QImages into a Matroska file through an appsrc, videoconvert, jpegenc, matroskamux,
 * filesink chain. Start builds the chain and sets it playing before there is a frame; Offer
 * filters frames by time, identity, size and queue room and pushes them with its own timestamps;
 * Finish sends end of stream and stops the chain. Errors wait on the pipeline's bus until Poll or
 * Finish reads them, and then failed_ stays set. GStreamer must be initialised before Start.
 */
#include "capture/VideoRecorder.h"

#include "capture/CameraLog.h"
#include "gst/GstSupport.h"
#include "platform/DurableFile.h"

#include <QFile>

#include <algorithm>

#include <gst/app/gstappsrc.h>

namespace {

// Frames waiting for the encoder; a slow disk drops frames rather than hold the window.
constexpr guint64 kQueuedFrames = 3;

// Records just the first missing factory, so Start can make every element and test missing once.
GstElementPtr Make(const char* factory, const char* name, QString* missing)
{
    GstElementPtr element = AdoptFloating(gst_element_factory_make(factory, name));
    if (!element && missing->isEmpty())
        *missing = QStringLiteral("в GStreamer нет элемента %1 (gstreamer1.0-plugins-good)")
                       .arg(QLatin1String(factory));
    return element;
}

} // namespace

std::unique_ptr<VideoRecorder> VideoRecorder::Start(
    const QString& folder, const QString& stem, QString* path, QString* cause)
{
    const QString first = folder + u'/' + stem + QStringLiteral(".mkv");
    *path = first;
    auto fail = [&](const QString& text) {
        *cause = text;
        return std::unique_ptr<VideoRecorder>();
    };
    QString missing;
    GstElementPtr pipelineRef = AdoptFloating(gst_pipeline_new("evidence-video"));
    GstElementPtr source = Make("appsrc", "frames", &missing);
    GstElementPtr convert = Make("videoconvert", "convert", &missing);
    GstElementPtr encoder = Make("jpegenc", "encoder", &missing);
    GstElementPtr muxer = Make("matroskamux", "muxer", &missing);
    GstElementPtr sink = Make("filesink", "file", &missing);
    if (!pipelineRef || !missing.isEmpty())
        return fail(
            missing.isEmpty() ? QStringLiteral("не удалось создать конвейер GStreamer") : missing);

    // The name is taken atomically by an empty file, which the sink then writes.
    try {
        *path = DurableFile::CreateUnderFreeName(first, QByteArray(), 2);
    } catch (const FileFailure& failure) {
        return fail(failure.Cause());
    }

    std::unique_ptr<VideoRecorder> recorder(new VideoRecorder);
    recorder->path_ = *path;
    // Ownership moves to a holder of another kind: GstElementPtr merely drops the reference,
    // pipeline_ stops the elements first.
    GstElement* pipeline = pipelineRef.release();
    recorder->pipeline_.reset(pipeline);
    recorder->bus_.reset(gst_element_get_bus(pipeline));

    // Offer sets the timestamps, so appsrc must not. No byte limit applies; the queue is bounded
    // by frame count.
    g_object_set(source.get(), "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", FALSE,
        "block", FALSE, "max-bytes", guint64(0), "max-buffers", kQueuedFrames, nullptr);
    // Clusters of at most a second, each block written at once: a cut file loses at most that.
    g_object_set(muxer.get(), "max-cluster-duration", gint64(GST_SECOND), "min-cluster-duration",
        gint64(0), nullptr);
    // Without sync the sink writes blocks as they come, not at their clock time. Without async the
    // change to PLAYING does not wait for a first frame, which nobody has offered yet.
    g_object_set(sink.get(), "location", QFile::encodeName(*path).constData(), "buffer-mode",
        2 /* unbuffered */, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source.get(), convert.get(), encoder.get(), muxer.get(),
        sink.get(), static_cast<GstElement*>(nullptr));
    // The bin holds its own references, so this pointer outlives the local holders and is valid
    // until pipeline_ is reset.
    recorder->source_ = source.get();
    if (!gst_element_link_many(source.get(), convert.get(), encoder.get(), muxer.get(), sink.get(),
            static_cast<GstElement*>(nullptr))) {
        QFile::remove(*path);
        return fail(QStringLiteral("не удалось собрать конвейер видео"));
    }
    QString why;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE
        || !recorder->Poll(&why)) {
        // If the state change itself failed, the first Poll was skipped and this one fetches the
        // error; otherwise it copies the stored cause.
        recorder->Poll(&why);
        // Stops the sink before its file is removed; with pipeline_ null, the destructor's Finish
        // has nothing to end.
        recorder->pipeline_.reset();
        QFile::remove(*path);
        return fail(why.isEmpty() ? QStringLiteral("конвейер видео не запустился") : why);
    }
    return recorder;
}

VideoRecorder::~VideoRecorder()
{
    Finish(nullptr);
}

void VideoRecorder::Fail(GstMessage* error)
{
    const GstBusNote note = ParseBusNote(error);
    CameraLog(QStringLiteral("evidence video %1: %2").arg(path_, note.LogLine()));
    failed_ = true;
    cause_ = note.Text();
}

bool VideoRecorder::Poll(QString* cause)
{
    // Zero wait keeps this from blocking. The bus is not read again after a failure, so the first
    // cause is the one kept.
    if (!failed_)
        DrainBus(
            bus_.get(), GST_MESSAGE_ERROR, std::chrono::nanoseconds(0), [this](GstMessage* msg) {
                Fail(msg);
                return false;
            });
    if (failed_ && cause)
        *cause = cause_;
    return !failed_;
}

bool VideoRecorder::Offer(const QImage& frame, std::chrono::milliseconds elapsed)
{
    if (finished_ || !Poll(nullptr) || frame.isNull())
        return false;
    // With last_ at 1000 ms, a frame at 1150 is dropped and one at 1170 passes.
    if (!Due(elapsed) || (taken_ > 0 && frame.cacheKey() == lastKey_))
        return false;
    // The first frame to get here fixes the size for the whole file. Framerate 0/1 means variable:
    // the timestamps alone set the timing.
    if (size_.isEmpty()) {
        size_ = frame.size();
        GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width",
            G_TYPE_INT, size_.width(), "height", G_TYPE_INT, size_.height(), "framerate",
            GST_TYPE_FRACTION, 0, 1, nullptr));
        gst_app_src_set_caps(GST_APP_SRC(source_), caps.get());
    }
    // A drop leaves last_ alone, so the next frame offered is still due.
    if (frame.size() != size_
        || gst_app_src_get_current_level_buffers(GST_APP_SRC(source_)) >= kQueuedFrames)
        return false;

    // The frame's pixels go to the encoder as they are, kept alive by a share of the image.
    auto* kept = new QImage(frame.format() == QImage::Format_BGR888
            ? frame
            : frame.convertToFormat(QImage::Format_BGR888));
    const gsize bytes = gsize(kept->sizeInBytes());
    // The buffer owns kept and deletes it when its last reference goes, possibly on a GStreamer
    // thread. It is read-only because the pixels may be shared with the caller's image.
    GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY,
        const_cast<uchar*>(kept->constBits()), bytes, 0, bytes, kept,
        [](gpointer image) { delete static_cast<QImage*>(image); });
    // GStreamer assumes BGR rows padded to 4 bytes: 641 pixels take 1923 bytes, so 1924. An image
    // with other row lengths must state its stride or the picture would be skewed.
    if (kept->bytesPerLine() != GST_ROUND_UP_4(size_.width() * 3)) {
        gsize offset[GST_VIDEO_MAX_PLANES] = { 0 };
        gint stride[GST_VIDEO_MAX_PLANES] = { int(kept->bytesPerLine()) };
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGR,
            guint(size_.width()), guint(size_.height()), 1, offset, stride);
    }
    // With last_ at 1000 ms, a frame seen at 1170 is stamped 1200, while one seen at 1260 keeps
    // 1260.
    const std::chrono::milliseconds stamp
        = taken_ == 0 ? elapsed : std::max(elapsed, last_ + kSpacing);
    GST_BUFFER_PTS(buffer) = GstClockTime(stamp.count()) * GST_MSECOND;
    // The push takes the buffer over even when it fails, so it must not be released here.
    if (gst_app_src_push_buffer(GST_APP_SRC(source_), buffer) != GST_FLOW_OK)
        return false;
    // last_ keeps the stamp, not elapsed, so early frames cannot add up to a faster rate: after a
    // stamp of 1200 the next is due from 1160 + 200 = 1360.
    last_ = stamp;
    lastKey_ = frame.cacheKey();
    ++taken_;
    return true;
}

bool VideoRecorder::Finish(QString* cause)
{
    if (finished_ || !pipeline_)
        return Poll(cause);
    finished_ = true;
    // Poll must run before end of stream is sent: its filtered pop discards other message types
    // and could swallow the EOS awaited below.
    if (Poll(nullptr) && gst_app_src_end_of_stream(GST_APP_SRC(source_)) == GST_FLOW_OK) {
        GstMessagePtr msg(
            gst_bus_timed_pop_filtered(bus_.get(), GstClockTime(kFinishBound.count()) * GST_MSECOND,
                GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        // A timeout is only logged and does not set failed_.
        if (!msg)
            CameraLog(QStringLiteral("evidence video %1 not finished within %2 ms; it is closed as "
                                     "it stands")
                          .arg(path_)
                          .arg(kFinishBound.count()));
        else if (GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ERROR)
            Fail(msg.get());
    }
    // bus_ has its own reference, so Poll can still use it once the pipeline is gone.
    pipeline_.reset();
    return Poll(cause);
}
