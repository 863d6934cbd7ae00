/*
 * Holds the colour arithmetic to fixed numbers: CIEDE2000 differences, sRGB to Lab conversion,
 * scaling between a white and a black reference, and hue. The first three tests walk tables of
 * inputs and expected results, while the hue test has no table of answers and compares two library
 * routines with each other. Apart from the constant table of pairs the tests share no state, so
 * they can run in any order. The tolerance differs from test to test, according to how exactly the
 * expected value is known.
 */
#include "measure/ColourScience.h"
#include "measure/uGBlur.h"

#include <gtest/gtest.h>

namespace {

struct DeltaEPair
{
    LabColour First;
    LabColour Second;
    double DeltaE;
};

// Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula: implementation notes,
// supplementary test data and mathematical observations" (2005), table 1: all 34 pairs.
const DeltaEPair kSharmaPairs[] = {
    { { 50.0000, 2.6772, -79.7751 }, { 50.0000, 0.0000, -82.7485 }, 2.0425 },
    { { 50.0000, 3.1571, -77.2803 }, { 50.0000, 0.0000, -82.7485 }, 2.8615 },
    { { 50.0000, 2.8361, -74.0200 }, { 50.0000, 0.0000, -82.7485 }, 3.4412 },
    { { 50.0000, -1.3802, -84.2814 }, { 50.0000, 0.0000, -82.7485 }, 1.0000 },
    { { 50.0000, -1.1848, -84.8006 }, { 50.0000, 0.0000, -82.7485 }, 1.0000 },
    { { 50.0000, -0.9009, -85.5211 }, { 50.0000, 0.0000, -82.7485 }, 1.0000 },
    { { 50.0000, 0.0000, 0.0000 }, { 50.0000, -1.0000, 2.0000 }, 2.3669 },
    { { 50.0000, -1.0000, 2.0000 }, { 50.0000, 0.0000, 0.0000 }, 2.3669 },
    { { 50.0000, 2.4900, -0.0010 }, { 50.0000, -2.4900, 0.0009 }, 7.1792 },
    { { 50.0000, 2.4900, -0.0010 }, { 50.0000, -2.4900, 0.0010 }, 7.1792 },
    { { 50.0000, 2.4900, -0.0010 }, { 50.0000, -2.4900, 0.0011 }, 7.2195 },
    { { 50.0000, 2.4900, -0.0010 }, { 50.0000, -2.4900, 0.0012 }, 7.2195 },
    { { 50.0000, -0.0010, 2.4900 }, { 50.0000, 0.0009, -2.4900 }, 4.8045 },
    { { 50.0000, -0.0010, 2.4900 }, { 50.0000, 0.0010, -2.4900 }, 4.8045 },
    { { 50.0000, -0.0010, 2.4900 }, { 50.0000, 0.0011, -2.4900 }, 4.7461 },
    { { 50.0000, 2.5000, 0.0000 }, { 50.0000, 0.0000, -2.5000 }, 4.3065 },
    { { 50.0000, 2.5000, 0.0000 }, { 73.0000, 25.0000, -18.0000 }, 27.1492 },
    { { 50.0000, 2.5000, 0.0000 }, { 61.0000, -5.0000, 29.0000 }, 22.8977 },
    { { 50.0000, 2.5000, 0.0000 }, { 56.0000, -27.0000, -3.0000 }, 31.9030 },
    { { 50.0000, 2.5000, 0.0000 }, { 58.0000, 24.0000, 15.0000 }, 19.4535 },
    { { 50.0000, 2.5000, 0.0000 }, { 50.0000, 3.1736, 0.5854 }, 1.0000 },
    { { 50.0000, 2.5000, 0.0000 }, { 50.0000, 3.2972, 0.0000 }, 1.0000 },
    { { 50.0000, 2.5000, 0.0000 }, { 50.0000, 1.8634, 0.5757 }, 1.0000 },
    { { 50.0000, 2.5000, 0.0000 }, { 50.0000, 3.2592, 0.3350 }, 1.0000 },
    { { 60.2574, -34.0099, 36.2677 }, { 60.4626, -34.1751, 39.4387 }, 1.2644 },
    { { 63.0109, -31.0961, -5.8663 }, { 62.8187, -29.7946, -4.0864 }, 1.2630 },
    { { 61.2901, 3.7196, -5.3901 }, { 61.4292, 2.2480, -4.9620 }, 1.8731 },
    { { 35.0831, -44.1164, 3.7933 }, { 35.0232, -40.0716, 1.5901 }, 1.8645 },
    { { 22.7233, 20.0904, -46.6940 }, { 23.0331, 14.9730, -42.5619 }, 2.0373 },
    { { 36.4612, 47.8580, 18.3852 }, { 36.2715, 50.5065, 21.2231 }, 1.4146 },
    { { 90.8027, -2.0831, 1.4410 }, { 91.1528, -1.6435, 0.0447 }, 1.4441 },
    { { 90.9257, -0.5406, -0.9208 }, { 88.6381, -0.8985, -0.7239 }, 1.5381 },
    { { 6.7747, -0.2908, -2.4247 }, { 5.8714, -0.0985, -2.2286 }, 0.6377 },
    { { 2.0776, 0.0795, -1.1350 }, { 0.9033, -0.0636, -0.5514 }, 0.9082 },
};

TEST(ColourScience, DeltaE2000MatchesThePublishedPairsBothWays)
{
    // Counted from 1 so that a failure names the row by its place in the table; it moves on after
    // both directions are checked.
    int row = 1;
    for (const DeltaEPair& pair : kSharmaPairs) {
        // The table gives four decimals, so 5e-5 is half a unit of its last digit: for 2.0425 a
        // result between 2.04245 and 2.04255 passes. Rows 9 to 12 need care when the hue code
        // changes, since moving b from 0.0010 to 0.0011 makes the difference jump from 7.1792 to
        // 7.2195.
        EXPECT_NEAR(DeltaE2000(pair.First, pair.Second), pair.DeltaE, 5e-5) << "pair " << row;
        // The formula is symmetric, so swapping the colours must give the same number. A mean hue
        // or a hue difference taken with the wrong sign or wrap tends to show up in one direction
        // first.
        EXPECT_NEAR(DeltaE2000(pair.Second, pair.First), pair.DeltaE, 5e-5) << "pair " << row;
        ++row;
    }
}

TEST(ColourScience, SrgbToLabOfTheSrgbPrimariesAndWhite)
{
    struct Case
    {
        RgbLevels Colour;
        LabColour Lab;
    };
    const Case cases[] = {
        { { 255, 255, 255 }, { 100.0, 0.0, 0.0 } }, { { 0, 0, 0 }, { 0.0, 0.0, 0.0 } },
        { { 255, 0, 0 }, { 53.2408, 80.0925, 67.2032 } },
        { { 0, 255, 0 }, { 87.7347, -86.1827, 83.1793 } },
        { { 0, 0, 255 }, { 32.2970, 79.1875, -107.8602 } },
        { { 300, -4, -1 }, { 53.2408, 80.0925, 67.2032 } }, // clamped to red
    };
    for (const Case& c : cases) {
        const LabColour lab = SrgbToLab(c.Colour);
        // The tolerance of 2e-3 is wider than the four decimals of the expected values, which
        // leaves room for small differences in the conversion constants. The input is printed with
        // each miss, because the rows carry no names.
        EXPECT_NEAR(lab.L, c.Lab.L, 2e-3) << c.Colour.R << "," << c.Colour.G << "," << c.Colour.B;
        EXPECT_NEAR(lab.A, c.Lab.A, 2e-3) << c.Colour.R << "," << c.Colour.G << "," << c.Colour.B;
        EXPECT_NEAR(lab.B, c.Lab.B, 2e-3) << c.Colour.R << "," << c.Colour.G << "," << c.Colour.B;
    }
}

TEST(ColourScience, NormalisationByTheReferences)
{
    struct Case
    {
        ColorTriple Sample, White, Black;
        RgbLevels Expected;
    };
    // Each channel is (sample - black) / (white - black) * 255, held to 0..255. In the first row
    // red gives 100 / 200 * 255 = 127.5, so the result is not rounded to whole levels. In the
    // second row blue gives 80 / 180 * 255 = 113.33. In the third row the red span is 0 and counts
    // as 1, so 10 * 255 is clamped to 255, while blue is just 1 * 255.
    const Case cases[] = {
        // the references span 20..220: a mid sample lands mid-scale
        { { 120, 20, 220 }, { 220, 220, 220 }, { 20, 20, 20 }, { 127.5, 0, 255 } },
        // beyond the white or below the black: clamped
        { { 250, 10, 100 }, { 200, 200, 200 }, { 20, 20, 20 }, { 255, 0, 113.33333333333333 } },
        // a white no brighter than the black: the span counts as 1
        { { 60, 50, 51 }, { 50, 40, 50 }, { 50, 50, 50 }, { 255, 0, 255 } },
        { { 50, 50, 50 }, { 50, 50, 50 }, { 50, 50, 50 }, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        const RgbLevels n = NormaliseByReferences(c.Sample, c.White, c.Black);
        EXPECT_DOUBLE_EQ(n.R, c.Expected.R);
        EXPECT_DOUBLE_EQ(n.G, c.Expected.G);
        EXPECT_DOUBLE_EQ(n.B, c.Expected.B);
    }
}

TEST(ColourScience, HueOfLevelsAgreesWithTheHueOfWholeColours)
{
    // The set has a colour led by each channel, a tie between green and blue, and the greys 128
    // and 0. A grey has no hue of its own, so there both routines must settle on the same stand-by
    // value.
    const ColorTriple colours[] = { { 230, 120, 100 }, { 90, 200, 40 }, { 10, 20, 250 },
        { 255, 0, 128 }, { 128, 128, 128 }, { 0, 0, 0 }, { 200, 60, 60 } };
    // The two routines may order their floating point steps differently, hence 1e-9 instead of
    // equality. The casts to int make the channels print as numbers and not as characters.
    for (const ColorTriple c : colours)
        EXPECT_NEAR(HueOfLevels(LevelsOf(c)), RgbToHueUnrounded(c.R, c.G, c.B), 1e-9)
            << int(c.R) << "," << int(c.G) << "," << int(c.B);
}

} // namespace
