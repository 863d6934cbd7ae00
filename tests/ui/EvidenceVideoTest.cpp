#include "UiTestSupport.h"
#include "common/VideoFiles.h"
#include "common/Waits.h"
#include "manifest/ScanManifest.h"
#include "platform/WrittenFiles.h"
#include "scan/ScanControl.h"
#include "scan/TimeText.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// Scans of a real test-pattern camera, 320 x 240, with the preview's timer running.
class EvidenceVideoTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        WriteCameraIni("[Camera]\nSource=pipeline:videotestsrc is-live=true pattern=ball ! "
                       "video/x-raw,width=320,height=240,framerate=30/1\n");
        Show();
        for (QCheckBox* box : { form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH255,
                 form->IsSaveH360, form->IsSaveRG, form->IsSaveColor, form->IsSaveFoto })
            box->setChecked(false);
        form->IsStopOnTime->setChecked(false);
        form->UpDown1->SetPosition(1);
        CameraOn();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->CaptureWnd->Connected(); }, 20000))
            << form->CaptureWnd->Problem().toStdString();
    }

    void WriteVideoKey(const char* value)
    {
        QFile ini(dir.filePath(QStringLiteral("photocolorimeter.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QByteArray("[Records]\nVideo=") + value + "\n");
    }

    // The video the scan last started should leave, named after its start.
    QString VideoPath() const
    {
        const ScanDescription& d = form->Scan.Session().Description();
        return d.ScanDir + u'/' + ScanStartStamp(d.Start) + QStringLiteral(".mkv");
    }

    // The preview's tick run by hand at the scan's elapsed time at, until its grab has taken a
    // camera frame newer than any before; the preview's timer stays stopped, so no other tick
    // offers a frame.
    void PreviewAt(std::chrono::milliseconds at)
    {
        form->Timer2->stop();
        const CaptureDriver& driver = form->CaptureWnd->Driver();
        const uint64_t seen = driver.Sequence();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                form->Scan.Clock().StartAt(std::chrono::steady_clock::now() - at);
                form->Timer2Timer();
                form->Timer2->stop();
                return driver.Sequence() > seen;
            },
            10000));
    }

    QStringList Videos() const
    {
        return QDir(form->Scan.ScanDir()).entryList({ QStringLiteral("*.mkv") }, QDir::Files);
    }
};

TEST_F(EvidenceVideoTest, AScanRecordsTheCameraAtMostFiveFramesASecondUntilItEnds)
{
    WriteVideoKey("yes");
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 1);
    // The video alone makes the scan's folder.
    ASSERT_FALSE(form->Scan.Session().Description().ScanDir.isEmpty());
    // A preview every 100 ms of the scan's time for two and a half seconds.
    for (int ms = 0; ms <= 2500; ms += 100)
        ASSERT_NO_FATAL_FAILURE(PreviewAt(std::chrono::milliseconds(ms)));
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 0);

    const DemuxedVideo video = ReadMatroska(VideoPath(), true);
    EXPECT_TRUE(video.Ended);
    EXPECT_EQ(video.Media, QStringLiteral("image/jpeg"));
    EXPECT_EQ(video.Width, 320);
    EXPECT_EQ(video.Height, 240);
    ASSERT_GE(video.FrameMs.size(), 4u);
    EXPECT_EQ(video.Decoded, int(video.FrameMs.size()));
    for (size_t i = 1; i < video.FrameMs.size(); ++i)
        EXPECT_GE(video.FrameMs[i] - video.FrameMs[i - 1], 200) << "frame " << i;
    // From the scan's start to its end.
    EXPECT_LE(video.FrameMs.front(), 1000);
    EXPECT_GE(video.FrameMs.back(), 1500);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The video is sealed as it stands once its muxer has finished it, not as its first bytes went.
