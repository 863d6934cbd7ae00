/*
 * Judges a tube against its norm. VerdictBasisOf gathers the facts from the readings and the end
 * point, JudgeVerdict tests them in a fixed order where the first match wins, and NormVerdictText
 * gives the result its Russian wording. The functions share no state: what a verdict depends on
 * travels in VerdictBasis.
 */
#include "scan/Verdict.h"

#include "scan/LangeWindow.h"
#include "scan/StandardMatch.h"

bool PastWindowAtFirst(const std::optional<double>& firstHue)
{
    return firstHue && *firstHue >= kLangeEdgeHue;
}

NormVerdict JudgeVerdict(const VerdictBasis& b)
{
    if (b.Demo)
        return NormVerdict::Demo;
    if (b.NormMinutes <= 0)
        return NormVerdict::NoNorm;
    // Past this test, a missing end point implies a last reading, which the dereference in the
    // final return relies on.
    if (!b.EndPoint.Found && !b.LastReadingTenths)
        return NormVerdict::NoReadings;
    // A minute is 600 tenths, so a norm of 40 becomes 24000; an end point at exactly 24000
    // complies, one at 23999 fails.
    const int64_t norm = int64_t(b.NormMinutes) * 600;
    if (b.EndPoint.Found)
        return b.EndPoint.Tenths >= norm ? NormVerdict::Complies : NormVerdict::Fails;
    // Must precede the duration test: a long scan of a sample already past the window would
    // otherwise come out as Complies.
    if (PastWindowAtFirst(b.FirstHue))
        return NormVerdict::PastWindow;
    return *b.LastReadingTenths >= norm ? NormVerdict::Complies : NormVerdict::EndedEarly;
}

VerdictBasis VerdictBasisOf(const std::vector<ScanReading>& readings, const LangeTime& endPoint,
    int32_t normMinutes, bool demo, bool hueKnown, const StandardChoice& rule)
{
    VerdictBasis b;
    b.NormMinutes = normMinutes;
    b.EndPoint = endPoint;
    b.LastReadingTenths = LastReadingTenths(readings);
    // Left empty, the hue makes PastWindowAtFirst false, so duration alone then decides a scan
    // without an end point.
    if (hueKnown)
        b.FirstHue = FirstReadingHue(readings, rule);
    b.Demo = demo;
    return b;
}

std::optional<int64_t> LastReadingTenths(const std::vector<ScanReading>& readings)
{
    if (readings.empty())
        return std::nullopt;
    return MsToTenths(readings.back().ElapsedMs);
}

std::optional<double> FirstReadingHue(
    const std::vector<ScanReading>& readings, const StandardChoice& rule)
{
    if (readings.empty())
        return std::nullopt;
    // The rule is asked about index 0, the same reading whose hue is returned.
    if (CorrectedRuleOf(readings, rule).DecidedAt(0))
        return CorrectedHuePoint(readings.front()).Hue;
    return HuePointOf(readings.front()).Hue;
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
    case NormVerdict::PastWindow:
        return QStringLiteral("не определено: проба прошла окно Ланга до первого отсчёта");
    case NormVerdict::Demo:
        return QStringLiteral("не выносится: демо-камера");
    case NormVerdict::NoNorm:
        break;
    }
    return {};
}

bool LimitShorterThanNorm(const ScanDescription& scan)
{
    // Equal values pass: a limit of 40 with a norm of 40 gives false.
    return scan.StopOnTime && scan.NormMinutes > 0 && scan.TimeLimitMinutes < scan.NormMinutes;
}
