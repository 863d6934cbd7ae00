/*
 * Drives the enlarged camera window against the main form that owns it, with synthetic mouse and
 * key events and direct calls to the handlers. A test normally starts with OpenView, which turns
 * the demo camera on, stops the timers and opens the view by its shortcut; from then on a frame
 * reaches the view when the test grabs one and refreshes. The view and the form share the capture
 * window, the marker positions and the ini file, so a change made through one is checked through
 * the other.
 */
#include "ui/LiveView.h"
#include "UiTestSupport.h"
#include "camera/FrameTransfer.h"
#include "capture/DemoCamera.h"
#include "ini/IniFile.h"
#include "settings/ChartSettings.h"
#include "settings/LiveViewSettings.h"
#include "settings/TubeSettings.h"

#include <QStatusBar>
#include <QTimer>

#include <memory>

namespace {

// The demo camera on a clock of the test's own; the view refreshed by hand, so every frame it
// converts is one the test has counted.
class LiveViewTest : public FormTest
{
protected:
    // The demo source is in the camera ini before a test can press the camera button.
    void SetUp() override
    {
        FormTest::SetUp();
        WriteCameraIni("[Camera]\nSource=demo\n");
    }

    // Call it with the camera off, because btnCamClick is a toggle. The capture window exists only
    // after that click, so the clock can be handed to its driver no earlier. The form must be the
    // active window before Ctrl+L is sent, and the view's own timer can be stopped only once the
    // shortcut has made the view.
    LiveView& OpenView()
    {
        Show();
        form->btnCamClick();
        form->CaptureWnd->Driver().SetDemoClock(clock);
        form->Timer1->stop();
        form->Timer2->stop();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
        EXPECT_NE(form->LiveViewWindow, nullptr);
        LiveView& view = *form->LiveViewWindow;
        view.RefreshTimer()->stop();
        return view;
    }

    // A picture of exactly twice the preview: 640 x 480, the demo's own size.
    static void AtTwiceThePreview(LiveView& view)
    {
        // The preview is 320 x 240, so 640 x 480 gives a scale of 2. A failed ASSERT here leaves
        // this helper but not the calling test.
        view.resize(900, 700);
        ASSERT_EQ(view.PictureRect().size(), QSize(640, 480));
    }

    // The point is in the canvas's coordinates, ready to be passed to Drag.
    static QPoint Centre(LiveView& view, const PictureBox* marker)
    {
        return view.MarkerRect(marker).center().toPoint();
    }

    // The stop halfway makes the drag arrive in two moves, so a handler that adds up steps wrongly
    // would land off the target.
    static void Drag(LiveView& view, QPoint from, QPoint to)
    {
        QWidget* canvas = view.Canvas();
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    }

