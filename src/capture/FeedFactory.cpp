/*
 * Turns a resolved source into a running feed. The demo and a file have feeds of their own and
 * return from inside the switch; a pipeline and a camera each become a GStreamer element with caps
 * to negotiate and share the start at the end. Each failing step leaves its reason in why, which
 * reaches the caller only when there is no feed.
 */
#include "capture/FeedFactory.h"

#include "capture/DemoCamera.h"
#include "capture/FileFeed.h"
#include "capture/GstFeed.h"
#include "capture/SourceDescription.h"
#include "gst/GstHolders.h"

#include <vector>

namespace {

// The program takes raw frames and MJPEG; any other stream is refused at negotiation.
const QString kTakenCaps = QStringLiteral("video/x-raw; image/jpeg");
// Without a stored format a camera is asked for 640 x 480 first: enough for the
// markers, cheap to convert.
const QString kPreferredCaps = QStringLiteral("video/x-raw, width=640, height=480; image/jpeg, "
                                              "width=640, height=480; video/x-raw; image/jpeg");

// Writes problem without a null check, so the caller must pass a string. A camera that came with a
// GstDevice is opened through it, otherwise by its path.
GstElementPtr CameraElement(const CameraDevice& camera, QString* problem)
{
    GstElementPtr element;
    if (camera.Device) {
        element = AdoptFloating(gst_device_create_element(camera.Device.get(), "source"));
    } else {
        element = AdoptFloating(gst_element_factory_make("v4l2src", "source"));
        if (element)
            g_object_set(element.get(), "device", camera.Path.toLocal8Bit().constData(), nullptr);
    }
    if (!element)
        *problem = QStringLiteral("Не удалось открыть камеру %1: в GStreamer нет её элемента")
                       .arg(camera.Name);
    return element;
}

} // namespace

std::unique_ptr<FrameFeed> OpenFeed(const ResolvedSource& source, const CameraSettings& settings,
    HeldFrame& firstFrame, QString* problem)
{
    QString why;
    GstElementPtr element;
    GstFeed::Options options;
    switch (source.Kind) {
    case SourceKind::Missing:
        why = source.Problem;
        break;
    case SourceKind::Demo: {
        auto demo = std::make_unique<DemoCamera>(settings.Demo);
        demo->TakeFirst(firstFrame);
        return demo;
    }
    case SourceKind::File: {
        auto file = FileFeed::Start(source.File, settings.Loop, firstFrame, &why);
        if (!file && problem)
            *problem = why;
        return file;
    }
    case SourceKind::Pipeline:
        element = DescribedSource(source.Description, &why);
        options.SinkCaps = kTakenCaps;
        break;
    case SourceKind::Camera:
        element = CameraElement(source.Camera, &why);
        // A stored format goes in as a filter, while the sink still takes either kind of stream;
        // without one, the order of the preferred caps states the wish.
        if (settings.Format) {
            options.FilterCaps = FormatCaps(*settings.Format);
            options.FormatText = FormatText(*settings.Format);
            options.SinkCaps = kTakenCaps;
        } else {
            options.SinkCaps = kPreferredCaps;
        }
        break;
    }
    std::unique_ptr<FrameFeed> feed;
    // Without an element nothing is started, and why still holds the reason from the switch.
    if (element)
        feed = GstFeed::Start(std::move(element), options, firstFrame, &why);
    if (!feed && problem)
        *problem = why;
    return feed;
}
