#pragma once

#include "gst/GstHolders.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

// A scan's evidence video: the camera's picture as Matroska with MJPEG frames at the
// camera's frame size. Frames are offered from the window's thread and only queued there;
// GStreamer's own thread encodes and writes them, so an offer never waits. The file is
// written as it goes, in clusters of at most a second and without buffering in the
// process, so a file cut by a crash plays up to its last second.
class VideoRecorder
{
public:
    // At most five frames a second.
    static constexpr std::chrono::milliseconds kSpacing { 200 };
    // How much earlier than its slot a new frame may be seen and still be taken, stamped at
    // its slot: the preview sees a frame only at its ticks, so a 4 fps camera's frames 250 ms
    // apart may be seen less than kSpacing apart and would otherwise be skipped for good.
    static constexpr std::chrono::milliseconds kLeeway { 40 };
    // How long the end waits for the muxer to finish the file.
    static constexpr std::chrono::milliseconds kFinishBound { 2000 };

    // Creates stem + ".mkv" in folder, or under the first free name (" (2)", " (3)", …; never
    // replacing a file, and not through a symbolic link), and starts waiting for frames.
    // Null with the cause in words when the encoder is missing or the file cannot be
    // created; path is the file it tried to create.
    static std::unique_ptr<VideoRecorder> Start(
        const QString& folder, const QString& stem, QString* path, QString* cause);
    // Finishes the file as Finish does.
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Takes frame with the timestamp elapsed (the scan's elapsed time) when kSpacing has
    // passed since the last frame taken; one seen up to kLeeway early is taken too, stamped
    // kSpacing after the last, so frames in the file stay at least kSpacing apart and a slow
    // camera's frames are all kept. The first is always taken. A frame of a size other
    // than the first one's, a null one, one that finds the queue full, and the frame last taken
    // offered again (the same image, as a frozen camera's last frame is: the video then holds
    // it still over the gap) are dropped. A
    // Format_BGR888 frame is wrapped, its pixels shared and kept alive until written; any
    // other format is converted once. True when taken.
    bool Offer(const QImage& frame, std::chrono::milliseconds elapsed);
    // Whether a frame offered at elapsed would be taken by its time, so that a caller holding
    // a raw frame converts it only then.
    bool Due(std::chrono::milliseconds elapsed) const
    {
        return !finished_ && !failed_ && (taken_ == 0 || elapsed - last_ >= kSpacing - kLeeway);
    }
    // False once writing has failed, with the cause in words; it stays false.
    bool Poll(QString* cause);
    // Ends the stream and waits, at most kFinishBound, for the file to be finished; then
    // stops. False, with the cause, when writing failed; a second call does nothing.
    bool Finish(QString* cause);

    const QString& Path() const { return path_; }
    uint64_t Taken() const { return taken_; }

private:
    VideoRecorder() = default;
    void Fail(GstMessage* error);

    QString path_;
    GstPipelinePtr pipeline_;
    GstElement* source_ = nullptr; // owned by the pipeline
    GstBusPtr bus_;
    QSize size_;
    std::chrono::milliseconds last_ { 0 };
    qint64 lastKey_ = 0; // the cache key of the image last taken
    uint64_t taken_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    QString cause_;
};
