#include "measure/HeldFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Which of size frame pixels each of count target pixels shows: the pixel under its centre,
// stepped in 16.16 fixed point exactly as the painter's unsmoothed scaling steps, so that
// the picture is the one the painter made of the whole frame.
void CentreSamples(int size, int count, std::vector<int>& at)
{
    at.resize(size_t(count));
    const double scale = double(count) / size;
    const uint32_t step = uint32_t(int(65536 / scale));
    uint32_t position = uint32_t(std::ceil(0.5 * step)) - 1;
    for (int i = 0; i < count; ++i, position += step)
        at[size_t(i)] = std::min(int(position >> 16), size - 1);
}

} // namespace

QImage FramePixels::Whole() const
{
    const QSize size = Size();
    QImage image(size, QImage::Format_BGR888);
    if (!image.isNull())
        ReadBlock(0, 0, size.width(), size.height(), image.bits(), image.bytesPerLine());
    return image;
}

void FramePixels::ReadSampled(
    const std::vector<int>& xs, const std::vector<int>& ys, QImage& out) const
{
    for (size_t r = 0; r < ys.size(); ++r)
        ReadPoints(xs.data(), int(xs.size()), ys[r], reinterpret_cast<QRgb*>(out.scanLine(int(r))));
}

void FramePixels::Cut(const SourceRect& rect, QImage& patch) const
{
    const int64_t rectW = int64_t(rect.Right) - rect.Left;
    const int64_t rectH = int64_t(rect.Bottom) - rect.Top;
    if (patch.isNull() || rectW <= 0 || rectH <= 0)
        return;
    // A block mapped onto a patch of another size is scaled; only the system's equal sizes
    // are read block-wise.
    if (rectW != patch.width() || rectH != patch.height()) {
        CutPatch(Whole(), rect, patch);
        return;
    }
    if (patch.format() != QImage::Format_BGR888)
        patch.convertTo(QImage::Format_BGR888);
    const QSize size = Size();
    const int64_t x0 = std::max<int64_t>(rect.Left, 0);
    const int64_t y0 = std::max<int64_t>(rect.Top, 0);
    const int64_t x1 = std::min<int64_t>(rect.Right, size.width());
    const int64_t y1 = std::min<int64_t>(rect.Bottom, size.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    ReadBlock(int(x0), int(y0), int(x1 - x0), int(y1 - y0),
        patch.scanLine(int(y0 - rect.Top)) + 3 * (x0 - rect.Left), patch.bytesPerLine());
}

void ImagePixels::ReadBlock(int x, int y, int w, int h, uint8_t* out, qsizetype stride) const
{
    // Images of other formats are read through a converted copy of the block.
    const QImage bgr = image_.format() == QImage::Format_BGR888
        ? image_
        : image_.copy(x, y, w, h).convertToFormat(QImage::Format_BGR888);
    const int x0 = bgr.width() == w ? 0 : x;
    const int y0 = bgr.height() == h ? 0 : y;
    for (int row = 0; row < h; ++row)
        std::memcpy(out + row * stride, bgr.constScanLine(y0 + row) + 3 * x0, size_t(w) * 3);
}

void ImagePixels::ReadPoints(const int* xs, int n, int y, QRgb* out) const
{
    if (image_.format() != QImage::Format_BGR888) {
        for (int i = 0; i < n; ++i)
            out[i] = image_.pixel(xs[i], y) | 0xff000000u;
        return;
    }
    const uint8_t* line = image_.constScanLine(y);
    for (int i = 0; i < n; ++i) {
        const uint8_t* px = line + 3 * xs[i];
        out[i] = qRgb(px[2], px[1], px[0]);
    }
}

void ImagePixels::Cut(const SourceRect& rect, QImage& patch) const
{
    CutPatch(image_, rect, patch);
}

void HeldFrame::ReadScaled(QSize size, QImage& out) const
{
    if (!pixels_ || size.isEmpty() || pixels_->Size().isEmpty())
        return;
    if (out.size() != size || out.format() != QImage::Format_RGB32)
        out = QImage(size, QImage::Format_RGB32);
    if (out.isNull())
        return;
    std::vector<int> xs, ys;
    CentreSamples(pixels_->Size().width(), size.width(), xs);
    CentreSamples(pixels_->Size().height(), size.height(), ys);
    pixels_->ReadSampled(xs, ys, out);
}
