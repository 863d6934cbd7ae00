/*
 * Converts 0..255 channel levels to CIELAB and measures how far apart two colours look by the
 * CIEDE2000 formula. The RGB form of DeltaE2000 sends both colours through SrgbToLab, which undoes
 * the sRGB curve, goes to XYZ and scales by the white point. Two further functions rescale a
 * sample between white and black references and derive a hue from channel levels. All are pure
 * functions without shared state.
 */
#include "measure/ColourScience.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

double Clamp255(double v)
{
    return std::clamp(v, 0.0, 255.0);
}

// The sRGB transfer curve undone: a channel 0..255 to linear light 0..1.
double Linear(double channel)
{
    // Clamping first keeps the power's base positive. Level 10 gives 0.0392 and takes the straight
    // part, level 11 gives 0.0431 and takes the curve.
    const double v = Clamp255(channel) / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double LabF(double t)
{
    constexpr double delta = 6.0 / 29.0;
    // The two branches meet at t = (6/29)^3, where both give 6/29, so Lab has no jump in dark
    // colours.
    return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}

double Degrees(double radians)
{
    return radians * 180.0 / kPi;
}

double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

// The hue angle of (a, b) in degrees, 0 up to 360; 0 for the neutral axis.
double HueAngle(double a, double b)
{
    if (a == 0 && b == 0)
        return 0;
    // atan2 gives -180 to 180; a negative angle is turned once round, so -90 becomes 270.
    const double h = Degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
}

} // namespace

RgbLevels LevelsOf(ColorTriple colour)
{
    return { static_cast<double>(colour.R), static_cast<double>(colour.G),
        static_cast<double>(colour.B) };
}

LabColour SrgbToLab(RgbLevels colour)
{
    const double r = Linear(colour.R);
    const double g = Linear(colour.G);
    const double b = Linear(colour.B);
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    // Dividing by the D65 white makes white about 1 on each axis, hence L near 100 and A, B near
    // 0. Black gives fy = 4/29 and so L = 0.
    const double fx = LabF(x / 0.95047);
    const double fy = LabF(y / 1.0);
    const double fz = LabF(z / 1.08883);
    return { 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz) };
}

double DeltaE2000(const LabColour& first, const LabColour& second)
{
    const double c1 = std::hypot(first.A, first.B);
    const double c2 = std::hypot(second.A, second.B);
    const double cMean7 = std::pow((c1 + c2) / 2, 7);
    // Close to 0.5 for near-grey colours, stretching their a axis by up to half, and close to 0
    // for vivid ones. The 25^7 term keeps the divisor above zero.
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * first.A;
    const double a2 = (1 + g) * second.A;
    const double cp1 = std::hypot(a1, first.B);
    const double cp2 = std::hypot(a2, second.B);
    const double hp1 = HueAngle(a1, first.B);
    const double hp2 = HueAngle(a2, second.B);

    const double dL = second.L - first.L;
    const double dC = cp2 - cp1;
    double dh = 0;
    // A grey has no hue, so dh stays 0 if either chroma is 0. Otherwise the short way round
    // counts: from 350 to 10 is -340, corrected to 20.
    if (cp1 * cp2 != 0) {
        dh = hp2 - hp1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(Radians(dh / 2));

    const double lMean = (first.L + second.L) / 2;
    const double cpMean = (cp1 + cp2) / 2;
    // With one grey the sum stands as it is, since the grey's angle of 0 leaves the other hue.
    double hpMean = hp1 + hp2;
    if (cp1 * cp2 != 0) {
        // The mean also lies on the short arc: 200 and 10 are 190 apart with a sum of 210, giving
        // 285 and not 105.
        if (std::abs(hp1 - hp2) <= 180)
            hpMean /= 2;
        else if (hp1 + hp2 < 360)
            hpMean = (hpMean + 360) / 2;
        else
            hpMean = (hpMean - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(Radians(hpMean - 30))
        + 0.24 * std::cos(Radians(2 * hpMean)) + 0.32 * std::cos(Radians(3 * hpMean + 6))
        - 0.20 * std::cos(Radians(4 * hpMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hpMean - 275) / 25, 2));
    const double cpMean7 = std::pow(cpMean, 7);
    const double rc = 2 * std::sqrt(cpMean7 / (cpMean7 + std::pow(25.0, 7)));
    const double l50 = (lMean - 50) * (lMean - 50);
    // Equals 1 at a mean lightness of 50 and grows towards both ends, to about 1.75 at 100, so
    // lightness differences weigh less there.
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * cpMean;
    const double sh = 1 + 0.015 * cpMean * t;
    // Couples chroma and hue differences around hue 275, in the blues. Its size stays below 2, so
    // the sum under the final root cannot turn negative.
    const double rt = -std::sin(Radians(2 * dTheta)) * rc;

    const double tl = dL / sl;
    const double tc = dC / sc;
    const double th = dH / sh;
    return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

double DeltaE2000(RgbLevels first, RgbLevels second)
{
    return DeltaE2000(SrgbToLab(first), SrgbToLab(second));
}

RgbLevels NormaliseByReferences(ColorTriple sample, ColorTriple white, ColorTriple black)
{
    const auto channel = [](int s, int w, int k) {
        // The floor of 1 prevents division by zero when white does not exceed black. Sample 120
        // between black 20 and white 220 gives 127.5; values beyond the references end at 0 or
        // 255.
        const double span = std::max(1, w - k);
        return Clamp255(static_cast<double>(s - k) / span * 255.0);
    };
    return { channel(sample.R, white.R, black.R), channel(sample.G, white.G, black.G),
        channel(sample.B, white.B, black.B) };
}

double HueOfLevels(RgbLevels colour)
{
    const double max = std::max({ colour.R, colour.G, colour.B });
    const double min = std::min({ colour.R, colour.G, colour.B });
    const double d = max - min;
    // Grey and black have no hue and get this fixed value, which also keeps d from dividing by
    // zero below.
    if (max <= 0 || d <= 0)
        return 300;
    double h;
    // The largest channel picks the sector. Levels 200, 100, 50 give 50/150 and so 20 degrees;
    // 200, 50, 100 give -20, returned as 340.
    if (colour.R == max)
        h = (colour.G - colour.B) / d;
    else if (colour.G == max)
        h = (colour.B - colour.R) / d + 2;
    else
        h = (colour.R - colour.G) / d + 4;
    h *= 60;
    return h < 0 ? h + 360 : h;
}
