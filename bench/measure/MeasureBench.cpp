/*
 * Times the blur of a 16 x 16 patch and the reading of three patches from frames held in memory.
 * The blur is also compared with a reference implementation before and after its timed loop, and a
 * difference fails the benchmark instead of giving a time. The pictures are random but come from
 * fixed seeds, so repeated runs work on the same pixels. For the reading, a two-frame source
 * stands in for the camera and is rewound before each pass.
 */
#include "ReferenceBlur.h"
#include "measure/PatchReading.h"
#include "measure/uGBlur.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

// Fills the three bytes of each pixel and leaves any padding at the end of a row alone.
QImage RandomImage(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    QImage image(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            image.scanLine(y)[x] = static_cast<uint8_t>(byte(rng));
    return image;
}

// Blurs a copy of the original with the reference and asks for exact equality, with no tolerance
// for rounding.
bool SameAsReference(const QImage& original, const QImage& blurred)
{
    QImage expected = original.copy();
    reference::Blur(expected, 10);
    return expected == blurred;
}

void BM_GBlur16x16(benchmark::State& state)
{
    // Two hundred different patches are checked ahead of the timed loop, so the checks cost the
    // result nothing.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const QImage original = RandomImage(16, 16, seed);
        QImage blurred = original.copy();
        GBlur(blurred, 10);
        if (!SameAsReference(original, blurred)) {
            state.SkipWithError("GBlur differs from the literal algorithm");
            return;
        }
    }
    const QImage original = RandomImage(16, 16, 4242);
    QImage patch = original.copy();
    for (auto _ : state) {
        // Restoring the 768 bytes costs next to nothing beside the blur.
        std::memcpy(
            patch.bits(), original.constBits(), static_cast<size_t>(original.sizeInBytes()));
        GBlur(patch, 10);
        benchmark::DoNotOptimize(patch.constBits());
    }
    // Checks the patch left by the last timed pass, which also shows that restoring it in place
    // worked.
    if (!SameAsReference(original, patch))
        state.SkipWithError("GBlur differs from the literal algorithm");
}
BENCHMARK(BM_GBlur16x16)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// Two frames from memory: shared hands over the held frame without a copy, so only the
// reading is timed; copied makes a deep copy per fetch, as the camera's transfer does.
class MemorySource : public FrameSource
{
public:
    MemorySource(QImage first, QImage second, bool deepCopy)
        : frames_ { std::move(first), std::move(second) }
        , deepCopy_(deepCopy)
    {
    }
    // Selects the second frame and stays there however often it is called; only Rewind() goes back
    // to the first.
    void GrabFrame() override { next_ = 1; }
    bool FetchFrame(HeldFrame& target) override
    {
        // A deep copy of a 1920 x 1080 frame moves 1920 * 1080 * 3 = 6220800 bytes per fetch.
        target = deepCopy_ ? frames_[next_].copy() : frames_[next_];
        return true;
    }
    void Rewind() { next_ = 0; }

private:
    QImage frames_[2];
    bool deepCopy_;
    int next_ = 0;
};

void BM_ReadPatches(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const bool deepCopy = state.range(2) != 0;
    MemorySource source(RandomImage(w, h, 1), RandomImage(w, h, 2), deepCopy);
    PatchReading reading;
    for (auto _ : state) {
        // Without this, a pass after a grab would start on the second frame and never see the
        // first.
        source.Rewind();
        ReadPatches(source, { 152, 112 }, { 40, 20 }, { 260, 200 }, 320, 240, reading);
        benchmark::DoNotOptimize(reading.Sample);
    }
    if (reading.Failed)
        state.SkipWithError("a transfer failed");
    state.SetLabel(deepCopy ? "copied" : "shared");
}
BENCHMARK(BM_ReadPatches)
    ->Args({ 640, 480, 0 })
    ->Args({ 640, 480, 1 })
    ->Args({ 1920, 1080, 0 })
    ->Args({ 1920, 1080, 1 })
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
