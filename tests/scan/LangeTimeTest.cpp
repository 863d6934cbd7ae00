/*
 * Checks how hue readings become a Lange time in tenths of a second, and how that time is judged
 * against a norm. Hand-made points go through Scan, which marks the first reading in the window;
 * FindLangeTime then works out when the unrounded hue passed 20.5 degrees between that reading and
 * the one before, or keeps the reading's own time if there was no such crossing. Other tests pin
 * the steps this rests on: the hue's sign on the chart and the rounding to tenths. JudgeVerdict is
 * tested apart from the search, on LangeTime values filled in by hand.
 */
#include "scan/LangeTime.h"
#include "scan/Verdict.h"

#include "scan/TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A hue of 180 or more has 360 taken off, so hues on both sides of red lie next to each other: 359
// becomes -1, beside 0. Interpolation across the wrap depends on this.
TEST(ChartHue, FromHalfATurnUpHuesCountBelowZero)
{
    const std::pair<int32_t, int32_t> cases[] = { { 0, 0 }, { 25, 25 }, { 179, 179 }, { 180, -180 },
        { 300, -60 }, { 359, -1 }, { 360, 0 } };
    for (const auto& [hue360, drawn] : cases)
        EXPECT_EQ(ChartHue(hue360), drawn) << hue360;
}

TEST(MsToTenths, NearestTenthExactHalvesToEven)
{
    // 1250 ms is 12.5 tenths and goes down to 12, while 1350 ms is 13.5 and goes up to 14;
    // rounding halves up would give 13 for the first.
    const std::pair<int64_t, int64_t> cases[] = { { 0, 0 }, { 49, 0 }, { 50, 0 }, { 51, 1 },
        { 150, 2 }, { 1250, 12 }, { 1350, 14 }, { 65'412, 654 }, { 3'599'999, 36'000 } };
    for (const auto& [ms, tenths] : cases)
        EXPECT_EQ(MsToTenths(ms), tenths) << ms;
}

// A scan of hues (before their rounding, as the reading keeps them) at times (ms); Hue360 as
// RgbToHue rounds them, and the Lange mark where the detector puts it: the first reading in
// the window.
std::vector<ScanReading> Scan(const std::vector<std::pair<int64_t, double>>& points)
{
    std::vector<ScanReading> readings;
    // Once set, it keeps later readings in the window from being marked, so a scan holds at most
    // one LangeNow.
    bool found = false;
    for (const auto& [ms, hue] : points) {
        ScanReading r;
        r.ElapsedMs = ms;
        r.Hue = hue;
        // In the default rounding mode halves go to the even degree, so 20.5 becomes 20 and stays
        // outside the window, while 20.6 becomes 21 and is inside.
        r.Hue360 = int32_t(std::nearbyint(hue));
        r.LangeNow = !found && IsLangeHue(r.Hue360);
        found = found || r.LangeNow;
        readings.push_back(r);
    }
    return readings;
}

