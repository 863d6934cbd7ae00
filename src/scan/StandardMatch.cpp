/*
 * Finds a scan's end point from its readings by one of three rules: the hue as read, the hue
 * corrected by the cards, or the ΔE00 match with the standard tube. EndPointOf starts from the
 * reading FindLangeTime gives and, where another rule decided, works out the time within the scan
 * again by that rule. FindStandardMatch feeds the readings in order to TakeIntoMatch, which
 * gathers its result in the StandardMatch it is handed. Both rules that rely on the cards use the
 * same limit for telling white from black.
 */
#include "scan/StandardMatch.h"

#include "measure/ColourScience.h"
#include "scan/LangeWindow.h"

#include <algorithm>
#include <cmath>

double StandardDeltaE(
    ColorTriple sample, ColorTriple standard, ColorTriple white, ColorTriple black)
{
    const double delta = DeltaE2000(
        NormaliseByReferences(sample, white, black), NormaliseByReferences(standard, white, black));
    // Rounding comes before any comparison with a threshold, so 3.004 becomes 3.00 and meets a
    // threshold of 3.
    return std::nearbyint(delta * 100) / 100;
}

namespace {

bool Crosses(const std::optional<DeltaPoint>& before, DeltaPoint match, double threshold)
{
    // Strictly above before and at or below after, which keeps the divisor in
    // InterpolatedMatchTenths greater than zero; the time order keeps its clamp bounds valid.
    return before && before->DeltaE > threshold && match.DeltaE <= threshold
        && match.Ms >= before->Ms;
}

} // namespace

int64_t InterpolatedMatchTenths(
    const std::optional<DeltaPoint>& before, DeltaPoint match, double threshold)
{
    if (!Crosses(before, match, threshold))
        return MsToTenths(match.Ms);
    // From 5.0 at 1000 ms to 2.0 at 2000 ms with threshold 3, the share is 2/3 and the crossing
    // falls at 1667 ms.
    const double share = (before->DeltaE - threshold) / (before->DeltaE - match.DeltaE);
    const double ms = std::nearbyint(double(before->Ms) + share * double(match.Ms - before->Ms));
    return MsToTenths(std::clamp(static_cast<int64_t>(ms), before->Ms, match.Ms));
}

double CardsDeltaE(ColorTriple white, ColorTriple black)
{
    return DeltaE2000(LevelsOf(white), LevelsOf(black));
}

bool CardsDistinct(ColorTriple white, ColorTriple black)
{
    // A difference of exactly the limit still counts as distinct.
    return CardsDeltaE(white, black) >= kCardsDistinctDeltaE;
}

void TakeIntoMatch(StandardMatch& match, size_t index, const ScanReading& r,
    const std::optional<DeltaPoint>& before, double threshold)
{
    if (!r.DeltaE)
        return;
    if (const double cards = CardsDeltaE(r.White, r.Black); cards < kCardsDistinctDeltaE) {
        // value_or(cards) lets the first such reading set the maximum. These readings touch
        // neither Closest nor Found.
        match.IndistinctCards = std::max(match.IndistinctCards.value_or(cards), cards);
        return;
    }
    const DeltaPoint here { r.ElapsedMs, *r.DeltaE };
    if (!match.Closest || here.DeltaE < match.Closest->DeltaE)
        match.Closest = here;
    // The first match stands, but later readings still reach the lines above, so Closest covers
    // the whole scan.
    if (match.Found || here.DeltaE > threshold)
        return;
    match.Found = true;
    match.Index = index;
    match.ReadingMs = r.ElapsedMs;
    match.DeltaE = here.DeltaE;
    match.Tenths = InterpolatedMatchTenths(before, here, threshold);
    match.Interpolated = Crosses(before, here, threshold);
}

