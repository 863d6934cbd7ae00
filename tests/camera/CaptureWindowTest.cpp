/*
 * Runs a capture window against working, faulty and missing sources and checks the frames, fault
 * texts and dialogs that come out. A test writes a camera.ini into its own temporary directory,
 * creates a window on that path and connects driver 0; GrabFrame then takes a frame from the
 * source and FetchFrame copies it out. The ini has to be written before the connect, since that is
 * when the window reads its source. A fault during a grab drops the driver and leaves its reason
 * in Problem(), so the tests look at Connected() before they trust a picture. Dialogs go through
 * an injected runner that plays the user's part, so no test waits for input.
 */
#include "camera/CaptureWindow.h"
#include "camera/CameraDialogs.h"
#include "camera/FrameTransfer.h"
#include "capture/CameraIni.h"
#include "capture/CameraSources.h"
#include "capture/DemoCamera.h"
#include "measure/Measure.h"
#include "measure/PatchReading.h"
#include "measure/uGBlur.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Describes a source whose pixels all have one known colour, so that a fetched frame can be
// compared byte by byte. The colour is padded to six hex digits after the ff of its alpha:
// 0x000001 becomes 0xff000001, where without the padding it would read 0xff1. A value above 24
// bits would add digits and spoil the alpha.
QString Solid(uint32_t rgb, const char* format, int w, int h)
{
    // Each arg call fills the lowest-numbered marker still left, so the calls have to stay in the
    // order colour, format, width, height.
    return QStringLiteral(
        "pipeline:videotestsrc is-live=true pattern=solid-color foreground-color=0xff%1 "
        "! video/x-raw,format=%2,width=%3,height=%4,framerate=30/1")
        .arg(rgb, 6, 16, QChar(u'0'))
        .arg(QLatin1String(format))
        .arg(w)
        .arg(h);
}

// A small image unlike any frame the sources here are asked for. It is the target of fetches that
// should fail; comparing it with a fresh Marked() afterwards shows that the target was not
// written.
QImage Marked()
{
    QImage image(4, 3, QImage::Format_BGR888);
    image.fill(qRgb(1, 2, 3));
    return image;
}

class CaptureWindowTest : public ::testing::Test
{
protected:
    // Returns the window with its first frame already taken, so a test may fetch at once. It can
    // also come back unconnected, or without a frame after ten seconds, which is why callers check
    // Connected() themselves. The text in more follows the Source line directly: it can add keys
    // to [Camera] or begin a new section.
    std::unique_ptr<CaptureWindow> Open(const QString& source, const QString& more = QString())
    {
        WriteIni(QStringLiteral("[Camera]\nSource=") + source + u'\n' + more);
        auto w = capCreateCaptureWindow(QStringLiteral("My Own Capture Window"), nullptr, 0, 0, 322,
            242, 0, dir_.filePath(QStringLiteral("camera.ini")));
        // EXPECT rather than ASSERT, because a fatal assertion returns no value and does not
        // compile in a function that has to return one.
        EXPECT_TRUE(w);
        if (w)
            w->ConnectDriver(0);
        // A source is not waited for at the connect; its first frame, or its fault, comes
        // with the grabs after it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Connected() is asked on each turn because a grab can find the fault that drops the
        // driver; a bad source then ends the loop early instead of using up the ten seconds.
        while (w && w->Connected() && !w->Driver().HasFrame()
            && std::chrono::steady_clock::now() < deadline)
            w->GrabFrame();
        return w;
    }

