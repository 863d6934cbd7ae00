/*
 * Checks how tube end points become a reported sample result: grouping into parallels, mean,
 * rounding, divergence, verdict against a norm, and the sentences shown to the user. Most tests
 * walk a table of cases, fill a ResultRequest from a method profile and tube findings, and compare
 * the SampleResult that SampleResults gives back. A lead resolved by ResolveReagentLead goes into
 * the same request and lengthens the times before they are judged. Temperature is judged apart,
 * from the profile and the measured value alone. End points are in tenths of a second, results and
 * divergences in minutes in tenths of a minute.
 */
#include "method/MethodResult.h"

#include <gtest/gtest.h>

namespace {

// The cast cuts off the fraction, so 0.5 is added first to land on the nearest tenth even when a
// value such as 21.05 has no exact binary form: 21.05 gives 12630. This holds for times of zero or
// more; a negative one would be rounded the wrong way.
constexpr int64_t Min(double minutes) // tenths of a second
{
    return int64_t(minutes * 600 + 0.5);
}

// A finding with an end point. Its second field is false here and matters only where there is no
// time: with true the tube counts as having run to the norm, with false it counts as having no end
// point at all.
TubeFinding At(int64_t tenths)
{
    return { tenths, false };
}

const TubeFinding kRanToNorm { std::nullopt, true };
const TubeFinding kStopped { std::nullopt, false };

// Looks for an exact, case-sensitive match among the built-in methods and falls back to an
// unlisted profile, so "ГОСТ 5964" comes back without grades. The profile is returned by value,
// and a test may change its fields without touching the built-in list.
MethodProfile Method(const char* name)
{
    for (const MethodProfile& m : BuiltInMethods())
        if (m.Name == QString::fromUtf8(name))
            return m;
    return UnlistedMethod(QString::fromUtf8(name));
}

// Starts from a built-in that has no divergence limit and gives it one. The limit is in tenths of
// its unit: 10 with Minutes is 1,0 min, 50 with Percent is 5 %. The decimals decide both how the
// limit is printed ("1,0" or "1") and how finely the divergence is compared with it.
MethodProfile WithLimit(DivergenceLimit::Unit unit, int32_t tenths, int32_t decimals)
{
    MethodProfile m = Method("ГОСТ Р 55878-2013");
    m.Divergence = DivergenceLimit { unit, tenths, decimals };
    return m;
}

std::string Text(const QString& s)
{
    return s.toStdString();
}

// Rounds halves to the even neighbour and takes the mean from the raw tenths of a second. For 14
// min and 15 min plus a tenth of a second, (8400 + 9001) / 2 is 8700.5, just over 14,5 min, so the
// result is 15 although the mean is shown as 14,5. Rounding the shown mean instead would give 14.
TEST(MethodResult, MeanAndRoundingAtTheHalf)
{
    const struct
    {
        int32_t parallels;
        std::vector<int64_t> ends;
        // 1 keeps a tenth of a minute, 10 rounds to whole minutes and 100 to tens. With 100, 25
        // min is two and a half tens and goes to 20, while 35 min is three and a half and goes to
        // 40.
        int32_t rounding; // tenths of a minute
        int64_t mean; // minutes in tenths
        int64_t result;
        const char* text;
    } cases[] = {
        { 1, { Min(21.0) }, 10, 210, 210, "Окисляемость: 21 мин" },
        { 1, { Min(20.5) }, 10, 205, 200, "Окисляемость: 20 мин" }, // a half goes to the even
        { 1, { Min(21.5) }, 10, 215, 220, "Окисляемость: 22 мин" },
        { 2, { Min(14), Min(15) }, 10, 145, 140, "Окисляемость: 14 мин" },
        { 2, { Min(15), Min(16) }, 10, 155, 160, "Окисляемость: 16 мин" },
        { 2, { Min(14), Min(15) + 1 }, 10, 145, 150, "Окисляемость: 15 мин" }, // past the half
        // the mean from the unrounded times, not from the tenths shown
        { 2, { Min(21.0), Min(21.1) }, 10, 210, 210, "Окисляемость: 21 мин" },
        { 3, { Min(21.0), Min(21.05), Min(21.1) }, 1, 210, 210, "Окисляемость: 21,0 мин" },
        { 3, { Min(21.0), Min(21.1), Min(21.3) }, 1, 211, 211, "Окисляемость: 21,1 мин" },
        { 1, { Min(25) }, 100, 250, 200, "Окисляемость: 20 мин" },
        { 1, { Min(35) }, 100, 350, 400, "Окисляемость: 40 мин" },
    };
    for (const auto& c : cases) {
        ResultRequest r;
        r.Method = UnlistedMethod(QStringLiteral("ГОСТ 5964"));
        r.Method.RoundingTenths = c.rounding;
        r.Parallels = c.parallels;
        for (int64_t e : c.ends)
            r.Tubes.push_back(At(e));
        const auto results = SampleResults(r);
        // Indexing below needs one group, so the test stops here if the count differs.
        ASSERT_EQ(results.size(), 1u);
        const SampleResult& s = results[0];
        EXPECT_EQ(s.MeanMinutesTenths, c.mean) << c.text;
        EXPECT_EQ(s.ResultMinutesTenths, c.result) << c.text;
        EXPECT_EQ(Text(s.Result), c.text);
        // MeetsNorm is an optional bool, and this check passes only when it is empty. A held
        // false, meaning "does not meet", would fail it.
        EXPECT_FALSE(s.MeetsNorm) << "no norm, no verdict";
    }
}

// Tubes are taken in their given order and cut into samples of the requested size; tube numbers
// start at 1, hence first tubes 1, 3 and 5. Single times are rounded to a tenth of a minute for
// display: 30.04 min becomes 300 and 30.06 becomes 301.
TEST(MethodResult, ParallelsTimesToTheTenthAndGroupedInOrder)
{
    ResultRequest r;
    r.Method = WithLimit(DivergenceLimit::Unit::Minutes, 10, 1);
    r.Parallels = 2;
    r.Tubes = { At(Min(21.0)), At(Min(21.4)), At(Min(30.04)), At(Min(30.06)), At(Min(9)) };
    const auto results = SampleResults(r);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].Tubes.FirstTube, 1);
    EXPECT_EQ(results[1].Tubes.FirstTube, 3);
    EXPECT_EQ(results[2].Tubes.FirstTube, 5);
    EXPECT_EQ(results[0].MinutesTenths, (std::vector<std::optional<int64_t>> { 210, 214 }));
    EXPECT_EQ(results[1].MinutesTenths, (std::vector<std::optional<int64_t>> { 300, 301 }));
    EXPECT_EQ(results[0].Status, SampleStatus::Accepted);
    // Tube 5 alone is no sample of two parallels.
    EXPECT_EQ(results[2].Status, SampleStatus::Incomplete);
    EXPECT_EQ(Text(results[2].Acceptance),
        "результат не принят: выполнено параллельных определений: 1 из 2");
    // An incomplete sample gets no verdict, even though its one tube has an end point.
    EXPECT_FALSE(results[2].MeetsNorm);

    // The last group keeps whatever is left, so 3 tubes in pairs give 2 and 1. No tubes give no
    // groups, not one empty group.
    const struct
    {
        int32_t tubes, parallels;
        std::vector<int32_t> counts;
    } groups[] = {
        { 6, 2, { 2, 2, 2 } },
        { 6, 3, { 3, 3 } },
        { 4, 1, { 1, 1, 1, 1 } },
        { 3, 2, { 2, 1 } },
        { 0, 2, {} },
    };
    for (const auto& g : groups) {
        std::vector<int32_t> counts;
        for (const TubeGroup& t : GroupTubes(g.tubes, g.parallels))
            counts.push_back(t.Count);
        EXPECT_EQ(counts, g.counts) << g.tubes << " tubes, " << g.parallels << " parallels";
    }
}

