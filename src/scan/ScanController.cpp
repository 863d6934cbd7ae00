/*
 * Carries one scan from its start to its end and turns each reading into records, notices and a
 * decision about stopping. Begin resets the state of the scan before and fills the session, whose
 * description most later steps read back. Step computes a reading's results, and Decide, Record
 * and Announce all take that finished step. Failures to write records, scan.ini or the video go to
 * the hooks, so the scan continues. WriteStart has to follow Begin: it reads the session's
 * description and sets the section name without which NoteVisualMatch and End leave scan.ini
 * alone.
 */
#include "scan/ScanController.h"

#include "scan/LangeTime.h"
#include "scan/RecordFiles.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"

#include <algorithm>
#include <cmath>

ScanController::~ScanController() = default;

QString ScanController::MakeFolder(
    const QString& appDir, const QDateTime& localStart, const RecordChoices& choices, bool video)
{
    if (!choices.Any() && !video)
        return QString();
    scanDir_ = ScanDirFor(appDir, localStart);
    MakeScanFolders(scanDir_, choices.IsSaveColor, choices.IsSaveFoto);
    return scanDir_;
}

void ScanController::Begin(const ScanDescription& description, bool video)
{
    // The flag and the reset schedule go together: PauseAfterTick starts the schedule anew at this
    // scan's first good tick and not at the old scan's slots.
    firstTickPending_ = true;
    schedule_.Reset();
    lange_.Restart();
    shownCauses_.clear();
    // The clock starts before the folders, the controls and the video are dealt with, so the time
    // they take counts as elapsed.
    scanStart_ = clock_.Start();
    ++starts_;
    const QString readingsScan
        = description.ReadingsFile ? ScanStartStamp(description.Start) : QString();
    recorder_
        = ScanRecorder(description.ScanDir, description.Note, description.Records, readingsScan);
    recorder_.SetThermometer(description.Thermometer.has_value());
    BeginTubes(description, readingsScan);
    // HoldControls fills in the controls' fields, so it works on a copy, and the session must
    // begin with that copy because WriteStart takes the description from the session.
    ScanDescription held = description;
    HoldControls(held);
    session_.Begin(held);
    // StartVideo reads the folder and the start time from the session, so it can only come after
    // session_.Begin.
    videoAsked_ = video;
    StartVideo();
}

void ScanController::WriteStart()
{
    // Cleared first, so that a failed write leaves it empty and later writes are skipped instead
    // of landing in the former scan's section.
    iniSection_.clear();
    const ScanDescription& d = session_.Description();
    if (d.ScanDir.isEmpty())
        return;
    try {
        iniSection_ = WriteScanStart(d.ScanDir, d, hooks_.Program);
    } catch (const std::exception& e) {
        Show(QString::fromUtf8(e.what()));
    }
}

bool ScanController::NoteVisualMatch(int tube, const QString& account, int64_t elapsedMs)
{
    // Converted once, so the session and scan.ini get the same tenths.
    const VisualMatch match { MsToTenths(elapsedMs), account };
    const auto [noted, replaced] = session_.NoteVisualMatch(tube, match);
    if (!noted)
        return false;
    // Audit trail: the replaced stamp (replaced, when set) is to be recorded here.
    const ScanDescription& d = session_.Description();
    if (d.ScanDir.isEmpty() || iniSection_.isEmpty())
        return true;
    try {
        WriteVisualMatch(d.ScanDir, iniSection_, tube, match);
    } catch (const std::exception& e) {
        if (hooks_.ShowErrorLater)
            hooks_.ShowErrorLater(QString::fromUtf8(e.what()));
    }
    return true;
}

void ScanController::BeginTubes(const ScanDescription& d, const QString& readingsScan)
{
    // Whole new detectors, so no end point found in the former scan survives into this one.
    tubeLange_.assign(d.Tubes.size(), LangeDetector {});
    tubeRecorders_.clear();
    RecordChoices choices = d.Records;
    // The full frame is one per reading, at the scan folder's root.
    choices.IsSaveFoto = false;
    for (size_t i = 0; i < d.Tubes.size(); ++i) {
        // Tube 1 is the sample and has its own members, so index 0 here is tube 2 and index 1 is
        // tube 3.
        const int tube = static_cast<int>(i) + 2;
        const QString dir = d.ScanDir.isEmpty() ? QString() : TubeDir(d.ScanDir, tube);
        tubeRecorders_.emplace_back(
            dir, TubeNote(d.Note, tube, d.Tubes[i]), choices, readingsScan, 1);
        tubeRecorders_.back().SetThermometer(d.Thermometer.has_value());
        // A folder that could not be made fails the tube's records, as any record does.
        if (!dir.isEmpty())
            MakeScanFolders(dir, choices.IsSaveColor, false);
    }
}

bool ScanController::AllTubesFound() const
{
    // With no further tubes all_of is true on the empty list, and the sample's detector alone
    // decides.
    return lange_.LangeFound
        && std::all_of(tubeLange_.begin(), tubeLange_.end(),
            [](const LangeDetector& l) { return l.LangeFound; });
}

