#pragma once

#include "method/MethodResult.h"
#include "scan/ScanSession.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A scan's result as its method states it: its tubes grouped into samples of parallel
// determinations, each sample's time counted from the reagent's addition, judged by grade.
// Without a method profile, with one parallel and no lead, a scan is judged as it always was:
// each tube's interpolated time against the norm.

// The profile a scan is judged by: its own, else UnlistedMethod of the passport's method.
MethodProfile MethodOf(const ScanDescription& d);

// The reagent's lead: as resolved, else from the stamp and the typed interval now.
ReagentLead LeadOf(const ScanDescription& d);

// A listed profile, parallels above one, or a lead: the method's result is shown and recorded.
bool MethodInPlay(const ScanDescription& d);

// At a scan's (or an analysis's) start: the profile the passport's method names, read from
// methodsIniPath now; the standard decides where the profile says so and it is on (else the hue
// window does); the parallels chosen, else the method's; the lead resolved. Returns what the
// file refused, one sentence each; the built-in profile (or none) stands then.
QStringList TakeMethod(
    ScanDescription& d, const QString& methodsIniPath, std::optional<int32_t> parallelsChosen);

// Only the profile, for a scan read back from its folder (its end point and parallels are as
// recorded); returns the refusals as TakeMethod does.
QStringList FindScanMethod(ScanDescription& d, const QString& methodsIniPath);

// Each sample's result from its tubes' end points; tube n's readings at tubes[n - 2]. hueKnown
// false: the readings carry no hue. A scan not in play keeps its tubes' verdicts as they were.
std::vector<SampleResult> ScanResults(const ScanDescription& d,
    const std::vector<ScanReading>& readings, const std::vector<std::vector<ScanReading>>& tubes,
    bool hueKnown = true);

// The sample's code and batch: its first tube's own, else the passport's.
QString SampleCode(const ScanDescription& d, const SampleResult& s);
QString SampleBatch(const ScanDescription& d, const SampleResult& s);

// results.status and scan.ini's StatusN: single, accepted, not_judged, diverged, disagree,
// incomplete, above_norm, no_end_point.
QString SampleStatusCode(SampleStatus status);

// The status code in words, for a spreadsheet; a code this program never writes stands as it is.
QString SampleStatusWords(const QString& code);

// The result stands (a verdict may be given); none for one parallel, or where the method gives
// no limit to judge the divergence by.
std::optional<bool> SampleAccepted(const SampleResult& s);

// "26,7; 21,0": the parallels' times in minutes to the tenth, "—" where one found no end point.
QString ParallelTimesText(const SampleResult& s);

// "Проба 1: Окисляемость: 21 мин (26,7; 21,0 мин, результат принят, соответствует …)": one line
// of a sample's result, as --analyse prints it.
QString SampleResultLine(const SampleResult& s);
