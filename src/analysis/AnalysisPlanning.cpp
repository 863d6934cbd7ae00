/*
 * Turns an analysis request into a plan, or refuses it with a sentence for the user before any
 * frame is read. PlanAnalysis resolves the path and branches on its kind: a folder gets its photos
 * and a chosen scan.ini section, a video its period and the section named after it. That section,
 * kept as plan.Original, then supplies what the request leaves out: markers, norm, lighting limit,
 * standard and tubes. The method comes last, since it reads the original's passport and may change
 * how the standard decides. Refuse throws, so code after a check can rely on what was checked.
 */
#include "analysis/AnalysisParts.h"
#include "analysis/RecordingAnalysis.h"

#include "ini/IniDocument.h"
#include "method/MethodsFile.h"
#include "platform/RegularFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"
#include "scan/ScanResult.h"
#include "scan/StandardTube.h"
#include "scan/Tubes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using analysis::Quoted;
using analysis::Refuse;

namespace {

// The scan whose photos these are: the latest section started at or before a photo's
// modification time.
bool BelongsTo(
    const RecordedPhoto& photo, const std::vector<ScanIniSection>& sections, size_t chosen)
{
    const QDateTime written = QFileInfo(photo.Path).lastModified();
    // A photo older than each section's start falls to the first section instead of to none.
    size_t owner = 0;
    // The last match wins, so the sections must come sorted by Start, as PlanScanFolder sorts
    // them. With starts at 10:00 and 11:00, a photo written at 10:40 belongs to section 0 and one
    // written at 11:00 sharp to section 1.
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].Start.isValid() && sections[i].Start <= written)
            owner = i;
    return owner == chosen;
}

// The longest period the window's spin control offers.
constexpr int32_t kMaxScanPeriod = 60;

// The markers and preview of a scan.ini section of dir, checked as markers given by hand.
void TakeSectionMarkers(const ScanIniSection& s, const QString& dir, AnalysisPlan& plan)
{
    if (!s.Markers || s.Preview.isEmpty())
        Refuse(QStringLiteral("В scan.ini папки %1 у сканирования «%2» нет положения меток "
                              "или размера предпросмотра; задайте метки параметром --markers.")
                   .arg(Quoted(dir), s.Name));
    const QString ini = Quoted(ScanIniPath(dir));
    // Marker coordinates mean something only against the preview they were set on, so a section
    // with another preview size is refused, not rescaled.
    if (s.Preview != kAnalysisPreview)
        Refuse(QStringLiteral(
            "В %1 у сканирования «%2» размер предпросмотра %3x%4, а у окна он %5x%6.")
                   .arg(ini, s.Name)
                   .arg(s.Preview.width())
                   .arg(s.Preview.height())
                   .arg(kAnalysisPreview.width())
                   .arg(kAnalysisPreview.height()));
    // The names are in the genitive because they are put into the refusal below after the word for
    // a marker.
    const std::pair<const char*, MarkerPos> marks[] = { { "образца", s.Markers->Sample },
        { "белого", s.Markers->White }, { "чёрного", s.Markers->Black } };
    for (const auto& [whose, p] : marks)
        if (!InsideAnalysisPreview(p))
            Refuse(QStringLiteral("В %1 у сканирования «%2» метка %3 «%4,%5» вне кадра "
                                  "предпросмотра: X должен быть от 0 до %6, Y от 0 до %7.")
                       .arg(ini, s.Name, QString::fromUtf8(whose))
                       .arg(p.Left)
                       .arg(p.Top)
                       .arg(kMarkerMaxX)
                       .arg(kMarkerMaxY));
    // Refuse does not return, so the optional is known to hold markers here.
    plan.Markers = *s.Markers;
    plan.Preview = s.Preview;
}

