/*
 * Feeds hand-made GStreamer samples to FrameConverter and checks the BGR888 pictures that come
 * out. Packed 4:2:2 frames are compared with a floating-point reference computed here, RGB frames
 * with the bytes put in, and a JPEG with its fill colour. The last test hands over samples that
 * cannot become a frame and checks that the target picture stays as it was. Each sample is built
 * from bytes and a caps string, and the two must agree on row length and size.
 */
#include "capture/FrameConverter.h"
#include "capture/GstService.h"
#include "gst/GstHolders.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

GstSamplePtr Sample(const QByteArray& bytes, const QString& caps)
{
    // The bytes are copied, so the caller's array may change or go afterwards. The sample takes
    // its own references to the buffer and the caps, which is why ours are given up before
    // returning.
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
    GstCapsPtr c(gst_caps_from_string(caps.toUtf8().constData()));
    GstSamplePtr sample(gst_sample_new(buffer, c.get(), nullptr, nullptr));
    gst_buffer_unref(buffer);
    return sample;
}

// The published conversion in floating point, rounded once: the reference the
// fixed-point path must meet within one level.
QImage Reference(const QByteArray& bytes, int width, int height, int stride, const int yAt[2],
    int uAt, int vAt, double kr, double kb, bool fullRange)
{
    // The three luma weights add up to 1, so green's follows from the other two.
    const double kg = 1.0 - kr - kb;
    // Limited range puts luma at 16 to 235 and chroma within 224 levels around 128; full range
    // uses all 255 steps. A limited luma of 235 gives (235 - 16) / 219 = 1, which becomes 255.
    const double yOff = fullRange ? 0 : 16, yScale = fullRange ? 255 : 219,
                 cScale = fullRange ? 255 : 224;
    QImage image(width, height, QImage::Format_BGR888);
    // Random input often lies outside the RGB range. Clamping has to come before the cast to
    // uchar, or 260 would wrap round to 4.
    auto clamp = [](double v) { return uchar(std::clamp<long>(std::lround(v * 255.0), 0, 255)); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Two neighbouring pixels share four bytes. For x = 5 the group starts at byte 5 / 2 *
            // 4 = 8, and x % 2 = 1 picks its second luma; U and V are shared without
            // interpolation.
            const uchar* m
                = reinterpret_cast<const uchar*>(bytes.constData()) + y * stride + x / 2 * 4;
            const double Y = (m[yAt[x % 2]] - yOff) / yScale, U = (m[uAt] - 128) / cScale,
                         V = (m[vAt] - 128) / cScale;
            uchar* o = image.scanLine(y) + x * 3;
            // Bytes go out as blue, green, red. With kr = 0.299 and kb = 0.114 the factors come to
            // 1.772 for blue, 0.344 and 0.714 for green and 1.402 for red.
            o[0] = clamp(Y + 2 * (1 - kb) * U);
            o[1] = clamp(Y - 2 * kb * (1 - kb) / kg * U - 2 * kr * (1 - kr) / kg * V);
            o[2] = clamp(Y + 2 * (1 - kr) * V);
        }
    return image;
}

// Compares three bytes a pixel up to the width and leaves row padding out. Both pictures must have
// the same size and a three-byte format, which the caller asserts first.
int MaxDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 3; ++x)
            worst = std::max(
                worst, std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])));
    return worst;
}

class FrameConverterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureCaptureService(nullptr)); }
};

TEST_F(FrameConverterTest, Packed422MeetsThePublishedConversion)
{
    // kr, kb and full must describe the same colorimetry as the string, because the converter sees
    // only the string and the reference only the numbers. The 321 x 7 row covers an odd width,
    // where the last group of four bytes gives one pixel.
    struct Case
    {
        const char* format;
        int width, height;
        const char* colorimetry;
        double kr, kb;
        bool full;
    } cases[] = {
        { "YUY2", 640, 480, "bt601", 0.299, 0.114, false },
        { "YUY2", 1280, 720, "bt709", 0.2126, 0.0722, false },
        { "YUY2", 321, 7, "bt601", 0.299, 0.114, false },
        { "YUY2", 64, 8, "1:4:0:0", 0.299, 0.114, true },
        { "UYVY", 320, 240, "bt709", 0.2126, 0.0722, false },
        { "YVYU", 160, 120, "bt601", 0.299, 0.114, false },
    };
    // A fixed seed makes a failing case fail again with the same bytes.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.format << " " << c.width << "x" << c.height << " " << c.colorimetry);
        // An odd width still takes a whole last group: 321 pixels need 322 / 2 * 4 = 644 bytes.
        const int stride = ((c.width + 1) / 2 * 4 + 3) / 4 * 4;
        QByteArray bytes(stride * c.height, 0);
        const std::string f = c.format;
        // Byte places within a group: YUY2 is Y U Y V, UYVY is U Y V Y and YVYU is Y V Y U.
        const int yAt[2] = { f == "UYVY" ? 1 : 0, f == "UYVY" ? 3 : 2 };
        const int uAt = f == "YUY2" ? 1 : f == "UYVY" ? 0 : 3;
        const int vAt = f == "YUY2" ? 3 : f == "UYVY" ? 2 : 1;
        for (int y = 0; y < c.height; ++y) {
            for (int m = 0; m < (c.width + 1) / 2; ++m) {
                char* px = bytes.data() + y * stride + m * 4;
                // All 256 values are used, also those outside the limited range, so clipping is
                // tested as well.
                px[yAt[0]] = char(random() % 256);
                px[yAt[1]] = char(random() % 256);
                px[uAt] = char(random() % 256);
                px[vAt] = char(random() % 256);
            }
        }
        const GstSamplePtr sample = Sample(bytes,
            QStringLiteral("video/x-raw,format=%1,width=%2,height=%3,"
                           "framerate=30/1,colorimetry=%4")
                .arg(c.format)
                .arg(c.width)
                .arg(c.height)
                .arg(c.colorimetry));
        FrameConverter converter;
        QImage out;
        QString why;
        ASSERT_TRUE(converter.Convert(sample.get(), out, &why)) << why.toStdString();
        ASSERT_EQ(out.format(), QImage::Format_BGR888);
        ASSERT_EQ(out.size(), QSize(c.width, c.height));
        EXPECT_LE(
            MaxDifference(out,
                Reference(bytes, c.width, c.height, stride, yAt, uAt, vAt, c.kr, c.kb, c.full)),
            1);
    }
}

