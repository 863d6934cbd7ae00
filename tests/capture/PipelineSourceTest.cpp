// A pipeline: source of camera.ini is one video chain and nothing more: what writes, sends,
// branches or starts a second chain is refused before anything of it runs; a chain that
// streams from an IP camera or decodes a file gives its frames unchanged.

#include "capture/CaptureDriver.h"
#include "capture/FeedFactory.h"
#include "capture/GstService.h"

#include "common/RtspServer.h"
#include "common/VideoFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A live BGR test chain of 160x120 at 30 frames a second, complete in itself. A case appends " !
// element" to make it longer, or puts another chain in front of it. The text after its first "!"
// is the caps alone, which lets one case swap in another source.
const QString kVideo = QStringLiteral(
    "videotestsrc is-live=true ! video/x-raw,format=BGR,width=160,height=120,framerate=30/1");

// Opens descriptions in two ways: Refusal asks the feed factory directly, while FirstFrame goes
// through a written camera.ini and the capture driver. Each test has its own fixture object, so
// its files never meet those of another test.
class PipelineSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no description is parsed
        // without the service.
        ASSERT_TRUE(EnsureCaptureService(nullptr));
        ASSERT_TRUE(dir_.isValid());
    }

    // The feed's start for "pipeline:" + description: its reason when refused, else empty.
    QString Refusal(const QString& description)
    {
        HeldFrame first;
        QString problem;
        auto feed = OpenFeed(ResolveSource(QStringLiteral("pipeline:") + description, {}),
            CameraSettings(), first, &problem);
        // An opened feed is not kept: it goes out of scope on return, and only the fact that it
        // opened is reported.
        if (feed)
            return QString();
        // Empty text already means "accepted", so a refusal that gives no reason gets a text of
        // its own and cannot pass for success.
        return problem.isEmpty() ? QStringLiteral("(refused without a reason)") : problem;
    }

    QString Path(const char* name) const { return dir_.filePath(QLatin1String(name)); }

    // The first frame the capture driver takes from "pipeline:" + description; null when
    // it takes none.
    QImage FirstFrame(const QString& description)
    {
        // Truncated on each call, so a test that loops over several sources always connects with
        // the latest one.
        QFile ini(Path("camera.ini"));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        ini.write((QStringLiteral("[Camera]\nSource=pipeline:") + description + u'\n').toUtf8());
        // Closing flushes the text to disk before the driver is given the file.
        ini.close();
        CaptureDriver driver(dir_.filePath(QStringLiteral("camera.ini")));
        driver.Connect(0);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the code runs on, and the caller checks the size of the
        // image it gets.
        EXPECT_TRUE(driver.Connected()) << driver.Problem().toStdString();
        // Twenty seconds bound the wait for a source that connects but never delivers; a lost
        // connection ends the loop sooner.
        const auto deadline = CaptureDriver::Clock::now() + std::chrono::seconds(20);
        while (driver.Connected() && !driver.HasFrame() && CaptureDriver::Clock::now() < deadline)
            driver.Grab(); // the first frame comes with a grab; the connect does not wait
        EXPECT_TRUE(driver.HasFrame()) << driver.Problem().toStdString();
        driver.EditCopy();
        HeldFrame frame;
        driver.CopiedFrame(frame);
        // A deep copy, since both the held frame and the driver are destroyed on return and the
        // image must outlive them.
        return frame.Image().copy();
    }

    // Removed with all its contents when the fixture is destroyed. Until then it also shows what a
    // description wrote, because the output paths of the cases lie in it.
    QTemporaryDir dir_;
};

