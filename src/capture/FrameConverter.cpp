/*
 * Turns GStreamer samples into BGR pictures, at once or on demand. Convert always makes the whole
 * picture: JPEG through Qt, packed 4:2:2 and BGR by the loops here, other raw formats through
 * GstVideoConverter. Take keeps a packed or BGR sample mapped inside RawPixels and converts only
 * what is read, and hands the rest to Convert. The whole-frame, block and point paths must keep
 * the same integer arithmetic, or one frame would show different colours to different readers.
 * State caches the colour matrix and the general converter between frames without a lock, so calls
 * on one converter must not overlap.
 */
#include "capture/FrameConverter.h"

#include "gst/GstHolders.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Fixed-point Y'CbCr to R'G'B' for one colour matrix and range, 16 fraction bits.
// Packed 4:2:2 is what most cameras send raw; this path works on eight pixels at a
// time and costs a fraction of the general converter, which keeps the monitoring
// CPU low.
struct YuvMatrix
{
    // The matrix and range the factors below were built for; MatrixFor compares them with each
    // frame's.
    GstVideoColorMatrix Matrix = GST_VIDEO_COLOR_MATRIX_UNKNOWN;
    GstVideoColorRange Range = GST_VIDEO_COLOR_RANGE_UNKNOWN;
    bool Built = false;
    int32_t YOffset = 16;
    // Factors times 65536, with the green ones negative. For the 16..235 range Y is 65536 × 255 /
    // 219 = 76309, so luma 235 comes out as 255 and luma 16 as 0.
    int32_t Y = 0, Rv = 0, Gu = 0, Gv = 0, Bu = 0;

    void Build(GstVideoColorMatrix matrix, GstVideoColorRange range)
    {
        Matrix = matrix;
        Range = range;
        Built = true;
        double kr = 0.299, kb = 0.114;
        // A matrix without such weights, an unknown one for example, falls back to the BT.601
        // values.
        if (!gst_video_color_matrix_get_Kr_Kb(matrix, &kr, &kb)) {
            kr = 0.299;
            kb = 0.114;
        }
        const double kg = 1.0 - kr - kb;
        gint offset[GST_VIDEO_MAX_COMPONENTS];
        gint scale[GST_VIDEO_MAX_COMPONENTS];
        // Any range other than full 0..255, unknown included, is treated as 16..235.
        const GstVideoColorRange r
            = range == GST_VIDEO_COLOR_RANGE_0_255 ? range : GST_VIDEO_COLOR_RANGE_16_235;
        // AYUV stands in for the frame's own format because it has 8 bits a component: index 0 is
        // luma and index 1 is chroma, giving scales of 219 and 224, or 255 for both at full range.
        gst_video_color_range_offsets(
            r, gst_video_format_get_info(GST_VIDEO_FORMAT_AYUV), offset, scale);
        const double one = 65536.0 * 255.0;
        YOffset = offset[0];
        Y = int32_t(std::lround(one / scale[0]));
        Rv = int32_t(std::lround(one * 2.0 * (1.0 - kr) / scale[1]));
        Gu = int32_t(std::lround(-one * 2.0 * kb * (1.0 - kb) / kg / scale[1]));
        Gv = int32_t(std::lround(-one * 2.0 * kr * (1.0 - kr) / kg / scale[1]));
        Bu = int32_t(std::lround(one * 2.0 * (1.0 - kb) / scale[1]));
    }
};

// The numbers are sizes in bytes, so a V8i holds eight 32-bit values. The compiler splits the
// 32-byte types where the processor has only narrower registers.
typedef int32_t V8i __attribute__((vector_size(32)));
typedef uint32_t V8u __attribute__((vector_size(32)));
typedef uint32_t V4u __attribute__((vector_size(16)));
typedef uint16_t V8u16 __attribute__((vector_size(16)));
typedef uint8_t V32u8 __attribute__((vector_size(32)));

