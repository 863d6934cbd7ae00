/*
 * Checks that recordings measured again give the readings they should. One test makes a demo
 * camera scan through the main form, has RunAnalysis read its saved photos, and compares each
 * reading with one computed here from the same photo. It then sends the folder through the chart
 * window and looks at the curve, the output folder and the journal database. The other test
 * analyses a generated video and then cancels a second run of it. The chart works in the
 * background, so both tests wait for its AnalysisEnded signal before they look at results.
 */
#include "ScanTestSupport.h"
#include "analysis/RecordingAnalysis.h"
#include "common/TestVideo.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"
#include "settings/JournalPlace.h"
#include "ui/ChartWindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Serves the same decoded picture at each fetch and reports success, so that ReadPatches can
// measure a saved photo as it would a frame source.
class StillPhoto : public FrameSource
{
public:
    explicit StillPhoto(QImage image)
        : image_(std::move(image))
    {
    }
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        target = image_;
        return true;
    }

private:
    QImage image_;
};

// The chart window's dialogs answered with path.
void Choose(ChartWindow& chart, const QString& path)
{
    // The runner is called after Choose has returned, so it holds its own copy of path instead of
    // a reference to the argument.
    chart.SetDialogRunner([path](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        files->selectFile(path);
        return int(QDialog::Accepted);
    });
}

QStringList AnalysisFolders(const QString& parent)
{
    return QDir(parent).entryList({ QStringLiteral("Анализ *") }, QDir::Dirs);
}

// A scan of the demo camera made through the window, then measured again from its folder.
class ScanAnalysis : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // The first test relies on this ini: it switches the camera on and expects the scan to
        // reach its Lange end within 60 seconds.
        WriteCameraIni("[Camera]\nSource=demo\n[Demo]\nLangeSeconds=5\n");
        Show();
    }
};

