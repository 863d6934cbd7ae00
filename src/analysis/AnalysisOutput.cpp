/*
 * Turns a finished analysis into its output folder, its result lines and its scan description. All
 * three start from AnalysisReportInput, which lays what the plan and the result say over the
 * original scan's description, or over a new one when there is no original. WriteAnalysisOutput
 * writes the protocols first, because the report carries the digest of the main one, then the
 * report, then renames the folder and adds the manifest. Until the rename an Unfinished object
 * owns the folder and removes it if anything throws.
 */
#include "analysis/AnalysisParts.h"
#include "analysis/RecordingAnalysis.h"
#include "method/MethodResult.h"

#include "ini/Cp1251.h"
#include "manifest/ScanManifest.h"
#include "manifest/StationKey.h"
#include "platform/DurableFile.h"
#include "platform/OsAccount.h"
#include "platform/WrittenFiles.h"
#include "scan/RecordFiles.h"
#include "scan/ScanFolder.h"
#include "scan/ScanResult.h"
#include "scan/ScanStep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using analysis::EveryColumn;
using analysis::Quoted;

namespace {

// Names the recording and, when the scan had a note, adds it in quotation marks, so the analysis
// can be recognised by either.
QString AnalysisNote(const AnalysisPlan& plan)
{
    QString note = QStringLiteral("Анализ записи: %1").arg(QDir::toNativeSeparators(plan.Path));
    if (!plan.ScanNote.isEmpty())
        note += QStringLiteral(" («%1»)").arg(plan.ScanNote);
    return note;
}

} // namespace

// Joins plan and result into what the report is drawn from. ScanDir is not settled here:
// WriteAnalysisOutput and AnalysisScanDescription each set it once they have a folder.
ScanReportInput AnalysisReportInput(
    const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start)
{
    ScanReportInput input;
    // A reference into input, so every change below lands in the value returned.
    ScanDescription& d = input.Description;
    const QString read = plan.Is == AnalysisPlan::Kind::Video
        ? QStringLiteral("видеозапись %1").arg(Quoted(plan.Path))
        : QStringLiteral("снимки сканирования %1").arg(Quoted(plan.Path));
    if (plan.Original) {
        // The test as it was run; only what was read and how is the analysis's own.
        d = DescriptionOf(*plan.Original, plan.OriginalDir);
        // An original without a period of its own takes the one the analysis used.
        if (d.PeriodSeconds <= 0)
            d.PeriodSeconds = plan.PeriodSeconds;
    } else {
        d.Start = start;
        d.PeriodSeconds = plan.PeriodSeconds;
        d.Note = AnalysisNote(plan);
        d.CameraSource = read;
    }
    // From here on the values apply with or without an original, and replace what the original's
    // description brought.
    d.Records = EveryColumn();
    d.LightingLimit = plan.LightingLimit;
    d.Markers = plan.Markers;
    d.Standard = plan.Standard;
    d.Preview = plan.Preview;
    d.Frame = result.Frame;
    input.Reanalysis
        = QStringLiteral("%1: %2").arg(start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), read);
    // Only a video is sampled at a chosen period; a period of 10 adds ", отсчёт каждые 10 с". For
    // a folder of pictures no period is claimed.
    if (plan.Is == AnalysisPlan::Kind::Video && plan.PeriodSeconds > 0)
        input.Reanalysis += QStringLiteral(", отсчёт каждые %1 с").arg(plan.PeriodSeconds);
    // The name, grade, parallels and lead replace the original's only when the plan has them. The
    // method, tubes and standard are set in any case.
    if (!plan.MethodName.isEmpty())
        d.Passport.Method = plan.MethodName;
    d.Method = plan.Method;
    if (!plan.Grade.isEmpty())
        d.Passport.Grade = plan.Grade;
    if (plan.Parallels)
        d.Parallels = *plan.Parallels;
    if (plan.Lead)
        d.Lead = plan.Lead;
    d.Tubes = plan.Tubes;
    input.NormMinutes = plan.NormMinutes;
    input.Readings = result.Readings;
    input.TubeReadings = result.TubeReadings;
    // For the report an analysis ends where its recording does, whatever ended the original scan.
    // Damage to the recording, if there is any, goes into the text beside it.
    input.End = ScanEnd::RecordingEnd;
    input.EndText = AnalysisDamageLine(result);
    input.EndElapsedMs = result.EndElapsedMs;
    input.Picture = result.Picture;
    input.PictureIsFinding = result.PictureIsFinding;
    return input;
}

