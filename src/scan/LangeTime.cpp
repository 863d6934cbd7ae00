#include "scan/LangeTime.h"

#include "scan/TimeText.h"

namespace {

// num / den (den > 0) to the nearest integer, an exact half to the even one.
int64_t DivideToEven(int64_t num, int64_t den)
{
    int64_t q = num / den;
    int64_t r = num % den;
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

int64_t InterpolatedLangeTenths(const std::optional<HuePoint>& before, HuePoint lange)
{
    if (!before || before->Hue >= kLangeLowHue || lange.Hue < kLangeLowHue)
        return MsToTenths(lange.Ms);
    // t = t0 + (edge - h0) / (h1 - h0) * (t1 - t0), in ms: N / D; in tenths: N / (100 D).
    const int64_t d = lange.Hue - before->Hue;
    const int64_t n = before->Ms * d + (kLangeLowHue - before->Hue) * (lange.Ms - before->Ms);
    return DivideToEven(n, 100 * d);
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
    result.Interpolated = before && before->Hue < kLangeLowHue && at.Hue >= kLangeLowHue;
    return result;
}

LangeTime FindLangeTime(const std::vector<ScanReading>& readings, bool hueKnown)
{
    for (size_t k = 0; k < readings.size(); ++k) {
        if (!readings[k].LangeNow)
            continue;
        const HuePoint at { readings[k].ElapsedMs, ChartHue(readings[k].Hue360) };
        std::optional<HuePoint> before;
        if (hueKnown && k > 0)
            before = HuePoint { readings[k - 1].ElapsedMs, ChartHue(readings[k - 1].Hue360) };
        return LangeTimeAt(k, before, at);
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
    return FormatTime(u"HH:mm:ss", tenths / 10 * 1000, locale) + u','
        + QString::number(tenths % 10);
}

NormVerdict JudgeNorm(int32_t normMinutes, const LangeTime& lange,
    std::optional<int64_t> lastReadingTenths, bool demo)
{
    if (demo)
        return NormVerdict::Demo;
    if (normMinutes <= 0)
        return NormVerdict::NoNorm;
    if (!lange.Found && !lastReadingTenths)
        return NormVerdict::NoReadings;
    const int64_t norm = int64_t(normMinutes) * 600;
    if (lange.Found)
        return lange.Tenths >= norm ? NormVerdict::Complies : NormVerdict::Fails;
    return *lastReadingTenths >= norm ? NormVerdict::Complies : NormVerdict::EndedEarly;
}

std::optional<int64_t> LastReadingTenths(const std::vector<ScanReading>& readings)
{
    if (readings.empty())
        return std::nullopt;
    return MsToTenths(readings.back().ElapsedMs);
}

QString NormVerdictText(NormVerdict verdict)
{
    switch (verdict) {
    case NormVerdict::Complies:
        return QStringLiteral("соответствует");
    case NormVerdict::Fails:
        return QStringLiteral("не соответствует");
    case NormVerdict::NoReadings:
        return QStringLiteral("не определено: нет отсчётов");
    case NormVerdict::EndedEarly:
        return QStringLiteral("не определено: сканирование закончено раньше нормы");
    case NormVerdict::Demo:
        return QStringLiteral("не выносится: демо-камера");
    case NormVerdict::NoNorm:
        break;
    }
    return {};
}
