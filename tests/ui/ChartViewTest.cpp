// The chart as the operator sees it: the time axis on the readings, the norm beyond them, zoom,
// the Lange labels apart, the legend, and the number boxes' refusals.
#include "common/Waits.h"
#include "report/ChartLook.h"
#include "scan/ScanStep.h"
#include "ui/ChartWindow.h"
#include "ui/ScanChart.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QChartView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>

namespace {

// Readings every second up to seconds, their hue rising through the Lange band, the first
// in it marked.
std::vector<ScanReading> Rising(int seconds, int fromHue = -10)
{
    std::vector<ScanReading> readings;
    bool found = false;
    for (int s = 0; s <= seconds; ++s) {
        ScanReading r;
        r.ElapsedMs = s * 1000;
        const int hue = fromHue + s * 40 / std::max(seconds, 1);
        r.Hue360 = (hue + 360) % 360;
        r.Hue = r.Hue360;
        r.LangeNow = !found && hue >= 21 && hue <= 29;
        found = found || r.LangeNow;
        readings.push_back(r);
    }
    return readings;
}

// Typed as keys: text of any script, which QTest::keyClicks does not take.
void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// The chart in a view of its own, laid out as a screen shows it.
struct Shown
{
    ScanChart chart;
    QChartView view { chart.Chart() };
    Shown(QSize size = { 700, 420 })
    {
        view.resize(size);
        view.show();
        view.grab();
        DrainPostedEvents();
    }
    void Layout()
    {
        view.grab();
        DrainPostedEvents();
    }
    AxisSpan Time() const { return { chart.TimeAxis()->min(), chart.TimeAxis()->max() }; }
    AxisSpan Hue() const { return { chart.HueAxis()->min(), chart.HueAxis()->max() }; }
};

TEST(ChartTime, TheAxisSpansTheReadingsAndANormBeyondThemIsAnArrowAtTheEdge)
{
    Shown s;
    s.chart.SetNorm(20);
    s.chart.Show(Rising(26));
    s.Layout();
    // 26 s on half a minute: the curve fills the plot, not a sliver of twenty minutes.
    EXPECT_EQ(s.Time(), (AxisSpan { 0, 0.5 }));
    EXPECT_EQ(s.chart.LevelTimeAxis()->max(), 0.5);
    EXPECT_EQ(s.chart.NormLabel(), QStringLiteral("Норма 20 мин →"));
    // The arrow at the right edge of the plot, at its top.
    const QRectF area = s.chart.Chart()->plotArea();
    QRectF arrow;
    for (QGraphicsItem* item : s.chart.Chart()->childItems())
        if (auto* box = dynamic_cast<QGraphicsRectItem*>(item); box && box->isVisible()
            && !box->childItems().isEmpty()
            && static_cast<QGraphicsSimpleTextItem*>(box->childItems().front())->text()
                == s.chart.NormLabel())
            arrow = box->mapRectToParent(box->rect());
    ASSERT_FALSE(arrow.isNull());
    EXPECT_NEAR(arrow.right(), area.right() - 2, 1);
    EXPECT_NEAR(arrow.top(), area.top() + 2, 1);

    // Readings past the norm bring it inside: a line with its plain label.
    s.chart.SetNorm(1);
    s.chart.Show(Rising(90));
    EXPECT_EQ(s.Time(), (AxisSpan { 0, 2 }));
    EXPECT_EQ(s.chart.NormLabel(), QStringLiteral("Норма 1 мин"));
    EXPECT_EQ(s.chart.NormLine()->at(0).x(), 1);
}

TEST(ChartTime, TheTopIsARoundTimeWithAMarginAndTheLabelsFewAndWhole)
{
    const std::pair<double, double> tops[]
        = { { 0, 0.25 }, { 7.0 / 60, 0.25 }, { 26.0 / 60, 0.5 }, { 29.0 / 60, 0.75 }, { 1, 1.5 },
              { 19, 20 }, { 20, 25 }, { 228, 240 }, { 239, 300 }, { 300, 360 } };
    for (const auto& [minutes, top] : tops)
        EXPECT_DOUBLE_EQ(ChartTimeTop(minutes), top) << minutes;
    // Ten labels at most, each with its room.
    for (const double span : { 1.0 / 12, 0.5, 3.0, 20.0, 300.0 }) {
        const double step = ChartTimeStep(span, 500, 50);
        EXPECT_LE(span / step, 10 + 1e-9) << span;
        EXPECT_GE(500 * step / span, 50) << span;
    }
}

TEST(ChartZoom, ZoomedSpansHoldWhileReadingsComeAndResetGivesTheWholeBack)
{
    Shown s;
    const std::vector<ScanReading> readings = Rising(40);
    for (size_t i = 0; i < 30; ++i)
        s.chart.Add(readings[i]);
    const AxisSpan wholeTime = s.Time();
    const AxisSpan wholeHue = s.Hue();
    QSignalSpy changed(&s.chart, &ScanChart::ZoomChanged);

    // In about a point: the point stays where it was, both spans narrower.
    const QPointF at { 0.2, 10 };
    s.chart.ZoomAt(at, 2);
    EXPECT_TRUE(s.chart.Zoomed());
    EXPECT_NEAR(s.Time().High - s.Time().Low, (wholeTime.High - wholeTime.Low) / 2, 1e-9);
    EXPECT_NEAR((at.x() - s.Time().Low) / (s.Time().High - s.Time().Low),
        (at.x() - wholeTime.Low) / (wholeTime.High - wholeTime.Low), 1e-9);
    EXPECT_NEAR(s.Hue().High - s.Hue().Low, (wholeHue.High - wholeHue.Low) / 2, 1e-9);
    EXPECT_EQ(changed.count(), 1);

    // The readings go on; the zoom stays.
    const AxisSpan zoomed = s.Time();
    for (size_t i = 30; i < readings.size(); ++i)
        s.chart.Add(readings[i]);
    EXPECT_EQ(s.Time(), zoomed);

    // A pan moves it, never past the readings' start; a rectangle zooms to it, no narrower
    // than five seconds.
    s.chart.Pan(-10, 0);
    EXPECT_EQ(s.Time().Low, 0);
    s.chart.ZoomTo({ 0.1, 0.1001 }, AxisSpan { 0, 5 });
    EXPECT_NEAR(s.Time().High - s.Time().Low, 5.0 / 60, 1e-9);
    EXPECT_EQ(s.Hue(), (AxisSpan { 0, 5 }));
    // Labels of the time shown, apart.
    const QStringList labels = s.chart.TimeAxis()->categoriesLabels();
    EXPECT_GE(labels.size(), 2) << labels.join(u' ').toStdString();
    EXPECT_LE(labels.size(), 11);

    // Zoomed out past the whole is the whole; the reset likewise, with the grown axis.
    s.chart.ZoomAt(at, 0.001);
    EXPECT_FALSE(s.chart.Zoomed());
    s.chart.ZoomAt(at, 3);
    s.chart.ResetZoom();
    EXPECT_FALSE(s.chart.Zoomed());
    EXPECT_EQ(s.Time(), (AxisSpan { 0, ChartTimeTop(40.0 / 60) }));
    EXPECT_EQ(s.Hue(), wholeHue);
}

TEST(ChartLabels, EveryTubesLangePointIsLabelledAndNoLabelCoversAnother)
{
    for (const QSize size : { QSize(700, 420), QSize(420, 300) }) {
        SCOPED_TRACE(size.width());
        Shown s(size);
        s.chart.SetTubes(3);
        // All four reach the band at the same reading: one point, four labels.
        const std::vector<ScanReading> readings = Rising(30);
        s.chart.Show(readings);
        s.chart.ShowTubes({ readings, readings, readings });
        s.Layout();
        ASSERT_TRUE(s.chart.Lange().Found);
        EXPECT_TRUE(s.chart.LangeLabel().startsWith(QStringLiteral("Проба 1: ")));
        for (int n = 2; n <= 4; ++n)
            EXPECT_TRUE(s.chart.TubeLangeLabel(n).startsWith(TubeName(n) + u':')) << n;
        const std::vector<QRectF> rects = s.chart.LangeLabelRects();
        ASSERT_EQ(rects.size(), 4u);
        const QRectF area = s.chart.Chart()->plotArea();
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_TRUE(area.adjusted(-1, -1, 1, 1).contains(rects[i])) << i;
            for (size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " " << j;
        }
        // A zoom that leaves the point out takes its labels with it.
        s.chart.ZoomTo({ 0, 0.05 }, std::nullopt);
        EXPECT_TRUE(s.chart.LangeLabelRects().empty());
    }
}

TEST(ChartLegend, NamesEveryCurveShownInItsColourAndNothingHidden)
{
    ScanChart chart;
    chart.SetTubes(1);
    chart.SetStandard({ true, {}, 5 });
    chart.Show(Rising(10));
    std::vector<LegendEntry> legend = chart.Legend();
    const auto named = [&legend](const QString& name) {
        for (const LegendEntry& e : legend)
            if (e.Name == name)
                return std::optional(e);
        return std::optional<LegendEntry>();
    };
    ASSERT_TRUE(named(TubeName(2)));
    EXPECT_EQ(named(TubeName(2))->Colour, TubeColour(2));
    EXPECT_EQ(named(BandName())->Colour, ChartColours::kBandEdge);
    EXPECT_EQ(named(QString::fromUtf8(ChartNames::kThreshold))->Colour, ChartColours::kThreshold);
    EXPECT_EQ(named(QString::fromUtf8(ChartNames::kThreshold))->Style, Qt::DashLine);
    EXPECT_EQ(named(QString::fromUtf8(ChartNames::kMatch))->Colour, ChartColours::kMatch);
    EXPECT_FALSE(named(QStringLiteral("R"))) << "the levels are off";
    chart.ShowChannels(true);
    legend = chart.Legend();
    EXPECT_EQ(named(QStringLiteral("R"))->Colour, ChartColours::kChannels[0]);
    chart.SetStandard({});
    legend = chart.Legend();
    EXPECT_FALSE(named(QString::fromUtf8(ChartNames::kThreshold)));
}

// With the card-corrected window deciding, the chart's Lange point, live or drawn again, is the
// records' (EndPointOf): on the corrected hue, and on the raw one after the cards fail.
TEST(ChartLange, TheCorrectedWindowsPointIsTheRecordsLiveAndRedrawn)
{
    // A warm cast: as read the hue is in the window from the start; corrected it rises into it.
    const ColorTriple samples[] = { { 199, 121, 52 }, { 227, 121, 40 }, { 236, 123, 32 },
        { 241, 129, 31 }, { 243, 136, 31 } };
    StandardChoice rule;
    rule.CardCorrected = true;
    for (const size_t shadowFrom : { size_t(5), size_t(2) }) {
        SCOPED_TRACE(shadowFrom);
        LangeDetector lange;
        std::vector<ScanReading> readings;
        for (const ColorTriple sample : samples) {
            const size_t k = readings.size();
            PatchReading reading;
            reading.Sample = sample;
            reading.White
                = k < shadowFrom ? ColorTriple { 250, 200, 60 } : ColorTriple { 99, 99, 99 };
            reading.Black = k < shadowFrom ? ColorTriple { 12, 9, 6 } : ColorTriple { 99, 99, 99 };
            readings.push_back(
                TakeScanStep(reading, sample, int64_t(k) * 10'000, {}, {}, lange, rule).Reading);
        }
        const LangeTime records = EndPointOf(readings, rule);
        ASSERT_TRUE(records.Found);
        ScanChart live;
        live.SetStandard(rule);
        live.SetTubes(1);
        for (const ScanReading& r : readings) {
            live.Add(r);
            live.AddTube(2, r);
        }
        ScanChart redrawn;
        redrawn.SetStandard(rule);
        redrawn.SetTubes(1);
        redrawn.Show(readings);
        redrawn.ShowTubes({ readings });
        for (const ScanChart* chart : { &live, &redrawn })
            for (const LangeTime& shown : { chart->Lange(), chart->TubeLange(2) }) {
                EXPECT_EQ(shown.Index, records.Index);
                EXPECT_EQ(shown.Tenths, records.Tenths);
            }
    }
}

// A bare chart in a view, its axes on the spans given, as the window's views draw it.
struct Plot
{
    QChart* chart = new QChart;
    QChartView view { chart };
    QValueAxis* x = new QValueAxis;
    QValueAxis* y = new QValueAxis;
    Plot()
    {
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->legend()->setVisible(false);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        view.setRenderHint(QPainter::Antialiasing);
        view.resize(640, 360);
        view.show();
    }
    void Span(AxisSpan time, AxisSpan value)
    {
        x->setRange(time.Low, time.High);
        y->setRange(value.Low, value.High);
    }
    QImage Image()
    {
        view.grab();
        DrainPostedEvents();
        return view.grab().toImage();
    }
};

// The chunks joined on a long line are drawn by an item of their own: pixel for pixel as one
// series of all its points, whole and zoomed in (the line past the plot clipped), for a solid
// pen and a dashed one whose dashes run on within each chunk.
TEST(ChartLines, AJoinedLineLooksAsOneSeriesOfItsPoints)
{
    QList<QPointF> points;
    for (int i = 0; i < 3000; ++i)
        points.append({ i / 60.0, 50 + 30 * std::sin(i / 97.0) + (i * 7919 % 13) - 6 });
    for (const QPen& pen :
        { QPen(Qt::darkMagenta, 2), QPen(QColor(90, 90, 90), 1.5, Qt::DashLine) }) {
        Plot chunked;
        Plot whole;
        ChunkedLine line(chunked.chart, chunked.x, chunked.y, pen, QString(), true);
        for (const QPointF& p : points)
            line.Append(p);
        ASSERT_GT(line.JoinedEnd(), 2000) << "the line's chunks are joined";
        // One series of the points; a dashed one a series a chunk, its dashes starting anew.
        const bool solid = pen.style() == Qt::SolidLine;
        const qsizetype length = solid ? points.size() : ChunkedLine::kChunk;
        for (qsizetype start = 0; start + 1 < points.size(); start += length - 1) {
            auto* series = new QLineSeries;
            series->setPen(pen);
            whole.chart->addSeries(series);
            series->attachAxis(whole.x);
            series->attachAxis(whole.y);
            series->replace(points.mid(start, length));
        }
        for (const auto& [time, value] : { std::pair { AxisSpan { 0, 60 }, AxisSpan { 0, 100 } },
                 std::pair { AxisSpan { 10.3, 13.7 }, AxisSpan { 30, 60 } } }) {
            chunked.Span(time, value);
            whole.Span(time, value);
            const QImage a = chunked.Image();
            const QImage b = whole.Image();
            ASSERT_EQ(a.size(), b.size());
            EXPECT_TRUE(a == b) << (solid ? "solid" : "dashed") << " over " << time.Low << "…"
                                << time.High;
        }
    }
}

TEST(NumberBox, WholeNumbersInTheRuleAreTakenAnythingElseRefusedAndThePreviousKept)
{
    QWidget window;
    auto* norm = new WholeNumberBox(1, 1440, QStringLiteral("нет"), &window);
    norm->setSuffix(QStringLiteral(" мин"));
    auto* other = new QLineEdit(&window);
    window.show();
    QSignalSpy refused(norm, &WholeNumberBox::Refused);
    struct Case
    {
        const char* typed;
        int value; // after the edit, from 20
        bool refused;
    };
    const Case cases[] = { { "0,4", 20, true }, { "0.4", 20, true }, { "4,0", 20, true },
        { "0", 20, true }, { "-5", 20, true }, { "1441", 20, true }, { "abc", 20, true },
        { "", 20, true }, { "1e3", 20, true }, { "15", 15, false }, { "1440", 1440, false },
        { "1", 1, false }, { "нет", 0, false }, { "НЕТ", 0, false } };
    for (const Case& c : cases) {
        for (const bool byReturn : { true, false }) {
            SCOPED_TRACE(std::string(c.typed) + (byReturn ? " Return" : " focus out"));
            norm->setValue(20);
            refused.clear();
            norm->setFocus();
            norm->findChild<QLineEdit*>()->selectAll();
            QTest::keyClick(norm, Qt::Key_Delete);
            Type(norm, QString::fromUtf8(c.typed));
            EXPECT_TRUE(
                norm->findChild<QLineEdit*>()->text().startsWith(QString::fromUtf8(c.typed)))
                << "kept as typed until the edit ends";
            if (byReturn)
                QTest::keyClick(norm, Qt::Key_Return);
            else
                other->setFocus();
            DrainPostedEvents();
            EXPECT_EQ(norm->value(), c.value);
            ASSERT_EQ(refused.count(), c.refused ? 1 : 0);
            if (c.refused) {
                EXPECT_EQ(refused.front().front().toString(), QString::fromUtf8(c.typed));
                EXPECT_EQ(norm->findChild<QLineEdit*>()->text(), QStringLiteral("20 мин"));
            }
        }
    }
    // A box without "none": its lowest is a number like the others.
    WholeNumberBox tubes(1, 6, {}, &window);
    EXPECT_EQ(tubes.minimum(), 1);
    EXPECT_EQ(tubes.Parse(QStringLiteral("1")), 1);
    EXPECT_EQ(tubes.Parse(QStringLiteral("7")), std::nullopt);
    EXPECT_EQ(tubes.Parse(QStringLiteral("нет")), std::nullopt);
}

} // namespace
