#pragma once

#include "analysis/AnalysisRunner.h"
#include "analysis/RecordingAnalysis.h"
#include "scan/ScanSession.h"
#include "settings/ChartSettings.h"
#include "ui/ScanChart.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QChartView;
class QMouseEvent;
class QCheckBox;
class QDialog;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QUrl;

// What the main window lends a video's analysis: its markers and its period N.
struct AnalysisDefaults
{
    MarkerSet Markers;
    int32_t PeriodSeconds = kDefaultAnalysisPeriod;
    std::optional<MarkerPos> Standard; // the standard's marker while it is on
};

enum class ChartPlacement { Kept, Saved, Right, Left, Edge, WindowManager };

// Where the chart window goes: its frame's top left (unless the window manager decides) and
// its inner size. The spot it was left at (saved: frame top left, inner size) when its frame
// lies on the available screen and clear of the main window's frame; else to the right of
// the main window, else to its left, narrower down to minWidth if need be; else minWidth wide at
// the screen's edge on the side with more room, over as little of the main window as can be
// (Edge), unless it was left on the screen over the main window, where it goes again. The window
// manager decides only where there is no main window. frame: the margins the
// window manager adds around the inside.
struct ChartPlace
{
    ChartPlacement How = ChartPlacement::WindowManager;
    QPoint FrameTopLeft;
    QSize Inner;
};
ChartPlace PlaceBeside(const QRect& mainFrame, const QMargins& frame, const QRect& available,
    QSize wanted, const std::optional<QRect>& saved, int minWidth);

// "График сканирования", a top-level window of its own: the hue curve of the scan in progress or
// last ended, or of a protocol read back, beside the main window. It follows the session: a reading
// arriving while the window is hidden costs nothing, and the curve is drawn anew when the window is
// shown again. Its geometry, whether it is open, its traces and the report's norm live in iniPath
// (photocolorimeter.ini).
class ChartWindow : public QWidget
{
    Q_OBJECT
public:
    ChartWindow(ScanSession& session, const QString& iniPath, QWidget* mainWindow);
    ~ChartWindow() override;

    // Shows the window without taking the focus from the main window, placed by PlaceBeside.
    void Open();

    ChartPlacement LastPlacement() const { return placement_; }

    int32_t NormMinutes() const;
    void SetNormMinutes(int32_t minutes);

    // Draws the last scan of a protocol read back; a file that cannot be read is shown in a
    // message box and leaves the chart as it was. True when it was drawn.
    bool OpenProtocol(const QString& path);
    bool ShowsProtocol() const { return showsProtocol_; }

    // The report of the last ended scan, written to path (replacing it). Throws RecordError.
    void SaveReport(const QString& path);

    // The modal dialogs (file choice, print) run through this; tests answer them in place.
    void SetDialogRunner(std::function<int(QDialog&)> run) { runDialog_ = std::move(run); }

    // The button handlers: each asks for a file or a printer through the dialog runner.
    void OpenProtocolClick();
    void SaveReportClick();
    void PrintClick();
    // "Анализ записи...": a scan folder or a video file, chosen through the dialog runner.
    void AnalyseFolderClick();
    void AnalyseVideoClick();
    // "Сведения о пробе...": the sample's passport, through the dialog runner.
    void PassportClick();

    // Where a video's markers and period come from (the main window's, when it is set).
    void SetAnalysisDefaults(std::function<AnalysisDefaults()> defaults)
    {
        analysisDefaults_ = std::move(defaults);
    }
    // Runs the analysis in the background, then writes its folder beside the recording and
    // draws its curve. False when one is running already.
    bool StartAnalysis(const AnalysisRequest& request);
    bool AnalysisRunning() const { return analysis_.Running(); }
    void CancelAnalysis();
    // The report written at the last scan's end, offered by "Открыть отчёт".
    void SetReportPath(const QString& path);
    // Opens a folder or a file in the desktop's program for it; tests catch the address.
    void SetUrlOpener(std::function<bool(const QUrl&)> open) { openUrl_ = std::move(open); }
    // Says text at the head of the status line until the next scan starts.
    void SetNotice(const QString& text);

