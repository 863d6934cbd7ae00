#pragma once

#include "report/ChartLook.h"
#include "scan/LangeTime.h"
#include "scan/Lighting.h"
#include "scan/ScanSession.h"
#include "scan/StandardMatch.h"

#include <QCategoryAxis>
#include <QChart>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QAbstractAxis;
class QAreaSeries;

class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

// Which values readings carry: a protocol read back may lack some of them.
struct ReadingFields
{
    bool Hue = true;
    bool R = true;
    bool G = true;
    bool B = true;
    bool References = true;
};

class JoinedChunks;

// One line of the chart drawn as a row of short series joined end to start. Qt Charts
// recomputes and repaints a whole series on every point added to it, so a point added here
// costs the same at the ten-thousandth point as at the first. A line that is not shown only
// keeps its points. The full chunks past the first are joined now and then into one item that
// draws them from the line's own points as a series would, so a long scan keeps neither a series
// for every chunk nor Qt Charts' copies of every point (its mapped points, path and outline).
class ChunkedLine
{
public:
    static constexpr int kChunk = 128;
    // Every series costs the chart its own item, shape and legend marker, and Qt Charts keeps
    // an outline of each of its points: the full chunks past the first are joined into the item
    // that no point touches again, once there are this many. A join copies nothing.
    static constexpr size_t kJoinAt = 5;

    ChunkedLine(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QPen& pen,
        const QString& name, bool shown);
    ChunkedLine(const ChunkedLine&) = delete;
    ChunkedLine& operator=(const ChunkedLine&) = delete;
    // Takes the line off the chart: its series and the joined chunks.
    void Remove();

    void Append(QPointF point);
    void Reset(const QList<QPointF>& points);
    void Clear() { Reset({}); }
    void SetShown(bool shown);
    bool Shown() const { return shown_; }
    // The name the legend gives the line.
    void SetName(const QString& name);

    const QList<QPointF>& Points() const { return points_; }
    // The points as the chart draws them (its series and the joined chunks), the joins counted
    // once.
    QList<QPointF> DrawnPoints() const;
    const std::vector<QLineSeries*>& Series() const { return series_; }
    // The joined chunks' points: points_[kChunk - 1] up to here; 0 while none are joined.
    qsizetype JoinedEnd() const { return joinedEnd_; }

private:
    QLineSeries* NewChunk();
    void JoinFullChunks();
    void Rebuild();

    QChart* chart_;
    QAbstractAxis* x_;
    QAbstractAxis* y_;
    QPen pen_;
    bool shown_;
    QList<QPointF> points_;
    std::vector<QLineSeries*> series_; // the first one always, for the legend
    JoinedChunks* joined_ = nullptr; // the chart's item
    qsizetype joinedEnd_ = 0;
};

// One line of the legend drawn beside the charts: a curve's name, colour and dashes.
struct LegendEntry
{
    QString Name;
    QColor Colour;
    Qt::PenStyle Style = Qt::SolidLine;
    friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};

// A span of an axis shown, low to high.
struct AxisSpan
{
    double Low = 0;
    double High = 0;
    friend bool operator==(const AxisSpan&, const AxisSpan&) = default;
};

// A scan drawn beside others in a compare: its name in the legend and its readings.
struct ComparedScan
{
    QString Name;
    std::vector<ScanReading> Readings;
};

// The hue of the sample against the elapsed time (minutes, labelled mm:ss), continuous across
// 360 -> 0, with the Lange band 21-29 degrees shaded, the Lange point marked with its reading
// time and its interpolated time and the norm as a line; R, G and B and the white and black
// references (the mean of their channels) on a chart of their own, 0-255, drawn below with
// the same time axis. The hue corrected by the references may be shown beside the hue, and the
// first time the light changed is marked across both charts. The time axis spans the readings
// with a margin (the norm beyond it an arrow at the edge); axes grow in steps, so a point
// seldom changes them. A zoom holds its spans while readings come, until ResetZoom.
class ScanChart : public QObject
{
    Q_OBJECT
public:
    ScanChart();
    // Deletes the chart unless a view or scene has taken it.
    ~ScanChart() override;

    QChart* Chart() const { return chart_; }
    // The R, G, B and references' chart, to be shown below Chart() while LevelShown().
    QChart* LevelChart() const { return levelChart_; }
    bool LevelShown() const;

    void Clear();
    // Everything anew from readings (a scan reopened, a protocol read back).
    void Show(const std::vector<ScanReading>& readings, ReadingFields fields = {});
    // One more reading of the scan shown; constant work.
    void Add(const ScanReading& reading);

    // The hue curves of several scans together, each in a colour of its own and named in the
    // legend, over the Lange band and the norm; Clear and Show end the compare and draw as
    // before.
    void ShowCompare(const std::vector<ComparedScan>& scans);
    bool Comparing() const { return comparing_; }
    const std::vector<QLineSeries*>& ComparedSeries() const { return compared_; }

