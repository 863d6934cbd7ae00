/*
 * Drives the main form's measuring and preview ticks with scripted frames. A measuring tick
 * fetches the frame, smooths the sample against the previous one, takes the white and black
 * references raw, and updates swatches and verdicts. The tests call the tick directly for exact
 * counts or let its timer run it, and cover failed frames, exceptions and the camera going off
 * while a tick handles events.
 */
#include "UiTestSupport.h"
#include "common/Waits.h"

#include <QLabel>

namespace {

const ColorTriple Grey200 { 200, 200, 200 };
const ColorTriple Dark { 5, 5, 5 };

// The camera switched on with a scripted frame source in place of the camera's frames.
class TickTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // The source is put in place before the camera is switched on, so that even the first
        // timed tick reads scripted frames.
        form->FrameSourceOverride = &source;
        source.Frame = Scene({ 201, 100, 51 }, Grey200, Dark);
        CameraOn();
    }

    ScriptedSource source;
};

TEST_F(TickTest, SwatchesShowTheSmoothedSampleAndTheRawReferences)
{
    form->Timer1Timer();
    EXPECT_EQ(source.Fetches, 2);
    EXPECT_EQ(source.Grabs, 1);
    // Each channel is the mean with the previous value, at first 0, and halves go to the even
    // number: 201 gives 100.5 and then 100, 51 gives 25.5 and then 26.
    EXPECT_EQ(form->Engine.PrevSample, (ColorTriple { 100, 50, 26 }))
        << "averaged against black at first";
    EXPECT_EQ(SwatchColor(form->img), QColor(100, 50, 26));
    EXPECT_EQ(SwatchColor(form->imgW), ToColor(Grey200));
    EXPECT_EQ(SwatchColor(form->imgB), ToColor(Dark));
    EXPECT_EQ(form->img->Picture().size(), QSize(54, 46));
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_EQ(form->SavedInterval, 0);
    EXPECT_FALSE(form->Scan.FirstTickPending());

    form->Timer1Timer();
    // The second mean starts from 100, 50, 26: 301 / 2 gives 150, 150 / 2 gives 75, and 77 / 2
    // gives 38.
    EXPECT_EQ(SwatchColor(form->img), QColor(150, 75, 38));
}

TEST_F(TickTest, VerdictsFollowTheSmoothedSampleAndTheRawReferences)
{
    // A saturated sample reaches 251 only at the sixth smoothed reading: 128, 192, 224,
    // 240, 248, 252. The references are judged on their raw readings at once.
    source.Frame = Scene({ 255, 0, 0 }, { 221, 221, 0 }, { 0, 0, 11 });
    for (int tick = 1; tick <= 6; ++tick) {
        form->Timer1Timer();
        EXPECT_EQ(
            form->L->text(), tick < 6 ? QStringLiteral("Норма") : QStringLiteral("Много света"))
            << "tick " << tick;
        EXPECT_EQ(form->Lw->text(), QStringLiteral("Мало света"));
        EXPECT_EQ(form->Lb->text(), QStringLiteral("Мало контр"));
    }
    // One black reading brings the sample from 252 to 126, back to normal at once. For the white
    // card a single channel at 255 is enough for too much light; the black one passes with 10 in
    // each channel, where 11 in one channel failed above.
    source.Frame = Scene({ 0, 0, 0 }, { 255, 100, 100 }, { 10, 10, 10 });
    form->Timer1Timer();
    EXPECT_EQ(form->L->text(), QStringLiteral("Норма"));
    EXPECT_EQ(form->Lw->text(), QStringLiteral("Много света"));
    EXPECT_EQ(form->Lb->text(), QStringLiteral("Норма"));
}

TEST_F(TickTest, TheReadingFollowsTheMarkers)
{
    // With the sample marker on the white card the tick reads 200 and averages it with 0.
    form->Focus->move(form->FocusW->pos());
    form->Timer1Timer();
    EXPECT_EQ(SwatchColor(form->img), QColor(100, 100, 100)) << "half of the white card";
}

