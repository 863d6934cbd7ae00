/*
 * Turns the tubes' end points into one result per sample. The tubes are split into groups of
 * parallels and each group is judged in turn: times are shifted by the reagent lead, groups
 * without a usable mean leave early or stand at the norm, and the rest get a rounded mean, a
 * divergence check and a verdict. The lead must be resolved before the request is judged, since it
 * is added to each end point found. Temperature is judged apart and doesn't touch a sample's
 * result. Nothing is kept between calls.
 */
#include "method/MethodResult.h"

#include <algorithm>

namespace {

constexpr int64_t kTenthsPerMinute = 600; // tenths of a second

// The tenth is left out when the rounding unit is a whole minute or more: 210 reads "21 мин" with
// unit 10 and "21,0 мин" with unit 1.
QString MinutesText(int64_t minutesTenths, int32_t roundingTenths)
{
    return DecimalText(minutesTenths, roundingTenths >= 10 ? 0 : 1) + QStringLiteral(" мин");
}

// Whether the divergence, rounded at the limit's last digit, is within it; *shown is the
// divergence to the tenth of the limit's unit.
bool WithinLimit(
    const DivergenceLimit& limit, int64_t spread, int64_t sum, int64_t count, int64_t* shown)
{
    // Minutes: spread / 600; percent of the mean: spread / (sum / count) × 100.
    const bool percent = limit.In == DivergenceLimit::Unit::Percent;
    // Multiplying by count, instead of dividing sum by it first, keeps the fraction exact: times
    // 12000 and 12600 give 600 * 2 * 100 / 24600, about 4.88 %, shown as 49 tenths.
    const int64_t numerator = percent ? spread * count * 100 : spread;
    const int64_t denominator = percent ? sum : kTenthsPerMinute;
    if (denominator == 0) { // every time zero: no divergence at all
        *shown = 0;
        return true;
    }
    *shown = RoundHalfEven(numerator * 10, denominator);
    // A limit written without a decimal is judged on the whole unit, not on *shown: a spread of
    // 840 is shown as 14 tenths but rounds to 1 min, so "1 мин" takes it while "1,0 мин" doesn't.
    if (limit.Decimals == 0)
        return RoundHalfEven(numerator, denominator) * 10 <= limit.Tenths;
    return *shown <= limit.Tenths;
}

QString NormClause(int32_t norm, const MethodGrade* grade, const MethodProfile& method)
{
    // A typed norm comes from no document, so no source is named.
    if (!grade)
        return QStringLiteral("(не менее %1 мин)").arg(norm);
    return QStringLiteral("(не менее %1 мин по %2)").arg(norm).arg(NormSource(method));
}

QString VerdictText(bool meets, int32_t norm, const MethodGrade* grade, const MethodProfile& method)
{
    // A document's one norm is a grade with an empty name, which would print as empty quotes, so
    // the text speaks of the norm instead.
    const QString what = grade && !grade->Name.isEmpty()
        ? QStringLiteral("сорту «%1»").arg(grade->Name)
        : QStringLiteral("норме");
    return (meets ? QStringLiteral("соответствует ") : QStringLiteral("не соответствует ")) + what
        + u' ' + NormClause(norm, grade, method);
}

// The highest named grade whose norm a result of at least `minutesTenths` meets.
QString HighestGradeText(const MethodProfile& method, int64_t minutesTenths)
{
    // Tells a method whose named grades are all missed, which gets a sentence, from one without
    // named grades, which gets an empty string.
    bool named = false;
    for (const MethodGrade& g : method.Grades) {
        if (g.Name.isEmpty())
            continue;
        named = true;
        // The first grade met wins, so Grades must run from the highest down; where two share a
        // norm, such as 15 and 15, the earlier one is named.
        if (int64_t(g.NormMinutes) * 10 <= minutesTenths)
            return QStringLiteral("окисляемость отвечает сорту «%1»").arg(g.Name);
    }
    return named
        ? QStringLiteral("окисляемость не отвечает ни одному сорту по %1").arg(NormSource(method))
        : QString();
}

// Fills the sample step by step and returns as soon as no verdict can follow, leaving the later
// fields empty. The times are stored before any return, so a refused sample still carries them.
SampleResult Judge(const ResultRequest& r, const TubeGroup& group)
{
    SampleResult s;
    s.Tubes = group;
    int32_t found = 0;
    int32_t ranToNorm = 0;
    for (int32_t i = 0; i < group.Count; ++i) {
        const TubeFinding& t = r.Tubes[size_t(group.FirstTube - 1 + i)];
        std::optional<int64_t> time;
        if (t.EndTenths) {
            // The lead moves time zero back to the reagent's addition: an end point at 12450 with
            // a lead of 180 gives 12630. A negative sum is held at 0, as RoundHalfEven needs a
            // value ≥ 0.
            time = std::max<int64_t>(0, *t.EndTenths + r.Lead.Tenths);
            ++found;
        } else if (t.RanToNorm) {
            ++ranToNorm;
        }
        s.Times.push_back(time);
        // Tenths of a second over 60 are tenths of a minute: 12630 gives 210.5, a tie, which goes
        // to the even 210.
        s.MinutesTenths.push_back(
            time ? std::optional<int64_t>(RoundHalfEven(*time, 60)) : std::nullopt);
    }

    const MethodGrade* grade = nullptr;
    const int32_t norm = NormOf(r, &grade);
    const bool gradeMissing = !r.Grade.trimmed().isEmpty() && !grade;
    const bool several = r.Parallels > 1;

    // Checked before the end points, because a short last group whose tubes all have a time would
    // otherwise pass as a full sample.
    if (group.Count < r.Parallels) {
        s.Status = SampleStatus::Incomplete;
        s.Acceptance
            = QStringLiteral("результат не принят: выполнено параллельных определений: %1 из %2")
                  .arg(group.Count)
                  .arg(r.Parallels);
        return s;
    }
    if (found > 0 && found < group.Count) {
        s.Status = SampleStatus::Disagree;
        s.Acceptance
            = QStringLiteral("результат не принят: параллельные определения не согласуются");
        return s;
    }
    // From here either no tube has a time or all have, which the dereferences in the else branch
    // rely on.
    if (found == 0) {
        // "More than the norm" needs a norm and every tube watched that long; one tube stopped
        // sooner leaves the result undetermined.
        if (norm > 0 && ranToNorm == group.Count) {
            s.Status = SampleStatus::AboveNorm;
            s.Result = QStringLiteral("Окисляемость: более %1 мин").arg(norm);
            if (several)
                s.Acceptance = QStringLiteral("результат принят");
            // The norm serves as the lower bound of the result, so the comparison further down
            // holds by equality and the norm counts as met.
            s.ResultMinutesTenths = int64_t(norm) * 10;
        } else {
            s.Status = SampleStatus::NoEndPoint;
            s.Result = QStringLiteral("Окисляемость: не определена: конечная точка не найдена");
            return s;
        }
    } else {
        int64_t sum = 0;
        int64_t low = *s.Times.front();
        int64_t high = low;
        for (const auto& t : s.Times) {
            sum += *t;
            low = std::min(low, *t);
            high = std::max(high, *t);
        }
        const int64_t n = group.Count;
        s.MeanMinutesTenths = RoundHalfEven(sum, 60 * n);
        const int64_t unit = r.Method.RoundingTenths;
        // Rounded from the sum, not from the mean above, to avoid rounding twice: a single time of
        // 12880 is 21.47 min and gives 21, but by way of 215 tenths it would become 22.
        s.ResultMinutesTenths = RoundHalfEven(sum, 60 * n * unit) * unit;
        s.Result = QStringLiteral("Окисляемость: ")
            + MinutesText(*s.ResultMinutesTenths, r.Method.RoundingTenths);
        s.Status = SampleStatus::Single;
        if (several) {
            if (const auto& limit = r.Method.Divergence) {
                int64_t shown = 0;
                const bool within = WithinLimit(*limit, high - low, sum, n, &shown);
                s.DivergenceTenths = shown;
                const QString unitText = limit->In == DivergenceLimit::Unit::Percent
                    ? QStringLiteral(" %")
                    : QStringLiteral(" мин");
                const QString spread = DecimalText(shown) + unitText;
                if (within) {
                    s.Status = SampleStatus::Accepted;
                    s.Divergence = QStringLiteral("расхождение параллельных %1, допускается %2")
                                       .arg(spread, DivergenceLimitText(*limit));
                    s.Acceptance = QStringLiteral("результат принят");
                } else {
                    s.Status = SampleStatus::Diverged;
                    s.Divergence = QStringLiteral("расхождение параллельных %1, допускается %2")
                                       .arg(spread, DivergenceLimitText(*limit));
                    s.Acceptance = QStringLiteral("результат не принят: расхождение параллельных "
                                                  "%1 больше допускаемого %2 — повторите "
                                                  "определение")
                                       .arg(spread, DivergenceLimitText(*limit));
                    return s;
                }
            } else {
                // Without a limit the sample is neither accepted nor refused, and still goes on to
                // the verdict.
                s.Status = SampleStatus::NotJudged;
                s.DivergenceTenths = RoundHalfEven(high - low, 60);
                s.Divergence = QStringLiteral(
                    "расхождение параллельных %1 мин, допускаемое: не задано в методике")
                                   .arg(DecimalText(*s.DivergenceTenths));
                s.Acceptance = QStringLiteral("допускаемое расхождение не задано в методике");
            }
        }
    }

    if (gradeMissing) {
        s.Verdict = QStringLiteral("не выносится: в методике «%1» нет сорта «%2»")
                        .arg(r.Method.Name, r.Grade.trimmed());
        return s;
    }
    // A norm of 0 means none is set; MeetsNorm then stays empty instead of becoming true for any
    // result.
    if (norm > 0) {
        // The rounded result is compared, so with whole minutes 14.6 min becomes 15 and meets a
        // norm of 15.
        s.MeetsNorm = *s.ResultMinutesTenths >= int64_t(norm) * 10;
        s.Verdict = VerdictText(*s.MeetsNorm, norm, grade, r.Method);
    }
    s.HighestGrade = HighestGradeText(r.Method, *s.ResultMinutesTenths);
    return s;
}

QString DegreesText(int32_t tenths)
{
    // With decimals 0 the tenth is dropped only where it is 0: 200 gives "20", 205 gives "20,5".
    return DecimalText(tenths, 0);
}

} // namespace

