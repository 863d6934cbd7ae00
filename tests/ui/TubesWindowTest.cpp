// Several tubes in the window: the count in the chart window, the markers "2"…"6", the scan's
// description of its tubes and the passport per tube.
#include "ScanTestSupport.h"
#include "common/TestFiles.h"

#include "ini/IniFile.h"
#include "settings/TubeSettings.h"
#include "ui/ChartWindow.h"
#include "ui/PassportDialog.h"
#include "ui/ScanChart.h"

#include <QInputDialog>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>

namespace {

using namespace std::chrono_literals;

// The default "missing" tells an absent key from one that is present but empty, which an empty
// default could not.
QString TubeKey(const QString& path, const QString& section, const char* key)
{
    return IniFile(path).ReadString(section, QString::fromLatin1(key), QStringLiteral("missing"));
}

// Tube n has its image at index n - 2, as tube 1 is not in this array. isVisibleTo asks whether
// the marker would show if the form did, so the answer also holds for a form that was never shown.
std::vector<int> Shown(const TMainForm& form)
{
    std::vector<int> shown;
    for (int n = 2; n <= kMaxTubes; ++n)
        if (form.TubeMarkerImages[size_t(n - 2)]->isVisibleTo(&form))
            shown.push_back(n);
    return shown;
}

// Walks through the life of the markers: count, pictures, a drag, and a second window that reads
// the same file. The later parts rely on the count of 4 that the last step leaves behind.
TEST_F(FormTest, TheCountShowsTheMarkersOfItsTubesAndTheDraggedOnesKeepTheirPlaces)
{
    Show();
    CameraOn();
    EXPECT_FALSE(QFileInfo::exists(form->ChartIniPath())) << "nothing is written unasked";
    QSpinBox* count = form->ChartView->TubeCount;
    EXPECT_EQ(count->minimum(), 1);
    EXPECT_EQ(count->maximum(), 6);
    EXPECT_EQ(count->value(), 1);
    EXPECT_TRUE(Shown(*form).empty());

    // The counts go up, down and up again, so markers must be hidden as well as shown, and 4 must
    // bring back tubes that 2 took away.
    const struct
    {
        int count;
        std::vector<int> shown;
    } steps[] = { { 3, { 2, 3 } }, { 6, { 2, 3, 4, 5, 6 } }, { 2, { 2 } }, { 4, { 2, 3, 4 } } };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.count);
        count->setValue(s.count);
        EXPECT_EQ(Shown(*form), s.shown);
        // The file is read after each step, so the count has to be saved at once and not when the
        // window closes.
        EXPECT_EQ(ReadTubeSettings(form->ChartIniPath()).Count, s.count);
    }

    // Each marker its own digit inside the frame the others share.
    const QImage frame = form->Focus->Picture();
    std::vector<QImage> seen;
    // Runs over all the images, including those hidden at a count of 4.
    for (PictureBox* marker : form->TubeMarkerImages) {
        const QImage p = marker->Picture();
        ASSERT_EQ(p.size(), QSize(16, 16));
        EXPECT_TRUE(marker->Transparent);
        // The top row and both side columns must equal those of the Focus marker, while the whole
        // picture must differ from it and from every tube picture seen before.
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(p.pixel(i, 0), frame.pixel(i, 0));
            EXPECT_EQ(p.pixel(0, i), frame.pixel(0, i));
            EXPECT_EQ(p.pixel(15, i), frame.pixel(15, i));
        }
        EXPECT_NE(p, frame);
        for (const QImage& other : seen)
            EXPECT_NE(p, other);
        seen.push_back(p);
    }

    // Dragged through the window like the others, kept inside the preview and in the file.
    PictureBox* third = form->TubeMarkerImages[1];
    // The middle of the 16 x 16 marker in window coordinates, because the mouse events are sent to
    // the window and not to the marker.
    const QPoint grip = third->mapTo(form.get(), QPoint(8, 8));
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(form->windowHandle(), grip + QPoint(-20, 30));
    // The default place is 64,176, and the move of -20,30 gives 44,206.
    EXPECT_EQ(third->pos(), QPoint(44, 206));
    // Offsets count from the press, not from the previous move: 176 + 300 = 476 is held at 224,
    // which is the preview's height of 240 less the marker's 16.
    QTest::mouseMove(form->windowHandle(), grip + QPoint(-20, 300));
    EXPECT_EQ(third->pos(), QPoint(44, 224)) << "held at the preview's bottom";
    QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, grip + QPoint(-20, 300));
    EXPECT_EQ(TubeKey(form->ChartIniPath(), QStringLiteral("Tubes"), "Marker3"),
        QStringLiteral("44,224"));
    // Tube 2 was never dragged, so its default place must stay out of the file.
    EXPECT_EQ(TubeKey(form->ChartIniPath(), QStringLiteral("Tubes"), "Marker2"),
        QStringLiteral("missing"))
        << "only the dragged marker is written";

    // The next start shows them as they were left; a place off the preview is brought inside.
    IniFile(form->ChartIniPath())
        .WriteString(QStringLiteral("Tubes"), QStringLiteral("Marker4"), QStringLiteral("900,-40"));
    // A second form over the same folder stands for the next start. It is never shown, which is
    // why Shown cannot use plain visibility.
    TMainForm again(form->AppDir);
    EXPECT_EQ(Shown(again), (std::vector<int> { 2, 3, 4 }));
    EXPECT_EQ(again.ChartView->TubeCount->value(), 4);
    EXPECT_EQ(again.TubeMarkerImages[1]->pos(), QPoint(44, 224));
    // 900,-40 is brought to the nearest place inside: 320 - 16 = 304 across and 0 down.
    EXPECT_EQ(again.TubeMarkerImages[2]->pos(), QPoint(304, 0));
    EXPECT_EQ(again.TubeMarkerImages[0]->pos(), QPoint(24, 176));
}