// The crossing lies at t0 + (20.5 - h0) / (h1 - h0) * (t1 - t0). In the first case 15 at 1 s and
// 25 at 2 s give 1.55 s, which is 15.5 tenths, and the half goes to the even 16.
TEST(LangeTime, InterpolatedWhereTheUnroundedHueCrossesTwentyAndAHalf)
{
    const struct
    {
        const char* What;
        std::vector<std::pair<int64_t, double>> Points;
        // -1 stands for a scan without a Lange time; the loop derives the expected Found from the
        // sign.
        int64_t Tenths;
        bool Interpolated;
    } cases[] = {
        { "a crossing: 1 s + 5.5/10 of 1 s", { { 0, 10 }, { 1000, 15 }, { 2000, 25 } }, 16, true },
        { "the finding at the first reading: its own time", { { 412, 25 }, { 1412, 27 } }, 4,
            false },
        { "20.6 rounds to 21 and is found: half way from 20.4, never after it",
            { { 0, 20.4 }, { 1000, 20.6 } }, 5, true },
        { "a jump over the edge from below 0 (355 is -5): 4 s + 25.5/29 s",
            { { 3000, 350 }, { 4000, 355 }, { 5000, 24 } }, 49, true },
        { "the wrap past 360: 359.7 rounds to 360, drawn as 0, so it is -0.3: 1 s + 20.8/24.3 s",
            { { 0, 340 }, { 1000, 359.7 }, { 2000, 24 } }, 19, true },
        { "a flat step before the crossing uses the last reading below",
            { { 0, 15 }, { 1000, 15 }, { 2000, 25 } }, 16, true },
        { "a flat step on the edge: 20.5 is not below it",
            { { 0, 15 }, { 1000, 20.5 }, { 2000, 20.5 }, { 3000, 21.2 } }, 30, false },
        { "from above the window down into it", { { 3000, 45 }, { 4300, 29 } }, 43, false },
        { "real milliseconds: 4.412 s + 2.5/8 of 0.998 s = 4.723875 s",
            { { 4412, 18 }, { 5410, 26 } }, 47, true },
        { "an exact half of a tenth goes to the even tenth: 0.45 s", { { 0, 20 }, { 900, 21 } }, 4,
            true },
        { "and 0.55 s to 0.6 s", { { 0, 20 }, { 1100, 21 } }, 6, true },
        { "no Lange reading: 19 then 31 passes the window", { { 0, 19 }, { 1000, 31 } }, -1,
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const LangeTime t = FindLangeTime(Scan(c.Points));
        ASSERT_EQ(t.Found, c.Tenths >= 0);
        // The checks below look up a point by t.Index, which needs a found reading.
        if (!t.Found)
            continue;
        EXPECT_EQ(t.Tenths, c.Tenths);
        EXPECT_EQ(t.Interpolated, c.Interpolated);
        EXPECT_EQ(t.ReadingMs, c.Points[t.Index].first) << "the reading keeps its own time";
    }
}

// Sweeps the hues on both sides of 20.5; h1 starts on the edge itself, where the crossing falls on
// the later reading. Rounding keeps the order of times, so the result may be compared with the
// rounded times of both readings.
TEST(LangeTime, AlwaysBetweenTheReadingBeforeAndTheFinding)
{
    for (double h0 = -40; h0 < 20.5; h0 += 0.37)
        for (double h1 = 20.5; h1 < 29.5; h1 += 0.29)
            for (const int64_t t0 : { int64_t(0), int64_t(59'999), int64_t(3'540'001) }) {
                const int64_t t1 = t0 + 1001;
                const int64_t tenths = InterpolatedLangeTenths(HuePoint { t0, h0 }, { t1, h1 });
                ASSERT_GE(tenths, MsToTenths(t0)) << h0 << " " << h1;
                ASSERT_LE(tenths, MsToTenths(t1)) << h0 << " " << h1;
            }
}

TEST(LangeTime, EqualHuesOrAnUnknownHueKeepTheReadingsTime)
{
    // Equal hues would make the divisor h1 - h0 zero, and without an earlier point there is no
    // line to draw, so both fall back to the second reading's time.
    EXPECT_EQ(InterpolatedLangeTenths(HuePoint { 1000, 25 }, { 2000, 25 }), 20);
    EXPECT_EQ(InterpolatedLangeTenths(HuePoint { 1000, 18 }, { 2000, 18 }), 20)
        << "a reading outside the window carries no crossing";
    EXPECT_EQ(InterpolatedLangeTenths(std::nullopt, { 2360, 22 }), 24);
    // The false says that the hue is not known. Otherwise the crossing would lie at 10.5/15 of the
    // second, 7 tenths; here the marked reading's 1000 ms gives 10.
    const LangeTime t = FindLangeTime(Scan({ { 0, 10 }, { 1000, 25 } }), false);
    EXPECT_TRUE(t.Found);
    EXPECT_EQ(t.Tenths, 10);
    EXPECT_FALSE(t.Interpolated);
}

TEST(HuePointOf, TheUnroundedHueOnTheChartsSideOfTheWrapElseHue360)
{
    const struct
    {
        // Decides the side of the wrap even where the unrounded hue is still below it: 180 beside
        // 179.5 gives 179.5 - 360 = -180.5.
        int32_t Hue360;
        double Hue;
        double Drawn;
    } cases[] = {
        { 25, 24.75, 24.75 },
        { 21, 20.5, 20.5 }, // kept to the thousandth, 20.5004 is 20.500 beside its 21
        { 300, 299.6, -60.4 },
        { 360, 359.7, -0.3 },
        { 0, 0.2, 0.2 },
        { 180, 179.5, -180.5 },
        { 25, 0, 25 }, // a protocol with Hue360 alone: the whole degree stands in
        { 300, 12, -60 },
    };
    for (const auto& c : cases) {
        ScanReading r;
        r.ElapsedMs = 1234;
        r.Hue360 = c.Hue360;
        r.Hue = c.Hue;
        const HuePoint p = HuePointOf(r);
        EXPECT_EQ(p.Ms, 1234);
        // 299.6 - 360 is not exact in binary, hence the tolerance.
        EXPECT_NEAR(p.Hue, c.Drawn, 1e-9) << c.Hue360 << " " << c.Hue;
    }
}

TEST(TenthsText, ClockThenTheDecimalSeparatorAndOneDigit)
{
    EXPECT_EQ(TenthsText(16, QLocale::c()), "00:00:01.6");
    // 38'634 tenths are 3863.4 s, which is 1 h, 4 min and 23.4 s; the comma comes from the Russian
    // locale.
    EXPECT_EQ(TenthsText(38'634, QLocale(QLocale::Russian, QLocale::Russia)), "01:04:23,4");
    EXPECT_EQ(TenthsText(36'000 * 25 + 5, QLocale::c()), "25:00:00.5") << "hours count on";
}

// The order of precedence matters: a demo camera outranks everything, then comes a missing norm,
// and only then are readings and times looked at.
TEST(NormVerdict, LangeTimeOrTheLastReadingAgainstTheNorm)
{
    const struct
    {
        const char* What;
        // In minutes, while the times are in tenths of a second, so a norm of 10 is 6000 tenths; 0
        // means no norm.
        int32_t Norm;
        bool Found;
        int64_t LangeTenths;
        // Decides when no Lange time was found: with a norm of 10 a last reading at 6000 complies
        // and one at 5999 ended early. nullopt means that there was no reading.
        std::optional<int64_t> LastTenths;
        bool Demo;
        NormVerdict Verdict;
    } cases[] = {
        { "no norm", 0, true, 100, 200, false, NormVerdict::NoNorm },
        { "no norm, not found", 0, false, 0, 200, false, NormVerdict::NoNorm },
        { "Lange exactly at the norm", 10, true, 6000, 6100, false, NormVerdict::Complies },
        { "Lange a tenth short of the norm", 10, true, 5999, 9000, false, NormVerdict::Fails },
        { "Lange after the norm", 10, true, 7200, 7300, false, NormVerdict::Complies },
        { "Lange in the scan's first reading, before the norm", 2, true, 2, 2, false,
            NormVerdict::Fails },
        { "not reached in a scan as long as the norm", 10, false, 0, 6000, false,
            NormVerdict::Complies },
        { "not reached in a longer scan", 10, false, 0, 6010, false, NormVerdict::Complies },
        { "not reached in a scan a tenth shorter", 10, false, 0, 5999, false,
            NormVerdict::EndedEarly },
        { "stopped by hand after 8 s, norm 2 min", 2, false, 0, 80, false,
            NormVerdict::EndedEarly },
        { "no reading at all", 10, false, 0, std::nullopt, false, NormVerdict::NoReadings },
        { "no reading, no norm", 0, false, 0, std::nullopt, false, NormVerdict::NoNorm },
        { "demo camera, Lange after the norm", 10, true, 7200, 7300, true, NormVerdict::Demo },
        { "demo camera, not reached in a short scan", 10, false, 0, 80, true, NormVerdict::Demo },
        { "demo camera, no norm", 0, true, 100, 200, true, NormVerdict::Demo },
        { "demo camera, no reading", 10, false, 0, std::nullopt, true, NormVerdict::Demo },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        LangeTime lange;
        lange.Found = c.Found;
        lange.Tenths = c.LangeTenths;
        EXPECT_EQ(JudgeVerdict({ c.Norm, lange, c.LastTenths, std::nullopt, c.Demo }), c.Verdict);
    }
    EXPECT_EQ(NormVerdictText(NormVerdict::Complies), "соответствует");
    EXPECT_EQ(NormVerdictText(NormVerdict::Fails), "не соответствует");
    EXPECT_EQ(NormVerdictText(NormVerdict::NoReadings), "не определено: нет отсчётов");
    EXPECT_EQ(NormVerdictText(NormVerdict::EndedEarly),
        "не определено: сканирование закончено раньше нормы");
    EXPECT_EQ(NormVerdictText(NormVerdict::Demo), "не выносится: демо-камера");
    EXPECT_TRUE(NormVerdictText(NormVerdict::NoNorm).isEmpty());
}

} // namespace