// Expects 16 fraction bits with the rounding half already added. A negative value stays negative
// through the shift and becomes 0.
inline uint8_t Clamp8(int32_t v)
{
    v >>= 16;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// How a 4:2:2 layout packs each 16-bit word: luma in the low or the high byte, and
// whether the first chroma byte of a macropixel is U or V.
struct Packed422
{
    bool LumaHigh;
    bool VFirst;
};

// Eight pixels at a time in the same integer arithmetic as the scalar tail, so that
// both give the same bytes; built for AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void ConvertPacked422(const GstVideoFrame* frame, Packed422 p, const YuvMatrix& m, QImage& out)
{
    const int w = GST_VIDEO_FRAME_WIDTH(frame);
    const int h = GST_VIDEO_FRAME_HEIGHT(frame);
    const auto* base = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    // Fetched once, as bits() detaches a shared image. The image must already be BGR888 and as
    // large as the frame, since the loops take their bounds from the frame.
    uint8_t* bits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    const int32_t round = 1 << 15;
    // Byte places within a four-byte macropixel, used by the scalar tail. YUY2 has luma at 0 and
    // 2, U at 1 and V at 3; UYVY has luma at 1 and 3, U at 0 and V at 2; YVYU is YUY2 with U and V
    // exchanged.
    const int at[2] = { p.LumaHigh ? 1 : 0, p.LumaHigh ? 3 : 2 };
    const int uAt = (p.LumaHigh ? 0 : 1) + (p.VFirst ? 2 : 0);
    const int vAt = (p.LumaHigh ? 0 : 1) + (p.VFirst ? 0 : 2);
    V8i b, g, r;
    auto clamp = [](V8i& v) {
        v >>= 16;
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
    };

    for (int row = 0; row < h; ++row) {
        const uint8_t* in = base + ptrdiff_t(row) * stride;
        uint8_t* o = bits + row * outStride;
        int x = 0;
        // Runs only while eight whole pixels remain, so the 16 bytes read and the 24 written stay
        // inside the row.
        for (; x + 8 <= w; x += 8, in += 16, o += 24) {
            V8u16 words;
            std::memcpy(&words, in, sizeof words);
            const V8u16 luma = p.LumaHigh ? V8u16(words >> 8) : V8u16(words & 0xFF);
            // Seen as four 32-bit values, each holds the two chroma samples of one macropixel, the
            // first in the low half. This relies on a little-endian processor, as does the split
            // into high and low bytes above.
            const V4u chroma = V4u(p.LumaHigh ? V8u16(words & 0xFF) : V8u16(words >> 8));
            const V4u first = chroma & 0xFFFF, second = chroma >> 16;
            const V4u cu = p.VFirst ? second : first, cv = p.VFirst ? first : second;
            // Each chroma sample is repeated for both pixels of its pair, without smoothing, just
            // as the scalar code uses it. The cast to signed comes before the 128 is taken off, so
            // that values below it turn negative.
            const V8i du = V8i(__builtin_shufflevector(cu, cu, 0, 0, 1, 1, 2, 2, 3, 3)) - 128;
            const V8i dv = V8i(__builtin_shufflevector(cv, cv, 0, 0, 1, 1, 2, 2, 3, 3)) - 128;
            const V8i l = (__builtin_convertvector(luma, V8i) - m.YOffset) * m.Y + round;
            b = l + du * m.Bu;
            g = l + du * m.Gu + dv * m.Gv;
            r = l + dv * m.Rv;
            clamp(b);
            clamp(g);
            clamp(r);
            // After the clamps each channel fits in a byte, so a pixel lies in memory as B, G, R,
            // 0. The shuffle closes up the colour bytes and moves the eight zeros to the end,
            // where the 24-byte copy leaves them out.
            const V32u8 px = V32u8(b | (g << 8) | (r << 16));
            const V32u8 packed = __builtin_shufflevector(px, px, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13,
                14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30, 3, 7, 11, 15, 19, 23, 27, 31);
            std::memcpy(o, &packed, 24);
        }
        // The last pixels, fewer than eight, two at a time. With an odd width the final macropixel
        // gives only its first pixel, which the test on x + k ensures.
        for (; x < w; x += 2, in += 4, o += 6) {
            const int32_t du = in[uAt] - 128, dv = in[vAt] - 128;
            const int32_t cb = du * m.Bu, cg = du * m.Gu + dv * m.Gv, cr = dv * m.Rv;
            for (int k = 0; k < 2 && x + k < w; ++k) {
                const int32_t l = (in[at[k]] - m.YOffset) * m.Y + round;
                o[3 * k] = Clamp8(l + cb);
                o[3 * k + 1] = Clamp8(l + cg);
                o[3 * k + 2] = Clamp8(l + cr);
            }
        }
    }
}

void CopyBgr(const GstVideoFrame* frame, QImage& out)
{
    const int w = GST_VIDEO_FRAME_WIDTH(frame);
    const int h = GST_VIDEO_FRAME_HEIGHT(frame);
    const auto* base = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    // Copied row by row because the frame and the image may pad their rows differently.
    for (int row = 0; row < h; ++row)
        std::memcpy(out.scanLine(row), base + ptrdiff_t(row) * stride, size_t(w) * 3);
}

// One pixel of a packed 4:2:2 row in the same integer arithmetic as the eight-pixel path.
inline void Packed422Pixel(const uint8_t* row, int x, Packed422 p, const YuvMatrix& m, uint8_t* o)
{
    // Pixel 5 of a YUY2 row belongs to the macropixel at byte 8 and has its luma at byte 10.
    // Finding the macropixel from x itself lets a block start on an odd column and still use the
    // right chroma.
    const uint8_t* in = row + 4 * (x >> 1);
    const int uAt = (p.LumaHigh ? 0 : 1) + (p.VFirst ? 2 : 0);
    const int vAt = (p.LumaHigh ? 0 : 1) + (p.VFirst ? 0 : 2);
    const int lumaAt = (p.LumaHigh ? 1 : 0) + 2 * (x & 1);
    const int32_t du = in[uAt] - 128, dv = in[vAt] - 128;
    const int32_t l = (in[lumaAt] - m.YOffset) * m.Y + (1 << 15);
    o[0] = Clamp8(l + du * m.Bu);
    o[1] = Clamp8(l + du * m.Gu + dv * m.Gv);
    o[2] = Clamp8(l + dv * m.Rv);
}

// Points of a packed 4:2:2 row as 0xffRRGGBB, eight at a time in the integer arithmetic of
// Packed422Pixel, which the tests hold it to. at[i] is the byte offset of point i's 4-byte
// macropixel and shift[i] where its luma lies in that word read little-endian; built for
// AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void Packed422Sampled(const uint8_t* row, const int32_t* at, const uint32_t* shift, int n,
    Packed422 p, const YuvMatrix& m, QRgb* out)
{
    // The byte places turned into bit shifts of the little-endian word: for YUY2, U is at 8 and V
    // at 24.
    const uint32_t uShift = 8 * uint32_t((p.LumaHigh ? 0 : 1) + (p.VFirst ? 2 : 0));
    const uint32_t vShift = 8 * uint32_t((p.LumaHigh ? 0 : 1) + (p.VFirst ? 0 : 2));
    auto clamp = [](V8i& v) {
        v >>= 16;
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
    };
    // Copied with memcpy because row + offset need not be aligned for a 32-bit read.
    auto word = [row](int32_t offset) {
        uint32_t w;
        std::memcpy(&w, row + offset, sizeof w);
        return w;
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // One load per point, built element by element: small stores read back as one
        // vector would stall.
        const int32_t* a = at + i;
        const V8u words = { word(a[0]), word(a[1]), word(a[2]), word(a[3]), word(a[4]), word(a[5]),
            word(a[6]), word(a[7]) };
        V8u shifts;
        std::memcpy(&shifts, shift + i, sizeof shifts);
        // Each lane has its own shift, as neighbouring points may be the first or the second pixel
        // of their macropixel.
        const V8i luma = V8i((words >> shifts) & 0xFF);
        const V8i du = V8i((words >> uShift) & 0xFF) - 128;
        const V8i dv = V8i((words >> vShift) & 0xFF) - 128;
        const V8i l = (luma - m.YOffset) * m.Y + (1 << 15);
        V8i b = l + du * m.Bu;
        V8i g = l + du * m.Gu + dv * m.Gv;
        V8i r = l + dv * m.Rv;
        clamp(b);
        clamp(g);
        clamp(r);
        // Here blue sits in the low byte of each word, which makes the word 0xffRRGGBB without any
        // shuffling.
        const V8u px = V8u(b | (g << 8) | (r << 16)) | 0xFF000000u;
        std::memcpy(out + i, &px, sizeof px);
    }
    // The points left over, fewer than eight, with the same factors and rounding, so a point's
    // colour does not depend on its place in the list.
    for (; i < n; ++i) {
        const uint32_t w = word(at[i]);
        const int32_t du = int32_t((w >> uShift) & 0xFF) - 128;
        const int32_t dv = int32_t((w >> vShift) & 0xFF) - 128;
        const int32_t y = (int32_t((w >> shift[i]) & 0xFF) - m.YOffset) * m.Y + (1 << 15);
        out[i]
            = qRgb(Clamp8(y + dv * m.Rv), Clamp8(y + du * m.Gu + dv * m.Gv), Clamp8(y + du * m.Bu));
    }
}

