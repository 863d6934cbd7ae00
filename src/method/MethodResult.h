#pragma once

#include "method/MethodProfile.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The result of a test as its method states it, from each tube's end point: the samples'
// parallels, their mean and divergence, the rounding, the verdict by grade and the
// temperature against the method's tolerance. Pure functions; times in tenths of a second
// (as the interpolated end point is shown), minutes in tenths where shown "to the tenth".
// Every rounding is ASTM E29's rounding method (D1363 names it): to the nearest unit of the
// last digit kept, an exact half to the even one, so halves go up and down alike instead of
// biasing the results upwards; each figure is rounded once, from the unrounded times.

// ---- Time zero: the reagent's addition

enum class LeadSource { None, Stamp, Typed };

// How long before the scan's start the reagent was added; the result counts from then.
struct ReagentLead
{
    LeadSource Source = LeadSource::None;
    int64_t Tenths = 0; // 0 without a lead
    QDateTime Stamp; // the moment stamped, for LeadSource::Stamp
};

// A stamp counts for a scan started at most this long after it.
inline constexpr int64_t kReagentStampValidMs = 10 * 60 * 1000;

// An interval typed by hand (whole seconds, ≥ 0) stands instead of a stamp; a stamp counts when
// the scan started within kReagentStampValidMs after it (not before it); else there is none.
ReagentLead ResolveReagentLead(const std::optional<QDateTime>& stamp, const QDateTime& scanStart,
    std::optional<int32_t> typedSeconds);

// "Реактив добавлен 10:15:02, сканирование начато 10:15:20 (через 18 с)", "Реактив добавлен за
// 18 с до начала сканирования", or that the result counts from the scan's start.
QString ReagentLeadText(const ReagentLead& lead, const QDateTime& scanStart);

// ---- Samples of parallel tubes

// A sample's tubes: in order, `parallels` a sample; the last sample may have fewer.
struct TubeGroup
{
    int32_t Sample = 1; // from 1
    int32_t FirstTube = 1; // from 1
    int32_t Count = 1;
};
std::vector<TubeGroup> GroupTubes(int32_t tubeCount, int32_t parallels);

// One tube's finding, from the scan's start.
struct TubeFinding
{
    std::optional<int64_t> EndTenths; // the interpolated end point; none where not reached
    // Without the end point: watched for at least the norm, counted from the reagent's addition.
    bool RanToNorm = false;
};

struct ResultRequest
{
    MethodProfile Method;
    int32_t Parallels = 1; // 1–3
    std::vector<TubeFinding> Tubes; // tube 1 first
    ReagentLead Lead;
    QString Grade; // the passport's grade; empty: the method's one norm, or else the typed norm
    int32_t TypedNormMinutes = 0; // 0: none; stands where no grade (nor the one norm) sets it
};

enum class SampleStatus {
    Single, // one parallel: its time is the result, nothing to accept
    Accepted, // divergence within the limit
    NotJudged, // the method gives no limit: "не задано в методике"
    Diverged, // beyond the limit: no verdict
    Disagree, // some parallels reached the end point and others did not: no mean, no verdict
    Incomplete, // fewer tubes than parallels: no verdict
    AboveNorm, // none reached it, all watched the norm: "более N мин", complies
    NoEndPoint, // none reached it, and not all watched the norm: no result
};

struct SampleResult
{
    TubeGroup Tubes;
    std::vector<std::optional<int64_t>> Times; // each parallel's, tenths of a second from time zero
    std::vector<std::optional<int64_t>> MinutesTenths; // the same in minutes to the tenth
    std::optional<int64_t> MeanMinutesTenths; // the arithmetic mean to the tenth
    // Largest minus smallest, to the tenth of the limit's unit (minutes without a limit).
    std::optional<int64_t> DivergenceTenths;
    SampleStatus Status = SampleStatus::Single;
    // Rounded as the method says; for AboveNorm the norm it is above.
    std::optional<int64_t> ResultMinutesTenths;
    std::optional<bool> MeetsNorm; // none: no verdict
    QString Result; // "Окисляемость: 21 мин", "Окисляемость: более 15 мин"
    QString Divergence; // "расхождение параллельных 0,4 мин, допускается 1,0 мин"
    QString Acceptance; // "результат принят", "результат не принят: …"; empty for one parallel
    QString Verdict; // "соответствует сорту «Экстра» (не менее 15 мин по ГОСТ Р 55878-2013)"
    QString HighestGrade; // "окисляемость отвечает сорту «Экстра»"; empty without named grades
};

std::vector<SampleResult> SampleResults(const ResultRequest& request);

// The norm a verdict is judged against: the grade's, the method's one norm, or the typed one;
// 0 for none. *grade is set to the grade it came from, or nullptr.
int32_t NormOf(const ResultRequest& request, const MethodGrade** grade);

// ---- The test's temperature

enum class TemperatureJudgement { NotMeasured, Within, Outside, NoTolerance, NoTemperature };

TemperatureJudgement JudgeTemperature(
    const MethodProfile& method, std::optional<int32_t> measuredTenths);

// "Температура 20,5 °C: в пределах 20 ± 1 °C", "… вне 20 ± 1 °C", or where the method gives no
// figure, "Температура 20,5 °C (допуск к 20 °C: не задано в методике)".
QString TemperatureJudgementText(
    const MethodProfile& method, std::optional<int32_t> measuredTenths);
