#pragma once

#include "capture/FrameFeed.h"
#include "capture/SampleTaker.h"
#include "gst/GstSupport.h"

#include <QString>

#include <memory>

// One running capture pipeline: the source, an optional format filter and an appsink
// that holds only the newest raw sample. Frames are converted only when taken. The
// bus is polled from the caller's own calls; no GLib main loop is needed.
class GstFeed : public FrameFeed
{
public:
    struct Options
    {
        QString FilterCaps; // the chosen format, or empty
        QString SinkCaps; // what the program takes, in order of preference
        QString FormatText; // the chosen format in words, for the reason of a refusal
    };

    // Starts source (a fresh element or bin with one free output) without waiting for its
    // first frame: firstFrame gets one only if it is there already. Null with the reason
    // when the source does not start; a fault found later shows in Poll.
    static std::unique_ptr<GstFeed> Start(
        GstElementPtr source, const Options& options, HeldFrame& firstFrame, QString* problem);
    ~GstFeed() override;

    // Handles what the bus holds. False once the source has failed or ended, with the reason.
    bool Poll(QString* problem) override;
    // Waits, bounded by the source's frame interval, for a frame newer than the last one
    // taken: the newest sample, held raw where its format allows. False on timeout or fault;
    // the fault shows in Poll.
    bool Grab(HeldFrame& frame) override;
    uint64_t Sequence() const override { return taker_.Sequence(); }
    std::chrono::nanoseconds FrameInterval() const override { return taker_.Interval(); }

private:
    GstFeed() = default;
    bool TakeSample(GstSample* sample, HeldFrame& frame);
    void Handle(GstMessage* msg);

    GstPipelinePtr pipeline_;
    GstElement* sink_ = nullptr; // owned by the pipeline
    GstBusPtr bus_;
    SampleTaker taker_;
    QString formatText_;
    QString problem_;
    bool failed_ = false;
    GstWarningsOnce warnings_;
};
