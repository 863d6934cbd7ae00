#include "capture/SourceDescription.h"

#include "gst/GstSupport.h"

#include <QStringList>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// The classes a video source is made of: an element passes when a word of its factory's class
// ("Codec/Decoder/Video", "Source/Network") is one of these and none is a sending one. An
// encoder makes what a camera makes (MJPEG from jpegenc).
constexpr std::string_view kSourceClasses[] = { "Source", "Demuxer", "Depayloader", "Parser",
    "Decoder", "Encoder", "Converter", "Scaler", "Filter" };
// Words of a class that store or send what the element is given, whatever else it does.
constexpr std::string_view kSendingClasses[] = { "Sink", "Payloader", "Muxer" };
// Elements of the generic class that only hold frames, pass them on or restate their format.
constexpr std::string_view kPassingElements[]
    = { "capsfilter", "capssetter", "queue", "queue2", "multiqueue", "identity" };

// What makes an element of the classes above write the stream (to a file, to the output): the
// element itself where no property is named, else that property set away from its default.
struct Writer
{
    std::string_view Element;
    std::string_view Property;
};
constexpr Writer kWriters[] = {
    { "downloadbuffer", {} },
    { "queue2", "temp-template" },
    { "queue2", "temp-location" },
    { "identity", "dump" },
    { "fakesrc", "dump" },
    { "uridecodebin", "download" },
    { "uridecodebin3", "download" },
    { "urisourcebin", "download" },
};
// Words of a property's name that name a file: one set on an element that is not a source (the
// file's reader) is where that element writes.
constexpr std::string_view kFileWords[]
    = { "location", "file", "filename", "template", "path", "dir", "directory" };

constexpr char kSourceEnd[] = "pc_source_end";

