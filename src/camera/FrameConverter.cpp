/*
 * Turns a GStreamer sample into a BGR888 QImage. Convert picks the path from the caps: JPEG goes
 * through Qt's decoder, packed 4:2:2 through lookup tables, BGR through a row copy and other raw
 * formats through GStreamer's own converter. Tables and converter are kept in State between calls
 * and rebuilt when the format or colorimetry they were made for changes, so a steady stream pays
 * for them once. Because a call may rewrite that state, one object must not convert on two threads
 * at a time. The caller's image is replaced only on success.
 */
#include "FrameConverter.h"

#include "GstHolders.h"

#include <cmath>
#include <cstring>

namespace {

// Fixed-point Y'CbCr to R'G'B' for one colour matrix and range, 16 fraction bits.
// Packed 4:2:2 is what most cameras send raw; this path is a few times cheaper than
// the general converter and keeps the monitoring CPU low.
struct YuvTables {
    GstVideoColorMatrix Matrix = GST_VIDEO_COLOR_MATRIX_UNKNOWN;
    GstVideoColorRange Range = GST_VIDEO_COLOR_RANGE_UNKNOWN;
    // Needed beside Matrix and Range: a stream can itself report both as unknown, which would
    // match the defaults while the arrays are still unfilled.
    bool Built = false;
    int32_t Y[256], Rv[256], Gu[256], Gv[256], Bu[256];

