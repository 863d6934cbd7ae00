#pragma once

#include "measure/FrameSource.h"
#include "measure/HeldFrame.h"
#include "measure/PatchReading.h"
#include "scan/ScanControl.h"
#include "scan/ScanSession.h"
#include "scan/ScanStep.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The scan's evidence video as the controller drives it; the capture library's recorder
// stands behind it, plugged in by whoever makes the controller.
class EvidenceVideo
{
public:
    virtual ~EvidenceVideo() = default;
    // Whether a frame offered at elapsed would be taken, so a raw frame is converted only then.
    virtual bool Due(std::chrono::milliseconds elapsed) const = 0;
    virtual void Offer(const QImage& frame, std::chrono::milliseconds elapsed) = 0;
    // False once writing has failed, with the cause in words.
    virtual bool Poll(QString* cause) = 0;
    // Ends the file; false with the cause when writing failed.
    virtual bool Finish(QString* cause) = 0;
    virtual QString Path() const = 0;
};

// The camera's automatic controls held still through a scan, as the controller drives it;
// the capture library's hold stands behind it, plugged in by whoever makes the controller.
class ControlHold
{
public:
    virtual ~ControlHold() = default;
    // Some control is held and watched.
    virtual bool Held() const = 0;
    // scan.ini's Controls=: the held values, or why none are held.
    virtual QString Text() const = 0;
    // What the camera would not hold, "name: cause; …"; empty when it held all.
    virtual QString Problems() const = 0;
    // scan.ini's ControlsFrom= and ControlsCamera=: the operator's values of the held controls
    // and the camera that holds them, so a start after a kill can give them back.
    virtual QString From() const { return {}; }
    virtual QString Camera() const { return {}; }
    // The held controls seen at another value for the first time, each once.
    virtual std::vector<ControlChange> Poll(int64_t elapsedMs) = 0;
    // The operator's settings back; what could not be put back, empty when all was.
    virtual QString Release() = 0;
};

// The thermometer's value as a reading finds it: none when there is none or it is stale; the
// age of the value last read, where there is one.
struct ReadingTemperature
{
    std::optional<double> Celsius;
    std::optional<int64_t> AgeMs;
};

// What a scanning reading decided, for the window to show: T3, the alert, the stop.
struct TickOutcome
{
    // The tubes that found their end point at this reading, 1 the sample, in order.
    std::vector<int> Found;
    // Every tube has found its point, at this reading or before (with one tube: tube 1 has).
    bool AllFound = false;
    // All have found it and the operator asked to stop on it.
    bool Stop = false;

    // T3 is tube 1's.
    bool SampleFound() const { return !Found.empty() && Found.front() == 1; }
    // Any tube's finding sounds the alert, once a reading.
    bool Alert() const { return !Found.empty(); }
};

// The state of the scan in progress or last ended, without widgets: its phase, session and
// description, the schedule, the Lange detector, the clocks, the scan folder with its
// scan.ini section, and the evidence video. The window's handlers keep their order, their
// pumps and their timers, and call it at their steps.
class ScanController
{
public:
    enum class State { Idle, Running };

    struct Hooks
    {
        // Shows an error at once (a modal box); the scan goes on.
        std::function<void(const QString&)> ShowError;
        // Shows an error once the running handler has returned.
        std::function<void(const QString&)> ShowErrorLater;
        // Starts the video stem + ".mkv" in folder; null with path and cause when it cannot.
        std::function<std::unique_ptr<EvidenceVideo>(
            const QString& folder, const QString& stem, QString* path, QString* cause)>
            StartVideo;
        // "photocolorimeter <version>", as scan.ini names the program.
        QString Program;
        // Shows a record error once the running handler has returned, with its cause, so that
        // one still shown for the same cause is not shown twice; ShowErrorLater without it.
        std::function<void(const QString& text, const QString& cause)> ShowRecordErrorLater = {};
        // The thermometer's value now and its age, for a scan whose description has one; it
        // answers at once from what was last read.
        std::function<ReadingTemperature()> Temperature = {};
    };

    ScanController() = default;
    ~ScanController();
    ScanController(const ScanController&) = delete;
    ScanController& operator=(const ScanController&) = delete;

    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // Holds the camera's controls for a scan from its Begin to its End; never null when set.
    // Without it a scan holds nothing and scan.ini says nothing of the controls.
    void SetControlHold(std::function<std::unique_ptr<ControlHold>()> start)
    {
        startHold_ = std::move(start);
    }

    // The scan as the window's handlers see it: Running from the start's press, before the
    // scan's folder and session are made, until the stop, where its end follows. Only SetPhase
    // moves it; Begin and End leave it, so a handler that pumps events mid-start or mid-end
    // sees the phase the window had set. The session's own Running() is narrower.
    State Phase() const { return phase_; }
    bool Scanning() const { return phase_ == State::Running; }
    void SetPhase(State phase) { phase_ = phase; }

    // The folder of the last scan that had one; empty before any.
    const QString& ScanDir() const { return scanDir_; }
    // Time of day of the last start, as a fraction of a day (T1 shows it).
    double ScanStart() const { return scanStart_; }
    // Begun, and its first good tick not yet timed.
    bool FirstTickPending() const { return firstTickPending_; }
    // Counts scan starts, so a tick can tell that a scan began inside its first pump.
    uint64_t Starts() const { return starts_; }

