/*
 * Turns a Source= text into something that can be opened, and caps text into a flat list of video
 * formats. ListCameras takes a snapshot of the devices, and ResolveSource matches the text against
 * that snapshot without touching the device monitor itself, so a caller asks SourceNeedsCameraList
 * first and passes an empty list when it says no. A result stays Missing, with Problem set, until
 * a branch has checked its input. FormatsFromCaps is independent of this path: it combines the
 * pixel formats, sizes and rates that the helpers read from each caps structure.
 */
#include "capture/CameraSources.h"

#include "gst/GstHolders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

QString CameraDevice::Key() const
{
    // The serial comes first because a node name can change when cameras are plugged in again. The
    // node comes next and the display name last, since two equal cameras can share a name.
    // ResolveSource accepts each of the three, so a stored key can find its camera again.
    if (!Id.isEmpty())
        return Id;
    return Path.isEmpty() ? Name : Path;
}

namespace {

QString StructureString(const GstStructure* s, const char* field)
{
    // The returned text belongs to the structure, so it is copied into a QString. A null
    // structure, a missing field or one that is not a string gives an empty result.
    const gchar* v = s ? gst_structure_get_string(s, field) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

} // namespace

std::vector<CameraDevice> ListCameras()
{
    std::vector<CameraDevice> cameras;
    GstDeviceMonitorPtr monitor(gst_device_monitor_new());
    if (!monitor)
        return cameras;
    // The null caps put no limit on formats; only the device class filters.
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    // The monitor is never started, so this call probes the devices itself. It hands over both the
    // list and a reference to each device in it.
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* l = devices; l; l = l->next) {
        GstDevice* device = GST_DEVICE(l->data);
        CameraDevice c;
        GCharPtr name(gst_device_get_display_name(device));
        c.Name = QString::fromUtf8(name.get());
        GstStructurePtr props(gst_device_get_properties(device));
        c.Path = StructureString(props.get(), "api.v4l2.path");
        if (c.Path.isEmpty())
            c.Path = StructureString(props.get(), "device.path");
        c.Id = StructureString(props.get(), "device.serial");
        c.BusPath = StructureString(props.get(), "device.bus_path");
        GstCapsPtr caps(gst_device_get_caps(device));
        if (caps) {
            GCharPtr text(gst_caps_to_string(caps.get()));
            c.Caps = QString::fromUtf8(text.get());
        }
        // The list's own reference goes with g_list_free_full below, so the shared pointer needs
        // one of its own; its deleter gives that one back when the last copy of the CameraDevice
        // is gone.
        gst_object_ref(device);
        c.Device = std::shared_ptr<GstDevice>(device, [](GstDevice* d) { gst_object_unref(d); });
        cameras.push_back(std::move(c));
    }
    g_list_free_full(devices, gst_object_unref);
    return cameras;
}

