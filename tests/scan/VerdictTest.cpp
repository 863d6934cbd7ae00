/*
 * Checks how a scan's verdict follows from its readings, its end point and its norm in minutes,
 * and in which order the reasons are weighed. Each case builds readings by hand, has them
 * condensed into a basis and judges that basis, so no controller or file takes part. A second
 * table checks when a time limit can be called too short before the scan starts.
 */
#include "scan/Verdict.h"

#include "scan/ScanSession.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Sets the hue both as a whole number and with its fraction, because the cases at the window's
// edge turn on the fraction. The other fields keep their defaults.
ScanReading At(int64_t ms, int32_t hue360, double hue)
{
    ScanReading r;
    r.ElapsedMs = ms;
    r.Hue360 = hue360;
    r.Hue = hue;
    return r;
}

// A tube's readings and its end point, given.
struct Case
{
    const char* What;
    std::vector<ScanReading> Readings;
    bool Found;
    int64_t LangeTenths;
    int32_t Norm;
    bool Demo;
    NormVerdict Verdict;
};

TEST(Verdict, StandsOnTheEndPointTheReadingsAndTheFirstHue)
{
    const std::vector<ScanReading> below { At(0, 10, 10.2), At(120'000, 15, 15.1) };
    // With a norm of 2 minutes the scan must reach 120'000 ms to comply without an end point. End
    // points are in tenths of a second, so 1500 is 150 s and lies past the norm, while 0 fails it.
    // A first hue of 340 counts as 340 - 360 = -20, below the window. The order shows too: demo,
    // no norm and past the window each win over a scan that ended early or ran to the norm.
    const Case cases[] = {
        { "below the window at the first reading, watched to the norm", below, false, 0, 2, false,
            NormVerdict::Complies },
        { "violet at the first reading counts below zero", { At(0, 340, 340), At(120'000, 5, 5) },
            false, 0, 2, false, NormVerdict::Complies },
        { "past the window from the first reading on", { At(0, 34, 34), At(120'000, 34, 34) },
            false, 0, 2, false, NormVerdict::PastWindow },
        { "past the window and ended early: the sample is the fault",
            { At(0, 34, 34), At(30'000, 34, 34) }, false, 0, 2, false, NormVerdict::PastWindow },
        { "just under the edge", { At(0, 20, 20.499), At(120'000, 20, 20.4) }, false, 0, 2, false,
            NormVerdict::Complies },
        { "on the edge (rounds into the window)", { At(0, 21, 20.5), At(120'000, 20, 20) }, false,
            0, 2, false, NormVerdict::PastWindow },
        { "a Lange point at the first reading keeps its own time", { At(0, 25, 25) }, true, 0, 2,
            false, NormVerdict::Fails },
        { "a Lange point at the first reading past the norm", { At(150'000, 25, 25) }, true, 1500,
            2, false, NormVerdict::Complies },
        { "ended before the norm", { At(0, 10, 10), At(60'000, 12, 12) }, false, 0, 2, false,
            NormVerdict::EndedEarly },
        { "no readings", {}, false, 0, 2, false, NormVerdict::NoReadings },
        { "demo, past the window", { At(0, 34, 34), At(120'000, 34, 34) }, false, 0, 2, true,
            NormVerdict::Demo },
        { "no norm, past the window", { At(0, 34, 34) }, false, 0, 0, false, NormVerdict::NoNorm },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The end point is given and not computed from the readings, so a case can combine any end
        // point with any hues.
        LangeTime end;
        end.Found = c.Found;
        end.Tenths = c.LangeTenths;
        EXPECT_EQ(JudgeVerdict(VerdictBasisOf(c.Readings, end, c.Norm, c.Demo)), c.Verdict);
    }
    // Readings without a hue (a protocol without it) are not judged by their first hue.
    EXPECT_EQ(JudgeVerdict(VerdictBasisOf({ At(0, 34, 34), At(120'000, 34, 34) }, {}, 2, false,
                  /*hueKnown=*/false)),
        NormVerdict::Complies);
    EXPECT_EQ(NormVerdictText(NormVerdict::PastWindow),
        "не определено: проба прошла окно Ланга до первого отсчёта");
}

TEST(Verdict, ALimitShorterThanTheNormIsKnownAtTheStart)
{
    const struct
    {
        bool stopOnTime;
        int32_t limit;
        int32_t norm;
        // A limit equal to the norm is long enough. A limit that is not switched on does not
        // count, and with a norm of 0 there is nothing to fall short of.
        bool shorter;
    } cases[] = { { true, 1, 2, true }, { true, 2, 2, false }, { false, 1, 2, false },
        { true, 1, 0, false } };
    for (const auto& c : cases) {
        ScanDescription d;
        d.StopOnTime = c.stopOnTime;
        d.TimeLimitMinutes = c.limit;
        d.NormMinutes = c.norm;
        EXPECT_EQ(LimitShorterThanNorm(d), c.shorter) << c.limit << " " << c.norm;
    }
}

} // namespace
