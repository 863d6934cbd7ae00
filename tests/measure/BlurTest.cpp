/*
 * Holds the blur, the averaging of two bitmaps and the hue conversion to exact results, down to
 * single bytes and rounding ties. The kernel is checked first, against fixed numbers and a
 * reference build, then the blur that uses such a kernel. Expected blurs come from a plain
 * reference version run on a copy of the same image, and SamePixels compares the two. Random
 * images come from generators with fixed seeds, so a failing case comes back on the next run.
 */
#include "ReferenceBlur.h"
#include "measure/uGBlur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// A pixel has three bytes, so x counts bytes and not pixels. The generator is passed by reference:
// successive images differ, while the whole sequence repeats from run to run.
QImage Image24(int w, int h, std::mt19937& rng)
{
    QImage image(w, h, QImage::Format_BGR888);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            image.scanLine(y)[x] = static_cast<uint8_t>(byte(rng));
    return image;
}

QImage Uniform(int w, int h, uint8_t value)
{
    QImage image(w, h, QImage::Format_BGR888);
    image.fill(QColor(value, value, value));
    return image;
}

// Compares 3 * width bytes of a row and no more. QImage pads rows to a multiple of 4 bytes, so 7
// pixels use 21 of 24 bytes, and the other three may hold anything.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), 3 * size_t(a.width())) != 0)
            return false;
    return true;
}

TEST(BlurKernel, RadiusTenMatchesTheKnownShape)
{
    BlurKernel k;
    BuildBlurKernel(k, 10, 255, 1);
    EXPECT_EQ(k.HalfWidth, 30);
    double sum = 0;
    for (int i = -30; i <= 30; ++i) {
        EXPECT_EQ(k.Tap(i), k.Tap(-i));
        sum += k.Tap(i);
    }
    EXPECT_NEAR(k.Tap(0), 0.0399853, 1e-7);
    EXPECT_NEAR(k.Tap(10), 0.0242523, 1e-7);
    EXPECT_NEAR(k.Tap(20), 0.00541143, 1e-8);
    EXPECT_NEAR(k.Tap(30), 0.000444197, 1e-9);
    // The taps do not add up to exactly 1; the small excess is part of the expected shape and is
    // pinned too.
    EXPECT_NEAR(sum - 1, 1.6e-8, 0.2e-8);
}

TEST(BlurKernel, MatchesTheReferenceBitForBit)
{
    std::vector<double> radii { 10.0, 3.0, 1.0, 0.5, 0.15, 0.1, 25.0, 1000.0 };
    std::mt19937 rng(11);
    // Drawing the exponent instead of the radius spreads the 3000 radii evenly over the scales,
    // from about 0.03 to about 316.
    std::uniform_real_distribution<double> exponent(-1.5, 2.5);
    for (int n = 0; n < 3000; ++n)
        radii.push_back(std::pow(10.0, exponent(rng)));
    for (double radius : radii) {
        BlurKernel k;
        BuildBlurKernel(k, radius, 255, 1);
        const reference::Kernel r = reference::Build(radius);
        EXPECT_EQ(k.HalfWidth, r.halfWidth) << radius;
        // The reference keeps its taps in an array with the centre at index 100, so tap -100 is
        // element 0. The loop runs past HalfWidth on purpose: the taps out there must agree as
        // well.
        for (int i = -100; i <= 100; ++i)
            EXPECT_EQ(k.Tap(i), r.taps[100 + i]) << radius << " tap " << i;
    }
}

TEST(BlurKernel, RadiusNotAboveZeroGivesTheIdentity)
{
    // NaN belongs here because every comparison with it is false: a test for radius <= 0 would let
    // it through, while one for not above zero catches it.
    for (double radius : { 0.0, -10.0, std::numeric_limits<double>::quiet_NaN() }) {
        BlurKernel k;
        BuildBlurKernel(k, radius, 255, 1);
        EXPECT_EQ(k.HalfWidth, 1);
        EXPECT_EQ(k.Tap(0), 1.0f);
        EXPECT_EQ(k.Tap(1), 0.0f);
        EXPECT_EQ(k.Tap(-1), 0.0f);
    }
}

