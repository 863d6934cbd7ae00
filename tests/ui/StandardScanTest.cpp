/*
 * Runs scans with a reference colour, the standard, in the picture and checks when its match with
 * the sample ends the scan instead of the hue window. The fixture writes the choice to the chart
 * settings and paints both tubes into the scripted frame; the tests then tick the scan and read
 * back the log, scan.ini, the readings and the marker's place. The last test feeds readings
 * straight to the chart, without a form.
 */
#include "ScanTestSupport.h"

#include "ini/IniFile.h"
#include "scan/LangeTime.h"
#include "scan/ReadingsFile.h"
#include "scan/ScanControl.h"
#include "scan/ScanIni.h"
#include "scan/StandardMatch.h"
#include "settings/ChartSettings.h"
#include "ui/ChartWindow.h"
#include "ui/ScanChart.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

namespace {

using namespace std::chrono_literals;

// Outside the Lange window, so only the standard can find it.
const ColorTriple kStandard = WithHue(45);

class StandardScan : public ScanTest
{
protected:
    // Writes the settings file directly and tells the form nothing, so it has to come before the
    // step that is to see the choice: a scan's start, a drag or a new form.
    void TurnOn(bool decides)
    {
        IniFile ini(form->ChartIniPath());
        ini.WriteYesNo(QStringLiteral("Standard"), QStringLiteral("Enabled"), true);
        ini.WriteYesNo(QStringLiteral("Standard"), QStringLiteral("Decides"), decides);
    }

    // The scene with the standard's tube under the "Э" marker's default place.
    void PaintWithStandard(ColorTriple sample)
    {
        Paint(sample);
        const MarkerPos m = kDefaultStandardMarker;
        // The frame has twice the marker's coordinates. For the default place 246,112 this fills x
        // from 484 to 531 and y from 216 to 263, a margin around the marker's doubled corner.
        for (int y = 2 * m.Top - 8; y < 2 * m.Top + 40; ++y)
            for (int x = 2 * m.Left - 8; x < 2 * m.Left + 40; ++x)
                source.Frame.setPixelColor(x, y, QColor(kStandard.R, kStandard.G, kStandard.B));
    }

