/*
 * Checks the demo camera in two layers: the colour path as a pure function of time, then rendered
 * frames in which block means are read back as the measurement would read them. Scan steps through
 * time and finds when a hue enters the Lange window and how long it stays; both layers use it with
 * the same proportions. Hues come from the formula in SceneReading.h, independent of the measuring
 * code.
 */
#include "DemoCamera.h"
#include "SceneReading.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Both ends belong to the window, the same 21 to 29 that the capture window test looks for.
bool InWindow(double hue) { return hue >= 21 && hue <= 29; }

// Where the hue first enters the Lange window and how long it stays, scanning a hue of time.
struct Passage {
    // Stays empty when the window is never reached, which a time of 0 could not express.
    std::optional<double> Enter;
    double Stay = 0;
};

// Stops at the first exit, so a later return to the window would not lengthen the stay. Stay
// counts samples: five hits at a step of 0.1 make 0.5.
template <typename HueAt>
Passage Scan(HueAt hueAt, double until, double step)
{
    Passage p;
    for (double t = 0; t <= until; t += step) {
        if (InWindow(hueAt(t))) {
            if (!p.Enter)
                p.Enter = t;
            p.Stay += step;
        } else if (p.Enter) {
            break;
        }
    }
    return p;
}

Rgb Colour(double t, double lange)
{
    const DemoRgb c = DemoSampleColour(t, lange);
    return { double(c.R), double(c.G), double(c.B) };
}

TEST(DemoColourPath, FromVioletPinkThroughRedIntoTheWindowOnToYellowOrange)
{
    for (double lange : { 10.0, 90.0, 600.0 }) {
        SCOPED_TRACE(lange);
        const double start = Hue(Colour(0, lange));
        EXPECT_GE(start, 320);
        EXPECT_LE(start, 340);
        // Rising steadily: each hue of the road in its turn, never back.
        const double road[] = { 340, 350, 359, 5, 10, 20, 21, 25, 29, 35, 39.5 };
        size_t next = 0;
        double last = DemoSampleHue(0, lange);
        for (double t = 0; t <= 3 * lange; t += lange / 2000) {
            const double unwrapped = DemoSampleHue(t, lange);
            EXPECT_GE(unwrapped, last);
            last = unwrapped;
            double h = Hue(Colour(t, lange));
            // The hue wraps at red. While 359 is still awaited, a hue of 0.5 is taken as 360.5, so
            // it lies 1.5 away and not 358.5.
            if (next < std::size(road) && h < 300 && road[next] > 300)
                h += 360;
            if (next < std::size(road) && std::abs(h - road[next]) < 0.7)
                ++next;
        }
        EXPECT_EQ(next, std::size(road));

        const Passage p = Scan([&](double t) { return Hue(Colour(t, lange)); }, 3 * lange, lange / 1000);
        ASSERT_TRUE(p.Enter);
        EXPECT_GE(*p.Enter, 0.8 * lange);
        EXPECT_GE(p.Stay, 0.2 * lange);
        EXPECT_NEAR(Hue(Colour(lange, lange)), 25, 0.7);
        EXPECT_NEAR(Hue(Colour(2 * lange, lange)), 40, 0.7);
        EXPECT_NEAR(Hue(Colour(50 * lange, lange)), 40, 0.7);
        // Stays clear of 255, where a clipped channel would distort the hue.
        EXPECT_LT(Colour(lange, lange).R, 250);
    }
}

// Every block the measurement might read under a marker dragged a little.
template <typename F>
void ForShiftedBlocks(int left, int top, F f)
{
    for (int dx : { -16, 0, 16 })
        for (int dy : { -16, 0, 16 })
            f(left + dx, top + dy);
}

TEST(DemoScene, CardsAndSampleReadAsTheVerdictsWantUnderNoiseAndFlicker)
{
    for (const DemoParams params : { DemoParams {}, DemoParams { 10, 5, 4 } }) {
        SCOPED_TRACE(testing::Message() << "noise " << params.Noise << " flicker " << params.Flicker);
        const DemoScene scene(params);
        // Thirteen frames, 0 to 84, spread over 30.8 s of scene time, which is three times the
        // Lange time of the second set.
        for (uint64_t n = 0; n < 90; n += 7) {
            const QImage frame = scene.Render(n / 30.0 * 11, n);
            ASSERT_EQ(frame.size(), QSize(640, 480));
            ASSERT_EQ(frame.format(), QImage::Format_BGR888);
            ForShiftedBlocks(kWhiteLeft, kWhiteTop, [&](int x, int y) {
                const Rgb w = BlockMean(frame, x, y);
                EXPECT_GE((w.R + w.G + w.B) / 3, 150);
                EXPECT_LE(std::max({ w.R, w.G, w.B }), 220);
            });
            ForShiftedBlocks(kBlackLeft, kBlackTop, [&](int x, int y) {
                const Rgb b = BlockMean(frame, x, y);
                EXPECT_LE(std::max({ b.R, b.G, b.B }), 10);
            });
            const Rgb clean = Colour(n / 30.0 * 11, params.LangeSeconds);
            ForShiftedBlocks(kSampleLeft, kSampleTop, [&](int x, int y) {
                const Rgb s = BlockMean(frame, x, y);
                EXPECT_LE(std::max({ s.R, s.G, s.B }), 250);
                // Takes the short way round the circle: 359 and 1 are 358 apart by subtraction but
                // 2 by hue.
                const double apart = std::fmod(std::abs(Hue(s) - Hue(clean)), 360.0);
                EXPECT_LE(std::min(apart, 360 - apart), 1.5);
            });
        }
    }
}

TEST(DemoScene, RenderedFramesPassTheWindowAsTheColourPathDoes)
{
    const DemoScene scene(DemoParams { 10, 2, 1.5 });
    uint64_t n = 0;
    // Every frame gets a new number and with it new noise, so the passage must survive noise that
    // changes.
    const Passage p = Scan([&](double t) { return Hue(BlockMean(scene.Render(t, n++), kSampleLeft, kSampleTop)); },
        20, 0.1);
    ASSERT_TRUE(p.Enter);
    // With a Lange time of 10 these are the 0.8 and 0.2 shares of the pure colour path.
    EXPECT_GE(*p.Enter, 8.0);
    EXPECT_GE(p.Stay, 2.0);
}

TEST(DemoScene, NoiseIsFixedByTheFrameNumberAndTheMarkSitsAwayFromTheMarkers)
{
    const DemoScene scene(DemoParams {});
    const QImage a = scene.Render(1.0, 30);
    EXPECT_EQ(a, scene.Render(1.0, 30));
    EXPECT_NE(a, scene.Render(1.0, 31));

    // The "ДЕМО" mark is drawn in red; none of it near the three markers' blocks.
    int red = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb c = a.pixel(x, y);
            if (qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90) {
                ++red;
                EXPECT_FALSE(x > 150 && x < 490 && y > 100 && y < 300) << x << "," << y;
            }
        }
    // Makes sure that a mark was found at all; without one the position check above would pass
    // empty.
    EXPECT_GT(red, 200);
}

} // namespace