TEST(Clamps, BoundsAndTruncation)
{
    EXPECT_EQ(ClampIndex(0, 15, -3), 0);
    EXPECT_EQ(ClampIndex(0, 15, 15), 15);
    EXPECT_EQ(ClampIndex(0, 15, 16), 15);
    // The fraction is cut off, not rounded: 254.9999 gives 254.
    EXPECT_EQ(ClampToByte(0, 255, 254.9999), 254);
    EXPECT_EQ(ClampToByte(0, 255, 255.0), 255);
    EXPECT_EQ(ClampToByte(0, 255, 255.5), 255);
    EXPECT_EQ(ClampToByte(0, 255, -0.5), 0);
    // Converting NaN to an integer is undefined in C++, so it needs a defined answer of its own.
    EXPECT_EQ(ClampToByte(0, 255, std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(GBlur, EveryUniformPatchIsUnchanged)
{
    for (int v = 0; v <= 255; ++v) {
        QImage patch = Uniform(16, 16, static_cast<uint8_t>(v));
        // copy() makes a deep copy, so nothing the blur writes into the patch can reach the image
        // it is compared with.
        const QImage before = patch.copy();
        // At radius 10 the kernel reaches 30 pixels to each side, so it hangs over the edge at
        // every pixel of a 16x16 patch. The weight that falls outside must be made up for, or a
        // flat patch would change its value.
        GBlur(patch, 10);
        EXPECT_TRUE(SamePixels(patch, before)) << v;
    }
}

TEST(GBlur, OnePixelIsUnchanged)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 50; ++n) {
        QImage pixel = Image24(1, 1, rng);
        const QImage before = pixel.copy();
        GBlur(pixel, 10);
        EXPECT_TRUE(SamePixels(pixel, before));
    }
}

// The fast blur against the literal one, over sizes that reach every edge case of the line
// walk and radii that take the exact path and the extended-precision one.
TEST(GBlur, IdenticalToTheLiteralAlgorithm)
{
    std::mt19937 rng(20240501);
    // At radius 10 the full kernel is 61 pixels wide: most of these sizes are narrower, 61 fits it
    // once, and 200 leaves inner pixels far from both edges. The repeated 16x16 gets more random
    // rounds.
    const QSize sizes[] = { { 1, 1 }, { 1, 16 }, { 16, 1 }, { 1, 7 }, { 9, 1 }, { 16, 16 },
        { 16, 16 }, { 16, 16 }, { 7, 5 }, { 17, 13 }, { 2, 3 }, { 61, 3 }, { 64, 70 }, { 200, 9 } };
    // Around 0.116 the taps are too fine for exact double sums: only the literal walk is right.
    const double radii[] = { 10, 10, 3.3, 1, 0.15, 0.1, 0.1157, 0.116, 0.1165, 25, 150, 1e6 };
    for (double radius : radii) {
        for (QSize size : sizes) {
            for (int n = 0; n < 4; ++n) {
                QImage image = Image24(size.width(), size.height(), rng);
                // The second of the four rounds replaces the noise with a checkerboard. x / 3
                // turns the byte index into a pixel index, so in row 0 bytes 0 to 2 are 0 and
                // bytes 3 to 5 are 255.
                if (n == 1) // sharp extremes put sums right on whole numbers
                    for (int y = 0; y < image.height(); ++y)
                        for (int x = 0; x < 3 * image.width(); ++x)
                            image.scanLine(y)[x] = ((x / 3 + y) & 1) ? 255 : 0;
                QImage expected = image.copy();
                reference::Blur(expected, radius);
                GBlur(image, radius);
                ASSERT_TRUE(SamePixels(image, expected))
                    << "radius " << radius << " size " << size.width() << "x" << size.height();
            }
        }
    }
}

TEST(GBlur, ManyRandomPatchesAtTheSystemRadius)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> spread(0, 255);
    for (int n = 0; n < 2000; ++n) {
        // Narrow value ranges, like real patches, as well as full noise.
        const int low = spread(rng);
        // Odd patches range from low up to 255. Even ones span at most 12 values: low 200 with a
        // draw of 7 gives 200 to 207, and low 250 with a draw of 11 stops at 255.
        const int high = std::min(255, low + (n % 2 ? 255 : spread(rng) % 12));
        std::uniform_int_distribution<int> byte(low, high);
        QImage image(16, 16, QImage::Format_BGR888);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 48; ++x)
                image.scanLine(y)[x] = static_cast<uint8_t>(byte(rng));
        QImage expected = image.copy();
        reference::Blur(expected, 10);
        GBlur(image, 10);
        ASSERT_TRUE(SamePixels(image, expected)) << "patch " << n;
    }
}

