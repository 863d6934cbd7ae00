/*
 * Holds one scan's description, readings, troubles and picture, and tells listeners of changes by
 * signals. Begin clears what the last scan left, the calls during the scan add to it, and Finish
 * closes it; the data stays readable until the next Begin. Members are updated before their signal
 * goes out, so a listener sees the new state.
 */
#include "scan/ScanSession.h"

#include "platform/OsAccount.h"

#include "scan/LangeWindow.h"

bool LangeDetector::Check(int32_t hue360)
{
    return Take(IsLangeHue(hue360));
}

// Check ends here too, so whichever rule finds first uses up the one finding until Restart.
bool LangeDetector::Take(bool found)
{
    if (!found || LangeFound)
        return false;
    LangeFound = true;
    return true;
}

void ScanSession::Begin(const ScanDescription& description)
{
    description_ = description;
    if (description_.Id.isNull())
        description_.Id = QUuid::createUuid();
    if (description_.OsUser.isEmpty())
        description_.OsUser = AccountText(CurrentOsAccount());
    readings_.clear();
    tubeReadings_.assign(description_.Tubes.size(), {});
    unrecorded_.clear();
    controlChanges_.clear();
    recordProblem_.clear();
    running_ = true;
    endElapsedMs_ = 0;
    lastFrame_ = {};
    picture_ = {};
    pictureIsFinding_ = false;
    Q_EMIT Started(description_);
}

void ScanSession::Announce(const ScanReading& reading, const std::vector<ScanReading>& tubes)
{
    readings_.push_back(reading);
    Q_EMIT ReadingTaken(readings_.back());
    // Index 0 is tube 2, hence the + 2 below. Readings beyond the tubes Begin made room for are
    // dropped.
    for (size_t i = 0; i < tubes.size() && i < tubeReadings_.size(); ++i) {
        tubeReadings_[i].push_back(tubes[i]);
        Q_EMIT TubeReadingTaken(static_cast<int>(i) + 2, tubeReadings_[i].back());
    }
}

void ScanSession::NoteUnrecorded(int64_t elapsedMs, const QString& cause)
{
    // Three failures with the same cause give three entries here but one signal.
    unrecorded_.push_back(elapsedMs);
    if (cause == recordProblem_)
        return;
    recordProblem_ = cause;
    Q_EMIT RecordProblemChanged(recordProblem_);
}

void ScanSession::NoteRecorded()
{
    if (recordProblem_.isEmpty())
        return;
    recordProblem_.clear();
    Q_EMIT RecordProblemChanged(recordProblem_);
}

void ScanSession::NoteControlChange(const ControlChange& change)
{
    controlChanges_.push_back(change);
    Q_EMIT ControlChanged(controlChanges_.back());
}

void ScanSession::NoteFrameSize(QSize frame)
{
    if (description_.Frame.isEmpty())
        description_.Frame = frame;
}

void ScanSession::KeepFrame(const HeldFrame& frame, bool finding)
{
    if (pictureIsFinding_)
        return;
    if (finding) {
        picture_ = frame.Image();
        // A frame that converts to a null image does not count as the finding, so later frames are
        // still taken.
        pictureIsFinding_ = !picture_.isNull();
        lastFrame_ = {};
        return;
    }
    lastFrame_ = frame;
}

void ScanSession::Finish(ScanEnd how, int64_t elapsedMs)
{
    if (!running_)
        return;
    // Cleared before Ended goes out, so a listener calling Finish again changes nothing.
    running_ = false;
    if (!pictureIsFinding_)
        picture_ = lastFrame_.Image();
    // The camera's buffer goes back to it.
    lastFrame_ = {};
    end_ = how;
    endElapsedMs_ = elapsedMs;
    Q_EMIT Ended(how, elapsedMs);
}

std::pair<bool, std::optional<VisualMatch>> ScanSession::NoteVisualMatch(
    int tube, const VisualMatch& match)
{
    // Tube 1 is not in Tubes: with two further tubes, 3 is accepted and 4 refused.
    if (!running_ || tube < 1 || size_t(tube - 1) > description_.Tubes.size())
        return { false, std::nullopt };
    // Stamping tube 3 first makes three slots, the first two unset.
    if (description_.Visual.size() < size_t(tube))
        description_.Visual.resize(size_t(tube));
    std::optional<VisualMatch>& slot = description_.Visual[size_t(tube - 1)];
    const std::optional<VisualMatch> replaced = slot;
    slot = match;
    Q_EMIT VisualMatchNoted(tube);
    return { true, replaced };
}