// Builds the report input afresh and uses only its description, so the current time merely fills
// the start argument. Without a method in play the list is empty.
QStringList AnalysisResultLines(const AnalysisPlan& plan, const AnalysisResult& result)
{
    const ScanReportInput input = AnalysisReportInput(plan, result, QDateTime::currentDateTime());
    ScanDescription d = input.Description;
    // AnalysisReportInput puts the plan's norm beside the description, not in it, so it is copied
    // in before the samples are judged.
    d.NormMinutes = plan.NormMinutes;
    QStringList lines;
    if (!MethodInPlay(d))
        return lines;
    for (const SampleResult& s : ScanResults(d, result.Readings, result.TubeReadings))
        lines << SampleResultLine(s);
    return lines;
}

// Makes the journal's description of the analysis from the report's. The order matters to read:
// LeadOf is given the description while its Start is still the original scan's, and Start is
// replaced after that.
ScanDescription AnalysisScanDescription(const AnalysisPlan& plan, const AnalysisResult& result,
    const QDateTime& start, const QString& outputDir)
{
    ScanDescription d = AnalysisReportInput(plan, result, start).Description;
    // Ties the new row to the scan it re-reads; without an original the link is left as it was.
    if (plan.Original)
        d.AnalysisOf = plan.Original->Id;
    // A fresh identifier, so that the analysis does not share the original scan's.
    d.Id = QUuid::createUuid();
    // the analysis is the work of whoever runs it, not of the scan's operator
    d.OsUser = AccountText(CurrentOsAccount());
    // the test still counts from the reagent's addition before the scan, not before this analysis
    d.Lead = LeadOf(d);
    // a row of its own: when it was measured again, where its records are
    d.Start = start;
    // Made absolute, so that the record does not depend on the folder the program was started
    // from.
    d.ScanDir = QDir::cleanPath(QFileInfo(outputDir).absoluteFilePath());
    d.NormMinutes = plan.NormMinutes;
    d.Tubes = plan.Tubes; // the tubes it read, each a row of the journal
    // The checks of controls belong to the original scan and are not carried over to the analysis.
    d.Controls.clear();
    d.ControlsHeld = false;
    d.ControlsNotHeld.clear();
    return d;
}

namespace {

// A link whose target is gone does not exist for QFileInfo, yet it occupies the name, so links are
// asked about separately.
bool Taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// ".Анализ … .XXXXXXXX.part" beside where the output goes: hidden, and named so that nothing
// takes it for an analysis.
QString MakeHiddenFolder(const QString& parent, const QString& name)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A random suffix lets analyses running at once work side by side; a clash only costs another
    // attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        // sizeof counts the closing zero byte, so one is taken off: 36 characters, and bounded
        // gives 0 to 35.
        for (int i = 0; i < 8; ++i)
            suffix += QLatin1Char(
                kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
        const QString candidate
            = parent + QStringLiteral("/.") + name + u'.' + suffix + QStringLiteral(".part");
        if (DurableFile::MakeFolder(candidate, 1))
            return candidate;
        // If the name is still free, the clash is not the cause and another suffix would fail too,
        // so it gives up at once.
        if (!Taken(candidate))
            throw RecordError(QStringLiteral("Не удалось создать папку анализа"),
                parent + u'/' + name, QStringLiteral("папка не создаётся"));
    }
    throw RecordError(QStringLiteral("Не удалось создать папку анализа"), parent + u'/' + name,
        QStringLiteral("все временные имена заняты"));
}

// The protocol with every column, written whole into dir.
void WriteAnalysisProtocol(
    const QString& dir, const QString& note, const std::vector<ScanReading>& readings)
{
    // The text is put together in memory first and written in one call: the note, the header and a
    // row for each reading, with CRLF line ends and in Windows-1251.
    const RecordChoices all = EveryColumn();
    const QString crLf = QStringLiteral("\r\n");
    QString text = ProtocolNote(note) + crLf + ProtocolHeader(all) + crLf;
    for (const ScanReading& r : readings)
        text += ProtocolRow(RecordValuesOf(r), all) + crLf;
    const QString protocol = ProtocolPath(dir);
    try {
        DurableFile::CreateNew(protocol, EncodeCp1251(text), 2);
    } catch (const FileFailure& failure) {
        // Callers handle RecordError, so the file layer's failure is turned into one that names
        // the protocol and keeps the cause.
        throw RecordError(
            QStringLiteral("Не удалось записать протокол"), protocol, failure.Cause());
    }
}