    void ShowChannels(bool shown);
    void ShowReferences(bool shown);
    void ShowNormalisedHue(bool shown);
    // The sample's temperature on the levels' chart, on its own right-hand axis.
    void ShowTemperature(bool shown);
    // The ΔE00 the light is judged by from the next Clear or Show on.
    void SetLightingLimit(double limit) { lightingLimit_ = limit; }
    // The norm (minutes) as a vertical line on both charts, the time axis holding it; 0: none.
    void SetNorm(int32_t minutes);
    // The standard tube of the scan shown: with it on, ΔE00 on an axis of its own on the
    // right, the threshold as a line and the match marked; where it decides, the Lange point
    // is its match. Set before the readings; off hides all of it.
    void SetStandard(const StandardChoice& standard);

    // The further tubes of the scan shown, tubes 2…further + 1: each hue curve in its colour
    // of the palette, named "Проба n" with tube 1's curve in the legend, its Lange point marked.
    // Set before the readings, as the standard; 0 is one tube, the chart as it always was.
    void SetTubes(int further);
    int FurtherTubes() const { return int(tubeCurves_.size()); }
    // Tube n's reading (n from 2) of the scan shown; constant work.
    void AddTube(int tube, const ScanReading& reading);
    // Tubes 2…N's readings anew, tube n's at [n - 2].
    void ShowTubes(const std::vector<std::vector<ScanReading>>& readings);
    const ChunkedLine& TubeLine(int tube) const { return *tubeCurves_[size_t(tube - 2)]->Line; }
    QScatterSeries* TubeMark(int tube) const { return tubeCurves_[size_t(tube - 2)]->Mark; }
    const LangeTime& TubeLange(int tube) const { return tubeCurves_[size_t(tube - 2)]->Lange; }

    const LangeTime& Lange() const { return lange_; }
    // The light of the readings shown; unchanged without their references.
    const LightingChange& Lighting() const { return lighting_.Change(); }
    int Count() const { return count_; }

    // The curves shown on both charts in the legend's order, for a legend of the window's own:
    // the charts' own legend cuts names short where the window is narrow.
    std::vector<LegendEntry> Legend() const;

    // Zoom: by factor (over 1 in, under 1 out) about a point of values (minutes, degrees), the
    // hue axis with the time unless timeOnly; to spans of values; by a shift of the values. The
    // spans stay within the readings' and at least a few seconds and degrees wide; zoomed out to
    // the whole they are the whole again.
    void ZoomAt(QPointF value, double factor, bool timeOnly = false);
    void ZoomTo(AxisSpan time, std::optional<AxisSpan> hue);
    void Pan(double minutes, double degrees);
    // "Весь график": both axes as the readings hold them.
    void ResetZoom();
    bool Zoomed() const { return timeZoom_ || hueZoom_; }
    AxisSpan TimeSpan() const;
    AxisSpan HueSpan() const;

    // Each Lange point's label box on the hue chart's scene, tube 1's first; hidden ones left
    // out.
    std::vector<QRectF> LangeLabelRects() const;
    // The label of tube n's Lange point (n from 2), empty while it has none.
    QString TubeLangeLabel(int tube) const;

    // The operator's end points by eye, tube n's at [n - 1]: a line across the hue chart at each,
    // labelled "глаз" ("глаз n" for tube n where the scan has several); Clear and Show take them
    // away.
    void SetVisualMatches(const std::vector<std::optional<VisualMatch>>& matches);
    // Tube n's line (n from 1), empty while it has none; its label, empty while hidden.
    QLineSeries* VisualLine(int tube) const;
    QString VisualLabel(int tube) const;

    // What the chart holds, for whoever checks it.
    const ChunkedLine& HueLine() const { return *hue_; }
    const ChunkedLine& ChannelLine(int channel) const { return *channels_[channel]; }
    const ChunkedLine& NormalisedHueLine() const { return *normHue_; }
    // The vertical line where the light changed; empty while it has not.
    QLineSeries* LightingLine() const { return lightLine_; }
    QAreaSeries* Band() const { return band_; }
    QScatterSeries* LangeMark() const { return mark_; }
    QLineSeries* LangeLine() const { return interpolated_; }
    QString LangeLabel() const;
    QCategoryAxis* TimeAxis() const { return time_; }
    QValueAxis* HueAxis() const { return hueAxis_; }
    QCategoryAxis* LevelTimeAxis() const { return levelTime_; }
    QLineSeries* NormLine() const { return normLine_; }
    const ChunkedLine& DeltaELine() const { return *delta_; }
    QValueAxis* DeltaEAxis() const { return deltaAxis_; }
    const ChunkedLine& TemperatureLine() const { return *temp_; }
    QValueAxis* TemperatureAxis() const { return tempAxis_; }
    QLineSeries* ThresholdLine() const { return threshold_; }
    QScatterSeries* MatchMark() const { return matchMark_; }
    const StandardMatch& Match() const { return match_; }
    const StandardChoice& Standard() const { return standard_; }
    // The norm's label as drawn: "Норма 5 мин" by its line, "Норма 20 мин →" at the edge
    // while it lies past the time shown; empty without a norm.
    QString NormLabel() const;

Q_SIGNALS:
    // The spans shown changed by a zoom, a pan or a reset.
    void ZoomChanged();

private:
    void Put(const ScanReading& reading, int64_t ms);
    void GrowTime(double minutes);
    void GrowHue(double hue);
    void ShowLange();
    void UpdateLevelAxis();
    void UpdateTimeLabels();
    void ShowNorm();
    void ShowLighting();
    void ShowVisual();
    void ShowStandard();
    void ShowTubeLange(int tube);
    void GrowDelta(double deltaE);
    void GrowTemperature(double celsius);
    void AlignPlots();
    void UpdateValueTicks();
    void ApplySpans();
    void PlaceLabels();

