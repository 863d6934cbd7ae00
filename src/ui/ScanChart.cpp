#include "ui/ScanChart.h"

#include "scan/TimeText.h"

#include <QAreaSeries>
#include <QBrush>
#include <QChart>
#include <QFont>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <cmath>

namespace {

const QColor kHueColour(0x5b, 0x2a, 0x86);
const QColor kBandColour(250, 128, 114, 110);
const QColor kLangeColour(0xc0, 0x10, 0x10);

// The time axis' top (minutes) and its tick step: the smallest entry that holds the time.
struct TimeScale
{
    double Top;
    double Step;
};
constexpr TimeScale kTimeScales[]
    = { { 0.5, 0.1 }, { 1, 0.2 }, { 2, 0.5 }, { 5, 1 }, { 10, 2 }, { 15, 5 }, { 20, 5 }, { 30, 5 },
          { 45, 5 }, { 60, 10 }, { 90, 15 }, { 120, 20 }, { 180, 30 }, { 240, 30 } };

TimeScale TimeScaleFor(double minutes)
{
    for (const TimeScale& s : kTimeScales)
        if (minutes <= s.Top)
            return s;
    return { std::ceil(minutes / 60) * 60, 60 };
}

constexpr double kHueStep = 20;
constexpr double kInitialHueLow = -40;
constexpr double kInitialHueHigh = 60;

QFont SizedFont(double pixels, bool bold = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(int(std::lround(pixels)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double Minutes(int64_t ms)
{
    return double(ms) / 60000.0;
}

} // namespace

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
}

QLineSeries* ChunkedLine::NewChunk()
{
    auto* series = new QLineSeries;
    series->setPen(pen_);
    chart_->addSeries(series);
    series->attachAxis(x_);
    series->attachAxis(y_);
    if (!series_.empty())
        for (QLegendMarker* marker : chart_->legend()->markers(series))
            marker->setVisible(false);
    series_.push_back(series);
    return series;
}

void ChunkedLine::Append(QPointF point)
{
    points_.append(point);
    if (!shown_)
        return;
    QLineSeries* last = series_.back();
    if (last->count() >= kChunk) {
        const QPointF join = last->at(last->count() - 1);
        last = NewChunk();
        last->append(join);
    }
    last->append(point);
}

void ChunkedLine::Reset(const QList<QPointF>& points)
{
    points_ = points;
    Rebuild();
}

void ChunkedLine::SetShown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    series_.front()->setVisible(shown_);
    Rebuild();
}

void ChunkedLine::Rebuild()
{
    while (series_.size() > 1) {
        chart_->removeSeries(series_.back());
        delete series_.back();
        series_.pop_back();
    }
    if (!shown_) {
        series_.front()->clear();
        return;
    }
    // Chunk i from i > 0 starts with the last point of chunk i - 1.
    series_.front()->replace(points_.mid(0, kChunk));
    for (qsizetype start = kChunk - 1; start + 1 < points_.size(); start += kChunk - 1)
        NewChunk()->replace(points_.mid(start, kChunk));
}

QList<QPointF> ChunkedLine::DrawnPoints() const
{
    QList<QPointF> points;
    for (size_t i = 0; i < series_.size(); ++i) {
        const QList<QPointF> chunk = series_[i]->points();
        points.append(i == 0 ? chunk : chunk.mid(1));
    }
    return points;
}

ScanChart::ScanChart(Look look)
    : chart_(new QChart)
    , look_(look)
{
    const bool print = look_ == Look::Print;
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->setBackgroundRoundness(0);
    chart_->setDropShadowEnabled(false);
    chart_->setMargins(print ? QMargins(2, 2, 2, 2) : QMargins(6, 6, 6, 6));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    // A window squeezed beside the main one shortens names; the pointer shows them whole.
    chart_->legend()->setShowToolTips(true);
    const double text = print ? 8 : 12;
    chart_->legend()->setFont(SizedFont(print ? 7 : 11));

    time_ = new QValueAxis;
    time_->setTitleText(QStringLiteral("Время от старта, мин"));
    hueAxis_ = new QValueAxis;
    hueAxis_->setTitleText(QStringLiteral("Оттенок пробы, °"));
    level_ = new QValueAxis;
    level_->setTitleText(QStringLiteral("Уровень, 0–255"));
    level_->setRange(0, 255);
    level_->setTickType(QValueAxis::TicksDynamic);
    level_->setTickAnchor(0);
    level_->setTickInterval(51);
    level_->setLabelFormat(QStringLiteral("%.0f"));
    for (QValueAxis* axis : { time_, hueAxis_, level_ }) {
        axis->setLabelsFont(SizedFont(text));
        axis->setTitleFont(SizedFont(text));
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
    }
    level_->setTickInterval(51);
    hueAxis_->setLabelFormat(QStringLiteral("%.0f"));
    hueAxis_->setTickInterval(10);
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(hueAxis_, Qt::AlignLeft);
    chart_->addAxis(level_, Qt::AlignRight);

    bandTop_ = new QLineSeries(chart_);
    bandBottom_ = new QLineSeries(chart_);
    band_ = new QAreaSeries(bandTop_, bandBottom_);
    band_->setName(QStringLiteral("Зона Ланга 21–29°"));
    band_->setBrush(kBandColour);
    band_->setPen(QPen(QColor(230, 100, 90), print ? 0.5 : 1));
    chart_->addSeries(band_);
    band_->attachAxis(time_);
    band_->attachAxis(hueAxis_);

    const double width = print ? 1.2 : 2;
    hue_.emplace(
        chart_, time_, hueAxis_, QPen(kHueColour, width), QStringLiteral("Оттенок пробы"), true);
    const QColor channelColours[]
        = { QColor(210, 40, 40), QColor(30, 150, 50), QColor(40, 80, 220) };
    const char* const channelNames[] = { "R", "G", "B" };
    for (int c = 0; c < 3; ++c)
        channels_[c].emplace(chart_, time_, level_, QPen(channelColours[c], width / 2),
            QString::fromLatin1(channelNames[c]), false);
    QPen white(QColor(130, 130, 130), width * 0.75, Qt::DashLine);
    QPen black(QColor(30, 30, 30), width * 0.75, Qt::DashLine);
    white_.emplace(chart_, time_, level_, white, QStringLiteral("Белый"), false);
    black_.emplace(chart_, time_, level_, black, QStringLiteral("Чёрный"), false);

    interpolated_ = new QLineSeries;
    interpolated_->setName(QStringLiteral("Интерполяция"));
    interpolated_->setPen(QPen(kLangeColour, print ? 0.8 : 1.5, Qt::DashLine));
    mark_ = new QScatterSeries;
    mark_->setName(QStringLiteral("Точка Ланга"));
    mark_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    mark_->setMarkerSize(print ? 7 : 11);
    mark_->setColor(kLangeColour);
    mark_->setBorderColor(Qt::white);
    for (QXYSeries* s :
        { static_cast<QXYSeries*>(interpolated_), static_cast<QXYSeries*>(mark_) }) {
        chart_->addSeries(s);
        s->attachAxis(time_);
        s->attachAxis(hueAxis_);
        // The point's own label names both, and the legend keeps its room for the traces.
        for (QLegendMarker* marker : chart_->legend()->markers(s))
            marker->setVisible(false);
    }

    labelBox_ = new QGraphicsRectItem(chart_);
    labelBox_->setBrush(QColor(255, 255, 255, 225));
    labelBox_->setPen(QPen(kLangeColour, print ? 0.5 : 1));
    labelBox_->setZValue(20);
    label_ = new QGraphicsSimpleTextItem(labelBox_);
    label_->setFont(SizedFont(print ? 8 : 12, true));
    label_->setBrush(kLangeColour);
    connect(chart_, &QChart::plotAreaChanged, this, [this] { PlaceLabel(); });

    Clear();
}

ScanChart::~ScanChart()
{
    if (chart_ && !chart_->scene())
        delete chart_;
}

void ScanChart::Clear()
{
    count_ = 0;
    last_.reset();
    lange_ = {};
    fields_ = {};
    hue_->Clear();
    for (auto& c : channels_)
        c->Clear();
    white_->Clear();
    black_->Clear();
    timeTop_ = 0;
    hueLow_ = kInitialHueLow;
    hueHigh_ = kInitialHueHigh;
    hueAxis_->setRange(hueLow_, hueHigh_);
    GrowTime(0);
    ShowLange();
    UpdateLevelAxis();
}

void ScanChart::Put(const ScanReading& r, int64_t ms)
{
    const double x = Minutes(ms);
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
        white_->Append({ x, (r.White.R + r.White.G + r.White.B) / 3.0 });
        black_->Append({ x, (r.Black.R + r.Black.G + r.Black.B) / 3.0 });
    }
    GrowTime(x);
}

