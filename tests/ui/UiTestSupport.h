#pragma once

#include "measure/FrameSource.h"
#include "measure/Measure.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Records every message box as it comes up, and closes it soon after, so modal boxes never hang
// a test; Hold keeps the boxes that do not block (notices) open.
class BoxWatcher : public QObject
{
public:
    struct Box
    {
        QMessageBox::Icon Icon;
        QString Title;
        QString Text;
        bool Modal;
    };

    BoxWatcher()
    {
        qApp->installEventFilter(this);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Sweep(); });
        timer_.start(10);
    }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }

    const std::vector<Box>& Boxes() const { return boxes_; }

    // Waits (bounded) until count boxes have been seen.
    bool WaitFor(size_t count)
    {
        return QTest::qWaitFor([&] { return boxes_.size() >= count; }, 10000);
    }

    // Leaves the boxes that do not block open, as an operator away from the desk does.
    void Hold(bool hold) { hold_ = hold; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                boxes_.push_back({ box->icon(), box->windowTitle(), box->text(), box->isModal() });
        return false;
    }

private:
    void Sweep()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible() && !(hold_ && !box->isModal()))
                box->done(QMessageBox::Ok);
        }
    }

    QTimer timer_;
    std::vector<Box> boxes_;
    bool hold_ = false;
};

// Delivers one fixed frame on every fetch, or fails, or runs a hook first.
class ScriptedSource : public FrameSource
{
public:
    QImage Frame;
    bool Fail = false;
    std::function<void()> BeforeFetch;
    int Fetches = 0;
    int Grabs = 0;

    void GrabFrame() override { ++Grabs; }
    bool FetchFrame(HeldFrame& target) override
    {
        ++Fetches;
        if (BeforeFetch)
            BeforeFetch();
        if (Fail)
            return false;
        target = Frame.copy();
        return true;
    }
};

inline QColor ToColor(ColorTriple c)
{
    return QColor(c.R, c.G, c.B);
}

// A 640 x 480 scene: the sample colour everywhere except a white card under FocusW's and a
// black card under FocusB's initial places; Focus starts over the sample.
inline QImage Scene(ColorTriple sample, ColorTriple white, ColorTriple black)
{
    QImage frame(640, 480, QImage::Format_BGR888);
    frame.fill(ToColor(sample));
    for (int y = 140; y < 220; ++y)
        for (int x = 200; x < 300; ++x)
            frame.setPixelColor(x, y, ToColor(white));
    for (int y = 140; y < 220; ++y)
        for (int x = 340; x < 440; ++x)
            frame.setPixelColor(x, y, ToColor(black));
    return frame;
}

// The colour a swatch shows, or an invalid colour while it shows nothing.
inline QColor SwatchColor(const PictureBox* swatch)
{
    if (swatch->Picture().isNull())
        return QColor();
    return swatch->Picture().pixelColor(swatch->width() / 2, swatch->height() / 2);
}

// A shown window over a fresh folder of its own.
class FormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A camera that is not there: the driver stays unconnected and says why.
        WriteCameraIni("[Camera]\nSource=/dev/photocolorimeter-no-such-camera\n");
        form = std::make_unique<TMainForm>(dir.path() + QLatin1Char('/'));
    }

    // The driver reads it at every connect.
    void WriteCameraIni(const char* text)
    {
        QFile ini(dir.filePath(QStringLiteral("camera.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
    }

    void Show()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void CameraOn()
    {
        form->btnCamClick();
        ASSERT_EQ(form->btnCam->Tag, 1);
    }

    BoxWatcher boxes;
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
};
