#pragma once

#include "measure/Measure.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

// The pixels of one frame as the feed delivered them, raw or already converted, and as a
// reading reaches them: a frame held raw converts only the blocks a reading cuts and the
// points the preview shows, and the whole frame only when it is asked for (a photo). Every
// read gives the same colours wherever and however much is read: BGR bytes for blocks,
// 0xffRRGGBB words for points.
class FramePixels
{
public:
    virtual ~FramePixels() = default;
    virtual QSize Size() const = 0;
    // The format the whole frame has.
    virtual QImage::Format Format() const { return QImage::Format_BGR888; }
    // The w x h block at x, y (inside the frame) as BGR rows of stride bytes.
    virtual void ReadBlock(int x, int y, int w, int h, uint8_t* out, qsizetype stride) const = 0;
    // Pixels xs[0..n) of row y (all inside the frame), one after another, as opaque
    // 0xffRRGGBB words: the form a screen's picture takes, so painting it converts nothing.
    virtual void ReadPoints(const int* xs, int n, int y, QRgb* out) const = 0;
    // Row r of out (Format_RGB32, xs.size() x ys.size()) as ReadPoints(xs, ys[r]) gives it,
    // row by row unless a feed knows a faster way.
    virtual void ReadSampled(
        const std::vector<int>& xs, const std::vector<int>& ys, QImage& out) const;
    // The whole frame as one image, with its size and format; shared, not copied, where it
    // is held as an image already, else converted once through ReadBlock.
    virtual QImage Whole() const;
    // Copies rect onto the whole of patch with the same bytes as CutPatch(Whole(), rect,
    // patch); a block of the patch's own size is read block-wise.
    virtual void Cut(const SourceRect& rect, QImage& patch) const;
};

// A frame held as a whole image, as sources of whole images deliver it.
class ImagePixels : public FramePixels
{
public:
    explicit ImagePixels(QImage image)
        : image_(std::move(image))
    {
    }
    QSize Size() const override { return image_.size(); }
    QImage::Format Format() const override { return image_.format(); }
    void ReadBlock(int x, int y, int w, int h, uint8_t* out, qsizetype stride) const override;
    void ReadPoints(const int* xs, int n, int y, QRgb* out) const override;
    QImage Whole() const override { return image_; }
    void Cut(const SourceRect& rect, QImage& patch) const override;

private:
    QImage image_;
};

// A frame held by reference, the one frame type of both the capture driver and the
// readings: the driver's buffer, its transfer slot and the readers share one, and a raw
// frame is converted only where it is read. Copies are cheap; nothing changes the pixels.
// Empty (null, 0 x 0) until a grab or fetch succeeds.
class HeldFrame
{
public:
    HeldFrame() = default;
    explicit HeldFrame(std::shared_ptr<const FramePixels> pixels)
        : pixels_(std::move(pixels))
    {
    }
    // A whole image, shared; a null image gives an empty frame. Not explicit: a source of
    // whole images hands its image over as it is.
    HeldFrame(QImage image) // NOLINT(google-explicit-constructor)
        : pixels_(image.isNull() ? nullptr : std::make_shared<ImagePixels>(std::move(image)))
    {
    }

    bool isNull() const { return !pixels_; }
    QSize size() const { return pixels_ ? pixels_->Size() : QSize(0, 0); }
    int width() const { return size().width(); }
    int height() const { return size().height(); }
    QImage::Format format() const { return pixels_ ? pixels_->Format() : QImage::Format_Invalid; }
    const std::shared_ptr<const FramePixels>& Pixels() const { return pixels_; }
    // Pixels outside the frame, or all of them for an empty frame, leave the patch as it was.
    void Cut(const SourceRect& rect, QImage& patch) const
    {
        if (pixels_)
            pixels_->Cut(rect, patch);
    }
    // The whole frame: shared when it is held as an image, else converted anew (as
    // Format_BGR888); a null image when empty.
    QImage Image() const { return pixels_ ? pixels_->Whole() : QImage(); }
    // Scaled to size in one pass straight from the held pixels into a Format_RGB32 picture,
    // each target pixel taking the frame pixel under its centre, as a painter's unsmoothed
    // scaling does. out is reused when it already has that size and format and is not
    // shared; an empty frame or size leaves it as it was.
    void ReadScaled(QSize size, QImage& out) const;

private:
    std::shared_ptr<const FramePixels> pixels_;
};
