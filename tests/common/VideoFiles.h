#pragma once

// Video files made and read back by real GStreamer pipelines, for the tests of the file
// source and of the evidence video.

#include "gst/GstHolders.h"

#include <QFile>
#include <QString>

#include <gst/app/gstappsink.h>

#include <cstdint>
#include <vector>

// Runs a launch description whose filesink is named "out" into path; true once it has ended.
inline bool RunToFile(const QString& description, const QString& path)
{
    GError* raw = nullptr;
    GstPipelinePtr pipeline(gst_parse_launch(description.toUtf8().constData(), &raw));
    GErrorPtr err(raw);
    if (!pipeline || err)
        return false;
    GstElementPtr out(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    if (!out)
        return false;
    g_object_set(out.get(), "location", QFile::encodeName(path).constData(), nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    GstMessagePtr msg(gst_bus_timed_pop_filtered(
        bus.get(), 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    return msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS;
}

// A Matroska MJPEG video of frames frames at fps, each of a new picture.
inline bool MakeMjpegVideo(const QString& path, int frames, int fps, int width, int height)
{
    return RunToFile(QStringLiteral("videotestsrc num-buffers=%1 pattern=ball ! "
                                    "video/x-raw,width=%2,height=%3,framerate=%4/1 ! jpegenc ! "
                                    "matroskamux ! filesink name=out")
                         .arg(frames)
                         .arg(width)
                         .arg(height)
                         .arg(fps),
        path);
}

// What the demuxer finds in a Matroska file: its first stream's media type and size, and
// the timestamp of every frame, without decoding them.
struct DemuxedVideo
{
    bool Ended = false; // read to its end without an error
    QString Media;
    int Width = 0;
    int Height = 0;
    std::vector<int64_t> FrameMs;
    int Decoded = 0; // frames that decode to a picture, where decoding was asked for
};

inline DemuxedVideo ReadMatroska(const QString& path, bool decode = false)
{
    DemuxedVideo v;
    GError* raw = nullptr;
    GstPipelinePtr pipeline(gst_parse_launch(decode
            ? "filesrc name=in ! matroskademux ! tee name=t ! queue ! appsink name=frames "
              "sync=false t. ! queue ! jpegdec ! appsink name=pictures sync=false"
            : "filesrc name=in ! matroskademux ! appsink name=frames sync=false",
        &raw));
    GErrorPtr err(raw);
    if (!pipeline || err)
        return v;
    GstElementPtr in(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"));
    g_object_set(in.get(), "location", QFile::encodeName(path).constData(), nullptr);
    GstElementPtr frames(gst_bin_get_by_name(GST_BIN(pipeline.get()), "frames"));
    GstElementPtr pictures(gst_bin_get_by_name(GST_BIN(pipeline.get()), "pictures"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    for (;;) {
        GstSamplePtr sample(
            gst_app_sink_try_pull_sample(GST_APP_SINK(frames.get()), 10 * GST_SECOND));
        if (!sample)
            break;
        if (v.Media.isEmpty()) {
            const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample.get()), 0);
            v.Media = QString::fromUtf8(gst_structure_get_name(s));
            gst_structure_get_int(s, "width", &v.Width);
            gst_structure_get_int(s, "height", &v.Height);
        }
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample.get()));
        v.FrameMs.push_back(GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts / GST_MSECOND) : -1);
    }
    if (pictures)
        while (GstSamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(pictures.get()), GST_SECOND)))
            ++v.Decoded;
    GstMessagePtr msg(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    v.Ended = !msg && gst_app_sink_is_eos(GST_APP_SINK(frames.get()));
    return v;
}
