#pragma once

// Owning holders for every GStreamer and GLib object the driver touches, so that
// no early return can leak a reference, a map or a running pipeline.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>
#include <vector>

template <auto Release> struct GstReleaser
{
    template <typename T> void operator()(T* p) const
    {
        if (p)
            Release(p);
    }
};

template <typename T> using GstObjectPtr = std::unique_ptr<T, GstReleaser<gst_object_unref>>;
using GstElementPtr = GstObjectPtr<GstElement>;
using GstBusPtr = GstObjectPtr<GstBus>;
using GstPadPtr = GstObjectPtr<GstPad>;
using GstDeviceMonitorPtr = GstObjectPtr<GstDeviceMonitor>;

using GstSamplePtr = std::unique_ptr<GstSample, GstReleaser<gst_sample_unref>>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstReleaser<gst_caps_unref>>;
using GstBufferPtr = std::unique_ptr<GstBuffer, GstReleaser<gst_buffer_unref>>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstReleaser<gst_message_unref>>;
using GstStructurePtr = std::unique_ptr<GstStructure, GstReleaser<gst_structure_free>>;
using GErrorPtr = std::unique_ptr<GError, GstReleaser<g_error_free>>;
using GCharPtr = std::unique_ptr<gchar, GstReleaser<g_free>>;
using GstVideoConverterPtr
    = std::unique_ptr<GstVideoConverter, GstReleaser<gst_video_converter_free>>;

// Takes over a reference that may be floating (fresh from a factory).
template <typename T> GstObjectPtr<T> AdoptFloating(T* object)
{
    if (object)
        gst_object_ref_sink(object);
    return GstObjectPtr<T>(object);
}

// The elements of bin, each bin's own inside it, and an order to stop them in: the sinks first,
// then the rest from the sources down, each bin after what it holds. A pipeline stopped whole
// goes sinks first throughout, so an upstream thread may still push a format into an element
// whose output is already flushing; some elements (rtpvrawdepay of 1.22) then use the format
// after its last reference has gone and the process aborts. Stopped from its sources down,
// each element's threads have ended before anything below it stops; the sinks go first so
// that no thread is held waiting in one (for a preroll or a frame's time) meanwhile.
inline void StopOrder(GstElement* element, std::vector<GstObjectPtr<GstElement>>& sinks,
    std::vector<GstObjectPtr<GstElement>>& rest)
{
    if (GST_IS_BIN(element)) {
        std::vector<GstObjectPtr<GstElement>> sinksFirst;
        GstIterator* it = gst_bin_iterate_sorted(GST_BIN(element));
        GValue item = G_VALUE_INIT;
        for (bool done = false; !done;) {
            switch (gst_iterator_next(it, &item)) {
            case GST_ITERATOR_OK:
                sinksFirst.emplace_back(GST_ELEMENT(gst_object_ref(g_value_get_object(&item))));
                g_value_reset(&item);
                break;
            case GST_ITERATOR_RESYNC:
                sinksFirst.clear();
                gst_iterator_resync(it);
                break;
            default:
                done = true;
                break;
            }
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        for (auto e = sinksFirst.rbegin(); e != sinksFirst.rend(); ++e)
            StopOrder(e->get(), sinks, rest);
    } else if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK)) {
        sinks.emplace_back(GST_ELEMENT(gst_object_ref(element)));
        return;
    }
    rest.emplace_back(GST_ELEMENT(gst_object_ref(element)));
}

inline void StopSourcesFirst(GstElement* pipeline)
{
    std::vector<GstObjectPtr<GstElement>> sinks, rest;
    StopOrder(pipeline, sinks, rest);
    for (const auto& e : sinks)
        gst_element_set_state(e.get(), GST_STATE_NULL);
    for (const auto& e : rest)
        gst_element_set_state(e.get(), GST_STATE_NULL);
}

// A pipeline is stopped before its last reference goes, so its threads end first.
struct PipelineReleaser
{
    void operator()(GstElement* pipeline) const
    {
        if (pipeline) {
            StopSourcesFirst(pipeline);
            gst_object_unref(pipeline);
        }
    }
};
using GstPipelinePtr = std::unique_ptr<GstElement, PipelineReleaser>;

class GstBufferMap
{
public:
    GstBufferMap(GstBuffer* buffer, GstMapFlags flags)
        : buffer_(buffer)
    {
        mapped_ = buffer_ && gst_buffer_map(buffer_, &info_, flags);
    }
    ~GstBufferMap()
    {
        if (mapped_)
            gst_buffer_unmap(buffer_, &info_);
    }
    GstBufferMap(const GstBufferMap&) = delete;
    GstBufferMap& operator=(const GstBufferMap&) = delete;

    bool Mapped() const { return mapped_; }
    const guint8* Data() const { return info_.data; }
    gsize Size() const { return info_.size; }

private:
    GstBuffer* buffer_;
    GstMapInfo info_ {};
    bool mapped_ = false;
};

class GstVideoFrameMap
{
public:
    GstVideoFrameMap(const GstVideoInfo* info, GstBuffer* buffer, GstMapFlags flags)
    {
        mapped_ = buffer && gst_video_frame_map(&frame_, info, buffer, flags);
    }
    ~GstVideoFrameMap()
    {
        if (mapped_)
            gst_video_frame_unmap(&frame_);
    }
    GstVideoFrameMap(const GstVideoFrameMap&) = delete;
    GstVideoFrameMap& operator=(const GstVideoFrameMap&) = delete;

    bool Mapped() const { return mapped_; }
    GstVideoFrame* Frame() { return &frame_; }

private:
    GstVideoFrame frame_ {};
    bool mapped_ = false;
};
