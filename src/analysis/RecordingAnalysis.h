#pragma once

#include "app/AnalyseOptions.h"
#include "measure/ReadingEngine.h"
#include "report/ScanReport.h"
#include "scan/LangeTime.h"
#include "scan/Lighting.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"
#include "scan/ScanSession.h"
#include "scan/StandardMatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

// What is asked for, as the command line or the window gives it.
struct AnalysisRequest
{
    QString Path; // a scan folder or a video file
    std::optional<MarkerSet> Markers; // over a 320 x 240 preview; a video needs them
    int32_t PeriodSeconds = 10; // between a video's readings
    QString Scan; // "HH-mm-ss" or "HH-mm-ss (n)": which scan of a folder; empty: the last
    std::optional<int32_t> NormMinutes; // the Lange time's norm; none: the scan.ini's, if any
    // The standard tube's marker; none: the scan.ini's, if its scan had the standard on.
    std::optional<MarkerPos> Standard;
    std::optional<double> Threshold; // none: the scan.ini's, else the default
    // Tubes 2…N's markers, at most kMaxTubes - 1; none: the scan.ini's tubes, if any.
    std::vector<MarkerPos> Tubes;
    // The method the samples' results are stated by: a profile's name (none such is refused);
    // empty: the original scan's own.
    QString Method;
    QString Grade; // one of the method's grades (another is refused); empty: the scan's own
    std::optional<int32_t> Parallels; // none: the scan's own, else the method's
    std::optional<int32_t> ReagentLeadSeconds; // none: the scan's own
    QString MethodsIniPath; // the data folder's methods.ini; empty: the built-in profiles
    // The rule that gives the end point; none: the method's asked for, else the scan's own.
    std::optional<EndPointRule> EndPoint;
};

// One photo of a scan folder and the elapsed time its name gives.
struct RecordedPhoto
{
    QString Path;
    int64_t ElapsedMs = 0;
};

// An analysis checked and ready to run; nothing has been written.
struct AnalysisPlan
{
    enum class Kind { ScanFolder, Video };
    Kind Is = Kind::ScanFolder;
    QString Path; // absolute
    MarkerSet Markers;
    QSize Preview = kAnalysisPreview;
    int32_t PeriodSeconds = 0; // a video's; the scan's own for a folder (0 when unknown)
    std::vector<RecordedPhoto> Photos; // in the order of their elapsed times
    QString ScanNote; // the analysed scan's note
    QString ScanName; // its section of scan.ini, empty without one
    QString OutputParent; // where the output folder goes
    // The original test as scan.ini describes it: the folder's chosen scan, or for a video
    // the section named after it in the scan.ini beside it ("Scan 14-03-07" for
    // "14-03-07.mkv"); none without one.
    std::optional<ScanIniSection> Original;
    QString OriginalDir; // the folder of the original's scan.ini
    int32_t NormMinutes = 0; // the request's norm, else the original's, 0: none
    bool NormGiven = false; // the request gave it
    // A scan folder's smoothing history at the scan's start (scan.ini's PrevSample), so its
    // photos are smoothed as the live readings were; none: from the first photo's own sample.
    std::optional<ColorTriple> PrevSample;
    // The ΔE00 a reference card may move by before the light counts as changed: the original
    // scan's, else the default.
    double LightingLimit = kDefaultLightingLimit;
    // The standard tube, read when on: the request's, else the original scan's.
    StandardChoice Standard;
    // Tubes 2…N: the request's, else the original scan's; each read and judged like tube 1.
    std::vector<ExtraTube> Tubes;
    // The method: the request's or the original scan's, its profile where one holds it, and
    // what methods.ini refused (the built-in profile stands then).
    QString MethodName;
    std::optional<MethodProfile> Method;
    QStringList MethodRefusals;
    QString Grade; // empty: the original's
    std::optional<int32_t> Parallels; // none: the original's
    std::optional<ReagentLead> Lead; // none: the original's
};

// The photos of photosDir named "HH-mm-ss[ - Ланга][ (n)].bmp", in the order of their times
// (by name where times are equal); other files are left out.
std::vector<RecordedPhoto> ListRecordedPhotos(const QString& photosDir);

// Checks the request (the path, the markers, the period, the scan folder's photos and
// scan.ini; a video is opened and its first frame decoded) and throws AnalysisInputError
// with its sentence on the first fault. Creates nothing.
AnalysisPlan PlanAnalysis(const AnalysisRequest& request);