// The original scan's own values that the analysis takes (the period of a folder's photos,
// the standard and the further tubes where the command line gives none), checked as the command
// line checks them: a value the reader would quietly drop or take out of range is refused.
void CheckSectionValues(
    const AnalysisRequest& request, const ScanIniSection& s, const QString& dir, bool periodUsed)
{
    // The raw text is read again from the file, because the parsed section no longer shows a value
    // that was dropped or altered on reading.
    IniDocument doc;
    QString error;
    if (!doc.Load(ScanIniPath(dir), &error))
        Refuse(error);
    const QString ini = Quoted(ScanIniPath(dir));
    // A missing key and a blank one both give an empty string, which the checks below let pass as
    // not set.
    const auto said
        = [&](const QString& key) { return doc.Value(s.Name, key).value_or(QString()).trimmed(); };
    const auto refuse = [&](const QString& key, const QString& value, const QString& rule) {
        Refuse(QStringLiteral("В %1 у сканирования «%2» %3=%4: %5.")
                   .arg(ini, s.Name, key, value, rule));
    };
    // Runs a command-line parser just for its verdict: the parsed value is thrown away and a
    // refusal becomes false, so that the message can name scan.ini and the key instead of a
    // parameter.
    const auto accepted = [](auto parse, const QString& value) {
        try {
            parse(value);
            return true;
        } catch (const AnalysisInputError&) {
            return false;
        }
    };
    const QString markerRule
        = QStringLiteral("метка задаётся парой X,Y над предпросмотром, X от 0 до %1, Y от 0 до %2")
              .arg(kMarkerMaxX)
              .arg(kMarkerMaxY);
    const QString period = said(QStringLiteral("Period"));
    // A video passes periodUsed as false: its step comes from the request, so a bad Period in its
    // section does no harm.
    if (periodUsed && !period.isEmpty()) {
        // Text that is no integer gets its own message, since there is no number of seconds to
        // quote. Period=90 parses as whole but is over 60, so it is refused by the range check
        // below.
        bool whole = false;
        const int seconds = period.toInt(&whole);
        if (!whole)
            refuse(QStringLiteral("Period"), period,
                QStringLiteral("период измерений задаётся целым числом секунд от 1 до %1 с")
                    .arg(kMaxScanPeriod));
        // the window's spin control offers no longer period
        if (!accepted(ParsePeriodArgument, period) || seconds > kMaxScanPeriod)
            refuse(QStringLiteral("Period"), period,
                QStringLiteral("период измерений %1 с, а он бывает от 1 до %2 с")
                    .arg(seconds)
                    .arg(kMaxScanPeriod));
    }
    // A value the request overrides is not checked, so a faulty one in scan.ini can be got round
    // from the command line.
    if (!request.Standard) {
        const QString standard = said(QStringLiteral("Standard"));
        if (!standard.isEmpty() && !accepted(ParseStandardArgument, standard))
            refuse(QStringLiteral("Standard"), standard, markerRule);
    }
    if (!request.Threshold) {
        const QString threshold = said(QStringLiteral("StandardThreshold"));
        if (!threshold.isEmpty() && !accepted(ParseThresholdArgument, threshold))
            refuse(QStringLiteral("StandardThreshold"), threshold,
                QStringLiteral("порог задаётся числом ΔE00 от %1 до %2")
                    .arg(QString::number(kMinStandardThreshold, 'f', 1).replace(u'.', u','))
                    .arg(QString::number(kMaxStandardThreshold, 'f', 0)));
    }
    // The keys start at Tube2 because the main sample counts as the first tube. One tube in the
    // request replaces the whole set, so then none of these keys is looked at.
    if (request.Tubes.empty())
        for (int n = 2; n <= kMaxTubes; ++n) {
            const QString key = QStringLiteral("Tube%1").arg(n);
            const QString tube = said(key);
            if (!tube.isEmpty() && !accepted(ParseTubeArgument, tube))
                refuse(key, tube, markerRule);
        }
}

// The norm given, else the one the original test was started with.
void TakeNorm(const AnalysisRequest& request, AnalysisPlan& plan)
{
    // Kept apart from the minutes, so that a norm typed by the user can be told from one inherited
    // from the original.
    plan.NormGiven = request.NormMinutes.has_value();
    if (request.NormMinutes)
        plan.NormMinutes = *request.NormMinutes;
    else if (plan.Original)
        plan.NormMinutes = std::max(plan.Original->NormMinutes, 0);
}

// The light is judged as the original scan judged it.
void TakeLightingLimit(AnalysisPlan& plan)
{
    // Without a limit in the section the plan keeps its default.
    if (plan.Original && plan.Original->LightingLimit)
        plan.LightingLimit = *plan.Original->LightingLimit;
}

// The further tubes the request names, else the original scan's.
void TakeTubes(const AnalysisRequest& request, AnalysisPlan& plan)
{
    if (!request.Tubes.empty()) {
        // The request's tubes replace the original's as a set; the two are not merged. They carry
        // a marker alone, the other fields staying empty.
        plan.Tubes.clear();
        for (const MarkerPos& marker : request.Tubes)
            plan.Tubes.push_back({ marker, {}, {} });
    } else if (plan.Original) {
        plan.Tubes = plan.Original->Tubes;
    }
    // kMaxTubes counts the main sample too, so one fewer further tube fits; those beyond the limit
    // are dropped from the end.
    if (plan.Tubes.size() > size_t(kMaxTubes - 1))
        plan.Tubes.resize(size_t(kMaxTubes - 1));
}

