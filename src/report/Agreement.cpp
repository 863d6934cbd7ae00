/*
 * Compares paired end points statistically and words a verdict. AgreementOf derives the bias, its
 * interval and the limits from the differences, then splits the readings by Group so that
 * RepeatabilityOf can pool each side's scatter. AgreementConclusion tests those figures against
 * the criteria and collects a phrase for each failed condition. Figures are in seconds and
 * criteria in minutes, hence the factors of 60.
 */
#include "report/Agreement.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

double StudentT975(int df)
{
    // Exact to the three decimals tables give; past 30 the Cornish–Fisher expansion about the
    // normal quantile is as close.
    static constexpr double kTable[] = { 12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306,
        2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086, 2.080,
        2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042 };
    if (df < 1)
        return std::nan("");
    // df 1 reads the first entry, 12.706, and df 30 the last, 2.042; for df 40 the expansion below
    // gives about 2.021.
    if (df <= 30)
        return kTable[df - 1];
    const double z = 1.959963985;
    const double n = df;
    const double z3 = z * z * z;
    const double z5 = z3 * z * z;
    const double z7 = z5 * z * z;
    return z + (z3 + z) / (4 * n) + (5 * z5 + 16 * z3 + 3 * z) / (96 * n * n)
        + (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * n * n * n);
}

namespace {

// The pooled within-group SD of the groups with two values or more.
std::optional<Repeatability> RepeatabilityOf(const std::map<QString, std::vector<double>>& groups)
{
    double squares = 0;
    int freedom = 0;
    int counted = 0;
    for (const auto& [group, values] : groups) {
        // A single value has no scatter and adds no degree of freedom; with only such groups
        // freedom would stay 0 and the division below would fail.
        if (values.size() < 2)
            continue;
        double mean = 0;
        for (double v : values)
            mean += v;
        mean /= double(values.size());
        for (double v : values)
            squares += (v - mean) * (v - mean);
        freedom += int(values.size()) - 1;
        ++counted;
    }
    if (counted == 0)
        return std::nullopt;
    // Groups {60, 62} and {100, 104} have squares 2 + 8 about their own means and 2 degrees of
    // freedom, so s = √5 ≈ 2.24 and r ≈ 6.26.
    const double s = std::sqrt(squares / freedom);
    return Repeatability { counted, s, 2.8 * s };
}

} // namespace

AgreementFigures AgreementOf(const std::vector<AgreementPair>& pairs)
{
    AgreementFigures f;
    f.Pairs = int(pairs.size());
    if (pairs.empty())
        return f;
    double sum = 0;
    for (const AgreementPair& p : pairs)
        sum += p.Instrument - p.Eye;
    f.Bias = sum / f.Pairs;
    // One pair would divide by zero here, so its optional figures stay empty. Differences 2 and 4
    // give bias 3, SD about 1.41, an interval of 3 ± 12.706 and limits of about 0.23 and 5.77.
    if (f.Pairs >= 2) {
        double squares = 0;
        for (const AgreementPair& p : pairs) {
            const double d = p.Instrument - p.Eye - f.Bias;
            squares += d * d;
        }
        const double sd = std::sqrt(squares / (f.Pairs - 1));
        const double half = StudentT975(f.Pairs - 1) * sd / std::sqrt(double(f.Pairs));
        f.Sd = sd;
        f.BiasLow = f.Bias - half;
        f.BiasHigh = f.Bias + half;
        f.LimitLow = f.Bias - 1.96 * sd;
        f.LimitHigh = f.Bias + 1.96 * sd;
    }
    std::map<QString, std::vector<double>> instrument;
    std::map<QString, std::vector<double>> eye;
    for (const AgreementPair& p : pairs) {
        instrument[p.Group].push_back(p.Instrument);
        eye[p.Group].push_back(p.Eye);
    }
    f.Instrument = RepeatabilityOf(instrument);
    f.Eye = RepeatabilityOf(eye);
    return f;
}

QString AgreementConclusion(const AgreementFigures& f, const AgreementCriteria& c)
{
    if (!c.MaxBiasMinutes && !c.MaxLimitsMinutes)
        return {};
    const QLocale ru(QLocale::Russian);
    // Takes seconds, so the criteria are multiplied by 60 before they are passed in.
    const auto minutes = [&ru](double seconds) {
        return ru.toString(seconds / 60, 'f', 2) + QStringLiteral(" мин");
    };
    QStringList against;
    if (!f.Sd)
        against << QStringLiteral("пар меньше двух");
    // A bias in either direction counts, and one exactly at the maximum still passes.
    if (c.MaxBiasMinutes && std::abs(f.Bias) > *c.MaxBiasMinutes * 60)
        against << QStringLiteral("смещение %1 больше допустимого %2")
                       .arg(minutes(f.Bias), minutes(*c.MaxBiasMinutes * 60));
    // The limit farther from zero decides: −30 s and 50 s pass a criterion of one minute. Absent
    // limits are already reported as too few pairs.
    if (c.MaxLimitsMinutes && f.LimitLow && f.LimitHigh
        && std::max(std::abs(*f.LimitLow), std::abs(*f.LimitHigh)) > *c.MaxLimitsMinutes * 60)
        against << QStringLiteral("границы согласия %1…%2 шире допустимых ±%3")
                       .arg(minutes(*f.LimitLow), minutes(*f.LimitHigh),
                           minutes(*c.MaxLimitsMinutes * 60));
    if (!f.Instrument || !f.Eye)
        against << QStringLiteral("нет параллельных определений для сравнения повторяемости");
    else if (f.Instrument->S > f.Eye->S)
        against << QStringLiteral("повторяемость прибора (r = %1) хуже визуальной (r = %2)")
                       .arg(minutes(f.Instrument->R), minutes(f.Eye->R));
    if (against.isEmpty())
        return QStringLiteral("не хуже визуального определения");
    return QStringLiteral("не подтверждено: ") + against.join(QStringLiteral("; "));
}