    // Draws the scans' hue curves together, named in the legend, until the next scan starts or
    // the operator closes the compare ("Закрыть сравнение"); the session's scan is drawn then.
    void ShowCompare(const std::vector<ComparedScan>& scans);
    void EndCompare();
    bool Comparing() const { return chart_.Comparing(); }

    // The folder the last analysis wrote, empty when it failed or was cancelled.
    QString LastAnalysisFolder() const { return analysisFolder_; }

    ScanChart& Chart() { return chart_; }
    QChartView* View = nullptr;
    // R, G, B and the references below the hue, shown while one of them is.
    QChartView* LevelView = nullptr;
    QPushButton* OpenButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* PrintButton = nullptr;
    QSpinBox* Norm = nullptr;
    QCheckBox* Channels = nullptr;
    QCheckBox* References = nullptr;
    QCheckBox* NormalisedHue = nullptr;
    // "Эталон": the standard tube's marker over the picture, read by the scans from the next
    // one on ([Standard] Enabled of photocolorimeter.ini).
    QCheckBox* StandardBox = nullptr;
    // "Пробы:": how many tubes the scans time at once, from the next one on ([Tubes] Count);
    // held while a scan runs.
    QSpinBox* TubeCount = nullptr;
    QLabel* Info = nullptr;
    // Where the files are: the last scan's folder and report, else the data folder.
    QLabel* Files = nullptr;
    QLabel* OpenFolderLink = nullptr;
    QLabel* OpenReportLink = nullptr;
    QLabel* CloseCompareLink = nullptr;
    QPushButton* AnalyseButton = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* PassportButton = nullptr;

Q_SIGNALS:
    // An analysis ended: drawn, failed or cancelled.
    void AnalysisEnded();
    // An analysis wrote its output folder; before AnalysisEnded, on the window's thread.
    void AnalysisWritten(const AnalysisPlan& plan, const AnalysisResult& result,
        const QDateTime& start, const QString& outputDir);
    // The operator turned the standard tube on or off.
    void StandardToggled(bool on);
    // The operator set how many tubes the next scan times.
    void TubeCountChanged(int count);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    void ScanStarted();
    void ReadingTaken(const ScanReading& reading);
    void TubeReadingTaken(int tube, const ScanReading& reading);
    void ScanEnded();
    void UpdateInfo();
    void UpdateButtons();
    void UpdateFiles();
    QString ShownFolder() const;
    void Remember(bool open);
    void ShowProblem(const QString& text);
    bool LastScanEnded() const;
    void AnalysisDone();
    void ShowAnalysis(const AnalysisPlan& plan, const AnalysisResult& result);

    ScanSession& session_;
    QString iniPath_;
    QPointer<QWidget> main_;
    ChartSettings settings_;
    ScanChart chart_;
    std::function<int(QDialog&)> runDialog_;
    std::function<bool(const QUrl&)> openUrl_;
    QString reportPath_; // of the last scan, empty while it has none
    ChartPlacement placement_ = ChartPlacement::WindowManager;
    bool stale_ = true; // the chart lags behind the session
    bool showsProtocol_ = false;
    QString protocolNote_;
    int64_t protocolEndMs_ = -1; // the last reading of the protocol shown
    bool restored_ = false;

    // The analysis in the background.
    std::function<AnalysisDefaults()> analysisDefaults_;
    AnalysisRunner analysis_;
    QString analysisFolder_;
    QString notice_; // said on the status line until the next scan starts
};

// A word in the status bar that opens something when clicked, drawn as a link.
class StatusLink : public QLabel
{
    Q_OBJECT
public:
    StatusLink(const QString& text, QWidget* parent);

Q_SIGNALS:
    void Activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