ScanStepRecords ScanController::Step(const PatchReading& reading, ColorTriple sampleRead,
    int64_t elapsedMs, const MarkerSet& markers)
{
    const ScanDescription& d = session_.Description();
    ScanStepRecords step
        = TakeScanStep(reading, sampleRead, elapsedMs, markers, d.Records, lange_, d.Standard);
    if (!tubeLange_.empty())
        TakeTubeSteps(reading, elapsedMs, markers, d.Records, tubeLange_, d.Standard, step);
    if (d.Thermometer && hooks_.Temperature) {
        // Read once per reading, so the sample and the further tubes carry the same value. A value
        // of 25.4567 becomes 2545.67, rounds to 2546 and is kept as 25.46.
        ReadingTemperature t = hooks_.Temperature();
        // As recorded, so the summary and the file agree to the digit.
        if (t.Celsius)
            t.Celsius = std::round(*t.Celsius * 100) / 100;
        step.Reading.TemperatureC = t.Celsius;
        step.Reading.TemperatureAgeMs = t.AgeMs;
        for (ScanStepRecords& tube : step.Tubes) {
            tube.Reading.TemperatureC = t.Celsius;
            tube.Reading.TemperatureAgeMs = t.AgeMs;
        }
    }
    return step;
}

TickOutcome ScanController::Decide(const ScanStepRecords& step, bool stopOnLange) const
{
    // The sample goes in first and the rest by rising index, which is what lets SampleFound look
    // at the front only. If the sample and Tubes[1] find their points together, Found is 1, 3.
    TickOutcome outcome;
    if (step.Reading.LangeNow)
        outcome.Found.push_back(1);
    for (size_t i = 0; i < step.Tubes.size(); ++i)
        if (step.Tubes[i].Reading.LangeNow)
            outcome.Found.push_back(static_cast<int>(i) + 2);
    // With several tubes the scan waits for the last one's end point.
    outcome.AllFound = AllTubesFound();
    // AllFound stays true after the last find, so a stop choice switched on later takes effect at
    // the next reading decided.
    outcome.Stop = outcome.AllFound && stopOnLange;
    return outcome;
}

void ScanController::Record(const ScanStepRecords& step, const PatchReading& reading)
{
    // Holds the first failure only; later ones do not replace it, and the remaining tubes are
    // still written.
    std::optional<RecordError> failure;
    try {
        recorder_.Write(step, reading);
    } catch (const RecordError& e) {
        failure = e;
    }
    for (size_t i = 0; i < step.Tubes.size() && i < tubeRecorders_.size(); ++i) {
        try {
            tubeRecorders_[i].WriteTube(
                step.Tubes[i], reading.SampleTube(static_cast<int>(i) + 2).Patch);
        } catch (const RecordError& e) {
            if (!failure)
                failure = e;
        }
    }
    if (!failure) {
        // Forgetting the causes lets one be shown again after a recovery: failures at readings 5
        // and 6 show one message, a good reading 7 clears the list, and a failure at 8 is shown
        // anew.
        shownCauses_.clear();
        session_.NoteRecorded();
        return;
    }
    // Comes before the check for a known cause, so a reading whose error is not shown again is
    // still counted as unrecorded.
    session_.NoteUnrecorded(step.Reading.ElapsedMs, failure->Cause());
    if (std::find(shownCauses_.begin(), shownCauses_.end(), failure->Cause()) != shownCauses_.end())
        return;
    shownCauses_.push_back(failure->Cause());
    if (hooks_.ShowRecordErrorLater)
        hooks_.ShowRecordErrorLater(QString::fromUtf8(failure->what()), failure->Cause());
    else if (hooks_.ShowErrorLater)
        hooks_.ShowErrorLater(QString::fromUtf8(failure->what()));
}

void ScanController::Announce(const ScanStepRecords& step, const HeldFrame& frame)
{
    // The frame size and the frame are handed over before session_.Announce, so they are in place
    // when listeners hear of the reading.
    session_.NoteFrameSize(frame.size());
    session_.KeepFrame(frame, step.Reading.LangeNow);
    std::vector<ScanReading> tubes;
    tubes.reserve(step.Tubes.size());
    for (const ScanStepRecords& tube : step.Tubes)
        tubes.push_back(tube.Reading);
    session_.Announce(step.Reading, tubes);
    WatchControls(step.Reading.ElapsedMs);
}

void ScanController::HoldControls(ScanDescription& d)
{
    // An earlier scan's hold gives its settings back before this one reads them.
    ReleaseControls();
    // Without a starter the description's control fields stay as the caller gave them.
    if (!startHold_)
        return;
    hold_ = startHold_();
    d.Controls = hold_->Text();
    d.ControlsHeld = hold_->Held();
    d.ControlsNotHeld = hold_->Problems();
    if (d.ControlsHeld) {
        d.ControlsFrom = hold_->From();
        d.ControlsCamera = hold_->Camera();
    }
}