class TubesScan : public ScanTest
{
};

TEST_F(TubesScan, AScanTakesTheCountedTubesWhereTheirMarkersLieWithTheirOwnCodes)
{
    // With a count of 1 the list is empty, because it holds only the tubes after the first; tube 1
    // is described elsewhere.
    Start();
    EXPECT_TRUE(form->Scan.Session().Description().Tubes.empty()) << "one tube: as it always was";
    form->btnStartClick();

    form->ChartView->TubeCount->setValue(3);
    WriteTubePassport(form->ChartIniPath(), 3, QStringLiteral("М-3"), QStringLiteral("П-3"));
    // A passport may be on file for a tube beyond the count. With three tubes it must not reach
    // the scan, hence the size of 2 below.
    WriteTubePassport(form->ChartIniPath(), 4, QStringLiteral("не в счёте"), QString());
    // Moved directly, without a drag and so without a mouse release that saves it: the scan must
    // take the place from the marker on screen, not from the file.
    form->TubeMarkerImages[0]->move(30, 150);
    Start();
    const std::vector<ExtraTube>& tubes = form->Scan.Session().Description().Tubes;
    ASSERT_EQ(tubes.size(), 2u);
    EXPECT_EQ(QPoint(tubes[0].Marker.Left, tubes[0].Marker.Top), QPoint(30, 150));
    EXPECT_TRUE(tubes[0].Id.isEmpty() && tubes[0].Batch.isEmpty());
    // Tube 3 was not moved, so it is read at its default place.
    EXPECT_EQ(QPoint(tubes[1].Marker.Left, tubes[1].Marker.Top), QPoint(64, 176));
    EXPECT_EQ(tubes[1].Id, QStringLiteral("М-3"));
    EXPECT_EQ(tubes[1].Batch, QStringLiteral("П-3"));
    // The scan keeps the tubes it started with.
    EXPECT_FALSE(form->ChartView->TubeCount->isEnabled());
    form->btnStartClick();
    EXPECT_TRUE(form->ChartView->TubeCount->isEnabled());
}

