/*
 * Models how a camera turns light and a surface into colour levels. RawOf weighs the light by the
 * three channel bands, WhiteGains derives the balance from the raw colour of a white surface, and
 * ColourCorrection fits the matrix that takes balanced raw colours to linear sRGB. Encode then
 * applies that matrix and the transfer curve. The caller multiplies in the gains before Encode,
 * just as the fit does with its training colours. No state is kept between calls.
 */
#include "simulate/Camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A 3 x 3 inverse by cofactors; the fitted systems are well conditioned.
Matrix3 Inverse(const Matrix3& m)
{
    // c receives the cofactors already transposed (c[j][i] from row i and column j), which the
    // inverse needs. Taking the indices cyclically, modulo 3, puts the alternating signs in by
    // itself.
    Matrix3 c {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[j][i] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    // Expansion along the first row; its cofactors stand in column 0 of c because of the
    // transposition.
    const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
    for (auto& row : c)
        for (double& v : row)
            v /= det;
    return c;
}

// The training reflectances: smooth bands across the visible and smooth edges both ways, the
// kind of colours a colour chart holds.
std::vector<Spectrum> TrainingSet()
{
    std::vector<Spectrum> set;
    for (double peak = 420; peak <= 680; peak += 20) {
        Spectrum s = Band(peak, 35);
        for (double& v : s)
            v = 0.05 + 0.85 * v;
        set.push_back(s);
    }
    for (double edge = 440; edge <= 660; edge += 30) {
        Spectrum up, down;
        for (int i = 0; i < kSamples; ++i) {
            // A logistic step 15 nm wide. At the edge rise is 0.5 and both curves are 0.475; at
            // any wavelength up and down add to 0.95, so both stay between 0.05 and 0.9.
            const double rise = 1 / (1 + std::exp(-(NmAt(i) - edge) / 15));
            up[size_t(i)] = 0.05 + 0.85 * rise;
            down[size_t(i)] = 0.9 - 0.85 * rise;
        }
        set.push_back(up);
        set.push_back(down);
    }
    set.push_back(Constant(0.9));
    set.push_back(Constant(0.2));
    return set;
}

} // namespace

RawRgb RawOf(const CameraModel& camera, const Spectrum& light, const Spectrum& factor)
{
    RawRgb raw {};
    const Spectrum& d65 = Reference().D65;
    for (size_t c = 0; c < 3; ++c) {
        const Spectrum s = Band(camera.PeakNm[c], camera.WidthNm[c]);
        double sum = 0, white = 0;
        for (size_t i = 0; i < size_t(kSamples); ++i) {
            sum += light[i] * factor[i] * s[i];
            // The divisor is always taken under D65, whatever light is given, so a light's own
            // colour and strength remain in the result: twice D65 on white gives 2 in each
            // channel.
            white += d65[i] * s[i];
        }
        raw[c] = sum / white;
    }
    return raw;
}

RawRgb WhiteGains(const CameraModel& camera, const Spectrum& light)
{
    const RawRgb white = RawOf(camera, light, Constant(1));
    // Green is the reference. A white that reads 0.5, 1, 0.8 gets the gains 2, 1, 1.25, which
    // bring all three channels to 1.
    return { white[1] / white[0], 1, white[1] / white[2] };
}

Matrix3 ColourCorrection(const CameraModel& camera)
{
    const Spectrum& d65 = Reference().D65;
    const RawRgb gains = WhiteGains(camera, d65);
    // M = Y Cᵀ (C Cᵀ)⁻¹ over the training set, C the balanced raw colours, Y linear sRGB
    Matrix3 cct {}, yct {};
    for (const Spectrum& s : TrainingSet()) {
        RawRgb raw = RawOf(camera, d65, s);
        for (size_t c = 0; c < 3; ++c)
            raw[c] *= gains[c];
        const RawRgb target = LinearSrgbOf(XyzOf(d65, s));
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j) {
                // Only these two 3 x 3 sums are needed for the least-squares fit, so the training
                // colours need not be stored.
                cct[i][j] += raw[i] * raw[j];
                yct[i][j] += target[i] * raw[j];
            }
    }
    const Matrix3 inv = Inverse(cct);
    Matrix3 m {};
    for (size_t i = 0; i < 3; ++i) {
        double rowSum = 0;
        for (size_t j = 0; j < 3; ++j) {
            for (size_t k = 0; k < 3; ++k)
                m[i][j] += yct[i][k] * inv[k][j];
            rowSum += m[i][j];
        }
        // A balanced white (1, 1, 1) maps to the row sums, so dividing by them keeps white neutral
        // at a small cost to the fit. A row 1.8, -0.5, -0.1 has the sum 1.2 and becomes 1.5,
        // -0.417, -0.083. This needs its own loop, as rowSum is complete only after the one above.
        for (size_t j = 0; j < 3; ++j)
            m[i][j] /= rowSum;
    }
    return m;
}

RgbLevels Encode(const Matrix3& m, const RawRgb& balanced)
{
    RawRgb out {};
    for (size_t i = 0; i < 3; ++i) {
        double v = 0;
        // Row i is the output channel and column j the raw channel, the layout ColourCorrection
        // returns.
        for (size_t j = 0; j < 3; ++j)
            v += m[i][j] * balanced[j];
        out[i] = EncodeSrgb(v);
    }
    return { out[0], out[1], out[2] };
}