// The standard the request names, else the original scan's; a threshold alone needs one of them.
void TakeStandard(const AnalysisRequest& request, AnalysisPlan& plan)
{
    // A standard that was switched off in the original leaves the plan's defaults in place, its
    // old marker and threshold included.
    if (plan.Original && plan.Original->Standard.Enabled)
        plan.Standard = plan.Original->Standard;
    // Taken even when the original had no standard enabled: the card correction does not depend on
    // a standard's marker.
    if (plan.Original)
        plan.Standard.CardCorrected = plan.Original->Standard.CardCorrected;
    // Only the marker is replaced, so a threshold inherited from the original stays in force
    // unless the request names its own.
    if (request.Standard) {
        plan.Standard.Enabled = true;
        plan.Standard.Marker = *request.Standard;
    }
    // This has to follow both sources of the standard: a threshold alone is fine when the original
    // scan had a standard enabled.
    if (request.Threshold && !plan.Standard.Enabled)
        Refuse(QStringLiteral("Порог --threshold действует вместе с меткой эталона: задайте её "
                              "параметром --standard X,Y."));
    if (request.Threshold)
        plan.Standard.Threshold = *request.Threshold;
}

// What the analysis judges by, from the request, else from the original scan.
void TakeScanChoices(const AnalysisRequest& request, AnalysisPlan& plan)
{
    // plan.Original must be settled before this call, as each step falls back on it. PlanMethod
    // may still change Decides and CardCorrected afterwards.
    TakeNorm(request, plan);
    TakeLightingLimit(plan);
    TakeStandard(request, plan);
    TakeTubes(request, plan);
}

} // namespace

std::vector<RecordedPhoto> ListRecordedPhotos(const QString& photosDir)
{
    std::vector<RecordedPhoto> photos;
    // Special files too, so that a FIFO or a device under a photo's name is refused, not skipped.
    const QStringList files = QDir(photosDir).entryList(QDir::Files | QDir::System, QDir::Name);
    for (const QString& file : files) {
        // A file whose name does not parse as a photo's is passed over without a word; the elapsed
        // time comes from the name, not from the file's contents.
        if (const std::optional<PhotoName> name = ParsePhotoName(file))
            photos.push_back({ photosDir + u'/' + file, name->ElapsedMs });
    }
    // The readings must run forward in time. The sort is stable, so photos with equal elapsed
    // times keep the name order from entryList.
    std::stable_sort(photos.begin(), photos.end(),
        [](const RecordedPhoto& a, const RecordedPhoto& b) { return a.ElapsedMs < b.ElapsedMs; });
    return photos;
}

