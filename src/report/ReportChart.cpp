/*
 * Draws the report's chart in points with the painter alone. PaintReportChart first turns the
 * readings into lines of minutes against hue or level, widening the hue range and the last time as
 * it goes. From these come the scales, the ticks and the left margin, and only then the Plot that
 * maps values to points, so measuring has to come before drawing. Drawing runs from back to front:
 * grids, axes and their labels, the traces clipped to their plots, the marked times, the legend,
 * and last the Lange point's label. TextSize and LabelSize measure with the same fonts that
 * DrawText draws with.
 */
#include "report/ReportChart.h"

#include "report/ChartLook.h"
#include "report/ReportText.h"
#include "scan/LangeTime.h"
#include "scan/StandardMatch.h"
#include "scan/TimeText.h"

#include <QPainter>
#include <QPolygonF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The print look, in points: small type, thin lines, room kept for the axes and the legend.
constexpr double kLabelSize = 8;
constexpr double kLegendSize = 7;
constexpr double kPlotTop = 16.5;
constexpr double kBelowPlot = 79.5; // from the lower plot's bottom to the chart's
constexpr double kPlotGap = 10; // between the hue plot and the level plot below it
constexpr double kLevelShare = 0.36; // of the plots' height, for the levels
constexpr double kLeftPad = 14; // to the axes' titles
constexpr double kRightPad = 18; // room for half of the last time label
constexpr double kTitleGap = 6.4; // between an axis' title and its labels
constexpr double kLeftLabelGap = 6.3;
constexpr double kTimeLabelsBelow = 5.5;
constexpr double kTimeTitleBelow = 20.5;
constexpr double kLegendAbove = 29.1; // the legend's middle above the chart's bottom
constexpr double kTick = 4;
constexpr double kHueWidth = 1.2;
constexpr double kReferenceWidth = 0.9;
constexpr double kChannelWidth = 0.7;
constexpr double kInterpolationWidth = 0.8;
constexpr double kNormWidth = 0.9;
constexpr double kMarkDiameter = 7;
constexpr double kLevelLabelRoom = 11; // the least distance of two level labels

const QColor kTextColour(0x40, 0x40, 0x44);
const QColor kGridColour(0xe2, 0xe2, 0xe2);
const QColor kAxisColour(0xd6, 0xd6, 0xd6);

// The values v0, v0 + step, ... of an axis from the tick anchor 0, within low..high.
std::vector<double> Ticks(double low, double high, double step)
{
    // step must be above zero, since the loop ends only when v passes high. With low 50, high 100
    // and step 20, k starts at 3 and the ticks are 60, 80 and 100.
    std::vector<double> ticks;
    // Multiplying can land a hair above high, as 3 * 0.1 does above 0.3; the tolerance keeps that
    // last tick.
    const double epsilon = step * 1e-9;
    // Each value is k times step, not a running sum, so rounding errors do not pile up along the
    // axis.
    for (double k = std::ceil(low / step - 1e-9);; ++k) {
        const double v = k * step;
        if (v > high + epsilon)
            break;
        // A residue near zero becomes a plain 0, as does the negative zero that ceil gives for a
        // low just below 0.
        ticks.push_back(std::abs(v) < epsilon ? 0 : v);
    }
    return ticks;
}

// Maps axis values onto the two plot areas, one above the other on one time axis.
struct Plot
{
    QRectF Area; // the hue's
    QRectF Levels; // below it
    // The minutes at the right edge of both plots; X divides by it, so it must not be 0.
    double TimeTop;
    // HueLow and HueHigh must differ, since HueY divides by their distance.
    double HueLow;
    double HueHigh;

    // With TimeTop 10 and a plot 300 wide, minute 2.5 lies 75 points right of the left edge.
    // Levels shares that edge and width, so one X serves both plots.
    double X(double minutes) const { return Area.left() + minutes / TimeTop * Area.width(); }
    double HueY(double hue) const
    {
        // The painter's y grows downwards, so the share of the range is taken off the bottom: hue
        // 70 on an axis of 40 to 100, in a plot 120 high, lies 60 above it. Hues beyond the range
        // map outside the area and are left to the clip.
        return Area.bottom() - (hue - HueLow) / (HueHigh - HueLow) * Area.height();
    }
    double LevelY(double level) const
    {
        return Levels.bottom() - level / kLevelTop * Levels.height();
    }
};

