/*
 * Draws a scan on two Qt charts that share one time scale: the hue with ΔE00 on one, the levels
 * and the temperature on the other. Readings arrive singly through Add and AddTube or whole
 * through Show and ShowTubes; either way they go into ChunkedLine curves and widen the axes as
 * needed. The marks and labels for the Lange point, the norm, the lighting and the visual matches
 * are placed in pixels, so they are set again after a change of range, zoom or plot area. Show
 * clears all curves and sets which fields are known, so ShowTubes has to follow it, and SetTubes
 * must have made the tube curves before that.
 */
#include "ui/ScanChart.h"

#include "report/ChartLook.h"
#include "scan/TimeText.h"

#include <QAreaSeries>
#include <QBrush>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QGraphicsObject>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QScatterSeries>
#include <QValueAxis>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

namespace {

// Sized in pixels, not points, so the text keeps its proportion to the margins and label boxes,
// which are in pixels too, whatever the screen's DPI.
QFont SizedFont(double pixels, bool bold = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(int(std::lround(pixels)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

constexpr double kMargin = 6;
constexpr double kText = 12;
constexpr double kRightMargin = 22;

void SetMargins(QChart* chart, double extraLeft, int bottom, double extraRight = 0)
{
    // On the right, room for half of the last time label, which sits on the plot's edge.
    chart->setMargins(
        QMargins(int(kMargin + extraLeft), int(kMargin), int(kRightMargin + extraRight), bottom));
}

void SetUpChart(QChart* chart)
{
    // A live scan changes the lines and ranges again and again; an animation would restart with
    // each change and lag behind the readings.
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    SetMargins(chart, 0, int(kMargin));
    // Decimal points as the system's language writes them, as in the report.
    chart->setLocalizeNumbers(true);
    // The window draws the legend itself, wrapped: the chart's own cuts names short.
    chart->legend()->setVisible(false);
}

// The narrowest spans a zoom shows: the labels of whole seconds and degrees stay apart.
constexpr double kLeastTimeSpan = 5.0 / 60;
// In degrees, while the time span above is in minutes: 5.0 / 60 is five seconds.
constexpr double kLeastHueSpan = 2;

// span as wide as it is, at least least, within whole; moved rather than cut at whole's edges.
AxisSpan Within(AxisSpan span, AxisSpan whole, double least)
{
    // A span given with its high end first is turned round, so the width below is not negative.
    if (span.High < span.Low)
        std::swap(span.Low, span.High);
    const double room = whole.High - whole.Low;
    // Taking the lesser of least and room keeps the lower bound from passing the upper one, which
    // std::clamp requires, when whole itself is narrower than least.
    const double width = std::clamp(span.High - span.Low, std::min(least, room), room);
    const double centre = (span.Low + span.High) / 2;
    // With whole 0 to 30 and span 28 to 34, the width is 6 and the centre 31; low is held at 24,
    // which gives 24 to 30: moved, with the width kept.
    const double low = std::clamp(centre - width / 2, whole.Low, whole.High - width);
    return { low, low + width };
}

// A zoom's span, none where it is the whole.
std::optional<AxisSpan> ZoomOf(AxisSpan span, AxisSpan whole, double least)
{
    // None, unlike a span equal to the whole, lets the axis follow the range again as readings
    // widen it.
    span = Within(span, whole, least);
    // Forgives the rounding left by scaling and shifting, so that zooming fully out really ends
    // the zoom.
    constexpr double kSame = 1e-9;
    if (span.Low <= whole.Low + kSame && span.High >= whole.High - kSame)
        return std::nullopt;
    return span;
}

// The text is a child of the box, so it moves, hides and is deleted with it. The Z value of 20
// puts the box above the norm's and the lighting's labels at 15.
QGraphicsRectItem* NewLabelBox(
    QGraphicsItem* parent, const QColor& colour, QGraphicsSimpleTextItem** text)
{
    auto* box = new QGraphicsRectItem(parent);
    box->setBrush(ChartColours::kLabelBox);
    box->setPen(QPen(colour, 1));
    box->setZValue(20);
    *text = new QGraphicsSimpleTextItem(box);
    (*text)->setFont(SizedFont(12, true));
    (*text)->setBrush(colour);
    (*text)->setPos(4, 3);
    // Hidden until it has a text and PlaceLabels has found it a place.
    box->setVisible(false);
    return box;
}

// The box is fitted to the text, so a changed text means a changed size; a caller must place the
// box again afterwards.
void SetLabelText(QGraphicsRectItem* box, QGraphicsSimpleTextItem* text, const QString& label)
{
    text->setText(label);
    const QRectF r = text->boundingRect();
    // The text sits at (4, 3), so 8 and 6 more leave the same padding on opposite sides.
    box->setRect(0, 0, r.width() + 8, r.height() + 6);
    box->setVisible(!label.isEmpty());
}

// A category axis takes a free text for each labelled value, which lets UpdateTimeLabels write
// times where a plain value axis would print minutes as numbers.
QCategoryAxis* NewTimeAxis()
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    return axis;
}

// The series must already be in the chart, since the legend has no marker for it before that.
void HideFromLegend(QChart* chart, QAbstractSeries* series)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

} // namespace

// The full chunks of a line that no point touches again, drawn straight from the line's points as
// Qt Charts draws a series (mapped by its axes' ranges onto the plot area, clipped to it, solid
// pens segment by segment, others as one path), without the copies a series keeps of every point.
class JoinedChunks : public QGraphicsObject
{
public:
    // Both axes must be value axes, as a QCategoryAxis also is. The list is held by reference and
    // not copied, so it has to outlive this item.
    JoinedChunks(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QPen& pen,
        const QList<QPointF>& points)
        : QGraphicsObject(chart)
        , chart_(chart)
        , x_(qobject_cast<QValueAxis*>(x))
        , y_(qobject_cast<QValueAxis*>(y))
        , pen_(pen)
        , points_(points)
    {
        // Where Qt Charts puts its series; made after the line's first series, so drawn over it.
        setZValue(kSeriesZ);
        // Both signals have this item as their context, so the connections end when it is deleted,
        // though axes and chart live on.
        for (QValueAxis* axis : { x_, y_ })
            QObject::connect(axis, &QValueAxis::rangeChanged, this, [this] { update(); });
        QObject::connect(chart, &QChart::plotAreaChanged, this, &JoinedChunks::Place);
        // The signal tells only of later changes, so the present plot area is taken here.
        Place();
    }

    // Draws points [from, end) of the line.
    void SetRange(qsizetype from, qsizetype end)
    {
        // The bounding rectangle depends on the plot's size and not on the range, so a repaint is
        // enough.
        from_ = from;
        end_ = end;
        update();
    }

    QRectF boundingRect() const override
    {
        // A pixel more on each side than the plot, because paint widens its clip by up to a
        // fraction of a pixel.
        return { -1, -1, size_.width() + 2, size_.height() + 2 };
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        // Fewer than two points make no segment. A range that reaches past the list, as between
        // Reset's new shorter list and Rebuild's emptied range, must not be read.
        if (end_ - from_ < 2 || end_ > points_.size())
            return;
        const double minX = x_->min();
        const double minY = y_->min();
        const double xd = x_->max() - minX;
        const double yd = y_->max() - minY;
        // An axis without width would lead to a division by zero below.
        if (qFuzzyIsNull(xd) || qFuzzyIsNull(yd))
            return;
        const double w = size_.width();
        const double h = size_.height();
        const double dx = w / xd;
        const double dy = h / yd;
        // Maps a point to item coordinates, with y turned over because pixels count downwards. On
        // an axis from 0 to 30 over 600 pixels, x = 15 lands at 300.
        const auto at = [&](qsizetype i) {
            const QPointF& p = points_[i];
            return QPointF((p.x() - minX) * dx, h - (p.y() - minY) * dy);
        };
        // Half a pixel more where the plot's edges fall between pixels, as a series is clipped.
        QRectF clip(0, 0, w, h);
        const double x1 = pos().x() - int(pos().x());
        const double y1 = pos().y() - int(pos().y());
        const double x2 = (w + 0.5) - int(w + 0.5);
        const double y2 = (h + 0.5) - int(h + 0.5);
        clip.adjust(-x1, -y1, std::max(x1, x2), std::max(y1, y2));
        painter->save();
        painter->setPen(pen_);
        painter->setClipRect(clip);
        if (pen_.style() != Qt::SolidLine) {
            // A path a chunk long, as the series drew it, so the dashes run on across its
            // points and the paint engine's outline of a path stays a chunk's.
            for (qsizetype start = from_; start + 1 < end_; start += ChunkedLine::kChunk - 1) {
                // The loop steps by one less than a chunk, so each path starts on the point where
                // the last one ended and no gap shows.
                const qsizetype last = std::min(start + ChunkedLine::kChunk, end_);
                QPainterPath path(at(start));
                for (qsizetype i = start + 1; i < last; ++i)
                    path.lineTo(at(i));
                painter->drawPath(path);
            }
        } else {
            // A segment wholly left or right of the plot leaves no pixel in it.
            const double reach = pen_.widthF() + 2;
            QPointF from = at(from_);
            for (qsizetype i = from_ + 1; i < end_; ++i) {
                const QPointF to = at(i);
                // Saves drawing the segments out of view, which in a narrow zoom on a long scan
                // are the bulk of the line.
                if (!(std::max(from.x(), to.x()) < -reach
                        || std::min(from.x(), to.x()) > w + reach))
                    painter->drawLine(from, to);
                from = to;
            }
        }
        painter->restore();
    }

private:
    static constexpr double kSeriesZ = 4;

    // Moves the item to the plot's corner, which lets paint count from zero to the plot's width
    // and height.
    void Place()
    {
        const QRectF area = chart_->plotArea();
        // Must come before size_ changes: the scene has to learn of the old bounding rectangle
        // before boundingRect gives a new one.
        prepareGeometryChange();
        setPos(area.topLeft());
        size_ = area.size();
        update();
    }

    QChart* chart_;
    QValueAxis* x_;
    QValueAxis* y_;
    QPen pen_;
    // The ChunkedLine's own list. It grows under this item without notice, which does no harm
    // since only points below end_ are drawn.
    const QList<QPointF>& points_;
    // Half-open: from_ is drawn and end_ is not; equal values draw nothing.
    qsizetype from_ = 0;
    qsizetype end_ = 0;
    QSizeF size_;
};

// The first series exists from here until Remove, because it carries the name, the pen and the
// visibility for the whole line. The joined item refers to points_ in this object, so a
// ChunkedLine has to stay at one address.
ChunkedLine::ChunkedLine(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QPen& pen,
    const QString& name, bool shown)
    : chart_(chart)
    , x_(x)
    , y_(y)
    , pen_(pen)
    , shown_(shown)
{
    NewChunk()->setName(name);
    series_.front()->setVisible(shown_);
    joined_ = new JoinedChunks(chart_, x_, y_, pen_, points_);
    joined_->setVisible(shown_);
}

// After this the line has no series at all, and the methods that use the first or last one must
// not be called.
void ChunkedLine::Remove()
{
    for (QLineSeries* series : series_) {
        // removeSeries hands the series back to the caller, who then has to delete it.
        chart_->removeSeries(series);
        delete series;
    }
    series_.clear();
    delete joined_;
    joined_ = nullptr;
}

// Makes a series visible by default, which is right because chunks after the first are made only
// while the line is shown.
QLineSeries* ChunkedLine::NewChunk()
{
    auto* series = new QLineSeries;
    series->setPen(pen_);
    // The series goes into the chart before its axes are attached; an axis can be attached only to
    // a series the chart already holds.
    chart_->addSeries(series);
    series->attachAxis(x_);
    series->attachAxis(y_);
    // Only the first chunk speaks for the line in the legend; the others would repeat it without a
    // name.
    if (!series_.empty())
        for (QLegendMarker* marker : chart_->legend()->markers(series))
            marker->setVisible(false);
    series_.push_back(series);
    return series;
}

void ChunkedLine::Append(QPointF point)
{
    // Kept even while the line is hidden, so that SetShown can build the series again from the
    // full list.
    points_.append(point);
    if (!shown_)
        return;
    QLineSeries* last = series_.back();
    if (last->count() >= kChunk) {
        // Copied before the join, which may delete the series that last points to. The new chunk
        // repeats this point so that the line runs on unbroken.
        const QPointF join = last->at(last->count() - 1);
        JoinFullChunks();
        last = NewChunk();
        last->append(join);
    }
    last->append(point);
}

// Hands the chunks after the first to the single joined item once there are kJoinAt series, which
// keeps the number of series in the chart bounded. Callers come here only when the last series is
// full.
void ChunkedLine::JoinFullChunks()
{
    // The first series keeps the legend's name; the item takes the full chunks after it.
    if (series_.size() < kJoinAt)
        return;
    // Counts how many points of the list are covered, each chunk adding all but the point it
    // shares. If kChunk were 500, three full series would give 500 + 499 + 499 = 1498.
    qsizetype end = joinedEnd_ > 0 ? joinedEnd_ : kChunk;
    while (series_.size() > 1) {
        end += series_.back()->count() - 1;
        chart_->removeSeries(series_.back());
        delete series_.back();
        series_.pop_back();
    }
    joinedEnd_ = end;
    // Starts on the last point of the first series, so the joined part connects to it.
    joined_->SetRange(kChunk - 1, joinedEnd_);
}

void ChunkedLine::SetName(const QString& name)
{
    series_.front()->setName(name);
}

void ChunkedLine::Reset(const QList<QPointF>& points)
{
    points_ = points;
    Rebuild();
}

// A hidden line keeps its points in points_ only and its series are emptied, so it costs the chart
// no copies.
void ChunkedLine::SetShown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    // The first series and the joined item are enough: Rebuild deletes the other chunks and, when
    // shown, makes new visible ones.
    series_.front()->setVisible(shown_);
    joined_->setVisible(shown_);
    Rebuild();
}

// Builds the series again from points_, used when the list is replaced or the visibility changes.
void ChunkedLine::Rebuild()
{
    while (series_.size() > 1) {
        chart_->removeSeries(series_.back());
        delete series_.back();
        series_.pop_back();
    }
    joinedEnd_ = 0;
    // The old range belongs to the former list and must not be drawn against the new one.
    joined_->SetRange(0, 0);
    if (!shown_) {
        series_.front()->clear();
        return;
    }
    // Chunk i from i > 0 starts with the last point of chunk i - 1.
    series_.front()->replace(points_.mid(0, kChunk));
    // If kChunk were 500, 1200 points would give the first series 0 to 499, the next 499 to 998
    // and the last 998 to 1199. With exactly 500 points no second chunk is made.
    for (qsizetype start = kChunk - 1; start + 1 < points_.size(); start += kChunk - 1) {
        // Joined before the next chunk is added, so the newest chunk stays a real series that
        // Append can extend.
        JoinFullChunks();
        NewChunk()->replace(points_.mid(start, kChunk));
    }
}

// Puts together what is on the chart from its up to three parts, with each shared point counted
// once. A hidden line gives an empty list.
QList<QPointF> ChunkedLine::DrawnPoints() const
{
    QList<QPointF> points = series_.front()->points();
    if (joinedEnd_ > 0)
        points.append(points_.mid(kChunk, joinedEnd_ - kChunk));
    // The first point of each later chunk is the last of the part before it, so it is left out.
    for (size_t i = 1; i < series_.size(); ++i)
        points.append(series_[i]->points().mid(1));
    return points;
}

ScanChart::ScanChart()
    : chart_(new QChart)
    , levelChart_(new QChart)
{
    SetUpChart(chart_);
    SetUpChart(levelChart_);

    time_ = NewTimeAxis();
    levelTime_ = NewTimeAxis();
    hueAxis_ = new QValueAxis;
    hueAxis_->setTitleText(QString::fromUtf8(ChartNames::kHueAxis));
    level_ = new QValueAxis;
    // Its ticks say 0-255; the short title stays whole on the small plot.
    level_->setTitleText(QString::fromUtf8(ChartNames::kLevelAxisShort));
    level_->setRange(0, kLevelTop);
    for (QValueAxis* axis : { static_cast<QValueAxis*>(time_), static_cast<QValueAxis*>(levelTime_),
             hueAxis_, level_ }) {
        axis->setLabelsFont(SizedFont(kText));
        axis->setTitleFont(SizedFont(kText));
        axis->setTickType(QValueAxis::TicksDynamic);
        // Dynamic ticks are counted from this anchor, so the labels fall on multiples of the
        // interval even where a zoom starts between two of them.
        axis->setTickAnchor(0);
    }
    level_->setTickInterval(kLevelStep);
    level_->setLabelFormat(QStringLiteral("%.0f"));
    hueAxis_->setLabelFormat(QStringLiteral("%.0f"));
    hueAxis_->setTickInterval(10);
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(hueAxis_, Qt::AlignLeft);
    levelChart_->addAxis(levelTime_, Qt::AlignBottom);
    levelChart_->addAxis(level_, Qt::AlignLeft);

    // The band is the area between these two lines. They are not added to the chart as series of
    // their own, so the chart is made their parent to delete them.
    bandTop_ = new QLineSeries(chart_);
    bandBottom_ = new QLineSeries(chart_);
    band_ = new QAreaSeries(bandTop_, bandBottom_);
    band_->setName(BandName());
    band_->setBrush(ChartColours::kBand);
    band_->setPen(QPen(ChartColours::kBandEdge, 1));
    chart_->addSeries(band_);
    band_->attachAxis(time_);
    band_->attachAxis(hueAxis_);

    const double width = 2;
    hue_.emplace(chart_, time_, hueAxis_, QPen(ChartColours::kHue, width),
        QString::fromUtf8(ChartNames::kHue), true);
    const char* const channelNames[] = { "R", "G", "B" };
    // The channels start hidden, as do the references, the normalised hue, the temperature and
    // ΔE00; only the hue is shown from the start.
    for (int c = 0; c < 3; ++c)
        channels_[c].emplace(levelChart_, levelTime_, level_,
            QPen(ChartColours::kChannels[c], width / 2), QString::fromLatin1(channelNames[c]),
            false);
    QPen white(ChartColours::kWhite, width * 0.75, Qt::DashLine);
    QPen black(ChartColours::kBlack, width * 0.75, Qt::DashLine);
    white_.emplace(
        levelChart_, levelTime_, level_, white, QString::fromUtf8(ChartNames::kWhite), false);
    normHue_.emplace(chart_, time_, hueAxis_, QPen(ChartColours::kNormalisedHue, width * 0.75),
        QString::fromUtf8(ChartNames::kNormalisedHue), false);
    black_.emplace(
        levelChart_, levelTime_, level_, black, QString::fromUtf8(ChartNames::kBlack), false);

    normLine_ = new QLineSeries;
    normLevelLine_ = new QLineSeries;
    const QPen norm(ChartColours::kNorm, 1.5, Qt::DashDotLine);
    for (auto [chart, series, y] : { std::tuple { chart_.data(), normLine_, hueAxis_ },
             std::tuple { levelChart_.data(), normLevelLine_, level_ } }) {
        series->setPen(norm);
        chart->addSeries(series);
        // An axis belongs to one chart, so each chart's line takes that chart's own time axis.
        series->attachAxis(chart == chart_ ? static_cast<QAbstractAxis*>(time_) : levelTime_);
        series->attachAxis(y);
        HideFromLegend(chart, series);
    }
    lightLine_ = new QLineSeries;
    lightLevelLine_ = new QLineSeries;
    const QPen light(ChartColours::kLighting, 1.5, Qt::DotLine);
    for (auto [chart, series, y] : { std::tuple { chart_.data(), lightLine_, hueAxis_ },
             std::tuple { levelChart_.data(), lightLevelLine_, level_ } }) {
        series->setPen(light);
        chart->addSeries(series);
        series->attachAxis(chart == chart_ ? static_cast<QAbstractAxis*>(time_) : levelTime_);
        series->attachAxis(y);
        HideFromLegend(chart, series);
    }
    lightLabel_ = new QGraphicsSimpleTextItem(chart_);
    lightLabel_->setText(QString::fromUtf8(ChartNames::kLighting));
    lightLabel_->setFont(SizedFont(11, true));
    lightLabel_->setBrush(ChartColours::kLighting);
    lightLabel_->setZValue(15);

    // Under the Lange labels, which have Z value 20, so where they meet the Lange label stays
    // readable.
    normBox_ = new QGraphicsRectItem(chart_);
    normBox_->setBrush(ChartColours::kLabelBox);
    normBox_->setPen(Qt::NoPen);
    normBox_->setZValue(15);
    normLabel_ = new QGraphicsSimpleTextItem(normBox_);
    normLabel_->setFont(SizedFont(11, true));
    normLabel_->setBrush(ChartColours::kNorm);

    interpolated_ = new QLineSeries;
    interpolated_->setName(QString::fromUtf8(ChartNames::kInterpolation));
    interpolated_->setPen(QPen(ChartColours::kLange, 1.5, Qt::DashLine));
    mark_ = new QScatterSeries;
    mark_->setName(QString::fromUtf8(ChartNames::kLangePoint));
    mark_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    mark_->setMarkerSize(11);
    mark_->setColor(ChartColours::kLange);
    mark_->setBorderColor(Qt::white);
    for (QXYSeries* s :
        { static_cast<QXYSeries*>(interpolated_), static_cast<QXYSeries*>(mark_) }) {
        chart_->addSeries(s);
        s->attachAxis(time_);
        s->attachAxis(hueAxis_);
        // The point's own label names both, and the legend keeps its room for the traces.
        HideFromLegend(chart_, s);
    }

    // The sample's temperature on the levels' chart, on an axis of its own on the right; off
    // until asked for.
    tempAxis_ = new QValueAxis;
    tempAxis_->setTitleText(QString::fromUtf8(ChartNames::kTemperatureAxis));
    tempAxis_->setTitleFont(SizedFont(kText));
    tempAxis_->setLabelsFont(SizedFont(kText));
    tempAxis_->setLabelFormat(QStringLiteral("%.1f"));
    tempAxis_->setLabelsColor(ChartColours::kTemperature);
    tempAxis_->setTitleBrush(ChartColours::kTemperature);
    // A placeholder with ticks at 19.5, 20.0 and 20.5; the first temperature replaces it.
    tempAxis_->setRange(19.5, 20.5);
    tempAxis_->setTickCount(3);
    tempAxis_->setVisible(false);
    levelChart_->addAxis(tempAxis_, Qt::AlignRight);
    temp_.emplace(levelChart_, levelTime_, tempAxis_, QPen(ChartColours::kTemperature, width),
        QString::fromUtf8(ChartNames::kTemperature), false);

    // ΔE00 to the standard on the right; hidden while the standard is off, so the chart is
    // as it always was.
    deltaAxis_ = new QValueAxis;
    deltaAxis_->setTitleText(QString::fromUtf8(ChartNames::kDeltaEAxis));
    deltaAxis_->setTitleFont(SizedFont(kText));
    deltaAxis_->setLabelsFont(SizedFont(kText));
    deltaAxis_->setLabelFormat(QStringLiteral("%.0f"));
    deltaAxis_->setLabelsColor(ChartColours::kDeltaE);
    deltaAxis_->setTitleBrush(ChartColours::kDeltaE);
    chart_->addAxis(deltaAxis_, Qt::AlignRight);
    delta_.emplace(chart_, time_, deltaAxis_, QPen(ChartColours::kDeltaE, width),
        QString::fromUtf8(ChartNames::kDeltaE), false);
    threshold_ = new QLineSeries;
    threshold_->setName(QString::fromUtf8(ChartNames::kThreshold));
    threshold_->setPen(QPen(ChartColours::kThreshold, 1.5, Qt::DashLine));
    matchMark_ = new QScatterSeries;
    matchMark_->setName(QString::fromUtf8(ChartNames::kMatch));
    matchMark_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    matchMark_->setMarkerSize(11);
    matchMark_->setColor(ChartColours::kMatch);
    matchMark_->setBorderColor(Qt::white);
    for (QXYSeries* s :
        { static_cast<QXYSeries*>(threshold_), static_cast<QXYSeries*>(matchMark_) }) {
        chart_->addSeries(s);
        s->attachAxis(time_);
        s->attachAxis(deltaAxis_);
    }
    deltaAxis_->setRange(0, 10);

    labelBox_ = NewLabelBox(chart_, ChartColours::kLange, &label_);
    // Everything placed in pixels is placed anew when the plot moves or changes size. AlignPlots
    // may itself change the margins and so bring this signal again; the round ends because it
    // leaves differences under half a pixel alone.
    connect(chart_, &QChart::plotAreaChanged, this, [this] {
        UpdateValueTicks();
        PlaceLabels();
        ShowNorm();
        ShowLighting();
        ShowVisual();
        UpdateTimeLabels();
        AlignPlots();
    });
    connect(levelChart_, &QChart::plotAreaChanged, this, [this] {
        UpdateValueTicks();
        UpdateTimeLabels();
        AlignPlots();
    });

    // Brings axes, marks and labels to the same empty state that a new scan starts from, so it has
    // to come after all of them are made.
    Clear();
}

// A chart that was put into a scene is deleted by that scene, so only one without a scene is
// deleted here. The pointers are tested first because a scene may already have gone and taken its
// chart with it.
ScanChart::~ScanChart()
{
    if (chart_ && !chart_->scene())
        delete chart_;
    if (levelChart_ && !levelChart_->scene())
        delete levelChart_;
}

// Forgets the readings and all that was worked out from them, the zoom and any comparison. The
// standard, the norm, the number of tubes and the choice of shown lines stay as set.
void ScanChart::Clear()
{
    for (QLineSeries* series : compared_) {
        chart_->removeSeries(series);
        delete series;
    }
    compared_.clear();
    // ShowCompare hid the scan's own hue lines; they come back with the end of the comparison.
    if (comparing_) {
        comparing_ = false;
        hue_->SetShown(true);
        for (auto& tube : tubeCurves_)
            tube->Line->SetShown(true);
    }
    count_ = 0;
    last_.reset();
    lastCorrected_.reset();
    cardsFellBack_ = false;
    lange_ = {};
    fields_ = {};
    hue_->Clear();
    for (auto& tube : tubeCurves_) {
        tube->Line->Clear();
        tube->Last.reset();
        tube->LastCorrected.reset();
        tube->CardsFellBack = false;
        tube->Lange = {};
        tube->Count = 0;
    }
    for (int n = 2; n <= FurtherTubes() + 1; ++n)
        ShowTubeLange(n);
    for (auto& c : channels_)
        c->Clear();
    white_->Clear();
    black_->Clear();
    normHue_->Clear();
    lighting_.Restart(lightingLimit_);
    // Only the times go; the lines and labels are kept to be used again by SetVisualMatches.
    for (VisualMark& mark : visual_)
        mark.Minutes.reset();
    delta_->Clear();
    lastDelta_.reset();
    match_ = {};
    // Zero lets the next GrowDelta set the axis even to its smallest top of 10.
    deltaTop_ = 0;
    temp_->Clear();
    tempRange_.reset();
    tempAxis_->setRange(19.5, 20.5);
    deltaAxis_->setRange(0, 10);
    // Remembered before the zoom is dropped, so that listeners hear of a change only if there was
    // a zoom, and only once everything below is consistent.
    const bool zoomed = Zoomed();
    timeZoom_.reset();
    hueZoom_.reset();
    // GrowTime returns early only when timeTop_ is above zero, so this makes GrowTime(0) below set
    // the band and both time axes afresh.
    timeTop_ = 0;
    lastMinutes_ = 0;
    hueRange_ = {};
    hueAxis_->setRange(hueRange_.Low(), hueRange_.High());
    GrowTime(0);
    ShowLange();
    ShowLighting();
    ShowVisual();
    ShowStandard();
    UpdateLevelAxis();
    if (zoomed)
        Q_EMIT ZoomChanged();
}

// Adds one reading to the lines whose values are known and widens the axes to fit. It works out no
// Lange point and no match; Add does that afterwards.
void ScanChart::Put(const ScanReading& r, int64_t ms)
{
    const double x = ChartMinutes(ms);
    if (fields_.Hue) {
        const int32_t h = ChartHue(r.Hue360);
        hue_->Append({ x, double(h) });
        GrowHue(h);
    }
    const bool has[] = { fields_.R, fields_.G, fields_.B };
    const uint8_t values[] = { r.Sample.R, r.Sample.G, r.Sample.B };
    for (int c = 0; c < 3; ++c)
        if (has[c])
            channels_[c]->Append({ x, double(values[c]) });
    if (fields_.References) {
        white_->Append({ x, ReferenceLevel(r.White) });
        black_->Append({ x, ReferenceLevel(r.Black) });
        const double h = ChartNormalisedHue(r.NormalisedHue);
        normHue_->Append({ x, h });
        // A hidden normalised hue does not widen the axis; ShowNormalisedHue makes up for it when
        // the line is turned on.
        if (normHue_->Shown())
            GrowHue(h);
        // Compared before and after the reading is taken, so the mark is drawn once, at the
        // reading that reveals the change.
        const bool changed = lighting_.Change().Changed;
        lighting_.Take(r);
        if (!changed && lighting_.Change().Changed)
            ShowLighting();
    }
    if (standard_.Enabled && r.DeltaE) {
        delta_->Append({ x, *r.DeltaE });
        GrowDelta(*r.DeltaE);
    }
    if (r.TemperatureC) {
        temp_->Append({ x, *r.TemperatureC });
        GrowTemperature(*r.TemperatureC);
    }
    GrowTime(x);
}

// The order matters: the match is brought up to date before the Lange point, which may take its
// time from it, and the last_ values are replaced at the end because until then they hold the
// previous reading. count_ is this reading's index until it is raised.
void ScanChart::Add(const ScanReading& r)
{
    const int64_t ms = r.ElapsedMs;
    Put(r, ms);
    const HuePoint here = HuePointOf(r);
    std::optional<DeltaPoint> delta;
    if (standard_.Enabled && r.DeltaE)
        delta = DeltaPoint { ms, *r.DeltaE };
    if (delta) {
        // The mark is redrawn only when the match is found or lost, not at each reading.
        const bool matched = match_.Found;
        TakeIntoMatch(match_, size_t(count_), r, lastDelta_, standard_.Threshold);
        if (match_.Found != matched)
            ShowStandard();
    }
    // Once set, this holds until Clear: after one reading whose white and black cards cannot be
    // told apart, the corrected hue no longer decides in this scan.
    if (standard_.CorrectedDeciding() && !CardsDistinct(r.White, r.Black))
        cardsFellBack_ = true;
    const HuePoint corrected = CorrectedHuePoint(r);
    // The first Lange point found is kept; later readings with LangeNow do not move it. Without a
    // known hue no previous point is passed on.
    if (r.LangeNow && !lange_.Found && standard_.CorrectedDeciding() && !cardsFellBack_) {
        lange_
            = LangeTimeAt(size_t(count_), fields_.Hue ? lastCorrected_ : std::nullopt, corrected);
        ShowLange();
    } else if (r.LangeNow && !lange_.Found) {
        lange_ = LangeTimeAt(size_t(count_), fields_.Hue ? last_ : std::nullopt, here);
        // Where the standard decides, the point's time is where ΔE00 crossed the threshold.
        if (standard_.Deciding()) {
            lange_.Before.reset();
            // With a match at 7230 tenths and this reading at 723500 ms, which is 7235 tenths, the
            // time is 7230 and counts as interpolated. With no match, the reading's own time is
            // used.
            lange_.Tenths = match_.Found ? match_.Tenths : MsToTenths(ms);
            lange_.Interpolated = match_.Found && lange_.Tenths != MsToTenths(ms);
        }
        ShowLange();
    }
    last_ = here;
    lastCorrected_ = corrected;
    // Becomes none when this reading has no ΔE00, so the next one is not paired with a value from
    // before the gap.
    lastDelta_ = delta;
    ++count_;
}

// Shows a whole scan in place of what was there, and leaves the same running state that Add would,
// so a live scan can go on from it.
void ScanChart::Show(const std::vector<ScanReading>& readings, ReadingFields fields)
{
    Clear();
    // Set after Clear, which empties it; AddTube and ShowTubes read it later.
    fields_ = fields;
    // The lines take their points at once; the axes grow as the points go in.
    QList<QPointF> hue, channels[3], white, black, normHue;
    for (const ScanReading& r : readings) {
        const double x = ChartMinutes(r.ElapsedMs);
        GrowTime(x);
        const double h = ChartHue(r.Hue360);
        if (fields.Hue) {
            hue.append({ x, h });
            GrowHue(h);
        }
        channels[0].append({ x, double(r.Sample.R) });
        channels[1].append({ x, double(r.Sample.G) });
        channels[2].append({ x, double(r.Sample.B) });
        white.append({ x, ReferenceLevel(r.White) });
        black.append({ x, ReferenceLevel(r.Black) });
        if (fields.References) {
            const double n = ChartNormalisedHue(r.NormalisedHue);
            normHue.append({ x, n });
            if (normHue_->Shown())
                GrowHue(n);
            lighting_.Take(r);
        }
    }
    hue_->Reset(hue);
    normHue_->Reset(normHue);
    const bool has[] = { fields.R, fields.G, fields.B };
    // The values were gathered for every reading, so those the source does not hold are dropped
    // here instead of being drawn as if measured.
    for (int c = 0; c < 3; ++c)
        channels_[c]->Reset(has[c] ? channels[c] : QList<QPointF> {});
    white_->Reset(fields.References ? white : QList<QPointF> {});
    black_->Reset(fields.References ? black : QList<QPointF> {});
    // ΔE00 goes in only while the standard is on. SetStandard adds no points later, so the
    // standard has to be set before the readings are shown.
    QList<QPointF> delta;
    if (standard_.Enabled)
        for (const ScanReading& r : readings)
            if (r.DeltaE) {
                delta.append({ ChartMinutes(r.ElapsedMs), *r.DeltaE });
                GrowDelta(*r.DeltaE);
            }
    delta_->Reset(delta);
    QList<QPointF> temperatures;
    for (const ScanReading& r : readings)
        if (r.TemperatureC) {
            temperatures.append({ ChartMinutes(r.ElapsedMs), *r.TemperatureC });
            GrowTemperature(*r.TemperatureC);
        }
    temp_->Reset(temperatures);
    count_ = int(readings.size());
    if (!readings.empty()) {
        last_ = HuePointOf(readings.back());
        lastCorrected_ = CorrectedHuePoint(readings.back());
        // Worked out over the whole scan, because the cards may have failed in a reading before
        // the last.
        cardsFellBack_ = CorrectedRuleOf(readings, standard_).FellBackAt.has_value();
        if (readings.back().DeltaE)
            lastDelta_ = DeltaPoint { readings.back().ElapsedMs, *readings.back().DeltaE };
    }
    // The match and the end point are found from all readings at once, before the Show methods
    // below draw them.
    match_ = FindStandardMatch(readings, standard_.Threshold);
    lange_ = EndPointOf(readings, standard_, fields.Hue);
    ShowLange();
    ShowLighting();
    ShowVisual();
    ShowStandard();
    UpdateLevelAxis();
}

// Keeps the curves of tubes that remain: surplus ones are taken from the end and missing ones
// added there. A negative number counts as none.
void ScanChart::SetTubes(int further)
{
    further = std::max(further, 0);
    while (FurtherTubes() > further) {
        TubeCurve& tube = *tubeCurves_.back();
        tube.Line->Remove();
        // Taken out of the chart and deleted by hand; deleting the box also deletes its text.
        chart_->removeSeries(tube.Mark);
        delete tube.Mark;
        delete tube.Box;
        tubeCurves_.pop_back();
    }
    while (FurtherTubes() < further) {
        // The first tube is drawn by hue_, so tubeCurves_[0] is tube 2: with no further tube yet,
        // n is 2.
        const int n = FurtherTubes() + 2;
        // Held by pointer, so the curve keeps its address when the vector grows; the line's joined
        // item refers to the points inside it.
        auto tube = std::make_unique<TubeCurve>();
        tube->Line.emplace(chart_, time_, hueAxis_, QPen(TubeColour(n), 2), TubeName(n), true);
        tube->Mark = new QScatterSeries;
        tube->Mark->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        tube->Mark->setMarkerSize(9);
        tube->Mark->setColor(TubeColour(n));
        tube->Mark->setBorderColor(ChartColours::kLange);
        chart_->addSeries(tube->Mark);
        tube->Mark->attachAxis(time_);
        tube->Mark->attachAxis(hueAxis_);
        HideFromLegend(chart_, tube->Mark);
        tube->Box = NewLabelBox(chart_, TubeColour(n), &tube->Text);
        tubeCurves_.push_back(std::move(tube));
    }
    // The legend names the curves only when there are several.
    hue_->SetName(further > 0 ? TubeName(1) : QString::fromUtf8(ChartNames::kHue));
    // The first tube's label bears its number only beside further tubes, so its text may have
    // changed.
    ShowLange();
}

// Adds a reading of tube 2 or later. A tube without a curve is ignored, and so is any reading
// during a comparison, which has hidden the tube curves.
void ScanChart::AddTube(int tube, const ScanReading& r)
{
    if (tube < 2 || tube > FurtherTubes() + 1 || comparing_)
        return;
    TubeCurve& t = *tubeCurves_[size_t(tube - 2)];
    const double x = ChartMinutes(r.ElapsedMs);
    if (fields_.Hue) {
        const int32_t h = ChartHue(r.Hue360);
        t.Line->Append({ x, double(h) });
        GrowHue(h);
    }
    GrowTime(x);
    const HuePoint here = HuePointOf(r);
    // Each tube has its own cards check, so one tube falling back leaves the others on the
    // corrected hue.
    if (standard_.CorrectedDeciding() && !CardsDistinct(r.White, r.Black))
        t.CardsFellBack = true;
    const bool corrected = standard_.CorrectedDeciding() && !t.CardsFellBack;
    // As in Add, the first point found stays. The previous reading is passed along in the same
    // form as this one, either both corrected or both as measured.
    if (r.LangeNow && !t.Lange.Found) {
        t.Lange = corrected ? LangeTimeAt(
                      t.Count, fields_.Hue ? t.LastCorrected : std::nullopt, CorrectedHuePoint(r))
                            : LangeTimeAt(t.Count, fields_.Hue ? t.Last : std::nullopt, here);
        ShowTubeLange(tube);
    }
    t.Last = here;
    t.LastCorrected = CorrectedHuePoint(r);
    ++t.Count;
}

// Entry i holds the readings of tube i + 2; entries beyond the existing curves are ignored. Show
// must come first, since it empties these curves and sets the known fields.
void ScanChart::ShowTubes(const std::vector<std::vector<ScanReading>>& readings)
{
    for (size_t i = 0; i < readings.size() && int(i) < FurtherTubes(); ++i) {
        TubeCurve& t = *tubeCurves_[i];
        QList<QPointF> points;
        for (const ScanReading& r : readings[i]) {
            const double x = ChartMinutes(r.ElapsedMs);
            GrowTime(x);
            if (fields_.Hue) {
                const double h = ChartHue(r.Hue360);
                points.append({ x, h });
                GrowHue(h);
            }
        }
        t.Line->Reset(points);
        t.Count = readings[i].size();
        // An empty list leaves no previous point, so a following AddTube starts as for a new tube.
        t.Last = readings[i].empty() ? std::nullopt : std::optional(HuePointOf(readings[i].back()));
        t.LastCorrected = readings[i].empty()
            ? std::nullopt
            : std::optional(CorrectedHuePoint(readings[i].back()));
        t.CardsFellBack = CorrectedRuleOf(readings[i], standard_).FellBackAt.has_value();
        // Only where the corrected hue decides does the standard take part here; otherwise the
        // Lange time is found from the readings alone.
        t.Lange = standard_.CorrectedDeciding() ? EndPointOf(readings[i], standard_, fields_.Hue)
                                                : FindLangeTime(readings[i], fields_.Hue);
        ShowTubeLange(int(i) + 2);
    }
}

void ScanChart::ShowTubeLange(int tube)
{
    const TubeCurve& t = *tubeCurves_[size_t(tube - 2)];
    // The mark sits at the time of the reading itself, not at the interpolated time.
    if (t.Lange.Found)
        t.Mark->replace({ { ChartMinutes(t.Lange.ReadingMs), double(t.Lange.At.Hue) } });
    else
        t.Mark->clear();
    SetLabelText(t.Box, t.Text, TubeLangeLabel(tube));
    PlaceLabels();
}

QString ScanChart::TubeLangeLabel(int tube) const
{
    return TubeLangeLabelText(tube, tubeCurves_[size_t(tube - 2)]->Lange);
}

// Draws the hue curves of several scans in place of the current one. They are plain series, not
// chunked lines, as they get their points once and do not grow; the next Clear removes them.
void ScanChart::ShowCompare(const std::vector<ComparedScan>& scans)
{
    Clear();
    // Set after Clear, which ends any comparison and shows the scan's own lines again.
    comparing_ = true;
    hue_->SetShown(false);
    for (auto& tube : tubeCurves_)
        tube->Line->SetShown(false);
    for (size_t i = 0; i < scans.size(); ++i) {
        QList<QPointF> points;
        for (const ScanReading& r : scans[i].Readings) {
            const double x = ChartMinutes(r.ElapsedMs);
            const double h = ChartHue(r.Hue360);
            points.append({ x, h });
            GrowTime(x);
            GrowHue(h);
        }
        auto* series = new QLineSeries;
        series->setName(scans[i].Name);
        series->setPen(QPen(ComparedColour(int(i)), 2, ComparedStyle(int(i))));
        chart_->addSeries(series);
        series->attachAxis(time_);
        series->attachAxis(hueAxis_);
        series->replace(points);
        compared_.push_back(series);
    }
}

// Changes what is drawn for the standard but does not work out the match or the Lange point again
// from readings already shown.
void ScanChart::SetStandard(const StandardChoice& standard)
{
    standard_ = standard;
    delta_->SetShown(standard.Enabled);
    ShowStandard();
}

void ScanChart::GrowDelta(double deltaE)
{
    // In steps of 10, so a reading seldom changes the axis.
    const double top = std::max(10.0, std::ceil(deltaE / 10) * 10);
    // The axis only grows during a scan; Clear is what lets it start small again.
    if (top <= deltaTop_)
        return;
    deltaTop_ = top;
    deltaAxis_->setRange(0, top);
    // A value of 12.3 gives a top of 20, a step of 5 and five ticks: 0, 5, 10, 15 and 20.
    const double step = top <= 10 ? 2 : top <= 20 ? 5 : 10;
    deltaAxis_->setTickCount(int(top / step) + 1);
}

void ScanChart::ShowStandard()
{
    const bool on = standard_.Enabled;
    deltaAxis_->setVisible(on);
    threshold_->setVisible(on);
    matchMark_->setVisible(on);
    for (QXYSeries* s :
        { static_cast<QXYSeries*>(threshold_), static_cast<QXYSeries*>(matchMark_) })
        for (QLegendMarker* marker : chart_->legend()->markers(s))
            marker->setVisible(on);
    if (!on)
        return;
    // Leaves room above the threshold line: a threshold of 8 asks for 12, which makes the top 20.
    GrowDelta(standard_.Threshold * 1.5);
    // Far past any scan's end: the time axis cuts it at its own top.
    threshold_->replace({ { 0, standard_.Threshold }, { 1e6, standard_.Threshold } });
    // Tenths of a second become minutes by dividing by 600, so 7230 lies at 12.05. The mark is put
    // on the threshold itself, where the crossing is.
    if (match_.Found)
        matchMark_->replace({ { double(match_.Tenths) / 600.0, standard_.Threshold } });
    else
        matchMark_->clear();
}

void ScanChart::ShowChannels(bool shown)
{
    for (auto& c : channels_)
        c->SetShown(shown);
    UpdateLevelAxis();
}

void ScanChart::ShowReferences(bool shown)
{
    white_->SetShown(shown);
    black_->SetShown(shown);
    UpdateLevelAxis();
}

void ScanChart::ShowNormalisedHue(bool shown)
{
    normHue_->SetShown(shown);
    // Put left these values out of the axis while the line was hidden, so the stored points widen
    // it now. Hiding the line does not narrow it again.
    if (shown)
        for (const QPointF& p : normHue_->Points())
            GrowHue(p.y());
}

// The line runs over the whole hue range, so it is drawn again whenever that range grows.
void ScanChart::ShowLighting()
{
    const LightingChange& light = lighting_.Change();
    if (!light.Changed) {
        lightLine_->clear();
        lightLevelLine_->clear();
        lightLabel_->setVisible(false);
        return;
    }
    const double x = ChartMinutes(light.ChangedMs);
    lightLine_->replace({ { x, hueRange_.Low() }, { x, hueRange_.High() } });
    lightLevelLine_->replace({ { x, 0 }, { x, kLevelTop } });
    const AxisSpan shown = TimeSpan();
    // The chart clips the line to the plot but not the label, which is a free item and has to be
    // hidden here.
    lightLabel_->setVisible(x >= shown.Low && x <= shown.High);
    if (!chart_)
        return;
    // At the foot of the plot, right of the line where it has room, else left of it; the
    // norm's label keeps the top.
    const QRectF area = chart_->plotArea();
    const QPointF at = chart_->mapToPosition({ x, hueRange_.Low() }, lightLine_);
    const QRectF text = lightLabel_->boundingRect();
    const double left
        = at.x() + 3 + text.width() <= area.right() ? at.x() + 3 : at.x() - 3 - text.width();
    // Held at the plot's left edge if there is no room on either side.
    lightLabel_->setPos(std::max(left, area.left()), area.bottom() - 2 - text.height());
}

void ScanChart::SetVisualMatches(const std::vector<std::optional<VisualMatch>>& matches)
{
    // Entry i belongs to tube i + 1. Running to the longer of the two lists both makes missing
    // marks and clears the ones a shorter list no longer covers; marks are not removed.
    for (size_t i = 0; i < std::max(matches.size(), visual_.size()); ++i) {
        if (i >= visual_.size()) {
            VisualMark mark;
            mark.Line = new QLineSeries;
            mark.Line->setPen(QPen(ChartColours::kVisual, 1.5, Qt::DashDotDotLine));
            chart_->addSeries(mark.Line);
            mark.Line->attachAxis(time_);
            mark.Line->attachAxis(hueAxis_);
            HideFromLegend(chart_, mark.Line);
            mark.Label = new QGraphicsSimpleTextItem(chart_);
            mark.Label->setFont(SizedFont(11, true));
            mark.Label->setBrush(ChartColours::kVisual);
            mark.Label->setZValue(15);
            visual_.push_back(mark);
        }
        const bool stamped = i < matches.size() && matches[i];
        visual_[i].Minutes
            = stamped ? std::optional(double(matches[i]->Tenths) / 600.0) : std::nullopt;
    }
    ShowVisual();
}

void ScanChart::ShowVisual()
{
    const AxisSpan shown = TimeSpan();
    for (size_t i = 0; i < visual_.size(); ++i) {
        VisualMark& mark = visual_[i];
        if (!mark.Minutes) {
            mark.Line->clear();
            mark.Label->setVisible(false);
            continue;
        }
        const double x = *mark.Minutes;
        mark.Line->replace({ { x, hueRange_.Low() }, { x, hueRange_.High() } });
        const QString name = QString::fromUtf8(ChartNames::kVisual);
        // The tube's number is added only where there are several tubes to tell apart.
        mark.Label->setText(FurtherTubes() > 0 ? name + QStringLiteral(" %1").arg(i + 1) : name);
        mark.Label->setVisible(x >= shown.Low && x <= shown.High);
        if (!chart_)
            continue;
        // Below the norm's label at the top of the plot, right of the line where it has room.
        const QRectF area = chart_->plotArea();
        const QPointF at = chart_->mapToPosition({ x, hueRange_.High() }, mark.Line);
        const QRectF text = mark.Label->boundingRect();
        const double left
            = at.x() + 3 + text.width() <= area.right() ? at.x() + 3 : at.x() - 3 - text.width();
        // Each label stands one line lower than the one before, so marks at nearly the same time
        // stay readable. With a text 14 high they start 20, 35 and 50 below the top.
        mark.Label->setPos(
            std::max(left, area.left()), area.top() + 20 + double(i) * (text.height() + 1));
    }
}

QLineSeries* ScanChart::VisualLine(int tube) const
{
    // For tube 0 this wraps round to a huge index; the test for tube >= 1 below keeps it from
    // being used.
    const size_t i = size_t(tube - 1);
    return tube >= 1 && i < visual_.size() && visual_[i].Minutes ? visual_[i].Line : nullptr;
}

QString ScanChart::VisualLabel(int tube) const
{
    const size_t i = size_t(tube - 1);
    return tube >= 1 && i < visual_.size() && visual_[i].Label->isVisible()
        ? visual_[i].Label->text()
        : QString();
}

bool ScanChart::LevelShown() const
{
    // One line can answer for its group: the three channels are switched together, and so are
    // white and black.
    return channels_[0]->Shown() || white_->Shown() || temp_->Shown();
}

void ScanChart::ShowTemperature(bool shown)
{
    temp_->SetShown(shown);
    tempAxis_->setVisible(shown);
    UpdateLevelAxis();
}

void ScanChart::GrowTemperature(double celsius)
{
    // Whole half degrees around the values and at least a degree wide, so the probe's noise is
    // not drawn as a swing; grown, never shrunk, while the scan goes on.
    const double low = std::floor(celsius * 2 - 1) / 2;
    // A value of 20.1 gives 19.5 to 21.0, and 20.0 gives 19.5 to 20.5, so at least half a degree
    // is left on either side.
    const double high = std::ceil(celsius * 2 + 1) / 2;
    if (!tempRange_) {
        tempRange_ = AxisSpan { low, high };
    } else if (low >= tempRange_->Low && high <= tempRange_->High) {
        return;
    } else {
        tempRange_ = AxisSpan { std::min(low, tempRange_->Low), std::max(high, tempRange_->High) };
    }
    tempAxis_->setRange(tempRange_->Low, tempRange_->High);
}

void ScanChart::UpdateLevelAxis()
{
    // The hue chart labels the time itself while the level chart below it is hidden.
    const bool below = LevelShown();
    time_->setLabelsVisible(!below);
    time_->setTitleVisible(!below);
    // Room below the plot for the half of its lowest label that stands out.
    bottomMargin_ = below ? int(kText) : int(kMargin);
    // The room added by AlignPlots is passed on again; without it the plots would jump apart until
    // the next alignment.
    SetMargins(chart_, extraLeft_[0], bottomMargin_, extraRight_[0]);
    AlignPlots();
}

void ScanChart::SetNorm(int32_t minutes)
{
    if (minutes == norm_)
        return;
    // Zero stands for no norm, and a negative number is taken as that.
    norm_ = std::max(minutes, 0);
    ShowNorm();
}

QString ScanChart::NormLabel() const
{
    return norm_ > 0 ? normLabel_->text() : QString();
}

void ScanChart::ShowNorm()
{
    if (norm_ <= 0) {
        normLine_->clear();
        normLevelLine_->clear();
        normBox_->setVisible(false);
        return;
    }
    // The norm is already in whole minutes, the unit of the time axis.
    const double x = norm_;
    normLine_->replace({ { x, hueRange_.Low() }, { x, hueRange_.High() } });
    normLevelLine_->replace({ { x, 0 }, { x, kLevelTop } });
    // A norm past the time shown is an arrow at the edge on its side.
    const AxisSpan shown = TimeSpan();
    const bool past = x > shown.High;
    const bool before = x < shown.Low;
    // The text is chosen before the box is measured, because the arrow and the plain label differ
    // in width.
    normLabel_->setText(past || before ? NormArrowText(norm_, past) : NormLabelText(norm_));
    const QRectF text = normLabel_->boundingRect();
    normBox_->setRect(0, 0, text.width() + 6, text.height() + 2);
    normLabel_->setPos(3, 1);
    normBox_->setVisible(true);
    if (!chart_)
        return;
    // At the top of the plot, left of the line where it has room, else right of it.
    const QRectF area = chart_->plotArea();
    const double width = normBox_->rect().width();
    double left = area.left() + 2;
    if (past) {
        left = area.right() - 2 - width;
    } else if (!before) {
        const QPointF at = chart_->mapToPosition({ x, hueRange_.High() }, normLine_);
        left = at.x() - 3 - width >= area.left() ? at.x() - 3 - width : at.x() + 3;
    }
    // The right edge is applied first and the left edge last, so in a plot narrower than the label
    // its beginning stays visible.
    normBox_->setPos(std::max(area.left(), std::min(left, area.right() - width)), area.top() + 2);
}

void ScanChart::GrowTime(double minutes)
{
    // The time reached never falls, so a tube that is behind the others does not shorten the axis.
    lastMinutes_ = std::max(lastMinutes_, minutes);
    const double top = ChartTimeTop(lastMinutes_);
    if (timeTop_ > 0 && top <= timeTop_)
        return;
    // Grows under a zoom as well, so ending the zoom shows everything read meanwhile.
    timeTop_ = top;
    bandTop_->replace({ { 0, kBandHigh }, { timeTop_, kBandHigh } });
    bandBottom_->replace({ { 0, kBandLow }, { timeTop_, kBandLow } });
    // A zoom keeps what it shows while the readings go on.
    if (!timeZoom_)
        ApplySpans();
}

// Sets the axes first and places the marks after, because their positions are mapped through the
// axes' ranges. Both time axes get the same span, which keeps the two charts in step.
void ScanChart::ApplySpans()
{
    const AxisSpan time = TimeSpan();
    for (QCategoryAxis* axis : { time_, levelTime_ })
        axis->setRange(time.Low, time.High);
    const AxisSpan hue = HueSpan();
    hueAxis_->setRange(hue.Low, hue.High);
    UpdateTimeLabels();
    UpdateValueTicks();
    ShowNorm();
    ShowLighting();
    ShowVisual();
    PlaceLabels();
}

AxisSpan ScanChart::TimeSpan() const
{
    return timeZoom_ ? *timeZoom_ : AxisSpan { 0, timeTop_ };
}

AxisSpan ScanChart::HueSpan() const
{
    return hueZoom_ ? *hueZoom_ : AxisSpan { hueRange_.Low(), hueRange_.High() };
}

// Both spans are brought inside the present ranges; without a hue span the hue's zoom stays as it
// is. ZoomChanged goes out last, when the charts already show the new spans.
void ScanChart::ZoomTo(AxisSpan time, std::optional<AxisSpan> hue)
{
    timeZoom_ = ZoomOf(time, { 0, timeTop_ }, kLeastTimeSpan);
    if (hue)
        hueZoom_ = ZoomOf(*hue, { hueRange_.Low(), hueRange_.High() }, kLeastHueSpan);
    ApplySpans();
    Q_EMIT ZoomChanged();
}

void ScanChart::ZoomAt(QPointF value, double factor, bool timeOnly)
{
    // Written this way round, the test also turns away a factor that is not a number.
    if (!(factor > 0))
        return;
    // The value under the pointer stays where it is.
    const auto scaled = [factor](AxisSpan s, double at) {
        // From 0 to 30 with the pointer at 10 and a factor of 2, the span becomes 5 to 20: the
        // pointer is a third of the way along before and after.
        return AxisSpan { at - (at - s.Low) / factor, at + (s.High - at) / factor };
    };
    ZoomTo(scaled(TimeSpan(), value.x()),
        timeOnly ? std::nullopt : std::optional(scaled(HueSpan(), value.y())));
}

void ScanChart::Pan(double minutes, double degrees)
{
    const AxisSpan time = TimeSpan();
    const AxisSpan hue = HueSpan();
    // ZoomTo pushes a span that runs over an edge back inside at the same width. An axis that is
    // not zoomed therefore stays whole when panned.
    ZoomTo({ time.Low + minutes, time.High + minutes },
        AxisSpan { hue.Low + degrees, hue.High + degrees });
}

void ScanChart::ResetZoom()
{
    timeZoom_.reset();
    hueZoom_.reset();
    ApplySpans();
    Q_EMIT ZoomChanged();
}

void ScanChart::UpdateTimeLabels()
{
    if (!chart_ || !levelChart_)
        return;
    const AxisSpan span = TimeSpan();
    const TimeScale scale { span.High, 1 }; // labels as HH:mm:ss past an hour
    constexpr double kLabelGap = 8;
    const QFontMetricsF metrics(SizedFont(kText));
    // The label at the end of the span serves as the measure of how much room each label needs.
    const double room = metrics.horizontalAdvance(TimeTickText(span.High, scale)) + kLabelGap;
    const double plotWidth = std::max(chart_->plotArea().width(), levelChart_->plotArea().width());
    // A plot not laid out yet has no width, so 400 stands in until plotAreaChanged brings the real
    // one.
    const double step = ChartTimeStep(span.High - span.Low, plotWidth > 0 ? plotWidth : 400, room);
    // This runs at each change of the plot area, and new labels can change that area in turn;
    // stopping when nothing differs ends the circle and saves the work.
    if (span == labelled_ && step == labelStep_)
        return;
    labelled_ = span;
    labelStep_ = step;
    // The first multiple of the step inside the span: from 5 with a step of 2 it is 3, a label at
    // 6. The small amount taken off keeps a start that lies on a multiple from being rounded past
    // it.
    const double first = std::ceil(span.Low / step - 1e-9);
    for (QCategoryAxis* axis : { time_, levelTime_ }) {
        // The axis keeps its old categories otherwise, and the new ones have to be added in rising
        // order from the start value.
        for (const QString& label : axis->categoriesLabels())
            axis->remove(label);
        axis->setTitleText(TimeAxisTitle(scale));
        // The first label sits on its value itself, the end of a category that starts there.
        axis->setStartValue(first * step);
        // Each position is multiplied out afresh instead of summed, so rounding does not build up;
        // the tolerance keeps a label that falls on the span's end.
        for (double k = first; k * step <= span.High + step * 1e-9; ++k)
            axis->append(TimeTickText(k * step, scale), k * step);
    }
}

void ScanChart::UpdateValueTicks()
{
    // Labels apart by a line and a half at least, whatever the height: Qt Charts cuts the
    // labels of a crowded axis down to "...".
    constexpr double kLabelRoom = 24;
    // Takes the first step in the list that leaves enough pixels between labels, so the list must
    // rise; the last one is used if none does. For 240 pixels over 40 degrees, steps 1 and 2 give
    // 6 and 12 pixels, and 5 gives 30 and is chosen.
    const auto step = [](double height, double span, std::initializer_list<double> steps) {
        double chosen = *std::prev(steps.end());
        for (double s : steps)
            if (height * s / span >= kLabelRoom) {
                chosen = s;
                break;
            }
        return chosen;
    };
    // A zoom may be only a few degrees wide, so it picks from small fixed steps; the full range
    // uses multiples of its own tick step. Both lists end with the whole span.
    if (chart_ && hueZoom_) {
        const double span = hueZoom_->High - hueZoom_->Low;
        hueAxis_->setTickInterval(
            step(chart_->plotArea().height(), span, { 1, 2, 5, 10, 20, 30, 60, 90, span }));
    } else if (chart_) {
        const double span = hueRange_.High() - hueRange_.Low();
        const double base = hueRange_.TickStep();
        hueAxis_->setTickInterval(
            step(chart_->plotArea().height(), span, { base, base * 2, base * 3, base * 6, span }));
    }
    if (levelChart_)
        level_->setTickInterval(
            step(levelChart_->plotArea().height(), kLevelTop, { kLevelStep, 85, kLevelTop }));
}

void ScanChart::AlignPlots()
{
    if (!chart_ || !levelChart_)
        return;
    // With the levels hidden there is nothing to line up with, so the hue plot takes the added
    // room back.
    if (!LevelShown()) {
        if (extraLeft_[0] != 0 || extraRight_[0] != 0) {
            extraLeft_[0] = 0;
            extraRight_[0] = 0;
            SetMargins(chart_, 0, bottomMargin_);
        }
        return;
    }
    // The two plots share the time axis, so they start and end at one x: the wider axes set them
    // (the temperature's and ΔE00's on the right).
    QChart* const charts[] = { chart_, levelChart_ };
    // A plot not laid out yet has nothing to align to.
    if (chart_->plotArea().width() <= 0 || levelChart_->plotArea().width() <= 0)
        return;
    // Each plot's distance from its own chart's edges, without the room added for alignment:
    // measured from the chart's own right edge, not the scene's, so that charts passing through
    // different widths while the window lays them out never make the two chase each other.
    double natural[2];
    double naturalGap[2];
    for (int i = 0; i < 2; ++i) {
        // The room added last time is taken off again; otherwise each call would count it as the
        // axis's own width and the margins would keep growing.
        natural[i] = charts[i]->plotArea().left() - extraLeft_[i];
        naturalGap[i] = charts[i]->size().width() - charts[i]->plotArea().right() - extraRight_[i];
    }
    const double left = std::max(natural[0], natural[1]);
    const double gap = std::max(naturalGap[0], naturalGap[1]);
    for (int i = 0; i < 2; ++i) {
        // With natural left distances of 48 and 61, the first chart gets 13 more and the second
        // none. Rounded because margins are whole pixels.
        const double extra = std::round(left - natural[i]);
        const double extraRight = std::round(gap - naturalGap[i]);
        if (std::abs(extra - extraLeft_[i]) < 0.5 && std::abs(extraRight - extraRight_[i]) < 0.5)
            continue;
        // Stored before the margins are set, since that may move the plot and bring this method in
        // again, which must then find the new values.
        extraLeft_[i] = extra;
        extraRight_[i] = extraRight;
        SetMargins(charts[i], extra, i == 0 ? bottomMargin_ : int(kMargin), extraRight);
    }
}

// Does its work only when the value changes the range, so a reading inside it costs almost
// nothing.
void ScanChart::GrowHue(double hue)
{
    if (!hueRange_.Take(hue))
        return;
    // A zoom keeps its span while the range behind it grows.
    if (!hueZoom_) {
        hueAxis_->setRange(hueRange_.Low(), hueRange_.High());
        UpdateValueTicks();
    }
    // The dashed line of the Lange time spans the full hue range and has to be lengthened with it.
    if (lange_.Found)
        ShowLange();
    ShowNorm();
    ShowLighting();
    ShowVisual();
    PlaceLabels();
}

void ScanChart::ShowLange()
{
    if (!lange_.Found) {
        mark_->clear();
        interpolated_->clear();
        labelBox_->setVisible(false);
        return;
    }
    const double x = ChartMinutes(lange_.ReadingMs);
    // The dot stands at the reading that gave the point, the dashed line at the time worked out
    // from it, so the two can lie slightly apart.
    const double xi = double(lange_.Tenths) / 600.0;
    mark_->replace({ { x, double(lange_.At.Hue) } });
    interpolated_->replace({ { xi, hueRange_.Low() }, { xi, hueRange_.High() } });
    SetLabelText(labelBox_, label_, LangeLabel());
    PlaceLabels();
}

QString ScanChart::LangeLabel() const
{
    // Named by its tube where several are drawn.
    return FurtherTubes() > 0 ? TubeLangeLabelText(1, lange_) : LangeLabelText(lange_);
}

// Places the Lange labels of all tubes together, since keeping them off one another needs all of
// their boxes at once.
void ScanChart::PlaceLabels()
{
    if (!chart_)
        return;
    struct Label
    {
        QGraphicsRectItem* Box;
        QPointF Value;
    };
    std::vector<Label> labels;
    if (lange_.Found)
        labels.push_back({ labelBox_, { ChartMinutes(lange_.ReadingMs), double(lange_.At.Hue) } });
    for (const auto& t : tubeCurves_)
        if (t->Lange.Found)
            labels.push_back(
                { t->Box, { ChartMinutes(t->Lange.ReadingMs), double(t->Lange.At.Hue) } });
    const QRectF area = chart_->plotArea();
    std::vector<QRectF> boxes;
    // Runs parallel to boxes, because labels out of view are skipped and the indexes of labels no
    // longer fit.
    std::vector<QGraphicsRectItem*> placed;
    for (const Label& label : labels) {
        // A point a zoom leaves out takes its label with it.
        const QPointF at = chart_->mapToPosition(label.Value, mark_);
        // A pixel of tolerance keeps the label of a point that lies right on the plot's edge.
        const bool inside = area.adjusted(-1, -1, 1, 1).contains(at);
        label.Box->setVisible(inside);
        if (!inside)
            continue;
        const QSizeF size = label.Box->rect().size();
        boxes.push_back({ LangeLabelPlace(area, at, size), size });
        placed.push_back(label.Box);
    }
    // Result i is put on placed[i] below, so the spread boxes must come back in the order given.
    boxes = SpreadLabels(area, boxes);
    for (size_t i = 0; i < placed.size(); ++i)
        placed[i]->setPos(boxes[i].topLeft());
}

// In scene coordinates, for the visible labels only, with the first tube's ahead of the others.
std::vector<QRectF> ScanChart::LangeLabelRects() const
{
    std::vector<QRectF> rects;
    std::vector<QGraphicsRectItem*> boxes { labelBox_ };
    for (const auto& t : tubeCurves_)
        boxes.push_back(t->Box);
    for (QGraphicsRectItem* box : boxes)
        if (box->isVisible())
            rects.push_back(box->mapRectToScene(box->rect()));
    return rects;
}

// Lists what is drawn now, in a fixed order with the band first. A chunked line is represented by
// its first series, the one that has the name.
std::vector<LegendEntry> ScanChart::Legend() const
{
    std::vector<LegendEntry> entries;
    // A series that is switched off is left out, so the callers below need not ask whether their
    // line is shown.
    const auto line = [&entries](const QLineSeries* series) {
        if (series->isVisible())
            entries.push_back({ series->name(), series->pen().color(), series->pen().style() });
    };
    entries.push_back({ band_->name(), band_->pen().color() });
    if (comparing_) {
        for (const QLineSeries* series : compared_)
            line(series);
    } else {
        line(hue_->Series().front());
        for (const auto& t : tubeCurves_)
            line(t->Line->Series().front());
    }
    line(normHue_->Series().front());
    if (standard_.Enabled) {
        line(delta_->Series().front());
        line(threshold_);
        entries.push_back({ matchMark_->name(), matchMark_->color() });
    }
    // During a comparison the level lines are empty, so they are not named even if they are
    // switched on.
    if (LevelShown() && !comparing_) {
        for (const auto& c : channels_)
            line(c->Series().front());
        line(white_->Series().front());
        line(black_->Series().front());
        line(temp_->Series().front());
    }
    return entries;
}
