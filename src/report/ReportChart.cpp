#include "report/ReportChart.h"

#include "report/ChartLook.h"
#include "report/ReportText.h"
#include "scan/LangeTime.h"
#include "scan/StandardMatch.h"
#include "scan/TimeText.h"

#include <QLocale>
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

// The Lange point's label in its box, placed as on the screen; the box it took.
QRectF DrawLangeLabel(QPainter& p, const QRectF& area, QPointF at, const QString& text)
{
    const QFont font = ReportFont(kLabelSize, true);
    // Lines a whole point apart, as Qt Charts sets them.
    const QStringList lines = text.split(u'\n');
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
    return QRectF(QPointF(left, top), box);
}

// The readings as points of the chart's lines (minutes; hue or level), and the axes' reach.
struct ChartLines
{
    QList<QPointF> Hue, White, Black, Channels[3];
    std::vector<QList<QPointF>> Tubes; // tubes 2…N's hue
    double LastMinutes = 0;
    HueRange Hues;
};

ChartLines GatherLines(
    const std::vector<ScanReading>& readings, const std::vector<std::vector<ScanReading>>& tubes)
{
    ChartLines lines;
    lines.Tubes.resize(tubes.size());
    for (size_t i = 0; i < tubes.size(); ++i)
        for (const ScanReading& r : tubes[i]) {
            const double x = ChartMinutes(r.ElapsedMs);
            const double h = ChartHue(r.Hue360);
            lines.LastMinutes = std::max(lines.LastMinutes, x);
            lines.Hues.Take(h);
            lines.Tubes[i].append({ x, h });
        }
    for (const ScanReading& r : readings) {
        const double x = ChartMinutes(r.ElapsedMs);
        const double h = ChartHue(r.Hue360);
        lines.LastMinutes = std::max(lines.LastMinutes, x);
        lines.Hues.Take(h);
        lines.Hue.append({ x, h });
        lines.White.append({ x, ReferenceLevel(r.White) });
        lines.Black.append({ x, ReferenceLevel(r.Black) });
        lines.Channels[0].append({ x, double(r.Sample.R) });
        lines.Channels[1].append({ x, double(r.Sample.G) });
        lines.Channels[2].append({ x, double(r.Sample.B) });
    }
    return lines;
}

// The chart laid out in its target: the two plots, the axes' ticks and the labels' font.
struct ChartFrame
{
    QRectF Target;
    TimeScale Time;
    Plot Plots;
    QFont Labels;
    double LineHeight = 0;
    std::vector<double> HueTicks, LevelTicks, TimeTicks;
    double HueLabelStep = 0; // the hue ticks labelled: multiples of it, so that labels never touch
};

ChartFrame LayOutChart(const QRectF& target, const ChartLines& lines, int32_t normMinutes)
{
    // The axes hold every reading and the norm, grown by the window's own rules.
    const TimeScale time
        = TimeScaleFor(std::max(lines.LastMinutes, double(std::max(normMinutes, 0))));
    const HueRange& hue = lines.Hues;
    const QFont labels = ReportFont(kLabelSize);
    const std::vector<double> hueTicks = Ticks(hue.Low(), hue.High(), hue.TickStep());
    const double lineHeight = LabelSize(QStringLiteral("0"), labels).height();
    const double plotsTop = target.top() + kPlotTop;
    const double plotsBottom = target.bottom() - kBelowPlot;
    const double levelHeight = (plotsBottom - plotsTop - kPlotGap) * kLevelShare;
    const double levelStep
        = levelHeight * kLevelStep / kLevelTop >= kLevelLabelRoom ? kLevelStep : kLevelTop / 3;
    const std::vector<double> levelTicks = Ticks(0, kLevelTop, levelStep);
    const double left = kLeftPad + lineHeight + kTitleGap
        + std::max(WidestText(hueTicks, 0, labels), WidestText(levelTicks, 0, labels))
        + kLeftLabelGap;
    const double plotLeft = target.left() + left;
    const double plotRight = target.right() - kRightPad;
    const Plot plot { QRectF(QPointF(plotLeft, plotsTop),
                          QPointF(plotRight, plotsBottom - levelHeight - kPlotGap)),
        QRectF(QPointF(plotLeft, plotsBottom - levelHeight), QPointF(plotRight, plotsBottom)),
        time.Top, hue.Low(), hue.High() };
    // The time ticks, a label on every few where they would crowd.
    const QString widestTime = TimeTickText(time.Top, time);
    const int every
        = TimeLabelEvery(time, plot.Area.width(), LabelSize(widestTime, labels).width());
    // A label on every few hue ticks where a wide range would set them closer than a line.
    const double hueStep = hue.TickStep();
    const double tickApart = hueStep / (hue.High() - hue.Low()) * plot.Area.height();
    const double hueEvery = std::ceil((lineHeight + 1) / tickApart - 1e-9);
    return { target, time, plot, labels, lineHeight, hueTicks, levelTicks,
        Ticks(0, time.Top, time.Step * every), hueStep * std::max(1.0, hueEvery) };
}

