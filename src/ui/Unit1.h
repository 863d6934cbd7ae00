#pragma once

#include "camera/CaptureWindow.h"
#include "capture/AlertSound.h"
#include "capture/CameraHold.h"
#include "measure/Measure.h"
#include "measure/PatchReading.h"
#include "measure/ReadingEngine.h"
#include "method/TemperatureTolerance.h"
#include "platform/WrittenFiles.h"
#include "scan/ScanControl.h"
#include "scan/ScanController.h"
#include "scan/ScanSession.h"
#include "settings/SettingsFiles.h"
#include "ui/Controls.h"
#include "ui/Platform.h"
#include "ui/SpinButtons.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct PassportPlace;
struct RecoveredScan;

class ChartWindow;
class JournalWriter;
class FrameSource;
class JournalWindow;
class LiveView;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QStatusBar;
class QTimer;
class StopSignals;
class Thermometer;

// Whether the camera is switched on, as the camera button switches it.
enum class CameraState { Off, On };

// The program's one window: its controls, the state of the measuring machinery and the
// handlers that drive both. Every handler may throw; the event entries catch and show it.
//
// Its names, which the written behaviour fixes:
//   GB1               the settings group; ePS in it is the note (Примечание)
//   btnCam, btnStart  the camera switch and the scan's start and stop; their Tag reads 1 while
//                     the camera is on / a scan runs, 0 otherwise (written from CameraOn() and
//                     Scan.Phase() alone, by ShowStates)
//   Image2            the camera's preview; Focus, FocusW, FocusB the markers of the sample, the
//                     white and the black card (the program's own beside them: StandardMarker,
//                     "Э", the standard tube's; TubeMarkerImages, "2"…"6", tubes 2…6's)
//   img, imgW, imgB   the swatches of the sample, white and black as last read
//   L, Lw, Lb         the verdict labels over those swatches
//   Memo1             the log of the scan's readings
//   T1, T2, T3        the start's time of day, the time elapsed, the Lange time (tube 1's)
//   Timer1            the measuring tick; Timer2 the live preview; Timer3 the scan's clock
class TMainForm : public QWidget
{
    Q_OBJECT
public:
    // appDir: the executable's folder with a trailing separator; tavrimex.ini and
    // camera.ini lie there.
    explicit TMainForm(const QString& appDir, QWidget* parent = nullptr);
    ~TMainForm() override;
    // Journals every scan from now on ([Journal] of photocolorimeter.ini), and reads the scan
    // folders into an empty journal in the background; faults go to the chart's status line.
    void StartJournal();

    const QString AppDir;
    QString SettingsPath() const { return TavrimexIniPath(AppDir); }
    QString CameraIniPath() const { return ::CameraIniPath(AppDir); }
    QString ChartIniPath() const { return ProgramIniPath(AppDir); }

    // Settings group and what it holds.
    QGroupBox* GB1;
    QLabel* Label1;
    QLineEdit* ePS;
    QLabel* Label12;
    QCheckBox* IsSaveR;
    QCheckBox* IsSaveG;
    QCheckBox* IsSaveB;
    QCheckBox* IsSaveH255;
    QCheckBox* IsSaveH360;
    QCheckBox* IsSaveRG;
    QCheckBox* IsSaveColor;
    QCheckBox* IsSaveFoto;
    QLabel* Label2;
    QLineEdit* eTime;
    SpinButtons* UpDown1;
    QLabel* Label3;
    QCheckBox* IsStopOnTime;
    QLineEdit* eMinutes;
    SpinButtons* UpDown2;
    QLabel* Label8;
    QCheckBox* IsStopOnLange;

    StateButton* btnCam;
    StateButton* btnOptions;
    StateButton* btnFormat;
    StateButton* btnStart;

    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    QFrame* Panel1;
    PictureBox* Image2;
    PictureBox* FocusW;
    PictureBox* Focus;
    PictureBox* FocusB;
    // "Э", the standard tube's marker: shown only with [Standard] Enabled=yes.
    PictureBox* StandardMarker;
    // "2" … "6", the markers of tubes 2…6: tube n's is TubeMarkerImages[n - 2], shown for tubes
    // 2…[Tubes] Count, its place kept in [Tubes] MarkerN.
    std::array<PictureBox*, kMaxTubes - 1> TubeMarkerImages;
    int TubeCount = 1;
    // Shows the markers of tubes 2…count and hides the others.
    void ShowTubeMarkers(int count);
    PictureBox* img;
    PictureBox* imgW;
    PictureBox* imgB;
    QLabel* L;
    QLabel* Lw;
    QLabel* Lb;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QPlainTextEdit* Memo1;
    QLabel* T1;
    QLabel* T2;
    QLabel* T3;
    QStatusBar* StatusBar1;