// A raw sample held mapped, converted only where it is read. Packed 4:2:2 and BGR,
// the formats whose pixels can be reached one by one.
class RawPixels : public FramePixels
{
public:
    RawPixels(GstSamplePtr sample, const GstVideoInfo& info, bool bgr, Packed422 packing,
        const YuvMatrix& matrix)
        : sample_(std::move(sample))
        , info_(info)
        , map_(&info_, gst_sample_get_buffer(sample_.get()), GST_MAP_READ)
        , bgr_(bgr)
        , packing_(packing)
        , matrix_(matrix)
    {
    }
    // Must be true before anything is read; Take checks it before it hands the object out.
    bool Mapped() const { return map_.Mapped(); }

    QSize Size() const override
    {
        return { GST_VIDEO_INFO_WIDTH(&info_), GST_VIDEO_INFO_HEIGHT(&info_) };
    }
    // Converted once and then shared, so the same frame is the same image to every reader
    // (the evidence video tells a frame it has taken by it).
    QImage Whole() const override
    {
        // Readers on several threads may ask at once: one converts and the others wait for its
        // result. If the image cannot be allocated, whole_ stays null and later calls return that
        // null image without another attempt.
        std::call_once(wholeOnce_, [this] {
            QImage image(Size(), QImage::Format_BGR888);
            if (image.isNull())
                return;
            if (bgr_)
                CopyBgr(Frame(), image);
            else
                ConvertPacked422(Frame(), packing_, matrix_, image);
            whole_ = std::move(image);
        });
        return whole_;
    }
    // Has no bounds check, so the block must lie inside the frame and each row of out must have
    // room for 3 × w bytes.
    void ReadBlock(int x, int y, int w, int h, uint8_t* out, qsizetype stride) const override
    {
        for (int row = 0; row < h; ++row) {
            const uint8_t* in = Row(y + row);
            uint8_t* o = out + row * stride;
            if (bgr_) {
                std::memcpy(o, in + 3 * x, size_t(w) * 3);
                continue;
            }
            for (int i = 0; i < w; ++i)
                Packed422Pixel(in, x + i, packing_, matrix_, o + 3 * i);
        }
    }
    void ReadPoints(const int* xs, int n, int y, QRgb* out) const override
    {
        const uint8_t* in = Row(y);
        for (int i = 0; i < n; ++i) {
            uint8_t o[3];
            if (bgr_)
                std::memcpy(o, in + 3 * xs[i], 3);
            else
                Packed422Pixel(in, xs[i], packing_, matrix_, o);
            out[i] = qRgb(o[2], o[1], o[0]);
        }
    }
    void ReadSampled(
        const std::vector<int>& xs, const std::vector<int>& ys, QImage& out) const override
    {
        // BGR needs no colour arithmetic, so the base class's version serves it.
        if (bgr_) {
            FramePixels::ReadSampled(xs, ys, out);
            return;
        }
        // Where each column lies, once for all the rows (a few hundred entries a frame).
        std::vector<int32_t> at(xs.size());
        std::vector<uint32_t> shift(xs.size());
        const uint32_t luma = packing_.LumaHigh ? 1 : 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            // Column 5 gives byte 8, with shift 16 for YUY2 and 24 for UYVY.
            at[i] = 4 * (xs[i] >> 1);
            shift[i] = 8 * (luma + 2 * uint32_t(xs[i] & 1));
        }
        // The fetch ahead covers the span from the first to the last column in steps of 64 bytes,
        // which suits columns in rising order; another order would change only the speed. The test
        // for empty columns guards front() and back().
        for (size_t r = 0; r < ys.size(); ++r) {
            // The source's thread wrote the frame, so its rows are far from this core's cache:
            // the next row is asked for while this one converts.
            if (r + 1 < ys.size() && !at.empty())
                for (const uint8_t *next = Row(ys[r + 1]), *p = next + at.front();
                     p <= next + at.back() + 3; p += 64)
                    __builtin_prefetch(p);
            Packed422Sampled(Row(ys[r]), at.data(), shift.data(), int(xs.size()), packing_, matrix_,
                reinterpret_cast<QRgb*>(out.scanLine(int(r))));
        }
    }