ReagentLead ResolveReagentLead(const std::optional<QDateTime>& stamp, const QDateTime& scanStart,
    std::optional<int32_t> typedSeconds)
{
    ReagentLead lead;
    // A typed 0 counts and gives a lead of 0 from LeadSource::Typed; a negative value is passed
    // over and the stamp is tried.
    if (typedSeconds && *typedSeconds >= 0) {
        lead.Source = LeadSource::Typed;
        lead.Tenths = int64_t(*typedSeconds) * 10;
        return lead;
    }
    if (stamp && stamp->isValid() && scanStart.isValid()) {
        const int64_t ms = stamp->msecsTo(scanStart);
        // A scan begun before the stamp gives a negative interval and leaves no lead. 18000 ms
        // becomes 180 tenths.
        if (ms >= 0 && ms <= kReagentStampValidMs) {
            lead.Source = LeadSource::Stamp;
            lead.Tenths = RoundHalfEven(ms, 100);
            lead.Stamp = *stamp;
        }
    }
    return lead;
}

QString ReagentLeadText(const ReagentLead& lead, const QDateTime& scanStart)
{
    const int64_t seconds = RoundHalfEven(lead.Tenths, 10);
    switch (lead.Source) {
    case LeadSource::Stamp:
        return QStringLiteral("Реактив добавлен %1, сканирование начато %2 (через %3 с)")
            .arg(lead.Stamp.toString(QStringLiteral("HH:mm:ss")),
                scanStart.toString(QStringLiteral("HH:mm:ss")))
            .arg(seconds);
    case LeadSource::Typed:
        return QStringLiteral("Реактив добавлен за %1 с до начала сканирования").arg(seconds);
    case LeadSource::None:
        break;
    }
    return QStringLiteral("Результат отсчитан от начала сканирования: время добавления реактива "
                          "не отмечено");
}