    // Truncates, so nothing from an earlier write in the same test remains. The file is closed
    // when the function returns, so a connect after it reads the whole text.
    void WriteIni(const QString& text)
    {
        QFile file(dir_.filePath(QStringLiteral("camera.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Loads the file from disk again, so that a check sees what was really stored and not what a
    // window still has in memory.
    IniDocument Ini()
    {
        IniDocument ini;
        ini.Load(dir_.filePath(QStringLiteral("camera.ini")), nullptr);
        return ini;
    }

    QTemporaryDir dir_;
};

// Twenty pipelines in all, five colours in four sizes. The YUY2 cases are greys only: grey has
// neutral chroma and can survive the conversion exactly, while a saturated colour may be off by a
// rounding step.
TEST_F(CaptureWindowTest, SolidColoursArriveWithExactBytes)
{
    struct Case
    {
        const char* format;
        uint32_t rgb;
    } colours[] = {
        { "BGR", 0x12AB7F },
        { "BGR", 0xFF0001 },
        { "YUY2", 0x000000 },
        { "YUY2", 0xFFFFFF },
        { "YUY2", 0x808080 },
    };
    const QSize sizes[] = { { 160, 120 }, { 320, 240 }, { 640, 480 }, { 1920, 1080 } };
    for (const QSize& size : sizes) {
        for (const Case& c : colours) {
            // std::dec has to come before the size, or 160x120 would be printed as a0x78.
            SCOPED_TRACE(testing::Message() << c.format << " " << std::hex << c.rgb << std::dec
                                            << " " << size.width() << "x" << size.height());
            auto w = Open(Solid(c.rgb, c.format, size.width(), size.height()));
            ASSERT_TRUE(w->Connected()) << w->Problem().toStdString();
            EXPECT_TRUE(w->Problem().isEmpty());
            GrabFrame(w.get());
            QImage frame;
            ASSERT_TRUE(FetchFrame(w.get(), frame, false));
            ASSERT_EQ(frame.format(), QImage::Format_BGR888);
            ASSERT_EQ(frame.size(), size);
            // BGR888 has blue first in memory, so the lowest byte of the colour comes first:
            // 0x12AB7F gives 7F, AB, 12.
            const uchar want[3] = { uchar(c.rgb), uchar(c.rgb >> 8), uchar(c.rgb >> 16) };
            // Mismatches are counted and judged once a frame. An expectation for each byte could
            // print 1920 * 1080 * 3 = 6,220,800 failures for a single picture.
            int wrong = 0;
            for (int y = 0; y < frame.height(); ++y) {
                // QImage may pad its rows, so each row is looked up by itself. x counts bytes, not
                // pixels, and x % 3 picks the channel.
                const uchar* p = frame.constScanLine(y);
                for (int x = 0; x < frame.width() * 3; ++x)
                    wrong += p[x] != want[x % 3];
            }
            EXPECT_EQ(wrong, 0) << "first pixel " << int(frame.constBits()[0]) << ","
                                << int(frame.constBits()[1]) << "," << int(frame.constBits()[2]);
        }
    }
}

// Sequence() tells the two calls apart: a fetch must leave it as it was and a grab must raise it.
// The ball moves from frame to frame, so a newer frame also differs in its pixels; with a solid
// colour the last check could not hold.
TEST_F(CaptureWindowTest, AGrabMakesTheNextFetchNewerAndOnlyAGrabDoes)
{
    // A live camera-like source, and one that is not live and so is paced by the sink.
    for (const char* live : { "is-live=true", "is-live=false" }) {
        SCOPED_TRACE(live);
        auto w
            = Open(QStringLiteral("pipeline:videotestsrc %1 pattern=ball "
                                  "! video/x-raw,format=YUY2,width=320,height=240,framerate=30/1")
                       .arg(QLatin1String(live)));
        ASSERT_TRUE(w->Connected()) << w->Problem().toStdString();
        QImage first, again, newer;
        // No grab is needed before this, as Open has already taken a frame.
        ASSERT_TRUE(FetchFrame(w.get(), first, false));
        // The driver counts every frame it takes from the camera.
        const uint64_t taken = w->Driver().Sequence();
        ASSERT_TRUE(FetchFrame(w.get(), again, false));
        EXPECT_EQ(w->Driver().Sequence(), taken) << "a fetch takes nothing from the camera";
        EXPECT_EQ(first, again) << "a fetch without a grab gives the frame last taken";
        // constBits() does not detach, so these are the addresses of the two buffers as fetched;
        // equal ones would mean that both images share their data.
        EXPECT_NE(first.constBits(), again.constBits()) << "each fetch is a copy of its own";
        GrabFrame(w.get());
        EXPECT_GT(w->Driver().Sequence(), taken) << "a grab takes a newer frame";
        ASSERT_TRUE(FetchFrame(w.get(), newer, false));
        EXPECT_NE(first, newer);
    }
}

// jpegenc makes the source deliver compressed frames, yet the fetch must give plain BGR888 like
// any other source, so the decoding lies between the two.
TEST_F(CaptureWindowTest, MjpegFramesAreDecodedWhenTaken)
{
    auto w = Open(QStringLiteral(
        "pipeline:videotestsrc is-live=true pattern=solid-color foreground-color=0xffc86432 "
        "! video/x-raw,format=RGB,width=320,height=240,framerate=30/1 ! jpegenc quality=95"));
    ASSERT_TRUE(w->Connected()) << w->Problem().toStdString();
    GrabFrame(w.get());
    QImage frame;
    ASSERT_TRUE(FetchFrame(w.get(), frame, false));
    ASSERT_EQ(frame.format(), QImage::Format_BGR888);
    ASSERT_EQ(frame.size(), QSize(320, 240));
    // JPEG loses a little, so one pixel at the centre is compared with a tolerance of 4: red 0xc8
    // is 200, and 196 to 204 pass.
    const QRgb c = frame.pixel(160, 120);
    EXPECT_NEAR(qRed(c), 0xc8, 4);
    EXPECT_NEAR(qGreen(c), 0x64, 4);
    EXPECT_NEAR(qBlue(c), 0x32, 4);
}

// One window goes through four rounds. Open leaves it connected, so a round begins with the
// disconnect, after which a fetch must fail without touching its target, and ends with a reconnect
// that gives the right colour again.
TEST_F(CaptureWindowTest, ConnectDisconnectConnectAnyNumberOfTimes)
{
    auto w = Open(Solid(0x204060, "BGR", 160, 120));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        w->DisconnectDriver();
        EXPECT_FALSE(w->Connected());
        EXPECT_EQ(w->Problem(), QStringLiteral("Камера не подключена"));
        QImage target = Marked();
        EXPECT_FALSE(FetchFrame(w.get(), target, false));
        EXPECT_EQ(target, Marked());

        w->ConnectDriver(0);
        ASSERT_TRUE(w->Connected()) << w->Problem().toStdString();
        w->SetScale(true);
        // A single grab, with none of Open's repetition: after a reconnect the first grab has to
        // be enough for the fetch below.
        GrabFrame(w.get());
        QImage frame;
        ASSERT_TRUE(FetchFrame(w.get(), frame, false));
        EXPECT_EQ(frame.pixel(80, 60), qRgb(0x20, 0x40, 0x60));
    }
}

// Runs GrabFrame and FetchFrame as the preview would until the driver drops, each grab bounded.
void RunUntilDropped(CaptureWindow* w)
{
    // Ends the loop for a source that never faults; the caller's check of Connected() then fails
    // instead of the test hanging.
    const auto give_up = Clock::now() + 10s;
    while (w->Connected() && Clock::now() < give_up) {
        const auto start = Clock::now();
        GrabFrame(w);
        EXPECT_LT(Clock::now() - start, 2s);
        QImage frame;
        // The result is not looked at, since while a source is failing a fetch may succeed or not.
        FetchFrame(w, frame, false);
    }
}

// Some of these sources fail before any frame. Those with num-buffers=10 and error-after=10
// deliver frames first, so Open can return still connected, and RunUntilDropped grabs on until the
// end or the error shows.
TEST_F(CaptureWindowTest, FaultsLeaveTheDriverUnconnectedWithAReason)
{
    // Pins the stream to a small format that the window accepts, so that the planned end or error
    // is the only thing wrong with the last two sources.
    const QString tail
        = QStringLiteral(" ! video/x-raw,format=BGR,width=160,height=120,framerate=30/1");
    struct Case
    {
        QString source;
        QString reason; // how Problem() begins
    } cases[] = {
        { "pipeline:notanelement", "Не удалось разобрать описание источника: " },
        { "pipeline:videotestsrc ! fakesink", "В описании источника есть приёмник «fakesink»" },
        { "pipeline:videotestsrc ! tee name=t t. ! queue t. ! queue",
            "В описании источника есть разветвление «tee» (t)" },
        { "pipeline:videotestsrc ! videoconvert  videotestsrc",
            "В описании источника второй источник «videotestsrc»" },
        { "pipeline:videotestsrc ! videoconvert ! queue videoscale",
            "В описании источника есть элемент с неподключённым входом" },
        { "pipeline:audiotestsrc is-live=true",
            "Источник не выдаёт кадров, которые программа умеет принять" },
        { "pipeline:filesrc location=/nonexistent/frames", "Не удалось открыть источник: " },
        { "/dev/video99", "Камера не найдена: /dev/video99" },
        { "pipeline:videotestsrc is-live=true num-buffers=10" + tail,
            "Источник закончил передачу кадров" },
        { "pipeline:videotestsrc is-live=true" + tail + " ! identity error-after=10",
            "Источник перестал передавать кадры: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        auto w = Open(c.source);
        RunUntilDropped(w.get());
        ASSERT_FALSE(w->Connected());
        // Only the beginning is compared: a reason that ends in a colon leaves the detail after it
        // open.
        EXPECT_TRUE(w->Problem().startsWith(c.reason)) << w->Problem().toStdString();
        // With the driver gone a grab must still return promptly, and a fetch must fail and leave
        // its target alone, whether it pumps events or not.
        const auto start = Clock::now();
        GrabFrame(w.get());
        EXPECT_LT(Clock::now() - start, 2s);
        QImage target = Marked();
        EXPECT_FALSE(FetchFrame(w.get(), target, false));
        EXPECT_FALSE(FetchFrame(w.get(), target, true));
        EXPECT_EQ(target, Marked());

        // The next switch-on tries again and works once the source does.
        WriteIni(QStringLiteral("[Camera]\nSource=") + Solid(0x102030, "BGR", 160, 120));
        // The same window is used again, so the connect has to read camera.ini anew and not keep
        // the source that failed.
        w->ConnectDriver(0);
        EXPECT_TRUE(w->Connected()) << w->Problem().toStdString();
    }
}

// Goes through a null window, a window that was never connected and a driver index that does not
// connect.
TEST_F(CaptureWindowTest, NoWindowOrNoFrameMeansNoFetch)
{
    QImage target = Marked();
    GrabFrame(nullptr);
    EXPECT_FALSE(FetchFrame(nullptr, target, false));
    EXPECT_FALSE(FetchFrame(nullptr, target, true));
    EXPECT_EQ(target, Marked());

    // A frame that another window left in the slot is not what an unconnected window gives.
    auto live = Open(Solid(0x808080, "BGR", 160, 120));
    ASSERT_TRUE(FetchFrame(live.get(), target, false));
    auto idle = capCreateCaptureWindow(QStringLiteral("My Own Capture Window"), nullptr, 0, 0, 322,
        242, 0, dir_.filePath(QStringLiteral("camera.ini")));
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->Connected());
    EXPECT_EQ(idle->Problem(), QStringLiteral("Камера не подключена"));
    // The fetch from the live window has filled target, so it is marked afresh before the idle
    // window is tried.
    target = Marked();
    EXPECT_FALSE(FetchFrame(idle.get(), target, false));
    EXPECT_EQ(target, Marked());

    // Index 1 must fail although camera.ini still names the source that index 0 opened for the
    // live window. Its wording is left open; there only has to be a reason.
    idle->ConnectDriver(1);
    EXPECT_FALSE(idle->Connected());
    EXPECT_FALSE(idle->Problem().isEmpty());
}

// The last argument of FetchFrame decides whether Qt events are processed during the fetch. A zero
// timer fires only when they are, so ran stays false after the first fetch and is true after the
// second.
TEST_F(CaptureWindowTest, ThePumpRunsBetweenCopyAndReadEvenIfItDestroysTheWindow)
{
    auto w = Open(Solid(0x405060, "BGR", 320, 240));
    ASSERT_TRUE(w->Connected());
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    QImage frame;
    ASSERT_TRUE(FetchFrame(w.get(), frame, false));
    EXPECT_FALSE(ran);
    ASSERT_TRUE(FetchFrame(w.get(), frame, true));
    EXPECT_TRUE(ran);

    // The timer destroys the window in the middle of the fetch. FetchFrame therefore has to finish
    // with the window before it pumps, and still hand over the frame it copied. raw dangles
    // afterwards and must not be used again.
    CaptureWindow* raw = w.get();
    QTimer::singleShot(0, [&] { w.reset(); });
    QImage last = Marked();
    EXPECT_TRUE(FetchFrame(raw, last, true));
    EXPECT_FALSE(w);
    EXPECT_EQ(last.pixel(10, 10), qRgb(0x40, 0x50, 0x60));
}

// Checks the demo scene twice: at the start the three patches must read as normal with a sample
// hue from 320 to 340, and later the hue must come into 21 to 29 at about the time that
// LangeSeconds sets.
TEST_F(CaptureWindowTest, TheDemoCameraMeasuresWithoutDragging)
{
    auto w = Open(QStringLiteral("demo"), QStringLiteral("[Demo]\nLangeSeconds=2\n"));
    ASSERT_TRUE(w->Connected()) << w->Problem().toStdString();
    // Scene time from a clock of the test's own: the scene runs through without a wait.
    const auto clock = std::make_shared<SteppedDemoClock>();
    w->Driver().SetDemoClock(clock);
    const auto connected = clock->Now();
    FrameSource& source = w->Driver();
    auto read = [&] {
        // The preview grabs between readings; a reading takes only frames newer than its last.
        GrabFrame(w.get());
        PatchReading r;
        // The patches are given on a 320 x 240 view, in the order sample, white, black, while the
        // frame is twice that each way: the sample's (152, 112) falls on (304, 224) in the frame.
        ReadPatches(source, { 152, 112 }, { 120, 80 }, { 184, 80 }, 320, 240, r);
        EXPECT_FALSE(r.Failed);
        EXPECT_EQ(r.Frame.size(), QSize(640, 480));
        int32_t hue255 = 0, hue360 = 0;
        RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, hue255, hue360);
        return std::pair { r, hue360 };
    };
    const auto [first, startHue] = read();
    EXPECT_GE(startHue, 320);
    EXPECT_LE(startHue, 340);
    EXPECT_EQ(SampleVerdict(first.Sample), QStringLiteral("Норма"));
    EXPECT_EQ(WhiteVerdict(first.White), QStringLiteral("Норма"));
    EXPECT_EQ(BlackVerdict(first.Black), QStringLiteral("Норма"));

    // Read many times a second, the hue reaches the Lange window near its time.
    double seenAt = -1;
    // At 50 ms a step the limit of 6 s is 120 steps away, so the loop ends even if the hue never
    // comes into the window.
    while (clock->Now() - connected < 6s && seenAt < 0) {
        const int hue = read().second;
        if (hue >= 21 && hue <= 29)
            seenAt = std::chrono::duration<double>(clock->Now() - connected).count();
        clock->Advance(50ms);
    }
    // With LangeSeconds=2 the hue may not arrive before 0.8 * 2 = 1.6 s. A hue that was never seen
    // leaves seenAt at -1 and fails here too.
    EXPECT_GE(seenAt, 0.8 * 2);
    EXPECT_LT(seenAt, 5.0);
}

// An empty file, the word auto and an empty Source must all lead to the demo camera. Where a
// camera is present auto has something else to choose, so the test is skipped.
TEST_F(CaptureWindowTest, AutoWithoutCamerasIsTheDemo)
{
    if (!ListCameras().empty())
        GTEST_SKIP() << "this machine has a camera";
    for (const char* ini : { "", "[Camera]\nSource=auto\n", "[Camera]\nSource=\n" }) {
        // Open is not used here because it writes a [Camera] section with a Source line, which
        // would rule out the case of the empty file.
        WriteIni(QString::fromUtf8(ini));
        auto w = capCreateCaptureWindow(QStringLiteral("My Own Capture Window"), nullptr, 0, 0, 322,
            242, 0, dir_.filePath(QStringLiteral("camera.ini")));
        w->ConnectDriver(0);
        ASSERT_TRUE(w->Connected());
        QImage frame;
        // Fetched without a grab, so the demo camera must have a frame ready as soon as it is
        // connected.
        ASSERT_TRUE(FetchFrame(w.get(), frame, false));
        EXPECT_EQ(frame.size(), QSize(640, 480));
    }
}

// The window starts on a 160 x 120 pipeline, and the runner picks the demo camera in the dialog. A
// fetched frame of 640 x 480 then shows that the window has really changed its source, besides
// storing it.
TEST_F(CaptureWindowTest, TheFormatDialogStoresTheChoiceAndReconnects)
{
    auto w = Open(Solid(0x102030, "BGR", 160, 120));
    ASSERT_TRUE(w->Connected());
    bool shown = false;
    w->SetDialogRunner([&](QDialog& d) {
        auto* dialog = qobject_cast<VideoFormatDialog*>(&d);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return int(QDialog::Rejected);
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Формат видео"));
        EXPECT_TRUE(
            dialog->SourceBox()->currentText().startsWith(QStringLiteral("Описание GStreamer: ")));
        // Looked up by its text, so the test does not depend on where the entry stands in the
        // list.
        dialog->SourceBox()->setCurrentIndex(
            dialog->SourceBox()->findText(QStringLiteral("Демо-камера")));
        // accept() can refuse to close the dialog, so the runner hands back the dialog's own
        // result and does not assume Accepted.
        dialog->accept();
        return dialog->result();
    });
    w->ShowFormatDialog();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Ini().Value(kCameraSection, QStringLiteral("Source")), QStringLiteral("demo"));
    ASSERT_TRUE(w->Connected());
    QImage frame;
    ASSERT_TRUE(FetchFrame(w.get(), frame, false));
    EXPECT_EQ(frame.size(), QSize(640, 480));
}

// The directory gone does not exist, so the settings cannot be written. accept() must then leave
// the dialog unaccepted and show why.
TEST_F(CaptureWindowTest, AFormatThatCannotBeStoredKeepsTheDialogOpen)
{
    auto w = capCreateCaptureWindow(QStringLiteral("My Own Capture Window"), nullptr, 0, 0, 322,
        242, 0, dir_.filePath(QStringLiteral("gone/camera.ini")));
    w->ConnectDriver(0);
    // -1 is neither Rejected (0) nor Accepted (1), so a runner that was never called is noticed.
    int result = -1;
    QString error;
    w->SetDialogRunner([&](QDialog& d) {
        auto* dialog = qobject_cast<VideoFormatDialog*>(&d);
        dialog->accept();
        error = dialog->ErrorText();
        result = dialog->result();
        return result;
    });
    w->ShowFormatDialog();
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать"))) << error.toStdString();
}

// What ShowSourceDialog opens depends on the source: a message box for a pipeline or a missing
// camera, a settings dialog for the demo.
TEST_F(CaptureWindowTest, TheSourceDialogFitsTheSource)
{
    QString said;
    auto readMessage = [&](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        EXPECT_TRUE(box);
        if (box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Информация"));
            said = box->text();
        }
        return int(QDialog::Accepted);
    };
    auto pipeline = Open(Solid(0x102030, "BGR", 160, 120));
    pipeline->SetDialogRunner(readMessage);
    pipeline->ShowSourceDialog();
    EXPECT_EQ(said, QStringLiteral("Источник задан описанием GStreamer и настроек не имеет."));

    // said still holds the pipeline's text at this point. The text expected next is a different
    // one, so a box that never appeared would fail the check.
    auto missing = Open(QStringLiteral("/dev/video99"));
    missing->SetDialogRunner(readMessage);
    missing->ShowSourceDialog();
    EXPECT_EQ(said, QStringLiteral("Настроек нет: Камера не найдена: /dev/video99"));

    auto demo = Open(QStringLiteral("demo"));
    demo->SetDialogRunner([&](QDialog& d) {
        auto* dialog = qobject_cast<DemoSceneDialog*>(&d);
        EXPECT_TRUE(dialog);
        if (dialog) {
            // Open wrote no [Demo] section, so 90 is the default.
            EXPECT_EQ(dialog->LangeSecondsBox()->value(), 90.0);
            dialog->LangeSecondsBox()->setValue(30);
            dialog->FlickerBox()->setValue(0);
            EXPECT_TRUE(dialog->StatusText().isEmpty());
        }
        return int(QDialog::Accepted);
    });
    demo->ShowSourceDialog();
    // Read back from the file: both edits must have been stored, and Source must be as it was.
    const CameraSettings s = ReadCameraSettings(Ini());
    EXPECT_EQ(s.Demo.LangeSeconds, 30.0);
    EXPECT_EQ(s.Demo.Flicker, 0.0);
    EXPECT_EQ(s.Source, QStringLiteral("demo"));
}

// Needs no window or camera: the choices are made up and the commit callback records what it is
// given. The empty string it returns means that the choice was stored, so accept() closes the
// dialog.
TEST(VideoFormatDialog, OffersTheChosenSourcesFormatsAndCommitsTheChoice)
{
    const std::vector<VideoFormat> formats = { { "video/x-raw", "YUY2", 640, 480, 30, 1 },
        { "video/x-raw", "YUY2", 1280, 720, 10, 1 }, { "image/jpeg", "MJPG", 1280, 720, 30, 1 } };
    std::vector<SourceChoice> choices
        = { { "HD Webcam C270 (/dev/video0)", "046d_0825", SourceKind::Camera, formats },
              { "Демо-камера", "demo", SourceKind::Demo, {} } };
    QString committedSource;
    std::optional<VideoFormat> committedFormat;
    VideoFormatDialog dialog(
        choices, 0, formats[1],
        [&](const QString& s, const std::optional<VideoFormat>& f) {
            committedSource = s;
            committedFormat = f;
            return QString();
        },
        nullptr);

    QListWidget* list = dialog.FormatList();
    // The three formats come after a first entry that names none, so formats[n] stands in row n +
    // 1: the stored formats[1] is row 2, and row 3 commits formats[2].
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("1280 × 720, 30 кадров/с, MJPEG"));
    EXPECT_EQ(list->currentRow(), 2) << "the stored format is the current one";
    list->setCurrentRow(0);
    EXPECT_FALSE(dialog.ChosenFormat()) << "the first entry leaves the format to the camera";
    list->setCurrentRow(3);
    dialog.accept();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(committedSource, "046d_0825");
    EXPECT_EQ(committedFormat, formats[2]);

    // Changing the source must rebuild the format list. The demo has no formats to choose from, so
    // a single row remains.
    dialog.SourceBox()->setCurrentIndex(1);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("640 × 480, 30 кадров/с, BGR"));
    dialog.accept();
    EXPECT_EQ(committedSource, "demo");
    // Until this commit it held formats[2], so an empty value shows that the second accept passed
    // on no format.
    EXPECT_FALSE(committedFormat);
}

} // namespace
