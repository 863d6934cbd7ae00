// The chart window fed by scans through the window, placed beside it, kept in
// photocolorimeter.ini, and reading protocols back.
#include "ui/ChartWindow.h"
#include "ScanTestSupport.h"
#include "common/PdfText.h"
#include "common/TestFiles.h"
#include "common/Waits.h"
#include "ini/IniFile.h"
#include "journal/JournalConnection.h"
#include "platform/OsAccount.h"
#include "report/ScanReport.h"
#include "scan/LangeTime.h"
#include "scan/TimeText.h"
#include "settings/JournalPlace.h"
#include "ui/ScanChart.h"

#include <QAreaSeries>
#include <QChartView>
#include <QCheckBox>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollArea>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <QValueAxis>
#include <QWheelEvent>

#include <cmath>

namespace {

using namespace std::chrono_literals;

// A colour whose Hue360 is hue: 0 to 60 degrees rising to yellow, 300 to 360 falling from
// violet to red.
ColorTriple OfHue(int hue)
{
    // WithHue serves the rise from red to yellow; hues above 60 fall through to the search below,
    // which can answer only those from 300 to 360.
    if (hue <= 60)
        return WithHue(hue);
    // With red highest at 200 and green lowest at 40, each step of blue turns the hue back by
    // 60/160 = 0.375 degrees, so the steps are finer than a degree and no whole hue in the range
    // is jumped over. Blue 93, for example, gives 360 - 53 × 0.375 = 340.1, which rounds to 340.
    for (int b = 41; b <= 200; ++b) {
        int32_t h255 = 0;
        int32_t h360 = 0;
        RgbToHue(200, 40, uint8_t(b), h255, h360);
        if (h360 == hue)
            return { 200, 40, uint8_t(b) };
    }
    // A hue between 61 and 299 ends here. ADD_FAILURE marks the test failed but lets it run on, so
    // a return value is still needed.
    ADD_FAILURE() << "no colour of hue " << hue;
    return {};
}

int64_t Ms(const ScanReading& r)
{
    return r.ElapsedMs;
}

// The interpolation worked out here on its own, in doubles.
int64_t ExpectedTenths(const ScanReading& before, const ScanReading& lange)
{
    // The hues before their rounding, on the chart's side of the wrap.
    const double h0 = before.Hue - (before.Hue360 >= 180 ? 360 : 0);
    // Hues of 180 and more are moved below zero, 340 becoming -20, so that a pair on either side
    // of red interpolates along the short way and not back through the whole circle.
    const double h1 = lange.Hue - (lange.Hue360 >= 180 ? 360 : 0);
    // 20.5 is the hue that rounds up to 21, the lower edge of the band. From 18 degrees at 5000 ms
    // to 25 at 6000 ms the crossing is 5000 + 2.5 / 7 × 1000 = 5357 ms, and so 54 tenths.
    const double t = std::nearbyint(
        double(Ms(before)) + (20.5 - h0) / (h1 - h0) * double(Ms(lange) - Ms(before)));
    // The time is rounded twice, first to milliseconds and then to tenths, and the order matters
    // near a half: 5349.6 ms becomes 5350 and then 54 tenths, where a single rounding would give
    // 53.
    return int64_t(std::nearbyint(t / 100.0));
}

// Fixture for scans driven by hand through the main window. A test calls Start, feeds colours with
// Scan or its own loop, and mostly ends the scan with btnStartClick, which is the step that writes
// the report. The chart stays closed until a test calls OpenChart, so the order of OpenChart and
// Start decides whether the curve is drawn live or caught up later.
class ChartScan : public ScanTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because Show and the settings after it work on the form.
        // Both settings must follow Show, which would otherwise overwrite them with the defaults
        // it loads.
        ScanTest::SetUp();
        Show();
        // Showing loads the settings file's defaults; the scans here read every second.
        form->UpDown1->SetPosition(1);
        // With the stop on time off, a scan's end is left to the test and the number of readings
        // depends only on its ticks.
        form->IsStopOnTime->setChecked(false);
    }

    ChartWindow& Chart() { return *form->ChartView; }

    // One scanning reading per hue, a second apart.
    void Scan(const std::vector<int>& hues)
    {
        // The scan must already be running. The colour is painted and the time set before the
        // tick, because the tick is what takes the reading.
        for (size_t i = 0; i < hues.size(); ++i) {
            Paint(OfHue(hues[i]));
            // Elapse takes the time since the scan's start and not a step: the first reading falls
            // at 0 ms and the eighth at 7000 ms. A test may therefore set an earlier time
            // afterwards, as the F8 test does.
            Elapse(std::chrono::milliseconds(1000 * i));
            Tick();
        }
    }
};

// Follows one live scan through the whole chart: the hue line, the band, the axes, the mark and
// line of the Lange time, and the texts in the chart and main windows.
TEST_F(ChartScan, AScriptedScanDrawsItsHueAcrossTheWrapTheBandAndTheLangePoint)
{
    form->OpenChart();
    ASSERT_TRUE(Chart().isVisible());
    Start();
    // The hues pass from 360 to 10 for the wrap, jump from 18 to 25 over the band's lower edge at
    // 21, and leave the band at 35.
    const std::vector<int> hues = { 340, 350, 355, 360, 10, 18, 25, 35 };
    Scan(hues);
    // A reference into the session, so it holds the readings the chart was fed from, with their
    // own times and unrounded hues.
    const std::vector<ScanReading>& readings = form->Scan.Session().Readings();
    ASSERT_EQ(readings.size(), hues.size());

    const ScanChart& chart = Chart().Chart();
    const QList<QPointF> drawn = chart.HueLine().DrawnPoints();
    // A line broken at the wrap would need a second series, so the count of one proves the curve
    // runs on through red.
    ASSERT_EQ(chart.HueLine().Series().size(), 1u) << "one line, 360 -> 0 not broken";
    ASSERT_EQ(drawn.size(), qsizetype(hues.size()));
    // Hues before the wrap are drawn less 360: 340 at -20 and 360 itself at 0. The line uses whole
    // degrees, unlike the Lange mark further down.
    const double expectedY[] = { -20, -10, -5, 0, 10, 18, 25, 35 };
    for (size_t i = 0; i < hues.size(); ++i) {
        EXPECT_EQ(drawn[i].y(), expectedY[i]) << i;
        // The time axis counts minutes, so a reading at 3000 ms stands at 0.05.
        EXPECT_DOUBLE_EQ(drawn[i].x(), double(Ms(readings[i])) / 60000.0) << i;
    }

    const QAreaSeries* band = chart.Band();
    // The band is the area between two flat lines at 29 and 21 degrees. Both must reach the axis's
    // present end, so the band has to be stretched whenever the axis grows.
    for (const QLineSeries* edge : { band->upperSeries(), band->lowerSeries() }) {
        const double y = edge == band->upperSeries() ? 29 : 21;
        ASSERT_EQ(edge->count(), 2);
        EXPECT_EQ(edge->at(0), QPointF(0, y));
        EXPECT_EQ(edge->at(1), QPointF(chart.TimeAxis()->max(), y));
    }
    // The axes have to take in the whole curve, including its part below zero.
    EXPECT_GE(chart.TimeAxis()->max(), drawn.back().x());
    EXPECT_LE(chart.HueAxis()->min(), -20);
    EXPECT_GE(chart.HueAxis()->max(), 35);

    // The Lange point: the reading of 25 degrees, after 18.
    const int64_t tenths = ExpectedTenths(readings[5], readings[6]);
    // Mark and line stand at different times: the mark at the reading that entered the band, the
    // line at the interpolated crossing before it.
    ASSERT_EQ(chart.LangeMark()->count(), 1);
    // At the reading's hue before its rounding to 25.
    EXPECT_EQ(
        chart.LangeMark()->at(0), QPointF(double(Ms(readings[6])) / 60000.0, readings[6].Hue));
    ASSERT_EQ(chart.LangeLine()->count(), 2);
    // Tenths of a second become minutes by dividing by 600: 54 tenths stand at 0.09, while the
    // mark of the reading at 6 s stands at 0.1. Two points with the same x make the line vertical.
    EXPECT_DOUBLE_EQ(chart.LangeLine()->at(0).x(), double(tenths) / 600.0);
    EXPECT_DOUBLE_EQ(chart.LangeLine()->at(1).x(), double(tenths) / 600.0);
    const QString readingTime = FormatTime(u"HH:mm:ss", readings[6].ElapsedMs);
    EXPECT_TRUE(chart.LangeLabel().contains(readingTime)) << chart.LangeLabel().toStdString();
    // The label carries both times, the reading's in whole seconds and the interpolated one in
    // tenths.
    EXPECT_TRUE(chart.LangeLabel().contains(TenthsText(tenths)))
        << chart.LangeLabel().toStdString() << " " << tenths;
    EXPECT_TRUE(Chart().Info->text().contains(TenthsText(tenths)));
    EXPECT_EQ(form->T3->text(), QStringLiteral("Время Ланга: ") + readingTime)
        << "T3 keeps the reading's time";
}