std::vector<TubeGroup> GroupTubes(int32_t tubeCount, int32_t parallels)
{
    std::vector<TubeGroup> groups;
    // At least 1 keeps the loop advancing. Seven tubes with three parallels give groups starting
    // at 1, 4 and 7, the last with one tube.
    const int32_t p = std::clamp(parallels, 1, kMaxParallels);
    for (int32_t first = 1, sample = 1; first <= tubeCount; first += p, ++sample)
        groups.push_back({ sample, first, std::min(p, tubeCount - first + 1) });
    return groups;
}

int32_t NormOf(const ResultRequest& r, const MethodGrade** grade)
{
    *grade = FindGrade(r.Method, r.Grade);
    if (*grade)
        return (*grade)->NormMinutes;
    // A grade that was asked for but isn't in the method gives 0 rather than the typed norm, so
    // the sample isn't judged by a figure meant for something else.
    if (!r.Grade.trimmed().isEmpty())
        return 0;
    return r.TypedNormMinutes;
}

std::vector<SampleResult> SampleResults(const ResultRequest& request)
{
    std::vector<SampleResult> results;
    for (const TubeGroup& g : GroupTubes(int32_t(request.Tubes.size()), request.Parallels))
        results.push_back(Judge(request, g));
    return results;
}

TemperatureJudgement JudgeTemperature(
    const MethodProfile& method, std::optional<int32_t> measuredTenths)
{
    // Each check guards the values used after it, and a missing temperature is reported ahead of a
    // missing tolerance.
    if (!measuredTenths)
        return TemperatureJudgement::NotMeasured;
    if (!method.TemperatureTenths)
        return TemperatureJudgement::NoTemperature;
    if (!method.ToleranceTenths)
        return TemperatureJudgement::NoTolerance;
    // Both ends belong to the range: 200 ± 10 takes 210 and not 211.
    return std::abs(*measuredTenths - *method.TemperatureTenths) <= *method.ToleranceTenths
        ? TemperatureJudgement::Within
        : TemperatureJudgement::Outside;
}

