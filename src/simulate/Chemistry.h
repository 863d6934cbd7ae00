#pragma once

#include "simulate/Spectra.h"

// The tubes of the test as Beer–Lambert absorbers, T(λ) = 10^(−l Σ εᵢ(λ) cᵢ).
//
// The method (GOST 32036-2013 §6.6 and ASTM D1363 alike): 1 cm³ of a 0.2 g/dm³ potassium
// permanganate solution (M = 158.034 g/mol) is added to 50 cm³ of the sample, so the tube starts
// at c₀ = 0.2 / 158.034 / 51 mol/L ≈ 2.48·10⁻⁵ mol/L; the camera looks across a 50 cm³
// cylinder, a path of 2.5 cm. Both are assumptions of this model, kept in truth.json.
//
// Permanganate decays first order, c(t) = c₀·e^(−kt), each ion leaving one MnO₂ of the colloid:
// c_MnO₂(t) = c₀ − c(t). k is chosen so that the sample reaches the salmon end colour at the
// true end point.
//
// Colloidal MnO₂ (the model's shape): ε(λ) = ε₃₉₀·exp(−(λ − 390)/110 nm) from 390 nm to the red,
// and ε₃₉₀·exp(−((λ − 390)/25 nm)²/2) below 390 nm, with ε₃₉₀ = 8000 L/(mol·cm): most absorbing
// near 390 nm and falling off smoothly towards the red, as the sols' spectra do.
//
// The standard tube is a different mixture, a metamer of the sample at its end colour: cobalt(II)
// (a band at 510 nm, σ from 30 to 80 nm: the aqua ion's band is broad, with a shoulder near
// 470 nm that one band stands in for) and chromium(VI) (a band at 372 nm, σ 30 nm), each given
// as its peak absorbance over the same path. The two absorbances and the cobalt band's width
// are solved so that under D65 for the CIE observer the standard matches the sample at the true
// end point: two absorbances alone leave the standard lighter than the sample (ΔE00 ≈ 2), the
// colloid's broad absorption darkening it in a way no pair of bands does.

struct Chemistry
{
    double PathCm = 2.5;
    double Kmno4Molar = 0.2 / 158.034 / 51;
    double Mno2PeakAbsorptivity = 8000; // at 390 nm, L/(mol·cm)
    // The sample's end colour: the fraction of permanganate left when its hue (under D65 for the
    // CIE observer, in sRGB) reaches the middle of the salmon window.
    double EndHue = 25;
};

// ε(λ) of colloidal MnO₂ as written above.
Spectrum Mno2Absorptivity(double peak);

// The sample with fraction of its permanganate left (1 at the start, 0 when all reduced).
Spectrum SampleTransmittance(const Chemistry& chemistry, double fraction);

inline constexpr double kMinCobaltWidth = 30;
inline constexpr double kMaxCobaltWidth = 80;

struct StandardMixture
{
    double Cobalt = 0; // peak absorbance of the 510 nm band over the path
    double Chromium = 0; // of the 372 nm band
    double CobaltWidthNm = 45; // σ of the 510 nm band
};
Spectrum StandardTransmittance(const StandardMixture& mixture);

// The eye's view: CIELAB under D65 for the CIE observer, against the white background behind
// the tube, and the same colour in 8-bit-free sRGB levels (0..255, clipped).
LabColour EyeLab(const Spectrum& transmittance);
RgbLevels EyeSrgb(const Spectrum& transmittance);

// The fraction of permanganate left when the sample's eye-view sRGB hue is chemistry.EndHue,
// found by bisection over the path from violet through red to orange.
double EndFraction(const Chemistry& chemistry);

// The mixture whose eye view matches target's best (ΔE00), and that ΔE00.
StandardMixture SolveStandard(const Spectrum& target, double* deltaE = nullptr);

// The sample's course: the permanganate left at time t (s) at rate k (1/s).
double FractionAt(double rate, double t);

// The truth of a run: the time at which the sample's eye view is nearest the standard's
// (ΔE00), searched from 0 to upTo seconds to a millisecond, and the ΔE00 there.
struct NearestMatch
{
    double AtSeconds = 0;
    double DeltaE = 0;
};
NearestMatch NearestToStandard(
    const Chemistry& chemistry, double rate, const StandardMixture& standard, double upTo);