TEST_F(ScanAnalysis, AScanFolderReadAgainGivesTheEngineReadingsOfItsPhotos)
{
    form->StartJournal();
    for (QCheckBox* box : { form->IsSaveR, form->IsSaveFoto })
        box->setChecked(true);
    // With the time limit off and the Lange stop on, the scan is left to end by itself, as the
    // EndedBy check below requires.
    form->IsStopOnTime->setChecked(false);
    form->IsStopOnLange->setChecked(true);
    form->ePS->setText(QStringLiteral("re-read"));
    form->UpDown1->SetPosition(1);
    form->btnCamClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CaptureWnd->Connected(); }, 20000));
    form->btnStartClick();
    // The box said at the end of the scan is the sign that it is over. qWaitFor keeps the event
    // loop turning meanwhile, so the form's timers go on firing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes().empty(); }, 60000));
    ASSERT_EQ(form->Scan.Session().EndedBy(), ScanEnd::Lange);
    const QString scanDir = form->Scan.Session().Description().ScanDir;

    // The folder describes its scan.
    const std::vector<ScanIniSection> sections = ReadScanIni(scanDir);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].Note, QStringLiteral("re-read"));
    ASSERT_TRUE(sections[0].Markers);
    EXPECT_EQ(sections[0].Markers->Black.Left, form->Markers().Black.Left);
    // Marker positions mean something only together with the size of the preview they were set on:
    // ReadPatches below takes both.
    EXPECT_EQ(sections[0].Preview, form->Image2->size());
    IniDocument ini;
    ASSERT_TRUE(ini.Load(ScanIniPath(scanDir), nullptr));
    const QString section = sections[0].Name;
    EXPECT_EQ(ini.Value(section, QStringLiteral("Frame")), QStringLiteral("640x480"));
    EXPECT_FALSE(ini.Value(section, QStringLiteral("Camera")).value_or(QString()).isEmpty());
    EXPECT_EQ(ini.Value(section, QStringLiteral("End")), QStringLiteral("Lange"));
    // Only the key's presence is checked; either answer would pass.
    EXPECT_TRUE(ini.Value(section, QStringLiteral("LangeInterpolated")));

    AnalysisRequest request;
    request.Path = scanDir;
    const AnalysisPlan plan = PlanAnalysis(request);
    const AnalysisResult result = RunAnalysis(plan);
    // The loop below pairs photo i with reading i, so the counts have to agree before it indexes.
    ASSERT_EQ(result.Readings.size(), plan.Photos.size());
    ASSERT_GE(result.Readings.size(), 2u);

    // The photos are smoothed on from the history the live scan had at its start.
    ASSERT_TRUE(sections[0].PrevSample);
    EXPECT_EQ(plan.PrevSample, sections[0].PrevSample);
    ColorTriple prev = *sections[0].PrevSample;
    for (size_t i = 0; i < plan.Photos.size(); ++i) {
        SCOPED_TRACE(plan.Photos[i].Path.toStdString());
        QImage photo = QImageReader(plan.Photos[i].Path).read();
        ASSERT_FALSE(photo.isNull());
        StillPhoto source(photo);
        PatchReading reading;
        const MarkerSet m = form->Markers();
        ReadPatches(source, m.Sample, m.White, m.Black, form->Image2->width(),
            form->Image2->height(), reading);
        const ColorTriple smoothed = SmoothSample(reading.Sample, prev);
        const ScanReading& r = result.Readings[i];
        EXPECT_EQ(r.SampleRead, reading.Sample);
        EXPECT_EQ(r.Sample, smoothed);
        EXPECT_EQ(r.White, reading.White);
        EXPECT_EQ(r.Black, reading.Black);
        // A photo's name begins with its time in the scan, with dashes for colons: a reading at
        // 3000 ms belongs to a name starting "00-00-03", which is the eight characters compared.
        EXPECT_EQ(FormatTime(u"HH-mm-ss", r.ElapsedMs),
            QFileInfo(plan.Photos[i].Path).fileName().left(8));
    }
    EXPECT_EQ(result.Lange.Found, result.Readings.back().LangeNow);

    // The chart window runs the same analysis in the background; the photos' folder stands
    // for its scan folder.
    form->OpenChart();
    ChartWindow& chart = *form->ChartView;
    Choose(chart, scanDir + QStringLiteral("/photos"));
    // The spy is connected before the click, so an end that comes early is still counted.
    QSignalSpy ended(&chart, &ChartWindow::AnalysisEnded);
    chart.AnalyseFolderClick();
    ASSERT_TRUE(chart.AnalysisRunning());
    EXPECT_FALSE(chart.AnalyseButton->isEnabled());
    EXPECT_TRUE(chart.Progress->isVisible());
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_FALSE(chart.Progress->isVisible());
    EXPECT_TRUE(chart.AnalyseButton->isEnabled());
    ASSERT_TRUE(chart.ShowsProtocol());
    EXPECT_EQ(chart.Chart().HueLine().DrawnPoints().size(), qsizetype(result.Readings.size()));
    EXPECT_EQ(chart.Chart().Lange().Found, result.Lange.Found);
    const QString out = chart.LastAnalysisFolder();
    // The results go beside the scan folder, not into it, although the folder chosen was the
    // photos one inside it.
    EXPECT_EQ(QFileInfo(out).absolutePath(), QFileInfo(scanDir).absolutePath());
    EXPECT_TRUE(QFileInfo(out).fileName().startsWith(QStringLiteral("Анализ ")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/protocol.csv")));
    EXPECT_EQ(QDir(out).entryList({ QStringLiteral("*.pdf") }).size(), 1);
    EXPECT_TRUE(chart.Info->text().contains(QDir::toNativeSeparators(out)))
        << chart.Info->text().toStdString();

    // The journal has the analysis as a scan of its own beside the scan it measured again.
    const QString journal = StationJournalFile(dir.path() + u'/');
    // A connection of its own name leaves the default one alone. The block below closes before
    // removeDatabase, because Qt wants no QSqlDatabase or QSqlQuery still using a connection that
    // is removed.
    const QString name = QStringLiteral("analysis-journal");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(journal);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // A failed query and an empty result both mean "not yet", so the wait asks again. Once it
        // succeeds, q stands on the row that the checks below read.
        const auto analysed = [&] {
            return q.exec(QStringLiteral("SELECT analysis_of, scan_folder, readings, id FROM "
                                         "scans WHERE ended_by = 'RecordingEnd'"))
                && q.next();
        };
        ASSERT_TRUE(QTest::qWaitFor(analysed, 20000));
        EXPECT_EQ(q.value(0).toString(), IdText(form->Scan.Session().Description().Id));
        EXPECT_EQ(q.value(1).toString(), QDir::cleanPath(QFileInfo(out).absoluteFilePath()));
        EXPECT_EQ(q.value(2).toInt(), int(result.Readings.size()));
        EXPECT_NE(q.value(3).toString(), q.value(0).toString());
        EXPECT_FALSE(q.next()) << "one analysis, one row";
        q.finish();
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM scans")) && q.next());
        // The live scan and its analysis, nothing else.
        EXPECT_EQ(q.value(0).toInt(), 2);
    }
    QSqlDatabase::removeDatabase(name);
}

