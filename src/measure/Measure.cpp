/*
 * Turns marker positions on a preview into blocks of frame pixels, copies those blocks into small
 * BGR patches and reduces a patch to a colour, an index and verdict texts. The rectangle from
 * MarkerSourceRect goes to CutPatch, FourPointRead takes a colour from the patch, and the
 * remaining functions work on colours alone. No state is kept here: the smoothing history belongs
 * to the caller, who passes it to SmoothSample by reference.
 */
#include "measure/Measure.h"

#include "measure/Rounding.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// The side of both the source block and the patch, so CutPatch copies one to one. The 8 in
// BlockStart is half of it and has to change with it.
constexpr int PatchSize = 16;

// One coordinate of a marker's block: (k - 1) * 8 + k * position with k = frame / preview,
// in extended precision in that order, rounded with halves to even.
int32_t BlockStart(int frameSize, int previewSize, int position)
{
    // The sum equals k * (position + 8) - 8, which keeps the block centred on the scaled marker
    // centre. For a 1280 frame, a 640 preview and position 100, k is 2 and the start is 8 + 200 =
    // 208, so the centre 216 is twice 108.
    const long double k = static_cast<long double>(frameSize) / previewSize;
    const long double product = k * position;
    const long double start = (k - 1) * 8 + product;
    const int32_t rounded = RoundToInt32(start);
    // Keeps start + 16 representable for absurd sizes.
    return std::min(rounded, std::numeric_limits<int32_t>::max() - PatchSize);
}

ColorTriple PixelAt(const QImage& image, int x, int y)
{
    // Outside the image a read gives white, as the patches start.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return { 255, 255, 255 };
    const QRgb rgb = image.pixel(x, y);
    return { static_cast<uint8_t>(qRed(rgb)), static_cast<uint8_t>(qGreen(rgb)),
        static_cast<uint8_t>(qBlue(rgb)) };
}

QString ThreeDigits(uint8_t value)
{
    // The value promotes to int, so it is written as digits and not as a character: 7 becomes
    // "007".
    return QString::number(value).rightJustified(3, u'0');
}

} // namespace

SourceRect MarkerSourceRect(
    int frameW, int frameH, int previewW, int previewH, int markerLeft, int markerTop)
{
    // The preview size is a divisor in BlockStart. A frame size of zero is accepted: k is then 0
    // and the block starts at -8.
    if (previewW <= 0 || previewH <= 0)
        throw std::invalid_argument("MarkerSourceRect: размер превью должен быть больше нуля");
    const int32_t left = BlockStart(frameW, previewW, markerLeft);
    const int32_t top = BlockStart(frameH, previewH, markerTop);
    return { left, top, left + PatchSize, top + PatchSize };
}

QImage NewPatch()
{
    QImage patch(PatchSize, PatchSize, QImage::Format_BGR888);
    // CutPatch skips places outside the frame, so this white is what remains there.
    std::memset(patch.bits(), 255, static_cast<size_t>(patch.sizeInBytes()));
    return patch;
}