namespace {

// A video: its markers given, or its scan's from the scan.ini beside it.
void PlanVideo(const AnalysisRequest& request, const QFileInfo& info, AnalysisPlan& plan)
{
    plan.Is = AnalysisPlan::Kind::Video;
    // Probed before the file is opened for decoding, so that a pipe or device is turned away here.
    if (RegularFile::Probe(plan.Path) != RegularFile::Kind::Regular)
        Refuse(QStringLiteral("Файл %1 не читается как видео: это не обычный файл, а канал "
                              "или устройство.")
                   .arg(Quoted(plan.Path)));
    if (!info.isReadable())
        Refuse(QStringLiteral("Файл %1 не читается.").arg(Quoted(plan.Path)));
    plan.PeriodSeconds = request.PeriodSeconds;
    plan.OutputParent = info.absolutePath();
    // The scan that recorded the video named it after its start, as its section is named.
    std::vector<ScanIniSection> sections;
    // With markers in the request the video can do without scan.ini, so a file that fails to read
    // just leaves the list empty and the plan without an original. Without them scan.ini is the
    // only source of markers, and its error ends the planning.
    try {
        sections = ReadScanIni(plan.OutputParent);
    } catch (const RecordError& e) {
        if (!request.Markers)
            Refuse(QString::fromUtf8(e.what()));
    }
    const QString own = ScanSectionOfVideo(info.fileName());
    // Section names are matched regardless of case; if several match, the last one in the list is
    // kept.
    for (const ScanIniSection& s : sections)
        if (s.Name.compare(own, Qt::CaseInsensitive) == 0)
            plan.Original = s;
    if (plan.Original) {
        CheckSectionValues(request, *plan.Original, plan.OutputParent, false);
        plan.OriginalDir = plan.OutputParent;
        plan.ScanName = plan.Original->Name;
        plan.ScanNote = plan.Original->Note;
    }
    // Runs after plan.Original is set and its values checked, and also for a video with no
    // section, which then gets the request's values or the defaults.
    TakeScanChoices(request, plan);
    if (request.Markers) {
        plan.Markers = *request.Markers;
    } else if (plan.Original) {
        TakeSectionMarkers(*plan.Original, plan.OutputParent, plan);
    } else {
        Refuse(QStringLiteral("Для видео нужны положения меток: --markers X,Y X,Y X,Y "
                              "(образец, белый, чёрный)."));
    }
}

// A scan folder: the photos of its chosen scan (the last, unless named), judged and read as
// that scan's scan.ini section says.
void PlanScanFolder(const AnalysisRequest& request, AnalysisPlan& plan)
{
    plan.Is = AnalysisPlan::Kind::ScanFolder;
    plan.OutputParent = QFileInfo(plan.Path).absolutePath();
    std::vector<RecordedPhoto> photos = ListRecordedPhotos(PhotosDir(plan.Path));
    if (photos.empty())
        Refuse(QStringLiteral("В папке %1 нет снимков сканирования (photos/ЧЧ-мм-сс.bmp).")
                   .arg(Quoted(plan.Path)));
    std::vector<ScanIniSection> sections;
    try {
        sections = ReadScanIni(plan.Path);
    } catch (const RecordError& e) {
        Refuse(QString::fromUtf8(e.what()));
    }
    // Both BelongsTo and the default choice of the last section rely on this ascending order.
    std::sort(sections.begin(), sections.end(),
        [](const ScanIniSection& a, const ScanIniSection& b) { return a.Start < b.Start; });
    std::optional<size_t> chosen;
    if (!request.Scan.isEmpty()) {
        // The index runs on after a match, so of several sections with the same name the one with
        // the latest start is chosen.
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].Name.compare(ScanSectionNamed(request.Scan), Qt::CaseInsensitive) == 0)
                chosen = i;
        if (!chosen)
            Refuse(QStringLiteral("В scan.ini папки %1 нет сканирования «%2».")
                       .arg(Quoted(plan.Path), request.Scan));
    } else if (!sections.empty()) {
        chosen = sections.size() - 1;
    }
    // With no section chosen, each photo found stays in the plan and the markers must come from
    // the request.
    if (chosen) {
        const ScanIniSection& s = sections[*chosen];
        plan.ScanName = s.Name;
        plan.ScanNote = s.Note;
        plan.Original = s;
        plan.OriginalDir = plan.Path;
        // Here the section's own Period is what the plan takes, hence true.
        CheckSectionValues(request, s, plan.Path, true);
        // 0: the section does not say.
        plan.PeriodSeconds = s.PeriodSeconds;
        // Handed on to the reading engine, which restarts from this value instead of from the next
        // reading.
        plan.PrevSample = s.PrevSample;
        // With a single section BelongsTo would give each photo to it anyway, so the files' times
        // need not be looked up.
        if (sections.size() > 1) {
            std::erase_if(
                photos, [&](const RecordedPhoto& p) { return !BelongsTo(p, sections, *chosen); });
            if (photos.empty())
                Refuse(QStringLiteral("В папке %1 нет снимков сканирования «%2».")
                           .arg(Quoted(plan.Path), s.Name));
        }
    }
    plan.Photos = std::move(photos);
    TakeScanChoices(request, plan);
    if (request.Markers) {
        plan.Markers = *request.Markers;
        plan.Preview = kAnalysisPreview;
    } else if (!chosen) {
        Refuse(QStringLiteral("В папке %1 нет scan.ini с положением меток; задайте их "
                              "параметром --markers.")
                   .arg(Quoted(plan.Path)));
    } else {
        TakeSectionMarkers(sections[*chosen], plan.Path, plan);
    }
}