    QTimer* Timer1; // measurement tick
    QTimer* Timer2; // live preview
    QTimer* Timer3; // scan clock

    // Timer1's interval while monitoring, before a scan's first good tick and in a fall-back.
    static constexpr int MonitorInterval = 400;

    // State shared by the handlers, kept for the life of the program.
    std::unique_ptr<CaptureWindow> CaptureWnd;
    bool TimerHold = true;
    QString SettingsFailureSaid; // the settings failure last said, until a save succeeds
    int32_t SavedInterval = 0;
    // The scan in progress or last ended: its phase, session, schedule, Lange detector, clocks,
    // folder and evidence video.
    ScanController Scan;
    // The camera's state beside the scan's phase (Scan.Phase()): the handlers read these two,
    // never the buttons' tags.
    bool CameraOn() const { return camera_ == CameraState::On; }
    // Move the scan's phase or the camera's state; the buttons' tags follow at once.
    void SetScanPhase(ScanController::State phase);
    void SetCameraState(CameraState state);
    // The reading engine keeps the smoothing history (PrevSample).
    ReadingEngine Engine;
    bool Dragging = false;
    int DragStartX = 0;
    int DragStartY = 0;
    AlertSound Alert;

    // When set, the tick reads its frames here instead of from the capture window (it
    // still reads only while CaptureWnd exists).
    FrameSource* FrameSourceOverride = nullptr;
    using CaptureWindowFactory = std::function<std::unique_ptr<CaptureWindow>(const QString& name,
        QWidget* parent, int x, int y, int width, int height, int id, const QString& cameraIni)>;
    CaptureWindowFactory CreateCaptureWindow = capCreateCaptureWindow;

    // Handlers.
    void FormShow();
    void FormClose();
    void btnCamClick();
    void btnOptionsClick();
    void btnFormatClick();
    void btnStartClick();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void eTimeExit();
    void eMinutesExit();
    void FocusMouseDown(PictureBox* Sender, Qt::MouseButton Button, int X, int Y);
    void FocusMouseMove(PictureBox* Sender, int X, int Y);
    void FocusMouseUp(PictureBox* Sender, Qt::MouseButton Button, int X, int Y);
    void LoadSettings();
    void SaveSettings();
    // SaveSettings as a scan starts: a file that refuses the settings does not keep the scan
    // from starting. Returns the failure to say once the scan has started, or nothing: a
    // failure is said once, and not again at later starts while the same failure (the same
    // file and cause) goes on; a save that succeeds forgets it, so a new failure is said.
    QString SaveSettingsAtStart();
    void ShowSwatches(const PatchReading& reading);
    void SetVerdicts(const PatchReading& reading);

    // The markers where they lie now, in preview pixels.
    MarkerSet Markers() const;
    // The tubes a tick reads beside the sample: the standard's, while a scan that took it runs.
    TubeMarkers Tubes() const;
    // The eight record boxes as they stand.
    RecordChoices RecordBoxes() const;

    // The tick's scanning steps, kept with the scan control in Unit1Scan.cpp.
    // Elapsed of the tick in milliseconds, taken before its first pump.
    int64_t TakeElapsed();
    // The steps of a scanning tick without a failed transfer; true when the tick ends there
    // (a Lange stop has released the reading and switched the camera off).
    bool ScanningTickSteps(
        PatchReading& reading, ColorTriple sampleRead, int64_t Elapsed, bool& LangeNow);
    // The first good scanning tick sets the period, less its own running time; later ones
    // pause until their next slot of the scan's schedule.
    void FirstTickRetime(uint32_t tickStart, bool failed);
    // What the reading decided, shown: the Lange reading's time in T3 and the alert.
    void ShowLange(const TickOutcome& outcome, int64_t Elapsed, bool& LangeNow);
    // Log line, protocol row, colour file, photo file; a record file that cannot be
    // written throws RecordError and ends the tick.
    void WriteRecords(const ScanStepRecords& step, const PatchReading& reading);
    // Every tube's end point found: T2 brought up to date and, where the outcome stops the
    // scan, the camera switched off. True when it has ended the scan and with it the tick.
    bool LangeFollowUp(const TickOutcome& outcome, PatchReading& reading);
    // The scan about to start, as the settings group and the markers stand.
    ScanDescription Describe(const RecordChoices& choices, const QString& scanDir) const;
    // Ends the scan and writes its report; the camera switch and the stop call it.
    void EndScan(ScanEnd how);
    // The stop branch of the scan button: back to monitoring, the scan ended as how says.
    void StopScan(ScanEnd how);
    // A request to end the program (a shutdown, a logout, SIGTERM, SIGHUP, SIGINT): a
    // running scan ends as the stop button ends it, with End=Shutdown and its report, and
    // the program quits.
    void Shutdown();
    // The scan's part of it alone, for the desktop session that keeps the program to the end.
    void EndScanForShutdown();
    // That part as the way out runs it: the errors it meets go to stderr and into the scan's
    // journal row.
    void EndScanQuietly();
    // Catches those requests from here on (the program does; tests of the window do not).
    void CatchShutdownRequests();
    // Finishes the scans of the data folder that a kill or a power cut left without their end,
    // from their records, and says so in the chart window (the program does at its start).
    void FinishInterruptedScans();

