#pragma once

#include "measure/HeldFrame.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

// The pixels of a captured frame as the feed delivered them, raw or already converted;
// every read gives the same colours wherever and however much is read: BGR bytes for
// blocks, 0xffRRGGBB words for points.
class CapturedPixels : public FramePixels
{
public:
    QImage::Format Format() const override { return QImage::Format_BGR888; }
    // The w x h block at x, y (inside the frame) as BGR rows of stride bytes.
    virtual void ReadBlock(int x, int y, int w, int h, uint8_t* out, qsizetype stride) const = 0;
    // Pixels xs[0..n) of row y (all inside the frame), one after another, as opaque
    // 0xffRRGGBB words: the form a screen's picture takes, so painting it converts nothing.
    virtual void ReadPoints(const int* xs, int n, int y, QRgb* out) const = 0;
    // Row r of out (Format_RGB32, xs.size() x ys.size()) as ReadPoints(xs, ys[r]) gives it,
    // row by row unless a feed knows a faster way.
    virtual void ReadSampled(
        const std::vector<int>& xs, const std::vector<int>& ys, QImage& out) const;
    // The whole frame, converted once, through ReadBlock unless a feed knows a faster way.
    QImage Whole() const override;
    void Cut(const SourceRect& rect, QImage& patch) const override;
};

// A captured frame held by reference: the driver's buffer, the transfer slot and the
// readers share one, and a raw frame is converted only where it is read. Copies are cheap;
// nothing changes the pixels.
class CapturedFrame
{
public:
    CapturedFrame() = default;
    // A frame converted whole (Format_BGR888); a null image gives an empty frame.
    explicit CapturedFrame(QImage bgr);
    explicit CapturedFrame(std::shared_ptr<const CapturedPixels> pixels)
        : pixels_(std::move(pixels))
    {
    }

    bool isNull() const { return !pixels_; }
    QSize size() const { return pixels_ ? pixels_->Size() : QSize(0, 0); }
    const std::shared_ptr<const CapturedPixels>& Pixels() const { return pixels_; }
    // The whole frame as Format_BGR888: shared when it is held converted, else converted anew.
    QImage Image() const { return pixels_ ? pixels_->Whole() : QImage(); }
    // Scaled to size in one pass straight from the held pixels into a Format_RGB32 picture,
    // each target pixel taking the frame pixel under its centre, as a painter's unsmoothed
    // scaling does. out is reused when it already has that size and format and is not
    // shared; an empty frame or size leaves it as it was.
    void ReadScaled(QSize size, QImage& out) const;

private:
    std::shared_ptr<const CapturedPixels> pixels_;
};
