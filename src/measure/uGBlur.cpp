#include "measure/uGBlur.h"

#include "measure/Rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr int MaxHalfWidth = 100;

// Every accumulator of the blur adds in extended precision and keeps the sum as a double.
inline double AddExtended(double acc, long double term)
{
    return static_cast<double>(static_cast<long double>(acc) + term);
}

int UsedHalfWidth(const BlurKernel& kernel)
{
    return std::min<int>(kernel.HalfWidth, MaxHalfWidth);
}

// The kernel window in double, with running sums for the edge weights.
//
// Why it may be used: every tap is a whole multiple of the finest last bit u among the
// taps, and so is every product of a tap with a byte and every sum of such products. All
// of them are non-negative and at most 255 times the sum of the taps; while that bound is
// below 2^53 u, each of these values is a double, so every addition of the line blur, made
// in extended precision and stored as double, is exact. The accumulated value is then the
// exact weighted sum of the line, whatever the order of its terms, and the taps that fall
// beyond an end of the line may be added up first into one weight for the end pixel.
struct ExactKernel
{
    int Half = 0;
    double Taps[2 * MaxHalfWidth + 1] = {};
    double Upto[2 * MaxHalfWidth + 1] = {}; // sum of Tap(-Half .. m) at [m + MaxHalfWidth]
    double Total = 0;

    double Tap(int k) const { return Taps[k + MaxHalfWidth]; }
    double SumUpTo(int m) const
    {
        if (m < -Half)
            return 0;
        if (m >= Half)
            return Total;
        return Upto[m + MaxHalfWidth];
    }
};

bool MakeExactKernel(const BlurKernel& kernel, ExactKernel& exact)
{
    const int half = UsedHalfWidth(kernel);
    int finest = 0;
    bool anyTap = false;
    for (int k = -half; k <= half; ++k) {
        const float tap = kernel.Tap(k);
        if (!(tap >= 0.0f) || std::isinf(tap))
            return false;
        if (tap == 0.0f)
            continue;
        int exponent = 0;
        std::frexp(tap, &exponent);
        const int lastBit = std::max(exponent - 24, -149);
        finest = anyTap ? std::min(finest, lastBit) : lastBit;
        anyTap = true;
    }
    constexpr uint64_t Limit = ((uint64_t(1) << 53) - 1) / 255;
    uint64_t units = 0;
    for (int k = -half; k <= half && anyTap; ++k) {
        const long double multiple = std::ldexp(static_cast<long double>(kernel.Tap(k)), -finest);
        if (multiple > static_cast<long double>(Limit))
            return false;
        units += static_cast<uint64_t>(multiple);
        if (units > Limit)
            return false;
    }
    exact.Half = half;
    double sum = 0;
    for (int k = -half; k <= half; ++k) {
        exact.Taps[k + MaxHalfWidth] = kernel.Tap(k);
        sum += kernel.Tap(k);
        exact.Upto[k + MaxHalfWidth] = sum;
    }
    exact.Total = sum;
    return true;
}

// For each output of a line of last + 1 pixels: the weight of pixel 0 and of pixel last,
// each the sum of every tap that reads that end pixel.
struct EdgeWeights
{
    std::vector<double> First, Last;

    EdgeWeights(const ExactKernel& kernel, int32_t last)
        : First(static_cast<size_t>(std::max(last + 1, 0)))
        , Last(First.size())
    {
        for (int32_t i = 0; i <= last; ++i) {
            if (last == 0) {
                First[0] = kernel.Total;
                continue;
            }
            First[i] = i <= kernel.Half ? kernel.Total - kernel.SumUpTo(i - 1) : 0.0;
            Last[i] = i - last >= -kernel.Half ? kernel.SumUpTo(i - last) : 0.0;
        }
    }
};