    // The chart window (Unit1Windows.cpp): opened by the status bar's link "График" and by
    // Ctrl+G, beside this window and without taking the focus from it.
    std::unique_ptr<ChartWindow> ChartView;
    QLabel* ChartLink = nullptr;
    void OpenChart();
    // "Сведения о пробе..." (PassportDialog): opened by the status bar's link "Проба" and by
    // Ctrl+I; a scan takes the passport at its start.
    QLabel* PassportLink = nullptr;
    void OpenPassport();
    // Where the passport is edited: the data folder's methods.ini, the station and the camera.
    PassportPlace PassportPlaceNow() const;
    // "Реактив добавлен" (the status bar's link and Ctrl+R): stamps the moment the reagent was
    // added and says it in the status bar; the next scan started within kReagentStampValidMs of
    // it counts its result from it, and no later scan does.
    QLabel* ReagentLink = nullptr;
    std::optional<QDateTime> ReagentStamp;
    void StampReagent();
    // "Журнал сканирований": opened by the status bar's link "Журнал" and by Ctrl+J; made at
    // its first opening, a window of its own over this one.
    QPointer<JournalWindow> JournalView;
    QLabel* JournalLink = nullptr;
    void OpenJournal();
    // "Камера крупно" (LiveView): opened by the status bar's link "Камера крупно" and by
    // Ctrl+L; made at its first opening. Its markers are this window's: a drag there runs the
    // markers' mouse handlers here.
    std::unique_ptr<LiveView> LiveViewWindow;
    QLabel* LiveViewLink = nullptr;
    void OpenLiveView();
    // The lab thermometer (Unit1Thermometer.cpp), read beside the readings as [Thermometer]
    // says; its value in the status bar ("20,3 °C", coloured against the method's tolerance, "—
    // °C" when stale), its faults on the chart window's line and standard error. "Термометр..."
    // in the chart window edits it.
    std::unique_ptr<Thermometer> Thermo;
    QLabel* TemperatureLabel = nullptr;
    void BuildThermometer();
    void StartThermometer();
    void OpenThermometer();
    void ShowTemperature();
    // The scan's thermometer, its value at the start in the passport's temperature.
    void DescribeThermometer(ScanDescription& d) const;
    ReadingTemperature TemperatureNow() const;
    // The demo thermometer drifts from the scan's start, as the demo camera's sample does.
    void RestartDemoThermometer();
    // The status bar's value judged by the tolerance of d's method (taken where it has none).
    void JudgeTemperatureBy(ScanDescription d);
    TemperatureTolerance tolerance_;
    // "Совпало (глаз)" (shown while a scan runs) and F8: the operator's end point by eye for
    // tube 1 of the running scan, stamped now by the system's account (a second press replaces
    // it); Shift+F8 asks which tube where the scan has several. Said in the status bar; outside
    // a scan it says so.
    QLabel* VisualMatchLink = nullptr;
    // elapsedMs: when it was pressed; now where it is negative.
    void NoteVisualMatch(int tube, int64_t elapsedMs = -1);
    void AskVisualMatchTube();
    // The window's own modal dialogs (the passport, the question on closing mid-scan) run
    // through this; tests answer them in place.
    std::function<int(QDialog&)> RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    // The measuring tick's millisecond count: a good scanning tick's start and end set the pause
    // to the next tick. Tests count their own.
    std::function<uint32_t()> TickCount = GetTickCount;
    // The ended scan's report into its scan folder (Unit1Report.cpp); an error is shown, never
    // thrown.
    void WriteScanReport();
    // The scan's manifest, after every record of it is written.
    void WriteScanManifest();

    // The scan's evidence video (Unit1Video.cpp), with [Records] Video=yes in
    // photocolorimeter.ini, read at each scan's start: the capture library's recorder behind
    // the scan controller; a recorder that fails is said once, after the handler.
    static std::unique_ptr<EvidenceVideo> StartEvidenceVideo(
        const QString& folder, const QString& stem, QString* path, QString* cause);