private:
    // The cast is there only to call Frame() from const methods; the buffer is mapped for reading,
    // and nothing here writes to it.
    const GstVideoFrame* Frame() const { return const_cast<GstVideoFrameMap&>(map_).Frame(); }
    const uint8_t* Row(int y) const
    {
        const GstVideoFrame* f = Frame();
        return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(f, 0))
            + ptrdiff_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(f, 0);
    }

    // The order of these three members matters: map_ is built from sample_ and info_, so they must
    // be declared before it. On destruction the buffer is then unmapped before the sample is
    // released.
    GstSamplePtr sample_;
    GstVideoInfo info_;
    GstVideoFrameMap map_;
    bool bgr_;
    Packed422 packing_;
    // A copy, because the converter may rebuild its own matrix for a later frame while this one is
    // still held.
    YuvMatrix matrix_;
    mutable std::once_flag wholeOnce_;
    mutable QImage whole_;
};

// The formats read pixel by pixel, and how: BGR as it is, or a packing of 4:2:2.
bool ReachablePixels(GstVideoFormat format, bool& bgr, Packed422& packing)
{
    // Set on every path, while packing is left as it was for a format that is refused.
    bgr = false;
    switch (format) {
    case GST_VIDEO_FORMAT_YUY2:
        packing = { false, false };
        return true;
    case GST_VIDEO_FORMAT_UYVY:
        packing = { true, false };
        return true;
    case GST_VIDEO_FORMAT_YVYU:
        packing = { false, true };
        return true;
    case GST_VIDEO_FORMAT_BGR:
        bgr = true;
        packing = { false, false };
        return true;
    default:
        return false;
    }
}

