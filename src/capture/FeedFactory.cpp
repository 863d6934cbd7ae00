#include "capture/FeedFactory.h"

#include "capture/DemoCamera.h"
#include "capture/FileFeed.h"
#include "capture/GstFeed.h"
#include "gst/GstHolders.h"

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

bool HasPadTemplate(GstElement* element, GstPadDirection direction)
{
    for (const GList* t = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(element));
         t; t = t->next)
        if (GST_PAD_TEMPLATE_DIRECTION(GST_PAD_TEMPLATE(t->data)) == direction)
            return true;
    return false;
}

bool HasPads(GstElement* element, GstPadDirection direction)
{
    return (direction == GST_PAD_SRC ? element->numsrcpads : element->numsinkpads) > 0;
}

// How the refusals name an element: its kind and, where it differs, its name.
QString ElementName(GstElement* element, const QString& factory)
{
    GCharPtr name(gst_element_get_name(element));
    const QString own = QString::fromUtf8(name.get());
    return own.isEmpty() || own.startsWith(factory) ? QStringLiteral("«%1»").arg(factory)
                                                    : QStringLiteral("«%1» (%2)").arg(factory, own);
}

// A description is a video source and nothing more: one chain from one source, every element
// passing frames on; nothing that writes, sends or plays, no branch, no second chain. Checked
// on the parsed bin before anything in it runs; empty when it holds, else why not.
QString OnlyOneVideoChain(GstElement* bin, GstElement* end)
{
    QString problem;
    QString firstSource;
    ForEachObject(GstIteratorPtr(gst_bin_iterate_recurse(GST_BIN(bin))), [&](gpointer e) {
        GstElement* element = GST_ELEMENT(e);
        GstElementFactory* factory = gst_element_get_factory(element);
        if (!problem.isEmpty() || element == end || !factory)
            return;
        const QString kind = QString::fromUtf8(gst_plugin_feature_get_name(factory));
        const QString klass = QString::fromUtf8(
            gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS));
        // A bin of the description's own brackets only groups elements; its inside is checked.
        if (kind == QLatin1String("bin"))
            return;
        const QString named = ElementName(element, kind);
        if (klass.contains(QLatin1String("Sink"))
            || (!HasPadTemplate(element, GST_PAD_SRC) && !HasPads(element, GST_PAD_SRC)))
            problem = QStringLiteral("В описании источника есть приёмник %1: источник видео "
                                     "ничего не записывает и не отправляет")
                          .arg(named);
        else if (kind == QLatin1String("tee"))
            problem = QStringLiteral("В описании источника есть разветвление %1: источник видео — "
                                     "одна цепочка элементов")
                          .arg(named);
        else if (!HasPadTemplate(element, GST_PAD_SINK) && !HasPads(element, GST_PAD_SINK)) {
            if (firstSource.isEmpty())
                firstSource = named;
            else
                problem = QStringLiteral("В описании источника второй источник %1 (кроме %2): "
                                         "источник видео — одна цепочка элементов")
                              .arg(named, firstSource);
        }
    });
    return problem;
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
            *problem = QStringLiteral("Не удалось разобрать описание источника: %1")
                           .arg(err ? GstErrorText(err.get()) : description);
            return {};
        }
    }
    GstElementPtr end(gst_bin_get_by_name(GST_BIN(bin.get()), kSourceEnd));
    *problem = OnlyOneVideoChain(bin.get(), end.get());
    if (!problem->isEmpty())
        return {};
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
