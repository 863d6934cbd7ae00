/*
 * Simulates the colour of a permanganate solution as it fades to manganese dioxide, and of the
 * cobalt and chromium standard it is compared with. Both are built as absorbance spectra, turned
 * into transmittance and then into Lab or sRGB under D65. On top of that stand three searches:
 * EndFraction finds the permanganate left at a given hue, SolveStandard the mixture that looks
 * most like a target, and NearestToStandard the moment when the fading sample comes closest to a
 * standard.
 */
#include "simulate/Chemistry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Absorbance 0 passes all light (1), absorbance 1 a tenth of it (0.1).
Spectrum Transmittance(const Spectrum& absorbance)
{
    Spectrum t;
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = std::pow(10.0, -absorbance[i]);
    return t;
}

const Xyz& EyeWhite()
{
    static const Xyz white = XyzOf(Reference().D65, Constant(1));
    return white;
}

double EyeDeltaE(const LabColour& lab, const StandardMixture& m)
{
    return DeltaE2000(lab, EyeLab(StandardTransmittance(m)));
}

// The hue of the path from violet through red to orange as one rising line: below 180 it is
// past red.
double RisingHue(double hue)
{
    // A hue of 350 becomes -10 and 20 stays 20, so the passage through red has no jump and can be
    // bisected.
    return hue >= 180 ? hue - 360 : hue;
}

using Point3 = std::array<double, 3>;

// Nelder–Mead from start with the first simplex's steps, for the few smooth unknowns here.
template <typename Cost> Point3 Minimise(const Cost& cost, Point3 start, Point3 steps)
{
    // Three unknowns need four corners: the start, and the start moved by one step along each
    // axis. f[i] must stay the cost of s[i] through every replacement below.
    std::array<Point3, 4> s;
    std::array<double, 4> f {};
    for (size_t i = 0; i < 4; ++i) {
        s[i] = start;
        if (i > 0)
            s[i][i - 1] += steps[i - 1];
        f[i] = cost(s[i]);
    }
    // A fixed number of rounds with no test for convergence, so the time is bounded.
    for (int iteration = 0; iteration < 600; ++iteration) {
        std::array<size_t, 4> order { 0, 1, 2, 3 };
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return f[a] < f[b]; });
        const size_t best = order[0], worst = order[3];
        Point3 centre {};
        for (size_t i : { order[0], order[1], order[2] })
            for (size_t d = 0; d < 3; ++d)
                centre[d] += s[i][d] / 3;
        // A point on the line through the centre of the three better corners and the worst one: 1
        // is the worst corner, 0 the centre, -1 its mirror image, -2 twice as far out, 0.5 halfway
        // back in.
        const auto along = [&](double t) {
            Point3 p;
            for (size_t d = 0; d < 3; ++d)
                p[d] = centre[d] + t * (s[worst][d] - centre[d]);
            return p;
        };
        const Point3 reflected = along(-1);
        const double fr = cost(reflected);
        if (fr < f[best]) {
            const Point3 expanded = along(-2);
            const double fe = cost(expanded);
            s[worst] = fe < fr ? expanded : reflected;
            f[worst] = std::min(fe, fr);
        } else if (fr < f[order[2]]) {
            s[worst] = reflected;
            f[worst] = fr;
        } else if (const Point3 contracted = along(0.5); cost(contracted) < f[worst]) {
            s[worst] = contracted;
            f[worst] = cost(contracted);
        } else {
            // No point on the line helped, so the three other corners move halfway towards the
            // best. The best itself is not touched, so the lowest cost found never rises.
            for (size_t i : { order[1], order[2], order[3] }) {
                for (size_t d = 0; d < 3; ++d)
                    s[i][d] = (s[i][d] + s[best][d]) / 2;
                f[i] = cost(s[i]);
            }
        }
    }
    // Searched again, because the order inside the loop was made before the last replacement.
    return s[size_t(std::min_element(f.begin(), f.end()) - f.begin())];
}

} // namespace

Spectrum Mno2Absorptivity(double peak)
{
    Spectrum e;
    for (int i = 0; i < kSamples; ++i) {
        const double nm = NmAt(i);
        const double z = (nm - 390) / 25;
        // Both branches give peak at 390 nm, so the curve has no step there. Towards red it decays
        // slowly, to 0.37 of peak at 500 nm; towards violet it falls as a Gaussian, to 0.61 of
        // peak at 365 nm.
        e[size_t(i)]
            = nm >= 390 ? peak * std::exp(-(nm - 390) / 110) : peak * std::exp(-0.5 * z * z);
    }
    return e;
}

Spectrum SampleTransmittance(const Chemistry& c, double fraction)
{
    static const Spectrum& kmno4 = Reference().Kmno4;
    const Spectrum mno2 = Mno2Absorptivity(c.Mno2PeakAbsorptivity);
    Spectrum a;
    // Beer's law for a mixture: path times concentration times absorptivity. Permanganate that is
    // gone counts as the same molar amount of manganese dioxide, so fraction 1 is the fresh
    // solution and 0 the fully reacted one.
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = c.PathCm * c.Kmno4Molar * (fraction * kmno4[i] + (1 - fraction) * mno2[i]);
    return Transmittance(a);
}

