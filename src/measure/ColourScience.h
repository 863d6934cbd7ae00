#pragma once

#include "measure/Measure.h"

// Colour science beside the hue: CIELAB of sRGB colours (D65), the CIEDE2000 colour difference,
// and a sample's colour normalised by the white and black references.

// A colour on the 0..255 scale of a frame's channels, fractions allowed.
struct RgbLevels
{
    double R = 0;
    double G = 0;
    double B = 0;
    friend bool operator==(const RgbLevels&, const RgbLevels&) = default;
};

struct LabColour
{
    double L = 0;
    double A = 0;
    double B = 0;
};

RgbLevels LevelsOf(ColorTriple colour);

// CIELAB of an sRGB colour (IEC 61966-2-1 transfer curve and matrix, D65 white, 2° observer).
// Channels outside 0..255 are clamped.
LabColour SrgbToLab(RgbLevels colour);

// CIEDE2000 (kL = kC = kH = 1), as Sharma, Wu and Dalal give it.
double DeltaE2000(const LabColour& first, const LabColour& second);

// The CIEDE2000 difference of two sRGB colours.
double DeltaE2000(RgbLevels first, RgbLevels second);

// The sample normalised by the references, per channel (S - K) / (W - K) * 255, clamped to
// 0..255; a W - K below 1 (a white no brighter than the black) counts as 1.
RgbLevels NormaliseByReferences(ColorTriple sample, ColorTriple white, ColorTriple black);

// The hue of a colour in degrees, 0 up to 360, by RgbToHue's rule (a grey gives 300).
double HueOfLevels(RgbLevels colour);