TEST(GBlur, RefusesOtherFormatsAndLeavesThemUnchanged)
{
    // RGB888 is in the list although it has 24 bits too: its bytes run in the opposite order to
    // BGR888, the one format the other tests pass in.
    for (QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32,
             QImage::Format_RGB888, QImage::Format_Grayscale8 }) {
        QImage image(16, 16, format);
        image.fill(QColor(10, 20, 30));
        const QImage before = image.copy();
        try {
            GBlur(image, 10);
            ADD_FAILURE() << "no error for format " << format;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "GBlur может работать только с 24-битными изображениями");
        }
        EXPECT_EQ(image, before);
    }
}

TEST(GBlur, EmptyImagePassesAndRadiusNotAboveZeroChangesNothing)
{
    // A QImage with no width is a null image and has no valid format, so emptiness has to be
    // accepted before the format is judged.
    QImage empty(0, 16, QImage::Format_BGR888);
    EXPECT_NO_THROW(GBlur(empty, 10));
    EXPECT_TRUE(empty.isNull());

    std::mt19937 rng(3);
    for (double radius : { 0.0, -10.0, std::numeric_limits<double>::quiet_NaN() }) {
        QImage image = Image24(16, 16, rng);
        const QImage before = image.copy();
        GBlur(image, radius);
        EXPECT_TRUE(SamePixels(image, before)) << radius;
    }
}

TEST(AverageBitmaps, HalvesGoToTheEvenNeighbour)
{
    // A mean that ends in .5 goes to the even number: 100 and 101 give 100, 101 and 102 give 102,
    // 0 and 255 give 128. The result replaces the first image, and the second stays as it was.
    struct Case
    {
        uint8_t a, b, mean;
    };
    const Case cases[] = { { 100, 101, 100 }, { 101, 102, 102 }, { 1, 2, 2 }, { 2, 3, 2 },
        { 254, 255, 254 }, { 0, 1, 0 }, { 255, 255, 255 }, { 0, 255, 128 }, { 40, 60, 50 } };
    for (const Case& c : cases) {
        QImage a = Uniform(16, 16, c.a);
        QImage b = Uniform(16, 16, c.b);
        const QImage bBefore = b.copy();
        AverageBitmaps(a, b);
        EXPECT_TRUE(SamePixels(a, Uniform(16, 16, c.mean))) << int(c.a) << "+" << int(c.b);
        EXPECT_TRUE(SamePixels(b, bBefore));
    }
}

TEST(AverageBitmaps, EachByteOnItsOwnAndSmallerSecondRefused)
{
    QImage a(2, 1, QImage::Format_BGR888);
    QImage b(2, 1, QImage::Format_BGR888);
    const uint8_t av[] = { 1, 2, 3, 4, 5, 6 };
    const uint8_t bv[] = { 2, 3, 4, 5, 6, 7 };
    std::memcpy(a.scanLine(0), av, 6);
    std::memcpy(b.scanLine(0), bv, 6);
    AverageBitmaps(a, b);
    // The means are 1.5, 2.5, 3.5, 4.5, 5.5 and 6.5, so neighbouring bytes round in opposite
    // directions, and a mix-up between channels or pixels would show.
    const uint8_t expected[] = { 2, 2, 4, 4, 6, 6 };
    EXPECT_EQ(std::memcmp(a.constScanLine(0), expected, 6), 0);

    QImage small(8, 8, QImage::Format_BGR888);
    QImage big = Uniform(16, 16, 9);
    // The refusal must come before the first write, as big is checked to be untouched afterwards.
    EXPECT_THROW(AverageBitmaps(big, small), std::invalid_argument);
    EXPECT_TRUE(SamePixels(big, Uniform(16, 16, 9)));
}