// The size Qt Charts gives a label: whole points.
QSizeF LabelSize(const QString& text, const QFont& font)
{
    const QSizeF size = TextSize(text, font);
    return { std::round(size.width()), std::round(size.height()) };
}

// A label set at whole points of the chart from its left and top, as Qt Charts sets its
// labels, so that a column of them keeps one edge.
void DrawLabel(
    QPainter& p, const QRectF& chart, QPointF topLeft, const QString& text, const QFont& font)
{
    // It is the distance from the chart's corner that is made whole, not the page position: with
    // the chart at 56.7, a label asked for at 80.3 is 23.6 away and goes to 79.7.
    const QPointF at(chart.left() + std::floor(topLeft.x() - chart.left()),
        chart.top() + std::round(topLeft.y() - chart.top()));
    // The rectangle keeps the unrounded size, so the text is not squeezed into a rounded one.
    DrawText(p, QRectF(at, TextSize(text, font)), Qt::AlignLeft | Qt::AlignTop, text, font);
}

QString Number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

double WidestText(const std::vector<double>& values, int decimals, const QFont& font)
{
    // No values give 0. The widths are the rounded ones that the labels are later placed by, so
    // the margin and the column agree.
    double widest = 0;
    for (double v : values)
        widest = std::max(widest, LabelSize(Number(v, decimals), font).width());
    return widest;
}

// An axis title set upwards, centred on centre.
void DrawUpwards(QPainter& p, QPointF centre, const QString& text, const QFont& font)
{
    const QSizeF size = TextSize(text, font);
    p.save();
    // Translate first, then rotate: the origin is then centre itself, and the text's own left to
    // right runs up the page. A rectangle around (0, 0) is thus centred on centre.
    p.translate(centre);
    p.rotate(-90);
    DrawText(p, QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), Qt::AlignCenter, text,
        font);
    p.restore();
}

void DrawLine(QPainter& p, const QList<QPointF>& points, const QPen& pen)
{
    // A single reading makes no line, so its trace is left out. The pen and brush set below stay
    // on the painter; what is drawn next sets its own.
    if (points.size() < 2)
        return;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF(points));
}

struct LegendItem
{
    QString Name;
    QColor Fill;
};

// In one row under the plot area, centred on it; what does not fit the chart's width goes on
// in a row below.
void DrawLegend(
    QPainter& p, const QRectF& chart, double centre, const std::vector<LegendItem>& items)
{
    const QFont font = ReportFont(kLegendSize);
    constexpr double kMarker = 4;
    constexpr double kMarkerGap = 4.6;
    constexpr double kItemGap = 9.4;
    constexpr double kRowGap = 10;
    // An item's width includes the gap after it, so that the widths of a row simply add up.
    const auto widthOf = [&](const LegendItem& item) {
        return kMarker + kMarkerGap + TextSize(item.Name, font).width() + kItemGap;
    };
    size_t first = 0;
    double middle = chart.bottom() - kLegendAbove;
    while (first < items.size()) {
        size_t end = first;
        double total = 0;
        // The first item of a row is taken whatever its width, or one wider than the chart would
        // keep the loop from moving on. With 200 points and items of 80, 70 and 60, the first two
        // make 150 and the third starts a new row.
        while (end < items.size() && (end == first || total + widthOf(items[end]) <= chart.width()))
            total += widthOf(items[end++]);
        double x = centre - total / 2;
        for (size_t i = first; i < end; ++i) {
            const LegendItem& item = items[i];
            p.setPen(QPen(Qt::black, 0.9));
            p.setBrush(item.Fill);
            p.drawRoundedRect(QRectF(x, middle - kMarker / 2 + 1, kMarker, kMarker), 0.6, 0.6);
            x += kMarker + kMarkerGap;
            const QSizeF size = TextSize(item.Name, font);
            p.setPen(kTextColour);
            DrawText(p, QRectF(QPointF(x, middle - size.height() / 2), size),
                Qt::AlignLeft | Qt::AlignVCenter, item.Name, font);
            x += size.width() + kItemGap;
        }
        first = end;
        // The rows' middles lie 29.1, 19.1 and 9.1 points above the chart's bottom, which leaves
        // room for three.
        middle += kRowGap;
    }
}

