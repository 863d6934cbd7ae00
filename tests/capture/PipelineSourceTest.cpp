// A pipeline: source of camera.ini is one video chain and nothing more: what writes, sends,
// branches or starts a second chain is refused before anything of it runs.

#include "capture/FeedFactory.h"
#include "capture/GstService.h"

#include "common/VideoFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A whole chain that the second test expects to be taken as it stands, so where a refused
// description contains it, the refusal comes from what was added around it.
const QString kVideo = QStringLiteral(
    "videotestsrc is-live=true ! video/x-raw,format=BGR,width=160,height=120,framerate=30/1");

// Each test gets a fresh fixture, and so a folder of its own that QTemporaryDir removes with its
// files when the fixture goes.
class PipelineSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no feed is opened without
        // the capture service or the folder.
        ASSERT_TRUE(EnsureCaptureService(nullptr));
        ASSERT_TRUE(dir_.isValid());
    }

    // The feed's start for "pipeline:" + description: its reason when refused, else empty.
    QString Refusal(const QString& description)
    {
        HeldFrame first;
        QString problem;
        // The "pipeline:" prefix puts the description in the form a Source line of camera.ini has.
        // The feed is a local, so an accepted one is released on return, before the next
        // description is tried.
        auto feed = OpenFeed(ResolveSource(QStringLiteral("pipeline:") + description, {}),
            CameraSettings(), first, &problem);
        if (feed)
            return QString();
        // A refusal that gives no reason gets a text of its own; an empty string here would read
        // as acceptance.
        return problem.isEmpty() ? QStringLiteral("(refused without a reason)") : problem;
    }

    QString Path(const char* name) const { return dir_.filePath(QLatin1String(name)); }

    QTemporaryDir dir_;
};

TEST_F(PipelineSource, WhatWritesSendsOrBranchesIsRefusedAndNothingIsWritten)
{
    // This file is never created by the test itself, so its presence at the end would mean that
    // some refused description had run.
    const QString written = Path("written");
    QFile planted(Path("planted"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    // The known content shows an append: the filesink case below has append=true and would
    // lengthen this file without replacing it.
    planted.write("keep");
    planted.close();
    struct Case
    {
        QString Description;
        QString Refusal;
    };
    // Two blanks without a "!" end one chain and begin another. The sinks stand after the video
    // chain, in a chain before it and inside a bin in brackets. An element given a name is quoted
    // with it, as in "«filesink» (out)" and "«tee» (t)"; one without a name is quoted by its type
    // alone. The last case has no sink or tee and is refused for its second source.
    const Case cases[] = {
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
        // The whole text is compared, so a description refused for another reason, such as a parse
        // error, fails the test too.
        EXPECT_EQ(Refusal(c.Description), c.Refusal);
    }
    // Looked at after all the cases, so one check covers every description that names this file.
    EXPECT_FALSE(QFile::exists(written));
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), QByteArray("keep"));
}

TEST_F(PipelineSource, OneVideoChainIsTakenFromALiveSourceOrAFile)
{
    EXPECT_EQ(Refusal(kVideo), QString());
    const QString video = Path("clip.mkv");
    ASSERT_TRUE(MakeMjpegVideo(video, 10, 10, 64, 48));
    EXPECT_EQ(Refusal(QStringLiteral("filesrc location=%1 ! decodebin").arg(video)), QString());
    // Nothing in this test sends to port 50498, so the description has to be taken without a frame
    // having arrived.
    EXPECT_EQ(
        Refusal(QStringLiteral("udpsrc port=50498 caps=\"application/x-rtp,media=video,"
                               "clock-rate=90000,encoding-name=RAW,sampling=RGB,depth=(string)"
                               "8,width=(string)320,height=(string)240,payload=96\" ! "
                               "rtpjitterbuffer ! rtpvrawdepay ! videoconvert")),
        QString());
}

} // namespace
