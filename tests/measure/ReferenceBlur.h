/*
 * Blurs an image in place with a Gaussian, first along the rows and then along the columns. Build
 * makes the weights once, and Line applies them to one row or column at a time, rounding down to
 * bytes at the end of each pass. Sums are formed in extended precision and stored as double after
 * each addition, so both the order of the additions and the intermediate types decide the last bit
 * of the result.
 */
#pragma once

// A word-for-word transcription of the blur, slow on purpose, that the optimised GBlur is
// held against. It shares no code with the library.

#include <QImage>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace reference {

// The arithmetic needs the 64-bit significand of the x87 long double. Where long double is
// narrower or wider the results would differ, so the build stops instead.
static_assert(std::numeric_limits<long double>::digits == 64);

struct Kernel
{
    int halfWidth = 0;
    std::array<float, 201> taps {}; // taps[100 + i] is the tap at i
};

inline void AddInExtended(double& acc, long double x)
{
    long double wide = acc;
    wide = wide + x;
    // Rounding back to double after each addition is part of the result. Keeping the running sum
    // in long double would give other last bits.
    acc = static_cast<double>(wide);
}

inline Kernel Build(double radius)
{
    Kernel k;
    for (int i = -100; i <= 100; i++) {
        // The weight at i is exp(-t * t / 2) with t = i / radius, so a radius of 0 would divide by
        // zero.
        long double q = static_cast<long double>(i) / static_cast<long double>(radius);
        double t = static_cast<double>(q);
        long double e = -static_cast<long double>(t);
        e = e * static_cast<long double>(t);
        e = e / 2;
        k.taps[100 + i] = static_cast<float>(expl(e));
    }
    double total = 0;
    for (int i = -100; i <= 100; i++)
        AddInExtended(total, k.taps[100 + i]);
    for (int i = -100; i <= 100; i++)
        k.taps[100 + i] = static_cast<float>(static_cast<long double>(k.taps[100 + i]) / total);
    // Half of one level in 255, about 0.00196: the total weight that may be dropped before the
    // tails matter.
    double threshold = static_cast<double>(1.0L / (2.0L * 255.0L));
    int hw = 100;
    double tail = 0;
    while (tail < threshold && hw > 1) {
        // Both tails are equal, so the tap counts twice. The tap that takes the sum to the
        // threshold is dropped as well, because hw has already moved inwards when the loop ends;
        // hw stops at 1 at the least.
        AddInExtended(tail, 2.0L * k.taps[100 + hw]);
        hw = hw - 1;
    }
    k.halfWidth = hw;
    double window = 0;
    for (int i = -hw; i <= hw; i++)
        AddInExtended(window, k.taps[100 + i]);
    // The remaining taps are scaled to sum to 1 again, or the blur would darken the image. Those
    // outside the window keep their old values and are not read.
    for (int i = -hw; i <= hw; i++)
        k.taps[100 + i] = static_cast<float>(static_cast<long double>(k.taps[100 + i]) / window);
    return k;
}

inline int Clamp(int lower, int upper, int v)
{
    return v > upper ? upper : (v < lower ? lower : v);
}

inline int ToByte(double v)
{
    if (v > 255)
        return 255;
    if (v < 0)
        return 0;
    // The fraction is cut, not rounded: 254.99 becomes 254.
    return static_cast<int>(std::trunc(v));
}

inline void Line(uint8_t* line, int last, const Kernel& k, std::vector<uint8_t>& buffer)
{
    if (last < 0)
        return;
    for (int i = 0; i <= last; i++) {
        double acc0 = 0, acc1 = 0, acc2 = 0;
        for (int t = -k.halfWidth; t <= k.halfWidth; t++) {
            // Beyond either end the edge pixel is repeated, so the weights keep their full sum
            // there.
            int src = Clamp(0, last, i - t);
            long double w = k.taps[100 + t];
            AddInExtended(acc0, static_cast<long double>(line[3 * src + 0]) * w);
            AddInExtended(acc1, static_cast<long double>(line[3 * src + 1]) * w);
            AddInExtended(acc2, static_cast<long double>(line[3 * src + 2]) * w);
        }
        buffer[3 * i + 0] = static_cast<uint8_t>(ToByte(acc0));
        buffer[3 * i + 1] = static_cast<uint8_t>(ToByte(acc1));
        buffer[3 * i + 2] = static_cast<uint8_t>(ToByte(acc2));
    }
    // Results go back after the whole line is done, since the pixels already passed are still
    // inputs for those that follow.
    for (int b = 0; b < 3 * (last + 1); b++)
        line[b] = buffer[b];
}

// For images in Format_BGR888 and radii above 0.
inline void Blur(QImage& image, double radius)
{
    const int width = image.width();
    const int height = image.height();
    Kernel k = Build(radius);
    std::vector<uint8_t*> rowTable(height);
    for (int y = 0; y < height; y++)
        rowTable[y] = image.scanLine(y);
    std::vector<uint8_t> columnBuffer(3 * height);
    std::vector<uint8_t> lineBuffer(3 * width);
    for (int y = 0; y < height; y++)
        Line(rowTable[y], width - 1, k, lineBuffer);
    // Line now writes columns, and a tall image needs more room than its rows did.
    lineBuffer.resize(3 * height);
    for (int x = 0; x < width; x++) {
        for (int y = 0; y < height; y++)
            for (int c = 0; c < 3; c++)
                columnBuffer[3 * y + c] = rowTable[y][3 * x + c];
        // The columns are blurred from bytes already cut by the row pass, so swapping the passes
        // would change the result.
        Line(columnBuffer.data(), height - 1, k, lineBuffer);
        for (int y = 0; y < height; y++)
            for (int c = 0; c < 3; c++)
                rowTable[y][3 * x + c] = columnBuffer[3 * y + c];
    }
}

} // namespace reference