    // The scan's hold of the camera's automatic controls (Unit1Hold.cpp), taken at each scan's
    // start: the connected camera's, as camera.ini's HoldDuringScan asks, unless HoldCamera
    // is set (tests hold a scripted camera's controls).
    std::function<std::unique_ptr<CameraHold>()> HoldCamera;
    std::unique_ptr<CameraHold> HoldConnectedCamera() const;
    std::unique_ptr<ControlHold> StartControlHold();
    // The controls a killed scan held given back at the next start, where the same camera is
    // present (the listed camera of that key and name, unless OpenHeldCamera is set: tests hand
    // a scripted camera's); the sentences that say so, empty when nothing was given back.
    std::function<std::unique_ptr<ControlDevice>(const QString& key, const QString& name)>
        OpenHeldCamera;
    QString RestoreKilledHolds(const std::vector<RecoveredScan>& scans);

    // Runs a handler as an event entry: what it throws is shown in a critical message box,
    // and the event loop goes on with the state where the handler left it.
    void Entry(const std::function<void()>& handler);
    // A critical message box: modal while the window is idle; a notice (ShowNotice) while a scan
    // runs or a measuring tick is under way, so no reading waits on it; on standard error while
    // the program is ending (EndingQuietly).
    void ShowError(const QString& text);
    // Shown as a notice once the running handler has returned: the preview and a scan go on
    // meanwhile.
    // cause: what makes two errors one, for the notice (the text when empty).
    void ShowErrorLater(const QString& text, const QString& cause = QString());
    // An error met while the program ends: on stderr, and kept for the scan's journal row.
    void SayOnTheWayOut(const QString& text);
    // A critical message box that does not wait for its OK: the ticks go on while it is open.
    // A cause (the text when empty) that an open notice already says gets no second one.
    void ShowNotice(const QString& text, const QString& cause = QString());
    // The notices open now.
    std::vector<QMessageBox*> OpenNotices() const;
    // Ending the program (a signal, a logout, the session's end): no box is shown, errors go to
    // standard error, one line each.
    bool EndingQuietly() const { return endingQuietly_; }
    // Modal, caption "Информация", information icon, OK.
    void ShowInformation(const QString& text);

protected:
    // Takes the keyboard back when a dialog over it has closed, as a dialog's owner does on
    // Windows; without a window manager nobody else gives it back.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A focused control that goes grey hands the focus to the window itself, so no control
    // has it and keys do nothing; Tab and Shift+Tab then go on from that control's place.
    bool focusNextPrevChild(bool next) override;

private:
    void BuildSettingsGroup();
    void BuildControls();
    void BuildTabOrder();
    void BuildChart();
    // Ctrl+K presses the camera button, Ctrl+Enter (and Ctrl+Return) the scan button, in this
    // window and in window.
    void BuildWorkKeys(QWidget* window);
    // True for a work key that goes to its shortcut over a text field: Ctrl+Enter always (it
    // types nothing in a one-line field or the log), Ctrl+K unless the field would edit text
    // with it (the platform's "delete to the end of the line" with text after the caret).
    bool WorkKeyOverText(QObject* watched, QEvent* event) const;
    void Connect();
    void DestroyCaptureWindow();
    // Writes btnCam's and btnStart's tags from the camera's state and the scan's phase: the one
    // place they are written.
    void ShowStates();

    CameraState camera_ = CameraState::Off;
    std::unique_ptr<StopSignals> stopSignals_;
    // How a scan that the camera switch is about to end has ended.
    ScanEnd pendingEnd_ = ScanEnd::CameraOff;
    int entryDepth_ = 0;
    int measuringDepth_ = 0; // inside Timer1Timer
    bool endingQuietly_ = false;
    bool collectExitErrors_ = false; // the scan is ending on the way out: its errors are kept
    QStringList exitErrors_; // for its journal row
    std::vector<QPointer<QMessageBox>> notices_;
    // Destroyed windows that a handler further down the stack may still be using.
    std::vector<std::unique_ptr<CaptureWindow>> retired_;
    bool firstShown_ = false;
    // Where Tab goes on from while the window itself has the focus.
    QPointer<QWidget> resumeFocusAt_;
    // The note lost the focus only to another window or a menu, and gets it back as it was.
    bool noteKeepsCaret_ = false;
    // last, so that it is closed first: the ended scan's rows reach the station's file
    std::unique_ptr<JournalWriter> journal_;
    // What the running scan writes into its folder, for its manifest.
    std::unique_ptr<WriteWatch> scanWatch_;
};
