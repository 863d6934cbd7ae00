/*
 * Calls the window's tick handler by hand and checks the pause it sets for the next tick, what it
 * records, and how the Lange end point is found and announced. Two separate times are at work:
 * Elapse moves the scan's clock, which dates the records, while the fixture's own counter stands
 * in for TickCount, from which the pauses are worked out. The scripted source supplies the frames;
 * it can be made to fail, and its BeforeFetch hook lets a test spend time or queue an event in the
 * middle of a tick. A typical step is therefore Paint, Elapse, Tick, then a look at Timer1's
 * interval, the log and the labels. The first test differs in waiting for the real timer.
 */
#include "ScanTestSupport.h"

#include "scan/ScanControl.h"
#include "ui/ChartWindow.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>

#include <functional>

namespace {

using namespace std::chrono_literals;

int Interval(const TMainForm& f)
{
    return f.Timer1->interval();
}

// The ticks count the test's own milliseconds, which move only where a test spends them inside
// a tick. They start just short of the counter's wrap, so the first spans taken run across it.
class ScanningTick : public ScanTest
{
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        // Set after the base SetUp, which provides the form. The counter then stands still unless
        // a test adds to it, so the pauses can be checked to the millisecond.
        form->TickCount = [this] { return ticks; };
    }

    // Ticks called one after another come early for their slots; this puts the next one on
    // its slot, as the timer would.
    void OnSchedule(int32_t period)
    {
        // Begins the schedule one period back, 5000 ms for a period of 5, so that a slot falls on
        // the present count. The subtraction is unsigned and stays right across the counter's
        // wrap.
        form->Scan.Schedule().Begin(ticks - uint32_t(period) * 1000, period);
    }

    // A tick called on its slot sets the pause to the period less its own running time.
    void ExpectOnePeriodLessTheTick(int32_t period)
    {
        OnSchedule(period);
        const uint32_t before = ticks;
        // Every fetch of the tick costs 70 ms, and the total is measured rather than assumed. Two
        // fetches make 140 ms, which leaves a pause of 4860 ms in a period of 5 s.
        source.BeforeFetch = [this] { ticks += 70; };
        Tick();
        source.BeforeFetch = nullptr;
        const int spent = int(ticks - before);
        // Shows that the hook ran; with nothing spent, the next check could not tell a corrected
        // pause from a plain period.
        ASSERT_GT(spent, 0);
        EXPECT_EQ(Interval(*form), period * 1000 - spent)
            << "not re-timed again: the next tick is a period after this one's start";
    }

    // 101 ms short of the wrap: after a tick that spends 150 ms the counter reads 49, and the
    // difference must still come out as 150.
    uint32_t ticks = 0xFFFFFFFFu - 100;
};

TEST_F(ScanningTick, TheFirstTickComesAbout400msAfterTheStart)
{
    QElapsedTimer clock;
    clock.start();
    Start();
    // The wait runs the event loop, so here Timer1 itself fires the tick. The stopwatch starts
    // before Start, and there is no tight upper bound that a slow machine could miss.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Log().isEmpty(); }, 10000));
    EXPECT_GE(clock.elapsed(), 395);
    EXPECT_TRUE(Log()[0].startsWith(QStringLiteral("   00:00:00;"))) << Log()[0].toStdString();
    EXPECT_FALSE(form->Scan.FirstTickPending());
    EXPECT_GT(Interval(*form), 0);
    EXPECT_LE(Interval(*form), 1000);
}