ResolvedSource ResolveSource(
    const QString& sourceText, const std::vector<CameraDevice>& cameras, const QString& iniFolder)
{
    ResolvedSource r;
    // Only blanks before the prefix go: a file's name may end in one.
    qsizetype first = 0;
    while (first < sourceText.size() && sourceText[first].isSpace())
        ++first;
    const QString unindented = sourceText.mid(first);
    // This prefix is tested before the text is trimmed, unlike the others, so that "file:a.mp4 "
    // keeps its last blank.
    if (unindented.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QString path = unindented.mid(int(qstrlen("file:")));
        if (path.isEmpty()) {
            r.Problem = QStringLiteral("Путь к видеофайлу в camera.ini пуст");
            return r;
        }
        // An absolute path ignores the folder; with the folder "/data", "clips/a.mp4" becomes
        // "/data/clips/a.mp4". Whether the file exists is not checked here.
        r.Kind = SourceKind::File;
        r.File = QFileInfo(QDir(iniFolder.isEmpty() ? QStringLiteral(".") : iniFolder), path)
                     .absoluteFilePath();
        return r;
    }
    const QString source = sourceText.trimmed();
    if (source.isEmpty() || source.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        // An empty list means the demo here, so a caller that skipped the listing for "auto" would
        // get the demo even with a camera attached.
        if (cameras.empty()) {
            r.Kind = SourceKind::Demo;
        } else {
            r.Kind = SourceKind::Camera;
            r.Camera = cameras.front();
        }
        return r;
    }
    if (source.compare(QLatin1String("demo"), Qt::CaseInsensitive) == 0) {
        r.Kind = SourceKind::Demo;
        return r;
    }
    if (source.startsWith(QLatin1String("pipeline:"), Qt::CaseInsensitive)) {
        r.Description = source.mid(int(qstrlen("pipeline:"))).trimmed();
        if (r.Description.isEmpty()) {
            r.Problem = QStringLiteral("Описание источника в camera.ini пусто");
            return r;
        }
        // Kind is set only after the empty check, so an empty description leaves the result
        // Missing.
        r.Kind = SourceKind::Pipeline;
        return r;
    }
    if (source.startsWith(u'/')) {
        // Symbolic links are followed, so a stable link to a node finds the camera listed under
        // the node itself. A path that does not exist gives an empty string.
        const QString node = QFileInfo(source).canonicalFilePath();
        if (node.isEmpty()) {
            r.Problem = QStringLiteral("Камера не найдена: ") + source;
            return r;
        }
        r.Kind = SourceKind::Camera;
        const auto listed
            = std::find_if(cameras.begin(), cameras.end(), [&](const CameraDevice& c) {
                  // Both spellings are compared because the monitor may list either the link or
                  // its target. Cameras without a node are left out.
                  return !c.Path.isEmpty() && (c.Path == node || c.Path == source);
              });
        if (listed != cameras.end()) {
            r.Camera = *listed;
        } else {
            // A node the monitor does not list is still accepted. Only the name and path are known
            // then, so Key() gives the resolved node and Device stays null.
            r.Camera.Name = source;
            r.Camera.Path = node;
        }
        return r;
    }
    // The first camera in list order that matches in any of the three ways wins, so of two cameras
    // with one name the earlier is taken. Serial and bus path must match exactly; the name ignores
    // case.
    for (const CameraDevice& c : cameras) {
        if ((!c.Id.isEmpty() && c.Id == source) || (!c.BusPath.isEmpty() && c.BusPath == source)
            || c.Name.compare(source, Qt::CaseInsensitive) == 0) {
            r.Kind = SourceKind::Camera;
            r.Camera = c;
            return r;
        }
    }
    r.Problem = QStringLiteral("Камера не найдена: ") + source;
    return r;
}

// Must agree with the branches of ResolveSource: a new kind of source that does not look at the
// list belongs here too. An empty text, "auto", a node path and a camera's name all give true.
bool SourceNeedsCameraList(const QString& sourceText)
{
    const QString source = sourceText.trimmed();
    return !source.startsWith(QLatin1String("pipeline:"), Qt::CaseInsensitive)
        && !source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
        && source.compare(QLatin1String("demo"), Qt::CaseInsensitive) != 0;
}

QString SourceLogName(const ResolvedSource& source)
{
    switch (source.Kind) {
    case SourceKind::Demo:
        return QStringLiteral("the demo camera");
    case SourceKind::Pipeline:
        return QStringLiteral("pipeline:") + source.Description;
    case SourceKind::File:
        return QStringLiteral("file:") + source.File;
    case SourceKind::Camera:
        return source.Camera.Name;
    case SourceKind::Missing:
        // A source that did not resolve has no name, so its problem text stands in for it below.
        break;
    }
    return source.Problem;
}

namespace {

struct Size
{
    int W;
    int H;
};

// Ranges are tried against these tables in order, so sizes come out from small to large and rates
// from fast to slow.
constexpr Size kUsualSizes[] = { { 160, 120 }, { 320, 240 }, { 640, 480 }, { 800, 600 },
    { 1024, 768 }, { 1280, 720 }, { 1280, 960 }, { 1920, 1080 } };
constexpr int kUsualRates[] = { 60, 30, 25, 20, 15, 10, 5 };

// Reads a single integer or a list of them. A range gives nothing here, which is why Sizes handles
// ranges before calling this.
std::vector<int> IntValues(const GValue* v)
{
    std::vector<int> out;
    if (!v)
        return out;
    if (G_VALUE_HOLDS_INT(v)) {
        out.push_back(g_value_get_int(v));
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* e = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_INT(e))
                out.push_back(g_value_get_int(e));
        }
    }
    return out;
}

bool InIntRange(const GValue* v, int x)
{
    if (G_VALUE_HOLDS_INT(v))
        return g_value_get_int(v) == x;
    if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        const int lo = gst_value_get_int_range_min(v);
        const int hi = gst_value_get_int_range_max(v);
        // The step counts from the minimum: a range of 160 to 1920 in steps of 32 holds 1280 (1120
        // above the minimum, 35 steps) but not 1080 (920 above, remainder 24).
        const int step = std::max(1, gst_value_get_int_range_step(v));
        return x >= lo && x <= hi && (x - lo) % step == 0;
    }
    const std::vector<int> list = IntValues(v);
    return std::find(list.begin(), list.end(), x) != list.end();
}

