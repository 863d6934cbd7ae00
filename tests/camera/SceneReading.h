#pragma once

// How the measurement sees a patch, near enough for range checks: a wide blur over a
// 16 x 16 block is close to the block's mean, and the hue is the hexcone hue.

#include <QImage>

#include <algorithm>
#include <cmath>

struct Rgb {
    double R = 0, G = 0, B = 0;
};

// Mean of the 16 x 16 block of a BGR888 frame whose top-left corner is (left, top).
inline Rgb BlockMean(const QImage& frame, int left, int top)
{
    Rgb m;
    for (int y = top; y < top + 16; ++y)
        for (int x = left; x < left + 16; ++x) {
            const uchar* p = frame.constScanLine(y) + x * 3;
            m.B += p[0];
            m.G += p[1];
            m.R += p[2];
        }
    m.R /= 256;
    m.G /= 256;
    m.B /= 256;
    return m;
}

inline double Hue(const Rgb& c)
{
    const double max = std::max({ c.R, c.G, c.B });
    const double min = std::min({ c.R, c.G, c.B });
    const double d = max - min;
    if (d <= 0)
        return 300.0;
    double h = max == c.R ? (c.G - c.B) / d : max == c.G ? (c.B - c.R) / d + 2 : (c.R - c.G) / d + 4;
    h *= 60;
    return h < 0 ? h + 360 : h;
}

// Block corners in a 640 x 480 frame under the markers' initial positions.
constexpr int kSampleLeft = 312, kSampleTop = 232;
constexpr int kWhiteLeft = 248, kWhiteTop = 168;
constexpr int kBlackLeft = 376, kBlackTop = 168;