void ScanController::WatchControls(int64_t elapsedMs)
{
    if (!hold_ || !hold_->Held())
        return;
    for (const ControlChange& change : hold_->Poll(elapsedMs))
        session_.NoteControlChange(change);
}

QString ScanController::ReleaseControls()
{
    if (!hold_)
        return {};
    // The text is taken before the hold is destroyed. With no hold left, a second call returns an
    // empty string.
    const QString problems = hold_->Release();
    hold_.reset();
    return problems;
}

std::optional<uint32_t> ScanController::PauseAfterTick(
    uint32_t tickStart, uint32_t now, int32_t periodSeconds)
{
    // No pending tick and no active schedule means that no scan has begun yet.
    if (!firstTickPending_) {
        if (!schedule_.Active())
            return std::nullopt;
        return schedule_.PauseAfter(tickStart, now);
    }
    firstTickPending_ = false;
    schedule_.Begin(tickStart, periodSeconds);
    // Unsigned subtraction gives the right running time across the counter's wrap: from 4294967290
    // to 10 is 16 ms.
    return FirstTickInterval(periodSeconds, now - tickStart);
}

void ScanController::StartVideo()
{
    // Cleared before the early return, so a scan without video does not report the former scan's
    // file.
    videoPath_.clear();
    const ScanDescription& d = session_.Description();
    if (!videoAsked_ || d.ScanDir.isEmpty() || !hooks_.StartVideo)
        return;
    QString path;
    QString cause;
    // Named after the scan's start, as its report is.
    video_ = hooks_.StartVideo(d.ScanDir, VideoStem(d.Start), &path, &cause);
    if (!video_)
        VideoFailed(path, cause);
    else
        videoPath_ = video_->Path();
}

void ScanController::OfferFrame(const HeldFrame& frame)
{
    if (!video_)
        return;
    // One time serves both Due and Offer, so the frame is stamped with the moment it was judged
    // by.
    const std::chrono::milliseconds elapsed(clock_.ElapsedMs());
    if (video_->Due(elapsed))
        video_->Offer(frame.Image(), elapsed);
    QString cause;
    // Polled on every frame, also when none was due, so a write failure surfaces early. Dropping
    // video_ then makes it reported once and stops further offers.
    if (video_->Poll(&cause))
        return;
    const QString path = video_->Path();
    video_.reset();
    VideoFailed(path, cause);
}

void ScanController::EndVideo()
{
    if (!video_)
        return;
    QString cause;
    const bool written = video_->Finish(&cause);
    const QString path = video_->Path();
    video_.reset();
    if (!written)
        VideoFailed(path, cause);
}

void ScanController::VideoFailed(const QString& path, const QString& cause)
{
    // The RecordError is built only for its wording and is never thrown.
    const QString text = QString::fromUtf8(
        RecordError(QStringLiteral("Не удалось записать видео"), path, cause).what());
    // The preview and the scan go on meanwhile.
    if (hooks_.ShowErrorLater)
        hooks_.ShowErrorLater(text);
}

bool ScanController::End(ScanEnd how)
{
    // Taken before Finish, which ends the session's running state; the answer decides on the
    // scan.ini write and the return value.
    const bool running = session_.Running();
    // The last look at the controls must precede their release, or the restored settings would be
    // read as changes during the scan.
    if (running)
        WatchControls(clock_.ElapsedMs());
    const QString notRestored = ReleaseControls();
    if (!notRestored.isEmpty() && hooks_.ShowErrorLater)
        hooks_.ShowErrorLater(
            QStringLiteral("Не удалось вернуть настройки камеры: %1").arg(notRestored));
    EndVideo();
    session_.Finish(how, clock_.ElapsedMs());
    if (!running)
        return false;
    const ScanDescription& d = session_.Description();
    if (d.ScanDir.isEmpty() || iniSection_.isEmpty())
        return true;
    try {
        ScanEndDetails details;
        details.Unrecorded = session_.Unrecorded();
        details.ControlChanges = session_.ControlChanges();
        details.ControlsNotRestored = notRestored;
        details.TubeReadings = session_.TubeReadings();
        WriteScanEnd(d.ScanDir, iniSection_, d, session_.EndedBy(), session_.EndElapsedMs(),
            session_.Readings(), details);
    } catch (const std::exception& e) {
        Show(QString::fromUtf8(e.what()));
    }
    return true;
}

void ScanController::Show(const QString& text) const
{
    if (hooks_.ShowError)
        hooks_.ShowError(text);
}

void VideoTap::GrabFrame()
{
    inner_.GrabFrame();
}

bool VideoTap::FetchFrame(HeldFrame& target)
{
    // A failed fetch offers nothing, so the video does not get an old or empty target.
    if (!inner_.FetchFrame(target))
        return false;
    scan_.OfferFrame(target);
    return true;
}