// RunDialog stands in for running the dialog modally: each handler fills in the fields, clicks a
// button and returns the result. That lets OpenPassport run to its end without an operator.
TEST_F(FormTest, ThePassportGivesEachFurtherTubeItsCodeAndBatch)
{
    // One tube: the dialog as it always was, and a passport confirmed unchanged keeps no tube.
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        EXPECT_TRUE(d.TubeIds.empty());
        EXPECT_TRUE(d.TubeBatches.empty());
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    // The search covers the section of the count as well as those of single tubes, since both
    // names begin with "Tube".
    EXPECT_FALSE(Slurp(form->ChartIniPath()).contains("Tube"));

    form->ChartView->TubeCount->setValue(3);
    WriteTubePassport(form->ChartIniPath(), 3, QStringLiteral("М-3"), QString());
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        EXPECT_EQ(d.TubeIds.size(), 2u);
        EXPECT_EQ(d.TubeBatches.size(), 2u);
        // ASSERT cannot be used in a lambda that returns a value, so the size is checked again by
        // hand before indexing. The cast to int keeps both returns of one type, as the deduction
        // requires.
        if (d.TubeIds.size() != 2u)
            return int(QDialog::Rejected);
        EXPECT_EQ(d.TubeIds[1]->text(), QStringLiteral("М-3"));
        d.Id->setText(QStringLiteral("М-1"));
        // The blanks around the code are there to be trimmed: "М-2" is expected in the file.
        d.TubeIds[0]->setText(QStringLiteral(" М-2 "));
        d.TubeBatches[0]->setText(QStringLiteral("П-2"));
        // Tube 3 had a code on file, so this checks that clearing a field removes the old value
        // and does not keep it.
        d.TubeIds[1]->clear();
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    const QString ini = form->ChartIniPath();
    EXPECT_EQ(ReadSamplePassport(ini).Id, QStringLiteral("М-1")) << "tube 1 is the sample's";
    const TubeSettings kept = ReadTubeSettings(ini);
    // Index 0 is tube 2, the same shift by two as with the markers.
    EXPECT_EQ(kept.Tubes[0].Id, QStringLiteral("М-2"));
    EXPECT_EQ(kept.Tubes[0].Batch, QStringLiteral("П-2"));
    EXPECT_TRUE(kept.Tubes[1].Id.isEmpty());
    EXPECT_EQ(TubeKey(ini, QStringLiteral("Tube 4"), "Id"), QStringLiteral("missing"));

    // Cancelled, nothing changes.
    const QByteArray before = Slurp(ini);
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        d.TubeIds[0]->setText(QStringLiteral("другой"));
        d.CancelButton->click();
        return d.result();
    };
    form->OpenPassport();
    EXPECT_EQ(Slurp(ini), before);
}

// Readings of one tube at 10 s apart with these hues, the first in the Lange window marked.
std::vector<ScanReading> HueReadings(const std::vector<int>& hues)
{
    std::vector<ScanReading> readings;
    bool found = false;
    for (size_t i = 0; i < hues.size(); ++i) {
        ScanReading r;
        r.ElapsedMs = int64_t(i) * 10'000;
        r.Hue360 = hues[i];
        r.Hue = hues[i];
        // Only the first hue from 21 to 29 is marked. For 340, 10, 25 that is the third reading,
        // at 20,000 ms; for 340, 25, 35 it is the second, at 10,000 ms. found is updated after
        // this line, or the first match would hide itself.
        r.LangeNow = !found && hues[i] >= 21 && hues[i] <= 29;
        found = found || r.LangeNow;
        readings.push_back(r);
    }
    return readings;
}

QStringList LegendNames(const ScanChart& chart)
{
    QStringList names;
    // Series that are hidden or have no label are left out, so the list holds what a reader of the
    // legend would see.
    for (QLegendMarker* marker : chart.Chart()->legend()->markers())
        if (marker->series()->isVisible() && !marker->label().isEmpty())
            names << marker->label();
    return names;
}