// The limit is photocolorimeter.ini's at the start; the white card dimmed at the fourth reading
// by less than the default limit but more than this one.
TEST_F(ChartScan, ALightChangeIsSaidMarkedRecordedAndTheCorrectedHueShownOnAsking)
{
    IniFile(form->ChartIniPath())
        .WriteString(
            QStringLiteral("Measure"), QStringLiteral("LightingLimit"), QStringLiteral("3"));
    form->OpenChart();
    Start();
    const ColorTriple sample { 200, 100, 50 };
    for (int i = 0; i < 5; ++i) {
        // Readings 0 to 2 see a white card of 230 and readings 3 and 4 one of 210.
        const uint8_t white = i < 3 ? 230 : 210;
        Paint(sample);
        // The sample's colour stays the same in every frame, so what changes between the readings
        // is the card and not the sample.
        source.Frame = Scene(sample, { white, white, white }, { 10, 10, 10 });
        Elapse(std::chrono::milliseconds(1000 * i));
        Tick();
        // After the third reading the card is still unchanged, so the notice must not have come
        // yet.
        if (i == 2) {
            EXPECT_FALSE(Chart().Info->text().contains(QStringLiteral("Освещение")));
        }
    }
    const std::vector<ScanReading>& readings = form->Scan.Session().Readings();
    ASSERT_EQ(readings.size(), 5u);
    // The change is measured from the scan's first reading, not from the one just before.
    const double delta = DeltaE2000(LevelsOf(readings[0].White), LevelsOf(readings[3].White));
    // These two bounds keep the test meaningful. Were the difference above the default limit, the
    // notice would appear even if the value in the file were ignored.
    ASSERT_GT(delta, 3);
    ASSERT_LT(delta, kDefaultLightingLimit);

    const ScanChart& chart = Chart().Chart();
    ASSERT_TRUE(chart.Lighting().Changed);
    // The change is dated by the reading that showed it, the fourth at 3 s, which puts the
    // vertical line at 3000 / 60000 = 0.05 minutes.
    EXPECT_EQ(chart.Lighting().ChangedMs, readings[3].ElapsedMs);
    const double x = double(readings[3].ElapsedMs) / 60000.0;
    ASSERT_EQ(chart.LightingLine()->count(), 2);
    EXPECT_EQ(chart.LightingLine()->at(0).x(), x);
    EXPECT_EQ(chart.LightingLine()->at(1).x(), x);
    // The notice writes the difference with a decimal comma, whereas scan.ini below has a point.
    const QString notice
        = QStringLiteral("Освещение изменилось в %1 (ΔE00 = %2).")
              .arg(FormatTime(u"HH:mm:ss", readings[3].ElapsedMs), DeltaECommaText(delta));
    EXPECT_TRUE(Chart().Info->text().contains(notice)) << Chart().Info->text().toStdString();

    // The corrected hue is kept but not drawn until asked for, and the choice is remembered.
    EXPECT_FALSE(Chart().NormalisedHue->isChecked());
    // Points holds what the line has been given and DrawnPoints what its series show, so a hidden
    // line has five of the first and none of the second.
    EXPECT_EQ(chart.NormalisedHueLine().Points().size(), 5);
    EXPECT_TRUE(chart.NormalisedHueLine().DrawnPoints().isEmpty());
    Chart().NormalisedHue->setChecked(true);
    const QList<QPointF> drawn = chart.NormalisedHueLine().DrawnPoints();
    ASSERT_EQ(drawn.size(), 5);
    // The corrected hue is drawn unrounded, which is why it is compared with the reading's own
    // value.
    EXPECT_DOUBLE_EQ(drawn[4].y(), readings[4].NormalisedHue);
    // Ticking the box writes the setting at once; the window need not be closed first.
    EXPECT_TRUE(ReadChartSettings(form->ChartIniPath()).NormalisedHue);

    // Ending the scan comes before the checks of the folder, since the report is made at the end.
    form->btnStartClick();
    const QByteArray ini = ReadAll(InScan(QStringLiteral("scan.ini")));
    // The scan's own file records the limit it was judged by, so a later change in
    // photocolorimeter.ini leaves this record as it is.
    EXPECT_TRUE(ini.contains("LightingLimit=3\r\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("LightingChanged=00:00:03\r\n")) << ini.constData();
    // One decimal and a point, whatever the locale, as QByteArray::number writes it.
    EXPECT_TRUE(ini.contains("LightingDeltaE=" + QByteArray::number(delta, 'f', 1) + "\r\n"));
    const QStringList reports = QDir(form->Scan.ScanDir()).entryList({ QStringLiteral("*.pdf") });
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(PdfText(InScan(reports[0]))
                    .contains(QStringLiteral("Замечание: Освещение изменилось: 00:00:03")));
}

// F8 stamps the operator's end point by eye at the scan's time with the system's account:
// scan.ini at once and the chart's mark "глаз", a second press replacing the first; at the end
// the journal's visual_match_ms and the report's two end points with their difference.
TEST_F(ChartScan, F8StampsTheEyesEndPointInScanIniTheChartTheJournalAndTheReport)
{
    // The journal has to be running before the scan for the end point to reach its row.
    form->StartJournal();
    form->OpenChart();
    form->activateWindow();
    // Stops the test here if the window does not become active, before any key is sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Outside a scan there is no time to stamp, so F8 only says in the status bar that it works
    // during one.
    QTest::keyClick(form.get(), Qt::Key_F8);
    EXPECT_TRUE(
        form->StatusBar1->currentMessage().contains(QStringLiteral("во время сканирования")));
    Start();
    // The hue crosses 20.5 between 15 degrees at 4 s and 25 at 5 s, at about 4.5 s. That is well
    // away from the 6.2 s stamped by eye, so the report has a difference to show.
    Scan({ 340, 350, 355, 5, 15, 25, 35 });
    // Sets the scan's time and presses the key without a tick, so the stamp takes the time of the
    // press and not that of the last reading.
    const auto press = [&](int64_t ms) {
        Elapse(std::chrono::milliseconds(ms));
        QTest::keyClick(form.get(), Qt::Key_F8);
    };
    // Earlier than the last reading at 6 s, which works because Elapse sets the time outright.
    // 2430 ms is written as 2,4 s.
    press(2430);
    const QByteArray first = ReadAll(InScan(QStringLiteral("scan.ini")));
    EXPECT_TRUE(first.contains("VisualMatch=00:00:02,4\r\n")) << first.constData();
    const QString account = CurrentOsAccount().Login;
    EXPECT_TRUE(first.contains("VisualMatchBy=" + account.toUtf8() + "\r\n"));
    // 6170 ms rounds up to 6,2 s; cutting off the last digits would give 6,1, so this press tells
    // the two apart.
    press(6170);
    const QByteArray ini = ReadAll(InScan(QStringLiteral("scan.ini")));
    EXPECT_TRUE(ini.contains("VisualMatch=00:00:06,2\r\n")) << ini.constData();
    // The key may occur only once: a second line beside the first would leave two end points in
    // the file.
    EXPECT_EQ(ini.count("VisualMatch="), 1) << "the second press replaces the first";

    const ScanChart& chart = Chart().Chart();
    ASSERT_NE(chart.VisualLine(1), nullptr);
    // The chart's mark uses the rounded stamp, 62 tenths or 0.1033 minutes, and not the raw 6170
    // ms, so chart and file agree.
    EXPECT_DOUBLE_EQ(chart.VisualLine(1)->at(0).x(), 62 / 600.0);
    EXPECT_EQ(chart.VisualLabel(1), QStringLiteral("глаз"));

    const QUuid id = form->Scan.Session().Description().Id;
    // The interpolated time in tenths, the same unit as the 62 of the stamp, so that the two can
    // be subtracted below.
    const int64_t lange = MsToTenths(chart.Lange().Tenths * 100);
    form->btnStartClick();
    const QString name = QStringLiteral("visual-journal");
    {
        // The connection and the query live in this inner block because Qt requires them to be
        // gone before removeDatabase is called with their name.
        QSqlDatabase db = OpenStationJournal(StationJournalFile(form->AppDir), name);
        QSqlQuery q(db);
        // Each call runs the query afresh and succeeds only when the row exists and its value is
        // filled in. Success leaves the query on that row, and the check after the wait reads the
        // value from there.
        const auto stamped = [&] {
            q.prepare(QStringLiteral("SELECT visual_match_ms FROM scans WHERE id = ?"));
            q.addBindValue(IdText(id));
            return q.exec() && q.next() && !q.value(0).isNull();
        };
        // The row may be written after btnStartClick has returned, so the test waits up to 20 s
        // for it.
        ASSERT_TRUE(WaitUntil(stamped, 20s));
        // The journal gets the rounded tenth too: 6200 ms, not 6170.
        EXPECT_EQ(q.value(0).toLongLong(), 6200);
    }
    QSqlDatabase::removeDatabase(name);
    const QStringList reports = QDir(form->Scan.ScanDir()).entryList({ QStringLiteral("*.pdf") });
    ASSERT_EQ(reports.size(), 1);
    const QString text = PdfText(InScan(reports[0]));
    EXPECT_TRUE(text.contains(QStringLiteral("Конечная точка (глаз)"))) << text.toStdString();
    // Equal times would have no sign to expect, so the sum below needs them to differ.
    ASSERT_NE(lange, 62);
    // The instrument's time less the eye's, with a true minus sign and not a hyphen. With 46
    // tenths against 62 it is 1.6 s with a minus, the decimal mark being the locale's.
    const QString difference = QString(lange > 62 ? u'+' : u'−')
        + QLocale().toString(double(std::abs(lange - 62)) / 10.0, 'f', 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Прибор − глаз"))) << text.toStdString();
    EXPECT_TRUE(text.contains(difference + QStringLiteral(" с"))) << text.toStdString();
}

// The chart is brought up to date in two ways: tick by tick while it is visible, and all at once
// from the session's readings when it is opened.
TEST_F(ChartScan, ClosedItDrawsNothingAndOpenedItCatchesUp)
{
    Start();
    Scan({ 10, 15, 25 });
    EXPECT_FALSE(Chart().isVisible());
    // Three readings were taken, yet the chart holds none, since a hidden window is not fed.
    EXPECT_EQ(Chart().Chart().Count(), 0) << "a hidden chart costs the tick nothing";

    form->OpenChart();
    EXPECT_EQ(Chart().Chart().Count(), 3);
    // The crossing between 15 and 25 degrees happened while the window was closed, so catching up
    // must also work out the Lange time.
    EXPECT_TRUE(Chart().Chart().Lange().Found);
    Paint(OfHue(40));
    // The fourth reading, one second after the three at 0, 1 and 2 s. It is added to the caught-up
    // curve and must not repeat or drop a point.
    Elapse(3s);
    Tick();
    EXPECT_EQ(Chart().Chart().HueLine().DrawnPoints().size(), 4);

    // A new scan starts the chart afresh.
    form->btnStartClick();
    // One reading of 12 degrees stays below the band, so a Lange time found now could only be left
    // from the scan before.
    Start();
    Scan({ 12 });
    EXPECT_EQ(Chart().Chart().HueLine().DrawnPoints().size(), 1);
    EXPECT_FALSE(Chart().Chart().Lange().Found);
}

TEST_F(ChartScan, AFinishedScanReadBackFromItsProtocolDrawsTheSameCurve)
{
    form->OpenChart();
    Start();
    // Opening or saving would mix another scan with the one being drawn, so both buttons wait for
    // the end.
    EXPECT_FALSE(Chart().OpenButton->isEnabled()) << "not while a scan runs";
    EXPECT_FALSE(Chart().SaveButton->isEnabled());
    Scan({ 350, 5, 15, 25, 30 });
    form->btnStartClick();
    EXPECT_TRUE(Chart().OpenButton->isEnabled());
    // The live curve is copied here because opening a protocol replaces the chart's points.
    const QList<QPointF> live = Chart().Chart().HueLine().DrawnPoints();
    // A copy, where other tests keep a reference, so the comparisons below do not depend on what
    // the session holds later.
    const std::vector<ScanReading> readings = form->Scan.Session().Readings();

    const QString protocol = InScan(QStringLiteral("protocol.csv"));
    // The runner takes the place of showing a dialog: it receives the dialog ready made, acts as
    // the user would and returns the result. It stays set, so the second OpenProtocolClick below
    // picks the same file.
    Chart().SetDialogRunner([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        files->selectFile(protocol);
        return int(QDialog::Accepted);
    });
    const LangeTime liveLange = Chart().Chart().Lange();
    // Has to hold before Index is used on the readings. Here the reading of 25 degrees, index 3,
    // is the first in the band.
    ASSERT_TRUE(liveLange.Found);
    const QString liveLabel = Chart().Chart().LangeLabel();
    Chart().OpenProtocolClick();
    ASSERT_TRUE(Chart().ShowsProtocol());
    // readings.csv beside the protocol gives back the live scan: its times, its hues and its
    // Lange time to the tenth.
    const QList<QPointF> read = Chart().Chart().HueLine().DrawnPoints();
    ASSERT_EQ(read.size(), live.size());
    for (qsizetype i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i], live[i]) << i;
    // The tenths survive the round trip only because readings.csv keeps the exact times and the
    // unrounded hues that the interpolation needs.
    EXPECT_EQ(Chart().Chart().Lange().Tenths, liveLange.Tenths);
    EXPECT_EQ(Chart().Chart().Lange().Index, liveLange.Index);
    EXPECT_EQ(Chart().Chart().LangeMark()->at(0).y(), readings[liveLange.Index].Hue);
    EXPECT_EQ(Chart().Chart().LangeLabel(), liveLabel);
    EXPECT_TRUE(Chart().Info->text().contains(QStringLiteral("protocol.csv")));
    EXPECT_TRUE(boxes.Boxes().empty());

    // Without it, the protocol's whole seconds.
    ASSERT_TRUE(QFile::remove(InScan(QStringLiteral("readings.csv"))));
    // The same protocol again, now alone. Opening still succeeds, with coarser times.
    Chart().OpenProtocolClick();
    const QList<QPointF> whole = Chart().Chart().HueLine().DrawnPoints();
    ASSERT_EQ(whole.size(), live.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i].y(), live[i].y()) << i;
        // The integer division drops the part of a second: 2999 ms would become 2000, not 3000.
        EXPECT_DOUBLE_EQ(whole[i].x(), double(Ms(readings[i]) / 1000 * 1000) / 60000.0)
            << "whole seconds";
    }
    // Only the index is compared this time: which reading entered the band does not depend on the
    // cut times, while the interpolated tenth may.
    EXPECT_EQ(Chart().Chart().Lange().Index, liveLange.Index);

    // A file that is no protocol leaves the chart as it was and says why.
    const QString bogus = dir.filePath(QStringLiteral("bogus.csv"));
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello\r\n");
    // Closed before it is opened for reading, so that its text is on the disk.
    f.close();
    EXPECT_FALSE(Chart().OpenProtocol(bogus));
    // No box had appeared before, so the one counted here belongs to the refused file.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].Text.contains(bogus)) << boxes.Boxes()[0].Text.toStdString();
    EXPECT_EQ(Chart().Chart().HueLine().DrawnPoints().size(), read.size());
}

