#pragma once

#include "capture/FrameFeed.h"
#include "capture/SampleTaker.h"
#include "gst/GstSupport.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

// A video file played as the camera: decoded at its own pace (the sink waits for each
// frame's timestamp, so frames come as a camera's would), at its own frame size. At its
// end it starts again from its beginning when looping (a seek: the count goes on, nothing
// is reported), else it ends as a camera whose stream ended. The path goes to the file
// source as a property, never into a launch description, so no character of it can change
// the pipeline. The bus is read from the caller's own calls; no GLib main loop is needed.
class FileFeed : public FrameFeed
{
public:
    // Opens path and waits, bounded, for it to be ready to play, so that a missing file, one
    // that is not a video, one without a video stream or without a decoder is said at once.
    // Null with the reason as a short Russian sentence naming the file. firstFrame gets a
    // frame only if one is there already.
    static std::unique_ptr<FileFeed> Start(
        const QString& path, bool loop, HeldFrame& firstFrame, QString* problem);
    ~FileFeed() override;

    // Frames are held as decoded, so only what is read of them is converted.
    bool Grab(HeldFrame& frame) override;
    bool Poll(QString* problem) override;
    uint64_t Sequence() const override { return taker_.Sequence(); }
    std::chrono::nanoseconds FrameInterval() const override { return taker_.Interval(); }

    // How often it has started again from its beginning.
    uint64_t Loops() const { return loops_; }

private:
    FileFeed() = default;
    static void PadAdded(GstElement* decoder, GstPad* pad, gpointer self);
    static void NoMorePads(GstElement* decoder, gpointer self);
    void Handle(GstMessage* msg);
    // Handles bus messages, waiting up to wait for the first; false once failed or ended.
    bool Drain(std::chrono::nanoseconds wait);
    void Fail(const QString& problem);
    bool TakeSample(GstSample* sample, HeldFrame& frame);

    QString path_;
    bool loop_ = false;
    GstPipelinePtr pipeline_;
    GstElement* sink_ = nullptr; // owned by the pipeline
    GstBusPtr bus_;
    SampleTaker taker_;
    // Written by the decoder's streaming thread, read after its message on the bus.
    std::atomic<bool> videoLinked_ { false };
    std::atomic<bool> videoUndecodable_ { false };
    bool failed_ = false;
    QString problem_;
    uint64_t loops_ = 0;
    GstWarningsOnce warnings_;
};
