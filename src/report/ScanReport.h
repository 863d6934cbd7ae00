#pragma once

class QPdfWriter;

#include "scan/LangeTime.h"
#include "scan/Lighting.h"
#include "scan/ScanFolder.h"
#include "scan/ScanSession.h"
#include "scan/StandardMatch.h"
#include "scan/Verdict.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QPagedPaintDevice;

// protocol.csv as it stood when the report was made.
struct ProtocolDigest
{
    enum class State { Absent, Read, Unreadable };
    State Is = State::Absent;
    QByteArray Sha256Hex; // 64 hexadecimal digits when Read
    QString Problem; // the cause when Unreadable
};

// The digest of scanDir's protocol.csv; Absent without a scan folder or a protocol. The
// protocol is read as the records are written, never through a link (neither it nor the
// scan folder may be one), and only when it is a regular file of at most
// kMaxProtocolSize bytes, opened without blocking; anything else is Unreadable, its
// Problem in Russian ("символическая ссылка", "канал (FIFO), а не файл", …).
ProtocolDigest DigestProtocol(const QString& scanDir);

// Everything a scan report is made from.
struct ScanReportInput
{
    ScanDescription Description;
    std::vector<ScanReading> Readings;
    // Tubes 2…N's readings, tube n's at [n - 2] (Description.Tubes names them); none: one tube.
    std::vector<std::vector<ScanReading>> TubeReadings;
    ScanEnd End = ScanEnd::Stopped;
    QString EndText; // how it ended, in place of End's words when set
    int64_t EndElapsedMs = 0;
    int32_t NormMinutes = 0; // 0: no norm
    std::vector<int64_t> Unrecorded; // readings whose records could not be written
    std::vector<ControlChange> ControlChanges; // held camera controls that moved
    bool ReferencesKnown = true; // false for readings read back from a protocol
    ProtocolDigest Protocol;
    // The whole frame of the finding reading, else of the last reading; null: no picture.
    QImage Picture;
    bool PictureIsFinding = false;
    // A repeated analysis of recorded material: "<date time>: <what was read>"; empty for a
    // scan's own report.
    QString Reanalysis;
    // A later version of the report: "ред. 2: <what changed and why>"; empty for the first.
    QString Revision;
    // The electronic signatures given so far, one line each, under the lines to sign.
    QStringList Signatures;
    // Who signed "Проверил" and "Утвердил" last, and when ("03.01.2027 10:15"): their lines to
    // sign filled in; an approval adds its line. Empty: the line is left for a pen.
    QString ReviewedBy, ReviewedOn, ApprovedBy, ApprovedOn;
};

// The reading the picture shows: the finding reading, else the last; none without readings.
std::optional<size_t> PictureReading(const ScanReportInput& input);

// One fact of the report's head: "Время Ланга" and its value.
struct ReportLine
{
    QString Label;
    QString Value;
};

inline constexpr char kReportTitle[] = "Тест Ланга: отчёт сканирования";
inline constexpr char kReanalysisTitle[] = "Тест Ланга: отчёт повторного анализа";

// kReanalysisTitle for a repeated analysis, else kReportTitle.
QString ReportTitle(const ScanReportInput& input);

// Why the standard's match is not judged: "белый и чёрный эталоны неразличимы (ΔE00 = 0,0)".
QString CardsNotDistinctText(const StandardMatch& match, const QLocale& locale = QLocale::system());

// The verdict as the report's "Заключение" words it: "не выносится: норма не задана" without
// a norm, else NormVerdictText.
QString VerdictText(NormVerdict verdict);
// On every page of a demo camera's report.
inline constexpr char kDemoMark[] = "ДЕМО — не измерение";
inline constexpr char kLangeNotReached[] = "Точка Ланга не достигнута";