TEST_F(ChartScan, TheReportSavedAnywhereAndPrintedThroughTheDialogs)
{
    // The hue crosses 20.5 at about 0.7 s, between 10 degrees at 0 s and 25 at 1 s. That is far
    // from a norm of one minute, hence the report's conclusion that the sample does not conform.
    Chart().SetNormMinutes(1);
    Start();
    Scan({ 10, 25 });
    form->btnStartClick();
    ASSERT_TRUE(Chart().SaveButton->isEnabled());

    // A folder outside the scan's own and a Cyrillic name, to show that the report can go to any
    // path the user picks.
    const QString saved = dir.filePath(QStringLiteral("elsewhere/копия.pdf"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    Chart().SetDialogRunner([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        files->selectFile(saved);
        return int(QDialog::Accepted);
    });
    Chart().SaveReportClick();
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    // Replaces the file dialog's runner, as printing opens a QPrintDialog instead.
    Chart().SetDialogRunner([&](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        EXPECT_NE(print, nullptr);
        // Proposed as the file "Отчёт HH-mm-ss.pdf": no colon in it.
        EXPECT_EQ(print->printer()->docName(),
            QStringLiteral("Отчёт ")
                + form->Scan.Session().Description().Start.toString(QStringLiteral("HH-mm-ss")));
        // Turning the printer's output into a PDF file lets the test read what was printed and
        // needs no real printer. It must happen inside the runner, before the dialog is accepted
        // and printing begins.
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(printed);
        return int(QDialog::Accepted);
    });
    Chart().PrintClick();
    // The saved and the printed report must say the same, so both files go through the same
    // checks.
    for (const QString& path : { saved, printed }) {
        SCOPED_TRACE(path.toStdString());
        const QString text = PdfText(path);
        EXPECT_TRUE(text.contains(QStringLiteral("Тест Ланга: отчёт сканирования")));
        EXPECT_TRUE(text.contains(QStringLiteral("Норма: 1 мин")));
        EXPECT_TRUE(text.contains(QStringLiteral("Заключение: не соответствует")));
    }
    EXPECT_TRUE(boxes.Boxes().empty());

    // Declining a dialog does nothing.
    Chart().SetDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    // The earlier copy is removed first, otherwise its presence would look like a save after the
    // refusal.
    QFile::remove(saved);
    Chart().SaveReportClick();
    EXPECT_FALSE(QFile::exists(saved));
}

// The evidence video is switched on from the chart window, with what it costs on disk.
TEST_F(ChartScan, TheVideoBoxKeepsItsKeyAndSaysTheDiskAMinuteTakes)
{
    // Both widgets are found by their object names, so renaming either in the window breaks this
    // test.
    auto* box = Chart().findChild<QCheckBox*>(QStringLiteral("recordVideo"));
    auto* cost = Chart().findChild<QLabel*>(QStringLiteral("videoCost"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Записывать видео сканирования"));
    EXPECT_FALSE(box->isChecked());
    // 640 x 480 x 0.15 bytes x 5 frames x 60 s: 13.8 MB.
    EXPECT_EQ(cost->text(),
        QStringLiteral("≈ 14 МБ в минуту при кадре 640×480 (размер камеры ещё не известен)"));
    // The box writes its key on each change, so the file can be read straight after setChecked.
    const QString ini = form->ChartIniPath();
    box->setChecked(true);
    EXPECT_TRUE(ReadEvidenceVideo(ini));
    box->setChecked(false);
    EXPECT_FALSE(ReadEvidenceVideo(ini));
    // Unticking writes an explicit "no" and does not remove the key; a missing key would give the
    // empty default here.
    EXPECT_EQ(IniFile(ini).ReadString(QStringLiteral("Records"), QStringLiteral("Video"), {}),
        QStringLiteral("no"));

    // A scan brings the camera's real frame size, which replaces the assumed 640×480 in the cost
    // and removes the remark that the size is unknown.
    Start();
    Scan({ 10, 25 });
    form->btnStartClick();
    const QSize frame = form->Scan.Session().Description().Frame;
    // An empty size would make the text looked for below meaningless.
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_TRUE(cost->text().contains(
        QStringLiteral(" МБ в минуту при кадре %1×%2").arg(frame.width()).arg(frame.height())))
        << cost->text().toStdString();
    EXPECT_FALSE(cost->text().contains(QStringLiteral("не известен")));
}

TEST_F(ChartScan, AfterAScanTheStatusLineNamesAndOpensItsFolderAndItsReport)
{
    std::vector<QUrl> opened;
    // Takes the place of the desktop: the addresses are collected instead of opened, and true
    // reports success.
    Chart().SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    form->OpenChart();
    const QString data = QFileInfo(dir.path()).absoluteFilePath();
    EXPECT_TRUE(Chart().Files->text().contains(QDir::toNativeSeparators(data)))
        << Chart().Files->text().toStdString();
    // There is no report before the first scan, so the link is hidden, while the folder link
    // already leads to the data folder.
    EXPECT_FALSE(Chart().OpenReportLink->isVisible());
    QTest::mouseClick(Chart().OpenFolderLink, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    // Compared as absolute paths, so a different spelling of the same folder does not matter.
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).absoluteFilePath(), data);

    Start();
    Scan({ 10, 25 });
    form->btnStartClick();
    // A reference into the session, used only up to the next Start, which begins another scan.
    const ScanDescription& d = form->Scan.Session().Description();
    ASSERT_FALSE(d.ScanDir.isEmpty());
    const QString report = d.ScanDir + u'/' + ReportFileName(d.Start);
    ASSERT_TRUE(QFileInfo::exists(report));
    const QString files = Chart().Files->text();
    EXPECT_TRUE(files.contains(QDir::toNativeSeparators(d.ScanDir))) << files.toStdString();
    EXPECT_TRUE(files.contains(ReportFileName(d.Start))) << files.toStdString();
    ASSERT_TRUE(Chart().OpenReportLink->isVisible());
    QTest::mouseClick(Chart().OpenFolderLink, Qt::LeftButton);
    QTest::mouseClick(Chart().OpenReportLink, Qt::LeftButton);
    // One address from before the scan and two from after it; the list is not cleared in between.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(d.ScanDir));
    EXPECT_EQ(opened[2], QUrl::fromLocalFile(report));

    // Without a desktop program to open them, each is said with its path, ready to copy.
    Chart().SetUrlOpener([](const QUrl&) { return false; });
    std::vector<std::pair<QString, Qt::TextInteractionFlags>> said;
    Chart().SetDialogRunner([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        EXPECT_NE(box, nullptr);
        if (box)
            said.emplace_back(box->text(), box->textInteractionFlags());
        return int(QMessageBox::Ok);
    });
    QTest::mouseClick(Chart().OpenFolderLink, Qt::LeftButton);
    QTest::mouseClick(Chart().OpenReportLink, Qt::LeftButton);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(said[0].first.startsWith(
        QStringLiteral("Папку «%1» не удалось открыть").arg(QDir::toNativeSeparators(d.ScanDir))))
        << said[0].first.toStdString();
    EXPECT_TRUE(said[1].first.startsWith(
        QStringLiteral("Отчёт «%1» не удалось открыть").arg(QDir::toNativeSeparators(report))))
        << said[1].first.toStdString();
    // Text that cannot be selected could not be copied, so the flag is checked for both messages.
    for (const auto& [text, flags] : said)
        EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse)) << text.toStdString();

    // The next scan has no report until it ends.
    Start();
    EXPECT_FALSE(Chart().OpenReportLink->isVisible());
    form->btnStartClick();
}

// The texts the charts' scenes draw: axis labels and titles, legend, labels.
QStringList SceneTexts(const QChartView* view)
{
    QStringList texts;
    for (const QGraphicsItem* item : view->scene()->items()) {
        // Hidden items, such as the labels of an axis that does not show them, are not on the
        // screen and must not count.
        if (!item->isVisible())
            continue;
        // Qt has two unrelated classes for text in a scene, and both have to be tried.
        if (const auto* t = dynamic_cast<const QGraphicsTextItem*>(item))
            texts << t->toPlainText();
        else if (const auto* s = dynamic_cast<const QGraphicsSimpleTextItem*>(item))
            texts << s->text();
    }
    return texts;
}

TEST_F(ChartScan, AtItsSmallestTheChartsKeepTheirTextsWholeAndShareTheTimeAxis)
{
    // Ticking channels and references brings up the second chart below the hue; without either it
    // is hidden, as the end of this test checks.
    Chart().Channels->setChecked(true);
    Chart().References->setChecked(true);
    Chart().SetNormMinutes(1);
    form->OpenChart();
    Start();
    Scan({ 340, 350, 355, 360, 10, 18, 25, 35 });
    form->btnStartClick();
    // At its smallest, with the lines the status needs at that width.
    const int narrowest = Chart().minimumSizeHint().width();
    // The status text wraps, so a narrow window may need more height than the minimum hint gives;
    // the larger of the two is taken.
    Chart().resize(
        narrowest, std::max(Chart().minimumSizeHint().height(), Chart().heightForWidth(narrowest)));
    // Laid out and drawn as the screen shows it.
    Chart().grab();
    // Layout work may still be queued after the grab. Sizes and texts read before it is done could
    // be those of the old size.
    DrainPostedEvents();
    ASSERT_TRUE(Chart().LevelView->isVisible());
    EXPECT_EQ(Chart().width(), narrowest);

    const ScanChart& chart = Chart().Chart();
    // Seven seconds of readings on a quarter of a minute, labelled mm:ss on the lower chart
    // alone; the norm past it an arrow at the edge.
    EXPECT_EQ(chart.TimeAxis()->max(), 0.25);
    EXPECT_EQ(chart.LevelTimeAxis()->categoriesLabels().front(), QStringLiteral("00:00"));
    // A limit on the labels keeps them from crowding each other at this width.
    EXPECT_LE(chart.LevelTimeAxis()->categoriesLabels().size(), 11);
    EXPECT_EQ(chart.LevelTimeAxis()->titleText(), QStringLiteral("Время от старта, мм:сс"));
    EXPECT_FALSE(chart.TimeAxis()->labelsVisible());
    ASSERT_EQ(chart.NormLine()->count(), 2);
    // The norm's line keeps its true place at 1 minute, beyond the axis's end at 0.25; only the
    // label turns into an arrow.
    EXPECT_EQ(chart.NormLine()->at(0).x(), 1);
    EXPECT_EQ(chart.NormLabel(), QStringLiteral("Норма 1 мин →"));
    // One plot above the other, one time axis.
    EXPECT_NEAR(chart.Chart()->plotArea().left(), chart.LevelChart()->plotArea().left(), 1);
    EXPECT_NEAR(chart.Chart()->plotArea().right(), chart.LevelChart()->plotArea().right(), 1);

    for (const QChartView* view : { Chart().View, Chart().LevelView }) {
        const QStringList texts = SceneTexts(view);
        EXPECT_FALSE(texts.isEmpty());
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains(u'…') || text.contains(QStringLiteral("...")))
                << text.toStdString();
    }
    EXPECT_TRUE(SceneTexts(Chart().View).contains(QStringLiteral("Норма 1 мин →")));

    // Without the levels the hue chart labels the time itself, as whole.
    Chart().Channels->setChecked(false);
    Chart().References->setChecked(false);
    // Hiding the level chart changes the layout, so events are handled before the minimum size is
    // asked for again.
    QApplication::processEvents();
    Chart().resize(
        narrowest, std::max(Chart().minimumSizeHint().height(), Chart().heightForWidth(narrowest)));
    Chart().grab();
    DrainPostedEvents();
    EXPECT_FALSE(Chart().LevelView->isVisible());
    EXPECT_TRUE(chart.TimeAxis()->labelsVisible());
    const QStringList texts = SceneTexts(Chart().View);
    EXPECT_TRUE(texts.contains(QStringLiteral("00:00"))) << texts.join(u' ').toStdString();
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(u'…') || text.contains(QStringLiteral("...")))
            << text.toStdString();
    // For a look by eye: the window and its report.
    if (qEnvironmentVariableIsSet("PC_CHART_GRAB")) {
        Chart().grab().save(qEnvironmentVariable("PC_CHART_GRAB") + QStringLiteral(".png"));
        Chart().SaveReport(qEnvironmentVariable("PC_CHART_GRAB") + QStringLiteral(".pdf"));
    }
}