// The refusals are compared word for word, then the folder is checked once for traces of all the
// cases together.
TEST_F(PipelineSource, WhatWritesSendsOrBranchesIsRefusedAndNothingIsWritten)
{
    // Only a path: the file is never created here, so its appearance would mean that a refused
    // chain ran.
    const QString written = Path("written");
    // An existing file with known content. One case reads it and another would append to it; a
    // changed content would not show in a list of names, so it is read back at the end.
    QFile planted(Path("planted"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("keep");
    planted.close();
    struct Case
    {
        QString Description;
        // The whole expected text, not a part of it; the fixture's method of the same name returns
        // the actual one.
        QString Refusal;
    };
    // The X's are replaced when a temporary file is made, so its final name is unknown, but it
    // would still land in the listed folder.
    const QString template_ = Path("temp-XXXXXX");
    const QString notWritten
        = QStringLiteral(": источник видео ничего не записывает и не отправляет");
    // The cases run from properties that make a permitted element write, through elements refused
    // for what they are and an unconnected input, to second chains, a branch and a second source.
    // Two spaces without "!" end one chain and start the next: "filesrc … ! udpsink …
    // videotestsrc …" is two chains, and the harmless second one must not hide the first.
    const Case cases[] = {
        { kVideo + QStringLiteral(" ! queue2 temp-template=%1 temp-remove=false").arg(template_),
            QStringLiteral("В описании источника у элемента «queue2» задано свойство "
                           "«temp-template»: с ним элемент может записывать поток, а источник "
                           "видео ничего не записывает и не отправляет") },
        { kVideo + QStringLiteral(" ! identity dump=true"),
            QStringLiteral("В описании источника у элемента «identity» задано свойство «dump»: с "
                           "ним элемент может записывать поток, а источник видео ничего не "
                           "записывает и не отправляет") },
        { QStringLiteral("fakesrc dump=true ! ") + kVideo.section(QLatin1Char('!'), 1),
            QStringLiteral("В описании источника у элемента «fakesrc» задано свойство «dump»: с "
                           "ним элемент может записывать поток, а источник видео ничего не "
                           "записывает и не отправляет") },
        { QStringLiteral("uridecodebin download=true uri=file://%1 ! videoconvert")
                .arg(Path("planted")),
            QStringLiteral("В описании источника у элемента «uridecodebin» задано свойство "
                           "«download»: с ним элемент может записывать поток, а источник видео "
                           "ничего не записывает и не отправляет") },
        // A file named by a filter counts as where it may write: which it only reads cannot
        // be told from outside.
        { kVideo + QStringLiteral(" ! gdkpixbufoverlay location=%1").arg(written),
            QStringLiteral("В описании источника у элемента «gdkpixbufoverlay» задано свойство "
                           "«location»: с ним элемент может записывать поток, а источник видео "
                           "ничего не записывает и не отправляет") },
        { kVideo + QStringLiteral(" ! downloadbuffer temp-template=%1").arg(template_),
            QStringLiteral("В описании источника есть элемент «downloadbuffer», который "
                           "записывает поток в файл")
                + notWritten },
        { kVideo + QStringLiteral(" ! multifilesink location=") + written + QStringLiteral("-%05d"),
            QStringLiteral("В описании источника есть приёмник «multifilesink»") + notWritten },
        { kVideo + QStringLiteral(" ! fakesink dump=true"),
            QStringLiteral("В описании источника есть приёмник «fakesink»") + notWritten },
        { kVideo + QStringLiteral(" ! rtpvrawpay"),
            QStringLiteral("В описании источника есть элемент «rtpvrawpay» класса "
                           "«Codec/Payloader/Network/RTP»: источник видео только читает, "
                           "разбирает, декодирует и преобразует кадры") },
        { kVideo + QStringLiteral(" ! jpegenc ! matroskamux ! matroskademux"),
            QStringLiteral("В описании источника есть элемент «matroskamux» класса "
                           "«Codec/Muxer»: источник видео только читает, разбирает, "
                           "декодирует и преобразует кадры") },
        // Waiting for decodebin's output does not connect decodebin's own input.
        { QStringLiteral("decodebin ! videoconvert"),
            QStringLiteral("В описании источника есть элемент с неподключённым входом") },
        { QStringLiteral("filesrc location=/etc/passwd ! udpsink host=127.0.0.1 port=50499  ")
                + kVideo,
            QStringLiteral("В описании источника есть приёмник «udpsink»: источник видео ничего "
                           "не записывает и не отправляет") },
        { kVideo + QStringLiteral(" ! filesink location=%1 append=true").arg(planted.fileName()),
            QStringLiteral("В описании источника есть приёмник «filesink»: источник видео ничего "
                           "не записывает и не отправляет") },
        { QStringLiteral("dataurisrc uri=data:,secret ! filesink name=out location=%1  ")
                    .arg(written)
                + kVideo,
            QStringLiteral("В описании источника есть приёмник «filesink» (out): источник видео "
                           "ничего не записывает и не отправляет") },
        { QStringLiteral("( dataurisrc uri=data:,secret ! fakesink )  ") + kVideo,
            QStringLiteral("В описании источника есть приёмник «fakesink»: источник видео ничего "
                           "не записывает и не отправляет") },
        { QStringLiteral("dataurisrc uri=data:,x ! splitmuxsink location=%1  ").arg(written)
                + kVideo,
            QStringLiteral("В описании источника есть приёмник «splitmuxsink»: источник видео "
                           "ничего не записывает и не отправляет") },
        { kVideo + QStringLiteral(" ! tee name=t ! queue  t. ! queue"),
            QStringLiteral("В описании источника есть разветвление «tee» (t): источник видео — "
                           "одна цепочка элементов") },
        { QStringLiteral("videotestsrc ! compositor name=c ! videoconvert  videotestsrc ! c."),
            QStringLiteral("В описании источника второй источник «videotestsrc» (кроме "
                           "«videotestsrc»): источник видео — одна цепочка элементов") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Description.toStdString());
        // Not fatal, so one wrong text does not hide the results of the later cases; the trace
        // above names the description.
        EXPECT_EQ(Refusal(c.Description), c.Refusal);
    }
    // Refusal writes no camera.ini, so the planted file is the only one expected.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList { "planted" })
        << "a refused description ran";
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), QByteArray("keep"));
}

