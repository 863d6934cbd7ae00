/*
 * Plays a local file through a filesrc, decodebin and appsink pipeline and hands out its frames as
 * a camera would. Start checks the path, builds the pipeline, waits a bounded time for it to be
 * ready and sets it playing. The decoder's threads only link pads, set two atomic flags and post a
 * bus message. Start, Poll and Grab read the bus on the caller's thread and pass messages to
 * Handle, which turns errors and the file's end into a failure or a seek to the beginning. A
 * failure is final: the first reason is kept and later grabs return false.
 */
#include "capture/FileFeed.h"

#include "capture/CameraLog.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gst/app/gstappsink.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Raw frames and JPEG, as from a camera: an MJPEG file is decoded only where a frame is taken.
constexpr char kTakenCaps[] = "video/x-raw; image/jpeg";
// The name ties the message posted by NoMorePads to the test in Handle; both must use it.
constexpr char kNoMorePads[] = "pc-no-more-pads";
// A local file is ready to play in milliseconds; a stuck network share must not hold the window.
constexpr auto kReadyBound = 5s;

QString Named(const QString& path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

// The same GStreamer error reads differently before and after the first frame. An unknown type or
// a read error means a file that would not open only while nothing has been shown; later it is
// playback that stopped. A missing decoder is named as such in both cases.
QString ProblemOf(const GError* err, const QString& path, bool started)
{
    const bool resource = err && err->domain == GST_RESOURCE_ERROR;
    const bool notVideo = err && err->domain == GST_STREAM_ERROR
        && (err->code == GST_STREAM_ERROR_TYPE_NOT_FOUND || err->code == GST_STREAM_ERROR_WRONG_TYPE
            || err->code == GST_STREAM_ERROR_DEMUX);
    const bool noDecoder = err
        && ((err->domain == GST_CORE_ERROR && err->code == GST_CORE_ERROR_MISSING_PLUGIN)
            || (err->domain == GST_STREAM_ERROR && err->code == GST_STREAM_ERROR_CODEC_NOT_FOUND));
    if (notVideo && !started)
        return QStringLiteral("Файл %1 не является видеофайлом").arg(Named(path));
    if (noDecoder)
        return QStringLiteral("Для видео в файле %1 в GStreamer нет декодера").arg(Named(path));
    if (resource && !started)
        return QStringLiteral("Не удалось прочитать видеофайл %1: %2")
            .arg(Named(path), GstErrorText(err));
    return started
        ? QStringLiteral("Видеофайл %1 перестал воспроизводиться: %2")
              .arg(Named(path), GstErrorText(err))
        : QStringLiteral("Не удалось открыть видеофайл %1: %2").arg(Named(path), GstErrorText(err));
}

// GstClockTime is unsigned, so a negative remainder would become an enormous wait; -1 would even
// mean waiting without end. It becomes 0 instead.
GstClockTime ClockTime(std::chrono::nanoseconds t)
{
    return t.count() > 0 ? GstClockTime(t.count()) : 0;
}

} // namespace