// The head of the report in its order: the note, the sample's passport (the fields filled in),
// date and start time, period and time limit,
// the camera source, the camera's held controls and their changes (where the scan says),
// how the scan ended and how long it ran, the Lange time (the reading's
// "HH:mm:ss" and the interpolated time) or that it was not reached, the norm and the verdict,
// a temperature outside 20 ± 1 °C remarked on beside the verdict, a change of the light
// ("Замечание": LightingRemark) after the verdict, the white and black
// references' lowest and highest readings, the protocol's SHA-256.
std::vector<ReportLine> ReportSummary(
    const ScanReportInput& input, const QLocale& locale = QLocale::system());

// The result as the method states it, first on page 1 under the title: for each sample its
// result in minutes, its parallels' times to the tenth and their mean, the divergence against
// its limit and whether the result is accepted, the verdict by grade and the highest grade met;
// then the method, the temperature against its tolerance and from when the time counts (the
// reagent's addition, or the scan's start). Empty where the method's result is not in play
// (scan/ScanResult.h): such a report is as it always was.
std::vector<ReportLine> ResultBlock(const ScanReportInput& input);

// With several tubes, the head's table of them: one row per tube, tube 1 first.
struct TubeRow
{
    QString Name; // "Проба n"
    QString Id; // the tube's sample code, else the scan's; "—" without either
    QString Batch; // the same for its batch
    QString LangeReading; // the end point's reading "HH:mm:ss", or kLangeNotReached
    QString LangeInterpolated; // its interpolated time, "—" without an end point
    QString Verdict; // against the scan's norm, as tube 1's "Заключение"
};
// Empty for a scan of one tube.
std::vector<TubeRow> TubeRows(
    const ScanReportInput& input, const QLocale& locale = QLocale::system());

// The light of the report's readings against the description's limit; unchanged when the
// references are not known.
LightingChange LightingOf(const ScanReportInput& input);

// The report of the session's scan as it ended, with the protocol's digest as it stands now.
ScanReportInput ReportInputFor(const ScanSession& session, int32_t normMinutes);

// How the scan ended, in words.
QString ScanEndText(ScanEnd how, const ScanDescription& description);

// The report drawn onto device page by page (a PDF writer or a printer): the head, the chart,
// the picture (the frame with the three markers where they stood, and the sample's patch
// enlarged) when there is one, then every reading in a table (with several tubes, a hue
// column for each further tube and the table of tubes under the head), continued on as many pages
// as it needs, each page numbered, and the signature lines ("Анализ выполнил" with the operator's
// name, "Проверил"). Text stays text. Needs a QGuiApplication for its fonts, no widgets.
void PaintReport(QPagedPaintDevice& device, const ScanReportInput& input,
    const QLocale& locale = QLocale::system());

// An A4 portrait PDF of the program's pages (15 × 12 mm margins), titled and signed by the
// program, painted by paint at the resolution given.
QByteArray A4Pdf(
    const QString& title, int resolution, const std::function<void(QPdfWriter& writer)>& paint);

// The report as an A4 PDF.
QByteArray ReportPdf(const ScanReportInput& input, const QLocale& locale = QLocale::system());

// Writes pdf into scanDir under the report's name, all at once and synced like every record,
// never over an earlier file: two scans started in the same second of one folder get
// " (2)", " (3)". Neither the report nor the scan folder may be a link: a linked scan folder
// gets no report ("символическая ссылка"). Returns the path written. Throws RecordError
// naming the file and the cause; nothing else in the folder is touched.
QString WriteReportFile(const QString& scanDir, const QDateTime& start, const QByteArray& pdf);

// "<first report's name without .pdf> (ред. version).pdf", beside the first report.
QString ReportVersionPath(const QString& firstReport, int version);
// The highest version issued of the first report found in its folder: 1 when only the first
// stands.
int LastReportVersion(const QString& firstReport);
// Writes pdf as version of firstReport, never over a file already there. Throws RecordError
// as WriteReportFile does.
QString WriteReportVersion(const QString& firstReport, int version, const QByteArray& pdf);