TEST_F(EvidenceVideoTest, TheFinishedVideoIsInTheScansManifest)
{
    WriteVideoKey("yes");
    form->btnStartClick();
    for (int ms = 0; ms <= 1500; ms += 100)
        ASSERT_NO_FATAL_FAILURE(PreviewAt(std::chrono::milliseconds(ms)));
    form->btnStartClick();
    const QString dir = form->Scan.ScanDir();
    QFile file(dir + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<Manifest> manifest = ParseManifest(file.readAll());
    ASSERT_TRUE(manifest);
    const QString video = QFileInfo(VideoPath()).fileName();
    const auto entry = std::find_if(manifest->Files.begin(), manifest->Files.end(),
        [&](const ManifestFile& f) { return f.Path == video; });
    ASSERT_NE(entry, manifest->Files.end()) << video.toStdString();
    EXPECT_EQ(entry->Offset, 0);
    EXPECT_EQ(entry->Size, QFileInfo(VideoPath()).size());
    EXPECT_EQ(entry->Sha256, FileSha256(VideoPath()));
    EXPECT_GT(entry->Size, 0);
}

// A frame a reading takes is never the preview's to show: with the preview stopped, the
// readings' own frames make the video, so a slow camera's every frame reaches it.
TEST_F(EvidenceVideoTest, TheFramesTheReadingsTakeReachTheVideo)
{
    WriteVideoKey("yes");
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 1);
    form->Timer2->stop();
    for (int ms = 0; ms <= 2000; ms += 500) {
        form->Scan.Clock().StartAt(
            std::chrono::steady_clock::now() - std::chrono::milliseconds(ms));
        form->Timer1Timer();
        form->Timer1->stop();
        form->Timer2->stop();
    }
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 0);

    const DemuxedVideo video = ReadMatroska(VideoPath(), true);
    EXPECT_TRUE(video.Ended);
    ASSERT_EQ(video.FrameMs.size(), 5u) << "one frame of each reading, the second too close";
    for (size_t i = 1; i < video.FrameMs.size(); ++i)
        EXPECT_GE(video.FrameMs[i] - video.FrameMs[i - 1], 200) << "frame " << i;
}

TEST_F(EvidenceVideoTest, ClosingTheWindowFinishesTheVideo)
{
    WriteVideoKey("yes");
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 1);
    // Frames are flowing once the scan has its first readings; a loaded machine may take longer.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->Scan.Session().Readings().size() >= 2; }, 20000));
    const QString path = VideoPath();
    // Closing mid-scan asks; Да ends the scan.
    form->RunDialog = [](QDialog& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        box.button(QMessageBox::Yes)->click();
        return box.result();
    };
    EXPECT_TRUE(form->close());
    const DemuxedVideo video = ReadMatroska(path);
    EXPECT_TRUE(video.Ended);
    EXPECT_FALSE(video.FrameMs.empty());
}

TEST_F(EvidenceVideoTest, WithoutTheKeyAScanRecordsNoVideo)
{
    for (const char* value : { "no", "maybe" }) {
        SCOPED_TRACE(value);
        WriteVideoKey(value);
        form->IsSaveR->setChecked(true);
        form->btnStartClick();
        ASSERT_EQ(form->btnStart->Tag, 1);
        for (int ms : { 0, 300, 600 })
            ASSERT_NO_FATAL_FAILURE(PreviewAt(std::chrono::milliseconds(ms)));
        form->btnStartClick();
        EXPECT_TRUE(Videos().isEmpty());
    }
}

TEST_F(EvidenceVideoTest, AVideoThatCannotBeWrittenIsSaidOnceAndTheScanGoesOn)
{
    WriteVideoKey("yes");
    // Files where this minute's and the next minute's scan folders would be.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime& t : { now, now.addSecs(60) }) {
        QFile blocker(ScanDirFor(dir.path(), t));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 1);
    // The scan's description cannot be written there either, and says so in its own box.
    ASSERT_TRUE(boxes.WaitFor(2));
    // Three readings, each failing to write its row, and what they said shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Memo1->toPlainText().split(u'\n', Qt::SkipEmptyParts).size() >= 3; },
        20000));
    DrainPostedEvents();
    EXPECT_EQ(form->btnStart->Tag, 1);
    // The readings' row cannot go there either: said once for all the readings.
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    const QString video = QStringLiteral("Не удалось записать видео «") + VideoPath();
    int videoBoxes = 0;
    int readingsBoxes = 0;
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        if (box.Text.startsWith(video + QStringLiteral("»: ")))
            ++videoBoxes;
        else if (box.Text.startsWith(QStringLiteral("Не удалось записать отсчёты «")))
            ++readingsBoxes;
        else
            EXPECT_TRUE(
                box.Text.startsWith(QStringLiteral("Не удалось записать описание сканирования «")))
                << box.Text.toStdString();
    }
    EXPECT_EQ(videoBoxes, 1);
    EXPECT_EQ(readingsBoxes, 1);
}

} // namespace
