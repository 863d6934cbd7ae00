#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

// A video file that cannot be opened or decoded; what() is one Russian sentence in UTF-8.
class VideoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Frames of a video file by time, decoding only around the times asked for: each FrameAt
// seeks to the key frame at or before the time and decodes forward to it. Times are
// nanoseconds from the first frame's timestamp. Not for use from two threads at once.
class VideoFrames
{
public:
    // Opens path (any container and codec the installed GStreamer plug-ins decode) and reads
    // its first frame. Throws VideoError.
    explicit VideoFrames(const QString& path);
    ~VideoFrames();
    VideoFrames(const VideoFrames&) = delete;
    VideoFrames& operator=(const VideoFrames&) = delete;

    // The length the file gives, from the first frame on; 0 when it does not say.
    int64_t DurationNs() const { return durationNs_; }

    // The frame shown at t: the last one whose timestamp is at most t, as 24-bit BGR. A null
    // image past the last frame. Throws VideoError when decoding fails.
    QImage FrameAt(int64_t tNs, const std::atomic<bool>* cancel = nullptr);

    // Frames decoded so far, for whoever measures the cost.
    int64_t DecodedFrames() const { return decoded_; }
    // Where the latest frame decoded so far ends, from the first frame on: after FrameAt has
    // found no frame, where the decodable part of the file ends.
    int64_t DecodedEndNs() const { return decodedEndNs_; }

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> p_;
    int64_t firstPts_ = 0;
    int64_t durationNs_ = 0;
    int64_t decoded_ = 0;
    int64_t decodedEndNs_ = 0;
};