std::vector<Size> Sizes(const GstStructure* s)
{
    const GValue* w = gst_structure_get_value(s, "width");
    const GValue* h = gst_structure_get_value(s, "height");
    std::vector<Size> out;
    if (!w || !h)
        return out;
    // One range is enough to go through the table, with the other side still tested: a fixed width
    // of 1280 with heights from 480 to 1080 gives 1280×720 and 1280×960.
    if (GST_VALUE_HOLDS_INT_RANGE(w) || GST_VALUE_HOLDS_INT_RANGE(h)) {
        for (const Size& u : kUsualSizes)
            if (InIntRange(w, u.W) && InIntRange(h, u.H))
                out.push_back(u);
        return out;
    }
    // Lists of widths and heights are independent in caps, so each pairs with each: two widths and
    // two heights make four sizes.
    for (int wi : IntValues(w))
        for (int hi : IntValues(h))
            out.push_back({ wi, hi });
    return out;
}

std::vector<std::pair<int, int>> Rates(const GstStructure* s)
{
    std::vector<std::pair<int, int>> out;
    const GValue* v = gst_structure_get_value(s, "framerate");
    if (!v) {
        // With no rate stated, 0/1 keeps the format in the list; an empty result would drop it in
        // FormatsFromCaps.
        out.emplace_back(0, 1);
        return out;
    }
    auto add = [&](const GValue* f) {
        // A stated rate of zero is dropped, unlike a missing one.
        if (GST_VALUE_HOLDS_FRACTION(f) && gst_value_get_fraction_numerator(f) > 0)
            out.emplace_back(
                gst_value_get_fraction_numerator(f), gst_value_get_fraction_denominator(f));
    };
    if (GST_VALUE_HOLDS_FRACTION(v)) {
        add(v);
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i)
            add(gst_value_list_get_value(v, i));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
        const GValue* lo = gst_value_get_fraction_range_min(v);
        const GValue* hi = gst_value_get_fraction_range_max(v);
        for (int rate : kUsualRates) {
            GValue r = G_VALUE_INIT;
            g_value_init(&r, GST_TYPE_FRACTION);
            gst_value_set_fraction(&r, rate, 1);
            // Both ends count as inside. A range from 5/1 to 30000/1001 (about 29.97) leaves out
            // 30 and gives 25, 20, 15, 10 and 5.
            if (gst_value_compare(&r, lo) != GST_VALUE_LESS_THAN
                && gst_value_compare(&r, hi) != GST_VALUE_GREATER_THAN)
                out.emplace_back(rate, 1);
            g_value_unset(&r);
        }
        // A narrow range may hold no usual rate: 7/1 to 8/1 gives just its upper end, 8/1.
        if (out.empty())
            add(hi);
    }
    return out;
}

QStringList PixelFormats(const GstStructure* s)
{
    QStringList out;
    // JPEG caps need no format field, so the name is fixed to the one VideoFormat uses for them.
    if (gst_structure_has_name(s, "image/jpeg")) {
        out << QStringLiteral("MJPG");
        return out;
    }
    const GValue* v = gst_structure_get_value(s, "format");
    if (v && G_VALUE_HOLDS_STRING(v)) {
        out << QString::fromUtf8(g_value_get_string(v));
    } else if (v && GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* e = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_STRING(e))
                out << QString::fromUtf8(g_value_get_string(e));
        }
    }
    return out;
}

} // namespace

std::vector<VideoFormat> FormatsFromCaps(const QString& capsText)
{
    std::vector<VideoFormat> out;
    GstCapsPtr caps(gst_caps_from_string(capsText.toUtf8().constData()));
    // Text that does not parse gives null, and ANY caps have no structures to list; both mean no
    // formats.
    if (!caps || gst_caps_is_any(caps.get()))
        return out;
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps.get(), i);
        GstCapsFeatures* features = gst_caps_get_features(caps.get(), i);
        // Frames kept in other memory, such as DMABuf, are skipped; structures in plain system
        // memory go on.
        if (features
            && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY))
            continue;
        const bool raw = gst_structure_has_name(s, "video/x-raw");
        if (!raw && !gst_structure_has_name(s, "image/jpeg"))
            continue;
        // If any of the three helpers returns nothing, the structure adds no format.
        for (const QString& pixel : PixelFormats(s)) {
            for (const Size& size : Sizes(s)) {
                for (const auto& [n, d] : Rates(s)) {
                    VideoFormat f { raw ? QStringLiteral("video/x-raw")
                                        : QStringLiteral("image/jpeg"),
                        pixel, size.W, size.H, n, d };
                    // Structures may overlap, so a format is added once, at its first place in the
                    // caps order.
                    if (std::find(out.begin(), out.end(), f) == out.end())
                        out.push_back(f);
                }
            }
        }
    }
    return out;
}
