#pragma once

#include "simulate/Spectra.h"

#include <array>

// The web camera of the simulation.
//
// Sensitivities: smooth bands (Gaussian) like a consumer sensor's colour filters with its
// infrared cut: red peaking at 600 nm (σ 30 nm), green at 535 nm (σ 38 nm), blue at 460 nm
// (σ 28 nm). A raw channel is the light off (or through) a surface weighted by its band, scaled
// so that a white surface under D65 gives 1 in every channel.
//
// The camera's processing, in order: the white balance's gains per channel; the exposure (one
// gain); a 3 × 3 colour correction from raw to linear sRGB, fitted by least squares to the CIE
// observer under D65 over a set of smooth reflectances and scaled to keep white white; clipping
// to 0..1; the sRGB transfer curve; sensor noise (Gaussian, σ in 8-bit levels, each pixel on its
// own); rounding and clipping to 0..255; optionally MJPEG (JPEG at quality 80).

using RawRgb = std::array<double, 3>;
using Matrix3 = std::array<std::array<double, 3>, 3>;

struct CameraModel
{
    std::array<double, 3> PeakNm { 600, 535, 460 };
    std::array<double, 3> WidthNm { 30, 38, 28 };
};

// A raw response to light through (or off) factor, for camera.
RawRgb RawOf(const CameraModel& camera, const Spectrum& light, const Spectrum& factor);

// The colour correction fitted as written above, rows scaled so that (1, 1, 1) maps to itself.
Matrix3 ColourCorrection(const CameraModel& camera);

// Gains that make a white surface under light equal in every channel, green's 1.
RawRgb WhiteGains(const CameraModel& camera, const Spectrum& light);

// The processing from a balanced, exposed raw colour to 8-bit sRGB levels before noise
// (0..255, fractions kept): correction, clipping, the transfer curve.
RgbLevels Encode(const Matrix3& correction, const RawRgb& balanced);