std::unique_ptr<FileFeed> FileFeed::Start(
    const QString& path, bool loop, HeldFrame& firstFrame, QString* problem)
{
    auto fail = [&](const QString& text) {
        if (problem)
            *problem = text;
        return std::unique_ptr<FileFeed>();
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("Видеофайл не найден: %1").arg(Named(path)));
    if (info.isDir())
        return fail(QStringLiteral("%1 — папка, а не видеофайл").arg(Named(path)));
    // A FIFO or a device would hold the window in its open; it is never handed to the source.
    if (RegularFile::Probe(path) != RegularFile::Kind::Regular)
        return fail(
            QStringLiteral("%1 — не видеофайл, а канал, устройство или сокет").arg(Named(path)));

    std::unique_ptr<FileFeed> feed(new FileFeed);
    feed->path_ = path;
    feed->loop_ = loop;
    GstElementPtr pipelineRef = AdoptFloating(gst_pipeline_new("video-file"));
    GstElementPtr source = AdoptFloating(gst_element_factory_make("filesrc", "file"));
    GstElementPtr decoder = AdoptFloating(gst_element_factory_make("decodebin", "decoder"));
    GstElementPtr sink = AdoptFloating(gst_element_factory_make("appsink", "frames"));
    if (!pipelineRef || !source || !decoder || !sink)
        return fail(QStringLiteral("В GStreamer нет элемента filesrc, decodebin или appsink"));
    // From here the feed owns the pipeline, so a later failed return tears it down through the
    // feed's destructor.
    GstElement* pipeline = pipelineRef.release();
    feed->pipeline_.reset(pipeline);
    feed->bus_.reset(gst_element_get_bus(pipeline));

    g_object_set(source.get(), "location", QFile::encodeName(path).constData(), nullptr);
    GstCapsPtr taken(gst_caps_from_string(kTakenCaps));
    // Every stream is decoded as usual to where it is raw; only JPEG is kept as it is.
    GstCaps* stopAt = nullptr;
    // The property read returns a reference of our own, which stops takes over. gst_caps_merge
    // consumes both its arguments, hence the release() in the next step.
    g_object_get(decoder.get(), "caps", &stopAt, nullptr);
    GstCapsPtr stops(stopAt ? stopAt : gst_caps_new_empty());
    stops.reset(gst_caps_merge(stops.release(), gst_caps_from_string("image/jpeg")));
    g_object_set(decoder.get(), "caps", stops.get(), nullptr);
    SetUpNewestSampleSink(sink.get(), taken.get());
    // Set after SetUpNewestSampleSink so that this value is the one that holds. Without it frames
    // would come as fast as they decode, not at their timestamps.
    g_object_set(sink.get(), "sync", TRUE, nullptr);

    gst_bin_add_many(GST_BIN(pipeline), source.get(), decoder.get(), sink.get(),
        static_cast<GstElement*>(nullptr));
    // The raw pointer stays valid after the local holder goes, because the pipeline keeps its own
    // reference to the sink.
    feed->sink_ = sink.get();
    // Only the source is linked here. The decoder has no output pads until it has recognised the
    // streams, so PadAdded makes the link to the sink.
    if (!gst_element_link(source.get(), decoder.get()))
        return fail(QStringLiteral("Не удалось открыть видеофайл %1").arg(Named(path)));
    // Connected before the state change, or pads that appear at once would be missed.
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(&FileFeed::PadAdded), feed.get());
    g_signal_connect(decoder.get(), "no-more-pads", G_CALLBACK(&FileFeed::NoMorePads), feed.get());

    // Pausing makes the decoder look into the file and the sink wait for a first frame. When it
    // fails at once, Poll fetches the more exact reason from the bus.
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        QString why;
        feed->Poll(&why);
        return fail(why.isEmpty()
                ? QStringLiteral("Не удалось открыть видеофайл %1").arg(Named(path))
                : why);
    }
    const auto deadline = Clock::now() + kReadyBound;
    // Ends when the pipeline is ready, when the feed fails or at the deadline. The deadline is no
    // failure: the feed is still set playing and returned, and its frames come with later grabs. A
    // file without video would not report ready, so the message from NoMorePads is what cuts its
    // wait short.
    for (bool ready = false; !ready && !feed->failed_;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            CameraLog(
                QStringLiteral("%1 is not ready to play after %2 s; it plays when it is")
                    .arg(path)
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(kReadyBound).count()));
            break;
        }
        GstMessagePtr msg(gst_bus_timed_pop_filtered(feed->bus_.get(), ClockTime(left),
            GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION)));
        if (!msg)
            continue;
        if (GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ASYNC_DONE)
            ready = true;
        else
            feed->Handle(msg.get());
    }
    QString why;
    // Picks up an error that reached the bus behind the ready message.
    if (!feed->Poll(&why))
        return fail(why);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        feed->Poll(&why);
        return fail(why.isEmpty()
                ? QStringLiteral("Не удалось воспроизвести видеофайл %1").arg(Named(path))
                : why);
    }
    // A timeout of 0 takes a frame only if one is there; otherwise firstFrame stays as it was.
    if (GstSamplePtr sample { gst_app_sink_try_pull_sample(GST_APP_SINK(feed->sink_), 0) })
        feed->TakeSample(sample.get(), firstFrame);
    return feed;
}

// Members end in reverse order of declaration, so without the explicit reset the flags that
// PadAdded writes would go before the pipeline.
FileFeed::~FileFeed()
{
    // The decoder's threads call into this object: they end before its members do.
    pipeline_.reset();
}