void BlurLineExact(uint8_t* line, int32_t last, const ExactKernel& kernel, const EdgeWeights& edges,
    uint8_t* buffer)
{
    if (last < 0)
        return;
    const uint8_t* end = line + 3 * last;
    for (int32_t i = 0; i <= last; ++i) {
        const double wFirst = edges.First[i];
        double a0 = line[0] * wFirst;
        double a1 = line[1] * wFirst;
        double a2 = line[2] * wFirst;
        if (last > 0) {
            const double wLast = edges.Last[i];
            a0 += end[0] * wLast;
            a1 += end[1] * wLast;
            a2 += end[2] * wLast;
            const int32_t from = std::max<int32_t>(1, i - kernel.Half);
            const int32_t to = std::min<int32_t>(last - 1, i + kernel.Half);
            // Two chains of sums halve the wait on each addition; exact sums allow any order.
            double b0 = 0, b1 = 0, b2 = 0;
            int32_t j = from;
            for (; j + 1 <= to; j += 2) {
                const double w = kernel.Tap(i - j);
                const double v = kernel.Tap(i - j - 1);
                const uint8_t* p = line + 3 * j;
                a0 += p[0] * w;
                a1 += p[1] * w;
                a2 += p[2] * w;
                b0 += p[3] * v;
                b1 += p[4] * v;
                b2 += p[5] * v;
            }
            if (j <= to) {
                const double w = kernel.Tap(i - j);
                const uint8_t* p = line + 3 * j;
                a0 += p[0] * w;
                a1 += p[1] * w;
                a2 += p[2] * w;
            }
            a0 += b0;
            a1 += b1;
            a2 += b2;
        }
        uint8_t* out = buffer + 3 * i;
        out[0] = static_cast<uint8_t>(ClampToByte(0, 255, a0));
        out[1] = static_cast<uint8_t>(ClampToByte(0, 255, a1));
        out[2] = static_cast<uint8_t>(ClampToByte(0, 255, a2));
    }
    std::memcpy(line, buffer, 3 * (static_cast<size_t>(last) + 1));
}

// Lines up to this length are blurred as a product with their whole weight matrix.
constexpr int32_t MaxMatrixLine = 64;

// Weight[j * Stride + i]: how much pixel j of a line of N pixels gives output i, the edge
// weights included, so that output i is the sum over j of that weight times pixel j. Rows
// are padded with zero weights to whole groups of four outputs.
struct LineMatrix
{
    int32_t N = 0;
    int32_t Stride = 0;
    std::vector<double> Weight;

    LineMatrix(const ExactKernel& kernel, const EdgeWeights& edges, int32_t last)
        : N(last + 1)
        , Stride((N + 3) / 4 * 4)
        , Weight(static_cast<size_t>(N) * static_cast<size_t>(Stride), 0.0)
    {
        for (int32_t i = 0; i <= last; ++i) {
            if (last == 0) {
                Weight[0] = edges.First[0];
                continue;
            }
            Weight[static_cast<size_t>(i)] = edges.First[i];
            Weight[static_cast<size_t>(last) * Stride + i] = edges.Last[i];
            for (int32_t j = std::max<int32_t>(1, i - kernel.Half);
                 j <= std::min<int32_t>(last - 1, i + kernel.Half); ++j)
                Weight[static_cast<size_t>(j) * Stride + i] = kernel.Tap(i - j);
        }
    }
};

typedef double V4d __attribute__((vector_size(32)));

// BlurLineExact as a matrix product, four outputs of a channel summed side by side: its sums
// are exact as well, so the bytes are the same. Built for AVX2 where the processor has it;
// the tests hold it to the literal blur.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void BlurLineMatrix(uint8_t* line, const LineMatrix& matrix)
{
    const int32_t n = matrix.N;
    const int32_t groups = matrix.Stride / 4;
    V4d b[MaxMatrixLine / 4], g[MaxMatrixLine / 4], r[MaxMatrixLine / 4];
    for (int32_t q = 0; q < groups; ++q)
        b[q] = g[q] = r[q] = V4d {};
    for (int32_t j = 0; j < n; ++j) {
        const double* w = matrix.Weight.data() + static_cast<size_t>(j) * matrix.Stride;
        const V4d p0 = V4d {} + line[3 * j], p1 = V4d {} + line[3 * j + 1],
                  p2 = V4d {} + line[3 * j + 2];
        for (int32_t q = 0; q < groups; ++q) {
            V4d wq;
            std::memcpy(&wq, w + 4 * q, sizeof wq);
            b[q] += p0 * wq;
            g[q] += p1 * wq;
            r[q] += p2 * wq;
        }
    }
    // ClampToByte, here so that it is built for the same processor.
    auto byte = [](double v) -> uint8_t { return v > 255 ? 255 : (!(v >= 0) ? 0 : uint8_t(v)); };
    for (int32_t i = 0; i < n; ++i) {
        line[3 * i] = byte(b[i / 4][i % 4]);
        line[3 * i + 1] = byte(g[i / 4][i % 4]);
        line[3 * i + 2] = byte(r[i / 4][i % 4]);
    }
}