    QPointer<QChart> chart_;
    QPointer<QChart> levelChart_;
    QCategoryAxis* time_ = nullptr;
    QCategoryAxis* levelTime_ = nullptr;
    QLineSeries* normLine_ = nullptr;
    QLineSeries* normLevelLine_ = nullptr;
    QGraphicsRectItem* normBox_ = nullptr;
    QGraphicsSimpleTextItem* normLabel_ = nullptr;
    int32_t norm_ = 0;
    double lastMinutes_ = 0;
    AxisSpan labelled_; // the time span the labels were laid out for
    double labelStep_ = 0;
    std::optional<AxisSpan> timeZoom_;
    std::optional<AxisSpan> hueZoom_;
    double extraLeft_[2] = { 0, 0 }; // margins that line the two plots up
    double extraRight_[2] = { 0, 0 };
    int bottomMargin_ = 6; // of the hue chart
    QValueAxis* hueAxis_ = nullptr;
    QValueAxis* level_ = nullptr;
    QLineSeries* bandTop_ = nullptr;
    QLineSeries* bandBottom_ = nullptr;
    QAreaSeries* band_ = nullptr;
    QScatterSeries* mark_ = nullptr;
    QLineSeries* interpolated_ = nullptr;
    QGraphicsRectItem* labelBox_ = nullptr;
    QGraphicsSimpleTextItem* label_ = nullptr;
    std::optional<ChunkedLine> hue_;
    std::optional<ChunkedLine> channels_[3];
    std::optional<ChunkedLine> white_;
    std::optional<ChunkedLine> black_;
    std::optional<ChunkedLine> normHue_;
    QLineSeries* lightLine_ = nullptr;
    QLineSeries* lightLevelLine_ = nullptr;
    QGraphicsSimpleTextItem* lightLabel_ = nullptr;
    struct VisualMark
    {
        QLineSeries* Line = nullptr;
        QGraphicsSimpleTextItem* Label = nullptr;
        std::optional<double> Minutes;
    };
    std::vector<VisualMark> visual_; // tube n's at [n - 1], made as stamps come
    double lightingLimit_ = kDefaultLightingLimit;
    LightingWatch lighting_;

    bool comparing_ = false;
    std::vector<QLineSeries*> compared_;

    ReadingFields fields_;
    double timeTop_ = 0; // minutes
    HueRange hueRange_;
    int count_ = 0;
    std::optional<HuePoint> last_;
    std::optional<HuePoint> lastCorrected_; // the hue corrected by the cards, where it decides
    bool cardsFellBack_ = false; // the cards stopped being distinct: the hue as read decides
    LangeTime lange_;

    StandardChoice standard_;
    QValueAxis* deltaAxis_ = nullptr;
    std::optional<ChunkedLine> delta_;
    std::optional<ChunkedLine> temp_;
    QValueAxis* tempAxis_ = nullptr;
    std::optional<AxisSpan> tempRange_;
    QLineSeries* threshold_ = nullptr;
    QScatterSeries* matchMark_ = nullptr;
    double deltaTop_ = 0;
    std::optional<DeltaPoint> lastDelta_;
    StandardMatch match_;

    struct TubeCurve
    {
        std::optional<ChunkedLine> Line;
        QScatterSeries* Mark = nullptr;
        std::optional<HuePoint> Last;
        std::optional<HuePoint> LastCorrected; // as lastCorrected_, for this tube
        bool CardsFellBack = false;
        LangeTime Lange;
        size_t Count = 0;
        QGraphicsRectItem* Box = nullptr;
        QGraphicsSimpleTextItem* Text = nullptr;
    };
    std::vector<std::unique_ptr<TubeCurve>> tubeCurves_; // tube n's at [n - 2]
};
