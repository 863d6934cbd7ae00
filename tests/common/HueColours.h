#pragma once

#include "measure/Measure.h"
#include "measure/uGBlur.h"

#include <gtest/gtest.h>

#include <cstdint>

// A colour whose Hue360 is exactly hue (0 to 60 degrees: red rising towards yellow).
inline ColorTriple WithHue(int hue)
{
    for (int g = 40; g <= 200; ++g) {
        int32_t h255 = 0;
        int32_t h360 = 0;
        RgbToHue(200, uint8_t(g), 40, h255, h360);
        if (h360 == hue)
            return { 200, uint8_t(g), 40 };
    }
    ADD_FAILURE() << "no colour of hue " << hue;
    return {};
}
