#include "capture/FeedFactory.h"

#include "capture/DemoCamera.h"
#include "capture/FileFeed.h"
#include "capture/GstFeed.h"
#include "capture/GstHolders.h"

#include <vector>

namespace {

// The program takes raw frames and MJPEG; any other stream is refused at negotiation.
const QString kTakenCaps = QStringLiteral("video/x-raw; image/jpeg");
// Without a stored format a camera is asked for 640 x 480 first: enough for the
// markers, cheap to convert.
const QString kPreferredCaps = QStringLiteral("video/x-raw, width=640, height=480; image/jpeg, "
                                              "width=640, height=480; video/x-raw; image/jpeg");

using GstIteratorPtr = std::unique_ptr<GstIterator, GstReleaser<gst_iterator_free>>;

template <typename F> void ForEachObject(GstIteratorPtr it, F f)
{
    GValue item = G_VALUE_INIT;
    for (bool done = false; !done;) {
        switch (gst_iterator_next(it.get(), &item)) {
        case GST_ITERATOR_OK:
            f(g_value_get_object(&item));
            g_value_reset(&item);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
}

constexpr char kSourceEnd[] = "pc_source_end";

GstElement* ParseBin(const QString& description, GErrorPtr& err)
{
    GError* raw = nullptr;
    GstElement* parsed = gst_parse_bin_from_description_full(
        description.toUtf8().constData(), FALSE, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &raw);
    err.reset(raw);
    return parsed;
}

// A launch description as a bin with one "src" ghost pad on its only free output.
// The description is closed with an identity of ours, so that it may end in caps
// ("... ! video/x-raw,width=640") or in an element whose output appears later
// (decodebin); the plain description is parsed only to explain a failure.
GstElementPtr DescribedSource(const QString& description, QString* problem)
{
    GErrorPtr err;
    GstElementPtr bin = AdoptFloating(ParseBin(
        description + QStringLiteral(" ! identity silent=true name=") + QLatin1String(kSourceEnd),
        err));
    if (!bin || err) {
        bin = AdoptFloating(ParseBin(description, err));
        if (!bin || err) {
            *problem
                = QStringLiteral("Не удалось разобрать описание источника: %1")
                      .arg(err && err->message ? QString::fromUtf8(err->message) : description);
            return {};
        }
    }
    GstElementPtr end(gst_bin_get_by_name(GST_BIN(bin.get()), kSourceEnd));
    std::vector<GstPadPtr> freeOutputs;
    int freeInputs = 0;
    ForEachObject(GstIteratorPtr(gst_bin_iterate_elements(GST_BIN(bin.get()))), [&](gpointer e) {
        ForEachObject(GstIteratorPtr(gst_element_iterate_pads(GST_ELEMENT(e))), [&](gpointer p) {
            GstPad* pad = GST_PAD(p);
            if (gst_pad_is_linked(pad))
                return;
            if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
                freeOutputs.emplace_back(GST_PAD(gst_object_ref(pad)));
            else if (e != end.get()) // its link may wait for a pad that appears later
                ++freeInputs;
        });
    });
    if (freeOutputs.size() != 1 || freeInputs > 0) {
        if (freeInputs > 0)
            *problem = QStringLiteral("В описании источника есть элемент с неподключённым входом");
        else if (freeOutputs.empty())
            *problem = QStringLiteral("В описании источника нет свободного выхода для кадров");
        else
            *problem = QStringLiteral("В описании источника больше одного свободного выхода");
        return {};
    }
    GstPadPtr ghost = AdoptFloating(gst_ghost_pad_new("src", freeOutputs.front().get()));
    if (!ghost || !gst_element_add_pad(bin.get(), ghost.get())) {
        *problem = QStringLiteral("Не удалось подключиться к выходу источника");
        return {};
    }
    return bin;
}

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
    if (element)
        feed = GstFeed::Start(std::move(element), options, firstFrame, &why);
    if (!feed && problem)
        *problem = why;
    return feed;
}
