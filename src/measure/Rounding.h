#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
    "the measurement arithmetic needs the 80-bit extended format");

// Nearest integer, halves to the even neighbour (the default rounding mode); saturates at
// the int32 range and gives 0 for NaN so that no input leads to undefined behaviour.
inline int32_t RoundToInt32(long double value)
{
    if (!(value == value))
        return 0;
    const long double r = std::nearbyint(value);
    if (r >= 2147483647.0L)
        return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0L)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// (a + b) / 2 for non-negative integers, an odd sum going to the even of its two neighbours.
inline int MeanToEven(int a, int b)
{
    const int s = a + b;
    const int down = s >> 1;
    return down + (s & down & 1);
}