TEST_F(ScanningTick, TheFirstGoodTickSetsThePauseToThePeriodLessItsRunningTime)
{
    const struct
    {
        // In seconds. The first case leaves 5000 - 150 = 4850 ms; in the second, 1000 - 1100 is
        // negative and the pause is held at 1 ms.
        int period;
        int spendMs;
    } cases[] = { { 5, 150 }, { 1, 1100 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        form->UpDown1->SetPosition(c.period);
        Start();
        source.BeforeFetch = [&] {
            // Spends the time in one fetch alone, however many the tick makes, so the expected
            // pause is exact.
            if (source.Fetches == 1)
                ticks += uint32_t(c.spendMs);
        };
        // Reset after Start, because the fetches of the case before would otherwise keep the
        // condition from being met.
        source.Fetches = 0;
        Tick();
        EXPECT_EQ(Interval(*form), std::max(1, c.period * 1000 - c.spendMs)) << "the floor is 1 ms";
        EXPECT_TRUE(form->Timer1->isActive());

        source.BeforeFetch = nullptr;
        ExpectOnePeriodLessTheTick(c.period);
        // Ends the scan; Start presses the same toggle button, so the next case would otherwise
        // stop this scan instead of starting its own.
        form->btnStartClick();
    }
}

TEST_F(ScanningTick, FailedTicksRecordNothingFallBackAndReturnBeforeTheRecords)
{
    form->UpDown1->SetPosition(5);
    Start();
    // While no good tick has come, a failure leaves the 400 ms of the start in place and the first
    // tick still pending.
    source.Fail = true;
    Tick();
    EXPECT_EQ(Interval(*form), 400) << "a failed first tick does not re-time";
    EXPECT_TRUE(form->Scan.FirstTickPending());
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(InScan(QStringLiteral("protocol.csv"))));
    EXPECT_TRUE(QDir(InScan(QStringLiteral("colors"))).isEmpty());

    source.Fail = false;
    Tick();
    const int period = Interval(*form);
    EXPECT_GT(period, 4000);
    EXPECT_LE(period, 5000);
    EXPECT_FALSE(form->Scan.FirstTickPending());
    EXPECT_EQ(Log().size(), 1);

    // After a good tick, a failure puts the period aside in SavedInterval and goes over to tries
    // every 400 ms.
    source.Fail = true;
    Tick();
    EXPECT_EQ(Interval(*form), 400);
    EXPECT_EQ(form->SavedInterval, period);
    // A second failure in a row must not save again: it would store 400 over the period, and the
    // scan could not find its way back.
    Tick();
    EXPECT_EQ(Interval(*form), 400);
    EXPECT_EQ(form->SavedInterval, period);
    EXPECT_EQ(Log().size(), 1);

    source.Fail = false;
    ExpectOnePeriodLessTheTick(5);
    EXPECT_EQ(Log().size(), 2);

    // The return comes before the records, and a record that fails ends nothing: the
    // scan keeps its period and goes on measuring.
    source.Fail = true;
    // Falls back to 400 ms once more, so that the return to the period can be seen in the tick
    // whose records fail.
    Tick();
    ASSERT_EQ(Interval(*form), 400);
    // With the folder gone the records cannot be written. The tick must still add its log line,
    // and the failure must show up as a message box.
    ASSERT_TRUE(QDir(form->Scan.ScanDir()).removeRecursively());
    source.Fail = false;
    Tick();
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_GT(Interval(*form), 400) << "returned to the period";
    EXPECT_LE(Interval(*form), 5000);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(Log().size(), 3);
}

TEST_F(ScanningTick, AScanStartedInTheTicksFirstPumpTimesItsRecordsFromThatStart)
{
    Start();
    form->btnStartClick();
    Elapse(3h); // the clock of the scan before
    // Keeps the real timer from firing while events are pumped, so the tick called below is the
    // one that meets the new scan.
    form->Timer1->stop();
    // Queued, not called: the click runs when the tick first processes events. The tick thus
    // begins outside a scan and takes its reading inside one, which must be dated 00:00:00 and not
    // 03:00:00.
    QTimer::singleShot(0, form.get(), [this] { form->btnStartClick(); });
    Tick();
    ASSERT_EQ(Log().size(), 1);
    EXPECT_TRUE(Log()[0].startsWith(QStringLiteral("   00:00:00;"))) << Log()[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(InScan(QStringLiteral("colors/00-00-00.bmp"))));
    EXPECT_FALSE(form->Scan.FirstTickPending()) << "that tick is the scan's first";
}

