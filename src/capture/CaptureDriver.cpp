/*
 * Runs one connection at a time and moves its frames from the feed to the buffer, and from there
 * to the transfer slot. Connect reads camera.ini, resolves the source and opens the feed; Grab
 * refreshes the buffer, EditCopy fills the slot, and FetchFrame hands the slot's frame to a
 * reading. Faults surface through Poll, which tears the connection down by way of Fail. Frame
 * numbers keep rising across connections, and both the readings and the stall check rely on that.
 */
#include "capture/CaptureDriver.h"

#include "capture/CameraControls.h"
#include "capture/CameraLog.h"
#include "capture/DemoCamera.h"
#include "capture/FeedFactory.h"
#include "capture/FrameFeed.h"
#include "platform/ControlDevice.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace {

const QString kNotConnected = QStringLiteral("Камера не подключена");

} // namespace

CaptureDriver::CaptureDriver(const QString& cameraIni)
    : iniPath_(cameraIni)
    , problem_(kNotConnected)
{
}

CaptureDriver::~CaptureDriver() = default;

void CaptureDriver::Stop()
{
    // Must come before the feed goes, because Sequence() adds the feed's own count. With a base of
    // 120 and a feed at 30 the new base is 150, so the next feed's frame 1 becomes 151. The slot
    // is left alone and keeps its frame until the next EditCopy.
    sequenceBase_ = Sequence();
    feed_.reset();
    frame_ = HeldFrame();
    source_ = ResolvedSource();
}

void CaptureDriver::Fail(const QString& why)
{
    // Stop clears source_, so the reason passed in must not refer to a string inside it.
    Stop();
    problem_ = why;
    CameraLog(QStringLiteral("driver not connected: %1").arg(why));
}

bool CaptureDriver::Poll()
{
    QString why;
    if (feed_ && !feed_->Poll(&why))
        Fail(why);
    return Connected();
}

IniDocument CaptureDriver::LoadIni() const
{
    IniDocument ini;
    QString error;
    if (!ini.Load(iniPath_, &error))
        CameraLog(
            QStringLiteral("%1 could not be read (%2); defaults are used").arg(iniPath_, error));
    return ini;
}

QString CaptureDriver::SaveIni(const IniDocument& ini) const
{
    QString error;
    if (ini.Save(iniPath_, &error))
        return QString();
    CameraLog(QStringLiteral("%1 could not be written: %2").arg(iniPath_, error));
    return QStringLiteral("Не удалось записать %1: %2")
        .arg(QDir::toNativeSeparators(iniPath_), error);
}

void CaptureDriver::Connect(int driverIndex)
{
    // The old feed is destroyed before the new one is opened, so the two never hold a device
    // together.
    Disconnect();
    if (driverIndex != 0) {
        Fail(QStringLiteral("Нет драйвера камеры с номером %1").arg(driverIndex));
        return;
    }
    const IniDocument ini = LoadIni();
    const CameraSettings settings = ReadCameraSettings(ini);
    for (const QString& warning : settings.Warnings)
        CameraLog(warning);
    const ResolvedSource resolved = ResolveSource(settings.Source,
        SourceNeedsCameraList(settings.Source) ? ListCameras() : std::vector<CameraDevice>(),
        QFileInfo(iniPath_).absolutePath());
    QString problem;
    HeldFrame first;
    std::unique_ptr<FrameFeed> feed = OpenFeed(resolved, settings, first, &problem);
    if (!feed) {
        Fail(problem);
        return;
    }
    feed_ = std::move(feed);
    frame_ = std::move(first);
    source_ = resolved;
    // Needs feed_ in place, since the clock is handed to the running feed. The argument is a copy,
    // so passing the member to its own setter does not lose it.
    if (demoClock_)
        SetDemoClock(demoClock_);
    problem_.clear();
    // Set before any stall check can run: until a first frame arrives, FrameProblem counts from
    // this time.
    connectedAt_ = now_();
    NoteFrame();
    CameraLog(QStringLiteral("connected to %1").arg(SourceLogName(source_)));
    if (source_.Kind == SourceKind::Camera && !source_.Camera.Path.isEmpty())
        ApplyControls(ini);
}

