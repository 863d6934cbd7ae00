#include "capture/DemoCamera.h"
#include "measure/ColourScience.h"
#include "measure/Measure.h"
#include "measure/PatchReading.h"
#include "measure/uGBlur.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

namespace {

int Hue360(ColorTriple c)
{
    int32_t hue255 = 0, hue360 = 0;
    RgbToHue(c.R, c.G, c.B, hue255, hue360);
    return hue360;
}

// The lighting limit a scan keeps unless told otherwise.
constexpr double kDemoLimit = 5.0;

bool InLangeWindow(int hue)
{
    return hue >= 21 && hue <= 29;
}

int HueApart(int a, int b)
{
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

ColorTriple Clean(double t, double lange)
{
    const DemoRgb c = DemoSampleColour(t, lange);
    return { c.R, c.G, c.B };
}

// The demo camera on a clock of the test's own, as a reading takes its frames: a grab
// moves on at least a frame and never waits for the wall clock.
class DemoFrames : public FrameSource
{
public:
    explicit DemoFrames(const DemoParams& params, double t = 0)
        : camera_(params, clock_)
    {
        camera_.TakeFirst(frame_);
        At(t);
    }
    // The frame due at scene time t, when t is after the last one taken.
    void At(double t)
    {
        const auto due = std::chrono::nanoseconds(std::llround(t * 1e9));
        if (due <= clock_->Now())
            return;
        clock_->SleepUntil(due);
        camera_.Grab(frame_);
    }
    void GrabFrame() override { camera_.Grab(frame_); }
    bool FetchFrame(HeldFrame& target) override
    {
        target = frame_;
        return true;
    }
    DemoCamera& Camera() { return camera_; }
    SteppedDemoClock& Clock() { return *clock_; }

private:
    std::shared_ptr<SteppedDemoClock> clock_ = std::make_shared<SteppedDemoClock>();
    DemoCamera camera_;
    HeldFrame frame_;
};

// One tick's reading with the markers at their initial places, dragged by (dx, dy).
PatchReading Read(FrameSource& frames, int dx = 0, int dy = 0)
{
    PatchReading r;
    ReadPatches(
        frames, { 152 + dx, 112 + dy }, { 120 + dx, 80 + dy }, { 184 + dx, 80 + dy }, 320, 240, r);
    return r;
}

TEST(DemoColourPath, FromVioletPinkThroughRedIntoTheWindowOnToYellowOrange)
{
    for (double lange : { 10.0, 90.0, 600.0 }) {
        SCOPED_TRACE(lange);
        const int start = Hue360(Clean(0, lange));
        EXPECT_GE(start, 320);
        EXPECT_LE(start, 340);
        // Rising steadily: each hue of the road in its turn, never back.
        const int road[] = { 340, 350, 359, 5, 10, 20, 21, 25, 29, 35, 40 };
        size_t next = 0;
        double last = DemoSampleHue(0, lange);
        std::optional<double> enter;
        double stay = 0;
        const double step = lange / 1000;
        for (double t = 0; t <= 3 * lange; t += step) {
            const double unwrapped = DemoSampleHue(t, lange);
            EXPECT_GE(unwrapped, last);
            last = unwrapped;
            const int hue = Hue360(Clean(t, lange));
            if (next < std::size(road) && HueApart(hue, road[next]) <= 1)
                ++next;
            if (InLangeWindow(hue)) {
                enter = enter.value_or(t);
                stay += step;
            }
        }
        EXPECT_EQ(next, std::size(road));
        ASSERT_TRUE(enter);
        EXPECT_GE(*enter, 0.8 * lange);
        EXPECT_GE(stay, 0.2 * lange);
        EXPECT_NEAR(Hue360(Clean(lange, lange)), 25, 1);
        EXPECT_NEAR(Hue360(Clean(2 * lange, lange)), 40, 1);
        EXPECT_NEAR(Hue360(Clean(50 * lange, lange)), 40, 1);
    }
}

TEST(DemoScene, EveryMarkerReadsNormalUnderNoiseFlickerAndSmallDrags)
{
    for (const DemoParams params : { DemoParams {}, DemoParams { 10, 5, 4 } }) {
        for (double t : { 0.0, 4.0, 10.0, 13.3, 30.0 }) {
            for (int dx : { -8, 0, 8 }) {
                for (int dy : { -8, 0, 8 }) {
                    SCOPED_TRACE(testing::Message()
                        << "noise " << params.Noise << " flicker " << params.Flicker << " t " << t
                        << " drag " << dx << "," << dy);
                    DemoFrames frames(params, t);
                    const PatchReading r = Read(frames, dx, dy);
                    ASSERT_FALSE(r.Failed);
                    EXPECT_EQ(SampleVerdict(r.Sample), QStringLiteral("Норма"));
                    EXPECT_EQ(WhiteVerdict(r.White), QStringLiteral("Норма"));
                    EXPECT_EQ(BlackVerdict(r.Black), QStringLiteral("Норма"));
                    EXPECT_LE(HueApart(Hue360(r.Sample), Hue360(Clean(t, params.LangeSeconds))), 2);
                }
            }
        }
    }
}

TEST(DemoScene, TheStandardTubeBesideTheSampleReadsSalmonAndMeetsTheSampleAtTheLangePoint)
{
    const DemoParams params { 30, 2, 1.5 };
    for (double t : { 0.0, 15.0, 30.0, 45.0, 60.0 }) {
        for (int dx : { -8, 0, 8 }) {
            SCOPED_TRACE(testing::Message() << "t " << t << " drag " << dx);
            DemoFrames frames(params, t);
            PatchReading r;
            // The standard marker's default place, beside the black card.
            ReadPatches(frames, { 152, 112 }, { 120, 80 }, { 184, 80 }, 320, 240, r,
                { { 246 + dx, 112 + dx } });
            ASSERT_EQ(r.Tubes.size(), 1u);
            const ColorTriple standard = r.Tubes[0].Colour;
            EXPECT_TRUE(InLangeWindow(Hue360(standard))) << Hue360(standard);
            EXPECT_EQ(SampleVerdict(standard), QStringLiteral("Норма"));
            const double delta = DeltaE2000(NormaliseByReferences(r.Sample, r.White, r.Black),
                NormaliseByReferences(standard, r.White, r.Black));
            EXPECT_EQ(delta <= 3.0, t == 30.0) << delta;
        }
    }
}

TEST(DemoScene, EachExtraTubeUnderItsDefaultMarkerRunsThroughTheTestOnItsOwnTime)
{
    // The default places of the markers of tubes 2..6.
    const MarkerPos tubes[]
        = { { 24, 176 }, { 64, 176 }, { 104, 176 }, { 196, 176 }, { 282, 176 } };
    DemoParams six { 30, 2, 1.5 };
    six.Tubes = 6;
    for (double t : { 0.0, 24.0, 33.0, 42.0, 51.0, 60.0 }) {
        for (int dx : { -8, 0, 8 }) {
            SCOPED_TRACE(testing::Message() << "t " << t << " drag " << dx);
            std::vector<MarkerPos> dragged;
            for (const MarkerPos& m : tubes)
                dragged.push_back({ m.Left + dx, m.Top + dx });
            DemoFrames frames(six, t);
            PatchReading r;
            ReadPatches(frames, { 152, 112 }, { 120, 80 }, { 184, 80 }, 320, 240, r, dragged);
            EXPECT_EQ(WhiteVerdict(r.White), QStringLiteral("Норма"));
            EXPECT_EQ(BlackVerdict(r.Black), QStringLiteral("Норма"));
            EXPECT_LE(HueApart(Hue360(r.Sample), Hue360(Clean(t, 30))), 2);
            ASSERT_EQ(r.Tubes.size(), 5u);
            for (int n = 2; n <= 6; ++n) {
                const ColorTriple c = r.Tubes[size_t(n - 2)].Colour;
                const double own = DemoTubeLangeSeconds(n, 30);
                EXPECT_EQ(SampleVerdict(c), QStringLiteral("Норма")) << n;
                EXPECT_LE(HueApart(Hue360(c), Hue360(Clean(t, own))), 2) << n;
            }
        }
    }
    // Every tube is at the middle of its window at its own time, and no two share it.
    std::vector<double> times { 30 };
    for (int n = 2; n <= 6; ++n) {
        const double own = DemoTubeLangeSeconds(n, 30);
        EXPECT_NEAR(Hue360(Clean(own, own)), 25, 1);
        for (double other : times)
            EXPECT_GE(std::abs(own - other), 0.1 * 30) << n;
        times.push_back(own);
    }
}

TEST(DemoScene, ExtraTubesLeaveTheSceneOfOneTubeAsItWas)
{
    const DemoParams one { 30, 2, 1.5 };
    DemoParams three = one;
    three.Tubes = 3;
    const QImage a = DemoScene(one).Render(12.0, 360);
    const QImage b = DemoScene(three).Render(12.0, 360);
    int changed = 0;
    for (int y = 0; y < DemoScene::kHeight; ++y)
        for (int x = 0; x < DemoScene::kWidth; ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++changed;
                // Only the two vials and their glass differ.
                ASSERT_TRUE(y >= 290 && x >= 30 && x < 175) << x << "," << y;
            }
    EXPECT_GT(changed, 2 * 50 * 92);
    // A scene told of more tubes later draws them.
    DemoScene later(one);
    later.SetParams(three);
    EXPECT_EQ(later.Render(12.0, 360), b);
}

TEST(DemoScene, AScanMeasuringOnceASecondFindsTheWindowAtTenSeconds)
{
    DemoFrames frames(DemoParams { 10, 2, 1.5 });
    ColorTriple prev;
    std::optional<int> first;
    int inWindow = 0;
    for (int second = 0; second <= 20; ++second) {
        frames.At(second);
        const int hue = Hue360(SmoothSample(Read(frames).Sample, prev));
        if (second == 0) {
            EXPECT_GE(hue, 320);
            EXPECT_LE(hue, 340);
        }
        if (InLangeWindow(hue)) {
            first = first.value_or(second);
            ++inWindow;
        }
    }
    ASSERT_TRUE(first);
    EXPECT_GE(*first, 8);
    EXPECT_GE(inWindow, 2);
}

// With the drift the lamp dims and warms: the white card moves away from its first colour past
// the lighting limit by half of LangeSeconds, before the Lange window, while the sample corrected
// by the cards keeps the clean scene's hue; without it the card stays.
TEST(DemoScene, TheLampsDriftMovesTheCardsAndTheCorrectedSampleHoldsItsHue)
{
    constexpr double kLange = 60;
    for (const bool drift : { false, true }) {
        SCOPED_TRACE(drift ? "drift" : "steady");
        DemoParams params { kLange, 2, 1.5 };
        params.LightDrift = drift;
        DemoFrames frames(params);
        const PatchReading first = Read(frames);
        for (const double share : { 0.25, 0.5, 1.0, 2.0 }) {
            const double t = share * kLange;
            SCOPED_TRACE(t);
            frames.At(t);
            const PatchReading r = Read(frames);
            const double white = DeltaE2000(LevelsOf(first.White), LevelsOf(r.White));
            const DemoRgb clean = DemoSampleColour(t, kLange);
            const double cleanHue = HueOfLevels(NormaliseByReferences(
                { clean.R, clean.G, clean.B }, { 200, 200, 200 }, { 4, 4, 4 }));
            const double corrected = HueOfLevels(NormaliseByReferences(r.Sample, r.White, r.Black));
            EXPECT_LE(HueApart(int(std::lround(corrected)), int(std::lround(cleanHue))), 1);
            if (!drift) {
                EXPECT_LT(white, 1.5) << "flicker and noise only";
                continue;
            }
            EXPECT_EQ(white > kDemoLimit, share >= 0.5) << white;
            if (share >= 1) {
                EXPECT_GT(white, 9);
            }
            if (share == 2) {
                EXPECT_GE(HueApart(Hue360(r.Sample), int(std::lround(cleanHue))), 3)
                    << "the raw yellow-orange follows the warmer lamp";
            }
        }
    }
}

TEST(DemoCamera, ItsFramesFollowItsClockAndGoOnFromTheLastOneOnANewClock)
{
    DemoFrames frames(DemoParams {});
    const DemoScene& scene = frames.Camera().Scene();
    HeldFrame frame;
    ASSERT_TRUE(frames.FetchFrame(frame));
    EXPECT_EQ(frame.Image(), scene.Render(0.0, 0)) << "frame 0 at connect";
    EXPECT_EQ(frames.Camera().Sequence(), 1u);

    // With the clock still, a grab waits for the next frame time: the clock is moved there.
    frames.GrabFrame();
    ASSERT_TRUE(frames.FetchFrame(frame));
    EXPECT_EQ(frame.Image(), scene.Render(1.0 / DemoScene::kFps, 1));
    EXPECT_EQ(
        frames.Clock().Now(), std::chrono::nanoseconds(std::chrono::seconds(1)) / DemoScene::kFps);

    // A second on: the frame due then, the ones between skipped as a camera skips them.
    frames.Clock().Advance(std::chrono::seconds(1));
    frames.GrabFrame();
    ASSERT_TRUE(frames.FetchFrame(frame));
    EXPECT_EQ(frame.Image(), scene.Render(31.0 / DemoScene::kFps, 31));
    EXPECT_EQ(frames.Camera().Sequence(), 3u);

    // Another clock takes over where the scene is; it does not start again.
    frames.Camera().SetClock(std::make_shared<SteppedDemoClock>());
    frames.GrabFrame();
    ASSERT_TRUE(frames.FetchFrame(frame));
    EXPECT_EQ(frame.Image(), scene.Render(32.0 / DemoScene::kFps, 32));
}

TEST(DemoScene, NoiseIsFixedByTheFrameNumberAndTheMarkSitsAwayFromTheMarkers)
{
    const DemoScene scene(DemoParams {});
    const QImage a = scene.Render(1.0, 30);
    EXPECT_EQ(a.size(), QSize(640, 480));
    EXPECT_EQ(a, scene.Render(1.0, 30));
    EXPECT_NE(a, scene.Render(1.0, 31));

    // The "ДЕМО" mark is drawn in red; none of it near the three markers.
    int red = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb c = a.pixel(x, y);
            if (qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90) {
                ++red;
                EXPECT_FALSE(x > 150 && x < 490 && y > 100 && y < 300) << x << "," << y;
            }
        }
    EXPECT_GT(red, 200);
}

} // namespace