TEST_F(ScanningTick, WithoutACaptureWindowTicksReTimeButRecordNothing)
{
    // The camera goes off and on again so that the replaced factory, which yields no window, is
    // the one used.
    form->btnCamClick();
    form->CreateCaptureWindow = [](auto&&...) { return std::unique_ptr<CaptureWindow>(); };
    CameraOn();
    form->UpDown1->SetPosition(3);
    Start();
    Tick();
    EXPECT_FALSE(form->Scan.FirstTickPending());
    EXPECT_GT(Interval(*form), 2000);
    EXPECT_LE(Interval(*form), 3000);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_EQ(source.Fetches, 0);
}

// A hue in whole degrees for a good tick; a failed tick of the Lange hue.
constexpr int kFailedLangeTick = -25;

// Tries both edges of the range (20 and 21, 29 and 30), a jump across it, a failed reading inside
// it and a return to it. Each case is a scan of its own.
TEST_F(ScanningTick, TheEndPointIsTheFirstHueOfTwentyOneToTwentyNine)
{
    const struct
    {
        std::vector<int> hues;
        int foundAt; // index of the finding tick, or -1
    } cases[] = {
        { { 20 }, -1 }, { { 30 }, -1 }, { { 21 }, 0 }, { { 29 }, 0 },
        { { 31, 19 }, -1 }, // passed between two readings
        { { kFailedLangeTick, 40 }, -1 },
        { { 40, 25, 35, 22 }, 1 }, // one finding per scan, even on coming back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hues.front());
        Start();
        for (size_t i = 0; i < c.hues.size(); ++i) {
            const int hue = c.hues[i];
            // The minus sign just marks the failure; the painted hue is 25, so the end point would
            // be found if the tick wrongly used the frame.
            source.Fail = hue == kFailedLangeTick;
            Paint(WithHue(std::abs(hue)));
            // Steps of 65 s give each reading its own label. The last case is found at 130 s, and
            // a wrong second finding would turn the label to 260 s.
            Elapse(std::chrono::seconds(65 * (i + 1)));
            Tick();
            if (int(i) == c.foundAt) {
                EXPECT_TRUE(form->Alert.IsPlaying());
                EXPECT_EQ(form->T3->text(),
                    LangeLabelText(
                        std::chrono::milliseconds(std::chrono::seconds(65 * (i + 1))).count()));
            }
        }
        source.Fail = false;
        const QStringList log = Log();
        QStringList marked;
        for (const QString& line : log)
            if (line.endsWith(QStringLiteral(" *;")))
                marked << line;
        EXPECT_EQ(marked.size(), c.foundAt >= 0 ? 1 : 0);
        EXPECT_EQ(form->Scan.Lange().LangeFound, c.foundAt >= 0);
        if (c.foundAt >= 0) {
            // The tick's index serves as the log index because the cases with a finding have no
            // failed tick, and because each scan begins with an empty log.
            EXPECT_EQ(marked[0], log[c.foundAt]);
            EXPECT_EQ(form->T3->text(),
                LangeLabelText(
                    std::chrono::milliseconds(std::chrono::seconds(65 * (c.foundAt + 1))).count()))
                << "no second update";
        } else {
            EXPECT_EQ(form->T3->text(), LangeLabelText(0)) << "nothing found in this scan";
        }
        form->btnStartClick();
    }
    // The stop on Lange is not switched on here, so a finding sounds the alert and marks its line
    // without a message box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScanningTick, OutsideAScanTheEndPointIsNeverFound)
{
    Paint(WithHue(25));
    form->Timer1Timer();
    EXPECT_FALSE(form->Scan.Lange().LangeFound);
    EXPECT_EQ(form->T3->text(), QStringLiteral("Время Ланга: 00:00:00"));
    EXPECT_TRUE(Log().isEmpty());
}

// A new scan shows only its own end point: T3 and the chart window's line start empty.
TEST_F(ScanningTick, ANewScanShowsOnlyItsOwnEndPoint)
{
    // Opening the chart during the first scan or not until the second covers both ways the old
    // line could get in: kept by an open window, or handed to one opened later.
    for (const bool chartOpen : { true, false }) {
        SCOPED_TRACE(chartOpen ? "chart window open" : "chart window opened later");
        if (chartOpen)
            form->OpenChart();
        Start();
        Paint(WithHue(25));
        Elapse(65s);
        Tick();
        ASSERT_TRUE(form->Scan.Lange().LangeFound);
        EXPECT_EQ(form->T3->text(), LangeLabelText(65'000));
        form->btnStartClick();
        form->ChartView->hide();

        Start();
        EXPECT_EQ(form->T3->text(), LangeLabelText(0));
        Paint(WithHue(40));
        Tick();
        EXPECT_EQ(form->T3->text(), LangeLabelText(0));
        form->OpenChart();
        EXPECT_FALSE(form->ChartView->Info->text().contains(QStringLiteral("Точка Ланга")))
            << form->ChartView->Info->text().toStdString();
        Paint(WithHue(25));
        Tick();
        EXPECT_TRUE(form->Scan.Lange().LangeFound);
        // The clock was not moved, so this reading falls in second 0 and the label looks the same
        // as an empty one. LangeFound, checked just above, tells the two apart.
        EXPECT_EQ(form->T3->text(), LangeLabelText(0)) << "this scan's own reading's time";
        form->btnStartClick();
        form->ChartView->hide();
    }
}

TEST_F(ScanningTick, TheLangeStopRecordsTheFindingTickThenSwitchesOffThenTells)
{
    form->IsStopOnLange->setChecked(true);
    Start();
    Paint(WithHue(40));
    Tick();
    Elapse(65s);
    Paint(WithHue(25));

    // The first pump after the reading is the camera switch-off's own.
    struct
    {
        bool seen = false;
        // Neither on nor off, so a snapshot that was not taken cannot pass for either.
        int camTag = -1;
        QStringList log;
        bool colorFile = false;
        QByteArray protocol;
    } atSwitchOff;
    source.BeforeFetch = [&] {
        // Counts on two fetches in a tick, so the snapshot is queued once. A zero timer cannot run
        // before events are next processed, which is after the reading is complete.
        if (source.Fetches % 2 == 0)
            QTimer::singleShot(0, form.get(), [&] {
                atSwitchOff = { true, form->btnCam->Tag, Log(),
                    QFileInfo::exists(InScan(QStringLiteral("colors/00-01-05 - Ланга.bmp"))),
                    Slurp(InScan(QStringLiteral("protocol.csv"))) };
            });
    };
    BoxShowProbe probe(*form);
    Tick();

    ASSERT_TRUE(atSwitchOff.seen);
    // Camera still on, yet the log line, the colour file and the protocol line are already there:
    // the records must come before the switch-off, which could otherwise cost the finding reading.
    EXPECT_EQ(atSwitchOff.camTag, 1);
    ASSERT_EQ(atSwitchOff.log.size(), 2);
    EXPECT_TRUE(atSwitchOff.log[1].endsWith(QStringLiteral(" *;")));
    EXPECT_TRUE(atSwitchOff.colorFile);
    EXPECT_TRUE(atSwitchOff.protocol.endsWith(";\xcb\xe0\xed\xe3\xe0;\r\n"));

    ASSERT_EQ(probe.Shown().size(), 1u);
    EXPECT_EQ(
        probe.Shown()[0].Text, QStringLiteral("Тест Ланга положительный, сканирование завершено!"));
    // Taken as the box appears: the camera is off and no timer runs, so no tick can come while the
    // box waits for an answer.
    EXPECT_EQ(probe.Shown()[0].CamTag, 0);
    EXPECT_FALSE(probe.Shown()[0].AnyTimer);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Information);
    EXPECT_EQ(boxes.Boxes()[0].Title, QStringLiteral("Информация"));

    EXPECT_EQ(form->T3->text(), LangeLabelText(65'000));
    // The real clock goes on during the tick and may pass from second 65 to 66, so both texts are
    // accepted.
    EXPECT_TRUE(form->T2->text() == ElapsedLabelText(65'000)
        || form->T2->text() == ElapsedLabelText(66'000))
        << "taken anew at the end of the finding tick: " << form->T2->text().toStdString();
    EXPECT_EQ(form->btnStart->Tag, 0);
    EXPECT_FALSE(form->btnStart->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive()) << "no re-arm after the stop";
    EXPECT_EQ(form->CaptureWnd, nullptr);
    EXPECT_EQ(Log().size(), 2);
}

} // namespace