// The method the samples are judged by: the request's, checked against the profiles, else the
// original scan's own.
void PlanMethod(const AnalysisRequest& request, AnalysisPlan& plan)
{
    // A scratch description that carries the method name into FindScanMethod and the profile found
    // back out. The original's passport goes in first so that a method in the request can override
    // its name.
    ScanDescription d;
    if (plan.Original)
        d.Passport = plan.Original->Passport;
    if (!request.Method.trimmed().isEmpty())
        d.Passport.Method = request.Method.trimmed();
    // What FindScanMethod reports is kept in the plan and does not stop the planning by itself;
    // only a method the request asked for and that was not found is refused below.
    plan.MethodRefusals = FindScanMethod(d, request.MethodsIniPath);
    if (!request.Method.trimmed().isEmpty() && !d.Method) {
        QStringList names;
        for (const MethodProfile& p : ReadMethods(request.MethodsIniPath).Profiles)
            names << QStringLiteral("«%1»").arg(p.Name);
        Refuse(QStringLiteral("Методики «%1» нет; есть %2.")
                   .arg(request.Method.trimmed(), names.join(QStringLiteral(", "))));
    }
    plan.MethodName = d.Passport.Method;
    plan.Method = d.Method;
    if (!request.Grade.trimmed().isEmpty()) {
        // Without a method there is nothing to look in, and a grade with an empty name counts as
        // not found, so both end in the refusal.
        const MethodGrade* grade = d.Method ? FindGrade(*d.Method, request.Grade) : nullptr;
        if (!grade || grade->Name.isEmpty()) {
            QStringList names;
            if (d.Method)
                for (const MethodGrade& g : d.Method->Grades)
                    if (!g.Name.isEmpty())
                        names << QStringLiteral("«%1»").arg(g.Name);
            Refuse(names.isEmpty()
                    ? QStringLiteral("В методике «%1» нет сортов, сорт «%2» не задаётся.")
                          .arg(plan.MethodName, request.Grade.trimmed())
                    : QStringLiteral("В методике «%1» нет сорта «%2»; есть %3.")
                          .arg(plan.MethodName, request.Grade.trimmed(),
                              names.join(QStringLiteral(", "))));
        }
        // The profile's spelling is stored, not the request's.
        plan.Grade = grade->Name;
    }
    // The method's own number is used just for a recording with no scan.ini section; with one, an
    // unset value stays unset.
    plan.Parallels = request.Parallels;
    if (!plan.Parallels && !plan.Original && d.Method)
        plan.Parallels = d.Method->Parallels;
    if (request.ReagentLeadSeconds) {
        ReagentLead lead;
        lead.Source = LeadSource::Typed;
        // Seconds become tenths, widened before the multiplication: 45 s gives 450.
        lead.Tenths = int64_t(*request.ReagentLeadSeconds) * 10;
        plan.Lead = lead;
    }
    // a method asked for names the end point that decides, where the standard is read
    if (!request.Method.trimmed().isEmpty() && d.Method && plan.Standard.Enabled)
        plan.Standard.Decides = d.Method->EndPoint == MethodEndPoint::StandardMatch;
    // Needs no enabled standard, unlike the rule above, so it also holds for a scan without one.
    if (!request.Method.trimmed().isEmpty() && d.Method)
        plan.Standard.CardCorrected = d.Method->EndPoint == MethodEndPoint::CorrectedHueWindow;
    // An end point in the request comes last and so overrides both the original scan and the
    // method. A rule that is neither of the two named here clears both flags.
    if (request.EndPoint) {
        if (*request.EndPoint == EndPointRule::Standard && !plan.Standard.Enabled)
            Refuse(QStringLiteral("Конечная точка standard — совпадение с эталоном: задайте "
                                  "метку эталона параметром --standard X,Y."));
        plan.Standard.Decides = *request.EndPoint == EndPointRule::Standard;
        plan.Standard.CardCorrected = *request.EndPoint == EndPointRule::CorrectedHue;
    }
}

} // namespace

AnalysisPlan PlanAnalysis(const AnalysisRequest& request)
{
    AnalysisPlan plan;
    // A scan's photos folder stands for its scan folder, as in the window.
    const QFileInfo info(ScanFolderOfChoice(request.Path));
    // An empty path is tested on its own, so the answer does not hang on what the folder lookup
    // makes of it.
    if (request.Path.isEmpty() || !info.exists())
        Refuse(QStringLiteral("Путь %1 не существует.").arg(Quoted(request.Path)));
    // Made absolute here, since the output folder and the scan.ini path are derived from it.
    plan.Path = info.absoluteFilePath();
    // RunAnalysis steps through a video by this period: at 0 its time would never advance.
    if (request.PeriodSeconds < 1)
        Refuse(QStringLiteral("Период задаётся целым числом секунд от 1, а не «%1».")
                   .arg(request.PeriodSeconds));

    if (info.isDir())
        PlanScanFolder(request, plan);
    else
        PlanVideo(request, info, plan);
    // Has to follow the branch above, as it reads plan.Original and the standard already settled
    // there.
    PlanMethod(request, plan);
    return plan;
}