// However long the camera ran before a scan, the sample is in the Lange window LangeSeconds after
// the scan's start, at the middle of its test, and the noise goes on from the frames before.
TEST(DemoCamera, ItsSceneStartsAgainWithAScanWhateverTimePassedBefore)
{
    constexpr double kLange = 30;
    for (const double before : { 0.0, 7.5, 26.0, 600.0 }) {
        SCOPED_TRACE(before);
        DemoFrames frames(DemoParams { kLange, 2, 1.5 }, before);
        const uint64_t framesBefore = frames.Camera().Sequence();
        const double start = std::chrono::duration<double>(frames.Clock().Now()).count();
        frames.Camera().RestartScene();
        frames.GrabFrame(); // a reading averages the frame held with a newer one
        const int startHue = Hue360(Read(frames).Sample);
        EXPECT_GE(startHue, 320) << "violet-pink again";
        EXPECT_LE(startHue, 340);
        EXPECT_GT(frames.Camera().Sequence(), framesBefore) << "the frames count on";

        frames.At(start + kLange);
        EXPECT_NEAR(Hue360(Read(frames).Sample), 25, 2);
        frames.At(start + 2 * kLange);
        EXPECT_FALSE(InLangeWindow(Hue360(Read(frames).Sample))) << "past it again";
    }
}
