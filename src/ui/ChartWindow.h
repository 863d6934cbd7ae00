#pragma once

#include "analysis/RecordingAnalysis.h"
#include "report/ChartStatus.h"
#include "scan/ScanSession.h"
#include "settings/ChartSettings.h"
#include "ui/AnalysisPanel.h"
#include "ui/ChartPlace.h"
#include "ui/ScanChart.h"

#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QChartView;
class QRubberBand;
class QScrollArea;
class QCheckBox;
class QDialog;
class QHBoxLayout;
class QProgressBar;
class QPushButton;

class QUrl;

// A spin box for a whole number from first to last (and noneText for none, the value below
// first, where it is given) that refuses anything else in words: what the operator types stays
// as typed until the edit ends, then text outside the rule leaves the previous value and
// Refused says what was typed.
class WholeNumberBox : public QSpinBox
{
    Q_OBJECT
public:
    WholeNumberBox(int first, int last, const QString& noneText, QWidget* parent);
    // The value text stands for (the suffix allowed), none where it breaks the rule.
    std::optional<int> Parse(const QString& text) const;

Q_SIGNALS:
    void Refused(const QString& typed);

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Check();

    int first_;
    int last_;
};

// "График сканирования", a top-level window of its own: the hue curve of the scan in progress or
// last ended, or of a protocol read back, beside the main window. It follows the session: a reading
// arriving while the window is hidden costs nothing, and the curve is drawn anew when the window is
// shown again. Its geometry, whether it is open, its traces and the report's norm live in iniPath
// (photocolorimeter.ini).
struct PassportPlace;

class ChartWindow : public QWidget
{
    Q_OBJECT
public:
    ChartWindow(ScanSession& session, const QString& iniPath, QWidget* mainWindow);
    ~ChartWindow() override;

    // Shows the window without taking the focus from the main window, placed by PlaceBeside.
    void Open();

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
    // "Сведения о пробе...": the sample's passport, through the dialog runner; its grade's norm
    // then stands in the norm box.
    void PassportClick();
    // Where the passport is edited (the main window's methods file and instrument, when set).
    void SetPassportPlace(std::function<PassportPlace()> place)
    {
        passportPlace_ = std::move(place);
    }
    // The kept passport's method and grade set the norm and hold the box while they do; without
    // a grade's norm the box is the operator's again.
    void ApplyPassportNorm();

    // Where a video's markers and period come from (the main window's, when it is set).
    void SetAnalysisDefaults(std::function<AnalysisDefaults()> defaults)
    {
        analysis_->SetDefaults(std::move(defaults));
    }
    // Runs the analysis in the background, then writes its folder beside the recording and
    // draws its curve. False when one is running already.
    bool StartAnalysis(const AnalysisRequest& request);
    bool AnalysisRunning() const { return analysis_->Running(); }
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
    QString LastAnalysisFolder() const { return analysis_->LastFolder(); }

