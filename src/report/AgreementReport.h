#pragma once

#include "report/Agreement.h"

#include <QByteArray>
#include <QString>
#include <vector>

// The agreement report: what was compared (Scope: the period and the method), the figures
// side by side, the conclusion, a Bland–Altman plot (difference against mean, the bias and the
// limits drawn) and instrument against eye with the identity line; one A4 page.
struct AgreementReportInput
{
    QString Scope;
    std::vector<AgreementPair> Pairs;
    AgreementCriteria Criteria;
};

QByteArray AgreementReportPdf(const AgreementReportInput& input);

// The pairs as CSV for a spreadsheet: scan, group, instrument, eye, difference and mean in
// seconds, a header first.
QByteArray AgreementPairsCsv(const std::vector<AgreementPair>& pairs);