    // A scan that records anything (the video counts) gets its folder under appDir, named
    // after localStart, with the subfolders its choices need; ScanDir keeps it. Empty, and
    // ScanDir left as it was, for a scan that records nothing.
    QString MakeFolder(const QString& appDir, const QDateTime& localStart,
        const RecordChoices& choices, bool video);
    // The scan begins: the Lange detectors and the schedule afresh, each further tube's folder
    // made (one that cannot be fails the tube's records, as any record does), the clock started
    // (ScanStart is the time of day of this moment), the camera's controls held (the description
    // gets what is held), the session begun, the evidence video started when asked (a video that
    // cannot start is said later; the scan goes on).
    void Begin(const ScanDescription& description, bool video);
    // The scan's section of scan.ini at its start; a failure is shown and the scan goes on.
    void WriteStart();
    // The operator's end point by eye for tube n (n from 1) at elapsedMs, by account: into the
    // session and scan.ini at once, replacing an earlier one; false without a running scan or
    // such a tube. A scan.ini that cannot be written is said later; the stamp holds.
    bool NoteVisualMatch(int tube, const QString& account, int64_t elapsedMs);

    // Elapsed since the start, in whole milliseconds.
    int64_t ElapsedMs() const { return clock_.ElapsedMs(); }

    // A scanning reading's indices, Lange mark and records' text, the further tubes' in its Tubes
    // (each against its own detector); nothing is written.
    // With a thermometer, each carries its temperature (to the hundredth) and the value's age.
    ScanStepRecords Step(const PatchReading& reading, ColorTriple sampleRead, int64_t elapsedMs,
        const MarkerSet& markers);
    // The step's files in the scan folder. A file that cannot be written ends nothing: the
    // reading joins the session's unrecorded ones, its cause becomes the session's record
    // problem, and the error is shown (after the handler) once per cause until a reading's
    // records are written again; the next reading tries its records anew. The further tubes'
    // files, in their folders, are the reading's records too: each tube is tried whatever the
    // others did, and the first failure stands for the reading.
    void Record(const ScanStepRecords& step, const PatchReading& reading);
    // What the step decided: which tubes found their point, whether all have, and whether the
    // scan stops on it (stopOnLange: the operator's choice as it stands now).
    TickOutcome Decide(const ScanStepRecords& step, bool stopOnLange) const;
    // The reading joins the scan's readings and its listeners learn of it; the first
    // reading's frame size goes into the description, and its frame is kept for the report's
    // picture when it is the finding or the latest reading. Then the held controls are read:
    // one that moved becomes a change of the session.
    void Announce(const ScanStepRecords& step, const HeldFrame& frame);

    // The pause after a good scanning tick started at tickStart and ending at now: the scan's
    // first sets the schedule (the period less its own running time), later ones keep to it.
    // Nothing before the schedule is set.
    std::optional<uint32_t> PauseAfterTick(uint32_t tickStart, uint32_t now, int32_t periodSeconds);

    // A preview frame for the evidence video, converted whole only when the video takes it.
    void OfferFrame(const HeldFrame& frame);

    // Ends the scan: the held controls read once more and the operator's settings given back
    // (what could not be is said later), the video finished, the session finished, scan.ini
    // completed. False when no scan was running (nothing is written then).
    bool End(ScanEnd how);
    // The last scan's evidence video file; empty when it recorded none.
    const QString& VideoPath() const { return videoPath_; }
    // The last scan's scan.ini section; empty when it wrote none.
    const QString& Section() const { return iniSection_; }

    ScanSession& Session() { return session_; }
    const ScanSession& Session() const { return session_; }
    ElapsedClock& Clock() { return clock_; }
    LangeDetector& Lange() { return lange_; }
    // Tube n's detector at [n - 2].
    const std::vector<LangeDetector>& TubeLange() const { return tubeLange_; }
    // Every tube has found its end point (with one tube: tube 1 has).
    bool AllTubesFound() const;
    ScanSchedule& Schedule() { return schedule_; }

private:
    void BeginTubes(const ScanDescription& description, const QString& readingsScan);
    void StartVideo();
    void EndVideo();
    void VideoFailed(const QString& path, const QString& cause);
    void Show(const QString& text) const;
    void HoldControls(ScanDescription& description);
    void WatchControls(int64_t elapsedMs);
    QString ReleaseControls();

    Hooks hooks_;
    State phase_ = State::Idle;
    QString scanDir_;
    double scanStart_ = 0;
    bool firstTickPending_ = false;
    uint64_t starts_ = 0;
    ScanSession session_;
    LangeDetector lange_;
    ScanSchedule schedule_;
    ElapsedClock clock_;
    ScanRecorder recorder_;
    std::vector<LangeDetector> tubeLange_;
    std::vector<ScanRecorder> tubeRecorders_; // tube n's at [n - 2]
    QString iniSection_; // empty when the scan has no folder or none was written
    std::vector<QString> shownCauses_; // record errors said since records were last written
    bool videoAsked_ = false;
    std::unique_ptr<EvidenceVideo> video_;
    QString videoPath_; // the scan's video file, once one was started
    std::function<std::unique_ptr<ControlHold>()> startHold_;
    std::unique_ptr<ControlHold> hold_; // from Begin to End
};

// A reading's frame source that offers every frame it takes to the scan's evidence video as it
// is taken: the preview never sees a frame a reading took, and a slow camera sends few.
class VideoTap final : public FrameSource
{
public:
    VideoTap(FrameSource& inner, ScanController& scan)
        : inner_(inner)
        , scan_(scan)
    {
    }
    void GrabFrame() override;
    bool FetchFrame(HeldFrame& target) override;

private:
    FrameSource& inner_;
    ScanController& scan_;
};
