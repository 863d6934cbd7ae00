// What the scanning window feeds the reading engine, held against the engine called directly
// with what it ought to be: the markers where they were put, over the 320 x 240 preview and
// scaled to the camera's frame; one smoothing history from the camera's switch-on through the
// monitoring into the scan; a failed reading, never announced, moving that history as it
// moves the engine's.
#include "ScanTestSupport.h"
#include "measure/ReadingEngine.h"
#include "scan/ScanSession.h"

#include <QLineEdit>

#include <ostream>
#include <vector>

namespace {

// Which of a tick's two fetches fail.
enum class Fetches {
    Good,
    FirstFails,
    SecondFails,
    BothFail,
};

// A frame whose every pixel tells where it lies (red the column, green the row, each modulo
// 256) and which frame of the run it is (blue): a patch read anywhere else reads otherwise.
QImage Gradient(QSize size, int n)
{
    QImage frame(size, QImage::Format_BGR888);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = frame.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            row[3 * x] = uchar(40 + 13 * n % 200); // B
            row[3 * x + 1] = uchar(y % 256); // G
            row[3 * x + 2] = uchar(x % 256); // R
        }
    }
    return frame;
}

// Serves the run's frames in order, two a tick, failing the fetches the tick says.
class RunSource : public FrameSource
{
public:
    RunSource(QSize size, const std::vector<Fetches>& ticks)
    {
        int n = 0;
        for (Fetches f : ticks) {
            frames_.push_back(
                { Gradient(size, n++), f != Fetches::FirstFails && f != Fetches::BothFail });
            frames_.push_back(
                { Gradient(size, n++), f != Fetches::SecondFails && f != Fetches::BothFail });
        }
    }
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        if (next_ >= frames_.size())
            return false;
        const auto& [frame, good] = frames_[next_++];
        if (good)
            target = frame;
        return good;
    }

private:
    std::vector<std::pair<QImage, bool>> frames_;
    size_t next_ = 0;
};

struct Case
{
    const char* Name;
    QSize Frame;
    MarkerSet Markers;
};

void PrintTo(const Case& c, std::ostream* os)
{
    const auto at = [](MarkerPos p) {
        return "(" + std::to_string(p.Left) + "," + std::to_string(p.Top) + ")";
    };
    *os << c.Name << ": frame " << c.Frame.width() << "x" << c.Frame.height() << ", sample "
        << at(c.Markers.Sample) << ", white " << at(c.Markers.White) << ", black "
        << at(c.Markers.Black);
}

const Case kCases[] = {
    // k = 2 both ways; the markers away from their first places
    { "Vga", { 640, 480 }, { { 150, 110 }, { 40, 110 }, { 260, 110 } } },
    // k = 4 across and 3 down: a swapped axis or a wrong preview reads elsewhere
    { "Wide", { 1280, 720 }, { { 304, 224 }, { 0, 0 }, { 160, 7 } } },
    // k = 2.5: block starts that end in a half
    { "OddScale", { 800, 600 }, { { 13, 201 }, { 299, 33 }, { 77, 150 } } },
};

// Two monitoring ticks before the scan, then the scan's ticks.
constexpr int kMonitoring = 2;
const std::vector<Fetches> kTicks { Fetches::Good, Fetches::Good, Fetches::Good, Fetches::BothFail,
    Fetches::Good, Fetches::SecondFails, Fetches::Good, Fetches::FirstFails, Fetches::Good };

class EngineAgreement : public ScanTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(EngineAgreement, TheWindowFeedsTheEngineItsMarkersPreviewAndHistory)
{
    const Case& c = GetParam();
    form->Focus->move(c.Markers.Sample.Left, c.Markers.Sample.Top);
    form->FocusW->move(c.Markers.White.Left, c.Markers.White.Top);
    form->FocusB->move(c.Markers.Black.Left, c.Markers.Black.Top);
    RunSource windowSource(c.Frame, kTicks);
    form->FrameSourceOverride = &windowSource;
    std::vector<ScanReading> announced;
    QObject::connect(&form->Scan.Session(), &ScanSession::ReadingTaken,
        [&](const ScanReading& r) { announced.push_back(r); });

    // As the camera was switched on: black history, nothing else.
    RunSource engineSource(c.Frame, kTicks);
    ReadingEngine engine;
    size_t seen = 0;
    for (size_t i = 0; i < kTicks.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == kMonitoring) {
            Start();
            EXPECT_EQ(form->Scan.Session().Description().PrevSample, engine.PrevSample)
                << "the history the scan's first reading is smoothed against";
        }
        form->Timer1Timer();
        PatchReading reading;
        ColorTriple read;
        engine.Read(engineSource, c.Markers, QSize(320, 240), reading, &read);
        ASSERT_EQ(reading.Failed, kTicks[i] != Fetches::Good);
        if (i < kMonitoring || reading.Failed) {
            EXPECT_EQ(announced.size(), seen) << "only a scan's good readings are announced";
            continue;
        }
        ASSERT_EQ(announced.size(), seen + 1);
        const ScanReading& w = announced[seen++];
        EXPECT_EQ(w.SampleRead, read);
        EXPECT_EQ(w.Sample, reading.Sample);
        EXPECT_EQ(w.White, reading.White);
        EXPECT_EQ(w.Black, reading.Black);
    }
    EXPECT_EQ(seen, 4u);
    EXPECT_EQ(form->Engine.PrevSample, engine.PrevSample);
}

INSTANTIATE_TEST_SUITE_P(Frames, EngineAgreement, ::testing::ValuesIn(kCases),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

namespace {

struct EndCase
{
    const char* Name;
    ScanEnd Expected;
    // Brings the scan to its end on a form that is already scanning and has taken one reading.
    std::function<void(TMainForm&)> End;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ScanEnding : public ScanTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(ScanEnding, TheSessionLearnsOnceHowTheScanEnded)
{
    BoxWatcher boxes;
    std::vector<ScanEnd> ends;
    std::vector<ScanDescription> starts;
    // Connected before Start, or the signal for the start would be missed.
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
    // The camera's frame size is checked only after a reading has fetched a frame. It differs from
    // the preview's 320 by 240.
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