    void Build(GstVideoColorMatrix matrix, GstVideoColorRange range)
    {
        Matrix = matrix;
        Range = range;
        Built = true;
        double kr = 0.299, kb = 0.114;
        // A matrix without luma weights, such as an unknown one, is treated as BT.601.
        if (!gst_video_color_matrix_get_Kr_Kb(matrix, &kr, &kb)) {
            kr = 0.299;
            kb = 0.114;
        }
        const double kg = 1.0 - kr - kb;
        gint offset[GST_VIDEO_MAX_COMPONENTS];
        gint scale[GST_VIDEO_MAX_COMPONENTS];
        // Anything not marked as full range is read as 16..235. In 8 bits that gives luma offset
        // 16 and scale 219, chroma offset 128 and scale 224.
        const GstVideoColorRange r = range == GST_VIDEO_COLOR_RANGE_0_255 ? range : GST_VIDEO_COLOR_RANGE_16_235;
        gst_video_color_range_offsets(r, gst_video_format_get_info(GST_VIDEO_FORMAT_AYUV), offset, scale);
        const double one = 65536.0 * 255.0;
        for (int i = 0; i < 256; ++i) {
            const double y = double(i - offset[0]) / scale[0];
            const double c = double(i - offset[1]) / scale[1];
            // The added 32768 is one half in 16 fraction bits, so the later shift rounds to
            // nearest. It sits in Y alone because each output channel adds Y exactly once. In the
            // 16..235 range, i = 126 gives 110 / 219 * 255 = 128.08, which comes out as 128.
            Y[i] = int32_t(std::lround(one * y)) + 32768;
            Rv[i] = int32_t(std::lround(one * 2.0 * (1.0 - kr) * c));
            Gu[i] = int32_t(std::lround(-one * 2.0 * kb * (1.0 - kb) / kg * c));
            Gv[i] = int32_t(std::lround(-one * 2.0 * kr * (1.0 - kr) / kg * c));
            Bu[i] = int32_t(std::lround(one * 2.0 * (1.0 - kb) * c));
        }
    }
};

inline uint8_t Clamp8(int32_t v)
{
    // The shift keeps the sign, so a sum below zero is still negative here and ends as 0, while
    // 300 ends as 255.
    v >>= 16;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Writes the three bytes in the order blue, green, red. With BT.601 and the 16..235 range, y = 81,
// u = 90, v = 240 gives luma 75.7; red adds 178.8 and becomes 254, while blue loses 76.7, falls
// below zero and is clamped to 0.
inline void PutPixel(uint8_t* out, const YuvTables& t, int y, int u, int v)
{
    const int32_t c = t.Y[y];
    out[0] = Clamp8(c + t.Bu[u]);
    out[1] = Clamp8(c + t.Gu[u] + t.Gv[v]);
    out[2] = Clamp8(c + t.Rv[v]);
}

// Byte offsets of Y0, U, Y1, V within one 4-byte macropixel.
struct Packed422 {
    int Y0, U, Y1, V;
};

void ConvertPacked422(const GstVideoFrame* frame, const Packed422& p, const YuvTables& t, QImage& out)
{
    const int w = GST_VIDEO_FRAME_WIDTH(frame);
    const int h = GST_VIDEO_FRAME_HEIGHT(frame);
    const auto* base = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    for (int row = 0; row < h; ++row) {
        // Rows are stepped by the frame's stride, which may exceed the pixel bytes; the product is
        // formed in pointer width, not in int.
        const uint8_t* in = base + ptrdiff_t(row) * stride;
        uint8_t* o = out.scanLine(row);
        int x = 0;
        // Two pixels share one U and V. For w = 5 the loop writes pixels 0 to 3 and leaves x = 4,
        // which the line after it takes from Y0 alone, so nothing is written beyond the row's
        // pixels.
        for (; x + 1 < w; x += 2, in += 4, o += 6) {
            PutPixel(o, t, in[p.Y0], in[p.U], in[p.V]);
            PutPixel(o + 3, t, in[p.Y1], in[p.U], in[p.V]);
        }
        if (x < w)
            PutPixel(o, t, in[p.Y0], in[p.U], in[p.V]);
    }
}

// Copied row by row because the two row lengths can differ: a 5 pixel row has 15 bytes of colour,
// but QImage pads it to 16.
void CopyBgr(const GstVideoFrame* frame, QImage& out)
{
    const int w = GST_VIDEO_FRAME_WIDTH(frame);
    const int h = GST_VIDEO_FRAME_HEIGHT(frame);
    const auto* base = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    for (int row = 0; row < h; ++row)
        std::memcpy(out.scanLine(row), base + ptrdiff_t(row) * stride, size_t(w) * 3);
}

// Returns false in every case, so a caller can store the reason and leave in one statement; why
// may be null.
bool Fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

struct FrameConverter::State {
    YuvTables Tables;
    GstVideoConverterPtr Converter;
    GstVideoInfo ConverterIn {};
    GstVideoInfo ConverterOut {};

    bool General(GstVideoFrame* in, QImage& out, QString* why)
    {
        const GstVideoInfo* info = &in->info;
        const int w = GST_VIDEO_INFO_WIDTH(info);
        const int h = GST_VIDEO_INFO_HEIGHT(info);
        GstVideoInfo outInfo;
        gst_video_info_set_format(&outInfo, GST_VIDEO_FORMAT_BGR, guint(w), guint(h));
        // The converter only changes pixels, never timing or interlacing.
        outInfo.fps_n = info->fps_n;
        outInfo.fps_d = info->fps_d;
        outInfo.par_n = info->par_n;
        outInfo.par_d = info->par_d;
        outInfo.interlace_mode = info->interlace_mode;
        // Rows land straight in the image, at the image's own row length.
        outInfo.stride[0] = int(out.bytesPerLine());
        // The size follows the padded rows as well: a 5x4 image takes 4 * 16 = 64 bytes, not 60.
        outInfo.size = gsize(out.bytesPerLine()) * gsize(h);
        // The output description is compared too, since it carries the image's row length, which
        // the converter writes by.
        if (!Converter || !gst_video_info_is_equal(&ConverterIn, info)
            || !gst_video_info_is_equal(&ConverterOut, &outInfo)) {
            // The converter takes ownership of this structure, so it is not freed here.
            GstStructure* config = gst_structure_new("GstVideoConverter",
                GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE,
                GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr);
            Converter.reset(gst_video_converter_new(const_cast<GstVideoInfo*>(info), &outInfo, config));
            if (!Converter)
                return Fail(why, QStringLiteral("no conversion from %1 to BGR")
                                     .arg(QString::fromUtf8(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(info)))));
            // Recorded only once a converter exists; after a failure Converter is null and the
            // next frame tries again.
            ConverterIn = *info;
            ConverterOut = outInfo;
        }
        // Wraps the image's pixels without copying, and with no release callback, so the image
        // keeps their ownership. The mapping declared next is undone before this buffer is
        // released.
        GstBufferPtr wrapped(gst_buffer_new_wrapped_full(GstMemoryFlags(0), out.bits(), outInfo.size, 0,
            outInfo.size, nullptr, nullptr));
        GstVideoFrameMap target(&outInfo, wrapped.get(), GST_MAP_WRITE);
        if (!target.Mapped())
            return Fail(why, QStringLiteral("the image could not be mapped"));
        gst_video_converter_frame(Converter.get(), in, target.Frame());
        return true;
    }
};

FrameConverter::FrameConverter() : s_(std::make_unique<State>()) { }
// Defined here because State must be a complete type where unique_ptr deletes it.
FrameConverter::~FrameConverter() = default;

bool FrameConverter::Convert(GstSample* sample, QImage& out, QString* why)
{
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    if (!buffer || !caps)
        return Fail(why, QStringLiteral("a sample without buffer or caps"));
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED))
        return Fail(why, QStringLiteral("a buffer flagged as corrupted"));
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (gst_structure_has_name(s, "image/jpeg")) {
        GstBufferMap map(buffer, GST_MAP_READ);
        if (!map.Mapped())
            return Fail(why, QStringLiteral("the JPEG frame could not be mapped"));
        const QImage decoded = QImage::fromData(map.Data(), int(map.Size()), "JPEG");
        if (decoded.isNull())
            return Fail(why, QStringLiteral("the JPEG frame could not be decoded"));
        // The decoder chooses its own pixel format, grey for instance; converting gives the caller
        // the same format as the raw paths do.
        QImage bgr = decoded.convertToFormat(QImage::Format_BGR888);
        if (bgr.isNull())
            return Fail(why, QStringLiteral("no memory for the frame"));
        out = std::move(bgr);
        return true;
    }
    GstVideoInfo info;
    if (!gst_structure_has_name(s, "video/x-raw") || !gst_video_info_from_caps(&info, caps)) {
        GCharPtr text(gst_caps_to_string(caps));
        return Fail(why, QStringLiteral("frames of %1 cannot be taken").arg(QString::fromUtf8(text.get())));
    }
    GstVideoFrameMap in(&info, buffer, GST_MAP_READ);
    if (!in.Mapped())
        return Fail(why, QStringLiteral("the frame could not be mapped"));
    QImage image(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), QImage::Format_BGR888);
    if (image.isNull())
        return Fail(why, QStringLiteral("no memory for the frame"));

    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    const GstVideoColorimetry& cm = info.colorimetry;
    // Called only in the 4:2:2 cases, so other formats never build tables.
    auto tables = [&]() -> const YuvTables& {
        if (!s_->Tables.Built || s_->Tables.Matrix != cm.matrix || s_->Tables.Range != cm.range)
            s_->Tables.Build(cm.matrix, cm.range);
        return s_->Tables;
    };
    switch (format) {
    case GST_VIDEO_FORMAT_YUY2:
        ConvertPacked422(in.Frame(), { 0, 1, 2, 3 }, tables(), image);
        break;
    case GST_VIDEO_FORMAT_UYVY:
        // The numbers follow the fields Y0, U, Y1, V: UYVY stores U, Y0, V, Y1, so Y0 is at byte
        // 1, U at 0, Y1 at 3 and V at 2.
        ConvertPacked422(in.Frame(), { 1, 0, 3, 2 }, tables(), image);
        break;
    case GST_VIDEO_FORMAT_YVYU:
        ConvertPacked422(in.Frame(), { 0, 3, 2, 1 }, tables(), image);
        break;
    case GST_VIDEO_FORMAT_BGR:
        CopyBgr(in.Frame(), image);
        break;
    default:
        if (!s_->General(in.Frame(), image, why))
            return false;
        break;
    }
    out = std::move(image);
    return true;
}