// The grids with their ticks past the axes, the axis lines, the axes' titles and their labels.
void PaintAxes(QPainter& p, const ChartFrame& f)
{
    const Plot& plot = f.Plots;
    const QRectF& area = plot.Area;
    const QRectF& levels = plot.Levels;
    p.setPen(QPen(kGridColour, 1));
    for (double t : f.TimeTicks)
        for (const QRectF& r : { area, levels })
            p.drawLine(QPointF(plot.X(t), r.top()), QPointF(plot.X(t), r.bottom()));
    for (double h : f.HueTicks)
        p.drawLine(QPointF(area.left(), plot.HueY(h)), QPointF(area.right(), plot.HueY(h)));
    for (double l : f.LevelTicks)
        p.drawLine(QPointF(levels.left(), plot.LevelY(l)), QPointF(levels.right(), plot.LevelY(l)));
    p.setPen(QPen(kAxisColour, 1));
    for (double t : f.TimeTicks)
        p.drawLine(
            QPointF(plot.X(t), levels.bottom()), QPointF(plot.X(t), levels.bottom() + kTick));
    for (double h : f.HueTicks)
        p.drawLine(QPointF(area.left() - kTick, plot.HueY(h)), QPointF(area.left(), plot.HueY(h)));
    for (double l : f.LevelTicks)
        p.drawLine(
            QPointF(levels.left() - kTick, plot.LevelY(l)), QPointF(levels.left(), plot.LevelY(l)));
    for (const QRectF& r : { area, levels }) {
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
    }

    p.setPen(kTextColour);
    const QFont& labels = f.Labels;
    const QRectF& target = f.Target;
    const QString timeTitle = TimeAxisTitle(f.Time);
    const QSizeF timeTitleSize = TextSize(timeTitle, labels);
    DrawText(p,
        QRectF(QPointF(levels.center().x() - timeTitleSize.width() / 2,
                   levels.bottom() + kTimeTitleBelow),
            timeTitleSize),
        Qt::AlignCenter, timeTitle, labels);
    DrawUpwards(p, QPointF(target.left() + kLeftPad + f.LineHeight / 2, area.center().y()),
        QString::fromUtf8(ChartNames::kHueAxis), labels);
    DrawUpwards(p, QPointF(target.left() + kLeftPad + f.LineHeight / 2, levels.center().y()),
        QString::fromUtf8(ChartNames::kLevelAxisShort), labels);
    for (double t : f.TimeTicks) {
        const QString text = TimeTickText(t, f.Time);
        DrawLabel(p, target,
            { plot.X(t) - LabelSize(text, labels).width() / 2, levels.bottom() + kTimeLabelsBelow },
            text, labels);
    }
    const auto leftLabels = [&](const std::vector<double>& ticks, auto y, double labelStep = 0) {
        for (double v : ticks) {
            if (labelStep > 0 && std::abs(std::remainder(v, labelStep)) > 1e-6)
                continue;
            const QString text = Number(v, 0);
            const QSizeF size = LabelSize(text, labels);
            DrawLabel(p, target,
                { area.left() - kLeftLabelGap - size.width(), y(v) - size.height() / 2 }, text,
                labels);
        }
    };
    leftLabels(
        f.HueTicks, [&](double v) { return plot.HueY(v); }, f.HueLabelStep);
    leftLabels(f.LevelTicks, [&](double v) { return plot.LevelY(v); });
}

