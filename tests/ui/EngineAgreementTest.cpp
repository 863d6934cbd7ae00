// The reading engine alone, fed the frames a scanning window reads, gives the window's
// readings, hues, Lange reading and verdicts.
#include "ScanTestSupport.h"
#include "measure/ReadingEngine.h"
#include "scan/ScanSession.h"

#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>

#include <vector>

namespace {

// One scanning tick: the frames its two fetches return (the second may differ), or a
// failed fetch.
struct Step
{
    ColorTriple Sample;
    ColorTriple Sample2;
    bool Fail = false;
    int Noise = 0; // per-pixel noise of this many levels
};

// Serves the steps' frames in order: two per reading.
class StepSource : public FrameSource
{
public:
    std::vector<QImage> Frames;
    std::vector<bool> Fails;
    size_t Next = 0;
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        const size_t i = Next++;
        if (i >= Frames.size() || Fails[i])
            return false;
        target = Frames[i];
        return true;
    }
};

QImage Noisy(QImage frame, int noise, uint32_t seed)
{
    if (noise == 0)
        return frame;
    QRandomGenerator random(seed);
    for (int y = 0; y < frame.height(); ++y) {
        uchar* row = frame.scanLine(y);
        for (int x = 0; x < frame.width() * 3; ++x)
            row[x] = uchar(std::clamp(int(row[x]) + random.bounded(-noise, noise + 1), 0, 255));
    }
    return frame;
}

StepSource SourceFor(const std::vector<Step>& steps)
{
    StepSource s;
    uint32_t seed = 1;
    for (const Step& step : steps) {
        for (ColorTriple c : { step.Sample, step.Sample2 }) {
            s.Frames.push_back(
                Noisy(Scene(c, { 230, 225, 220 }, { 12, 10, 9 }), step.Noise, seed++));
            s.Fails.push_back(step.Fail);
        }
    }
    return s;
}

struct Case
{
    const char* Name;
    std::vector<Step> Steps;
};

class EngineAgreement : public ScanTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(EngineAgreement, TheEngineAloneReadsWhatTheWindowRecords)
{
    const std::vector<Step>& steps = GetParam().Steps;
    StepSource windowSource = SourceFor(steps);
    form->FrameSourceOverride = &windowSource;
    std::vector<ScanReading> announced;
    QObject::connect(&form->Scan.Session(), &ScanSession::ReadingTaken,
        [&](const ScanReading& r) { announced.push_back(r); });
    form->Engine.Restart();
    Start();

    StepSource engineSource = SourceFor(steps);
    ReadingEngine engine;
    LangeDetector lange;
    const MarkerSet markers = form->Markers();
    size_t seen = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        form->Timer1Timer();
        PatchReading reading;
        ColorTriple read;
        engine.Read(engineSource, markers, QSize(320, 240), reading, &read);
        if (reading.Failed) {
            EXPECT_EQ(announced.size(), seen) << "a failed reading is never announced";
            continue;
        }
        ASSERT_EQ(announced.size(), seen + 1);
        const ScanReading& w = announced[seen++];
        const SampleIndices idx = ReadingEngine::IndicesOf(reading.Sample);
        EXPECT_EQ(w.Sample, reading.Sample);
        EXPECT_EQ(w.SampleRead, read);
        EXPECT_EQ(w.White, reading.White);
        EXPECT_EQ(w.Black, reading.Black);
        EXPECT_EQ(w.Hue255, idx.Hue255);
        EXPECT_EQ(w.Hue360, idx.Hue360);
        EXPECT_EQ(w.RgIndex, idx.RgIndex);
        EXPECT_EQ(w.LangeNow, lange.Check(idx.Hue360));
        const Verdicts v = ReadingEngine::VerdictsOf(reading);
        EXPECT_EQ(form->L->text(), v.Sample);
        EXPECT_EQ(form->Lw->text(), v.White);
        EXPECT_EQ(form->Lb->text(), v.Black);
    }
    EXPECT_EQ(form->Scan.Lange().LangeFound, lange.LangeFound);
    EXPECT_EQ(form->Engine.PrevSample, engine.PrevSample);
    EXPECT_EQ(form->Scan.Session().Readings().size(), seen);
}

