#include "ui/ScanChart.h"

#include "report/ChartLook.h"
#include "scan/TimeText.h"

#include <QAreaSeries>
#include <QBrush>
#include <QChart>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <cmath>

namespace {

QFont SizedFont(double pixels, bool bold = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(int(std::lround(pixels)));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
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

ScanChart::ScanChart()
    : chart_(new QChart)
{
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->setBackgroundRoundness(0);
    chart_->setDropShadowEnabled(false);
    chart_->setMargins(QMargins(6, 6, 6, 6));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    // A window squeezed beside the main one shortens names; the pointer shows them whole.
    chart_->legend()->setShowToolTips(true);
    const double text = 12;
    chart_->legend()->setFont(SizedFont(11));

    time_ = new QValueAxis;
    time_->setTitleText(QString::fromUtf8(ChartNames::kTimeAxis));
    hueAxis_ = new QValueAxis;
    hueAxis_->setTitleText(QString::fromUtf8(ChartNames::kHueAxis));
    level_ = new QValueAxis;
    level_->setTitleText(QString::fromUtf8(ChartNames::kLevelAxis));
    level_->setRange(0, kLevelTop);
    level_->setTickType(QValueAxis::TicksDynamic);
    level_->setTickAnchor(0);
    level_->setTickInterval(kLevelStep);
    level_->setLabelFormat(QStringLiteral("%.0f"));
    for (QValueAxis* axis : { time_, hueAxis_, level_ }) {
        axis->setLabelsFont(SizedFont(text));
        axis->setTitleFont(SizedFont(text));
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
    }
    level_->setTickInterval(kLevelStep);
    hueAxis_->setLabelFormat(QStringLiteral("%.0f"));
    hueAxis_->setTickInterval(10);
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(hueAxis_, Qt::AlignLeft);
    chart_->addAxis(level_, Qt::AlignRight);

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
    for (int c = 0; c < 3; ++c)
        channels_[c].emplace(chart_, time_, level_, QPen(ChartColours::kChannels[c], width / 2),
            QString::fromLatin1(channelNames[c]), false);
    QPen white(ChartColours::kWhite, width * 0.75, Qt::DashLine);
    QPen black(ChartColours::kBlack, width * 0.75, Qt::DashLine);
    white_.emplace(chart_, time_, level_, white, QString::fromUtf8(ChartNames::kWhite), false);
    black_.emplace(chart_, time_, level_, black, QString::fromUtf8(ChartNames::kBlack), false);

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
        for (QLegendMarker* marker : chart_->legend()->markers(s))
            marker->setVisible(false);
    }

    labelBox_ = new QGraphicsRectItem(chart_);
    labelBox_->setBrush(ChartColours::kLabelBox);
    labelBox_->setPen(QPen(ChartColours::kLange, 1));
    labelBox_->setZValue(20);
    label_ = new QGraphicsSimpleTextItem(labelBox_);
    label_->setFont(SizedFont(12, true));
    label_->setBrush(ChartColours::kLange);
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
    hueRange_ = {};
    hueAxis_->setRange(hueRange_.Low(), hueRange_.High());
    GrowTime(0);
    ShowLange();
    UpdateLevelAxis();
}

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
    }
    GrowTime(x);
}

void ScanChart::Add(const ScanReading& r)
{
    const int64_t ms = r.ElapsedMs;
    Put(r, ms);
    const HuePoint here = HuePointOf(r);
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
    }
    hue_->Reset(hue);
    const bool has[] = { fields.R, fields.G, fields.B };
    for (int c = 0; c < 3; ++c)
        channels_[c]->Reset(has[c] ? channels[c] : QList<QPointF> {});
    white_->Reset(fields.References ? white : QList<QPointF> {});
    black_->Reset(fields.References ? black : QList<QPointF> {});
    count_ = int(readings.size());
    if (!readings.empty())
        last_ = HuePointOf(readings.back());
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
    time_->setLabelFormat(QStringLiteral("%.%1f").arg(scale.Decimals()));
    bandTop_->replace({ { 0, kBandHigh }, { timeTop_, kBandHigh } });
    bandBottom_->replace({ { 0, kBandLow }, { timeTop_, kBandLow } });
    PlaceLabel();
}

void ScanChart::GrowHue(double hue)
{
    if (!hueRange_.Take(hue))
        return;
    hueAxis_->setRange(hueRange_.Low(), hueRange_.High());
    hueAxis_->setTickInterval(hueRange_.TickStep());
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
    const double x = ChartMinutes(lange_.ReadingMs);
    const double xi = double(lange_.Tenths) / 600.0;
    mark_->replace({ { x, double(lange_.At.Hue) } });
    interpolated_->replace({ { xi, hueRange_.Low() }, { xi, hueRange_.High() } });
    label_->setText(LangeLabel());
    const QRectF text = label_->boundingRect();
    labelBox_->setRect(0, 0, text.width() + 8, text.height() + 6);
    label_->setPos(4, 3);
    labelBox_->setVisible(true);
    PlaceLabel();
}

QString ScanChart::LangeLabel() const
{
    return LangeLabelText(lange_);
}

void ScanChart::PlaceLabel()
{
    if (!lange_.Found || !chart_)
        return;
    const QRectF area = chart_->plotArea();
    const QPointF at
        = chart_->mapToPosition({ ChartMinutes(lange_.ReadingMs), double(lange_.At.Hue) }, mark_);
    labelBox_->setPos(LangeLabelPlace(area, at, labelBox_->rect().size()));
}