// The row pass over the row table, then the column pass through the column buffer.
template <typename LineBlur>
void RunPasses(const std::vector<uint8_t*>& rows, int32_t width, LineBlur&& blurLine)
{
    const int32_t height = static_cast<int32_t>(rows.size());
    std::vector<uint8_t> buffer(3 * static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y)
        blurLine(rows[y], width - 1, buffer.data());
    buffer.resize(3 * static_cast<size_t>(height));
    std::vector<uint8_t> column(3 * static_cast<size_t>(height));
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&column[3 * y], rows[y] + 3 * x, 3);
        blurLine(column.data(), height - 1, buffer.data());
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(rows[y] + 3 * x, &column[3 * y], 3);
    }
}

// The kernel of the last radius with what the exact line blur derives from it: the
// system blurs at one radius only, so the 201 exponentials are taken once, not per call.
struct PreparedBlur
{
    double Radius = 0;
    bool Built = false;
    BlurKernel Kernel;
    bool Exact = false;
    ExactKernel ExactTaps;
    // Edge weights of two line lengths (a patch's rows and columns), with the weight matrix
    // of a short line. A miss replaces the slot not handed out last, so the other pass's
    // weights stay valid through one call.
    struct Line
    {
        int32_t Last;
        EdgeWeights Edges;
        std::optional<LineMatrix> Matrix;
    };
    mutable std::array<std::optional<Line>, 2> Lines;
    mutable size_t LastUsed = 1;

    const Line& LineFor(int32_t last) const
    {
        for (size_t i = 0; i < Lines.size(); ++i)
            if (Lines[i] && Lines[i]->Last == last) {
                LastUsed = i;
                return *Lines[i];
            }
        LastUsed = 1 - LastUsed;
        Line& line = Lines[LastUsed].emplace(Line { last, EdgeWeights(ExactTaps, last), {} });
        if (last >= 0 && last < MaxMatrixLine)
            line.Matrix.emplace(ExactTaps, line.Edges, last);
        return line;
    }
};

const PreparedBlur& PreparedFor(double radius)
{
    thread_local PreparedBlur prepared;
    if (!prepared.Built || std::memcmp(&prepared.Radius, &radius, sizeof radius) != 0) {
        prepared.Radius = radius;
        prepared.Built = true;
        prepared.Lines = {};
        BuildBlurKernel(prepared.Kernel, radius, 255, 1);
        prepared.Exact = MakeExactKernel(prepared.Kernel, prepared.ExactTaps);
    }
    return prepared;
}

} // namespace

void BuildBlurKernel(BlurKernel& kernel, double radius, double largest, double step)
{
    // A blur of no width (the system never asks for one) leaves every pixel as it is.
    if (!(radius > 0)) {
        kernel = BlurKernel {};
        kernel.Tap(0) = 1.0f;
        return;
    }
    for (int i = -MaxHalfWidth; i <= MaxHalfWidth; ++i) {
        const double t = static_cast<double>(static_cast<long double>(i) / radius);
        const long double tx = t;
        kernel.Tap(i) = static_cast<float>(std::exp(-tx * tx / 2));
    }
    double sum = 0;
    for (int i = -MaxHalfWidth; i <= MaxHalfWidth; ++i)
        sum = AddExtended(sum, kernel.Tap(i));
    for (int i = -MaxHalfWidth; i <= MaxHalfWidth; ++i)
        kernel.Tap(i) = static_cast<float>(kernel.Tap(i) / static_cast<long double>(sum));

    const double threshold = static_cast<double>(step / (2 * static_cast<long double>(largest)));
    int half = MaxHalfWidth;
    double tail = 0;
    while (tail < threshold && half > 1) {
        tail = AddExtended(tail, 2 * static_cast<long double>(kernel.Tap(half)));
        --half;
    }
    kernel.HalfWidth = static_cast<uint8_t>(half);

    double windowSum = 0;
    for (int i = -half; i <= half; ++i)
        windowSum = AddExtended(windowSum, kernel.Tap(i));
    for (int i = -half; i <= half; ++i)
        kernel.Tap(i) = static_cast<float>(kernel.Tap(i) / static_cast<long double>(windowSum));
}