// Returns false in each case, so a caller can store the reason and leave in one statement; why may
// be null.
bool Fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

struct FrameConverter::State
{
    YuvMatrix Matrix;

    const YuvMatrix& MatrixFor(const GstVideoInfo& info)
    {
        const GstVideoColorimetry& cm = info.colorimetry;
        // Rebuilt only when the stream's matrix or range changes. The reference returned is to the
        // member, so it shows the new factors after a rebuild.
        if (!Matrix.Built || Matrix.Matrix != cm.matrix || Matrix.Range != cm.range)
            Matrix.Build(cm.matrix, cm.range);
        return Matrix;
    }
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
        outInfo.size = gsize(out.bytesPerLine()) * gsize(h);
        // A converter fits one exact pair of formats, row length included, so it is kept while
        // both stay equal and replaced when either changes.
        if (!Converter || !gst_video_info_is_equal(&ConverterIn, info)
            || !gst_video_info_is_equal(&ConverterOut, &outInfo)) {
            // The new converter takes ownership of config. Without dithering, equal input colours
            // give equal output colours.
            GstStructure* config = gst_structure_new("GstVideoConverter",
                GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD,
                GST_VIDEO_DITHER_NONE, GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr);
            Converter.reset(
                gst_video_converter_new(const_cast<GstVideoInfo*>(info), &outInfo, config));
            if (!Converter)
                return Fail(why,
                    QStringLiteral("no conversion from %1 to BGR")
                        .arg(QString::fromUtf8(
                            gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(info)))));
            // Stored only after success; a failed attempt leaves Converter null, so the next frame
            // tries again.
            ConverterIn = *info;
            ConverterOut = outInfo;
        }
        // Wraps the image's own memory without copying. No release function is given, so the image
        // keeps its memory, and it must outlive the buffer and the mapping, which both end with
        // this call.
        GstBufferPtr wrapped(gst_buffer_new_wrapped_full(
            GstMemoryFlags(0), out.bits(), outInfo.size, 0, outInfo.size, nullptr, nullptr));
        GstVideoFrameMap target(&outInfo, wrapped.get(), GST_MAP_WRITE);
        if (!target.Mapped())
            return Fail(why, QStringLiteral("the image could not be mapped"));
        gst_video_converter_frame(Converter.get(), in, target.Frame());
        return true;
    }
};

