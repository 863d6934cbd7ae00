// The light of a scan: its reference cards against the first reading, through the real
// reading engine and scan step, into scan.ini.
#include "scan/Lighting.h"

#include "scan/ScanController.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"

#include "common/TestFiles.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The markers stand 112 pixels apart, so the 32-pixel cards painted around them neither touch nor
// leave the 320 x 240 frame: the rightmost ends at 264 - 8 + 32 = 288.
const MarkerSet kMarkers { { 152, 112 }, { 40, 112 }, { 264, 112 } };
const QSize kPreview(320, 240);

// Gains per channel. A default Lamp leaves colours as they are, so {} in a list of lamps means the
// steady light.
struct Lamp
{
    double R = 1;
    double G = 1;
    double B = 1;
};

ColorTriple Lit(ColorTriple c, Lamp lamp)
{
    // Products have to stay within 0 to 255, because the cast keeps only the low byte; the gains
    // used here are at most 1. For example 220 at 0.97 is 213.4 and becomes 213.
    const auto scale = [](uint8_t v, double gain) { return uint8_t(std::lround(v * gain)); };
    return { scale(c.R, lamp.R), scale(c.G, lamp.G), scale(c.B, lamp.B) };
}

// A bench with a white card, the sample and a black card under the markers, under a lamp the
// test sets before each reading.
class LampSource : public FrameSource
{
public:
    ColorTriple White { 220, 220, 220 };
    ColorTriple Black { 12, 12, 12 };
    ColorTriple Sample { 200, 120, 60 };
    // Read when a frame is fetched, so it has to be set before the engine reads.
    Lamp Light;

    // Nothing to do ahead of time: the frame is painted in FetchFrame.
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        QImage frame(kPreview, QImage::Format_BGR888);
        // The background ignores the lamp. It would show up in a reading only if a patch reached
        // beyond its card.
        frame.fill(QColor(90, 90, 90));
        QPainter p(&frame);
        const auto card = [&](MarkerPos m, ColorTriple c) {
            const ColorTriple lit = Lit(c, Light);
            // The card starts 8 pixels left of and above the marker and reaches 24 past it, which
            // keeps the marker's corner away from the card's edge.
            p.fillRect(m.Left - 8, m.Top - 8, 32, 32, QColor(lit.R, lit.G, lit.B));
        };
        card(kMarkers.White, White);
        card(kMarkers.Black, Black);
        card(kMarkers.Sample, Sample);
        // Painting has to be over before the image is handed on, so that no painter is still
        // active on it.
        p.end();
        target = frame;
        return true;
    }
};

// Holds copies of what the checks need, since the folder of the scan is gone once RunScan returns.
struct Scan
{
    std::vector<ScanReading> Readings;
    QByteArray Ini;
};

// One reading every 5 s, the lamp of reading i as lamps[i]; the scan recorded in a folder.
Scan RunScan(LampSource& source, const std::vector<Lamp>& lamps, double limit)
{
    // Deletes the folder when the function ends; the return statement reads scan.ini before that
    // happens.
    QTemporaryDir dir;
    ScanController scan;
    ScanDescription d;
    d.Start = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 7));
    d.PeriodSeconds = 5;
    d.Records.IsSaveH360 = true;
    d.Markers = kMarkers;
    d.Preview = kPreview;
    d.LightingLimit = limit;
    // Begin takes the description with its folder, so the folder has to be made and entered first.
    d.ScanDir = scan.MakeFolder(dir.path(), d.Start, d.Records, false);
    scan.Begin(d, false);
    scan.WriteStart();
    ReadingEngine engine;
    engine.RestartFromNext();
    for (size_t i = 0; i < lamps.size(); ++i) {
        // Set before Read, which fetches the frame that this lamp lights.
        source.Light = lamps[i];
        PatchReading reading;
        ColorTriple read;
        engine.Read(source, kMarkers, kPreview, reading, &read);
        // Reading i is placed at i * 5 s, matching PeriodSeconds; the fourth one therefore has
        // 15'000 ms. The step's result then feeds both Record and Announce.
        const ScanStepRecords step = scan.Step(reading, read, int64_t(i) * 5000, kMarkers);
        scan.Record(step, reading);
        scan.Announce(step, reading.Frame);
    }
    // Ended before scan.ini is read, so the checks see a closed section.
    scan.End(ScanEnd::Stopped);
    return { scan.Session().Readings(), ReadAll(ScanIniPath(d.ScanDir)) };
}

