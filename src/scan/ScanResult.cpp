/*
 * Turns the readings of a scan's tubes into one judged result per sample and spells those results
 * as codes and Russian text. TakeMethod prepares a description at the start; ScanResults later
 * takes profile and lead back through MethodOf and LeadOf, finds an end point per tube and has
 * SampleResults form the samples. Nothing is kept here between calls: the ScanDescription carries
 * what one step leaves for the next.
 */
#include "scan/ScanResult.h"

#include "method/MethodsFile.h"
#include "scan/StandardMatch.h"
#include "scan/Verdict.h"

#include <algorithm>

MethodProfile MethodOf(const ScanDescription& d)
{
    return d.Method ? *d.Method : UnlistedMethod(d.Passport.Method);
}

ReagentLead LeadOf(const ScanDescription& d)
{
    // A stored lead wins even when its source is None; until one is stored, the answer follows the
    // stamp and typed seconds as they stand at the call.
    if (d.Lead)
        return *d.Lead;
    return ResolveReagentLead(d.ReagentStamp, d.Start, d.ReagentLeadTypedSeconds);
}

bool MethodInPlay(const ScanDescription& d)
{
    return d.Method || d.Parallels > 1 || LeadOf(d).Source != LeadSource::None;
}

QStringList FindScanMethod(ScanDescription& d, const QString& methodsIniPath)
{
    // Cleared first, so that a name nothing matches leaves no profile instead of one from an
    // earlier call.
    d.Method.reset();
    if (methodsIniPath.isEmpty()) {
        for (const MethodProfile& p : BuiltInMethods())
            if (SameMethodName(p.Name, d.Passport.Method))
                d.Method = p;
        return {};
    }
    MethodChoice choice = FindMethod(methodsIniPath, d.Passport.Method);
    if (choice.Listed)
        d.Method = std::move(choice.Profile);
    return choice.Refusals;
}

QStringList TakeMethod(
    ScanDescription& d, const QString& methodsIniPath, std::optional<int32_t> parallelsChosen)
{
    // Has to come first: the standard's flags and the default parallels below are read from the
    // profile it finds.
    const QStringList refusals = FindScanMethod(d, methodsIniPath);
    if (d.Method) {
        d.Standard.Decides
            = d.Standard.Enabled && d.Method->EndPoint == MethodEndPoint::StandardMatch;
        d.Standard.CardCorrected = d.Method->EndPoint == MethodEndPoint::CorrectedHueWindow;
        if (!parallelsChosen)
            parallelsChosen = d.Method->Parallels;
    }
    // A choice of 0 becomes 1. With neither a choice nor a profile, d.Parallels keeps its value.
    if (parallelsChosen)
        d.Parallels = std::clamp(*parallelsChosen, 1, kMaxParallels);
    // Fixes the lead for later calls; one already in the description comes back from LeadOf
    // unchanged, whatever the stamp says.
    d.Lead = LeadOf(d);
    return refusals;
}

std::vector<SampleResult> ScanResults(const ScanDescription& d,
    const std::vector<ScanReading>& readings, const std::vector<std::vector<ScanReading>>& tubes,
    bool hueKnown)
{
    ResultRequest request;
    request.Method = MethodOf(d);
    request.Parallels = std::clamp(d.Parallels, 1, kMaxParallels);
    request.Lead = LeadOf(d);
    request.Grade = d.Passport.Grade;
    request.TypedNormMinutes = d.NormMinutes;
    const MethodGrade* grade = nullptr;
    // In tenths of a second, as the reading times are: a norm of 15 minutes gives 9000.
    const int64_t normTenths = int64_t(NormOf(request, &grade)) * 600;

    std::vector<const std::vector<ScanReading>*> all { &readings };
    for (const auto& t : tubes)
        all.push_back(&t);
    std::vector<LangeTime> endPoints;
    for (const std::vector<ScanReading>* r : all) {
        const LangeTime lange = EndPointOf(*r, d.Standard, hueKnown);
        endPoints.push_back(lange);
        TubeFinding finding;
        if (lange.Found) {
            finding.EndTenths = lange.Tenths;
        } else if (const auto last = LastReadingTenths(*r)) {
            // a sample already past the window at its first reading was never watched
            const bool past = hueKnown && PastWindowAtFirst(FirstReadingHue(*r, d.Standard));
            // No end point, yet watched up to the norm. With a norm of 9000 tenths and a lead of
            // 18.3 s (183), the last reading must be at 8817 or later. Without a norm this stays
            // false.
            finding.RanToNorm
                = normTenths > 0 && !past && *last + request.Lead.Tenths >= normTenths;
        }
        request.Tubes.push_back(finding);
    }

    std::vector<SampleResult> results = SampleResults(request);
    for (SampleResult& s : results) {
        if (!MethodInPlay(d)) {
            // one tube a sample, judged as it always was
            const size_t i = size_t(s.Tubes.FirstTube - 1);
            // Out of play there is at most one parallel, so the sample's first tube indexes both
            // lists. This verdict, on the typed norm, replaces the one from SampleResults.
            const NormVerdict v = JudgeVerdict(
                VerdictBasisOf(*all[i], endPoints[i], d.NormMinutes, d.Demo, hueKnown, d.Standard));
            s.Verdict = NormVerdictText(v);
            s.MeetsNorm = v == NormVerdict::Complies ? std::optional<bool>(true)
                : v == NormVerdict::Fails            ? std::optional<bool>(false)
                                                     : std::nullopt;
            s.HighestGrade.clear();
        } else if (d.Demo) {
            // A rehearsal keeps its times and result but carries no pass, fail or grade.
            s.MeetsNorm.reset();
            s.Verdict = NormVerdictText(NormVerdict::Demo);
            s.HighestGrade.clear();
        }
    }
    return results;
}

