// The instrument against the eye: bias, its confidence interval, the limits of agreement, the
// parallels' repeatability and the conclusion, against figures worked by hand.
#include "report/Agreement.h"

#include <gtest/gtest.h>

namespace {

// Two samples in duplicate: differences 10, 10, −10, 10 s.
std::vector<AgreementPair> Duplicates()
{
    // After the name and the sample come the instrument's time and the eye's, in seconds. Rows
    // with the same sample are parallels of each other.
    return { { "a1", "A", 300, 290 }, { "a2", "A", 310, 300 }, { "b1", "B", 320, 330 },
        { "b2", "B", 305, 295 } };
}

TEST(Agreement, StudentsQuantileFromTheTableAndPastIt)
{
    const struct
    {
        int Df;
        double T;
    } cases[] = { { 1, 12.706 }, { 3, 3.182 }, { 10, 2.228 }, { 30, 2.042 }, { 60, 2.0003 },
        { 120, 1.9799 }, { 1000, 1.9623 } };
    // The tolerance is half a unit in the third decimal, the precision of the shorter figures
    // above.
    for (const auto& c : cases)
        EXPECT_NEAR(StudentT975(c.Df), c.T, 5e-4) << c.Df;
}

TEST(Agreement, BiasIntervalLimitsAndRepeatabilityOfASmallSet)
{
    const AgreementFigures f = AgreementOf(Duplicates());
    EXPECT_EQ(f.Pairs, 4);
    EXPECT_DOUBLE_EQ(f.Bias, 5);
    ASSERT_TRUE(f.Sd && f.BiasLow && f.LimitLow);
    EXPECT_DOUBLE_EQ(*f.Sd, 10); // squares 25 + 25 + 225 + 25 over 3
    // The standard error is 10 / √4 = 5 and the quantile for 3 degrees of freedom is 3.182, so the
    // interval is 5 ± 15.91.
    EXPECT_NEAR(*f.BiasLow, 5 - 3.182 * 10 / 2, 1e-9);
    EXPECT_NEAR(*f.BiasHigh, 5 + 3.182 * 10 / 2, 1e-9);
    // The limits are 5 ± 1.96 · 10.
    EXPECT_NEAR(*f.LimitLow, -14.6, 1e-9);
    EXPECT_NEAR(*f.LimitHigh, 24.6, 1e-9);
    // Duplicates: s = √(Σd² / 2k), the instrument's d 10 and 15, the eye's 10 and 35.
    ASSERT_TRUE(f.Instrument && f.Eye);
    EXPECT_EQ(f.Instrument->Groups, 2);
    // The instrument gives (100 + 225) / 4 = 81.25, so s is about 9.01; the eye gives (100 + 1225)
    // / 4 = 331.25, about 18.2.
    EXPECT_NEAR(f.Instrument->S, std::sqrt(325.0 / 4), 1e-9);
    EXPECT_NEAR(f.Instrument->R, 2.8 * std::sqrt(325.0 / 4), 1e-9);
    EXPECT_NEAR(f.Eye->S, std::sqrt(1325.0 / 4), 1e-9);

    // A pair alone: its difference, nothing else; lone tubes give no repeatability.
    const AgreementFigures one = AgreementOf({ { "x", "X", 200, 230 } });
    EXPECT_DOUBLE_EQ(one.Bias, -30);
    EXPECT_FALSE(one.Sd || one.BiasLow || one.LimitHigh || one.Instrument || one.Eye);
    EXPECT_EQ(AgreementOf({}).Pairs, 0);
}

TEST(Agreement, NotWorseOnlyWithinEveryCriterionAndNoWorseRepeatable)
{
    // Exchanging the readings gives the instrument the larger scatter, 18.2 against 9.01, while
    // the bias of -5 s stays within its criterion.
    std::vector<AgreementPair> swapped = Duplicates();
    for (AgreementPair& p : swapped)
        std::swap(p.Instrument, p.Eye);
    const struct
    {
        const char* Name;
        std::vector<AgreementPair> Pairs;
        // The largest bias, then the widest limit, in minutes; one left empty is not applied. A
        // bias of 5 s is 0.083 min, over 0.05, and the limit of 24.6 s is 0.41 min, over 0.3.
        AgreementCriteria Criteria;
        QString Starts;
    } cases[] = {
        { "no criteria", Duplicates(), {}, QString() },
        { "within", Duplicates(), { 1, 1 }, QStringLiteral("не хуже визуального определения") },
        { "bias too large", Duplicates(), { 0.05, {} },
            QStringLiteral("не подтверждено: смещение 0,08 мин больше допустимого 0,05 мин") },
        { "limits too wide", Duplicates(), { {}, 0.3 },
            QStringLiteral("не подтверждено: границы согласия") },
        { "the eye repeats better", swapped, { 1, 1 },
            QStringLiteral("не подтверждено: повторяемость прибора") },
        { "no parallels", { { "a", "A", 300, 290 }, { "b", "B", 310, 305 } }, { 1, 1 },
            QStringLiteral("не подтверждено: нет параллельных определений") },
    };
    for (const auto& c : cases) {
        const QString text = AgreementConclusion(AgreementOf(c.Pairs), c.Criteria);
        // Every text starts with an empty string, so the case without criteria has to be checked
        // for emptiness instead.
        if (c.Starts.isEmpty())
            EXPECT_TRUE(text.isEmpty()) << c.Name;
        else
            EXPECT_TRUE(text.startsWith(c.Starts)) << c.Name << ": " << text.toStdString();
    }
}

} // namespace
