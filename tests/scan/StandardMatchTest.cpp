/*
 * Checks how a scan's end point is found: by the sample's colour difference from a standard, or by
 * a hue window on the colour as read or as corrected by the white and black cards. Readings are
 * either built by hand or taken step by step through TakeScanStep, whose detector marks one
 * reading per scan as it goes. The finished list is then judged again by FindStandardMatch or
 * EndPointOf, and the end point must agree with the live mark. Cards that are too alike run
 * through both halves: the standard is then not judged at all, while the corrected hue gives way
 * to the hue as read.
 */
#include "scan/StandardMatch.h"

#include "measure/ColourScience.h"
#include "scan/ReadingsFile.h"
#include "scan/ScanStep.h"
#include "scan/Verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// One reading cut down to what the match looks at; an empty ΔE00 stands for a reading on which
// none could be taken.
struct Point
{
    int64_t Ms;
    std::optional<double> DeltaE;
};

std::vector<ScanReading> Readings(const std::vector<Point>& points)
{
    std::vector<ScanReading> readings;
    for (const Point& p : points) {
        ScanReading r;
        r.ElapsedMs = p.Ms;
        r.DeltaE = p.DeltaE;
        // The cards must be clearly distinct, because readings with cards too alike are set aside
        // and no case below would find a match.
        r.White = { 230, 230, 230 };
        r.Black = { 10, 10, 10 };
        readings.push_back(r);
    }
    return readings;
}

