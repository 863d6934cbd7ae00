/*
 * Carries one command-line analysis from its arguments to its exit status. The arguments become a
 * request, the request a plan, and the plan is run with callbacks that print each reading as it
 * arrives; bad input ends the command at this stage. Only then is the output folder written and
 * the summary printed from the same plan and result. GStreamer is ended on both ways out of the
 * first stage, before the GUI application is made. Results go to out, while progress, faults and
 * the folder's path go to err, so out can be piped on its own.
 */
#include "analysis/AnalyseCommand.h"

#include "analysis/RecordingAnalysis.h"
#include "app/AppNames.h"
#include "gst/GstSupport.h"
#include "measure/Measure.h"
#include "platform/Console.h"
#include "scan/RecordFiles.h"
#include "scan/Records.h"
#include "scan/ScanStep.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>

#include <chrono>
#include <cmath>

namespace {

// One updating line, at most a few times a second and only when the figure changes.
class ProgressLine
{
public:
    explicit ProgressLine(FILE* err)
        : err_(err)
    {
    }
    void Show(double done)
    {
        // Rounded down, so 100 appears only when the work is done: 0.999 shows as 99.
        const int percent = int(std::floor(done * 100));
        const auto now = std::chrono::steady_clock::now();
        // 100 is let through whatever the time since the last update, or the line could stop at an
        // earlier figure.
        if (percent == shown_ || (percent < 100 && now - last_ < std::chrono::milliseconds(200)))
            return;
        shown_ = percent;
        last_ = now;
        // The carriage return writes over the previous figure, and the fixed width of three leaves
        // none of its digits behind.
        WriteConsole(err_, QStringLiteral("\rАнализ: %1 %").arg(percent, 3));
    }
    // Moves off the progress line so that other text starts on a line of its own. It does nothing
    // when no figure is on show, so it may be called more than once.
    void End()
    {
        if (shown_ >= 0)
            WriteConsole(err_, QStringLiteral("\n"));
        shown_ = -1;
    }

private:
    FILE* err_;
    // -1 means that no progress line is on the console; no real percentage equals it.
    int shown_ = -1;
    std::chrono::steady_clock::time_point last_ {};
};

// The Qt message handler of a quiet run: debug, info and warning messages are dropped, critical
// and fatal ones still reach stderr.
void Silent(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        WriteConsole(stderr, text + u'\n');
}

} // namespace

int RunAnalyseCommand(const AnalyseArguments& arguments, int& argc, char** argv, FILE* out,
    FILE* err, const AnalysisWrittenCallback& written, const QString& methodsIniPath)
{
    if (arguments.Quiet)
        qInstallMessageHandler(Silent);
    // Taken before the work begins, and used for the folder's name, the report and the callback
    // alike, so that they agree however long the analysis takes.
    const QDateTime start = QDateTime::currentDateTime();
    ProgressLine progress(err);
    AnalysisPlan plan;
    AnalysisResult result;
    try {
        AnalysisRequest request;
        request.Path = arguments.Path;
        // An argument that was not given leaves its field of the request at the default. The
        // parsers stand inside the try block, so an AnalysisInputError from them ends in status 2
        // like one from the analysis itself.
        if (!arguments.Markers.isEmpty())
            request.Markers = ParseMarkersArgument(arguments.Markers);
        request.PeriodSeconds = arguments.Period.isEmpty() ? kDefaultAnalysisPeriod
                                                           : ParsePeriodArgument(arguments.Period);
        request.Scan = arguments.Scan;
        if (!arguments.Norm.isEmpty())
            request.NormMinutes = ParseNormArgument(arguments.Norm);
        if (!arguments.Standard.isEmpty())
            request.Standard = ParseStandardArgument(arguments.Standard);
        if (!arguments.Threshold.isEmpty())
            request.Threshold = ParseThresholdArgument(arguments.Threshold);
        request.Tubes = ParseTubeArguments(arguments.Tubes);
        request.Method = arguments.Method;
        request.Grade = arguments.Grade;
        if (!arguments.Parallels.isEmpty())
            request.Parallels = ParseParallelsArgument(arguments.Parallels);
        if (!arguments.ReagentLead.isEmpty())
            request.ReagentLeadSeconds = ParseReagentLeadArgument(arguments.ReagentLead);
        if (!arguments.EndPoint.isEmpty())
            request.EndPoint = ParseEndPointArgument(arguments.EndPoint);
        request.MethodsIniPath = methodsIniPath;
        plan = PlanAnalysis(request);
        for (const QString& refusal : plan.MethodRefusals)
            WriteConsole(err, CommandMessage(refusal));
        AnalysisCallbacks callbacks;
        bool headerSaid = false;
        // The header waits for the first reading, so input refused before that leaves out empty.
        // The progress line is ended first, or the header would run on from it.
        callbacks.Reading = [&](const ScanReading& r) {
            if (!headerSaid) {
                progress.End();
                WriteConsole(out, QString::fromUtf8(kAnalysisHeader) + u'\n');
                headerSaid = true;
            }
            WriteConsole(out, LogLine(RecordValuesOf(r)) + u'\n');
        };
        // When quiet the callback stays empty, and no progress line is ever begun.
        if (!arguments.Quiet)
            callbacks.Progress = [&](double done) { progress.Show(done); };
        result = RunAnalysis(plan, callbacks);
        progress.End();
        // With no readings the callback never ran, so the header is written here and a successful
        // run has one in either case.
        if (result.Readings.empty())
            WriteConsole(out, QString::fromUtf8(kAnalysisHeader) + u'\n');
    } catch (const AnalysisInputError& e) {
        progress.End();
        EndGstreamer();
        WriteConsole(err, CommandMessage(QString::fromUtf8(e.what())));
        return 2;
    }
    // The video's pipeline is gone: its streaming threads are ended before the process exits.
    EndGstreamer();
    // The report's fonts want a GUI application; no window opens.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString dir;
    try {
        dir = WriteAnalysisOutput(plan, result, start);
    } catch (const std::exception& e) {
        WriteConsole(err, CommandMessage(QString::fromUtf8(e.what())));
        return 1;
    }
    if (written)
        written(plan, result, start, dir);
    if (const QString damage = AnalysisDamageLine(result); !damage.isEmpty())
        WriteConsole(out, damage + u'\n');
    if (const QString light = AnalysisLightingLine(result); !light.isEmpty())
        WriteConsole(out, light + u'\n');
    // Without a norm there is nothing to judge the result against, so no verdict is printed.
    if (plan.NormGiven)
        WriteConsole(out, AnalysisVerdictLine(plan, result) + u'\n');
    if (const QString standard = AnalysisStandardLine(plan, result); !standard.isEmpty())
        WriteConsole(out, standard + u'\n');
    for (const QString& line : AnalysisTubeLines(result))
        WriteConsole(out, line + u'\n');
    for (const QString& line : AnalysisResultLines(plan, result))
        WriteConsole(out, line + u'\n');
    // The text is made with the Russian locale whatever the system's own, to match the Russian
    // lines around it.
    if (const QString rule = CorrectedRuleText(
            CorrectedRuleOf(result.Readings, plan.Standard), QLocale(QLocale::Russian));
        !rule.isEmpty())
        WriteConsole(out, QStringLiteral("Конечная точка: ") + rule + u'\n');
    WriteConsole(out, AnalysisLangeLine(result.Lange) + u'\n');
    if (!arguments.Quiet)
        WriteConsole(
            err, QStringLiteral("Результаты анализа: %1\n").arg(QDir::toNativeSeparators(dir)));
    return 0;
}