// Violet-pink through the salmon window to orange, as a real test runs.
std::vector<Step> Permanganate()
{
    std::vector<Step> steps;
    for (int i = 0; i < 12; ++i) {
        const ColorTriple c { 200, uint8_t(40 + i * 9), uint8_t(120 - i * 7) };
        steps.push_back({ c, c, false, 2 });
    }
    return steps;
}

INSTANTIATE_TEST_SUITE_P(Sequences, EngineAgreement,
    ::testing::Values(Case { "Permanganate", Permanganate() },
        Case { "FramesThatDifferAndFail",
            { { { 180, 60, 90 }, { 182, 64, 88 } }, { { 190, 70, 80 }, { 190, 70, 80 }, true },
                { { 200, 95, 60 }, { 201, 97, 59 } },
                { { 200, 90, 40 }, { 200, 92, 40 }, false, 6 }, { { 5, 5, 5 }, { 5, 5, 5 } },
                { { 250, 250, 250 }, { 250, 250, 250 } } } },
        Case { "AlreadyInTheLangeWindow",
            { { WithHue(25), WithHue(25) }, { WithHue(24), WithHue(24) },
                { WithHue(40), WithHue(40) } } }),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

namespace {

struct EndCase
{
    const char* Name;
    ScanEnd Expected;
    std::function<void(TMainForm&)> End;
};

class ScanEnding : public ScanTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(ScanEnding, TheSessionLearnsOnceHowTheScanEnded)
{
    BoxWatcher boxes;
    std::vector<ScanEnd> ends;
    std::vector<ScanDescription> starts;
    QObject::connect(&form->Scan.Session(), &ScanSession::Started,
        [&](const ScanDescription& d) { starts.push_back(d); });
    QObject::connect(&form->Scan.Session(), &ScanSession::Ended,
        [&](ScanEnd how, double) { ends.push_back(how); });
    form->ePS->setText(QStringLiteral("Проба 7"));
    Start();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Note, QStringLiteral("Проба 7"));
    EXPECT_EQ(starts[0].PeriodSeconds, 1);
    EXPECT_EQ(starts[0].Preview, QSize(320, 240));
    EXPECT_EQ(starts[0].Markers.Sample.Left, form->Focus->x());
    form->Timer1Timer();
    EXPECT_EQ(form->Scan.Session().Description().Frame, QSize(640, 480));
    GetParam().End(*form);
    form->btnCamClick(); // whatever is left running ends here, and is not a second end
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], GetParam().Expected);
    EXPECT_FALSE(form->Scan.Session().Running());
}

INSTANTIATE_TEST_SUITE_P(Ways, ScanEnding,
    ::testing::Values(
        EndCase { "StopButton", ScanEnd::Stopped, [](TMainForm& f) { f.btnStartClick(); } },
        EndCase { "CameraOff", ScanEnd::CameraOff, [](TMainForm& f) { f.btnCamClick(); } },
        EndCase { "TimeLimit", ScanEnd::TimeLimit,
            [](TMainForm& f) {
                f.IsStopOnTime->setChecked(true);
                f.UpDown2->SetPosition(1);
                f.Scan.Clock().StartAt(std::chrono::steady_clock::now() - std::chrono::seconds(61));
                f.Timer3Timer();
            } },
        EndCase { "LangeStop", ScanEnd::Lange,
            [](TMainForm& f) {
                f.IsStopOnLange->setChecked(true);
                static ScriptedSource lange;
                lange.Frame = Scene(WithHue(25), { 230, 230, 230 }, { 10, 10, 10 });
                f.FrameSourceOverride = &lange;
                f.Engine.PrevSample = WithHue(25);
                f.Timer1Timer();
            } }),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