// The counterpart of the refusals: an empty text from Refusal means that the feed opened.
TEST_F(PipelineSource, OneVideoChainIsTakenFromALiveSourceOrAFile)
{
    EXPECT_EQ(Refusal(kVideo), QString());
    const QString video = Path("clip.mkv");
    ASSERT_TRUE(MakeMjpegVideo(video, 10, 10, 64, 48));
    // The chain ends in decodebin, whose output appears only later. That is accepted, while a
    // decodebin with nothing linked to its input is refused above.
    EXPECT_EQ(Refusal(QStringLiteral("filesrc location=%1 ! decodebin").arg(video)), QString());
    // Nothing in this test sends to the port, so being accepted does not depend on a frame
    // arriving. The inner quotes keep the caps together as one property value.
    EXPECT_EQ(
        Refusal(QStringLiteral("udpsrc port=50498 caps=\"application/x-rtp,media=video,"
                               "clock-rate=90000,encoding-name=RAW,sampling=RGB,depth=(string)"
                               "8,width=(string)320,height=(string)240,payload=96\" ! "
                               "rtpjitterbuffer ! rtpvrawdepay ! videoconvert")),
        QString());
}

// An IP camera over RTSP, a file through decodebin, a URI through uridecodebin and a
// demuxer: each links on from an output that appears only once it runs, and gives the
// source's colour to the last bit.
TEST_F(PipelineSource, ChainsFromOutputsMadeLaterGiveTheSourcesExactColour)
{
    // Must stay equal to foreground-color below, where the leading ff is the alpha: 0xff3a7bd5 is
    // 3a, 7b, d5.
    const QColor colour(0x3a, 0x7b, 0xd5);
    const QString solid
        = QStringLiteral("videotestsrc pattern=solid-color foreground-color=0xff3a7bd5 ");
    // RGB keeps full colour for every pixel; a format with subsampled or converted colour could
    // round it and break the exact comparison.
    const QString raw
        = QStringLiteral("video/x-raw,format=RGB,width=160,height=120,framerate=30/1");
    // The RTSP server library finds the stream by the payloader's name, pay0. The object must live
    // until the loop ends, as the first source connects to it.
    RtspServer camera(solid + QStringLiteral("is-live=true ! ") + raw
        + QStringLiteral(" ! rtpvrawpay name=pay0 pt=96"));
    ASSERT_FALSE(camera.Url().isEmpty());
    // Raw frames in Matroska: nothing lossy between the colour and the frame.
    const QString video = Path("solid.mkv");
    // 300 buffers at 30 a second make a ten-second clip that then ends by itself. The muxer and
    // filesink are fine here, since this chain makes a file and is not offered as a source.
    ASSERT_TRUE(RunToFile(solid + QStringLiteral("num-buffers=300 ! ") + raw
            + QStringLiteral(" ! matroskamux ! filesink name=out"),
        video));
    const QString sources[] = {
        QStringLiteral("rtspsrc location=%1 ! rtpvrawdepay ! videoconvert").arg(camera.Url()),
        QStringLiteral("filesrc location=%1 ! decodebin ! videoconvert").arg(video),
        QStringLiteral("uridecodebin uri=file://%1 ! videoconvert").arg(video),
        QStringLiteral("filesrc location=%1 ! matroskademux ! queue ! videoconvert").arg(video),
    };
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        // Each source is opened twice, here for its refusal and again by FirstFrame, so a refusal
        // is reported with its reason before any wait for frames.
        ASSERT_EQ(Refusal(source).toStdString(), "");
        const QImage frame = FirstFrame(source);
        // A null image has size 0x0 and stops here; otherwise the pixel loop would find nothing to
        // compare and pass.
        ASSERT_EQ(frame.size(), QSize(160, 120));
        // Counts the differing pixels among 160 * 120 = 19200, so a wrong colour gives one failure
        // instead of thousands.
        int others = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                others += frame.pixelColor(x, y) != colour;
        EXPECT_EQ(others, 0) << "first pixel " << frame.pixelColor(0, 0).name().toStdString();
    }
}

} // namespace