// The divergence is reported to a tenth, but judged at the precision of the limit. Under a limit
// of 1 min without decimals, 1,4 counts as 1 and passes, while 1,6 counts as 2 and fails. A
// divergence equal to the limit is accepted. The order of the tubes does not matter: 26.7 before
// 21.0 gives a positive 57.
TEST(MethodResult, DivergenceAgainstItsLimit)
{
    using U = DivergenceLimit::Unit;
    const struct
    {
        MethodProfile method;
        int64_t first, second;
        SampleStatus status;
        // Tenths of a minute under a limit in minutes or with no limit, tenths of a percent under
        // a limit in percent. For 21.0 and 22.1 the latter is 1.1 / 21.55, about 5,1 %, hence 51;
        // one decimal in the limit keeps it above 5,0.
        int64_t divergence;
        const char* acceptance;
    } cases[] = {
        { WithLimit(U::Minutes, 10, 1), Min(26.7), Min(21.0), SampleStatus::Diverged, 57,
            "результат не принят: расхождение параллельных 5,7 мин больше допускаемого 1,0 мин — "
            "повторите определение" },
        { WithLimit(U::Minutes, 10, 1), Min(21.0), Min(22.0), SampleStatus::Accepted, 10,
            "результат принят" },
        // 1,05 is judged as 1,0 (shown so, a half to the even)
        { WithLimit(U::Minutes, 10, 1), Min(21.0), Min(22.05), SampleStatus::Accepted, 10,
            "результат принят" },
        { WithLimit(U::Minutes, 10, 1), Min(21.0), Min(22.1), SampleStatus::Diverged, 11,
            "результат не принят: расхождение параллельных 1,1 мин больше допускаемого 1,0 мин — "
            "повторите определение" },
        // a whole-minute limit judges the divergence in whole minutes
        { WithLimit(U::Minutes, 10, 0), Min(21.0), Min(22.4), SampleStatus::Accepted, 14,
            "результат принят" },
        { WithLimit(U::Minutes, 10, 0), Min(21.0), Min(22.6), SampleStatus::Diverged, 16,
            "результат не принят: расхождение параллельных 1,6 мин больше допускаемого 1 мин — "
            "повторите определение" },
        // percent of the mean: 1 of 21,5 is 4,7 %, 2 of 21 is 9,5 %
        { WithLimit(U::Percent, 50, 0), Min(21.0), Min(22.0), SampleStatus::Accepted, 47,
            "результат принят" },
        { WithLimit(U::Percent, 50, 0), Min(20.0), Min(22.0), SampleStatus::Diverged, 95,
            "результат не принят: расхождение параллельных 9,5 % больше допускаемого 5 % — "
            "повторите определение" },
        { WithLimit(U::Percent, 50, 1), Min(21.0), Min(22.1), SampleStatus::Diverged, 51,
            "результат не принят: расхождение параллельных 5,1 % больше допускаемого 5,0 % — "
            "повторите определение" },
        // the document gives no limit: said, not judged
        { Method("ГОСТ Р 55878-2013"), Min(26.7), Min(21.0), SampleStatus::NotJudged, 57,
            "допускаемое расхождение не задано в методике" },
    };
    for (const auto& c : cases) {
        ResultRequest r;
        r.Method = c.method;
        r.Parallels = 2;
        // The method has this grade, so an empty verdict below can come only from the divergence
        // and not from a missing norm.
        r.Grade = QStringLiteral("Экстра");
        r.Tubes = { At(c.first), At(c.second) };
        const SampleResult s = SampleResults(r).at(0);
        EXPECT_EQ(s.Status, c.status) << c.acceptance;
        EXPECT_EQ(s.DivergenceTenths, c.divergence) << c.acceptance;
        EXPECT_EQ(Text(s.Acceptance), c.acceptance);
        // beyond the limit no verdict is given; within it, or without one, it is
        EXPECT_EQ(s.MeetsNorm.has_value(), c.status != SampleStatus::Diverged) << c.acceptance;
        EXPECT_EQ(s.Verdict.isEmpty(), c.status == SampleStatus::Diverged) << c.acceptance;
    }

    // The divergence sentence is separate from the acceptance sentence. It is given with or
    // without a limit, and names the limit also when the result is within it.
    ResultRequest r;
    r.Method = Method("ГОСТ Р 55878-2013");
    r.Parallels = 2;
    r.Tubes = { At(Min(26.7)), At(Min(21.0)) };
    EXPECT_EQ(Text(SampleResults(r).at(0).Divergence),
        "расхождение параллельных 5,7 мин, допускаемое: не задано в методике");
    r.Method = WithLimit(U::Minutes, 10, 1);
    r.Tubes = { At(Min(21.0)), At(Min(21.4)) };
    EXPECT_EQ(Text(SampleResults(r).at(0).Divergence),
        "расхождение параллельных 0,4 мин, допускается 1,0 мин");
}