// The Lange point's label in its box, placed as on the screen.
void DrawLangeLabel(QPainter& p, const QRectF& area, QPointF at, const QString& text)
{
    const QFont font = ReportFont(kLabelSize, true);
    // Lines a whole point apart, as Qt Charts sets them.
    const QStringList lines = text.split(u'\n');
    // split gives at least one piece even for empty text, so front() has a line to measure; its
    // height is the step for all lines.
    const double lineStep = LabelSize(lines.front(), font).height();
    double width = 0;
    for (const QString& line : lines)
        width = std::max(width, TextSize(line, font).width());
    const QSizeF box(std::ceil(width) + 8, lineStep * double(lines.size()) + 6);
    const QPointF place = LangeLabelPlace(area, at, box);
    const double left = place.x();
    const double top = place.y();
    p.setPen(QPen(ChartColours::kLange, 0.5));
    p.setBrush(ChartColours::kLabelBox);
    p.drawRect(QRectF(QPointF(left, top), box));
    p.setPen(ChartColours::kLange);
    for (int i = 0; i < lines.size(); ++i)
        DrawText(p, QRectF(QPointF(left + 4, top + 3 + lineStep * i), TextSize(lines[i], font)),
            Qt::AlignLeft | Qt::AlignTop, lines[i], font);
}

} // namespace