void CaptureDriver::ApplyControls(const IniDocument& ini)
{
    // With nothing stored for this camera, its node is not opened at all. Failures further down
    // are logged and leave the connection up.
    if (ini.Keys(ControlsSection(source_.Camera.Key())).isEmpty())
        return;
    QString error;
    const auto device = OpenControlDevice(source_.Camera.Path, &error);
    if (!device) {
        CameraLog(QStringLiteral("%1: stored controls not applied, the node does not open: %2")
                      .arg(source_.Camera.Path, error));
        return;
    }
    for (const QString& line : ApplyStoredControls(*device, ini, source_.Camera.Key()))
        CameraLog(line);
}

void CaptureDriver::Disconnect()
{
    Stop();
    problem_ = kNotConnected;
}

void CaptureDriver::Grab()
{
    if (!Poll())
        return;
    feed_->Grab(frame_);
    NoteFrame();
    // A fault may have come up during the wait; this second look disconnects at once and empties
    // the buffer instead of leaving an old frame in it.
    Poll();
}

void CaptureDriver::NoteFrame()
{
    if (!feed_ || frame_.isNull())
        return;
    const uint64_t sequence = sequenceBase_ + feed_->Sequence();
    // Only a new number moves the time on. A Grab that brought nothing leaves lastFrameAt_ as it
    // was, so the stall time keeps growing.
    if (sequence != lastSequence_) {
        lastSequence_ = sequence;
        lastFrameAt_ = now_();
    }
}

QString CaptureDriver::FrameProblem(Clock::time_point now) const
{
    if (!feed_)
        return QString();
    if (frame_.isNull())
        return now - connectedAt_ >= StallAfter
            ? QStringLiteral("Камера подключена, но не передаёт кадры")
            : QString();
    const auto interval = feed_->FrameInterval();
    // At an interval of 2 s this message holds until 3 s after the last frame; from then on the
    // source counts as stalled.
    if (interval > StallAfter && now - lastFrameAt_ < interval + StallAfter)
        return QStringLiteral("Камера передаёт меньше одного кадра в секунду: измерения по ней "
                              "невозможны");
    return now - lastFrameAt_ >= StallAfter ? QStringLiteral("Нет новых кадров от камеры")
                                            : QString();
}

void CaptureDriver::EditCopy()
{
    // Poll comes first because a fault empties the buffer, and then the slot must be emptied too.
    const bool full = Poll() && !frame_.isNull();
    slotFrame_ = full ? frame_ : HeldFrame();
    slotSequence_ = full ? lastSequence_ : 0;
}

bool CaptureDriver::CopiedFrame(HeldFrame& target, uint64_t* sequence) const
{
    if (slotFrame_.isNull())
        return false;
    target = slotFrame_;
    if (sequence)
        *sequence = slotSequence_;
    return true;
}

bool CaptureDriver::FetchFrame(HeldFrame& target)
{
    EditCopy();
    // Once frame 151 is taken, a second fetch of 151 fails. The slot has been refilled even then,
    // but target is not touched.
    if (slotFrame_.isNull() || slotSequence_ <= lastTaken_)
        return false;
    lastTaken_ = slotSequence_;
    target = slotFrame_;
    return true;
}

QString CaptureDriver::Problem() const
{
    return Connected() ? QString() : problem_;
}

uint64_t CaptureDriver::Sequence() const
{
    return sequenceBase_ + (feed_ ? feed_->Sequence() : 0);
}

std::optional<DemoParams> CaptureDriver::DemoSceneParams() const
{
    // The cast gives null both for another kind of feed and for no feed, so neither needs its own
    // check.
    if (const auto* demo = dynamic_cast<const DemoCamera*>(feed_.get()))
        return demo->Scene().Params();
    return std::nullopt;
}

void CaptureDriver::SetDemoSceneParams(const DemoParams& params)
{
    if (auto* demo = dynamic_cast<DemoCamera*>(feed_.get()))
        demo->Scene().SetParams(params);
}

void CaptureDriver::RestartDemoScene()
{
    if (auto* demo = dynamic_cast<DemoCamera*>(feed_.get()))
        demo->RestartScene();
}

void CaptureDriver::SetDemoClock(std::shared_ptr<DemoClock> clock)
{
    // Kept even when no demo runs, so that Connect can pass it to a later one.
    demoClock_ = std::move(clock);
    if (auto* demo = dynamic_cast<DemoCamera*>(feed_.get()))
        demo->SetClock(demoClock_);
}
