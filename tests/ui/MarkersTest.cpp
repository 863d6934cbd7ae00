/*
 * Checks the three 16 by 16 markers laid over the preview: the pixels of their pictures, the white
 * that is left undrawn, and how the mouse drags them. The fixture shows the form first, because
 * the mouse events go to its native window and their points are in the form's coordinates. A drag
 * test turns the camera on, places a marker if it needs to, takes a grip point inside it, and then
 * presses, moves and releases at points counted from that grip. The grip is a fixed point of the
 * window, so it has to be taken after the marker is placed and before the press.
 */
#include "UiTestSupport.h"

#include <QFrame>

namespace {

// qRgb() sets alpha to 255, so comparing with pixel() also demands an opaque pixel.
const QRgb White = qRgb(255, 255, 255);
const QRgb Black = qRgb(0, 0, 0);
const QRgb Yellow = qRgb(255, 242, 0);

// Mouse events through the window, as the platform delivers them, so Qt's own mouse grab
// routes the moves of a drag to the pressed marker.
class MarkersTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        Show();
    }

    QPoint At(const PictureBox* marker, QPoint inMarker) const
    {
        return marker->mapTo(form.get(), inMarker);
    }
    void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        // windowHandle() is null until the form has a native window, hence Show() in SetUp.
        QTest::mousePress(form->windowHandle(), b, {}, p);
    }
    void Move(QPoint p) { QTest::mouseMove(form->windowHandle(), p); }
    void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(form->windowHandle(), b, {}, p);
    }
};

TEST_F(MarkersTest, PicturesFollowThePixelArt)
{
    for (PictureBox* marker : { form->Focus, form->FocusW, form->FocusB }) {
        SCOPED_TRACE(marker->objectName().toStdString());
        const QImage& p = marker->Picture();
        // An assertion, since the pixel reads below are valid only inside a picture of this size.
        ASSERT_EQ(p.size(), QSize(16, 16));
        EXPECT_EQ(p.depth(), 24);
        EXPECT_TRUE(marker->Transparent);
        // The shared dashed frame: corners white, top row .YKKKYY...
        EXPECT_EQ(p.pixel(0, 0), White);
        EXPECT_EQ(p.pixel(0, 15), White);
        EXPECT_EQ(p.pixel(1, 0), Yellow);
        EXPECT_EQ(p.pixel(2, 0), Black);
        EXPECT_EQ(p.pixel(5, 0), Yellow);
        EXPECT_EQ(p.pixel(0, 1), Black);
        EXPECT_EQ(p.pixel(15, 1), Yellow);
        EXPECT_EQ(p.pixel(14, 15), Yellow);
        EXPECT_EQ(p.pixel(1, 15), Black);
    }
    // Pixel (3, 4) tells the pictures apart: white in Focus, black in FocusW.
    EXPECT_EQ(form->Focus->Picture().pixel(3, 4), White) << "the sample marker is empty inside";
    EXPECT_EQ(form->FocusW->Picture().pixel(3, 4), Black) << "W";
    EXPECT_EQ(form->FocusW->Picture().pixel(7, 9), Black);
    EXPECT_EQ(form->FocusB->Picture().pixel(4, 3), Yellow) << "B";
    EXPECT_EQ(form->FocusB->Picture().pixel(11, 4), Yellow);
    EXPECT_EQ(form->FocusB->Picture().pixel(11, 3), White);
}

TEST_F(MarkersTest, WhiteIsNotDrawn)
{
    // Red is none of the markers' colours, so a red pixel in the shot can only come from the
    // picture beneath.
    QImage red(320, 240, QImage::Format_BGR888);
    red.fill(Qt::red);
    form->Image2->SetPicture(red);
    const QImage shot = form->Panel1->grab().toImage();
    // pos() counts from the marker's parent, so it serves as the offset into a shot of Panel1.
    const QPoint origin = form->Focus->pos();
    EXPECT_EQ(shot.pixel(origin + QPoint(8, 8)), qRgb(255, 0, 0)) << "the picture shows through";
    EXPECT_EQ(shot.pixel(origin + QPoint(0, 0)), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(origin + QPoint(2, 0)), Black);
    EXPECT_EQ(shot.pixel(origin + QPoint(1, 0)), Yellow);
}