// What an analysis found.
struct AnalysisResult
{
    std::vector<ScanReading> Readings;
    // Tubes 2…N's readings and end points, tube n's at [n - 2].
    std::vector<std::vector<ScanReading>> TubeReadings;
    std::vector<LangeTime> TubeLange;
    LangeTime Lange; // the end point: the hue window's, or the standard's match where it decides
    StandardMatch Standard; // with the plan's standard on
    LightingChange Lighting; // of the readings taken, against the plan's limit
    bool Cancelled = false;
    int64_t EndElapsedMs = 0; // the last reading's elapsed time
    QSize Frame; // of the first reading
    int64_t DecodedFrames = 0; // of a video
    // A video that broke off, or ended short of the length it declares: read up to the last
    // reading, the rest of it does not decode.
    bool Damaged = false;
    // The frame of the Lange reading, else of the last reading, for the report's picture.
    QImage Picture;
    bool PictureIsFinding = false;
};

struct AnalysisCallbacks
{
    // The share done, 0 to 1 (of the video's duration, of the photos).
    std::function<void(double done)> Progress;
    // Each reading as it is taken, in order.
    std::function<void(const ScanReading& reading)> Reading;
};

// Takes the readings: smoothing starts from the first reading's own sample, the Lange reading
// is the first whose hue lies in the window. cancel, set from any thread, ends it early with
// Cancelled set. Throws AnalysisInputError when a photo is damaged or cannot be read, or the
// video gives no reading; a video that breaks off later is read up to there, Damaged set.
AnalysisResult RunAnalysis(const AnalysisPlan& plan, const AnalysisCallbacks& callbacks = {},
    const std::atomic<bool>* cancel = nullptr);

// The header line of an analysis's readings.
inline constexpr char kAnalysisHeader[] = "Сглаживание начато с первого отсчёта (анализ записи)";

// "запись прочитана до HH:mm:ss: дальше она повреждена" (the last reading's time) for a
// damaged video; empty for a whole one.
QString AnalysisDamageLine(const AnalysisResult& result);

// "Освещение изменилось: HH:mm:ss (ΔE00 = x,x)", the line before the result lines; empty when
// the light held.
QString AnalysisLightingLine(const AnalysisResult& result);

// "Время Ланга: HH:mm:ss (интерполяция HH:mm:ss,d)" or "Точка Ланга не достигнута".
QString AnalysisLangeLine(const LangeTime& lange);

// "Проба n: Время Ланга: …" for each further tube, tube 2 first: the lines before tube 1's.
QStringList AnalysisTubeLines(const AnalysisResult& result);

// "Совпадение с эталоном: HH:mm:ss (интерполяция HH:mm:ss,d, ΔE00 = x,x)", "Совпадение с
// эталоном не достигнуто (наименьшее ΔE00 = x,x в HH:mm:ss)" or "Совпадение с эталоном не
// оценивается: белый и чёрный эталоны неразличимы (ΔE00 = x,x)"; empty with the standard off.
QString AnalysisStandardLine(const AnalysisPlan& plan, const AnalysisResult& result);

// The material analysed came from the demo camera (its original scan says so), so it gets no
// verdict wherever it is shown.
bool AnalysedDemo(const AnalysisPlan& plan);

// "Заключение: …" against the plan's norm, as the report words it; the line before the
// Lange line when a norm was given.
QString AnalysisVerdictLine(const AnalysisPlan& plan, const AnalysisResult& result);

// "Проба n: Окисляемость: …" for each sample where the method's result is in play (its
// method a profile, parallels above one or a lead): the lines before the last one.
QStringList AnalysisResultLines(const AnalysisPlan& plan, const AnalysisResult& result);

// The analysis as a scan report sees it: the original test's head (its date, start, note,
// period, limits, camera and norm) when its scan.ini section is known, else started at start;
// ended with its last reading, titled as a repeated analysis with one more line
// "Повторный анализ <date time>: <what was read>".
ScanReportInput AnalysisReportInput(
    const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start);

// The analysis as a scan of its own for the journal: a new Id, started at start, its output
// folder as ScanDir, the original test's passport, note and camera where its scan.ini section
// is known, and AnalysisOf that scan's Uuid (null without one).
ScanDescription AnalysisScanDescription(const AnalysisPlan& plan, const AnalysisResult& result,
    const QDateTime& start, const QString& outputDir);

// Writes the output folder "Анализ …" (" (2)", … when taken) in plan.OutputParent: the
// protocol with every column and the report, and each further tube's protocol in its folder
// "Проба n", as a scan keeps it. Returns the folder's path. Throws RecordError
// naming what could not be written.
QString WriteAnalysisOutput(
    const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start);