QString TemperatureJudgementText(const MethodProfile& method, std::optional<int32_t> measuredTenths)
{
    if (!measuredTenths)
        return QStringLiteral("Температура не измерена");
    const QString measured = QStringLiteral("Температура %1 °C").arg(DecimalText(*measuredTenths));
    switch (JudgeTemperature(method, measuredTenths)) {
    case TemperatureJudgement::Within:
    case TemperatureJudgement::Outside: {
        // Both judgements are returned only when the temperature and the tolerance are set, so the
        // dereferences hold.
        const QString range = QStringLiteral("%1 ± %2 °C")
                                  .arg(DegreesText(*method.TemperatureTenths),
                                      DegreesText(*method.ToleranceTenths));
        return measured
            + (JudgeTemperature(method, measuredTenths) == TemperatureJudgement::Within
                    ? QStringLiteral(": в пределах ")
                    : QStringLiteral(": вне "))
            + range;
    }
    case TemperatureJudgement::NoTolerance:
        return measured
            + QStringLiteral(" (допуск к %1 °C: не задано в методике)")
                  .arg(DegreesText(*method.TemperatureTenths));
    case TemperatureJudgement::NoTemperature:
        return measured + QStringLiteral(" (температура испытания: не задано в методике)");
    case TemperatureJudgement::NotMeasured:
        break;
    }
    return measured;
}