// The band and the traces inside their plot areas, the norm's line across both, the further
// tubes' end points and the Lange point; where the Lange point's mark went.
QPointF PaintTraces(QPainter& p, const ChartFrame& f, const ChartLines& lines, bool references,
    int32_t normMinutes, const std::vector<std::vector<ScanReading>>& tubes,
    const StandardChoice& standard, const LangeTime& lange)
{
    const Plot& plot = f.Plots;
    const QRectF& area = plot.Area;
    const QRectF& levels = plot.Levels;
    const auto onPlot = [&](const QList<QPointF>& points, bool level) {
        QList<QPointF> mapped;
        mapped.reserve(points.size());
        for (const QPointF& v : points)
            mapped.append({ plot.X(v.x()), level ? plot.LevelY(v.y()) : plot.HueY(v.y()) });
        return mapped;
    };
    const double normX = plot.X(normMinutes);
    const QPen normPen(ChartColours::kNorm, kNormWidth, Qt::DashDotLine);
    p.save();
    p.setClipRect(levels);
    for (int c = 0; c < 3; ++c)
        DrawLine(
            p, onPlot(lines.Channels[c], true), QPen(ChartColours::kChannels[c], kChannelWidth));
    if (references) {
        DrawLine(p, onPlot(lines.White, true),
            QPen(ChartColours::kWhite, kReferenceWidth, Qt::DashLine));
        DrawLine(p, onPlot(lines.Black, true),
            QPen(ChartColours::kBlack, kReferenceWidth, Qt::DashLine));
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
    p.drawRect(QRectF(
        QPointF(area.left(), plot.HueY(kBandHigh)), QPointF(area.right(), plot.HueY(kBandLow))));
    DrawLine(p, onPlot(lines.Hue, false), QPen(ChartColours::kHue, kHueWidth));
    if (normMinutes > 0) {
        p.setPen(normPen);
        p.drawLine(QPointF(normX, area.top()), QPointF(normX, area.bottom()));
    }
    // Further tubes over tube 1's, each end point in its tube's colour ringed in the Lange red.
    for (size_t i = 0; i < tubes.size(); ++i) {
        const QColor colour = TubeColour(int(i) + 2);
        DrawLine(p, onPlot(lines.Tubes[i], false), QPen(colour, kHueWidth));
        const LangeTime found = EndPointOf(tubes[i], standard);
        if (!found.Found)
            continue;
        p.setPen(QPen(ChartColours::kLange, 1));
        p.setBrush(colour);
        p.drawEllipse(QPointF(plot.X(ChartMinutes(found.ReadingMs)), plot.HueY(found.At.Hue)),
            kMarkDiameter / 2 - 0.5, kMarkDiameter / 2 - 0.5);
    }
    QPointF mark;
    if (lange.Found) {
        const double xi = plot.X(double(lange.Tenths) / 600.0);
        p.setPen(QPen(ChartColours::kLange, kInterpolationWidth, Qt::DashLine));
        p.drawLine(QPointF(xi, area.top()), QPointF(xi, area.bottom()));
        mark = QPointF(plot.X(ChartMinutes(lange.ReadingMs)), plot.HueY(lange.At.Hue));
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(ChartColours::kLange);
        p.drawEllipse(mark, kMarkDiameter / 2, kMarkDiameter / 2);
    }
    p.restore();
    return mark;
}

// The time the light changed across both plots with its word, and the norm's label; the
// boxes their words took.
std::vector<QRectF> PaintMarks(
    QPainter& p, const ChartFrame& f, std::optional<int64_t> lightingMs, int32_t normMinutes)
{
    std::vector<QRectF> taken;
    const Plot& plot = f.Plots;
    const QRectF& area = plot.Area;
    if (lightingMs) {
        // Across both plots, its word at the foot of the hue plot, clear of the norm's label.
        const double x = plot.X(ChartMinutes(*lightingMs));
        p.setPen(QPen(ChartColours::kLighting, kNormWidth, Qt::DotLine));
        for (const QRectF& r : { area, plot.Levels })
            p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        const QFont font = ReportFont(kLegendSize, true);
        const QString text = QString::fromUtf8(ChartNames::kLighting);
        const QSizeF size = TextSize(text, font);
        const double left = x + 3 + size.width() <= area.right() ? x + 3 : x - 3 - size.width();
        p.setPen(ChartColours::kLighting);
        taken.emplace_back(QPointF(left, area.bottom() - 2 - size.height()), size);
        DrawText(p, taken.back(), Qt::AlignLeft | Qt::AlignTop, text, font);
    }
    if (normMinutes > 0) {
        // At the top of the hue plot, left of the line where it has room, else right of it.
        const double normX = plot.X(normMinutes);
        const QFont font = ReportFont(kLegendSize, true);
        const QString text = NormLabelText(normMinutes);
        const QSizeF size = TextSize(text, font);
        const double x
            = normX - 3 - size.width() >= area.left() ? normX - 3 - size.width() : normX + 3;
        p.setPen(ChartColours::kNorm);
        taken.emplace_back(QPointF(x, area.top() + 2), size);
        DrawText(p, taken.back(), Qt::AlignLeft | Qt::AlignTop, text, font);
    }
    return taken;
}

// Each end point by eye as a line up the hue plot, its word "глаз" ("глаз n" beside further
// tubes) at the top, right of the line where it has room, moved down past the words in taken.
void PaintVisual(QPainter& p, const ChartFrame& f,
    const std::vector<std::optional<VisualMatch>>& visual, bool furtherTubes,
    std::vector<QRectF> taken)
{
    const Plot& plot = f.Plots;
    const QRectF& area = plot.Area;
    const QFont font = ReportFont(kLegendSize, true);
    for (size_t i = 0; i < visual.size(); ++i) {
        if (!visual[i])
            continue;
        const double x = plot.X(double(visual[i]->Tenths) / 600.0);
        if (x < area.left() || x > area.right())
            continue;
        p.setPen(QPen(ChartColours::kVisual, kNormWidth, Qt::DashDotDotLine));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        const QString name = QString::fromUtf8(ChartNames::kVisual);
        const QString text = furtherTubes ? name + QStringLiteral(" %1").arg(i + 1) : name;
        const QSizeF size = TextSize(text, font);
        const double left = x + 3 + size.width() <= area.right() ? x + 3 : x - 3 - size.width();
        QRectF box(QPointF(std::max(left, area.left()), area.top() + 2), size);
        const auto clash = [&] {
            return std::any_of(taken.begin(), taken.end(),
                [&](const QRectF& t) { return t.intersects(box.adjusted(0, -0.5, 0, 0.5)); });
        };
        while (clash() && box.bottom() + size.height() + 1 <= area.bottom())
            box.translate(0, size.height() + 1);
        taken.push_back(box);
        p.setPen(ChartColours::kVisual);
        DrawText(p, box, Qt::AlignLeft | Qt::AlignTop, text, font);
    }
}

// The sample's temperature across the lower plot on a scale of its own, its degrees inside the
// plot's right edge; false when no reading had one.
bool PaintTemperature(QPainter& p, const ChartFrame& f, const std::vector<ScanReading>& readings)
{
    // A reading without a fresh value breaks the curve: nothing is drawn where nothing was read.
    std::vector<QList<QPointF>> runs(1);
    double low = 0;
    double high = 0;
    bool any = false;
    for (const ScanReading& r : readings) {
        if (!r.TemperatureC) {
            if (!runs.back().isEmpty())
                runs.emplace_back();
            continue;
        }
        low = any ? std::min(low, *r.TemperatureC) : *r.TemperatureC;
        high = any ? std::max(high, *r.TemperatureC) : *r.TemperatureC;
        any = true;
        runs.back().append({ ChartMinutes(r.ElapsedMs), *r.TemperatureC });
    }
    if (!any)
        return false;
    // Whole half degrees around the values, at least a degree, so noise is not drawn as a swing.
    low = std::floor(low * 2 - 1) / 2;
    high = std::max(std::ceil(high * 2 + 1) / 2, low + 1);
    const Plot& plot = f.Plots;
    const QRectF& levels = plot.Levels;
    const auto y
        = [&](double c) { return levels.bottom() - (c - low) / (high - low) * levels.height(); };
    p.save();
    p.setClipRect(levels);
    for (const QList<QPointF>& run : runs) {
        QList<QPointF> mapped;
        for (const QPointF& v : run)
            mapped.append({ plot.X(v.x()), y(v.y()) });
        DrawLine(p, mapped, QPen(ChartColours::kTemperature, kChannelWidth));
        if (mapped.size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(ChartColours::kTemperature);
            p.drawEllipse(mapped.front(), kChannelWidth * 1.5, kChannelWidth * 1.5);
        }
    }
    p.restore();
    const QFont font = ReportFont(kLegendSize);
    p.setPen(ChartColours::kTemperature);
    for (const double c : { low, (low + high) / 2, high }) {
        const QString text = QLocale(QLocale::Russian).toString(c, 'f', 1) + QStringLiteral(" °C");
        const QSizeF size = TextSize(text, font);
        const double top
            = std::clamp(y(c) - size.height() / 2, levels.top(), levels.bottom() - size.height());
        DrawText(p, QRectF(QPointF(levels.right() - 2 - size.width(), top), size),
            Qt::AlignRight | Qt::AlignVCenter, text, font);
    }
    return true;
}

// The band, every tube's hue line, R, G, B and, where known, the references.
std::vector<LegendItem> LegendItems(size_t furtherTubes, bool references)
{
    std::vector<LegendItem> legend = { { BandName(), ChartColours::kBand },
        { furtherTubes == 0 ? QString::fromUtf8(ChartNames::kHue) : TubeName(1),
            ChartColours::kHue } };
    for (size_t i = 0; i < furtherTubes; ++i)
        legend.push_back({ TubeName(int(i) + 2), TubeColour(int(i) + 2) });
    legend.push_back({ QStringLiteral("R"), ChartColours::kChannels[0] });
    legend.push_back({ QStringLiteral("G"), ChartColours::kChannels[1] });
    legend.push_back({ QStringLiteral("B"), ChartColours::kChannels[2] });
    if (references) {
        legend.push_back({ QString::fromUtf8(ChartNames::kWhite), ChartColours::kWhite });
        legend.push_back({ QString::fromUtf8(ChartNames::kBlack), ChartColours::kBlack });
    }
    return legend;
}

} // namespace