// A 26 s scan against a 20 minute norm, as the operator sees and handles it in the window.
TEST_F(ChartScan, TheWheelZoomsTheKeyZeroShowsAllAndTheLegendAndStatusNeverSqueezeThePlot)
{
    Chart().SetNormMinutes(20);
    form->OpenChart();
    Start();
    std::vector<int> hues;
    // 27 readings of two degrees each: 340 at the start, 0 at 10 s and 392 - 360 = 32 at 26 s.
    for (int s = 0; s <= 26; ++s)
        hues.push_back((340 + s * 2) % 360);
    Scan(hues);
    // The smallest size is the hardest case for the legend and the status, which compete with the
    // plot for room.
    Chart().resize(Chart().minimumSizeHint());
    Chart().grab();
    DrainPostedEvents();
    if (qEnvironmentVariableIsSet("PC_CHART_GRAB"))
        std::fprintf(stderr, "minimum %d x %d\n", Chart().width(), Chart().height());
    ScanChart& chart = Chart().Chart();
    // 26 s is 0.43 minutes, and the axis goes to the rounder 0.5. It does not stretch to the norm
    // of 20, which would press the curve into a sliver.
    EXPECT_EQ(chart.TimeAxis()->max(), 0.5);
    EXPECT_EQ(chart.NormLabel(), QStringLiteral("Норма 20 мин →"));

    // The legend shows every name whole, wrapped to the window's width.
    for (const LegendEntry& e : chart.Legend())
        EXPECT_TRUE(Chart().Legend->text().contains(
            e.Name.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;"))))
            << e.Name.toStdString();
    // The legend is at least as high as its wrapped text needs, so no line of it is cut off.
    EXPECT_GE(Chart().Legend->height(), Chart().Legend->heightForWidth(Chart().Legend->width()));
    // A long status scrolls in its box, whole in its tooltip; the box keeps its height.
    const int statusHeight = Chart().InfoArea->height();
    // Forty repeats are far more than the box can show. If the box grew with its text, the plot
    // would shrink.
    Chart().SetNotice(QStringLiteral("Очень длинное сообщение. ").repeated(40));
    Chart().grab();
    DrainPostedEvents();
    EXPECT_EQ(Chart().InfoArea->height(), statusHeight);
    EXPECT_EQ(Chart().Info->toolTip(), Chart().Info->text());
    EXPECT_TRUE(Chart().Info->text().startsWith(QStringLiteral("Очень длинное")));

    // A notch of the wheel over the plot zooms in about the pointer.
    QWidget* viewport = Chart().View->viewport();
    const QPoint at = Chart().View->mapFromScene(chart.Chart()->plotArea().center());
    // 120 is one notch of a wheel in Qt's units of an eighth of a degree.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, { 0, 120 }, Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    // Events go to the viewport, as a graphics view receives its mouse and wheel events there.
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_TRUE(chart.Zoomed());
    EXPECT_LT(chart.TimeAxis()->max() - chart.TimeAxis()->min(), 0.5);
    EXPECT_TRUE(Chart().ZoomResetButton->isEnabled());

    // 0 typed in the norm box is a digit of the norm, not the reset.
    Chart().activateWindow();
    Chart().Norm->setFocus();
    // Selecting the old number first makes the typed 0 replace it, so the box holds 0 alone.
    Chart().Norm->selectAll();
    QTest::keyClick(Chart().Norm, Qt::Key_0);
    EXPECT_TRUE(chart.Zoomed());
    // Leaving the box ends the editing, and this is when the 0 is judged and refused.
    Chart().Norm->clearFocus();
    DrainPostedEvents();
    EXPECT_EQ(Chart().NormMinutes(), 20) << "0 alone is refused, the norm kept";

    // The key 0 elsewhere in the window shows everything.
    Chart().View->setFocus();
    // The same key as in the norm box; the widget with the focus decides what it means.
    QTest::keyClick(Chart().View, Qt::Key_0);
    EXPECT_FALSE(chart.Zoomed());
    EXPECT_EQ(chart.TimeAxis()->min(), 0);
    EXPECT_EQ(chart.TimeAxis()->max(), 0.5);
    EXPECT_FALSE(Chart().ZoomResetButton->isEnabled());

    // A rectangle dragged with the left button zooms to it; the button gives the whole back.
    const QRectF area = chart.Chart()->plotArea();
    const QPoint from = Chart().View->mapFromScene(area.topLeft() + QPointF(20, 20));
    const QPoint to = Chart().View->mapFromScene(area.center());
    // Press, move and release are all needed: the rectangle is stretched by the move and applied
    // at the release.
    for (const auto& [type, pos] : { std::pair { QEvent::MouseButtonPress, from },
             std::pair { QEvent::MouseMove, to }, std::pair { QEvent::MouseButtonRelease, to } }) {
        // The buttons still held are given as none on release, because Qt reports the state after
        // the event.
        QMouseEvent mouse(type, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &mouse);
    }
    EXPECT_TRUE(chart.Zoomed());
    // A smaller hue range shows that the rectangle zooms both axes and not only the time.
    EXPECT_LT(chart.HueAxis()->max() - chart.HueAxis()->min(), 100);
    Chart().ZoomResetButton->click();
    EXPECT_FALSE(chart.Zoomed());
    form->btnStartClick();
}

// Each case types a number outside the rule and commits it; the box must go back, the sentence
// must name what was typed, and the file must be left alone.
TEST_F(ChartScan, ARefusedNumberIsSaidUnderTheChoicesAndTheFileKeepsThePreviousValue)
{
    form->OpenChart();
    Chart().SetNormMinutes(20);
    const struct
    {
        QSpinBox* box;
        const char* typed;
        // Only the beginning of the sentence; the typed text is checked for separately.
        const char* said;
    } cases[] = { { Chart().Norm, "0,4", "Норма — целое число минут от 1 до 1440 или «нет»" },
        { Chart().TubeCount, "7", "Число проб — целое от 1 до 6" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const int before = c.box->value();
        c.box->setFocus();
        // Selecting and deleting empties the box, so the typed text stands alone and is not added
        // to the old number.
        c.box->selectAll();
        QTest::keyClick(c.box, Qt::Key_Delete);
        QTest::keyClicks(c.box, QString::fromLatin1(c.typed));
        // Return commits the text. Until then it is only being edited.
        QTest::keyClick(c.box, Qt::Key_Return);
        EXPECT_EQ(c.box->value(), before);
        EXPECT_FALSE(Chart().InputError->isHidden());
        EXPECT_TRUE(Chart().InputError->text().startsWith(QString::fromUtf8(c.said)))
            << Chart().InputError->text().toStdString();
        EXPECT_TRUE(Chart().InputError->text().contains(QString::fromLatin1(c.typed)));
    }
    // The default of 0 differs from 20, so the check also fails if the key has been lost.
    EXPECT_EQ(IniFile(form->ChartIniPath())
                  .ReadInteger(QStringLiteral("Report"), QStringLiteral("Norm"), 0),
        20);
    // A number in the rule takes the box's place and the sentence goes.
    Chart().Norm->setFocus();
    Chart().Norm->selectAll();
    QTest::keyClick(Chart().Norm, Qt::Key_Delete);
    // The upper bound itself is allowed.
    QTest::keyClicks(Chart().Norm, QStringLiteral("1440"));
    QTest::keyClick(Chart().Norm, Qt::Key_Return);
    EXPECT_EQ(Chart().NormMinutes(), 1440);
    EXPECT_TRUE(Chart().InputError->isHidden());
}

// An hour at N = 1 s keeps a few series a line, not one for every chunk.
TEST(ChartLines, AnHoursLineJoinsItsFullChunksAndStaysOneLine)
{
    ScanChart chart;
    std::vector<ScanReading> readings;
    // 3600 readings a second apart, the hue rising a degree every 30 s from 300 through the wrap
    // to 59, so the joins are also tried across the wrap.
    for (int i = 0; i < 3600; ++i) {
        ScanReading r;
        r.ElapsedMs = i * 1000;
        r.Hue360 = (300 + i / 30) % 360;
        readings.push_back(r);
        chart.Add(r);
    }
    const ChunkedLine& hue = chart.HueLine();
    EXPECT_EQ(hue.DrawnPoints(), hue.Points());
    EXPECT_EQ(hue.Points().size(), 3600);
    // Full chunks are merged once enough have gathered, so the number of series stays bounded
    // however long the scan is.
    EXPECT_LE(hue.Series().size(), ChunkedLine::kJoinAt + 1);
    // The last series is the one that grows, and it stays short so that each new point is cheap to
    // draw.
    EXPECT_LE(hue.Series().back()->count(), ChunkedLine::kChunk);

    // Drawn anew, the same line in the same few series.
    chart.Show(readings, {});
    EXPECT_EQ(hue.DrawnPoints(), hue.Points());
    EXPECT_LE(hue.Series().size(), ChunkedLine::kJoinAt + 1);
}

TEST(ChartLines, ALongScanIsOneContinuousLineOfShortSeries)
{
    ScanChart chart;
    std::vector<ScanReading> readings;
    // Ten minutes of readings: the hue rises a degree every 5 s, and green runs from 0 to 255 and
    // starts again, which gives the channel line a shape of its own.
    for (int i = 0; i < 600; ++i) {
        ScanReading r;
        r.ElapsedMs = i * 1000;
        r.Hue360 = (300 + i / 5) % 360;
        r.Sample = { 200, uint8_t(i % 256), 40 };
        readings.push_back(r);
        chart.Add(r);
    }
    const ChunkedLine& hue = chart.HueLine();
    EXPECT_EQ(hue.DrawnPoints(), hue.Points());
    EXPECT_EQ(hue.Points().size(), 600);
    EXPECT_GT(hue.Series().size(), 4u);
    for (const QLineSeries* s : hue.Series())
        EXPECT_LE(s->count(), ChunkedLine::kChunk);

    // A point added touches the last series only.
    std::vector<QList<QPointF>> before;
    // Copies of the points, to be compared after the next one is added.
    for (const QLineSeries* s : hue.Series())
        before.push_back(s->points());
    ScanReading more = readings.back();
    more.ElapsedMs = 600'000;
    chart.Add(more);
    // Stops before the last series, which is allowed to change. Writing i + 1 on the left avoids
    // subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < before.size(); ++i)
        EXPECT_EQ(hue.Series()[i]->points(), before[i]) << i;

    // Hidden traces keep their points and draw them all when shown; the whole scan drawn anew
    // gives the same line as point by point.
    const ChunkedLine& green = chart.ChannelLine(1);
    // The hidden line keeps its series but leaves it empty.
    EXPECT_EQ(green.Series().front()->count(), 0);
    chart.ShowChannels(true);
    EXPECT_EQ(green.DrawnPoints(), green.Points());
    // The 600 readings and the one added later, which came while the line was hidden.
    EXPECT_EQ(green.Points().size(), 601);
    const QList<QPointF> pointByPoint = hue.DrawnPoints();
    // The list gets the same extra reading, so both ways of drawing start from the same 601.
    readings.push_back(more);
    chart.Show(readings);
    EXPECT_EQ(chart.HueLine().DrawnPoints(), pointByPoint);
}

// The rules in order: the place it was left, if still fitting; the right side; the left side; a
// narrower window beside; and at last the screen's edge, over part of the main window. The gap is
// 8 pixels: a main window from 700 and 520 wide puts the chart at 700 + 520 + 8 = 1228.
TEST(ChartPlacement, BesideTheMainWindowWhereTheScreenHasRoom)
{
    const QRect screen(0, 0, 1920, 1080);
    const QMargins none;
    // Left, top, right and bottom: a frame with a title bar of 26 pixels.
    const QMargins framed(4, 26, 4, 4);
    const QSize wanted(640, 480);
    const struct
    {
        const char* What;
        QRect Avail;
        // The main window with its frame, which is why the framed cases are 528×481 and not
        // 520×451.
        QRect Main;
        QMargins Frame;
        // The place and size at which the chart was left, if there is one. Its size is kept even
        // when its place is refused.
        std::optional<QRect> Saved;
        ChartPlacement How;
        // The top left corner of the frame, not of the contents.
        QPoint At;
        // The size without the frame. In the narrower case the main window ends at 1060, so 1600 -
        // 1068 = 532 pixels are left for the width.
        QSize Inner;
    } cases[] = {
        { "room on the right", screen, QRect(700, 300, 520, 451), none, {}, ChartPlacement::Right,
            { 1228, 300 }, wanted },
        { "the frame counted", screen, QRect(700, 300, 528, 481), framed, {}, ChartPlacement::Right,
            { 1236, 300 }, wanted },
        { "no room on the right", screen, QRect(1300, 300, 520, 451), none, {},
            ChartPlacement::Left, { 652, 300 }, wanted },
        { "narrower where neither side has the full width", QRect(0, 0, 1600, 1000),
            QRect(540, 274, 520, 451), none, {}, ChartPlacement::Right, { 1068, 274 },
            { 532, 480 } },
        { "too small a screen: at the edge with more room, narrowest", QRect(0, 0, 800, 600),
            QRect(140, 74, 520, 451), none, {}, ChartPlacement::Edge, { 380, 74 }, { 420, 480 } },
        { "a 1280-wide screen with the main window in the middle", QRect(0, 0, 1280, 1024),
            QRect(376, 264, 528, 481), framed, {}, ChartPlacement::Edge, { 852, 264 },
            { 420, 480 } },
        { "more room on the left: at the left edge", QRect(0, 0, 1280, 1024),
            QRect(400, 300, 520, 451), none, {}, ChartPlacement::Edge, { 0, 300 }, { 420, 480 } },
        { "left over the main window where no side has room", QRect(0, 0, 800, 600),
            QRect(140, 74, 520, 451), none, QRect(100, 50, 600, 380), ChartPlacement::Saved,
            { 100, 50 }, { 600, 380 } },
        { "kept on a screen lower than the window", QRect(0, 0, 800, 400), QRect(140, 74, 520, 300),
            none, {}, ChartPlacement::Edge, { 380, 0 }, { 420, 400 } },
        { "kept low enough to stay on the screen", screen, QRect(100, 900, 520, 151), none, {},
            ChartPlacement::Right, { 628, 600 }, wanted },
        { "where it was left", screen, QRect(700, 300, 520, 451), none, QRect(10, 20, 500, 400),
            ChartPlacement::Saved, { 10, 20 }, { 500, 400 } },
        { "not where it would cover the main window", screen, QRect(700, 300, 520, 451), none,
            QRect(800, 400, 500, 400), ChartPlacement::Right, { 1228, 300 }, { 500, 400 } },
        { "not off the screen", screen, QRect(700, 300, 520, 451), none, QRect(1700, 20, 500, 400),
            ChartPlacement::Right, { 1228, 300 }, { 500, 400 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // 420 is the least width allowed. If that does not fit beside the main window, the chart
        // goes to the edge: on a screen 800 wide it starts at 800 - 420 = 380.
        const ChartPlace place = PlaceBeside(
            c.Main, c.Frame, c.Avail, c.Saved ? c.Saved->size() : wanted, c.Saved, 420);
        EXPECT_EQ(place.How, c.How);
        EXPECT_EQ(place.Inner, c.Inner);
        EXPECT_EQ(place.FrameTopLeft, c.At);
        // The frame is added back, because the whole window and not just its contents must stay on
        // the screen.
        const QRect outer(place.FrameTopLeft, place.Inner.grownBy(c.Frame));
        EXPECT_TRUE(c.Avail.contains(outer));
        if (c.How == ChartPlacement::Saved && c.Saved->intersects(c.Main)) {
            // The operator's own choice.
        } else if (c.How == ChartPlacement::Edge) {
            // Over the main window by no more than the narrowest chart needs.
            const int room
                = std::max(c.Avail.right() - c.Main.right(), c.Main.left() - c.Avail.left());
            // In the 800-pixel case 140 pixels are free beside the main window, so a chart of 420
            // may cover 420 - 140 = 280 of it, exactly what it does from 380 to 659.
            EXPECT_LE(outer.intersected(c.Main).width(), outer.width() - room);
        } else {
            EXPECT_FALSE(outer.intersects(c.Main));
        }
    }
}

TEST_F(FormTest, TheChartOpensFromItsLinkAndCtrlGWithoutTakingTheFocusAndIsRemembered)
{
    Show();
    EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 432, 520, 19));
    EXPECT_EQ(form->StatusBar1->findChild<QLabel*>()->text(),
        QStringLiteral("Фотоколориметр для теста Ланга"));
    const QRect link = form->ChartLink->geometry();
    EXPECT_EQ(form->ChartLink->text(), QStringLiteral("График"));
    // The link may end at most 12 pixels before the bar's right edge, which leaves room for a
    // margin.
    EXPECT_GE(link.right(), form->StatusBar1->width() - 12) << "at the right end";
    EXPECT_LE(link.bottom(), form->StatusBar1->height());

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
    // Refers to a window that belongs to this form, so it must not be used once the form is
    // replaced below.
    ChartWindow& chart = *form->ChartView;
    ASSERT_TRUE(chart.isVisible());
    EXPECT_EQ(chart.windowTitle(), QStringLiteral("График сканирования"));
    // The offscreen platform activates every window it shows; on X the window manager is
    // told not to.
    EXPECT_TRUE(chart.testAttribute(Qt::WA_ShowWithoutActivating));

    const QString ini = form->ChartIniPath();
    // The default is the opposite of the expected answer, here and after the close, so a key that
    // was never written fails the check.
    EXPECT_TRUE(IniFile(ini).ReadYesNo(QStringLiteral("Chart"), QStringLiteral("Open"), false));
    chart.close();
    EXPECT_FALSE(IniFile(ini).ReadYesNo(QStringLiteral("Chart"), QStringLiteral("Open"), true));
    QTest::mouseClick(form->ChartLink, Qt::LeftButton);
    ASSERT_TRUE(chart.isVisible());
    chart.resize(640, 540);
    // Written to the file at once, without waiting for the window to close.
    chart.Norm->setValue(12);
    EXPECT_EQ(IniFile(ini).ReadInteger(QStringLiteral("Report"), QStringLiteral("Norm"), 0), 12);

    // Left open at the end, it opens again at the next start, as it was left.
    form->close();
    // Closing the main window takes the chart with it, yet must not be remembered as the operator
    // closing the chart, or it would not open again below.
    EXPECT_FALSE(chart.isVisible());
    // The old form is destroyed before the new one is made on the same folder, as with a real
    // restart, so the state can pass only through the files.
    form.reset();
    form = std::make_unique<TMainForm>(dir.path() + QLatin1Char('/'));
    Show();
    // The chart may open a little after the main window is shown, so up to 5 s are allowed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ChartView->isVisible(); }, 5000));
    EXPECT_EQ(form->ChartView->size(), QSize(640, 540));
    EXPECT_EQ(form->ChartView->NormMinutes(), 12);
    EXPECT_FALSE(Slurp(form->SettingsPath()).contains("Chart")) << "tavrimex.ini keeps its keys";
}

} // namespace
