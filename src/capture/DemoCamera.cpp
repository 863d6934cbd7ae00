/*
 * Draws a synthetic scene and serves it as a 30 fps camera. What stands still is painted once,
 * with the liquids black and their brightness kept in separate shade images; each frame copies
 * that picture, fills the liquids with the colour due at the scene's time, then applies lamp
 * drift, flicker and noise. A frame is thus fixed by its settings, time and number. The camera
 * turns clock readings into frame numbers counted from start_ and takes the scene's time from the
 * distance to sceneStart_; TakeFirst sets both back to frame 0.
 */
#include "capture/DemoCamera.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

// Works on u, the time as a share of langeSeconds (which must be above zero), with one straight
// line for each stretch. Neighbouring lines meet at the same hue, so the colour never jumps. At u
// = 1 the result is 381 + 8 × 0.15 / 0.30 = 385, which is 25 degrees.
double DemoSampleHue(double seconds, double langeSeconds)
{
    const double u = seconds / langeSeconds;
    // 330 -> 381 (21 degrees) by 0.85, -> 389 (29) by 1.15, -> 400 (40) by 1.5, then held.
    if (u <= 0.0)
        return 330.0;
    if (u <= 0.85)
        return 330.0 + 51.0 * u / 0.85;
    if (u <= 1.15)
        return 381.0 + 8.0 * (u - 0.85) / 0.30;
    if (u <= 1.5)
        return 389.0 + 11.0 * (u - 1.15) / 0.35;
    return 400.0;
}

DemoRgb DemoSampleColour(double seconds, double langeSeconds)
{
    // Constant value and saturation: the hue carries the whole test. The brightest
    // channel stays well below the sample's overexposure limit.
    constexpr double value = 205.0;
    constexpr double saturation = 0.45;
    const double h = std::fmod(DemoSampleHue(seconds, langeSeconds), 360.0);
    const double max = value;
    const double min = value * (1.0 - saturation);
    const double d = max - min;
    double r, g, b;
    // Hue to RGB by sixths of the circle. Hue 385 was brought back to 25 above, so sector is
    // 0.417, r = 205, g = 112.75 + 92.25 × 0.417 = 151 and b = 113 after rounding.
    const double sector = h / 60.0;
    const int i = int(std::floor(sector)) % 6;
    const double f = sector - std::floor(sector);
    switch (i) {
    case 0:
        r = max;
        g = min + d * f;
        b = min;
        break;
    case 1:
        r = max - d * f;
        g = max;
        b = min;
        break;
    case 2:
        r = min;
        g = max;
        b = min + d * f;
        break;
    case 3:
        r = min;
        g = max - d * f;
        b = max;
        break;
    case 4:
        r = min + d * f;
        g = min;
        b = max;
        break;
    default:
        r = max;
        g = min;
        b = max - d * f;
        break;
    }
    auto q = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return { q(r), q(g), q(b) };
}

DemoGain DemoLightGain(double seconds, const DemoParams& params)
{
    if (!params.LightDrift)
        return {};
    const double share = std::clamp(seconds / params.LangeSeconds, 0.0, 1.0);
    return { 1 - 0.05 * share, 1 - 0.10 * share, 1 - 0.20 * share };
}

DemoRgb DemoStandardColour(double langeSeconds)
{
    // Read from the sample's own path, so the standard still matches the sample at langeSeconds
    // when that path is changed.
    return DemoSampleColour(langeSeconds, langeSeconds);
}

double DemoTubeLangeSeconds(int tube, double langeSeconds)
{
    // The factor is 0.8 for tube 2, 1.1 for tube 3 and 2.0 for tube 6. Render passes the result on
    // as langeSeconds, which stretches the tube's whole colour path.
    return langeSeconds * (0.5 + 0.3 * (tube - 1));
}