    std::shared_ptr<SteppedDemoClock> clock = std::make_shared<SteppedDemoClock>();
};

TEST_F(LiveViewTest, ItsLinkStandsLeftOfTheOthersWhoKeepTheirPlaces)
{
    Show();
    ASSERT_NE(form->LiveViewLink, nullptr);
    EXPECT_EQ(form->LiveViewLink->text(), QStringLiteral("Камера крупно"));
    const QRect live = form->LiveViewLink->geometry();
    const QRect reagent = form->ReagentLink->geometry();
    EXPECT_LT(live.right(), reagent.left());
    EXPECT_LT(reagent.right(), form->PassportLink->geometry().left());
    EXPECT_EQ(live.top(), form->PassportLink->geometry().top());
    EXPECT_EQ(reagent.top(), form->PassportLink->geometry().top());
    // A label narrower than its size hint would show its text cut.
    for (const QLabel* link :
        { form->LiveViewLink, form->ReagentLink, form->PassportLink, form->JournalLink })
        EXPECT_GE(link->width(), link->sizeHint().width()) << link->text().toStdString();
    EXPECT_LT(form->PassportLink->geometry().right(), form->JournalLink->geometry().left());
    // On the 520 pixel wide status bar the last link must reach at least x = 508.
    EXPECT_GE(form->ChartLink->geometry().right(), form->StatusBar1->width() - 12);
    const QLabel* status = form->StatusBar1->findChild<QLabel*>();
    EXPECT_GE(status->width(), status->sizeHint().width()) << "the status text is not cut";
    EXPECT_LT(status->geometry().right(), live.left());
    EXPECT_EQ(form->LiveViewWindow, nullptr) << "nothing is made before it is opened";

    QTest::mouseClick(form->LiveViewLink, Qt::LeftButton);
    ASSERT_NE(form->LiveViewWindow, nullptr);
    EXPECT_TRUE(form->LiveViewWindow->isVisible());
    EXPECT_EQ(form->LiveViewWindow->windowTitle(), QStringLiteral("Камера крупно"));
    // The camera was not turned on in this test, so the view opens with a message in place of a
    // picture.
    EXPECT_EQ(form->LiveViewWindow->ShownMessage(), QStringLiteral("Камера выключена"));
}

// Open, it converts each new frame of the preview's once, never faster than 15 a second; closed,
// it runs no timer and holds no frame.
TEST_F(LiveViewTest, ItConvertsOnlyNewFramesAndOnlyWhileOpen)
{
    LiveView& view = OpenView();
    // At 15 frames a second an interval of 66 ms gives 990 and fails, while 67 ms gives 1005 and
    // passes.
    EXPECT_GE(view.RefreshTimer()->interval() * LiveView::kFps, 1000);
    const uint64_t first = view.FramesConverted();
    // Opening has already converted something, so later counts are compared with this one and not
    // with zero.
    EXPECT_GE(first, 1u);
    view.Refresh();
    EXPECT_EQ(view.FramesConverted(), first) << "the same frame again";
    GrabFrame(form->CaptureWnd.get());
    view.Refresh();
    EXPECT_EQ(view.FramesConverted(), first + 1);
    const uint64_t before = form->CaptureWnd->Driver().Sequence();
    view.Refresh();
    EXPECT_EQ(form->CaptureWnd->Driver().Sequence(), before) << "the view never grabs";

    // Closing hides the view without destroying it: the same reference is used below to see it
    // shown again.
    view.close();
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.RefreshTimer()->isActive());
    // A preview tick run by hand must not make the closed view convert.
    form->Timer2Timer();
    EXPECT_EQ(view.FramesConverted(), first + 1);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.RefreshTimer()->isActive());
}

TEST_F(LiveViewTest, ThePictureFillsTheWindowWithItsAspectUpToTheCamerasOwnSize)
{
    LiveView& view = OpenView();
    const struct
    {
        QSize window;
        bool full;
    } cases[] = { { { 1400, 1100 }, true }, { { 500, 700 }, false }, { { 900, 300 }, false } };
    // The large window has room for 640 x 480 and must not go beyond it. The narrow one is limited
    // by its width and the low one by its height, so one side of the picture must equal the
    // canvas's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.width());
        view.resize(c.window);
        view.Refresh();
        const QRect picture = view.PictureRect();
        const QRect canvas = view.Canvas()->rect();
        EXPECT_TRUE(canvas.contains(picture));
        // The tolerance covers rounding to whole pixels: 481 x 361 gives 1.332 against 1.333.
        EXPECT_NEAR(double(picture.width()) / picture.height(), 4.0 / 3.0, 0.01);
        if (c.full)
            EXPECT_EQ(picture.size(), QSize(640, 480));
        else
            EXPECT_TRUE(picture.width() == canvas.width() || picture.height() == canvas.height());
        EXPECT_EQ(picture.center().x(), canvas.center().x());
    }
}

