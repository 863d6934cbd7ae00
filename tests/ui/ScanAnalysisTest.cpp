#include "ScanTestSupport.h"
#include "analysis/RecordingAnalysis.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"

#include <QCheckBox>
#include <QImageReader>
#include <QLineEdit>

namespace {

class StillPhoto : public FrameSource
{
public:
    explicit StillPhoto(QImage image)
        : image_(std::move(image))
    {
    }
    void GrabFrame() override { }
    bool FetchFrame(QImage& target) override
    {
        target = image_;
        return true;
    }

private:
    QImage image_;
};

// A scan of the demo camera made through the window, then measured again from its folder.
class ScanAnalysis : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        WriteCameraIni("[Camera]\nSource=demo\n[Demo]\nLangeSeconds=5\n");
        Show();
    }
};

TEST_F(ScanAnalysis, AScanFolderReadAgainGivesTheEngineReadingsOfItsPhotos)
{
    for (QCheckBox* box : { form->IsSaveR, form->IsSaveFoto })
        box->setChecked(true);
    form->IsStopOnTime->setChecked(false);
    form->IsStopOnLange->setChecked(true);
    form->ePS->setText(QStringLiteral("re-read"));
    form->UpDown1->SetPosition(1);
    form->btnCamClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CaptureWnd->Connected(); }, 20000));
    form->btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes().empty(); }, 60000));
    ASSERT_EQ(form->Session.EndedBy(), ScanEnd::Lange);
    const QString scanDir = form->Session.Description().ScanDir;

    // The folder describes its scan.
    const std::vector<ScanIniSection> sections = ReadScanIni(scanDir);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].Note, QStringLiteral("re-read"));
    ASSERT_TRUE(sections[0].Markers);
    EXPECT_EQ(sections[0].Markers->Black.Left, form->Markers().Black.Left);
    EXPECT_EQ(sections[0].Preview, form->Image2->size());
    IniDocument ini;
    ASSERT_TRUE(ini.Load(ScanIniPath(scanDir), nullptr));
    const QString section = sections[0].Name;
    EXPECT_EQ(ini.Value(section, QStringLiteral("Frame")), QStringLiteral("640x480"));
    EXPECT_FALSE(ini.Value(section, QStringLiteral("Camera")).value_or(QString()).isEmpty());
    EXPECT_EQ(ini.Value(section, QStringLiteral("End")), QStringLiteral("Lange"));
    EXPECT_TRUE(ini.Value(section, QStringLiteral("LangeInterpolated")));

    AnalysisRequest request;
    request.Path = scanDir;
    const AnalysisPlan plan = PlanAnalysis(request);
    const AnalysisResult result = RunAnalysis(plan);
    ASSERT_EQ(result.Readings.size(), plan.Photos.size());
    ASSERT_GE(result.Readings.size(), 2u);

    ColorTriple prev;
    for (size_t i = 0; i < plan.Photos.size(); ++i) {
        SCOPED_TRACE(plan.Photos[i].Path.toStdString());
        QImage photo = QImageReader(plan.Photos[i].Path).read();
        ASSERT_FALSE(photo.isNull());
        StillPhoto source(photo);
        PatchReading reading;
        const MarkerSet m = form->Markers();
        ReadPatches(source, m.Sample, m.White, m.Black, form->Image2->width(),
            form->Image2->height(), reading);
        if (i == 0)
            prev = reading.Sample;
        const ColorTriple smoothed = SmoothSample(reading.Sample, prev);
        const ScanReading& r = result.Readings[i];
        EXPECT_EQ(r.SampleRead, reading.Sample);
        EXPECT_EQ(r.Sample, smoothed);
        EXPECT_EQ(r.White, reading.White);
        EXPECT_EQ(r.Black, reading.Black);
        EXPECT_EQ(
            FormatTime(u"HH-mm-ss", r.Elapsed), QFileInfo(plan.Photos[i].Path).fileName().left(8));
    }
    EXPECT_EQ(result.Lange.Found, result.Readings.back().LangeNow);
}

} // namespace
