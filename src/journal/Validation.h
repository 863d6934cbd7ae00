#pragma once

#include "journal/JournalQuery.h"
#include "report/Agreement.h"

#include <QDate>
#include <QString>
#include <cstdio>
#include <vector>

// The agreement of the instrument with the eye over the journal's scans.

// Which scans: started on a local date within Since..Until (a null date leaves that side open),
// of the method named (case aside; empty: any).
struct ValidationChoice
{
    QDate Since;
    QDate Until;
    QString Method;
};

// The tubes of scans with both end points (the instrument's lange_interpolated_ms, the eye's
// visual_match_ms) that the choice takes, none of the demo camera. A tube's parallels are the
// tubes of its scan with the same sample code, and where the scan's parallels column says P,
// those of its group of P in tube order (tubes 1…P, P + 1…2P, …).
std::vector<AgreementPair> AgreementPairsOf(
    const std::vector<JournalScan>& scans, const ValidationChoice& choice);

// [Validation] MaxBias= and MaxLimits= (minutes, a point or a comma) of photocolorimeter.ini;
// empty or unreadable ones are none.
AgreementCriteria ReadAgreementCriteria(const QString& iniPath);

// The choice's scope in words for the report: "с 01.12.2026 по 31.12.2026, методика «…»".
QString ValidationScope(const ValidationChoice& choice);

// --validation: the report to output (a PDF) and the pairs' CSV beside it (the same name,
// .csv), the figures on out; 1 with a Russian sentence on err when the journal cannot be read
// or a file cannot be written, or no scan has both end points.
int RunValidationCommand(const ValidationChoice& choice, const QString& output,
    const QString& dataDir, FILE* out, FILE* err);