// Without readings the lines stay empty and DrawLine skips them, while axes and legend are still
// drawn. A normMinutes of 0 or less draws no norm. The painter is saved before its first change
// and restored at the end, so the caller's state survives.
void PaintReportChart(QPainter& p, const QRectF& target, const std::vector<ScanReading>& readings,
    bool references, int32_t normMinutes, const StandardChoice& standard,
    std::optional<int64_t> lightingMs, const std::vector<std::vector<ScanReading>>& tubes)
{
    // The axes hold every reading and the norm, grown by the window's own rules.
    double lastMinutes = 0;
    // Every tube's hues go into this one range, so that all hue lines fit the same axis.
    HueRange hue;
    std::vector<QList<QPointF>> tubeLines(tubes.size());
    for (size_t i = 0; i < tubes.size(); ++i)
        for (const ScanReading& r : tubes[i]) {
            const double x = ChartMinutes(r.ElapsedMs);
            const double h = ChartHue(r.Hue360);
            lastMinutes = std::max(lastMinutes, x);
            hue.Take(h);
            tubeLines[i].append({ x, h });
        }
    // The channels stand in the order R, G, B, the order in which kChannels is indexed for the
    // traces and the legend.
    QList<QPointF> hueLine, whiteLine, blackLine, channelLines[3];
    for (const ScanReading& r : readings) {
        const double x = ChartMinutes(r.ElapsedMs);
        const double h = ChartHue(r.Hue360);
        lastMinutes = std::max(lastMinutes, x);
        hue.Take(h);
        hueLine.append({ x, h });
        whiteLine.append({ x, ReferenceLevel(r.White) });
        blackLine.append({ x, ReferenceLevel(r.Black) });
        channelLines[0].append({ x, double(r.Sample.R) });
        channelLines[1].append({ x, double(r.Sample.G) });
        channelLines[2].append({ x, double(r.Sample.B) });
    }
    // A norm later than the last reading lengthens the axis: readings up to 6.5 minutes with a
    // norm of 10 ask for a scale to 10. A negative norm counts as 0.
    const TimeScale time = TimeScaleFor(std::max(lastMinutes, double(std::max(normMinutes, 0))));
    // The end point of readings alone, tube 1's; the other tubes' are found where they are drawn.
    const LangeTime lange = EndPointOf(readings, standard);

    const QFont labels = ReportFont(kLabelSize);
    const std::vector<double> hueTicks = Ticks(hue.Low(), hue.High(), hue.TickStep());
    const double lineHeight = LabelSize(QStringLiteral("0"), labels).height();
    const double plotsTop = target.top() + kPlotTop;
    const double plotsBottom = target.bottom() - kBelowPlot;
    // On a chart 300 high the plots have 204 points between them; less the gap that is 194, of
    // which the levels get 69.84 and the hue the rest.
    const double levelHeight = (plotsBottom - plotsTop - kPlotGap) * kLevelShare;
    // Where the usual steps would set labels closer than kLevelLabelRoom, thirds of the axis are
    // used, which leaves four labels.
    const double levelStep
        = levelHeight * kLevelStep / kLevelTop >= kLevelLabelRoom ? kLevelStep : kLevelTop / 3;
    const std::vector<double> levelTicks = Ticks(0, kLevelTop, levelStep);
    // From the left: padding, the upright title, a gap, the widest label of either axis, a gap.
    // With a line height of 9 and a widest label of 18 that is 53.7. Taking the wider of both axes
    // gives the plots one left edge.
    const double left = kLeftPad + lineHeight + kTitleGap
        + std::max(WidestText(hueTicks, 0, labels), WidestText(levelTicks, 0, labels))
        + kLeftLabelGap;
    const double plotLeft = target.left() + left;
    const double plotRight = target.right() - kRightPad;
    // The values follow the order of Plot's fields. The hue plot ends one gap above the level
    // plot.
    Plot plot { QRectF(QPointF(plotLeft, plotsTop),
                    QPointF(plotRight, plotsBottom - levelHeight - kPlotGap)),
        QRectF(QPointF(plotLeft, plotsBottom - levelHeight), QPointF(plotRight, plotsBottom)),
        time.Top, hue.Low(), hue.High() };
    const QRectF& area = plot.Area;
    const QRectF& levels = plot.Levels;

    // The time ticks, a label on every few where they would crowd.
    const QString widestTime = TimeTickText(time.Top, time);
    const int every = TimeLabelEvery(time, area.width(), LabelSize(widestTime, labels).width());
    // Ticks are left out together with their labels: a step of 1 with every 2 on an axis to 7
    // gives 0, 2, 4 and 6.
    const std::vector<double> timeTicks = Ticks(0, time.Top, time.Step * every);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // The grids with their ticks past the axes, then the axis lines.
    p.setPen(QPen(kGridColour, 1));
    for (double t : timeTicks)
        for (const QRectF& r : { area, levels })
            p.drawLine(QPointF(plot.X(t), r.top()), QPointF(plot.X(t), r.bottom()));
    for (double h : hueTicks)
        p.drawLine(QPointF(area.left(), plot.HueY(h)), QPointF(area.right(), plot.HueY(h)));
    for (double l : levelTicks)
        p.drawLine(QPointF(levels.left(), plot.LevelY(l)), QPointF(levels.right(), plot.LevelY(l)));
    // Drawn after the grid, so that the axis lines cover the grid lines that fall on them. Time
    // ticks stand only under the lower plot, as both share the axis.
    p.setPen(QPen(kAxisColour, 1));
    for (double t : timeTicks)
        p.drawLine(
            QPointF(plot.X(t), levels.bottom()), QPointF(plot.X(t), levels.bottom() + kTick));
    for (double h : hueTicks)
        p.drawLine(QPointF(area.left() - kTick, plot.HueY(h)), QPointF(area.left(), plot.HueY(h)));
    for (double l : levelTicks)
        p.drawLine(
            QPointF(levels.left() - kTick, plot.LevelY(l)), QPointF(levels.left(), plot.LevelY(l)));
    for (const QRectF& r : { area, levels }) {
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
    }

    // The axes' titles, then their labels.
    p.setPen(kTextColour);
    const QString timeTitle = TimeAxisTitle(time);
    const QSizeF timeTitleSize = TextSize(timeTitle, labels);
    DrawText(p,
        QRectF(QPointF(levels.center().x() - timeTitleSize.width() / 2,
                   levels.bottom() + kTimeTitleBelow),
            timeTitleSize),
        Qt::AlignCenter, timeTitle, labels);
    // Turned upwards, the title takes its line height across the page, so half of it after the
    // padding is the column's middle.
    DrawUpwards(p, QPointF(target.left() + kLeftPad + lineHeight / 2, area.center().y()),
        QString::fromUtf8(ChartNames::kHueAxis), labels);
    DrawUpwards(p, QPointF(target.left() + kLeftPad + lineHeight / 2, levels.center().y()),
        QString::fromUtf8(ChartNames::kLevelAxisShort), labels);
    for (double t : timeTicks) {
        const QString text = TimeTickText(t, time);
        DrawLabel(p, target,
            { plot.X(t) - LabelSize(text, labels).width() / 2, levels.bottom() + kTimeLabelsBelow },
            text, labels);
    }
    // y maps a value onto its plot, so one routine labels both axes. Labels end kLeftLabelGap left
    // of the axis, which lines them up on the right.
    const auto leftLabels = [&](const std::vector<double>& ticks, auto y) {
        for (double v : ticks) {
            const QString text = Number(v, 0);
            const QSizeF size = LabelSize(text, labels);
            DrawLabel(p, target,
                { plotLeft - kLeftLabelGap - size.width(), y(v) - size.height() / 2 }, text,
                labels);
        }
    };
    leftLabels(hueTicks, [&](double v) { return plot.HueY(v); });
    leftLabels(levelTicks, [&](double v) { return plot.LevelY(v); });

    // The band and the traces, inside their plot areas.
    const auto onPlot = [&](const QList<QPointF>& points, bool level) {
        QList<QPointF> mapped;
        mapped.reserve(points.size());
        for (const QPointF& v : points)
            mapped.append({ plot.X(v.x()), level ? plot.LevelY(v.y()) : plot.HueY(v.y()) });
        return mapped;
    };
    // Used only where normMinutes is above 0; for 0 it would be the left edge.
    const double normX = plot.X(normMinutes);
    const QPen normPen(ChartColours::kNorm, kNormWidth, Qt::DashDotLine);
    // The clip lasts until the restore, so each plot sets its own and later labels are drawn
    // unclipped.
    p.save();
    p.setClipRect(levels);
    for (int c = 0; c < 3; ++c)
        DrawLine(p, onPlot(channelLines[c], true), QPen(ChartColours::kChannels[c], kChannelWidth));
    if (references) {
        DrawLine(
            p, onPlot(whiteLine, true), QPen(ChartColours::kWhite, kReferenceWidth, Qt::DashLine));
        DrawLine(
            p, onPlot(blackLine, true), QPen(ChartColours::kBlack, kReferenceWidth, Qt::DashLine));
    }
    if (normMinutes > 0) {
        p.setPen(normPen);
        p.drawLine(QPointF(normX, levels.top()), QPointF(normX, levels.bottom()));
    }
    p.restore();
    p.save();
    p.setClipRect(area);
    p.setPen(QPen(ChartColours::kBandEdge, 0.5));
    p.setBrush(ChartColours::kBand);
    // The higher hue lies higher on the page, so kBandHigh gives the top. What reaches past the
    // hue axis is cut by the clip.
    p.drawRect(QRectF(
        QPointF(area.left(), plot.HueY(kBandHigh)), QPointF(area.right(), plot.HueY(kBandLow))));
    DrawLine(p, onPlot(hueLine, false), QPen(ChartColours::kHue, kHueWidth));
    if (normMinutes > 0) {
        p.setPen(normPen);
        p.drawLine(QPointF(normX, area.top()), QPointF(normX, area.bottom()));
    }
    // Further tubes over tube 1's, each end point in its tube's colour ringed in the Lange red.
    for (size_t i = 0; i < tubes.size(); ++i) {
        // Tubes are numbered from 1 and tube 1 is in readings, so index 0 here is tube 2. The
        // legend counts the same way.
        const QColor colour = TubeColour(int(i) + 2);
        DrawLine(p, onPlot(tubeLines[i], false), QPen(colour, kHueWidth));
        const LangeTime found = EndPointOf(tubes[i], standard);
        if (!found.Found)
            continue;
        p.setPen(QPen(ChartColours::kLange, 1));
        p.setBrush(colour);
        // The radius is 3, and half of the 1 point ring brings the mark to 3.5, that is
        // kMarkDiameter across.
        p.drawEllipse(QPointF(plot.X(ChartMinutes(found.ReadingMs)), plot.HueY(found.At.Hue)),
            kMarkDiameter / 2 - 0.5, kMarkDiameter / 2 - 0.5);
    }
    // Set only when the Lange point was found; the label at the end reads it under the same
    // condition.
    QPointF mark;
    if (lange.Found) {
        // Tenths of a second to minutes: 3725 tenths are 6.208 minutes, or 6:12.5. The dashed line
        // stands at this interpolated time, while the mark below sits at a reading's own time and
        // hue, so the two can lie apart.
        const double xi = plot.X(double(lange.Tenths) / 600.0);
        p.setPen(QPen(ChartColours::kLange, kInterpolationWidth, Qt::DashLine));
        p.drawLine(QPointF(xi, area.top()), QPointF(xi, area.bottom()));
        mark = QPointF(plot.X(ChartMinutes(lange.ReadingMs)), plot.HueY(lange.At.Hue));
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(ChartColours::kLange);
        p.drawEllipse(mark, kMarkDiameter / 2, kMarkDiameter / 2);
    }
    p.restore();

    if (lightingMs) {
        // Across both plots, its word at the foot of the hue plot, clear of the norm's label.
        const double x = plot.X(ChartMinutes(*lightingMs));
        p.setPen(QPen(ChartColours::kLighting, kNormWidth, Qt::DotLine));
        for (const QRectF& r : { area, levels })
            p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        const QFont font = ReportFont(kLegendSize, true);
        const QString text = QString::fromUtf8(ChartNames::kLighting);
        const QSizeF size = TextSize(text, font);
        // Right of the line where the word fits: with the plot ending at 500, a line at 470 and a
        // word 40 wide, 513 is too far, so the word starts at 427 instead.
        const double left = x + 3 + size.width() <= area.right() ? x + 3 : x - 3 - size.width();
        p.setPen(ChartColours::kLighting);
        DrawText(p, QRectF(QPointF(left, area.bottom() - 2 - size.height()), size),
            Qt::AlignLeft | Qt::AlignTop, text, font);
    }
    if (normMinutes > 0) {
        // At the top of the hue plot, left of the line where it has room, else right of it.
        const QFont font = ReportFont(kLegendSize, true);
        const QString text = NormLabelText(normMinutes);
        const QSizeF size = TextSize(text, font);
        // With the plot starting at 54, a line at 80 and a text 40 wide, the left place would
        // start at 37, so the text goes to 83.
        const double x
            = normX - 3 - size.width() >= area.left() ? normX - 3 - size.width() : normX + 3;
        p.setPen(ChartColours::kNorm);
        DrawText(
            p, QRectF(QPointF(x, area.top() + 2), size), Qt::AlignLeft | Qt::AlignTop, text, font);
    }

    // With one tube the line is named as the hue; with more, tube 1 needs its number to be told
    // from the others.
    std::vector<LegendItem> legend = { { BandName(), ChartColours::kBand },
        { tubes.empty() ? QString::fromUtf8(ChartNames::kHue) : TubeName(1), ChartColours::kHue } };
    for (size_t i = 0; i < tubes.size(); ++i)
        legend.push_back({ TubeName(int(i) + 2), TubeColour(int(i) + 2) });
    legend.push_back({ QStringLiteral("R"), ChartColours::kChannels[0] });
    legend.push_back({ QStringLiteral("G"), ChartColours::kChannels[1] });
    legend.push_back({ QStringLiteral("B"), ChartColours::kChannels[2] });
    // The same condition as for the traces, so the legend names no line that was left out.
    if (references) {
        legend.push_back({ QString::fromUtf8(ChartNames::kWhite), ChartColours::kWhite });
        legend.push_back({ QString::fromUtf8(ChartNames::kBlack), ChartColours::kBlack });
    }
    DrawLegend(p, target, area.center().x(), legend);
    // Drawn last and outside the clip, so that no trace or line runs over the box.
    if (lange.Found)
        DrawLangeLabel(p, area, mark, LangeLabelText(lange));
    p.restore();
}
