#pragma once

#include "capture/CameraIni.h"
#include "capture/FrameFeed.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// The sample's colour path: violet-pink at the scene's start, the hue rising steadily through
// red into the salmon Lange window (21..29 degrees, centred on 25 at LangeSeconds,
// entered at 0.85 of it and left at 1.15), then on to yellow-orange, where it stays.
// Hue in degrees, counted on past 360 (so 385 is 25 degrees).
double DemoSampleHue(double seconds, double langeSeconds);

struct DemoRgb
{
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
};

// The sample's colour without noise or flicker.
DemoRgb DemoSampleColour(double seconds, double langeSeconds);

// The lamp's drift with [Demo] LightDrift=yes: gains of R, G and B that fall evenly from 1 at
// connect to 0.95, 0.90 and 0.80 at LangeSeconds and stay there, so the whole scene dims and
// warms and the white card passes a ΔE00 of 5 from its first colour by half of LangeSeconds,
// before the sample reaches the Lange window. Without the drift every gain is 1.
struct DemoGain
{
    double R = 1;
    double G = 1;
    double B = 1;
};
DemoGain DemoLightGain(double seconds, const DemoParams& params);
// The standard tube's colour: the salmon the sample shows at LangeSeconds (25 degrees).
DemoRgb DemoStandardColour(double langeSeconds);

// With several demo tubes: the scene time at which tube n (2..6) is at the middle of its Lange
// window, langeSeconds × (0.5 + 0.3 (n − 1)): tube 2 finds before the first tube, the others
// after it, one after another.
double DemoTubeLangeSeconds(int tube, double langeSeconds);

// The synthetic scene: a white card, a black card and the sample tube under the
// markers' initial positions, a tube of the salmon standard beside them under the standard
// marker's, with [Demo] Tubes=N the vials of samples 2..N in a row below the cards under
// their markers' default places, sensor noise, a little flicker and a "ДЕМО" mark.
class DemoScene
{
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kFps = 30;

    // Frame regions, left/top inside, right/bottom outside. Each marker's 16 x 16
    // block (sample 312..328 x 232..248, white 248..264 x 168..184, black
    // 376..392 x 168..184) lies well inside its region.
    struct Box
    {
        int Left, Top, Right, Bottom;
    };
    static constexpr Box kWhiteCard { 176, 96, 285, 281 };
    static constexpr Box kBlackCard { 355, 96, 464, 281 };
    static constexpr Box kLiquid { 291, 130, 349, 440 };
    // Right of the black card, clear of the other markers' blocks; the standard marker's
    // default place (246, 112) reads 500..516 x 232..248 of it.
    static constexpr Box kStandardLiquid { 480, 130, 538, 440 };
    // Samples 2..6, below the cards and clear of both tall tubes: tube n's marker at its
    // default place (24 + 40 (n − 2), 176 for n 2..4; 196, 176 and 282, 176 for 5 and 6) reads
    // the middle 16 x 16 of its vial's liquid, rows 360..376.
    static constexpr Box kTubeLiquids[5] { { 39, 316, 89, 408 }, { 119, 316, 169, 408 },
        { 199, 316, 249, 408 }, { 383, 316, 433, 408 }, { 555, 316, 605, 408 } };

    explicit DemoScene(const DemoParams& params);
    // A new number of tubes draws the still scene anew.
    void SetParams(const DemoParams& params);
    const DemoParams& Params() const { return params_; }

    // Frame number n, taken at seconds after connect; the same n always gives the same noise.
    QImage Render(double seconds, uint64_t frameIndex) const;

private:
    DemoParams params_;
    QImage base_; // the still scene, sample area black, Format_BGR888
    QImage liquidShade_; // per pixel 0..255: how much of the sample colour it shows
    QImage standardShade_; // the same for the standard's colour
    QImage tubeShade_; // the same for the vials of samples 2..N
    QImage tubeIndex_; // per pixel of the vials: which tube (2..6) it belongs to
};

// Where the demo's scene time comes from: the steady clock in the program; a test's
// clock moves when the test says, so a scene can be run through without waiting for it.
class DemoClock
{
public:
    virtual ~DemoClock() = default;
    virtual std::chrono::nanoseconds Now() = 0;
    // Returns once Now() has reached t.
    virtual void SleepUntil(std::chrono::nanoseconds t) = 0;
};

// Wall time: the steady clock.
class SteadyDemoClock : public DemoClock
{
public:
    std::chrono::nanoseconds Now() override;
    void SleepUntil(std::chrono::nanoseconds t) override;
};

// A clock that moves only when moved on; a wait on it moves it straight to its end.
class SteppedDemoClock : public DemoClock
{
public:
    std::chrono::nanoseconds Now() override { return std::chrono::nanoseconds(now_.load()); }
    void SleepUntil(std::chrono::nanoseconds t) override;
    void Advance(std::chrono::nanoseconds by) { now_ += by.count(); }

private:
    std::atomic<int64_t> now_ { 0 };
};

// The demo as a frame source with a 30 fps clock started at connect: a grab waits for
// the next frame time (at most one frame interval) and renders only that frame. The scene's
// time (the sample's colour, the lamp's drift, the further tubes) starts at connect and again
// at each RestartScene. It never fails.
class DemoCamera : public FrameFeed
{
public:
    // Scene time from clock; the steady clock when null.
    explicit DemoCamera(const DemoParams& params, std::shared_ptr<DemoClock> clock = nullptr);
    DemoScene& Scene() { return scene_; }
    const DemoScene& Scene() const { return scene_; }

    // Renders the frame due now into frame; at connect this is frame 0.
    void TakeFirst(HeldFrame& frame);
    // Waits for a frame newer than the last one taken and renders it into frame.
    bool Grab(HeldFrame& frame) override;
    bool Poll(QString*) override { return true; }
    uint64_t Sequence() const override { return delivered_; }
    // Scene time from clock from now on (the steady clock when null), going on from the
    // frame taken last.
    void SetClock(std::shared_ptr<DemoClock> clock);
    // The scene starts again now, as at connect: the next frame shows the scene one frame
    // after its start. Frame numbers (and so the noise) go on; the frame held is not touched.
    void RestartScene();

private:
    DemoScene scene_;
    std::shared_ptr<DemoClock> clock_;
    std::chrono::nanoseconds start_ { 0 };
    uint64_t last_ = 0;
    uint64_t sceneStart_ = 0; // the frame number at which the scene's time was 0
    uint64_t delivered_ = 0;
};
