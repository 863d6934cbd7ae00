#include "scan/LangeTime.h"

#include "scan/TimeText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ChartHue, FromHalfATurnUpHuesCountBelowZero)
{
    const std::pair<int32_t, int32_t> cases[] = { { 0, 0 }, { 25, 25 }, { 179, 179 }, { 180, -180 },
        { 300, -60 }, { 359, -1 }, { 360, 0 } };
    for (const auto& [hue360, drawn] : cases)
        EXPECT_EQ(ChartHue(hue360), drawn) << hue360;
}

TEST(MsToTenths, NearestTenthExactHalvesToEven)
{
    const std::pair<int64_t, int64_t> cases[] = { { 0, 0 }, { 49, 0 }, { 50, 0 }, { 51, 1 },
        { 150, 2 }, { 1250, 12 }, { 1350, 14 }, { 65'412, 654 }, { 3'599'999, 36'000 } };
    for (const auto& [ms, tenths] : cases)
        EXPECT_EQ(MsToTenths(ms), tenths) << ms;
}

// A scan of hues (Hue360 as recorded) at times (ms); the Lange mark where the detector
// puts it: the first reading in the window.
std::vector<ScanReading> Scan(const std::vector<std::pair<int64_t, int32_t>>& points)
{
    std::vector<ScanReading> readings;
    bool found = false;
    for (const auto& [ms, hue] : points) {
        ScanReading r;
        r.ElapsedMs = ms;
        r.Hue360 = hue;
        r.LangeNow = !found && hue > 20 && hue < 30;
        found = found || r.LangeNow;
        readings.push_back(r);
    }
    return readings;
}

TEST(LangeTime, InterpolatedWhereTheHueCrossesTwentyOne)
{
    const struct
    {
        const char* What;
        std::vector<std::pair<int64_t, int32_t>> Points;
        int64_t Tenths;
        bool Interpolated;
    } cases[] = {
        { "a crossing: 1 s + 6/10 of 1 s", { { 0, 10 }, { 1000, 15 }, { 2000, 25 } }, 16, true },
        { "the first reading already in the band", { { 412, 25 }, { 1412, 27 } }, 4, false },
        { "a jump over 21 from below 0 (355 is -5): 4 s + 26/29 s",
            { { 3000, 350 }, { 4000, 355 }, { 5000, 24 } }, 49, true },
        { "the wrap at 360: 360 is 0, then 24: 1 s + 21/24 s",
            { { 0, 340 }, { 1000, 360 }, { 2000, 24 } }, 19, true },
        { "a plateau before the crossing uses the last reading below",
            { { 0, 15 }, { 1000, 15 }, { 2000, 25 } }, 16, true },
        { "from above the window down into it", { { 3000, 45 }, { 4300, 29 } }, 43, false },
        { "real milliseconds: 4.412 s + 3/8 of 0.998 s = 4.78625 s", { { 4412, 18 }, { 5410, 26 } },
            48, true },
        { "an exact half of a tenth goes to the even tenth: 0.45 s", { { 0, 20 }, { 900, 22 } }, 4,
            true },
        { "and 0.55 s to 0.6 s", { { 0, 20 }, { 1100, 22 } }, 6, true },
        { "no Lange reading: 19 then 31 passes the window", { { 0, 19 }, { 1000, 31 } }, -1,
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const LangeTime t = FindLangeTime(Scan(c.Points));
        ASSERT_EQ(t.Found, c.Tenths >= 0);
        if (!t.Found)
            continue;
        EXPECT_EQ(t.Tenths, c.Tenths);
        EXPECT_EQ(t.Interpolated, c.Interpolated);
        EXPECT_EQ(t.ReadingMs, c.Points[t.Index].first) << "the reading keeps its own time";
    }
}

TEST(LangeTime, EqualHuesOrAnUnknownHueKeepTheReadingsTime)
{
    EXPECT_EQ(InterpolatedLangeTenths(HuePoint { 1000, 25 }, { 2000, 25 }), 20);
    EXPECT_EQ(InterpolatedLangeTenths(HuePoint { 1000, 18 }, { 2000, 18 }), 20)
        << "a reading outside the window carries no crossing";
    EXPECT_EQ(InterpolatedLangeTenths(std::nullopt, { 2360, 22 }), 24);
    const LangeTime t = FindLangeTime(Scan({ { 0, 10 }, { 1000, 25 } }), false);
    EXPECT_TRUE(t.Found);
    EXPECT_EQ(t.Tenths, 10);
    EXPECT_FALSE(t.Interpolated);
}

TEST(TenthsText, ClockThenTheDecimalSeparatorAndOneDigit)
{
    EXPECT_EQ(TenthsText(16, QLocale::c()), "00:00:01.6");
    EXPECT_EQ(TenthsText(38'634, QLocale(QLocale::Russian, QLocale::Russia)), "01:04:23,4");
    EXPECT_EQ(TenthsText(36'000 * 25 + 5, QLocale::c()), "25:00:00.5") << "hours count on";
}

TEST(NormVerdict, LangeTimeOrTheLastReadingAgainstTheNorm)
{
    const struct
    {
        const char* What;
        int32_t Norm;
        bool Found;
        int64_t LangeTenths;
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
        EXPECT_EQ(JudgeNorm(c.Norm, lange, c.LastTenths, c.Demo), c.Verdict);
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