// Runs on a streaming thread of the decoder. The first video or image pad that links goes to the
// frame sink; other pads get a fakesink.
void FileFeed::PadAdded(GstElement*, GstPad* pad, gpointer self)
{
    auto* feed = static_cast<FileFeed*>(self);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure* s = caps && gst_caps_get_size(caps.get()) > 0
        ? gst_caps_get_structure(caps.get(), 0)
        : nullptr;
    const char* name = s ? gst_structure_get_name(s) : "";
    const bool video = g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/");
    if (video && !feed->videoLinked_) {
        GstPadPtr input(gst_element_get_static_pad(feed->sink_, "sink"));
        if (gst_pad_link(pad, input.get()) == GST_PAD_LINK_OK) {
            feed->videoLinked_ = true;
            return;
        }
        // The pad falls through to a fakesink, and videoLinked_ stays false, so a later video pad
        // can still be linked.
        feed->videoUndecodable_ = true;
    }
    // Every other stream plays into nothing, so the file's streams keep their pace.
    GstElement* rest = gst_element_factory_make("fakesink", nullptr);
    if (!rest)
        return;
    // With async off this sink does not delay the pipeline's ready message; with sync off it
    // discards data without waiting for the clock.
    g_object_set(rest, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(feed->pipeline_.get()), rest);
    // An element added to a pipeline already under way starts stopped and would not accept data
    // until it has the parent's state.
    gst_element_sync_state_with_parent(rest);
    GstPadPtr input(gst_element_get_static_pad(rest, "sink"));
    gst_pad_link(pad, input.get());
}

// Also runs on a streaming thread, so it decides nothing itself. The message reaches Handle after
// PadAdded has set its flags for the pads that came before.
void FileFeed::NoMorePads(GstElement* decoder, gpointer)
{
    gst_element_post_message(decoder,
        gst_message_new_application(GST_OBJECT(decoder), gst_structure_new_empty(kNoMorePads)));
}

void FileFeed::Fail(const QString& problem)
{
    if (failed_)
        return;
    failed_ = true;
    problem_ = problem;
}

void FileFeed::Handle(GstMessage* msg)
{
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING: {
        const GstBusNote note = ParseBusNote(msg);
        if (warnings_.ToTell(note))
            CameraLog(note.LogLine());
        // An error fails the feed whether or not its line was logged.
        if (note.Error)
            Fail(ProblemOf(note.Detail.get(), path_, taker_.Started()));
        break;
    }
    case GST_MESSAGE_APPLICATION:
        if (gst_message_has_name(msg, kNoMorePads) && !videoLinked_)
            Fail(videoUndecodable_
                    ? QStringLiteral("Для видео в файле %1 в GStreamer нет декодера")
                          .arg(Named(path_))
                    : QStringLiteral("В файле %1 нет видеопотока").arg(Named(path_)));
        break;
    case GST_MESSAGE_EOS:
        // Without looping the end is a failure like others, so Poll and Grab return false from
        // then on.
        if (!loop_) {
            CameraLog(QStringLiteral("end of the video file %1").arg(path_));
            Fail(QStringLiteral("Источник закончил передачу кадров"));
        } else if (!taker_.Started()) {
            // A looping file that gave no frame would otherwise seek and end again without pause.
            Fail(QStringLiteral("В видеофайле %1 нет кадров").arg(Named(path_)));
        } else if (!gst_element_seek_simple(pipeline_.get(), GST_FORMAT_TIME,
                       GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0)) {
            Fail(QStringLiteral("Не удалось начать видеофайл %1 сначала").arg(Named(path_)));
        } else if (loops_++ == 0) {
            // loops_ rises at each restart, but the line is logged only when it was 0 before.
            CameraLog(QStringLiteral("%1 plays again from its beginning at every end").arg(path_));
        }
        break;
    default:
        break;
    }
}

// After a failure it returns at once, without waiting or reading the bus.
bool FileFeed::Drain(std::chrono::nanoseconds wait)
{
    const auto types = GstMessageType(
        GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION);
    if (!failed_)
        DrainBus(bus_.get(), types, wait, [this](GstMessage* msg) {
            Handle(msg);
            return !failed_;
        });
    return !failed_;
}

bool FileFeed::Poll(QString* problem)
{
    Drain(std::chrono::nanoseconds(0));
    if (failed_ && problem)
        *problem = problem_;
    return !failed_;
}

bool FileFeed::TakeSample(GstSample* sample, HeldFrame& frame)
{
    return taker_.Take(sample, frame, QStringLiteral("frame of %1 dropped").arg(path_));
}

// Problems already on the bus end the grab before any wait. While no frame is there, the wait is
// spent on the bus in slices of at most 20 ms: with 50 ms left Drain gets 20 ms, with 5 ms left it
// gets 5.
bool FileFeed::Grab(HeldFrame& frame)
{
    if (!Poll(nullptr))
        return false;
    // At the file's end the bus says whether it starts again or has ended.
    const bool taken = PullSample(
        sink_, taker_.GrabBound(), [&](GstSample* sample) { return TakeSample(sample, frame); },
        [this](std::chrono::nanoseconds left) {
            return Drain(std::min<std::chrono::nanoseconds>(left, 20ms));
        });
    // Handles what arrived meanwhile, but a frame already taken is still returned; a failure found
    // here shows at the next call.
    Poll(nullptr);
    return taken;
}