    QString ScanIniValue(const char* key)
    {
        const std::vector<ScanIniSection> sections = ReadScanIni(form->Scan.ScanDir());
        IniFile ini(ScanIniPath(form->Scan.ScanDir()));
        // The last section belongs to the latest scan. An empty result means either no section or
        // no such key, which the tests use to show that a value was not written.
        return sections.empty()
            ? QString()
            : ini.ReadString(sections.back().Name, QString::fromLatin1(key), {});
    }
};

TEST_F(StandardScan, TheEndPointIsTheHueWindowsUnlessTheStandardDecides)
{
    // A sample in the Lange window first, then the standard's own colour.
    const struct
    {
        // With false, the hue 25 sample ends the scan on its first reading, at 00:00:00. With
        // true, that reading passes and the scan ends at 65 s, when the sample takes the
        // standard's colour.
        bool decides;
        const char* markedLine; // the log line with the mark
        const char* lange; // scan.ini's end point
    } cases[] = { { false, "   00:00:00;", "00:00:00" }, { true, "   00:01:05;", "00:01:05" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decides);
        TurnOn(c.decides);
        form->IsStopOnLange->setChecked(true);
        PaintWithStandard(WithHue(25));
        Start();
        Tick();
        // The button's Tag is 0 when no scan runs, so this tells whether the first reading already
        // ended it.
        const bool stoppedAtOnce = form->btnStart->Tag == 0;
        EXPECT_EQ(stoppedAtOnce, !c.decides);
        if (!stoppedAtOnce) {
            EXPECT_FALSE(form->Scan.Lange().LangeFound) << "the hue window alone does not end it";
            Elapse(65s);
            // The sample and the standard now have the same colour, which is why the smallest ΔE
            // expected below is 0.0.
            PaintWithStandard(kStandard);
            Tick();
        }
        ASSERT_TRUE(boxes.WaitFor(1));
        EXPECT_EQ(boxes.Boxes().back().Text, QString::fromUtf8(kLangeStopMessage));
        EXPECT_EQ(form->btnStart->Tag, 0) << "stopped on the end point";
        EXPECT_EQ(form->T3->text(), LangeLabelText(c.decides ? 65'000 : 0));
        const QStringList log = Log();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.back().startsWith(QString::fromLatin1(c.markedLine)));
        EXPECT_TRUE(log.back().endsWith(QStringLiteral(" *;")));
        EXPECT_TRUE(
            Slurp(InScan(QStringLiteral("protocol.csv"))).endsWith(";\xcb\xe0\xed\xe3\xe0;\r\n"))
            << "the protocol's Lange mark on the end point";
        EXPECT_TRUE(QFileInfo::exists(InScan(
            QStringLiteral("colors/%1 - Ланга.bmp").arg(c.decides ? "00-01-05" : "00-00-00"))));

        EXPECT_EQ(ScanIniValue("Standard"), QStringLiteral("246,112"));
        EXPECT_EQ(ScanIniValue("StandardThreshold"), QStringLiteral("3.0"));
        EXPECT_EQ(ScanIniValue("StandardDecides"), c.decides ? QStringLiteral("yes") : "no");
        EXPECT_EQ(ScanIniValue("Lange"), QString::fromLatin1(c.lange));
        if (c.decides) {
            EXPECT_EQ(ScanIniValue("StandardMatch"), QStringLiteral("00:01:05"));
            EXPECT_EQ(ScanIniValue("StandardMinDeltaE"), QStringLiteral("0.0"));
            EXPECT_EQ(ScanIniValue("LangeInterpolated"), ScanIniValue("StandardMatchInterpolated"))
                << "the protocol's end point is the match, interpolated on ΔE00";
            // ΔE falls from above the threshold at 0 s to 0.0 at 65 s, so it crosses 3.0 somewhere
            // between the two readings, and the interpolated time must come out earlier than the
            // reading's own.
            EXPECT_NE(ScanIniValue("StandardMatchInterpolated"), QStringLiteral("00:01:05,0"));
        } else {
            // A standard that is on but does not decide is still measured: its smallest ΔE is
            // recorded even when no reading matched.
            EXPECT_TRUE(ScanIniValue("StandardMatch").isEmpty());
            EXPECT_FALSE(ScanIniValue("StandardMinDeltaE").isEmpty());
        }
        const auto scans = ParseReadings(Slurp(ReadingsPath(form->Scan.ScanDir())));
        ASSERT_FALSE(scans.empty());
        const ScanReading& last = scans.back().Readings.back();
        ASSERT_TRUE(last.Standard && last.DeltaE);
        EXPECT_EQ(*last.Standard, kStandard) << "read like the sample, never smoothed";
        EXPECT_EQ(*last.DeltaE <= kDefaultStandardThreshold, c.decides);
        // The next case scans with the same form, so the records of this one are removed and the
        // camera is switched on again before it starts.
        ASSERT_TRUE(QDir(form->Scan.ScanDir()).removeRecursively());
        CameraOn();
    }
}

TEST_F(StandardScan, OffItLeavesNoTraceAndTheChartWindowsBoxTurnsTheMarkerOn)
{
    PaintWithStandard(WithHue(25));
    Start();
    Tick();
    // Nothing ends this scan by itself after one reading, so the button stops it.
    form->btnStartClick();
    EXPECT_FALSE(form->StandardMarker->isVisibleTo(form.get()));
    EXPECT_TRUE(ScanIniValue("Standard").isEmpty());
    EXPECT_TRUE(ScanIniValue("StandardMinDeltaE").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(form->ChartIniPath()))
        << "photocolorimeter.ini gets nothing until the operator turns the standard on";
    const auto scans = ParseReadings(Slurp(ReadingsPath(form->Scan.ScanDir())));
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_FALSE(scans[0].Readings[0].DeltaE);

    form->ChartView->StandardBox->setChecked(true);
    // isVisibleTo asks whether the marker would show along with the form, so the answer does not
    // depend on the form being on screen.
    EXPECT_TRUE(form->StandardMarker->isVisibleTo(form.get()));
    EXPECT_TRUE(ReadStandardChoice(form->ChartIniPath()).Enabled);
    EXPECT_EQ(form->StandardMarker->pos(), QPoint(246, 112));
    form->ChartView->StandardBox->setChecked(false);
    EXPECT_FALSE(form->StandardMarker->isVisibleTo(form.get()));
}

TEST_F(StandardScan, TheDraggedMarkerKeepsItsPlace)
{
    TurnOn(false);
    // The mouse coordinates are relative to the marker. Pressed at 8,8 and moved by -30,+20, it
    // goes from 246,112 to 216,132; the release at 0,0 must not shift it further.
    form->FocusMouseDown(form->StandardMarker, Qt::LeftButton, 8, 8);
    form->FocusMouseMove(form->StandardMarker, 8 - 30, 8 + 20);
    form->FocusMouseUp(form->StandardMarker, Qt::LeftButton, 0, 0);
    EXPECT_EQ(form->StandardMarker->pos(), QPoint(216, 132));
    EXPECT_EQ(ReadStandardChoice(form->ChartIniPath()).Marker.Left, 216);
    EXPECT_EQ(ReadStandardChoice(form->ChartIniPath()).Marker.Top, 132);
    // A second form on the same folder shows that the place and the choice come back from the
    // settings file.
    TMainForm again(form->AppDir);
    EXPECT_EQ(again.StandardMarker->pos(), QPoint(216, 132));
    EXPECT_TRUE(again.StandardMarker->isVisibleTo(&again));
}

TEST_F(StandardScan, AMarkerTypedOutsideThePreviewIsPutBackOverItAndScannedThere)
{
    TurnOn(false);
    IniFile(form->ChartIniPath())
        .WriteString(
            QStringLiteral("Standard"), QStringLiteral("Marker"), QStringLiteral("99999,-5"));
    IniFile(form->ChartIniPath())
        .WriteString(
            QStringLiteral("Tubes"), QStringLiteral("Marker2"), QStringLiteral("-3,99999"));
    TMainForm again(form->AppDir);
    // Each coordinate is brought to its own nearest bound: 99999 becomes 304 and -5 becomes 0. The
    // tube marker below is out on the opposite sides and ends at 0,224.
    EXPECT_EQ(again.StandardMarker->pos(), QPoint(304, 0));
    EXPECT_EQ(again.TubeMarkerImages[0]->pos(), QPoint(0, 224));
}

TEST(StandardChart, DeltaEOnItsOwnAxisWithTheThresholdAndTheMatchOnlyWithTheStandardOn)
{
    ScanChart chart;
    std::vector<ScanReading> readings(3);
    // With the threshold of 4 set below, 9 and 5 are above it and 2 is under it, so the match lies
    // between the second and third readings.
    const double deltas[] = { 9, 5, 2 };
    for (size_t i = 0; i < readings.size(); ++i) {
        readings[i].ElapsedMs = int64_t(i) * 10'000;
        readings[i].Hue360 = 340;
        readings[i].Hue = 340;
        readings[i].DeltaE = deltas[i];
        readings[i].White = { 230, 230, 230 };
        readings[i].Black = { 10, 10, 10 };
    }
    // The readings already carry ΔE here, so it is the choice, not the data, that hides the axis
    // and the line.
    chart.Show(readings);
    EXPECT_FALSE(chart.DeltaEAxis()->isVisible()) << "off: the chart as it always was";
    EXPECT_FALSE(chart.DeltaELine().Shown());

    StandardChoice standard;
    standard.Enabled = true;
    standard.Threshold = 4;
    chart.SetStandard(standard);
    chart.Show(readings);
    EXPECT_TRUE(chart.DeltaEAxis()->isVisible());
    EXPECT_EQ(chart.DeltaEAxis()->alignment(), Qt::AlignRight);
    EXPECT_EQ(chart.DeltaELine().Points().size(), 3);
    ASSERT_EQ(chart.ThresholdLine()->count(), 2);
    EXPECT_EQ(chart.ThresholdLine()->at(0).y(), 4.0);
    // 10 s + (5 - 4) / (5 - 2) of 10 s.
    ASSERT_EQ(chart.MatchMark()->count(), 1);
    // The chart's time axis is in minutes, and the match is kept in tenths of a second: 13.33 s
    // becomes 133 tenths, drawn at 13.3 / 60.
    EXPECT_NEAR(chart.MatchMark()->at(0).x(), 13.3 / 60, 1e-9);
    EXPECT_FALSE(chart.Lange().Found) << "the hue window decides: no Lange point here";

    // Reading by reading, as a scan draws it, the same match.
    chart.Clear();
    // Clear() drops the readings but keeps the standard's choice, so the match is found again
    // without another SetStandard().
    for (const ScanReading& r : readings)
        chart.Add(r);
    EXPECT_EQ(chart.Match().Tenths, 133);
    ASSERT_EQ(chart.MatchMark()->count(), 1);
    EXPECT_NEAR(chart.MatchMark()->at(0).x(), 13.3 / 60, 1e-9);
}

} // namespace