TEST(RgbToHue, KnownColours)
{
    struct Case
    {
        uint8_t r, g, b;
        int32_t hue360, hue255;
    };
    // Ties go to the even number: hue 60 is 42.5 on the 255 scale and gives 42, hue 180 is 127.5
    // and gives 128. Greys have no hue and give 300. The 255 value comes from the unrounded hue:
    // 0,24,11 has 147.5, which gives 104, while the rounded 148 would give 105. A hue just under
    // 360 rounds up to 360 and does not wrap to 0.
    const Case cases[] = {
        { 255, 0, 0, 0, 0 },
        { 0, 255, 0, 120, 85 },
        { 0, 0, 255, 240, 170 },
        { 255, 255, 0, 60, 42 },
        { 0, 255, 255, 180, 128 },
        { 255, 0, 255, 300, 212 },
        { 0, 0, 0, 300, 212 },
        { 128, 128, 128, 300, 212 },
        { 255, 255, 255, 300, 212 },
        { 255, 0, 1, 360, 255 },
        { 108, 103, 100, 22, 16 },
        { 200, 100, 50, 20, 14 },
        { 200, 150, 100, 30, 21 },
        { 117, 105, 100, 18, 13 },
        { 123, 124, 100, 63, 44 },
        // Half-way cases that move when one step is done in double precision or out of order.
        { 7, 5, 2, 36, 26 },
        { 10, 6, 5, 12, 8 },
        { 0, 24, 11, 148, 104 },
        { 0, 17, 11, 159, 112 },
        { 0, 1, 5, 228, 162 },
        { 0, 99, 120, 190, 135 },
        { 0, 3, 17, 229, 163 },
        { 0, 1, 17, 236, 168 },
        { 0, 170, 114, 160, 114 },
        { 0, 1, 8, 232, 165 },
    };
    for (const Case& c : cases) {
        // No colour gives -1, so an output that was never written fails the check. Note the order
        // of the outputs in the call: hue255 comes before hue360.
        int32_t hue255 = -1;
        int32_t hue360 = -1;
        RgbToHue(c.r, c.g, c.b, hue255, hue360);
        EXPECT_EQ(hue360, c.hue360) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(hue255, c.hue255) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(RgbToHueUnrounded, TheHueRgbToHueRounds)
{
    const struct
    {
        uint8_t r, g, b;
        // For 200,90,40 the hue is 60 * (90 - 40) / (200 - 40) = 18.75.
        double hue;
    } known[] = { { 200, 90, 40, 18.75 }, { 200, 110, 40, 26.25 }, { 255, 0, 1, 359.764705882353 },
        { 128, 128, 128, 300 }, { 7, 5, 2, 36 } };
    for (const auto& c : known)
        EXPECT_NEAR(RgbToHueUnrounded(c.r, c.g, c.b), c.hue, 1e-9)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    // Within half a degree of RgbToHue's Hue360 for every colour (a tie RgbToHue's extended
    // precision puts a hair above the half may land on it in double).
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; b += 5) {
                // The steps of 3 for red and 5 for blue keep the loop to about 1.1 million colours
                // and still land on both 0 and 255.
                int32_t hue255 = 0, hue360 = 0;
                RgbToHue(uint8_t(r), uint8_t(g), uint8_t(b), hue255, hue360);
                const double h = RgbToHueUnrounded(uint8_t(r), uint8_t(g), uint8_t(b));
                ASSERT_LE(std::abs(h - hue360), 0.5) << r << "," << g << "," << b;
                ASSERT_GE(h, 0);
                ASSERT_LE(h, 360);
            }
}

} // namespace
