#pragma once

#include "measure/Measure.h"

#include <QImage>
#include <QSize>

#include <memory>

// The pixels of one fetched frame as a reading reaches them: a frame held raw converts
// only the blocks a reading cuts, and the whole frame only when it is asked for (a photo).
class FramePixels
{
public:
    virtual ~FramePixels() = default;
    virtual QSize Size() const = 0;
    // The format the whole frame has.
    virtual QImage::Format Format() const = 0;
    // Copies rect onto the whole of patch with the same bytes as CutPatch(Whole(), rect, patch).
    virtual void Cut(const SourceRect& rect, QImage& patch) const = 0;
    // The whole frame as one image, with its size and format; shared, not copied, where it
    // is held as an image already.
    virtual QImage Whole() const = 0;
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
    void Cut(const SourceRect& rect, QImage& patch) const override
    {
        CutPatch(image_, rect, patch);
    }
    QImage Whole() const override { return image_; }

private:
    QImage image_;
};

// A fetched frame by reference: copies share the pixels, which nobody changes. Empty
// (null, 0 x 0) until a fetch succeeds.
class HeldFrame
{
public:
    HeldFrame() = default;
    explicit HeldFrame(std::shared_ptr<const FramePixels> pixels)
        : pixels_(std::move(pixels))
    {
    }
    explicit HeldFrame(QImage image)
        : pixels_(image.isNull() ? nullptr : std::make_shared<ImagePixels>(std::move(image)))
    {
    }

    bool isNull() const { return !pixels_; }
    QSize size() const { return pixels_ ? pixels_->Size() : QSize(0, 0); }
    int width() const { return size().width(); }
    int height() const { return size().height(); }
    QImage::Format format() const { return pixels_ ? pixels_->Format() : QImage::Format_Invalid; }
    // Pixels outside the frame, or all of them for an empty frame, leave the patch as it was.
    void Cut(const SourceRect& rect, QImage& patch) const
    {
        if (pixels_)
            pixels_->Cut(rect, patch);
    }
    // The whole frame; a null image when empty.
    QImage Image() const { return pixels_ ? pixels_->Whole() : QImage(); }

private:
    std::shared_ptr<const FramePixels> pixels_;
};