namespace {

using Box = DemoScene::Box;

// The glass: walls around the liquid, empty above it from top down, a rounded foot.
void DrawGlass(QPainter& p, const Box& liquid, int top = 70)
{
    p.setBrush(QColor(168, 170, 172));
    p.drawRoundedRect(
        QRect(liquid.Left - 3, top, liquid.Right - liquid.Left + 6, liquid.Bottom - top + 24), 30,
        30);
    p.setBrush(QColor(146, 144, 140));
    p.drawRect(QRect(liquid.Left, top, liquid.Right - liquid.Left, liquid.Top - top));
    p.setBrush(QColor(228, 230, 232));
    p.drawRect(QRect(liquid.Left - 5, top - 6, liquid.Right - liquid.Left + 10, 6));
}

// The liquid of a tube: near the glass it darkens a little, which scales all channels alike
// and so keeps the hue. Its pixels go black in scene and get their share in shade (made
// empty first when it is null, so several tubes can share one).
void ShadeLiquid(const Box& liquid, QImage& scene, QImage& shade)
{
    if (shade.isNull()) {
        shade = QImage(DemoScene::kWidth, DemoScene::kHeight, QImage::Format_Grayscale8);
        shade.fill(0);
    }
    const int width = liquid.Right - liquid.Left;
    // The foot is a half disc of radius width / 2 around row footTop: for the sample tube, 58 wide
    // and ending at 440, radius 29 around row 411. Pixels outside it are skipped and keep the
    // glass painted there.
    const int footTop = liquid.Bottom - width / 2;
    for (int y = liquid.Top; y < liquid.Bottom + width / 2; ++y) {
        uint8_t* row = shade.scanLine(y);
        for (int x = liquid.Left; x < liquid.Right; ++x) {
            const double cx = x + 0.5 - (liquid.Left + liquid.Right) / 2.0;
            if (y >= footTop) {
                const double cy = y + 0.5 - footTop;
                if (cx * cx + cy * cy > (width / 2.0) * (width / 2.0))
                    continue;
            }
            // A pixel at the wall gets 0.8, stored as 204, one 4 pixels in gets 0.9, and at 8 the
            // ramp meets 1.0 without a step. The level is never 0, which lets Render take a
            // nonzero shade as the mark of liquid.
            const double edge = std::min(x - liquid.Left, liquid.Right - 1 - x);
            const double level = edge >= 8 ? 1.0 : 0.8 + 0.025 * edge;
            row[x] = uint8_t(std::lround(255.0 * level));
            scene.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
}

void Fill(QImage& image, const Box& box, QColor colour)
{
    QPainter p(&image);
    p.fillRect(QRect(QPoint(box.Left, box.Top), QPoint(box.Right - 1, box.Bottom - 1)), colour);
}

// Mixes the bits so that neighbouring frame numbers start their noise from unrelated states. Each
// step can be undone, so two inputs never share a result.
uint64_t SplitMix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

DemoScene::DemoScene(const DemoParams& params)
    : params_(params)
{
    // The inner block ends the painter before Fill opens its own: Qt allows one active painter on
    // an image at a time. Cards and liquids come afterwards because they cover their shadows and
    // glass.
    QImage scene(kWidth, kHeight, QImage::Format_RGB32);
    {
        QPainter p(&scene);
        // A lab bench under a warm lamp: lighter at the top.
        QLinearGradient bench(0, 0, 0, kHeight);
        bench.setColorAt(0.0, QColor(128, 122, 112));
        bench.setColorAt(1.0, QColor(86, 80, 72));
        p.fillRect(scene.rect(), bench);
        p.setPen(Qt::NoPen);
        // Soft shadows under the cards and the tube.
        p.fillRect(QRect(kWhiteCard.Left + 5, kWhiteCard.Top + 6,
                       kWhiteCard.Right - kWhiteCard.Left, kWhiteCard.Bottom - kWhiteCard.Top),
            QColor(60, 56, 50));
        p.fillRect(QRect(kBlackCard.Left + 5, kBlackCard.Top + 6,
                       kBlackCard.Right - kBlackCard.Left, kBlackCard.Bottom - kBlackCard.Top),
            QColor(60, 56, 50));
        DrawGlass(p, kLiquid);
        DrawGlass(p, kStandardLiquid);
        for (int n = 2; n <= params_.Tubes; ++n)
            DrawGlass(p, kTubeLiquids[n - 2], kTubeLiquids[n - 2].Top - 20);

        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(40);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(230, 40, 40));
        p.drawText(
            QRect(16, 12, 200, 56), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ДЕМО"));
        p.setPen(QColor(240, 240, 240));
        font.setPixelSize(14);
        font.setBold(false);
        p.setFont(font);
        p.drawText(QRect(16, 440, 608, 30), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Демо-камера: это не измерение"));
    }
    Fill(scene, kWhiteCard, QColor(200, 200, 200));
    Fill(scene, kBlackCard, QColor(4, 4, 4));

    ShadeLiquid(kLiquid, scene, liquidShade_);
    ShadeLiquid(kStandardLiquid, scene, standardShade_);
    tubeIndex_ = QImage(kWidth, kHeight, QImage::Format_Grayscale8);
    tubeIndex_.fill(0);
    for (int n = 2; n <= params_.Tubes; ++n) {
        const Box& liquid = kTubeLiquids[n - 2];
        ShadeLiquid(liquid, scene, tubeShade_);
        for (int y = liquid.Top; y < liquid.Bottom + (liquid.Right - liquid.Left) / 2; ++y)
            for (int x = liquid.Left; x < liquid.Right; ++x)
                tubeIndex_.scanLine(y)[x] = uint8_t(n);
    }
    // Without vials no ShadeLiquid call has made this image, but Render reads a row of it for each
    // y, so it must exist and be all 0.
    if (tubeShade_.isNull()) {
        tubeShade_ = QImage(kWidth, kHeight, QImage::Format_Grayscale8);
        tubeShade_.fill(0);
    }
    base_ = scene.convertToFormat(QImage::Format_BGR888);
}

void DemoScene::SetParams(const DemoParams& params)
{
    // The still images depend on Tubes alone; the other settings are read at each Render, so
    // storing them is enough.
    if (params.Tubes != params_.Tubes)
        *this = DemoScene(params);
    else
        params_ = params;
}

QImage DemoScene::Render(double seconds, uint64_t frameIndex) const
{
    QImage frame = base_.copy();
    if (frame.isNull())
        return frame;
    const DemoRgb sample = DemoSampleColour(seconds, params_.LangeSeconds);
    const uint8_t sampleBgr[3] = { sample.B, sample.G, sample.R };
    const DemoRgb standard = DemoStandardColour(params_.LangeSeconds);
    const uint8_t standardBgr[3] = { standard.B, standard.G, standard.R };
    std::array<std::array<uint8_t, 3>, DemoParams::kMaxDemoTubes + 1> tubeBgr {};
    for (int n = 2; n <= params_.Tubes; ++n) {
        const DemoRgb c = DemoSampleColour(seconds, DemoTubeLangeSeconds(n, params_.LangeSeconds));
        tubeBgr[size_t(n)] = { c.B, c.G, c.R };
    }

    // Flicker: a slow beat of the lamp against the sensor, one brightness factor a frame.
    const double flicker = 1.0
        + params_.Flicker / 100.0
            * (0.7 * std::sin(2.0 * M_PI * 1.3 * seconds)
                + 0.3 * std::sin(2.0 * M_PI * 4.1 * seconds + 1.0));
    // The lamp's drift scales each channel of the whole scene, in the frame's B, G, R order.
    const DemoGain gain = DemoLightGain(seconds, params_);
    const double gains[3] = { gain.B, gain.G, gain.R };
    // Tables replace floating-point work at each pixel: 200 with flicker 1.01 and gain 0.80
    // becomes 162. Entries may pass 255, hence 16 bits and a clamp only once the noise is added.
    std::array<std::array<int16_t, 256>, 3> scaled;
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            scaled[size_t(c)][size_t(v)] = int16_t(std::lround(v * flicker * gains[c]));

    // Noise: the sum of two uniform bytes, scaled to the asked standard deviation.
    std::array<int8_t, 512> noise;
    // The sum s runs from 0 to 510 around 255 with a deviation of about 104.5. With Noise at 2, a
    // sum of 359 lies 104 above the middle and adds 2.
    const double perStep = params_.Noise / 104.5;
    for (int s = 0; s < 512; ++s)
        noise[size_t(s)] = int8_t(std::clamp(std::lround((s - 255) * perStep), -127L, 127L));

    uint64_t state = SplitMix(frameIndex ^ 0x5DEECE66Dull);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* px = frame.scanLine(y);
        const uint8_t* shade = liquidShade_.constScanLine(y);
        const uint8_t* standardShade = standardShade_.constScanLine(y);
        const uint8_t* tubeShade = tubeShade_.constScanLine(y);
        const uint8_t* tubeIndex = tubeIndex_.constScanLine(y);
        for (int x = 0; x < kWidth; ++x, px += 3) {
            // Adding 127 before the division rounds to the nearest value: colour 151 at shade 204
            // gives 121. The liquid then passes through the same gain and noise as the rest of the
            // scene.
            if (shade[x])
                for (int c = 0; c < 3; ++c)
                    px[c] = uint8_t((sampleBgr[c] * shade[x] + 127) / 255);
            else if (standardShade[x])
                for (int c = 0; c < 3; ++c)
                    px[c] = uint8_t((standardBgr[c] * standardShade[x] + 127) / 255);
            else if (tubeShade[x])
                for (int c = 0; c < 3; ++c)
                    px[c] = uint8_t((tubeBgr[tubeIndex[x]][size_t(c)] * tubeShade[x] + 127) / 255);
            // The generator steps once for each pixel, liquid or not, so the noise at a place
            // depends only on the frame number and the Noise setting. Each channel uses the next
            // 16 bits, adding their two bytes to get its index.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            uint64_t bits = state;
            for (int c = 0; c < 3; ++c, bits >>= 16) {
                const int n = noise[size_t((bits & 0xFF) + ((bits >> 8) & 0xFF))];
                px[c] = uint8_t(std::clamp(scaled[size_t(c)][px[c]] + n, 0, 255));
            }
        }
    }
    return frame;
}

std::chrono::nanoseconds SteadyDemoClock::Now()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

void SteadyDemoClock::SleepUntil(std::chrono::nanoseconds t)
{
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(t)));
}

void SteppedDemoClock::SleepUntil(std::chrono::nanoseconds t)
{
    // Time only moves forward here: a t already passed changes nothing. A failed exchange reloads
    // now, so an Advance from another thread is not overwritten by an earlier time.
    int64_t now = now_.load();
    while (now < t.count() && !now_.compare_exchange_weak(now, t.count())) { }
}

namespace {

constexpr std::chrono::nanoseconds kFrameInterval
    = std::chrono::nanoseconds(std::chrono::seconds(1)) / DemoScene::kFps;

} // namespace

DemoCamera::DemoCamera(const DemoParams& params, std::shared_ptr<DemoClock> clock)
    : scene_(params)
    , clock_(clock ? std::move(clock) : std::make_shared<SteadyDemoClock>())
    , start_(clock_->Now())
{
}

void DemoCamera::SetClock(std::shared_ptr<DemoClock> clock)
{
    clock_ = clock ? std::move(clock) : std::make_shared<SteadyDemoClock>();
    // Makes the new clock's present the time of frame last_, so the next frame is one interval
    // away whatever the two clocks read.
    start_ = clock_->Now() - int64_t(last_) * kFrameInterval;
}

void DemoCamera::TakeFirst(HeldFrame& frame)
{
    start_ = clock_->Now();
    last_ = 0;
    sceneStart_ = 0;
    delivered_ = 1;
    frame = scene_.Render(0.0, 0);
}

bool DemoCamera::Grab(HeldFrame& frame)
{
    // Whole intervals since start_. A late caller gets the newest frame and those between are
    // skipped: after frame 4, a grab 210 ms from start_ gives frame 6. An early caller waits for
    // last_ + 1, so a number is not given twice.
    uint64_t due = uint64_t((clock_->Now() - start_) / kFrameInterval);
    if (due <= last_) {
        due = last_ + 1;
        clock_->SleepUntil(start_ + int64_t(due) * kFrameInterval);
    }
    last_ = due;
    // Counts frames handed out, so skipped frame numbers leave no gap in Sequence().
    ++delivered_;
    frame = scene_.Render(double(due - sceneStart_) / DemoScene::kFps, due);
    return true;
}

void DemoCamera::RestartScene()
{
    // Frame last_ is now: the grabs go on from its number at the scene's time 0.
    start_ = clock_->Now() - int64_t(last_) * kFrameInterval;
    sceneStart_ = last_;
}