// An end point beside a tube without one means the parallels disagree, even when two of three
// match. If no tube has an end point, the sample is above the norm only when each ran to it; one
// stopped tube makes the result undetermined. With a single parallel there is nothing to compare,
// so the acceptance text stays empty.
TEST(MethodResult, ParallelsWithoutTheEndPoint)
{
    const struct
    {
        int32_t parallels;
        std::vector<TubeFinding> tubes;
        SampleStatus status;
        const char* result;
        const char* acceptance;
        std::optional<bool> meets;
    } cases[] = {
        { 2, { kRanToNorm, kRanToNorm }, SampleStatus::AboveNorm, "Окисляемость: более 15 мин",
            "результат принят", true },
        { 1, { kRanToNorm }, SampleStatus::AboveNorm, "Окисляемость: более 15 мин", "", true },
        { 2, { At(Min(16)), kRanToNorm }, SampleStatus::Disagree, "",
            "результат не принят: параллельные определения не согласуются", std::nullopt },
        { 3, { At(Min(16)), At(Min(16)), kStopped }, SampleStatus::Disagree, "",
            "результат не принят: параллельные определения не согласуются", std::nullopt },
        { 2, { kRanToNorm, kStopped }, SampleStatus::NoEndPoint,
            "Окисляемость: не определена: конечная точка не найдена", "", std::nullopt },
        { 1, { kStopped }, SampleStatus::NoEndPoint,
            "Окисляемость: не определена: конечная точка не найдена", "", std::nullopt },
    };
    for (const auto& c : cases) {
        ResultRequest r;
        r.Method = WithLimit(DivergenceLimit::Unit::Minutes, 10, 1);
        r.Grade = QStringLiteral("экстра"); // case aside
        r.Parallels = c.parallels;
        r.Tubes = c.tubes;
        const SampleResult s = SampleResults(r).at(0);
        EXPECT_EQ(s.Status, c.status) << c.result << c.acceptance;
        EXPECT_EQ(Text(s.Result), c.result);
        EXPECT_EQ(Text(s.Acceptance), c.acceptance);
        EXPECT_EQ(s.MeetsNorm, c.meets) << c.result << c.acceptance;
        // Averaging the tubes that did reach an end point would hide the disagreement, so no mean
        // is given.
        if (c.status == SampleStatus::Disagree) {
            EXPECT_FALSE(s.MeanMinutesTenths);
        }
        // The time is known only as more than 15 min, which is enough for the grade «Экстра». The
        // name is printed as the profile spells it, not in the lower case of the request.
        if (c.status == SampleStatus::AboveNorm) {
            EXPECT_EQ(Text(s.HighestGrade), "окисляемость отвечает сорту «Экстра»");
        }
    }
}

