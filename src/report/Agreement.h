#pragma once

#include <QString>
#include <optional>
#include <vector>

// The instrument's end point against the operator's by eye, over scans that have both: the
// bias (instrument − eye) with its 95 % confidence interval from Student's t, the standard
// deviation of the differences and the 95 % limits of agreement (bias ± 1.96 SD), and the
// repeatability of parallel determinations for each side (the pooled within-group standard
// deviation s and r = 2.8 s). Seconds throughout.

// One tube of one scan with both end points.
struct AgreementPair
{
    QString Scan; // the row's id
    QString Group; // the parallels it belongs to: the same text for one sample's tubes
    double Instrument = 0; // s
    double Eye = 0; // s
};

struct Repeatability
{
    int Groups = 0; // groups of two parallels or more
    double S = 0; // pooled within-group standard deviation
    double R = 0; // 2.8 s
};

struct AgreementFigures
{
    int Pairs = 0;
    double Bias = 0;
    // Of the bias and the differences: none with fewer than two pairs.
    std::optional<double> BiasLow, BiasHigh;
    std::optional<double> Sd;
    std::optional<double> LimitLow, LimitHigh;
    // None where no group has two parallels.
    std::optional<Repeatability> Instrument, Eye;
};

// The two-sided 95 % quantile of Student's t with df degrees of freedom (df ≥ 1).
double StudentT975(int df);

AgreementFigures AgreementOf(const std::vector<AgreementPair>& pairs);

// The lab's criteria, in minutes; none: the figures without a conclusion.
struct AgreementCriteria
{
    std::optional<double> MaxBiasMinutes;
    std::optional<double> MaxLimitsMinutes;
};

// "не хуже визуального определения" where the instrument's repeatability is no worse than the
// eye's, |bias| and both limits within the criteria; else why not; empty without criteria.
QString AgreementConclusion(const AgreementFigures& figures, const AgreementCriteria& criteria);