TEST_F(ScanAnalysis, AVideoAnalysedInTheChartWindowUsesTheWindowsMarkersAndPeriodAndCancels)
{
    QTemporaryDir videos;
    ASSERT_TRUE(videos.isValid());
    const QString video = videos.filePath(QStringLiteral("tube.mkv"));
    // The colour changes once, at 12 s of 20, which gives the analysis an end point to find.
    WriteTestVideo(video, SceneFrames(500, 20000, [](int64_t ms) {
        return ms < 12000 ? QColor(200, 60, 120) : QColor(220, 150, 80);
    }));
    // No scan is run here: the three markers are put by hand on one row, 110 pixels apart, and the
    // analysis has to take them from the form.
    form->Focus->move(150, 110);
    form->FocusW->move(40, 110);
    form->FocusB->move(260, 110);
    form->UpDown1->SetPosition(2);

    ChartWindow& chart = *form->ChartView;
    Choose(chart, video);
    QSignalSpy ended(&chart, &ChartWindow::AnalysisEnded);
    chart.AnalyseVideoClick();
    ASSERT_TRUE(ended.wait(60000));
    ASSERT_TRUE(chart.ShowsProtocol()) << chart.Info->text().toStdString();
    const QList<QPointF> hue = chart.Chart().HueLine().DrawnPoints();
    // Twenty seconds read every 2 s, from 0 to 18, make ten points; the next check wants them
    // evenly spaced.
    ASSERT_EQ(hue.size(), 10);
    EXPECT_EQ(hue[1].x() - hue[0].x(), hue[2].x() - hue[1].x());
    EXPECT_TRUE(chart.Chart().Lange().Found);
    EXPECT_EQ(AnalysisFolders(videos.path()).size(), 1);
    // Hidden folders are listed here too, so a working folder left under a hidden name would make
    // the two lists differ.
    EXPECT_EQ(QDir(videos.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
        AnalysisFolders(videos.path()))
        << "no unfinished folder left beside it";
    EXPECT_TRUE(chart.Info->text().contains(QStringLiteral("через 2 с")))
        << chart.Info->text().toStdString();

    // Cancelled, it writes nothing and leaves the curve drawn before.
    chart.AnalyseVideoClick();
    // The cancel proves something only if it reaches a run still under way.
    ASSERT_TRUE(chart.AnalysisRunning());
    chart.CancelButton->click();
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_FALSE(chart.AnalysisRunning());
    // The cancelled run has no folder to name, while the first run's folder and its ten points
    // stay.
    EXPECT_TRUE(chart.LastAnalysisFolder().isEmpty());
    EXPECT_EQ(AnalysisFolders(videos.path()).size(), 1);
    EXPECT_EQ(chart.Chart().HueLine().DrawnPoints().size(), 10);
    EXPECT_TRUE(chart.Info->text().contains(QStringLiteral("отменён")))
        << chart.Info->text().toStdString();
}

} // namespace