TEST(StandardMatch, FirstReadingWithinTheThresholdInterpolatedOnTheOneBefore)
{
    const struct
    {
        const char* what;
        std::vector<Point> points;
        // The time of the reading that matched, not the interpolated one.
        std::optional<int64_t> matchMs;
        // The interpolated time in tenths of a second. From 5.0 at 0 s to 3.0 at 10 s the
        // threshold 3 is met at the very end of the step, which gives 100.
        int64_t tenths;
        // The lowest ΔE00 of the whole scan, which may come after the match: the first case
        // matches at 20 s but is closest at 30 s. Of equal values the earliest counts.
        std::optional<Point> closest;
    } cases[] = {
        { "crossing between readings: 10 s + (6 - 3) / (6 - 1) of 10 s",
            { { 0, 9.0 }, { 10'000, 6.0 }, { 20'000, 1.0 }, { 30'000, 0.5 } }, 20'000, 160,
            Point { 30'000, 0.5 } },
        { "exactly on the threshold", { { 0, 5.0 }, { 10'000, 3.0 } }, 10'000, 100,
            Point { 10'000, 3.0 } },
        { "to the nearest tenth", { { 0, 4.0 }, { 1'000, 2.0 } }, 1'000, 5, Point { 1'000, 2.0 } },
        { "the first reading already under: its own time", { { 1'400, 2.0 }, { 10'000, 1.0 } },
            1'400, 14, Point { 10'000, 1.0 } },
        { "the reading before has no ΔE00: the match's own time",
            { { 0, std::nullopt }, { 10'000, 2.0 } }, 10'000, 100, Point { 10'000, 2.0 } },
        { "a later rise above and fall again does not move it",
            { { 0, 2.0 }, { 10'000, 8.0 }, { 20'000, 1.0 } }, 0, 0, Point { 20'000, 1.0 } },
        { "never under: the closest approach, its first time",
            { { 0, 9.0 }, { 10'000, 4.5 }, { 20'000, 5.0 }, { 30'000, 4.5 } }, std::nullopt, 0,
            Point { 10'000, 4.5 } },
        { "no ΔE00 at all", { { 0, std::nullopt } }, std::nullopt, 0, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StandardMatch m = FindStandardMatch(Readings(c.points), 3.0);
        // Stops the case here, since the expected time is read only when there is one.
        ASSERT_EQ(m.Found, c.matchMs.has_value());
        if (m.Found) {
            EXPECT_EQ(m.ReadingMs, *c.matchMs);
            EXPECT_EQ(m.Tenths, c.tenths);
        }
        ASSERT_EQ(m.Closest.has_value(), c.closest.has_value());
        if (m.Closest) {
            EXPECT_EQ(m.Closest->Ms, c.closest->Ms);
            // Exact equality holds because the value is carried over from the reading, not
            // calculated.
            EXPECT_EQ(m.Closest->DeltaE, *c.closest->DeltaE);
        }
    }
}

TEST(StandardMatch, DeltaEIsTakenOnColoursNormalisedByTheCards)
{
    // The same scene under 60 % of the light: raw colours move, normalised ones do not.
    const ColorTriple sample { 200, 120, 90 }, standard { 190, 110, 95 };
    const ColorTriple white { 230, 230, 230 }, black { 10, 10, 10 };
    const ColorTriple dimSample { 120, 72, 54 }, dimStandard { 114, 66, 57 };
    const ColorTriple dimWhite { 138, 138, 138 }, dimBlack { 6, 6, 6 };
    const double bright = StandardDeltaE(sample, standard, white, black);
    const double dim = StandardDeltaE(dimSample, dimStandard, dimWhite, dimBlack);
    // Both values are rounded to the hundredth, so they may differ by one step of 0.01; the extra
    // 0.001 allows for floating point.
    EXPECT_NEAR(dim, bright, 0.011);
    EXPECT_GT(std::abs(DeltaE2000(LevelsOf(dimSample), LevelsOf(dimStandard))
                  - DeltaE2000(LevelsOf(sample), LevelsOf(standard))),
        0.5)
        << "raw colours would have given another ΔE00";
    EXPECT_EQ(bright, std::nearbyint(bright * 100) / 100) << "kept to the hundredth";
    EXPECT_EQ(StandardDeltaE(sample, sample, white, black), 0.0);
}

TEST(StandardMatch, WhereTheStandardDecidesItsFirstMatchIsTheLangeReading)
{
    PatchReading reading;
    reading.White = { 230, 230, 230 };
    reading.Black = { 10, 10, 10 };
    reading.Tubes.resize(1);
    reading.Tubes[0].Colour = { 200, 150, 40 }; // hue 45: outside the Lange window
    StandardChoice standard;
    // Enabled has ΔE00 taken on each step; Decides also hands it the choice of the Lange reading.
    standard.Enabled = standard.Decides = true;
    RecordChoices columns;
    columns.IsSaveH360 = true;
    LangeDetector lange;
    // The first colour lies in the hue window but is far from the standard, so it must stay
    // unmarked. The second equals the standard and is marked; the third equals it too, but a scan
    // has one mark.
    const ColorTriple steps[]
        = { { 200, 106, 40 } /* hue 25 */, { 200, 150, 40 }, { 200, 150, 40 } };
    std::vector<bool> marks;
    for (const ColorTriple sample : steps) {
        reading.Sample = sample;
        // The number of marks so far is the step's index, which puts the steps at 0, 1 and 2 s.
        const ScanStepRecords step = TakeScanStep(
            reading, sample, 1'000 * int64_t(marks.size()), {}, columns, lange, standard);
        ASSERT_TRUE(step.Reading.DeltaE);
        EXPECT_EQ(step.Reading.Standard, reading.Tubes[0].Colour);
        marks.push_back(step.Reading.LangeNow);
        EXPECT_EQ(step.ProtocolRow.endsWith(QStringLiteral(";Ланга;")), step.Reading.LangeNow);
    }
    EXPECT_EQ(marks, (std::vector<bool> { false, true, false }));

    standard.Decides = false;
    // Without the restart the detector would still hold the mark from the loop and could not give
    // another.
    lange.Restart();
    reading.Sample = steps[0];
    EXPECT_TRUE(TakeScanStep(reading, steps[0], 0, {}, columns, lange, standard).Reading.LangeNow)
        << "otherwise the hue window decides";
    // The standard's colour comes from the tube, so without tubes there is nothing to compare the
    // sample with, even though the standard stays enabled.
    reading.Tubes.clear();
    EXPECT_FALSE(TakeScanStep(reading, steps[0], 0, {}, columns, lange, standard).Reading.DeltaE)
        << "no tube read, no ΔE00";
}

// Cards too alike to normalise by make every colour match the standard: no match is judged on
// them, the scan's end point included, and the scan's records say why.
TEST(StandardMatch, IndistinctCardsJudgeNoMatch)
{
    PatchReading reading;
    // Both markers on one grey: whatever is lighter normalises to white.
    reading.White = reading.Black = { 120, 120, 120 };
    reading.Tubes.resize(1);
    reading.Tubes[0].Colour = { 210, 160, 125 };
    reading.Sample = { 200, 150, 130 };
    StandardChoice standard;
    standard.Enabled = standard.Decides = true;
    LangeDetector lange;
    std::vector<ScanReading> readings;
    for (int i = 0; i < 3; ++i) {
        const ScanStepRecords step
            = TakeScanStep(reading, reading.Sample, 1'000 * i, {}, {}, lange, standard);
        ASSERT_TRUE(step.Reading.DeltaE);
        // Sample and standard are both lighter than the grey 120, so both normalise to white and
        // come out alike. ΔE00 is still recorded, and only the check of the cards keeps the step
        // from being marked.
        EXPECT_LE(*step.Reading.DeltaE, standard.Threshold) << "a false match by the numbers";
        EXPECT_FALSE(step.Reading.LangeNow);
        readings.push_back(step.Reading);
    }
    StandardMatch m = FindStandardMatch(readings, standard.Threshold);
    EXPECT_FALSE(m.Found);
    // Even the closest approach is withheld, as it would rest on the same meaningless numbers.
    EXPECT_FALSE(m.Closest);
    ASSERT_TRUE(m.NotJudged());
    // The cards' own difference is kept as the reason; two equal cards give exactly 0.
    EXPECT_EQ(*m.IndistinctCards, 0.0);
    // The scan's end point has to follow the same rule, or it would report a match that the search
    // refused.
    EXPECT_FALSE(EndPointOf(readings, standard).Found);

    // The floor: just under it is not judged, at it is.
    const ColorTriple black { 10, 10, 10 };
    // Starts from two equal cards and lightens one by a level at a time until the floor is
    // reached, so the test follows the constant if it changes. The card found is the darkest grey
    // that passes, and the one a level below must fail.
    ColorTriple white = black;
    while (CardsDeltaE(white, black) < kCardsDistinctDeltaE)
        ++white.R, ++white.G, ++white.B;
    EXPECT_TRUE(CardsDistinct(white, black));
    EXPECT_FALSE(
        CardsDistinct({ uint8_t(white.R - 1), uint8_t(white.G - 1), uint8_t(white.B - 1) }, black));

    // Cards distinct from the third reading on: judged from there, the first two set aside.
    for (ScanReading& r : readings)
        r.DeltaE = 1.0;
    readings[2].White = { 230, 230, 230 };
    readings[2].Black = black;
    m = FindStandardMatch(readings, standard.Threshold);
    ASSERT_TRUE(m.Found);
    // The index counts from the start of the whole list, including the readings set aside.
    EXPECT_EQ(m.Index, 2u);
    EXPECT_FALSE(m.NotJudged());
}

TEST(StandardMatch, ReadingsKeepTheStandardAndAnOlderFileStillReads)
{
    ScanReading r;
    r.ElapsedMs = 5'000;
    r.Hue360 = 25;
    r.Hue = 25;
    r.Standard = ColorTriple { 201, 120, 80 };
    r.DeltaE = 2.345;
    const QString row = ReadingsRow(QStringLiteral("10-00-00"), r);
    // The standard's three channels and ΔE00 close the row, with ΔE00 rounded to two decimals.
    EXPECT_TRUE(row.endsWith(QStringLiteral(",0.000,201,120,80,2.35"))) << row.toStdString();
    const auto scans = ParseReadings((ReadingsHeader() + u'\n' + row + u'\n').toUtf8());
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].Readings[0].Standard, r.Standard);
    // What comes back is the rounded 2.35, not the 2.345 that was written.
    EXPECT_EQ(scans[0].Readings[0].DeltaE, 2.35);

    // A header and row that end at the lange column must still parse, with the standard left
    // empty.
    const QByteArray older
        = "scan,elapsed_ms,sample_r,sample_g,sample_b,read_r,read_g,read_b,hue,hue360,rg_index,"
          "white_r,white_g,white_b,black_r,black_g,black_b,lange\n"
          "10-00-00,0,1,2,3,1,2,3,0.000,0,0,9,9,9,1,1,1,0\n";
    const auto old = ParseReadings(older);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_FALSE(old[0].Readings[0].DeltaE);
    QString half = row;
    // The blue channel is missing. The whole row is refused, rather than read as a reading without
    // a standard, which would hide the damage.
    half.replace(QStringLiteral(",201,120,80,2.35"), QStringLiteral(",201,120,,3.00"));
    EXPECT_TRUE(ParseReadings((ReadingsHeader() + u'\n' + half + u'\n').toUtf8()).empty())
        << "a standard half there is no reading";
}

} // namespace

// The hue window on the colour corrected by the cards, against the one on the colour as read,
// over one sample going from violet to salmon under a warm cast (a tungsten lamp with the
// camera's daylight white balance): the cast puts the raw hue in the window from the start.
TEST(CorrectedHueWindow, FindsTheEndPointUnderACastAndFallsBackWhereTheCardsAreNotDistinct)
{
    const ColorTriple warmWhite { 250, 200, 60 }, black { 12, 9, 6 }, grey { 120, 120, 120 };
    // As read under the cast; corrected by the cards their hues are 285, 326, 352, 5, 15, 19.9
    // and 23.9°, as read 28.2, 26.3, 26.0, 26.2, 26.8, 28.0 and 29.7°.
    const ColorTriple samples[] = { { 199, 121, 52 }, { 217, 121, 46 }, { 227, 121, 40 },
        { 231, 121, 36 }, { 236, 123, 32 }, { 241, 129, 31 }, { 243, 136, 31 } };
    const struct
    {
        const char* what;
        bool corrected;
        // Counted from 0: with seven samples, 7 means the cards are never shadowed and 0 means
        // they are from the start.
        size_t shadowFrom; // the cards read one grey from this reading on
        size_t lange; // the reading marked
        // The second case interpolates: (20.5 - 19.9) / (23.9 - 19.9) = 0.15 of the 10 s step,
        // close to 51.6 s, which the unrounded hues give. The last case does not: the 5° corrected
        // at 30 s and the 26.8° read at 40 s come from different colours, so the end point takes
        // the reading's own 40 s.
        double seconds; // the end point's interpolated time
        // The first reading whose cards were too alike, set only where the corrected rule was
        // chosen.
        std::optional<size_t> fellBackAt;
    } cases[] = {
        { "as read: in the window at the first reading", false, 7, 0, 0, std::nullopt },
        { "corrected: between 50 s (19.9°) and 60 s (23.9°), at 20.5°", true, 7, 6, 51.6,
            std::nullopt },
        { "both markers on one card from the start: as read, and said", true, 0, 0, 0, 0u },
        { "a shadow over the cards from 40 s: corrected until then, as read from then", true, 4, 4,
            40, 4u },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandardChoice rule;
        rule.CardCorrected = c.corrected;
        LangeDetector lange;
        std::vector<ScanReading> readings;
        std::vector<size_t> marked;
        for (const ColorTriple sample : samples) {
            // The index is taken before the reading is added, so it gives the time, the cards and
            // the mark of this step.
            const size_t k = readings.size();
            PatchReading reading;
            reading.Sample = sample;
            reading.White = k < c.shadowFrom ? warmWhite : grey;
            reading.Black = k < c.shadowFrom ? black : grey;
            const ScanStepRecords step
                = TakeScanStep(reading, sample, int64_t(k) * 10'000, {}, {}, lange, rule);
            if (step.Reading.LangeNow)
                marked.push_back(k);
            readings.push_back(step.Reading);
        }
        // Compares the whole list, so a second mark in the same scan would fail as well.
        EXPECT_EQ(marked, std::vector<size_t> { c.lange });
        // Works the end point out again from the recorded readings alone; it must land on the
        // reading marked during the scan.
        const LangeTime end = EndPointOf(readings, rule);
        ASSERT_TRUE(end.Found);
        EXPECT_EQ(end.Index, c.lange);
        EXPECT_NEAR(end.Tenths / 10.0, c.seconds, 0.1);
        const CorrectedRule how = CorrectedRuleOf(readings, rule);
        EXPECT_EQ(how.Chosen, c.corrected);
        EXPECT_EQ(how.FellBackAt, c.fellBackAt);
        // An index of 0 still counts as a fallback, because the test is whether the optional is
        // set, not what it holds.
        EXPECT_EQ(how.DecidedAt(end.Index), c.corrected && !c.fellBackAt);
        const QString said = CorrectedRuleText(how, QLocale(QLocale::Russian));
        EXPECT_EQ(said.contains(QStringLiteral("неразличимы")), c.fellBackAt.has_value())
            << said.toStdString();
    }

    // Stopped at 40 s, before the corrected hue reached the window: ended early, not "past the
    // window at the first reading" as the cast's raw hue would have it.
    {
        StandardChoice rule;
        rule.CardCorrected = true;
        LangeDetector lange;
        std::vector<ScanReading> early;
        // The first five samples only, whose corrected hues go from 285° round to 15° and so stay
        // short of the window.
        for (size_t k = 0; k < 5; ++k) {
            PatchReading reading;
            reading.Sample = samples[k];
            reading.White = warmWhite;
            reading.Black = black;
            early.push_back(
                TakeScanStep(reading, samples[k], int64_t(k) * 10'000, {}, {}, lange, rule)
                    .Reading);
        }
        const LangeTime none = EndPointOf(early, rule);
        EXPECT_FALSE(none.Found);
        EXPECT_EQ(JudgeVerdict(VerdictBasisOf(early, none, 1, false, true, rule)),
            NormVerdict::EndedEarly);
        // Without the rule the same readings are judged by the hue as read, which starts at 28.2°,
        // and the verdict changes.
        EXPECT_EQ(JudgeVerdict(VerdictBasisOf(early, none, 1, false)), NormVerdict::PastWindow);
    }

    // The standard's match, where it decides, stays the end point whatever the hue rule.
    StandardChoice both;
    both.Enabled = both.Decides = both.CardCorrected = true;
    EXPECT_FALSE(both.CorrectedDeciding());
    // The answer follows from the rule itself, so it holds even with no readings.
    EXPECT_FALSE(CorrectedRuleOf({}, both).Chosen);
}
