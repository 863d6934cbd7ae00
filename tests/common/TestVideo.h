/*
 * Builds short test videos whose pictures and timestamps a test knows exactly. SceneFrames paints
 * one TestScene per step of time, and WriteTestVideo pushes the frames through appsrc, a JPEG
 * encoder and the Matroska muxer into a file. Times come from the frames and not from a clock, so
 * a long video is written as fast as it encodes. A failed step ends WriteTestVideo by a gtest
 * assertion, which marks the test failed but still returns to the caller.
 */
#pragma once

#include "gst/GstHolders.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A Matroska MJPEG file of frames at exact timestamps, made by GStreamer itself.
struct TestFrame
{
    int64_t PtsMs = 0;
    int64_t DurationMs = 0;
    QImage Image; // 24-bit BGR
};

// The scene the markers of kTestMarkers read: a white card on the left, the sample in the
// middle, a black card on the right.
inline QImage TestScene(QColor sample, QSize size = QSize(320, 240))
{
    QImage image(size, QImage::Format_BGR888);
    image.fill(sample);
    // At 320 wide, columns 0 to 99 are white, 100 to 219 keep the sample and 220 to 319 are black.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (x < size.width() * 100 / 320)
                image.setPixelColor(x, y, QColor(235, 235, 235));
            else if (x >= size.width() * 220 / 320)
                image.setPixelColor(x, y, QColor(15, 15, 15));
    return image;
}

inline void WriteTestVideo(const QString& path, const std::vector<TestFrame>& frames)
{
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    ASSERT_FALSE(frames.empty());
    // The first frame sets the size for the caps and the row copies, so the others must be BGR888
    // images of that same size.
    const QSize size = frames.front().Image.size();
    GError* error = nullptr;
    GstPipelinePtr pipeline(gst_parse_launch(
        "appsrc name=src format=time ! jpegenc quality=95 ! matroskamux ! filesink name=out",
        &error));
    GErrorPtr held(error);
    ASSERT_TRUE(pipeline) << (held ? held->message : "");
    GstElementPtr out(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    g_object_set(out.get(), "location", path.toUtf8().constData(), nullptr);
    GstElementPtr src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    // Framerate 0/1 declares a variable rate: the buffers' own timestamps count.
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width",
        G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(), "framerate",
        GST_TYPE_FRACTION, 0, 1, nullptr));
    gst_app_src_set_caps(GST_APP_SRC(src.get()), caps.get());
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    for (const TestFrame& f : frames) {
        const gsize rowBytes = gsize(size.width()) * 3;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, rowBytes * size.height(), nullptr);
        {
            GstBufferMap map(buffer, GST_MAP_WRITE);
            ASSERT_TRUE(map.Mapped());
            for (int y = 0; y < size.height(); ++y)
                memcpy(const_cast<guint8*>(map.Data()) + rowBytes * y, f.Image.constScanLine(y),
                    rowBytes);
        }
        GST_BUFFER_PTS(buffer) = f.PtsMs * GST_MSECOND;
        GST_BUFFER_DURATION(buffer) = f.DurationMs * GST_MSECOND;
        // appsrc takes over the buffer, so it is not unreferenced here.
        ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src.get()), buffer), GST_FLOW_OK);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src.get()));
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    // The muxer completes the file at end of stream; done is null if that takes over 60 seconds.
    GstMessagePtr done(gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    ASSERT_TRUE(done);
    ASSERT_EQ(GST_MESSAGE_TYPE(done.get()), GST_MESSAGE_EOS);
}

// Frames every stepMs from 0 to before endMs, each the scene of colourAt(its time).
inline std::vector<TestFrame> SceneFrames(
    int64_t stepMs, int64_t endMs, const std::function<QColor(int64_t ms)>& colourAt)
{
    std::vector<TestFrame> frames;
    // endMs itself is left out: a step of 100 up to 300 gives 0, 100 and 200. stepMs must be above
    // 0 for the loop to end.
    for (int64_t t = 0; t < endMs; t += stepMs)
        frames.push_back({ t, stepMs, TestScene(colourAt(t)) });
    return frames;
}