// Every marker dragged in the view moves the main window's own, by the preview's pixels and
// within the preview's edges; the places of the standard's and the tubes' are kept as a drag in
// the main window keeps them, and a marker moved in the main window is drawn there at once.
TEST_F(LiveViewTest, ADragInTheViewMovesTheMainWindowsMarkerAndBack)
{
    {
        IniFile ini(form->ChartIniPath());
        ini.WriteYesNo(QStringLiteral("Standard"), QStringLiteral("Enabled"), true);
        ini.WriteInteger(QStringLiteral("Tubes"), QStringLiteral("Count"), 2);
    }
    // The ini is written first, so the replacement form comes up with the standard's marker and a
    // second tube. With two tubes, TubeMarkerImages[0] is the marker of tube 2.
    form = std::make_unique<TMainForm>(dir.path() + QLatin1Char('/'));
    LiveView& view = OpenView();
    AtTwiceThePreview(view);
    PictureBox* const markers[] = { form->Focus, form->FocusW, form->FocusB, form->StandardMarker,
        form->TubeMarkerImages[0] };
    for (PictureBox* marker : markers) {
        SCOPED_TRACE(marker->objectName().toStdString());
        const QPoint was = marker->pos();
        // At a scale of 2, 40 right and 22 up in the view become 20 right and 11 up in the
        // preview.
        Drag(view, Centre(view, marker), Centre(view, marker) + QPoint(40, -22));
        EXPECT_EQ(marker->pos(), was + QPoint(20, -11));
        EXPECT_FALSE(form->Dragging);
    }
    // Both places are read back from the ini, which shows that the drag stored them and did not
    // just move the widgets.
    const MarkerPos standard = ReadStandardChoice(form->ChartIniPath()).Marker;
    EXPECT_EQ(QPoint(standard.Left, standard.Top), form->StandardMarker->pos());
    const MarkerPos tube = ReadTubeSettings(form->ChartIniPath()).Tubes[0].Marker;
    EXPECT_EQ(QPoint(tube.Left, tube.Top), form->TubeMarkerImages[0]->pos());

    Drag(view, Centre(view, form->Focus), view.PictureRect().bottomRight() + QPoint(300, 300));
    // The 16 pixel marker must stay whole inside 320 x 240: 320 - 16 = 304 and 240 - 16 = 224.
    EXPECT_EQ(form->Focus->pos(), QPoint(304, 224)) << "held inside the preview";

    form->FocusW->move(10, 20);
    // The place (10, 20) doubles to (20, 40) from the picture's corner, with no Refresh in
    // between.
    EXPECT_EQ(view.MarkerRect(form->FocusW).topLeft(),
        QPointF(view.PictureRect().topLeft() + QPoint(20, 40)));

    // With the camera off, as in the main window, markers stay where they are.
    form->btnCamClick();
    const QPoint off = form->FocusB->pos();
    Drag(view, Centre(view, form->FocusB), Centre(view, form->FocusB) + QPoint(60, 60));
    EXPECT_EQ(form->FocusB->pos(), off);
}

TEST_F(LiveViewTest, ItShowsTheSwatchAndVerdictsOfTheMainWindowAndTakesTheWorkKeys)
{
    LiveView& view = OpenView();
    form->Timer1Timer();
    form->Timer1->stop();
    view.Refresh();
    // Without this check two empty pictures would compare equal below.
    ASSERT_FALSE(form->img->Picture().isNull());
    EXPECT_EQ(view.Swatch()->Picture(), form->img->Picture());
    EXPECT_EQ(view.Verdicts()->text(),
        QStringLiteral("Проба: %1    Серый: %2    Черный: %3")
            .arg(form->L->text(), form->Lw->text(), form->Lb->text()));

    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(form->btnStart->Tag, 1);
    // The scan started by Ctrl+Enter is still running, so switching the camera off has to reset
    // both tags.
    QTest::keyClick(&view, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(form->btnCam->Tag, 0);
    EXPECT_EQ(form->btnStart->Tag, 0);
    view.Refresh();
    EXPECT_EQ(view.ShownMessage(), QStringLiteral("Камера выключена"));
}

// Its place and size are kept in photocolorimeter.ini when it is closed or the program ends.
TEST_F(LiveViewTest, ItsSizeIsKeptForTheNextOpening)
{
    LiveView& view = OpenView();
    view.resize(700, 560);
    // Closing the main form must also close the view and store its place; the view itself is not
    // closed by the test.
    form->close();
    EXPECT_FALSE(view.isVisible());
    const std::optional<QRect> kept = ReadLiveViewPlace(form->ChartIniPath());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), QSize(700, 560));

    // A new form can know the size only from the ini, as the old view goes with the old form.
    form = std::make_unique<TMainForm>(dir.path() + QLatin1Char('/'));
    Show();
    form->OpenLiveView();
    EXPECT_EQ(form->LiveViewWindow->size(), QSize(700, 560));
}

} // namespace