void ScanChart::Add(const ScanReading& r)
{
    const int64_t ms = DayFractionToMs(r.Elapsed);
    Put(r, ms);
    const HuePoint here { ms, ChartHue(r.Hue360) };
    if (r.LangeNow && !lange_.Found) {
        lange_ = LangeTimeAt(size_t(count_), fields_.Hue ? last_ : std::nullopt, here);
        ShowLange();
    }
    last_ = here;
    ++count_;
}

void ScanChart::Show(const std::vector<ScanReading>& readings, ReadingFields fields)
{
    Clear();
    fields_ = fields;
    // The lines take their points at once; the axes grow as the points go in.
    QList<QPointF> hue, channels[3], white, black;
    for (const ScanReading& r : readings) {
        const double x = Minutes(DayFractionToMs(r.Elapsed));
        GrowTime(x);
        const double h = ChartHue(r.Hue360);
        if (fields.Hue) {
            hue.append({ x, h });
            GrowHue(h);
        }
        channels[0].append({ x, double(r.Sample.R) });
        channels[1].append({ x, double(r.Sample.G) });
        channels[2].append({ x, double(r.Sample.B) });
        white.append({ x, (r.White.R + r.White.G + r.White.B) / 3.0 });
        black.append({ x, (r.Black.R + r.Black.G + r.Black.B) / 3.0 });
    }
    hue_->Reset(hue);
    const bool has[] = { fields.R, fields.G, fields.B };
    for (int c = 0; c < 3; ++c)
        channels_[c]->Reset(has[c] ? channels[c] : QList<QPointF> {});
    white_->Reset(fields.References ? white : QList<QPointF> {});
    black_->Reset(fields.References ? black : QList<QPointF> {});
    count_ = int(readings.size());
    if (!readings.empty())
        last_ = HuePoint { DayFractionToMs(readings.back().Elapsed),
            ChartHue(readings.back().Hue360) };
    lange_ = FindLangeTime(readings, fields.Hue);
    ShowLange();
    UpdateLevelAxis();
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

void ScanChart::UpdateLevelAxis()
{
    level_->setVisible(channels_[0]->Shown() || white_->Shown());
}

void ScanChart::GrowTime(double minutes)
{
    if (timeTop_ > 0 && minutes <= timeTop_)
        return;
    const TimeScale scale = TimeScaleFor(minutes);
    timeTop_ = scale.Top;
    time_->setRange(0, timeTop_);
    time_->setTickInterval(scale.Step);
    time_->setLabelFormat(scale.Step < 1 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));
    bandTop_->replace({ { 0, 29 }, { timeTop_, 29 } });
    bandBottom_->replace({ { 0, 21 }, { timeTop_, 21 } });
    PlaceLabel();
}

