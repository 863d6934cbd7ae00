/*
 * Drives the main window with a live GStreamer pipeline that produces one solid colour, and checks
 * the measured samples, the preview and the two camera dialogs. SetUp writes camera.ini before the
 * click that switches the camera on and waits for the connection, so each test starts with a
 * connected camera. The measuring test stops the tick timer and calls its handler itself, to know
 * exactly how many readings were taken.
 */
#include "UiTestSupport.h"
#include "common/Waits.h"

#include "camera/FrameTransfer.h"

#include <QDialog>
#include <QLabel>

namespace {

// The whole camera path with a real pipeline: a solid test colour through camera.ini.
class CameraLiveTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        WriteCameraIni("[Camera]\nSource=pipeline:videotestsrc pattern=solid-color "
                       "foreground-color=0xff6c6764\n");
        Show();
        QTest::mouseClick(form->btnCam, Qt::LeftButton);
        ASSERT_NE(form->CaptureWnd, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->CaptureWnd->Connected(); }, 20000))
            << form->CaptureWnd->Problem().toStdString();
    }
};

// Halves a sum of two bytes, ties going to the even number: 5 gives 2 and 7 gives 4, since only a
// remainder of 3 modulo 4 rounds up. The largest sum, 510, gives 255 and still fits.
uint8_t HalfToEven(int sum)
{
    return static_cast<uint8_t>(sum / 2 + (sum % 4 == 3 ? 1 : 0));
}

TEST_F(CameraLiveTest, TicksMeasureTheCameraPicture)
{
    QImage frame;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return FetchFrame(form->CaptureWnd.get(), frame, false); }, 20000));
    const QColor seen = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    const ColorTriple raw { uint8_t(seen.red()), uint8_t(seen.green()), uint8_t(seen.blue()) };
    // 0xff6c6764 is opaque 108, 103, 100; the tolerance is for the video conversion, and later
    // checks use the colour actually seen.
    EXPECT_NEAR(raw.R, 108, 3);
    EXPECT_NEAR(raw.G, 103, 3);
    EXPECT_NEAR(raw.B, 100, 3);

    // Ticks driven one by one from the switch-on's fresh smoothing.
    form->Timer1->stop();
    form->Engine.PrevSample = {};
    ColorTriple smoothed;
    for (int tick = 0; tick < 4; ++tick) {
        // The preview grabs between ticks; a reading takes only frames newer than its last.
        GrabFrame(form->CaptureWnd.get());
        form->Timer1Timer();
        // Each tick averages the raw colour with the previous result, from zero: a red of 108
        // gives 54, 81, 94, 101.
        smoothed = { HalfToEven(raw.R + smoothed.R), HalfToEven(raw.G + smoothed.G),
            HalfToEven(raw.B + smoothed.B) };
        ASSERT_EQ(form->Engine.PrevSample, smoothed) << "tick " << tick;
    }
    EXPECT_EQ(SwatchColor(form->img), ToColor(smoothed));
    EXPECT_EQ(SwatchColor(form->imgW), ToColor(raw));
    EXPECT_EQ(SwatchColor(form->imgB), ToColor(raw));
    EXPECT_EQ(form->L->text(), QStringLiteral("Норма"));
    EXPECT_EQ(form->Lw->text(), QStringLiteral("Мало света")) << "a mean near 104 is too dark";
    EXPECT_EQ(form->Lb->text(), QStringLiteral("Мало контр"));
    // The timer was stopped before the loop, so it is the handler that set it going again.
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(CameraLiveTest, ThePreviewShowsTheFramesAndStopsWithTheCamera)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Image2->Picture().isNull(); }, 20000));
    EXPECT_TRUE(form->Image2->Message().isEmpty());
    const QImage shot = form->Image2->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(320, 240));
    // A point near the top right corner, so a picture smaller than the preview would not reach it.
    EXPECT_NEAR(qRed(shot.pixel(300, 20)), 108, 3) << "the whole preview is the camera's colour";

    QTest::mouseClick(form->btnCam, Qt::LeftButton);
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_FALSE(form->Image2->Picture().isNull()) << "the last frame stays";
    // A preview tick already due at the switch-off, and what was posted before it, do not
    // restart the preview.
    form->Timer2Timer();
    DrainPostedEvents();
    EXPECT_FALSE(form->Timer2->isActive());
}

TEST_F(CameraLiveTest, OptionsAndFormatOpenTheDriversDialogs)
{
    QStringList shown;
    // Notes each dialog's class and rejects it, so nothing waits for an operator.
    form->CaptureWnd->SetDialogRunner([&](QDialog& dialog) {
        shown << dialog.metaObject()->className();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(form->btnOptions, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1);
    QTest::mouseClick(form->btnFormat, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NE(shown[0], shown[1]) << "two different dialogs";
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