StandardMatch FindStandardMatch(const std::vector<ScanReading>& readings, double threshold)
{
    StandardMatch result;
    for (size_t k = 0; k < readings.size(); ++k) {
        std::optional<DeltaPoint> before;
        // Only the directly preceding reading will do. Without a ΔE00 there, the match takes its
        // own time instead of being interpolated across a gap.
        if (k > 0 && readings[k - 1].DeltaE)
            before = DeltaPoint { readings[k - 1].ElapsedMs, *readings[k - 1].DeltaE };
        TakeIntoMatch(result, k, readings[k], before, threshold);
    }
    return result;
}

LangeTime HueWindowLangeTime(const std::vector<ScanReading>& readings)
{
    for (size_t k = 0; k < readings.size(); ++k) {
        if (!IsLangeHue(readings[k].Hue360))
            continue;
        std::optional<HuePoint> before;
        if (k > 0)
            before = HuePointOf(readings[k - 1]);
        return LangeTimeAt(k, before, HuePointOf(readings[k]));
    }
    return {};
}

int32_t CorrectedHue360(const ScanReading& r)
{
    // The remainder is needed because rounding can reach 360: a hue of 359.6 becomes 0.
    return int32_t(std::lround(r.NormalisedHue)) % 360;
}

HuePoint CorrectedHuePoint(const ScanReading& r)
{
    const double hue = r.NormalisedHue;
    return { r.ElapsedMs, CorrectedHue360(r) >= 180 ? hue - 360 : hue };
}

CorrectedRule CorrectedRuleOf(const std::vector<ScanReading>& readings, const StandardChoice& s)
{
    CorrectedRule rule;
    rule.Chosen = s.CorrectedDeciding();
    if (!rule.Chosen)
        return rule;
    // Repeats from the stored cards what TubeStep decided through CardsFellBack during the scan,
    // so both must keep to the same limit. The first indistinct reading settles it, and later
    // distinct cards change nothing.
    for (size_t k = 0; k < readings.size(); ++k) {
        const double cards = CardsDeltaE(readings[k].White, readings[k].Black);
        if (cards < kCardsDistinctDeltaE) {
            rule.FellBackAt = k;
            rule.FellBackMs = readings[k].ElapsedMs;
            rule.FellBackCards = cards;
            break;
        }
    }
    return rule;
}

QString CorrectedRuleText(const CorrectedRule& rule, const QLocale& locale)
{
    if (!rule.Chosen)
        return {};
    const QString name = QStringLiteral("окно оттенка по карточкам");
    if (!rule.FellBackAt)
        return name;
    return QStringLiteral("%1 до %2: белый и чёрный эталоны неразличимы (ΔE00 = %3), дальше — по "
                          "цвету как снят")
        .arg(name, FormatTime(u"HH:mm:ss", rule.FellBackMs, locale),
            locale.toString(rule.FellBackCards, 'f', 1));
}

LangeTime EndPointOf(
    const std::vector<ScanReading>& readings, const StandardChoice& standard, bool hueKnown)
{
    LangeTime marked = FindLangeTime(readings, hueKnown);
    if (standard.CorrectedDeciding()) {
        // From the fallback reading on, the hue as read made the decision, so the time
        // FindLangeTime interpolated on it is kept.
        if (!marked.Found || !hueKnown
            || !CorrectedRuleOf(readings, standard).DecidedAt(marked.Index))
            return marked;
        const size_t k = marked.Index;
        std::optional<HuePoint> before;
        if (k > 0)
            before = CorrectedHuePoint(readings[k - 1]);
        return LangeTimeAt(k, before, CorrectedHuePoint(readings[k]));
    }
    if (!standard.Deciding() || !marked.Found)
        return marked;
    const StandardMatch match = FindStandardMatch(readings, standard.Threshold);
    // The time where ΔE00 crosses the threshold, not where the hue crosses its edge.
    marked.Before.reset();
    // Start from the marked reading's own time, which remains the answer when no match is found or
    // the match is another reading.
    marked.Interpolated = false;
    marked.Tenths = MsToTenths(marked.ReadingMs);
    // The interpolated time belongs to the matching reading, so it is taken only when that is also
    // the marked one.
    if (match.Found && match.Index == marked.Index) {
        marked.Tenths = match.Tenths;
        marked.Interpolated = match.Interpolated;
    }
    return marked;
}