void ScanChart::GrowHue(double hue)
{
    if (hue >= hueLow_ && hue <= hueHigh_)
        return;
    hueLow_ = std::max(-180.0, std::min(hueLow_, std::floor((hue - 5) / kHueStep) * kHueStep));
    hueHigh_ = std::min(180.0, std::max(hueHigh_, std::ceil((hue + 5) / kHueStep) * kHueStep));
    hueAxis_->setRange(hueLow_, hueHigh_);
    hueAxis_->setTickInterval(hueHigh_ - hueLow_ > 120 ? 30 : 10);
    if (lange_.Found)
        ShowLange();
}

void ScanChart::ShowLange()
{
    if (!lange_.Found) {
        mark_->clear();
        interpolated_->clear();
        labelBox_->setVisible(false);
        return;
    }
    const double x = Minutes(lange_.ReadingMs);
    const double xi = double(lange_.Tenths) / 600.0;
    mark_->replace({ { x, double(lange_.At.Hue) } });
    interpolated_->replace({ { xi, hueLow_ }, { xi, hueHigh_ } });
    label_->setText(LangeLabel());
    const QRectF text = label_->boundingRect();
    labelBox_->setRect(0, 0, text.width() + 8, text.height() + 6);
    label_->setPos(4, 3);
    labelBox_->setVisible(true);
    PlaceLabel();
}

QString ScanChart::LangeLabel() const
{
    if (!lange_.Found)
        return {};
    return QStringLiteral("Точка Ланга: %1\nпо интерполяции: %2")
        .arg(FormatTime(u"HH:mm:ss", MsToDayFraction(lange_.ReadingMs)), TenthsText(lange_.Tenths));
}

void ScanChart::PlaceLabel()
{
    if (!lange_.Found || !chart_)
        return;
    const QRectF area = chart_->plotArea();
    const QPointF at
        = chart_->mapToPosition({ Minutes(lange_.ReadingMs), double(lange_.At.Hue) }, mark_);
    const QRectF box = labelBox_->rect();
    // Up and to the left of the point, where a rising curve has not been: the curve comes
    // from below left and goes on to the right. Else below and to the right.
    double left = at.x() - 12 - box.width();
    double top = at.y() - 12 - box.height();
    if (left < area.left() || top < area.top()) {
        left = at.x() + 12;
        top = at.y() + 12;
    }
    left = std::max(area.left(), std::min(left, area.right() - box.width()));
    top = std::max(area.top(), std::min(top, area.bottom() - box.height()));
    labelBox_->setPos(left, top);
}

void ScanChart::Render(QPainter& painter, const QRectF& target)
{
    QGraphicsScene scene;
    scene.addItem(chart_);
    chart_->setGeometry(QRectF(QPointF(0, 0), target.size()));
    if (QGraphicsLayout* layout = chart_->layout())
        layout->activate();
    PlaceLabel();
    scene.render(&painter, target, QRectF(QPointF(0, 0), target.size()));
    scene.removeItem(chart_);
}