template <typename List> bool Holds(const List& list, std::string_view word)
{
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// Whether any word of text split at separator is in list.
template <typename List> bool AnyWordIn(std::string_view text, char separator, const List& list)
{
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (Holds(list, text.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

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

bool IsPlainBin(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && std::string_view(gst_plugin_feature_get_name(factory)) == "bin";
}

// Every element of the description, the inside of its own brackets included. The elements an
// element makes inside itself (decodebin's, rtspsrc's) are its class's business, not checked.
template <typename F> void ForEachDescribed(GstElement* bin, F f)
{
    ForEachObject(GstIteratorPtr(gst_bin_iterate_elements(GST_BIN(bin))), [&](gpointer e) {
        GstElement* element = GST_ELEMENT(e);
        if (IsPlainBin(element))
            ForEachDescribed(element, f);
        else
            f(element);
    });
}

GstElement* ParseBin(const QString& description, GErrorPtr& err)
{
    GError* raw = nullptr;
    GstElement* parsed = gst_parse_bin_from_description_full(
        description.toUtf8().constData(), FALSE, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &raw);
    err.reset(raw);
    return parsed;
}

bool HasPadTemplate(
    GstElement* element, GstPadDirection direction, GstPadPresence presence = GstPadPresence(-1))
{
    for (const GList* t = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(element));
         t; t = t->next) {
        GstPadTemplate* pad = GST_PAD_TEMPLATE(t->data);
        if (GST_PAD_TEMPLATE_DIRECTION(pad) == direction
            && (presence == GstPadPresence(-1) || GST_PAD_TEMPLATE_PRESENCE(pad) == presence))
            return true;
    }
    return false;
}

bool HasPads(GstElement* element, GstPadDirection direction)
{
    return (direction == GST_PAD_SRC ? element->numsrcpads : element->numsinkpads) > 0;
}

// An element whose output appears once it runs (rtspsrc, decodebin, a demuxer) and that the
// description links on from: the parser then waits for that output to link it.
bool MakesItsOutputLater(GstElement* element)
{
    static const guint padAdded = g_signal_lookup("pad-added", GST_TYPE_ELEMENT);
    return HasPadTemplate(element, GST_PAD_SRC, GST_PAD_SOMETIMES)
        && g_signal_has_handler_pending(element, padAdded, 0, FALSE);
}

// Whether the description gave property a value other than its default (one it cannot read
// counts as given).
bool IsGiven(GstElement* element, GParamSpec* property)
{
    if (!(property->flags & G_PARAM_READABLE))
        return true;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, property->value_type);
    g_object_get_property(G_OBJECT(element), property->name, &value);
    const bool given = !g_param_value_defaults(property, &value);
    g_value_unset(&value);
    return given;
}

// The property with which element writes the stream, or null when it writes nothing that way.
const char* WritingProperty(GstElement* element, std::string_view kind, bool isSource)
{
    guint count = 0;
    GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
    const char* found = nullptr;
    for (guint i = 0; i < count && !found; ++i) {
        GParamSpec* p = properties[i];
        if (!(p->flags & G_PARAM_WRITABLE))
            continue;
        const std::string_view name(p->name);
        const bool listed = std::any_of(std::begin(kWriters), std::end(kWriters),
            [&](const Writer& w) { return w.Element == kind && w.Property == name; });
        if ((listed || (!isSource && AnyWordIn(name, '-', kFileWords))) && IsGiven(element, p))
            found = p->name;
    }
    g_free(properties);
    return found;
}

// How the refusals name an element: its kind and, where it differs, its name.
QString ElementName(GstElement* element, const QString& factory)
{
    GCharPtr name(gst_element_get_name(element));
    const QString own = QString::fromUtf8(name.get());
    return own.isEmpty() || own.startsWith(factory) ? QStringLiteral("«%1»").arg(factory)
                                                    : QStringLiteral("«%1» (%2)").arg(factory, own);
}

// Why element may not stand in a video source, or empty when it may; a source among them
// is added to sources.
QString ElementProblem(GstElement* element, QStringList& sources)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return {};
    const std::string_view kind(gst_plugin_feature_get_name(factory));
    const char* klassText = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    const std::string_view klass(klassText ? klassText : "");
    const QString kindText = QString::fromUtf8(kind.data(), qsizetype(kind.size()));
    const QString named = ElementName(element, kindText);
    const bool isSource = !HasPadTemplate(element, GST_PAD_SINK) && !HasPads(element, GST_PAD_SINK);
    if (AnyWordIn(klass, '/', std::initializer_list<std::string_view> { "Sink" })
        || (!HasPadTemplate(element, GST_PAD_SRC) && !HasPads(element, GST_PAD_SRC)))
        return QStringLiteral("В описании источника есть приёмник %1: источник видео ничего не "
                              "записывает и не отправляет")
            .arg(named);
    if (kind == "tee")
        return QStringLiteral("В описании источника есть разветвление %1: источник видео — одна "
                              "цепочка элементов")
            .arg(named);
    if (std::any_of(std::begin(kWriters), std::end(kWriters),
            [&](const Writer& w) { return w.Element == kind && w.Property.empty(); }))
        return QStringLiteral("В описании источника есть элемент %1, который записывает поток "
                              "в файл: источник видео ничего не записывает и не отправляет")
            .arg(named);
    if (!Holds(kPassingElements, kind)
        && (!AnyWordIn(klass, '/', kSourceClasses) || AnyWordIn(klass, '/', kSendingClasses)))
        return QStringLiteral("В описании источника есть элемент %1 класса «%2»: источник видео "
                              "только читает, разбирает, декодирует и преобразует кадры")
            .arg(named, QString::fromUtf8(klass.data(), qsizetype(klass.size())));
    if (const char* property = WritingProperty(element, kind, isSource))
        return QStringLiteral("В описании источника у элемента %1 задано свойство «%2»: с ним "
                              "элемент может записывать поток, а источник видео ничего не "
                              "записывает и не отправляет")
            .arg(named, QString::fromUtf8(property));
    if (isSource)
        sources << named;
    return {};
}

// Empty when every element of bin but end may stand in a video source and there is one source,
// else why not: the first refused element, else the second source.
QString OnlyOneVideoChain(GstElement* bin, GstElement* end)
{
    QString problem;
    QStringList sources;
    ForEachDescribed(bin, [&](GstElement* element) {
        if (problem.isEmpty() && element != end)
            problem = ElementProblem(element, sources);
    });
    if (problem.isEmpty() && sources.size() > 1)
        problem = QStringLiteral("В описании источника второй источник %1 (кроме %2): источник "
                                 "видео — одна цепочка элементов")
                      .arg(sources.at(1), sources.at(0));
    return problem;
}

} // namespace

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
    int laterOutputs = 0;
    ForEachObject(GstIteratorPtr(gst_bin_iterate_elements(GST_BIN(bin.get()))), [&](gpointer e) {
        if (MakesItsOutputLater(GST_ELEMENT(e)))
            ++laterOutputs;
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
    // Each element whose output comes later feeds the one input linked from it.
    if (freeOutputs.size() != 1 || freeInputs > laterOutputs) {
        if (freeInputs > laterOutputs)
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