// The lead is the time from adding the reagent to starting the scan. A typed interval wins over a
// stamp, and a typed 0 still counts as typed, unlike no entry at all. A stamp exactly 600 s old is
// accepted, one of 601 s is not.
TEST(MethodResult, ReagentLeadCountsFromTheAddition)
{
    // A fixed start keeps the clock times in the texts stable. The first stamp falls at
    // 10:15:01.960: the clock text drops the fraction, and the lead of 18.04 s becomes 180 tenths.
    const QDateTime start(QDate(2026, 3, 2), QTime(10, 15, 20));
    const struct
    {
        std::optional<QDateTime> stamp;
        std::optional<int32_t> typed;
        LeadSource source;
        int64_t tenths;
        const char* text;
    } cases[] = {
        { start.addMSecs(-18'040), std::nullopt, LeadSource::Stamp, 180,
            "Реактив добавлен 10:15:01, сканирование начато 10:15:20 (через 18 с)" },
        { start.addSecs(-600), std::nullopt, LeadSource::Stamp, 6000,
            "Реактив добавлен 10:05:20, сканирование начато 10:15:20 (через 600 с)" },
        // a stamp older than ten minutes, or made after the start, is no lead
        { start.addSecs(-601), std::nullopt, LeadSource::None, 0,
            "Результат отсчитан от начала сканирования: время добавления реактива не отмечено" },
        { start.addSecs(5), std::nullopt, LeadSource::None, 0,
            "Результат отсчитан от начала сканирования: время добавления реактива не отмечено" },
        // the interval typed stands instead of the stamp
        { start.addSecs(-18), 45, LeadSource::Typed, 450,
            "Реактив добавлен за 45 с до начала сканирования" },
        { std::nullopt, 0, LeadSource::Typed, 0, "Реактив добавлен за 0 с до начала сканирования" },
        { std::nullopt, std::nullopt, LeadSource::None, 0,
            "Результат отсчитан от начала сканирования: время добавления реактива не отмечено" },
    };
    for (const auto& c : cases) {
        const ReagentLead lead = ResolveReagentLead(c.stamp, start, c.typed);
        EXPECT_EQ(lead.Source, c.source) << c.text;
        EXPECT_EQ(lead.Tenths, c.tenths) << c.text;
        EXPECT_EQ(Text(ReagentLeadText(lead, start)), c.text);
    }

    // 14 min 20 s after the scan's start is 15 min after the addition: the grade's norm is met.
    ResultRequest r;
    r.Method = Method("ГОСТ Р 55878-2013");
    r.Grade = QStringLiteral("Экстра");
    r.Tubes = { At(Min(14) + 200) };
    // Without a lead, 8600 tenths of a second is about 14,3 min and rounds to 14, below 15.
    // Comparing with false also requires that a verdict exists, since an empty optional is not
    // equal to false.
    EXPECT_EQ(SampleResults(r).at(0).MeetsNorm, false);
    r.Lead = ResolveReagentLead(start.addSecs(-40), start, std::nullopt);
    const SampleResult s = SampleResults(r).at(0);
    // Times already include the lead: 8600 + 400 = 9000 tenths of a second, which is 15 min.
    EXPECT_EQ(s.Times.at(0), Min(15));
    EXPECT_EQ(Text(s.Result), "Окисляемость: 15 мин");
    EXPECT_EQ(s.MeetsNorm, true);
}

// The norm is compared with the rounded result, not with the raw time. The highest grade is found
// independently of the chosen one: 12 min fails «Экстра» but reaches «первый», whose norm is 10. A
// grade the method does not have gives a refusal as the verdict and no highest grade.
TEST(MethodResult, VerdictByGradeAndTheHighestGradeMet)
{
    const struct
    {
        const char* method;
        const char* grade;
        // 0 means that nothing was typed. The verdict is then empty unless a grade is chosen or
        // the method brings its own norm, as IMPCA does with 60 min.
        int32_t typedNorm;
        double minutes;
        const char* verdict;
        const char* highest;
    } cases[] = {
        { "ГОСТ Р 55878-2013", "Экстра", 0, 16,
            "соответствует сорту «Экстра» (не менее 15 мин по ГОСТ Р 55878-2013)",
            "окисляемость отвечает сорту «Экстра»" },
        { "ГОСТ Р 55878-2013", "Экстра", 0, 12,
            "не соответствует сорту «Экстра» (не менее 15 мин по ГОСТ Р 55878-2013)",
            "окисляемость отвечает сорту «первый»" },
        // 14,5 rounds to 14: below the norm of 15
        { "ГОСТ Р 55878-2013", "высший", 0, 14.5,
            "не соответствует сорту «высший» (не менее 15 мин по ГОСТ Р 55878-2013)",
            "окисляемость отвечает сорту «первый»" },
        { "ГОСТ Р 55878-2013", "первый", 0, 9,
            "не соответствует сорту «первый» (не менее 10 мин по ГОСТ Р 55878-2013)",
            "окисляемость не отвечает ни одному сорту по ГОСТ Р 55878-2013" },
        // no grade chosen: the typed norm stands
        { "ГОСТ Р 55878-2013", "", 20, 16, "не соответствует норме (не менее 20 мин)",
            "окисляемость отвечает сорту «Экстра»" },
        { "ГОСТ Р 55878-2013", "", 0, 16, "", "окисляемость отвечает сорту «Экстра»" },
        { "GB 10343-2002", "优级", 0, 35,
            "соответствует сорту «优级» (не менее 30 мин по GB 10343-2002)",
            "окисляемость отвечает сорту «优级»" },
        { "IMPCA (ASTM D1363)", "", 0, 61, "соответствует норме (не менее 60 мин по IMPCA)", "" },
        { "ГОСТ 5964", "", 20, 19, "не соответствует норме (не менее 20 мин)", "" },
        { "ГОСТ 5964", "", 0, 19, "", "" },
        { "ГОСТ Р 55878-2013", "люкс", 0, 16,
            "не выносится: в методике «ГОСТ Р 55878-2013» нет сорта «люкс»", "" },
    };
    for (const auto& c : cases) {
        ResultRequest r;
        r.Method = Method(c.method);
        r.Grade = QString::fromUtf8(c.grade);
        r.TypedNormMinutes = c.typedNorm;
        r.Tubes = { At(Min(c.minutes)) };
        const SampleResult s = SampleResults(r).at(0);
        EXPECT_EQ(Text(s.Verdict), c.verdict) << c.method << " " << c.minutes;
        EXPECT_EQ(Text(s.HighestGrade), c.highest) << c.method << " " << c.minutes;
    }
}

// The edge of the tolerance is inside: 20,5 passes 20 ± 0,5, while 19,4 is 0,6 away and fails.
// When the method gives no tolerance or no temperature, the reading is shown with the reason and
// not judged, even at 23,0.
TEST(MethodResult, TemperatureAgainstTheMethodsTolerance)
{
    MethodProfile within = Method("ГОСТ Р 55878-2013");
    // This built-in has a temperature but no tolerance, so one is set on the copy; 5 is 0,5 °C.
    within.ToleranceTenths = 5;
    const struct
    {
        MethodProfile method;
        std::optional<int32_t> measured;
        TemperatureJudgement judgement;
        const char* text;
    } cases[] = {
        { within, 205, TemperatureJudgement::Within,
            "Температура 20,5 °C: в пределах 20 ± 0,5 °C" },
        { within, 194, TemperatureJudgement::Outside, "Температура 19,4 °C: вне 20 ± 0,5 °C" },
        { Method("ГОСТ 5964"), 210, TemperatureJudgement::Within,
            "Температура 21,0 °C: в пределах 20 ± 1 °C" },
        { Method("ГОСТ Р 55878-2013"), 230, TemperatureJudgement::NoTolerance,
            "Температура 23,0 °C (допуск к 20 °C: не задано в методике)" },
        { Method("GB 10343-2002"), 200, TemperatureJudgement::NoTemperature,
            "Температура 20,0 °C (температура испытания: не задано в методике)" },
        { within, std::nullopt, TemperatureJudgement::NotMeasured, "Температура не измерена" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeTemperature(c.method, c.measured), c.judgement) << c.text;
        EXPECT_EQ(Text(TemperatureJudgementText(c.method, c.measured)), c.text);
    }
}

} // namespace