TEST_F(MarkersTest, DraggingStopsAtThePreviewsEdges)
{
    CameraOn();
    // The limits are the 320 by 240 picture less the marker's 16: 304 across and 224 down. Each
    // axis stops by itself, so (-500, 2000) ends at (0, 224).
    const struct
    {
        QPoint to;
        QPoint expected;
    } drags[] = {
        { { -500, -500 }, { 0, 0 } },
        { { 2000, 2000 }, { 304, 224 } },
        { { -500, 2000 }, { 0, 224 } },
        { { 2000, -500 }, { 304, 0 } },
    };
    for (const auto& d : drags) {
        // Each row starts from the middle again, (320 - 16) / 2 = 152 and (240 - 16) / 2 = 112, or
        // the last row's corner would carry over.
        form->Focus->move(152, 112);
        const QPoint grip = At(form->Focus, { 5, 9 });
        Press(grip);
        Move(grip + QPoint(7, -3));
        EXPECT_EQ(form->Focus->pos(), QPoint(159, 109))
            << "the grabbed point stays under the mouse";
        Move(d.to);
        EXPECT_EQ(form->Focus->pos(), d.expected);
        Release(d.to);
        EXPECT_FALSE(form->Dragging);
    }
    EXPECT_EQ(form->FocusW->pos(), QPoint(120, 80)) << "only the pressed marker moves";
}

TEST_F(MarkersTest, TheGrabbedPointReturnsWhenTheMouseComesBack)
{
    CameraOn();
    form->FocusB->move(10, 10);
    const QPoint grip = At(form->FocusB, { 8, 8 });
    Press(grip);
    // The marker would be at 10 - 40 = -30 and stops at 0. Five left of the grip it must be at 10
    // - 5 = 5; steps added to the stopped position would give 0 + 35 = 35.
    Move(grip - QPoint(40, 0)); // 30 beyond the left limit
    EXPECT_EQ(form->FocusB->pos(), QPoint(0, 10));
    Move(grip - QPoint(5, 0));
    EXPECT_EQ(form->FocusB->pos(), QPoint(5, 10));
    Release(grip);
}

TEST_F(MarkersTest, WithTheCameraOffMarkersStayPut)
{
    // CameraOn() is not called here, so the same gestures must leave the marker where the form put
    // it.
    const QPoint grip = At(form->Focus, { 8, 8 });
    Press(grip);
    Move(grip + QPoint(30, 20));
    Release(grip + QPoint(30, 20));
    EXPECT_EQ(form->Focus->pos(), QPoint(152, 112));
}

TEST_F(MarkersTest, ARightPressEndsADrag)
{
    CameraOn();
    const QPoint grip = At(form->FocusW, { 8, 8 });
    Press(grip);
    Move(grip + QPoint(10, 5));
    ASSERT_EQ(form->FocusW->pos(), QPoint(130, 85));
    // The left button is still down, so it is the second button that ends the drag. Were it still
    // alive, the next move would take the marker to (160, 120).
    Press(grip + QPoint(10, 5), Qt::RightButton);
    EXPECT_FALSE(form->Dragging);
    Move(grip + QPoint(40, 40));
    EXPECT_EQ(form->FocusW->pos(), QPoint(130, 85));
    // Both buttons are let go, so that the second half starts with none held.
    Release(grip + QPoint(40, 40), Qt::RightButton);
    Release(grip + QPoint(40, 40));

    // A right press alone never starts one.
    const QPoint other = At(form->FocusB, { 8, 8 });
    Press(other, Qt::RightButton);
    Move(other + QPoint(20, 0));
    Release(other + QPoint(20, 0), Qt::RightButton);
    EXPECT_EQ(form->FocusB->pos(), QPoint(184, 80));
}

} // namespace