TEST_F(FrameConverterTest, RgbFormatsKeepTheirBytesWhateverTheRowPadding)
{
    // 5 pixels of BGR pad each row to 16 bytes; RGBx goes through the general converter.
    QByteArray bgr(16 * 2, char(0xEE));
    // Five RGBx pixels take 20 bytes, already a multiple of 4, so these rows need no padding. The
    // BGR padding is 0xEE, a value no pixel has, so a wrong row step shows up.
    QByteArray rgbx(5 * 4 * 2, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            // The channels keep to separate ranges, red 0 to 41, green 100 to 104 and blue 200 to
            // 201, so swapped channels cannot pass.
            const char r = char(10 * x + y), g = char(100 + x), b = char(200 + y);
            char* p = bgr.data() + y * 16 + x * 3;
            p[0] = b, p[1] = g, p[2] = r;
            char* q = rgbx.data() + (y * 5 + x) * 4;
            q[0] = r, q[1] = g, q[2] = b;
        }
    FrameConverter converter;
    for (const auto& [bytes, caps] :
        { std::pair { bgr, QString("video/x-raw,format=BGR,width=5,height=2") },
            std::pair {
                rgbx, QString("video/x-raw,format=RGBx,width=5,height=2,framerate=30/1") } }) {
        SCOPED_TRACE(caps.toStdString());
        QImage out;
        // The sample is released at the end of this statement, so out is read below without it.
        // One converter takes both formats in turn, which also tests a change of format between
        // frames.
        ASSERT_TRUE(converter.Convert(Sample(bytes, caps).get(), out, nullptr));
        ASSERT_EQ(out.size(), QSize(5, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) {
                const uchar* p = out.constScanLine(y) + x * 3;
                EXPECT_EQ(p[0], uchar(200 + y));
                EXPECT_EQ(p[1], uchar(100 + x));
                EXPECT_EQ(p[2], uchar(10 * x + y));
            }
    }
}

TEST_F(FrameConverterTest, JpegFramesAreDecoded)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(200, 100, 50));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    ASSERT_TRUE(writer.write(picture));

    FrameConverter converter;
    QImage out;
    ASSERT_TRUE(
        converter.Convert(Sample(jpeg, "image/jpeg,width=64,height=48").get(), out, nullptr));
    ASSERT_EQ(out.format(), QImage::Format_BGR888);
    ASSERT_EQ(out.size(), QSize(64, 48));
    // JPEG is lossy even at quality 100, hence the tolerance of 3. The picture is one flat colour,
    // so one pixel inside it is enough.
    const uchar* p = out.constScanLine(20) + 30 * 3;
    EXPECT_NEAR(p[0], 50, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[2], 200, 3);
}

TEST_F(FrameConverterTest, WhatCannotBeAFrameLeavesTheTargetAlone)
{
    // 32 bytes are more than the 16 a 4 x 2 YUY2 frame needs, so only the corrupted flag can be
    // the reason for refusing it.
    QByteArray yuy2(8 * 2 * 2, char(128));
    GstSamplePtr corrupted = Sample(yuy2, "video/x-raw,format=YUY2,width=4,height=2");
    GST_BUFFER_FLAG_SET(gst_sample_get_buffer(corrupted.get()), GST_BUFFER_FLAG_CORRUPTED);
    // Begins as a JPEG does but holds no picture; the length 12 counts the closing zero byte of
    // the literal.
    const GstSamplePtr notJpeg
        = Sample(QByteArray("\xFF\xD8\xFF\xE0garbage", 12), "image/jpeg,width=4,height=2");
    const GstSamplePtr audio = Sample(yuy2, "audio/x-raw,format=S16LE,rate=8000,channels=1");
    // Three bytes where the caps call for 640 * 480 * 2 = 614400: the size has to be checked
    // before pixels are read.
    const GstSamplePtr shortFrame
        = Sample(QByteArray(3, 0), "video/x-raw,format=YUY2,width=640,height=480");

    FrameConverter converter;
    for (GstSample* s :
        { corrupted.get(), notJpeg.get(), audio.get(), shortFrame.get(), (GstSample*)nullptr }) {
        // The target is 2 x 2, a size none of the samples declares, so a mere resize would show in
        // the comparison too.
        QImage out(2, 2, QImage::Format_BGR888);
        out.fill(Qt::green);
        // copy() takes pixels of its own, so nothing written into out can reach the picture it is
        // compared with.
        const QImage before = out.copy();
        QString why;
        EXPECT_FALSE(converter.Convert(s, out, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(out, before);
    }
}

} // namespace