void BlurLine(uint8_t* line, int32_t last, const BlurKernel& kernel, uint8_t* buffer)
{
    if (last < 0)
        return;
    const int half = UsedHalfWidth(kernel);
    for (int32_t i = 0; i <= last; ++i) {
        double acc[3] = { 0, 0, 0 };
        for (int k = -half; k <= half; ++k) {
            const uint8_t* source = line + 3 * ClampIndex(0, last, i - k);
            const long double tap = kernel.Tap(k);
            for (int c = 0; c < 3; ++c)
                acc[c] = AddExtended(acc[c], source[c] * tap);
        }
        for (int c = 0; c < 3; ++c)
            buffer[3 * i + c] = static_cast<uint8_t>(ClampToByte(0, 255, acc[c]));
    }
    std::memcpy(line, buffer, 3 * (static_cast<size_t>(last) + 1));
}

int32_t ClampIndex(int32_t lower, int32_t upper, int32_t value)
{
    if (value > upper)
        return upper;
    if (value < lower)
        return lower;
    return value;
}

int32_t ClampToByte(int32_t lower, int32_t upper, double value)
{
    if (value > upper)
        return upper;
    // NaN lands here too, so that a broken kernel still gives a defined byte.
    if (!(value >= lower))
        return lower;
    return static_cast<int32_t>(value);
}

void GBlur(QImage& image, double radius)
{
    // Qt holds an image of width or height 0 as a null image: nothing to blur.
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_BGR888)
        throw GBlurError("GBlur может работать только с 24-битными изображениями");

    const PreparedBlur& blur = PreparedFor(radius);

    const int32_t width = image.width();
    const int32_t height = image.height();
    std::vector<uint8_t*> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        rows[y] = image.scanLine(y);

    if (blur.Exact) {
        const PreparedBlur::Line& rowLine = blur.LineFor(width - 1);
        const PreparedBlur::Line& columnLine = blur.LineFor(height - 1);
        RunPasses(rows, width, [&](uint8_t* line, int32_t last, uint8_t* buffer) {
            const PreparedBlur::Line& l = last == width - 1 ? rowLine : columnLine;
            if (l.Matrix)
                BlurLineMatrix(line, *l.Matrix);
            else
                BlurLineExact(line, last, blur.ExactTaps, l.Edges, buffer);
        });
    } else {
        RunPasses(rows, width, [&](uint8_t* line, int32_t last, uint8_t* buffer) {
            BlurLine(line, last, blur.Kernel, buffer);
        });
    }
}

void AverageBitmaps(QImage& A, QImage& B)
{
    if (A.isNull())
        return;
    if (B.width() < A.width() || B.height() < A.height())
        throw std::invalid_argument("AverageBitmaps: второе изображение меньше первого");
    if (A.format() != QImage::Format_BGR888)
        A.convertTo(QImage::Format_BGR888);
    if (B.format() != QImage::Format_BGR888)
        B.convertTo(QImage::Format_BGR888);
    const int bytes = A.width() * 3;
    for (int y = 0; y < A.height(); ++y) {
        uint8_t* a = A.scanLine(y);
        const uint8_t* b = B.constScanLine(y);
        for (int x = 0; x < bytes; ++x)
            a[x] = static_cast<uint8_t>(MeanToEven(a[x], b[x]));
    }
}

namespace {

// The hue in degrees, 0 up to 360 (300 for a grey), in the extended precision RgbToHue rounds.
long double HueDegrees(uint8_t R, uint8_t G, uint8_t B)
{
    const int max = std::max({ R, G, B });
    const int min = std::min({ R, G, B });
    const int d = max - min;
    const long double s = max == 0 ? 0.0L : static_cast<long double>(d) * 255 / max;
    long double h;
    if (s == 0)
        h = -1;
    else if (R == max)
        h = static_cast<long double>(G - B) / d;
    else if (G == max)
        h = static_cast<long double>(B - R) / d + 2;
    else
        h = static_cast<long double>(R - G) / d + 4;
    h = h * 60;
    if (h < 0)
        h = h + 360;
    return h;
}

} // namespace

void RgbToHue(uint8_t R, uint8_t G, uint8_t B, int32_t& Hue255, int32_t& Hue360)
{
    const long double h = HueDegrees(R, G, B);
    Hue360 = RoundToInt32(h);
    Hue255 = RoundToInt32(h * 255 / 360);
}

double RgbToHueUnrounded(uint8_t R, uint8_t G, uint8_t B)
{
    return static_cast<double>(HueDegrees(R, G, B));
}