    ScanChart& Chart() { return chart_; }
    QChartView* View = nullptr;
    // R, G, B and the references below the hue, shown while one of them is.
    QChartView* LevelView = nullptr;
    QPushButton* OpenButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* PrintButton = nullptr;
    // Whole minutes 1…1440 or "нет"; anything else refused on InputError.
    WholeNumberBox* Norm = nullptr;
    QCheckBox* Channels = nullptr;
    QCheckBox* References = nullptr;
    QCheckBox* NormalisedHue = nullptr;
    // "Температура": the thermometer's curve on the levels' plot ([Chart] Temperature).
    QCheckBox* Temperature = nullptr;
    // "Эталон": the standard tube's marker over the picture, read by the scans from the next
    // one on ([Standard] Enabled of photocolorimeter.ini).
    QCheckBox* StandardBox = nullptr;
    // "Пробы:": how many tubes the scans time at once, from the next one on ([Tubes] Count);
    // held while a scan runs.
    WholeNumberBox* TubeCount = nullptr;
    // Why a typed number was refused, under the choices; hidden while there is none.
    QLabel* InputError = nullptr;
    // The names of the curves shown, in their colours, wrapped to the window's width.
    QLabel* Legend = nullptr;
    // "Весь график": the zoom undone (also the key 0).
    QPushButton* ZoomResetButton = nullptr;
    // The status text, whole in its tooltip, in a box of a fixed height that scrolls.
    QLabel* Info = nullptr;
    QScrollArea* InfoArea = nullptr;
    // Where the files are: the last scan's folder and report, else the data folder.
    QLabel* Files = nullptr;
    QLabel* OpenFolderLink = nullptr;
    QLabel* OpenReportLink = nullptr;
    QLabel* CloseCompareLink = nullptr;
    QPushButton* AnalyseButton = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* PassportButton = nullptr;
    // "Термометр...": the lab thermometer's settings and its value now (ThermometerClicked).
    QPushButton* ThermometerButton = nullptr;
    // What the status line says at its head now.
    const QString& Notice() const { return notice_; }

Q_SIGNALS:
    // "Термометр..." was pressed; the main window, which reads the thermometer, opens it.
    void ThermometerClicked();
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
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeButtons();
    void MakeChoices();
    void MakeViews();
    void MakeStatus();
    QHBoxLayout* ButtonsLine();
    QHBoxLayout* TracesLine();
    QHBoxLayout* NextScanLine();
    QHBoxLayout* AnalysisLine();
    QHBoxLayout* FilesLine();
    void ConnectChoices();
    void ConnectSession();
    void ScanStarted();
    void ReadingTaken(const ScanReading& reading);
    void TubeReadingTaken(int tube, const ScanReading& reading);
    void ScanEnded();
    void UpdateInfo();
    void SetInfo(const QString& text);
    void UpdateLegend();
    void Refuse(const QString& text);
    bool ChartEvent(QChartView* view, QEvent* event);
    ChartStatusInput StatusInput() const;
    void UpdateButtons();
    void UpdateFiles();
    QString ShownFolder() const;
    void Remember(bool open);
    void ShowProblem(const QString& text);
    // Opens a folder or a file with the desktop's program; where none opens it, says so with
    // the path, which the operator can select and copy.
    void OpenWithDesktop(const QString& path, bool folder);
    bool LastScanEnded() const;
    void AnalysisCancelled();
    void ShowAnalysis(const AnalysisPlan& plan, const AnalysisResult& result);
    // Draws readings read back in place of the session's scan, note on the status line, until
    // the next scan starts.
    void ShowReadBack(const std::vector<ScanReading>& readings, ReadingFields fields,
        double lightingLimit, const StandardChoice& standard, int64_t endMs, const QString& note,
        bool demo);

    ScanSession& session_;
    QString iniPath_;
    QPointer<QWidget> main_;
    ChartSettings settings_;
    ScanChart chart_;
    std::function<int(QDialog&)> runDialog_;
    std::function<PassportPlace()> passportPlace_;
    std::function<bool(const QUrl&)> openUrl_;
    QString reportPath_; // of the last scan, empty while it has none
    bool stale_ = true; // the chart lags behind the session
    bool showsProtocol_ = false;
    QString protocolNote_;
    int64_t protocolEndMs_ = -1; // the last reading of the protocol shown
    bool protocolDemo_ = false; // the material shown came from the demo camera
    std::optional<double> protocolFirstHue_; // its first reading's chart hue
    bool restored_ = false;

    // The analysis in the background; ended before the window's controls.
    std::unique_ptr<AnalysisPanel> analysis_;
    QString notice_; // said on the status line until the next scan starts

    // A drag on a chart: a rectangle to zoom to, or a pan.
    QPointer<QChartView> dragView_;
    QPoint dragFrom_;
    bool panning_ = false;
    QRubberBand* rubberBand_ = nullptr;
};
