/*
 * Checks what ReadingEngine adds on top of a single reading: smoothing carried from one reading to
 * the next, and the indices and verdicts drawn from a finished one. A source of flat frames makes
 * the raw colour known in advance, so any difference in the sample comes from the smoothing.
 * Restart and RestartFromNext choose where the smoothing begins, and PrevSample carries it between
 * calls to Read.
 */
#include "measure/ReadingEngine.h"

#include <gtest/gtest.h>

namespace {

// Every fetch hands out one solid frame, or fails.
class SolidSource : public FrameSource
{
public:
    // The pixels are undefined until Paint has run, so a test paints before its first successful
    // fetch.
    QImage Frame { 640, 480, QImage::Format_BGR888 };
    bool Fail = false;
    void Paint(ColorTriple c) { Frame.fill(QColor(c.R, c.G, c.B)); }
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        if (Fail)
            return false;
        target = Frame;
        return true;
    }
};

// All three squares lie well inside a 640 by 480 frame, so no white from outside the frame mixes
// into a reading.
const MarkerSet kMarkers { { 152, 112 }, { 120, 80 }, { 184, 80 } };

TEST(ReadingEngine, SmoothingStartsFromBlackOrFromTheFirstReadingItself)
{
    SolidSource source;
    source.Paint({ 200, 100, 50 });
    const struct
    {
        bool fromFirst;
        // From black, 200, 100, 50 is halved to 100, 50, 25. The next step gives 150, 75 and 37.5,
        // which goes to the even 38. Started from the reading itself, the mean changes nothing.
        ColorTriple first;
        ColorTriple second;
    } cases[] = { { false, { 100, 50, 25 }, { 150, 75, 38 } },
        { true, { 200, 100, 50 }, { 200, 100, 50 } } };
    for (const auto& c : cases) {
        ReadingEngine engine;
        if (c.fromFirst)
            engine.RestartFromNext();
        // A failed reading does not use up the fresh start.
        source.Fail = true;
        PatchReading failed;
        engine.Read(source, kMarkers, { 320, 240 }, failed);
        EXPECT_TRUE(failed.Failed);
        if (!c.fromFirst)
            engine.Restart(); // a failed reading smooths too; start again from black
        source.Fail = false;
        for (ColorTriple want : { c.first, c.second }) {
            PatchReading r;
            ColorTriple read;
            engine.Read(source, kMarkers, { 320, 240 }, r, &read);
            // The optional last argument receives the colour before smoothing, while the reading's
            // Sample holds the smoothed one.
            EXPECT_EQ(read, (ColorTriple { 200, 100, 50 }));
            EXPECT_EQ(r.Sample, want) << c.fromFirst;
            EXPECT_EQ(engine.PrevSample, want);
            // The patch is repainted with the smoothed colour, so what is shown agrees with
            // Sample.
            EXPECT_EQ(r.SamplePatch.pixelColor(8, 8), QColor(want.R, want.G, want.B));
        }
    }
}

TEST(ReadingEngine, IndicesAndVerdictsOfAReading)
{
    const SampleIndices i = ReadingEngine::IndicesOf({ 200, 100, 50 });
    // Red leads and the span is 150, so the hue is 60 * (100 - 50) / 150 = 20. The index is (200 -
    // 100) / 50 * 100 = 200.
    EXPECT_EQ(i.Hue360, 20);
    EXPECT_EQ(i.RgIndex, 200);
    PatchReading r;
    r.Sample = { 200, 100, 50 };
    r.White = { 255, 255, 255 };
    r.Black = { 4, 4, 4 };
    const Verdicts v = ReadingEngine::VerdictsOf(r);
    EXPECT_EQ(v.Sample, SampleVerdict(r.Sample));
    EXPECT_EQ(v.White, WhiteVerdict(r.White));
    EXPECT_EQ(v.Black, BlackVerdict(r.Black));
}

} // namespace