QString SampleCode(const ScanDescription& d, const SampleResult& s)
{
    // With two parallels sample 2 starts at tube 3, whose code is Tubes[1]. Codes given to the
    // sample's later tubes are not looked at.
    const int n = s.Tubes.FirstTube;
    if (n >= 2 && size_t(n - 2) < d.Tubes.size() && !d.Tubes[size_t(n - 2)].Id.isEmpty())
        return d.Tubes[size_t(n - 2)].Id;
    return d.Passport.Id;
}

QString SampleBatch(const ScanDescription& d, const SampleResult& s)
{
    const int n = s.Tubes.FirstTube;
    if (n >= 2 && size_t(n - 2) < d.Tubes.size() && !d.Tubes[size_t(n - 2)].Batch.isEmpty())
        return d.Tubes[size_t(n - 2)].Batch;
    return d.Passport.Batch;
}

QString SampleStatusCode(SampleStatus status)
{
    switch (status) {
    case SampleStatus::Single:
        return QStringLiteral("single");
    case SampleStatus::Accepted:
        return QStringLiteral("accepted");
    case SampleStatus::NotJudged:
        return QStringLiteral("not_judged");
    case SampleStatus::Diverged:
        return QStringLiteral("diverged");
    case SampleStatus::Disagree:
        return QStringLiteral("disagree");
    case SampleStatus::Incomplete:
        return QStringLiteral("incomplete");
    case SampleStatus::AboveNorm:
        return QStringLiteral("above_norm");
    case SampleStatus::NoEndPoint:
        return QStringLiteral("no_end_point");
    }
    return {};
}

QString SampleStatusWords(const QString& code)
{
    // The codes must match SampleStatusCode's letter for letter; one that differs comes out as the
    // bare code.
    static const std::pair<const char*, const char*> words[] = {
        { "single", "одно определение" },
        { "accepted", "результат принят" },
        { "not_judged", "допускаемое расхождение не задано в методике" },
        { "diverged", "расхождение больше допускаемого" },
        { "disagree", "параллельные определения не согласуются" },
        { "incomplete", "выполнены не все параллельные определения" },
        { "above_norm", "более нормы" },
        { "no_end_point", "конечная точка не найдена" },
    };
    for (const auto& [c, w] : words)
        if (code == QLatin1String(c))
            return QString::fromUtf8(w);
    return code;
}

std::optional<bool> SampleAccepted(const SampleResult& s)
{
    // An incomplete sample goes on even with a count of one and ends as false, not as unset.
    if (s.Tubes.Count <= 1 && s.Status != SampleStatus::Incomplete)
        return std::nullopt;
    switch (s.Status) {
    case SampleStatus::Accepted:
        return true;
    case SampleStatus::AboveNorm:
        return !s.Acceptance.isEmpty() ? std::optional<bool>(true) : std::nullopt;
    case SampleStatus::Single:
    case SampleStatus::NotJudged:
        return std::nullopt;
    case SampleStatus::Diverged:
    case SampleStatus::Disagree:
    case SampleStatus::Incomplete:
    case SampleStatus::NoEndPoint:
        break;
    }
    return false;
}

QString ParallelTimesText(const SampleResult& s)
{
    QStringList times;
    for (const auto& t : s.MinutesTenths)
        times << (t ? DecimalText(*t) : QStringLiteral("—"));
    return times.join(QStringLiteral("; "));
}

QString SampleResultLine(const SampleResult& s)
{
    QStringList details;
    // With no time found the details would open with bare dashes, so the times are left out.
    if (std::any_of(s.MinutesTenths.begin(), s.MinutesTenths.end(),
            [](const auto& t) { return t.has_value(); }))
        details << ParallelTimesText(s) + QStringLiteral(" мин");
    for (const QString& part : { s.Divergence, s.Acceptance, s.Verdict, s.HighestGrade })
        if (!part.isEmpty())
            details << part;
    const QString result
        = s.Result.isEmpty() ? QStringLiteral("Окисляемость: не определена") : s.Result;
    // The number goes in first, then both texts in a single arg call, so that a percent sign
    // followed by a digit inside the result is not taken for a placeholder.
    return QStringLiteral("Проба %1: %2 (%3)").arg(s.Tubes.Sample).arg(result, details.join(u", "));
}
