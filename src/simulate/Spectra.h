#pragma once

#include "measure/ColourScience.h"

#include <QString>
#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

// Spectra sampled at 1 nm from 360 to 830 nm, the colour-matching functions' range, and the
// colorimetry the simulator does with them (CIE 1931 2° observer). Permanganate's table covers
// 380–780 nm; beyond it its absorptivity is held at the table's end values (the eye and the
// camera see next to nothing there).

inline constexpr int kFirstNm = 360;
inline constexpr int kLastNm = 830;
inline constexpr int kSamples = kLastNm - kFirstNm + 1;

using Spectrum = std::array<double, kSamples>;

inline constexpr double NmAt(int i)
{
    return kFirstNm + i;
}

// A reference table that is missing or damaged: what() names it, in Russian.
class SpectraError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The published tables compiled into the program (data/README.md says where each came from).
struct ReferenceSpectra
{
    Spectrum XBar, YBar, ZBar; // CIE 1931 2° colour-matching functions
    Spectrum D65, A; // relative spectral power
    Spectrum Kmno4; // molar absorptivity of aqueous KMnO4, L/(mol·cm)
};

// Read once from the compiled-in tables; throws SpectraError when one is damaged.
const ReferenceSpectra& Reference();

// The light the tubes stand in.
enum class Illuminant { D65, A, Fluorescent, Led };

// "d65", "a", "fluorescent", "led"; none for anything else.
std::optional<Illuminant> ParseIlluminant(const QString& name);
QString IlluminantName(Illuminant light);

// The modelled lamps, each a sum of smooth bands (Gaussian, σ in nm), scaled to 100 at 560 nm:
// - Fluorescent: a cool-white triphosphor tube, narrow lines of europium (611 nm, σ 3; 100),
//   terbium (544 nm, σ 3; 120; 488 nm, σ 3; 25) and mercury (436 nm, σ 2; 45; 405 nm, σ 2; 20)
//   over the phosphors' broad continuum (450 nm, σ 40; 12 and 600 nm, σ 60; 14).
// - Led: a phosphor-converted white LED of about 5000 K, the blue die at 450 nm (σ 10; 160) and
//   the YAG phosphor's broad emission at 560 nm (σ 55; 100).
// D65 and A are the CIE's tables.
Spectrum IlluminantSpectrum(Illuminant light);

// A smooth band: exp(-((λ - peak) / width)² / 2), 1 at its peak.
Spectrum Band(double peakNm, double widthNm);
Spectrum Constant(double value);

struct Xyz
{
    double X = 0;
    double Y = 0;
    double Z = 0;
};

// XYZ of light through (or off) spectrum factor, for the CIE observer, scaled so that light
// itself (factor 1 everywhere) has Y = 1.
Xyz XyzOf(const Spectrum& light, const Spectrum& factor);
// x, y of a colour.
std::pair<double, double> Chromaticity(const Xyz& colour);
// CIELAB of colour against the white white (CIE 1976).
LabColour LabOf(const Xyz& colour, const Xyz& white);

// Linear sRGB of a colour (IEC 61966-2-1's matrix, D65 white at Y = 1), unclipped.
std::array<double, 3> LinearSrgbOf(const Xyz& colour);
// A linear sRGB channel clipped to 0..1 and encoded by the sRGB curve, on 0..255, fractions kept.
double EncodeSrgb(double linear);
