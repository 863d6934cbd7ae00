// A camera that stops sending, or never sends: no reading from a stale or missing frame,
// and the preview says so in words. The camera is a real GStreamer source reading frames
// from a FIFO, which stalls as a dead network sender does: no error, no end, no frames.
// The source reads a descriptor through fdsrc, whose wait a stop can break; a filesrc
// would sit in its read and hold every stop of a sender that never sent.
#include "ScanTestSupport.h"
#include "camera/FrameTransfer.h"

#include <QDir>
#include <QLabel>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kW = 32;
constexpr int kH = 24;

class FrozenCamera : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        fifo = dir.filePath(QStringLiteral("camera.fifo"));
        ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Read and write, so neither this end nor the source's blocks at opening.
        writer = open(QFile::encodeName(fifo).constData(), O_RDWR);
        ASSERT_GE(writer, 0);
        reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        // One frame a block, so each write is one frame through.
        const QString ini
            = QStringLiteral("[Camera]\nSource=pipeline:fdsrc fd=%1 blocksize=%2 "
                             "! rawvideoparse width=%3 height=%4 format=bgr framerate=30/1\n")
                  .arg(reader)
                  .arg(kW * kH * 3)
                  .arg(kW)
                  .arg(kH);
        WriteCameraIni(ini.toUtf8().constData());
    }
    void TearDown() override
    {
        if (form && form->btnCam->Tag == 1)
            form->btnCamClick();
        for (const int fd : { writer, reader })
            if (fd >= 0)
                close(fd);
    }

    // Frames into the camera, each a grey of its own from level on, so that the last one
    // sent is known when it arrives.
    void Send(int frames, uint8_t level)
    {
        for (int i = 0; i < frames; ++i) {
            last = uint8_t(level + i);
            const QByteArray frame(kW * kH * 3, char(last));
            ASSERT_EQ(write(writer, frame.constData(), size_t(frame.size())), frame.size());
        }
    }

    // Grabs, as the preview does, until the last frame sent is the driver's: the source
    // keeps the order and holds only the newest, so every frame sent has come through then.
    void Drain()
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        do
            GrabFrame(form->CaptureWnd.get());
        while (!LastArrived() && std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(LastArrived()) << "the frames sent never came through";
    }
    // The driver's clock moved past the time after which a source that sends nothing is said.
    void PassStallTime()
    {
        if (!clocked) {
            clocked = true;
            form->CaptureWnd->Driver().SetClock(
                [this] { return std::chrono::steady_clock::now() + ahead; });
        }
        ahead += CaptureDriver::StallAfter + 100ms;
    }

    bool LastArrived() const
    {
        const HeldFrame& frame = form->CaptureWnd->Driver().Frame();
        return !frame.isNull() && frame.Image().pixel(0, 0) == qRgb(last, last, last);
    }

    // A live camera between two readings: a frame for the preview to grab, and the next
    // one for the tick's own grab.
    void LiveTick(uint8_t level)
    {
        Send(1, level);
        Drain();
        Send(1, uint8_t(level + 1));
        Tick();
    }

    // One measuring tick with the timers held, so only the ticks of the test run.
    void Tick()
    {
        form->Timer1Timer();
        form->Timer1->stop();
        form->Timer2->stop();
    }

    // The swatches' verdicts say that no frames come, or are verdicts of a reading again.
    void ExpectVerdicts(bool noFrames) const
    {
        for (const QLabel* verdict : { form->L, form->Lw, form->Lb })
            EXPECT_EQ(verdict->text() == QStringLiteral("нет кадров"), noFrames)
                << verdict->objectName().toStdString() << ": " << verdict->text().toStdString();
    }

    int Rows() const
    {
        QFile f(form->Scan.ScanDir() + QStringLiteral("/protocol.csv"));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) - 2 : 0;
    }
    int Photos() const
    {
        return int(QDir(form->Scan.ScanDir() + QStringLiteral("/photos"))
                       .entryList(QDir::Files | QDir::NoDotAndDotDot)
                       .size());
    }

    QString fifo;
    uint8_t last = 0; // the grey of the last frame sent
    bool clocked = false;
    std::chrono::steady_clock::duration ahead {}; // of the driver's clock
    int writer = -1;
    int reader = -1;
};

TEST_F(FrozenCamera, NoRowOrPictureFromAFrozenCameraAndRowsResumeWithItsFrames)
{
    CameraOn();
    form->Timer1->stop();
    form->Timer2->stop();
    // Sent once the switch has made its last connection: a FIFO's frames read by an earlier
    // one are gone.
    Send(3, 120);
    Drain();
    ASSERT_TRUE(form->CaptureWnd->Driver().HasFrame());
    form->IsSaveFoto->setChecked(true);
    form->IsStopOnTime->setChecked(false);
    form->UpDown1->SetPosition(1);
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 1);

    LiveTick(130);
    ASSERT_EQ(Rows(), 1);
    ASSERT_EQ(Photos(), 1);

    // Frozen: the grabs bring nothing newer than what the last reading used.
    for (int i = 0; i < 3; ++i) {
        Drain();
        Tick();
    }
    EXPECT_EQ(Rows(), 1) << "no row from a stale frame";
    EXPECT_EQ(Photos(), 1) << "no picture from a stale frame";
    EXPECT_EQ(form->Timer1->interval(), 400) << "failed ticks fall back";
    EXPECT_EQ(form->Memo1->toPlainText().count(QLatin1Char('\n')), 0) << "no log line either";

    ExpectVerdicts(false);
    PassStallTime();
    form->Timer2Timer();
    form->Timer2->stop();
    EXPECT_EQ(form->Image2->Notice(), QStringLiteral("Нет новых кадров от камеры"));
    EXPECT_FALSE(form->Image2->Picture().isNull()) << "said over the last picture";
    Tick();
    ExpectVerdicts(true);

    LiveTick(200);
    EXPECT_EQ(Rows(), 2) << "rows resume with the frames";
    EXPECT_EQ(Photos(), 2);
    ExpectVerdicts(false);
    form->Timer2Timer();
    form->Timer2->stop();
    EXPECT_EQ(form->Image2->Notice(), QString());
}

TEST_F(FrozenCamera, ASourceThatNeverSendsDoesNotHoldTheSwitchAndIsSaidInWords)
{
    const auto before = std::chrono::steady_clock::now();
    CameraOn();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms)
        << "switching on does not wait for a first frame";
    form->Timer1->stop();
    form->Timer2->stop();
    ASSERT_TRUE(form->CaptureWnd->Connected());
    Tick();
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_FALSE(SwatchColor(form->img).isValid()) << "no reading without a frame";

    PassStallTime();
    form->Timer2Timer();
    form->Timer2->stop();
    EXPECT_EQ(form->Image2->Message(), QStringLiteral("Камера подключена, но не передаёт кадры"));
    Tick();
    ExpectVerdicts(true);

    LiveTick(90);
    EXPECT_TRUE(SwatchColor(form->img).isValid()) << "the first frames give a reading";
    ExpectVerdicts(false);
    form->Timer2Timer();
    form->Timer2->stop();
    EXPECT_EQ(form->Image2->Message(), QString());
}

} // namespace