// Removes the unfinished folder unless it was given its name.
class Unfinished
{
public:
    explicit Unfinished(QString path)
        : path_(std::move(path))
    {
    }
    // Not copyable: the end of one copy would remove the folder while the other still used it.
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    ~Unfinished()
    {
        // The test is essential: QDir with an empty path means the current folder, and that is
        // what would be removed after Named.
        if (!path_.isEmpty())
            QDir(path_).removeRecursively();
    }
    const QString& Path() const { return path_; }
    // Called once the rename has succeeded; from then on the destructor leaves the folder alone.
    void Named() { path_.clear(); }

private:
    QString path_;
};

// The analysis's manifest, once its folder has its name.
void WriteAnalysisManifest(const QString& dir, const WriteWatch& watch)
{
    // The list of files comes from the watch that was set on the folder before anything was
    // written.
    ManifestRequest request;
    request.ScanDir = dir;
    request.Kind = QStringLiteral("analysis");
    request.Files = watch.Files();
    try {
        WriteScanManifest(request);
    } catch (const ManifestError& e) {
        throw RecordError(QStringLiteral("Не удалось записать манифест анализа"), dir, e.Text());
    }
}

} // namespace

// Returns the path of the finished folder, and throws RecordError when the folder, a protocol, the
// final name or the manifest fails.
QString WriteAnalysisOutput(
    const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start)
{
    // Written under a hidden name and renamed only when whole, so that a failed or killed
    // analysis leaves nothing under "Анализ …".
    const QString name = AnalysisFolderName(start);
    // Made in the same parent as the final folder, so that finishing is a rename within one
    // directory and not a copy.
    Unfinished folder(MakeHiddenFolder(plan.OutputParent, name));
    const QString temp = folder.Path();
    const WriteWatch watch(temp);

    WriteAnalysisProtocol(temp, AnalysisNote(plan), result.Readings);
    // Tube 1 is the main protocol in the folder itself, so the first entry here is tube 2. Both
    // lists are checked because the note needs the tube's entry in the plan as well as its
    // readings.
    for (size_t i = 0; i < result.TubeReadings.size() && i < plan.Tubes.size(); ++i) {
        const int tube = int(i) + 2;
        const QString dir = TubeDir(temp, tube);
        if (!DurableFile::MakeFolder(dir, 2))
            throw RecordError(QStringLiteral("Не удалось создать папку пробы"), dir,
                QStringLiteral("папка не создаётся"));
        WriteAnalysisProtocol(
            dir, TubeNote(AnalysisNote(plan), tube, plan.Tubes[i]), result.TubeReadings[i]);
    }
    ScanReportInput input = AnalysisReportInput(plan, result, start);
    // Taken once the main protocol is complete; renaming the folder later does not change the
    // file's contents.
    input.Protocol = DigestProtocol(temp);
    // The report names the folder by its final name: the first free one, taken without
    // replacing anything; one taken in between costs the report drawn again.
    QString report;
    for (int n = 1; n < 1000; ++n) {
        const QString dir = plan.OutputParent + u'/' + DurableFile::NumberedName(name, n, false);
        if (Taken(dir))
            continue;
        input.Description.ScanDir = dir;
        // Left from a round whose name was taken meanwhile: that report names the wrong folder and
        // must not stay beside the new one.
        if (!report.isEmpty())
            QFile::remove(report);
        report = WriteReportFile(temp, start, ReportPdf(input));
        QFile renamed(temp);
        // QFile::rename refuses an existing target, so a folder that appeared since the check
        // above is not replaced.
        if (renamed.rename(dir)) {
            folder.Named();
            WriteAnalysisManifest(dir, watch);
            return dir;
        }
        // If the name is now taken, another analysis was quicker and the loop tries the next
        // number. If it is still free, the rename failed for another reason, which a new number
        // would not cure.
        if (!Taken(dir))
            throw RecordError(QStringLiteral("Не удалось дать папке анализа её имя"), dir,
                QStringLiteral("папка не переименовывается (%1)").arg(renamed.errorString()));
    }
    throw RecordError(QStringLiteral("Не удалось создать папку анализа"),
        plan.OutputParent + u'/' + name, QStringLiteral("все имена заняты"));
}
