#pragma once

#include "capture/CameraIni.h"
#include "capture/CameraSources.h"
#include "capture/CapturedFrame.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class FrameFeed;

// The capture driver without a window: connects to the source that camera.ini names,
// holds the frame last taken (its frame buffer), takes newer frames and copies the
// buffer into the transfer slot. The feed's faults are read at the caller's own calls;
// a fault leaves the driver unconnected with its reason. One thread, no event loop.
class CaptureDriver
{
public:
    // cameraIni is camera.ini itself or the folder that holds it (empty: the current folder).
    explicit CaptureDriver(const QString& cameraIni);
    ~CaptureDriver();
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
    // Reads what the feed reports now; false when unconnected (a fault has disconnected).
    bool Poll();

    bool Connected() const { return feed_ != nullptr; }
    // The frame in the buffer; empty when there is none.
    const CapturedFrame& Frame() const { return frame_; }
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
    // connect, "Нет новых кадров от камеры" when the last came over a second ago.
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds StallAfter { 1000 };
    QString FrameProblem(Clock::time_point now = Clock::now()) const;

    // The demo camera's scene while the demo is connected; empty otherwise.
    std::optional<DemoParams> DemoSceneParams() const;
    // Changes the running demo's scene; nothing without it. camera.ini is not written.
    void SetDemoSceneParams(const DemoParams& params);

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
    CapturedFrame frame_; // the frame buffer: the frame last taken, held as the feed gave it
    QString problem_;
    uint64_t sequenceBase_ = 0; // frames of the connections before this one
    uint64_t lastSequence_ = 0; // of the frame in the buffer
    Clock::time_point connectedAt_ {};
    Clock::time_point lastFrameAt_ {};
};