FrameConverter::FrameConverter()
    : s_(std::make_unique<State>())
{
}
FrameConverter::~FrameConverter() = default;

// On failure out keeps its earlier picture, since it is assigned only as the last step of each
// path.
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
        // Decoding reads straight from the mapped buffer, so map must stay alive across it. The
        // decoder picks its own pixel format, hence the conversion that follows.
        const QImage decoded = QImage::fromData(map.Data(), int(map.Size()), "JPEG");
        if (decoded.isNull())
            return Fail(why, QStringLiteral("the JPEG frame could not be decoded"));
        QImage bgr = decoded.convertToFormat(QImage::Format_BGR888);
        if (bgr.isNull())
            return Fail(why, QStringLiteral("no memory for the frame"));
        out = std::move(bgr);
        return true;
    }
    GstVideoInfo info;
    if (!gst_structure_has_name(s, "video/x-raw") || !gst_video_info_from_caps(&info, caps)) {
        GCharPtr text(gst_caps_to_string(caps));
        return Fail(
            why, QStringLiteral("frames of %1 cannot be taken").arg(QString::fromUtf8(text.get())));
    }
    GstVideoFrameMap in(&info, buffer, GST_MAP_READ);
    if (!in.Mapped())
        return Fail(why, QStringLiteral("the frame could not be mapped"));
    QImage image(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), QImage::Format_BGR888);
    if (image.isNull())
        return Fail(why, QStringLiteral("no memory for the frame"));

    bool bgr = false;
    Packed422 packing {};
    // A format without a direct path goes through the general converter, the slower way but one
    // that covers many more layouts.
    if (!ReachablePixels(GST_VIDEO_INFO_FORMAT(&info), bgr, packing)) {
        if (!s_->General(in.Frame(), image, why))
            return false;
    } else if (bgr) {
        CopyBgr(in.Frame(), image);
    } else {
        ConvertPacked422(in.Frame(), packing, s_->MatrixFor(info), image);
    }
    out = std::move(image);
    return true;
}

bool FrameConverter::Take(GstSample* sample, HeldFrame& out, QString* why)
{
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    GstVideoInfo info;
    bool bgr = false;
    Packed422 packing {};
    // Anything but a sound raw frame of a reachable format goes the whole way at once, with
    // Convert's own reasons for a refusal.
    if (!buffer || !caps || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED)
        || !gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-raw")
        || !gst_video_info_from_caps(&info, caps)
        || !ReachablePixels(GST_VIDEO_INFO_FORMAT(&info), bgr, packing)) {
        // A local image, so that a failed conversion leaves out untouched.
        QImage image;
        if (!Convert(sample, image, why))
            return false;
        out = HeldFrame(std::move(image));
        return true;
    }
    // Takes a reference of its own, so the caller keeps theirs and the buffer stays alive as long
    // as any holder of the frame does. No pixel is converted here.
    auto raw = std::make_shared<RawPixels>(
        GstSamplePtr(gst_sample_ref(sample)), info, bgr, packing, s_->MatrixFor(info));
    if (!raw->Mapped())
        return Fail(why, QStringLiteral("the frame could not be mapped"));
    out = HeldFrame(std::move(raw));
    return true;
}