TEST(TubesChart, EveryTubesCurveInItsColourWithItsLangePointNamedOnlyWhenThereAreSeveral)
{
    ScanChart chart;
    chart.Show(HueReadings({ 340, 10, 25 }));
    EXPECT_EQ(chart.FurtherTubes(), 0);
    EXPECT_TRUE(LegendNames(chart).contains(QStringLiteral("Оттенок пробы")));
    EXPECT_FALSE(LegendNames(chart).contains(QStringLiteral("Проба 1")));

    // The argument counts the further tubes, so 2 means three curves in all. It is set before the
    // readings are shown, and tubes[0] then belongs to tube 2.
    chart.SetTubes(2);
    const std::vector<std::vector<ScanReading>> tubes
        = { HueReadings({ 340, 25, 35 }), HueReadings({ 340, 350, 355 }) };
    chart.Show(HueReadings({ 340, 10, 25 }));
    chart.ShowTubes(tubes);
    const QStringList names = LegendNames(chart);
    for (const char* name : { "Проба 1", "Проба 2", "Проба 3" })
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(names.contains(QStringLiteral("Оттенок пробы")));

    // A set drops duplicates, so a size of 3 at the end proves that the colours differ from each
    // other.
    QSet<QRgb> colours { chart.HueLine().Series().front()->pen().color().rgb() };
    for (int n = 2; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const ChunkedLine& line = chart.TubeLine(n);
        EXPECT_EQ(line.Series().front()->pen().color(), TubeColour(n));
        colours.insert(TubeColour(n).rgb());
        ASSERT_EQ(line.DrawnPoints().size(), 3);
        // The first hue, 340, is drawn as 340 - 360 = -20, so a curve that passes through 0 does
        // not jump across the chart.
        EXPECT_EQ(line.DrawnPoints()[0].y(), -20) << "across the wrap as tube 1's";
    }
    EXPECT_EQ(colours.size(), 3) << "each tube its own colour";
    EXPECT_EQ(TubeColour(1), ChartColours::kHue);
    ASSERT_TRUE(chart.TubeLange(2).Found);
    EXPECT_EQ(chart.TubeLange(2).ReadingMs, 10'000);
    ASSERT_EQ(chart.TubeMark(2)->count(), 1);
    // The time axis is in minutes: 10,000 ms is 10,000 / 60,000, about 0.167. The divisor is a
    // double, as integer division would give 0.
    EXPECT_EQ(chart.TubeMark(2)->at(0), QPointF(10'000 / 60000.0, 25));
    EXPECT_FALSE(chart.TubeLange(3).Found);
    EXPECT_EQ(chart.TubeMark(3)->count(), 0);
    EXPECT_EQ(chart.Lange().ReadingMs, 20'000) << "tube 1's own";

    // Reading by reading, as a scan draws them, the same curve and point.
    chart.Clear();
    // Clear empties the curves and marks but keeps the tubes, so AddTube can go on without another
    // SetTubes.
    EXPECT_EQ(chart.TubeLine(2).Points().size(), 0);
    EXPECT_EQ(chart.TubeMark(2)->count(), 0);
    for (const ScanReading& r : tubes[0])
        chart.AddTube(2, r);
    EXPECT_EQ(chart.TubeLine(2).Points().size(), 3);
    EXPECT_EQ(chart.TubeLange(2).ReadingMs, 10'000);
    // The reading at hue 35 comes after the point and must not add a second mark.
    EXPECT_EQ(chart.TubeMark(2)->count(), 1);

    // Back to one tube: only tube 1's curve, named as it always was.
    chart.SetTubes(0);
    EXPECT_EQ(chart.FurtherTubes(), 0);
    EXPECT_TRUE(LegendNames(chart).contains(QStringLiteral("Оттенок пробы")));
    EXPECT_FALSE(LegendNames(chart).contains(QStringLiteral("Проба 2")));
}

// Far from the Lange window: hue 339.
const ColorTriple kViolet { 200, 60, 110 };

// Tube n's patch painted in the scene at its marker's default place.
void PaintTube(QImage& frame, int tube, ColorTriple colour)
{
    // For tube 2 at 24,176 the patch runs from 40 to 87 across and 344 to 391 down. The 16-pixel
    // marker covers 32 frame pixels, which leaves a margin of 8 on each side.
    const MarkerPos m = kDefaultTubeMarkers[size_t(tube - 2)];
    for (int y = 2 * m.Top - 8; y < 2 * m.Top + 40; ++y)
        for (int x = 2 * m.Left - 8; x < 2 * m.Left + 40; ++x)
            frame.setPixelColor(x, y, QColor(colour.R, colour.G, colour.B));
}

// Tube 2 lies on hue 25 from the first reading, while tubes 1 and 3 see only violet, so one
// finding has to be reported without the others.
TEST_F(TubesScan, TheChartWindowDrawsEveryTubeAndSaysEachFurtherTubesFinding)
{
    form->ChartView->TubeCount->setValue(3);
    form->OpenChart();
    Paint(kViolet);
    // Painted after the background, which would otherwise wipe out the patch.
    PaintTube(source.Frame, 2, WithHue(25));
    Start();
    Tick();
    Elapse(1s);
    Tick();
    const ScanChart& chart = form->ChartView->Chart();
    ASSERT_EQ(chart.FurtherTubes(), 2);
    EXPECT_EQ(chart.HueLine().Points().size(), 2);
    EXPECT_EQ(chart.TubeLine(2).Points().size(), 2);
    EXPECT_EQ(chart.TubeLine(3).Points().size(), 2);
    EXPECT_TRUE(chart.TubeLange(2).Found);
    EXPECT_EQ(chart.TubeMark(2)->count(), 1);
    EXPECT_FALSE(chart.Lange().Found);
    const QString info = form->ChartView->Info->text();
    EXPECT_TRUE(info.contains(QStringLiteral("Проба 2: Время Ланга 00:00:00.")))
        << info.toStdString();
    EXPECT_FALSE(info.contains(QStringLiteral("Проба 3"))) << "not found yet, still scanning";
    EXPECT_EQ(form->T3->text(), QStringLiteral("Время Ланга: 00:00:00")) << "T3 stays tube 1's";

    // Only the end of the scan settles that tube 3 has no point, so the sentence about it is
    // expected from here on.
    form->btnStartClick();
    const QString ended = form->ChartView->Info->text();
    EXPECT_TRUE(ended.contains(QStringLiteral("Проба 3: Точка Ланга не достигнута.")))
        << ended.toStdString();
    // Shown anew (the window hidden during the scan), the same curves.
    form->ChartView->hide();
    // Opening the window again has to rebuild the curves from the session's readings, including
    // tube 3's, which has no Lange point.
    form->ChartView->Open();
    EXPECT_EQ(chart.TubeLine(3).Points().size(), 2);
    EXPECT_TRUE(chart.TubeLange(2).Found);
}

// Shift+F8 asks which tube matched by eye and stamps the moment of the key, not of the answer:
// VisualMatchN= for tube N, its own chart mark "глаз N"; a refused question stamps nothing.
TEST_F(TubesScan, ShiftF8StampsTheTubeAskedForAtTheMomentOfTheKey)
{
    Show();
    form->UpDown1->SetPosition(1);
    form->ChartView->TubeCount->setValue(3);
    form->OpenChart();
    Start();
    Tick();
    form->activateWindow();
    // The key is sent to the window, so the test waits until it is really active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Captured by reference: changing it to 0 later makes the same handler refuse the question.
    int answer = 3;
    int asked = 0;
    form->RunDialog = [&](QDialog& dialog) {
        ++asked;
        auto* ask = qobject_cast<QInputDialog*>(&dialog);
        EXPECT_NE(ask, nullptr);
        if (!ask || answer == 0)
            return int(QDialog::Rejected);
        EXPECT_EQ(ask->intMaximum(), 3);
        ask->setIntValue(answer);
        Elapse(9s); // the answer comes later than the key
        return int(QDialog::Accepted);
    };
    // The key comes at 4.2 s and the answer 9 s later. The stamp must read 00:00:04,2; taken at
    // the answer, it would read 13,2.
    Elapse(4200ms);
    QTest::keyClick(form.get(), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(asked, 1);
    const QByteArray ini = ReadAll(InScan(QStringLiteral("scan.ini")));
    EXPECT_TRUE(ini.contains("VisualMatch3=00:00:04,2\r\n")) << ini.constData();
    // The equals sign matters here, as "VisualMatch" alone would also match the key of tube 3.
    EXPECT_FALSE(ini.contains("VisualMatch=")) << "tube 1 not stamped";
    const ScanChart& chart = form->ChartView->Chart();
    EXPECT_EQ(chart.VisualLine(1), nullptr);
    ASSERT_NE(chart.VisualLine(3), nullptr);
    EXPECT_EQ(chart.VisualLabel(3), QStringLiteral("глаз 3"));
    answer = 0;
    QTest::keyClick(form.get(), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(ReadAll(InScan(QStringLiteral("scan.ini"))), ini) << "refused: nothing stamped";
}

TEST_F(TubesScan, ATubesMarkerDraggedDuringTheScanIsReadWhereItLiesAtTheNextReading)
{
    form->ChartView->TubeCount->setValue(2);
    Paint(kViolet);
    PaintTube(source.Frame, 2, WithHue(25));
    Start();
    Tick();
    // The handlers are called directly, with positions relative to the marker. From 24,176 the
    // move of 200,-150 leads to 224,26, which is inside the preview and so is not held back.
    form->FocusMouseDown(form->TubeMarkerImages[0], Qt::LeftButton, 8, 8);
    form->FocusMouseMove(form->TubeMarkerImages[0], 8 + 200, 8 - 150);
    form->FocusMouseUp(form->TubeMarkerImages[0], Qt::LeftButton, 0, 0);
    Elapse(1s);
    Tick();
    // The outer index is the further tube and the inner one the reading, so [0][1] is tube 2 after
    // the drag.
    const auto& readings = form->Scan.Session().TubeReadings();
    ASSERT_EQ(readings.size(), 1u);
    ASSERT_EQ(readings[0].size(), 2u);
    // The first reading was taken over the patch. The patch stays in the frame, so only the
    // marker's new place can change the second.
    EXPECT_EQ(readings[0][0].Hue360, 25);
    EXPECT_FALSE(readings[0][1].Hue360 >= 21 && readings[0][1].Hue360 <= 29)
        << "read over the violet where the marker went";
}

} // namespace