// Uses the same Lit as the painted frame, so rounding to whole levels is already part of the
// expected value. It stands for the change against a first reading under steady light.
double CardDelta(ColorTriple card, Lamp lamp)
{
    return DeltaE2000(LevelsOf(card), LevelsOf(Lit(card, lamp)));
}

// Time and size are independent results: the time belongs to the first reading over the limit, the
// size to the largest difference in the whole scan. In the first case the time is 15 s from the
// fourth reading, but the size comes from the darker sixth.
TEST(Lighting, TheFirstReadingOverTheLimitAndTheLargestDeltaEGoIntoScanIni)
{
    const Lamp steady;
    const Lamp dimmer { 0.8, 0.8, 0.8 };
    const Lamp dimmest { 0.7, 0.7, 0.7 };
    const Lamp slightly { 0.97, 0.97, 0.97 };
    const ColorTriple white { 220, 220, 220 };
    const struct
    {
        const char* what;
        std::vector<Lamp> lamps;
        double limit;
        // Empty when no reading goes over the limit.
        std::optional<int64_t> changedMs;
        // Expected even where the limit is not reached, so a small drift is still reported by its
        // size.
        double largest;
    } cases[] = {
        { "a step at the fourth reading, darker still at the sixth",
            { steady, steady, steady, dimmer, dimmer, dimmest }, 5.0, 15'000,
            CardDelta(white, dimmest) },
        { "a step that comes back keeps its time and its size", { steady, dimmer, steady, steady },
            5.0, 5'000, CardDelta(white, dimmer) },
        { "below the limit: only the size", { steady, slightly, slightly }, 5.0, std::nullopt,
            CardDelta(white, slightly) },
        { "the same step under a tighter limit", { steady, slightly, slightly }, 1.0, 5'000,
            CardDelta(white, slightly) },
        { "a steady light", { steady, steady }, 5.0, std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LampSource source;
        const Scan scan = RunScan(source, c.lamps, c.limit);
        // Asserted first because back() below needs a reading.
        ASSERT_EQ(scan.Readings.size(), c.lamps.size());
        EXPECT_EQ(scan.Readings.back().White, Lit(white, c.lamps.back()))
            << "a uniform card reads as painted";
        const LightingChange light = FindLightingChange(scan.Readings, c.limit);
        EXPECT_EQ(light.Changed, c.changedMs.has_value());
        EXPECT_NEAR(light.MaxDeltaE, c.largest, 1e-9);
        // The file holds one decimal, while the computed value above is compared in full.
        const QByteArray deltaKey
            = "LightingDeltaE=" + QByteArray::number(c.largest, 'f', 1) + "\r\n";
        EXPECT_TRUE(scan.Ini.contains(deltaKey)) << scan.Ini.constData();
        if (c.changedMs) {
            EXPECT_EQ(light.ChangedMs, *c.changedMs);
            const QByteArray changed = "LightingChanged="
                + FormatTime(u"HH:mm:ss", *c.changedMs, QLocale::c()).toLatin1() + "\r\n";
            EXPECT_TRUE(scan.Ini.contains(changed)) << scan.Ini.constData();
        } else {
            // Without a change the key is left out altogether and not written empty.
            EXPECT_FALSE(scan.Ini.contains("LightingChanged")) << scan.Ini.constData();
        }
    }
}

TEST(Lighting, TheBlackCardAloneTripsItAndTheTextsSayWhenAndHowMuch)
{
    LampSource source;
    // The white card steady, the black card lit by a second lamp from the fourth reading.
    std::vector<ScanReading> readings(4);
    // Steps of 65 s put the fourth reading at 195 s, which exercises the minutes in the texts:
    // 00:03:15.
    for (size_t i = 0; i < readings.size(); ++i) {
        readings[i].ElapsedMs = int64_t(i) * 65'000;
        readings[i].White = source.White;
        // Only the last reading differs, and the white card adds a difference of zero, so the
        // expected size comes from the black card alone.
        readings[i].Black = i < 3 ? source.Black : ColorTriple { 40, 40, 40 };
    }
    const LightingChange light = FindLightingChange(readings, 5.0);
    ASSERT_TRUE(light.Changed);
    EXPECT_EQ(light.ChangedMs, 195'000);
    const double delta = DeltaE2000(LevelsOf(source.Black), LevelsOf({ 40, 40, 40 }));
    EXPECT_NEAR(light.MaxDeltaE, delta, 1e-9);
    // The decimal comma is expected even under the C locale that is passed to the texts.
    const QString size = QString::number(delta, 'f', 1).replace(u'.', u',');
    EXPECT_EQ(LightingRemark(light, QLocale::c()),
        QStringLiteral("Освещение изменилось: 00:03:15 (ΔE00 = %1)").arg(size));
    EXPECT_EQ(LightingNotice(light, QLocale::c()),
        QStringLiteral("Освещение изменилось в 00:03:15 (ΔE00 = %1)").arg(size));
    // A limit far above the difference leaves Changed false, and the remark is then empty; a scan
    // without readings ends the same way.
    EXPECT_TRUE(LightingRemark(FindLightingChange(readings, 100), QLocale::c()).isEmpty());
    EXPECT_TRUE(LightingRemark(FindLightingChange({}, 5.0), QLocale::c()).isEmpty());
}

// The lamp turns the white card into 220, 176, 132 and the sample into 200, 96, 36. By the usual
// formula the raw hue drops from 25.7 to about 22 degrees, while scaling by the cards brings the
// sample back near 200, 120, 60.
TEST(Lighting, TheCorrectedHueHoldsWhereTheLampWarmsTheRawHue)
{
    LampSource source;
    const Lamp warmer { 1.0, 0.8, 0.6 };
    const Scan scan
        = RunScan(source, { {}, {}, warmer, warmer, warmer, warmer, warmer, warmer }, 5.0);
    ASSERT_EQ(scan.Readings.size(), 8u);
    // The smoothing carries the steady sample on for a few readings; by the last it has gone.
    const ScanReading& before = scan.Readings[1];
    const ScanReading& after = scan.Readings.back();
    EXPECT_GT(std::abs(after.Hue - before.Hue), 3) << "the raw hue moves with the lamp";
    EXPECT_LT(std::abs(after.NormalisedHue - before.NormalisedHue), 1);
    // The allowance of 2.5 levels leaves room for rounding to whole levels and for what remains of
    // the smoothing.
    EXPECT_NEAR(after.Normalised.R, before.Normalised.R, 2.5);
    EXPECT_NEAR(after.Normalised.G, before.Normalised.G, 2.5);
    EXPECT_NEAR(after.Normalised.B, before.Normalised.B, 2.5);
    // The third reading is the first under the warmer lamp: 2 * 5 s = 10 s.
    EXPECT_TRUE(scan.Ini.contains("LightingChanged=00:00:10\r\n")) << scan.Ini.constData();
}

TEST(Lighting, TheLimitIsReadBackFromScanIniAndAMalformedOneIsNone)
{
    // Blanks around the number are ignored, and both comma and point serve as the decimal sign.
    EXPECT_EQ(ParseLightingLimit(QStringLiteral(" 2,5 ")), 2.5);
    EXPECT_EQ(ParseLightingLimit(QStringLiteral("3.25")), 3.25);
    // "inf" and "nan" can pass as numbers in a parser, so being positive and finite has to be
    // required too: no difference would ever exceed such a limit.
    for (const char* text : { "", "0", "-1", "пять", "inf", "nan" })
        EXPECT_FALSE(ParseLightingLimit(QString::fromLatin1(text))) << text;

    QTemporaryDir dir;
    ScanDescription d;
    d.Start = QDateTime(QDate(2024, 5, 17), QTime(9, 0, 0));
    d.LightingLimit = 2.5;
    // Only the start is written, which shows that the limit is already stored there and does not
    // wait for the end of the scan.
    WriteScanStart(dir.path(), d, QStringLiteral("pc 1"));
    const std::vector<ScanIniSection> read = ReadScanIni(dir.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(DescriptionOf(read[0], dir.path()).LightingLimit, 2.5);
    ScanIniSection old = read[0];
    // Taking the value out of a copy imitates a section without the key, and the description then
    // falls back to the default.
    old.LightingLimit.reset();
    EXPECT_EQ(DescriptionOf(old, dir.path()).LightingLimit, kDefaultLightingLimit)
        << "a scan written before the limit existed";
}

} // namespace