TEST_F(TickTest, AFailedTickKeepsWhatIsShownAndFallsBackOnlyFromLongerIntervals)
{
    form->Timer1Timer();
    const QColor sample = SwatchColor(form->img);
    // The new scene differs from the shown one in all three patches, so a swatch or verdict
    // updated from a failed frame would be noticed.
    source.Frame = Scene({ 0, 0, 0 }, { 0, 0, 0 }, { 255, 255, 255 });
    source.Fail = true;

    form->Timer1Timer();
    EXPECT_EQ(SwatchColor(form->img), sample);
    EXPECT_EQ(SwatchColor(form->imgW), ToColor(Grey200));
    EXPECT_EQ(SwatchColor(form->imgB), ToColor(Dark));
    EXPECT_EQ(form->Lb->text(), QStringLiteral("Норма"));
    EXPECT_NE(form->Engine.PrevSample, (ColorTriple { 100, 50, 26 })) << "smoothing still follows";
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_EQ(form->SavedInterval, 0);
    EXPECT_TRUE(form->Timer1->isActive());

    // 4850 is longer than the 400 of plain measuring, so the failed tick saves it and falls back.
    // At the next failure the interval is already 400 and must not replace the saved period.
    form->Timer1->setInterval(4850); // a scan's period
    form->Timer1Timer();
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_EQ(form->SavedInterval, 4850);
    form->Timer1Timer();
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_EQ(form->SavedInterval, 4850) << "only the first failed tick saves the period";
}

TEST_F(TickTest, AnErrorEndsTheTickAndHaltsTheTimer)
{
    // The tick that throws is started by the timer while WaitFor() runs the event loop, so the
    // exception has to be caught inside the form.
    source.BeforeFetch = [] { throw std::runtime_error("Кадр не прочитан"); };
    ASSERT_TRUE(form->Timer1->isActive());
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("Кадр не прочитан"));
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->TimerHold);
    EXPECT_TRUE(form->Timer2->isActive()) << "the event loop goes on";
    // The preview's tick and whatever is posted run on; none of them starts measuring again.
    form->Timer2Timer();
    DrainPostedEvents();
    EXPECT_FALSE(form->Timer1->isActive()) << "measuring rests";
    // The count stays at the one fetch that threw, which shows that no further tick ran.
    EXPECT_EQ(source.Fetches, 1);
}

TEST_F(TickTest, TheTimerDrivesTheTick)
{
    // A tick makes two fetches, so six mean that the timer fired again after earlier ticks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.Fetches >= 6; }, 10000));
    EXPECT_EQ(SwatchColor(form->imgW), ToColor(Grey200));
}

TEST_F(TickTest, CameraOffInTheFirstPumpEndsTheTickWithoutReading)
{
    form->Timer1->stop();
    // The click is queued and runs when the tick first handles events, so the camera goes off in
    // the middle of it. The timer is stopped beforehand to leave the direct call as the sole tick.
    QTimer::singleShot(0, form.get(), [this] { form->btnCamClick(); });
    form->Timer1Timer();
    EXPECT_EQ(source.Fetches, 0);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->btnCam->Tag, 0);
}

TEST_F(TickTest, WithoutACaptureWindowTheTickReadsNothing)
{
    form->btnCamClick();
    // The button toggles the camera: the first click switches it off, and the second switches it
    // on with a factory that yields no window.
    form->CreateCaptureWindow = [](auto&&...) { return std::unique_ptr<CaptureWindow>(); };
    form->btnCamClick();
    // An arbitrary value that any smoothing step would change, so finding it intact shows that the
    // sample was not touched.
    form->Engine.PrevSample = { 7, 8, 9 };
    form->Timer1Timer();
    EXPECT_EQ(source.Fetches, 0);
    EXPECT_EQ(form->Engine.PrevSample, (ColorTriple { 7, 8, 9 }));
    EXPECT_FALSE(SwatchColor(form->img).isValid());
    EXPECT_EQ(form->L->text(), QStringLiteral("Норма"));
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(TickTest, ThePreviewSaysWhyThereIsNoPicture)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Image2->Message().isEmpty(); }, 10000));
    // While a capture window exists, its own problem is shown; without one, as below, the form
    // supplies a fixed text.
    EXPECT_EQ(form->Image2->Message(), form->CaptureWnd->Problem());

    form->btnCamClick();
    form->CreateCaptureWindow = [](auto&&...) { return std::unique_ptr<CaptureWindow>(); };
    form->btnCamClick();
    form->Timer2Timer();
    EXPECT_EQ(form->Image2->Message(), QStringLiteral("Окно захвата видео не создано"));
}

TEST_F(TickTest, CameraOffDuringAPreviewTickLeavesThePreviewOff)
{
    form->Timer2->stop();
    // As with the measuring tick, the click runs inside the preview's event handling. The capture
    // window is gone when the tick resumes, so it must neither use it nor start the timer again.
    QTimer::singleShot(0, form.get(), [this] { form->btnCamClick(); });
    form->Timer2Timer();
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_EQ(form->CaptureWnd, nullptr);
}

} // namespace