Spectrum StandardTransmittance(const StandardMixture& m)
{
    // The cobalt band is rebuilt at each call, as SolveStandard varies its width; the chromium
    // band is fixed and is made once.
    const Spectrum cobalt = Band(510, m.CobaltWidthNm);
    static const Spectrum chromium = Band(372, 30);
    Spectrum a;
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = m.Cobalt * cobalt[i] + m.Chromium * chromium[i];
    return Transmittance(a);
}

LabColour EyeLab(const Spectrum& transmittance)
{
    return LabOf(XyzOf(Reference().D65, transmittance), EyeWhite());
}

RgbLevels EyeSrgb(const Spectrum& transmittance)
{
    const std::array<double, 3> v = LinearSrgbOf(XyzOf(Reference().D65, transmittance));
    return { EncodeSrgb(v[0]), EncodeSrgb(v[1]), EncodeSrgb(v[2]) };
}

double EndFraction(const Chemistry& chemistry)
{
    const auto hueAt = [&](double f) {
        return RisingHue(HueOfLevels(EyeSrgb(SampleTransmittance(chemistry, f))));
    };
    // the hue rises as the permanganate goes: bisect on the fraction left
    double full = 1, none = 0;
    // full stays on the side where the hue is still below EndHue, none on the side where it has
    // reached it. EndHue is compared on RisingHue's scale, so a hue of 350 has to be given as -10.
    // If no fraction reaches it, the result runs to 0; if all are past it, to 1.
    for (int i = 0; i < 60; ++i) {
        const double mid = (full + none) / 2;
        (hueAt(mid) < chemistry.EndHue ? full : none) = mid;
    }
    return (full + none) / 2;
}

StandardMixture SolveStandard(const Spectrum& target, double* deltaE)
{
    const LabColour lab = EyeLab(target);
    // the width stays where a cobalt(II) band can be
    const auto mixtureOf = [](const Point3& p) {
        return StandardMixture { std::max(p[0], 0.0), std::max(p[1], 0.0),
            std::clamp(p[2], kMinCobaltWidth, kMaxCobaltWidth) };
    };
    const auto cost = [&](const Point3& p) {
        // mixtureOf clamps its values, so beyond the limits the colour difference alone would be
        // flat and give the search no way back. The penalty slopes inwards: a cobalt amount of
        // -0.02 adds 2, a width 1 nm too large adds 100.
        const double outside = std::max(-p[0], 0.0) + std::max(-p[1], 0.0)
            + std::max(p[2] - kMaxCobaltWidth, 0.0) + std::max(kMinCobaltWidth - p[2], 0.0);
        return EyeDeltaE(lab, mixtureOf(p)) + 100 * outside;
    };
    // The absorbances at 510 and 400 nm serve as first guesses for cobalt and chromium. Indexing
    // by wavelength less kFirstNm relies on one sample per nanometre.
    const double a510 = -std::log10(target[510 - kFirstNm]);
    const double a400 = -std::log10(target[400 - kFirstNm]);
    // The result goes through mixtureOf once more, so what is returned lies within the limits even
    // if the best corner does not.
    const StandardMixture m = mixtureOf(Minimise(cost, { a510, a400, 45 }, { 0.05, 0.3, 10 }));
    if (deltaE)
        *deltaE = EyeDeltaE(lab, m);
    return m;
}

double FractionAt(double rate, double t)
{
    // First-order decay, with rate per the same unit as t: at 0.01 per second, 0.37 is left after
    // 100 seconds.
    return std::exp(-rate * t);
}

NearestMatch NearestToStandard(
    const Chemistry& chemistry, double rate, const StandardMixture& standard, double upTo)
{
    const LabColour target = EyeLab(StandardTransmittance(standard));
    const auto at = [&](double t) {
        return DeltaE2000(EyeLab(SampleTransmittance(chemistry, FractionAt(rate, t))), target);
    };
    // The scan in whole seconds comes first because golden section finds only the nearest dip, not
    // the deepest. Of equal distances the earliest time is kept.
    double bestT = 0, best = at(0);
    for (double t = 1; t <= upTo; t += 1)
        if (const double d = at(t); d < best) {
            best = d;
            bestT = t;
        }
    // golden section about the best whole second, to a millisecond
    constexpr double golden = 0.6180339887498949;
    // One second to either side of the best, cut to the range from 0 to upTo.
    double lo = std::max(0.0, bestT - 1), hi = std::min(upTo, bestT + 1);
    while (hi - lo > 0.0005) {
        // a lies left of b. The nearer of the two decides which end moves in, and each round keeps
        // 0.618 of the interval, so 2 seconds shrink below 0.0005 in 18 rounds.
        const double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
        (at(a) < at(b) ? hi : lo) = at(a) < at(b) ? b : a;
    }
    const double t = std::round((lo + hi) / 2 * 1000) / 1000;
    // The distance is computed again at the rounded time, so the two returned values belong
    // together.
    return { t, at(t) };
}