void PaintReportChart(QPainter& p, const QRectF& target, const std::vector<ScanReading>& readings,
    bool references, int32_t normMinutes, const StandardChoice& standard,
    std::optional<int64_t> lightingMs, const std::vector<std::vector<ScanReading>>& tubes,
    const std::vector<std::optional<VisualMatch>>& visual)
{
    const ChartLines lines = GatherLines(readings, tubes);
    const ChartFrame frame = LayOutChart(target, lines, normMinutes);
    const LangeTime lange = EndPointOf(readings, standard);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    PaintAxes(p, frame);
    const QPointF mark
        = PaintTraces(p, frame, lines, references, normMinutes, tubes, standard, lange);
    std::vector<QRectF> taken = PaintMarks(p, frame, lightingMs, normMinutes);
    std::vector<LegendItem> legend = LegendItems(tubes.size(), references);
    if (PaintTemperature(p, frame, readings))
        legend.push_back(
            { QString::fromUtf8(ChartNames::kTemperature), ChartColours::kTemperature });
    DrawLegend(p, target, frame.Plots.Area.center().x(), legend);
    if (lange.Found)
        taken.push_back(DrawLangeLabel(p, frame.Plots.Area, mark, LangeLabelText(lange)));
    PaintVisual(p, frame, visual, !tubes.empty(), taken);
    p.restore();
}
