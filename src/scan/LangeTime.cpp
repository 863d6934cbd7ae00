/*
 * Finds when a scan's hue reached the Lange edge and turns that time into text. The first marked
 * reading and the one before it become chart hues, and the time is interpolated between them when
 * the edge lies between the two. Times stay in milliseconds until MsToTenths rounds them, and the
 * text functions work from those tenths.
 */
#include "scan/LangeTime.h"

#include "scan/TimeText.h"

#include <algorithm>
#include <cmath>

namespace {

// num / den (den > 0) to the nearest integer, an exact half to the even one.
int64_t DivideToEven(int64_t num, int64_t den)
{
    int64_t q = num / den;
    int64_t r = num % den;
    // Division truncates towards zero, so a negative remainder is moved to the floor first: -150 /
    // 100 gives q -1, r -50, then q -2, r 50, an exact half on an even q, and the result is -2.
    if (r < 0) {
        --q;
        r += den;
    }
    const int64_t twice = 2 * r;
    if (twice > den || (twice == den && (q & 1) != 0))
        ++q;
    return q;
}

QString TwoDigits(int64_t value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

int32_t ChartHue(int32_t hue360)
{
    return hue360 < 180 ? hue360 : hue360 - 360;
}

int64_t MsToTenths(int64_t ms)
{
    return DivideToEven(ms, 100);
}

HuePoint HuePointOf(const ScanReading& r)
{
    // Half a degree, and the half thousandth the kept hue may have moved by its own rounding.
    constexpr double kRoundingReach = 0.5005;
    const bool known = std::abs(r.Hue - r.Hue360) <= kRoundingReach;
    const double hue = known ? r.Hue : double(r.Hue360);
    // Hue360 picks the side of the wrap, not the fraction: hue 179.6 with Hue360 180 becomes
    // -180.4, beside ChartHue(180) = -180.
    return { r.ElapsedMs, r.Hue360 >= 180 ? hue - 360 : hue };
}

namespace {

bool Crosses(const std::optional<HuePoint>& before, HuePoint lange)
{
    // These tests keep the divisor in InterpolatedLangeTenths above zero and the bounds of its
    // clamp in order.
    return before && before->Hue < kLangeEdgeHue && lange.Hue >= kLangeEdgeHue
        && lange.Ms >= before->Ms;
}

} // namespace

int64_t InterpolatedLangeTenths(const std::optional<HuePoint>& before, HuePoint lange)
{
    if (!Crosses(before, lange))
        return MsToTenths(lange.Ms);
    // Hue 18.5 at 10000 ms and 22.5 at 11000 ms give a share of 2 / 4, so 10500 ms and 105 tenths.
    const double share = (kLangeEdgeHue - before->Hue) / (lange.Hue - before->Hue);
    const double ms = std::nearbyint(double(before->Ms) + share * double(lange.Ms - before->Ms));
    const int64_t whole = std::clamp(static_cast<int64_t>(ms), before->Ms, lange.Ms);
    return MsToTenths(whole);
}

LangeTime LangeTimeAt(size_t index, const std::optional<HuePoint>& before, HuePoint at)
{
    LangeTime result;
    result.Found = true;
    result.Index = index;
    result.ReadingMs = at.Ms;
    result.At = at;
    result.Before = before;
    result.Tenths = InterpolatedLangeTenths(before, at);
    result.Interpolated = Crosses(before, at);
    return result;
}

LangeTime FindLangeTime(const std::vector<ScanReading>& readings, bool hueKnown)
{
    for (size_t k = 0; k < readings.size(); ++k) {
        if (!readings[k].LangeNow)
            continue;
        std::optional<HuePoint> before;
        if (hueKnown && k > 0)
            before = HuePointOf(readings[k - 1]);
        return LangeTimeAt(k, before, HuePointOf(readings[k]));
    }
    return {};
}

QString TenthsText(int64_t tenths, const QLocale& locale)
{
    if (tenths < 0)
        tenths = 0;
    const int64_t seconds = tenths / 10;
    const QString separator = TimeSeparator(locale);
    return TwoDigits(seconds / 3600) + separator + TwoDigits(seconds / 60 % 60) + separator
        + TwoDigits(seconds % 60) + locale.decimalPoint() + QString::number(tenths % 10);
}

QString TenthsCommaText(int64_t tenths, const QLocale& locale)
{
    tenths = std::max<int64_t>(tenths, 0);
    // FormatTime gets whole seconds and the tenth is added apart: 634 becomes 63000 ms and the
    // digit 4.
    return FormatTime(u"HH:mm:ss", tenths / 10 * 1000, locale) + u','
        + QString::number(tenths % 10);
}