void CutPatch(const QImage& frame, const SourceRect& rect, QImage& patch)
{
    if (patch.isNull() || frame.isNull())
        return;
    // Taken in 64 bits, as the difference of two int32_t edges can overflow 32.
    const int64_t rectW = int64_t(rect.Right) - rect.Left;
    const int64_t rectH = int64_t(rect.Bottom) - rect.Top;
    if (rectW <= 0 || rectH <= 0)
        return;
    // Done before the overlap test, so a patch of another format comes back as BGR even if no
    // pixel is copied. The three-byte copies below depend on it.
    if (patch.format() != QImage::Format_BGR888)
        patch.convertTo(QImage::Format_BGR888);

    // Each patch pixel takes the frame pixel its place maps to; with equal sizes (always in
    // the system) that is a plain pixel copy.
    const int patchW = patch.width();
    const int patchH = patch.height();
    std::vector<int64_t> sourceX(static_cast<size_t>(patchW));
    std::vector<int64_t> sourceY(static_cast<size_t>(patchH));
    // The division drops remainders: a 32 wide rectangle on a 16 wide patch gives column 5 the
    // pixel Left + 10, an 8 wide one Left + 2.
    for (int x = 0; x < patchW; ++x)
        sourceX[x] = rect.Left + x * rectW / patchW;
    for (int y = 0; y < patchH; ++y)
        sourceY[y] = rect.Top + y * rectH / patchH;

    // Only the frame pixels under the rectangle are read, converted if need be.
    const int64_t x0 = std::max<int64_t>(rect.Left, 0);
    const int64_t y0 = std::max<int64_t>(rect.Top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(rect.Left) + rectW, frame.width());
    const int64_t y1 = std::min<int64_t>(int64_t(rect.Top) + rectH, frame.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    QImage converted;
    const QImage* source = &frame;
    int64_t originX = 0;
    int64_t originY = 0;
    // The converted copy holds the overlap alone, so its first pixel is (x0, y0) of the frame, and
    // the origins shift the frame coordinates to match.
    if (frame.format() != QImage::Format_BGR888) {
        converted = frame.copy(int(x0), int(y0), int(x1 - x0), int(y1 - y0))
                        .convertToFormat(QImage::Format_BGR888);
        source = &converted;
        originX = x0;
        originY = y0;
    }
    for (int y = 0; y < patchH; ++y) {
        const int64_t sy = sourceY[y];
        if (sy < y0 || sy >= y1)
            continue;
        const uint8_t* from = source->constScanLine(int(sy - originY));
        uint8_t* to = patch.scanLine(y);
        for (int x = 0; x < patchW; ++x) {
            // With Left at -4, columns 0 to 3 map to -4..-1 and are skipped, and column 4 takes
            // frame column 0.
            const int64_t sx = sourceX[x];
            if (sx >= x0 && sx < x1)
                std::memcpy(to + 3 * x, from + 3 * (sx - originX), 3);
        }
    }
}

ColorTriple FourPointRead(const QImage& patch)
{
    // For a 16 x 16 patch the points are (4, 4), (12, 4), (12, 12) and (4, 12). In a patch too
    // small for them, the points outside count as white.
    const int cx = patch.width() / 2;
    const int cy = patch.height() / 2;
    const ColorTriple points[4] = { PixelAt(patch, cx - 4, cy - 4), PixelAt(patch, cx + 4, cy - 4),
        PixelAt(patch, cx + 4, cy + 4), PixelAt(patch, cx - 4, cy + 4) };
    int r = 0;
    int g = 0;
    int b = 0;
    for (const ColorTriple& p : points) {
        r += p.R;
        g += p.G;
        b += p.B;
    }
    return { static_cast<uint8_t>(r / 4), static_cast<uint8_t>(g / 4),
        static_cast<uint8_t>(b / 4) };
}

ColorTriple SmoothSample(ColorTriple sample, ColorTriple& prevSample)
{
    const ColorTriple smoothed { static_cast<uint8_t>(MeanToEven(sample.R, prevSample.R)),
        static_cast<uint8_t>(MeanToEven(sample.G, prevSample.G)),
        static_cast<uint8_t>(MeanToEven(sample.B, prevSample.B)) };
    // Storing the smoothed colour, not the raw one, halves the weight of older readings each time:
    // 100 after 50 gives 75, and a further 100 gives 87.5, rounded to 88.
    prevSample = smoothed;
    return smoothed;
}

SampleText MakeSampleText(ColorTriple smoothed)
{
    return { ThreeDigits(smoothed.R), ThreeDigits(smoothed.G), ThreeDigits(smoothed.B) };
}

int32_t RgIndex(ColorTriple smoothed)
{
    // The floor of 1 avoids a division by zero and bounds the index at 25500. For 120, 90, 40 the
    // result is 30 / 40 * 100 = 75.
    const int divisor = smoothed.B < 1 ? 1 : smoothed.B;
    long double q = static_cast<long double>(smoothed.R - smoothed.G) / divisor;
    q = q * 100;
    q = std::fabs(q);
    return RoundToInt32(q);
}

QString SampleVerdict(ColorTriple smoothed)
{
    // One channel is enough, and the limit itself still passes: 250 is normal, 251 is not.
    if (smoothed.R > 250 || smoothed.G > 250 || smoothed.B > 250)
        return QStringLiteral("Много света");
    return QStringLiteral("Норма");
}

QString WhiteVerdict(ColorTriple white)
{
    const int mean = (white.R + white.G + white.B) / 3;
    // Darkness is tested first and wins: 255, 90, 90 has a mean of 145 and counts as too dark
    // despite its red. The mean drops its remainder, so a sum of 449 gives 149 and fails.
    if (mean < 150)
        return QStringLiteral("Мало света");
    if (white.R > 220 || white.G > 220 || white.B > 220)
        return QStringLiteral("Много света");
    return QStringLiteral("Норма");
}

QString BlackVerdict(ColorTriple black)
{
    if (black.R > 10 || black.G > 10 || black.B > 10)
        return QStringLiteral("Мало контр");
    return QStringLiteral("Норма");
}
