#pragma once

#include "capture/CameraIni.h"
#include "capture/CameraSources.h"
#include "measure/FrameSource.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class DemoClock;
class FrameFeed;

// The capture driver without a window: connects to the source that camera.ini names,
// holds the frame last taken (its frame buffer), takes newer frames and copies the
// buffer into its transfer slot, the program's own stand-in for the clipboard (the
// desktop's is never touched). It is the readings' frame source: a reading's fetch is an
// edit-copy and a read of the slot, and fails unless the frame is newer than the last one
// a reading took, so a camera that stops sending never gives a reading. The feed's faults
// are read at the caller's own calls; a fault leaves the driver unconnected with its
// reason. One thread, no event loop.
class CaptureDriver : public FrameSource
{
public:
    // cameraIni is the path of camera.ini (the data folder's settings name it).
    explicit CaptureDriver(const QString& cameraIni);
    ~CaptureDriver() override;
    CaptureDriver(const CaptureDriver&) = delete;
    CaptureDriver& operator=(const CaptureDriver&) = delete;

    // Disconnects, reads camera.ini and starts its source with its first frame; only driver 0
    // exists. A source that does not run leaves the driver unconnected, Problem() saying why.
    void Connect(int driverIndex);
    // Stops the feed and empties the buffer; Problem() becomes "Камера не подключена".
    void Disconnect();
    // Waits, bounded, for a frame newer than the one in the buffer; the buffer stays as it
    // was when none comes. Does nothing when unconnected.
    void Grab();
    // The buffer into the transfer slot; unconnected or without a frame, the slot is emptied.
    void EditCopy();
    // The frame in the transfer slot, by reference (nothing is copied or converted), with its
    // number in the sequence when sequence is given. False, leaving both as they were, when
    // the slot is empty.
    bool CopiedFrame(HeldFrame& target, uint64_t* sequence = nullptr) const;

    // The readings' fetches: Grab, and EditCopy with the slot's frame when it is newer than
    // the last one a reading took (which it then is); never a pump.
    void GrabFrame() override { Grab(); }
    bool FetchFrame(HeldFrame& target) override;
    // The number of the frame the last reading took; 0 before one on this driver.
    uint64_t LastReadingSequence() const { return lastTaken_; }
    // Reads what the feed reports now; false when unconnected (a fault has disconnected).
    bool Poll();

    bool Connected() const { return feed_ != nullptr; }
    // The frame in the buffer; empty when there is none.
    const HeldFrame& Frame() const { return frame_; }
    // The buffer holds a frame of this connection.
    bool HasFrame() const { return feed_ && !frame_.isNull(); }
    // The size of the frame in the buffer; empty without one.
    QSize FrameSize() const { return HasFrame() ? frame_.size() : QSize(); }
    // Why the driver is not connected, as a short Russian sentence; empty when connected.
    QString Problem() const;
    // What is connected: its kind, the camera, the launch description. Kind is Missing and
    // the rest empty when unconnected.
    const ResolvedSource& Source() const { return source_; }
    // The number of the frame in the buffer, counted over every connection of this driver,
    // so a frame is never taken for one of an earlier connection; 0 before the first frame.
    uint64_t Sequence() const;

    // A connected source that sends no frames, in words for the preview: empty while frames
    // come, "Камера подключена, но не передаёт кадры" when none has come a second after the
    // connect, "Нет новых кадров от камеры" when the last came over a second ago. A source whose
    // frames come over a second apart (by their own timestamps) is said to be too slow as long
    // as its next frame may still come.
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds StallAfter { 1000 };
    QString FrameProblem(Clock::time_point now) const;
    QString FrameProblem() const { return FrameProblem(now_()); }
    // Where the times of the connect and of each new frame come from: the steady clock
    // unless a test moves its own on.
    void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

    // The demo camera's scene while the demo is connected; empty otherwise.
    std::optional<DemoParams> DemoSceneParams() const;
    // Changes the running demo's scene; nothing without it. camera.ini is not written.
    void SetDemoSceneParams(const DemoParams& params);
    // The demo's scene starts again now (its sample back at the start of the test), as at a
    // connect: the window calls it at each scan's start. Nothing without the demo.
    void RestartDemoScene();
    // The clock the demo's scene time comes from, now and at every later connect; the scene
    // goes on from the frame it showed last. Null gives back the steady clock's pace.
    void SetDemoClock(std::shared_ptr<DemoClock> clock);

    const QString& IniPath() const { return iniPath_; }
    // camera.ini as it is now; an unreadable file is logged and read as empty.
    IniDocument LoadIni() const;
    // Empty on success, else the sentence the dialogs show ("Не удалось записать ...").
    QString SaveIni(const IniDocument& ini) const;

private:
    void Stop();
    void Fail(const QString& why);
    void ApplyControls(const IniDocument& ini);
    // Notes when the buffer holds a frame it did not hold before.
    void NoteFrame();

    QString iniPath_;
    std::unique_ptr<FrameFeed> feed_;
    ResolvedSource source_;
    HeldFrame frame_; // the frame buffer: the frame last taken, held as the feed gave it
    HeldFrame slotFrame_; // the transfer slot: what the last edit-copy put there
    uint64_t slotSequence_ = 0; // of the frame in the slot; 0 when it is empty
    uint64_t lastTaken_ = 0; // of the frame the last reading took
    std::shared_ptr<DemoClock> demoClock_;
    QString problem_;
    uint64_t sequenceBase_ = 0; // frames of the connections before this one
    uint64_t lastSequence_ = 0; // of the frame in the buffer
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    Clock::time_point connectedAt_ {};
    Clock::time_point lastFrameAt_ {};
};
