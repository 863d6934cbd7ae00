/*
 * Works out how the chart is laid out: axis tops and steps, tick and label texts, curve colours,
 * and label boxes that stay clear of each other. The report painter first feeds the hues to a
 * HueRange, then picks one TimeScale for the latest reading or the norm. Tick text, axis title and
 * label spacing must be given that same scale, since it decides between mm:ss and HH:mm:ss. Apart
 * from HueRange, which only widens, nothing here keeps state between calls.
 */
#include "report/ChartLook.h"

#include <iterator>

#include "scan/TimeText.h"

#include <algorithm>
#include <cmath>

namespace {

// Ascending by top, because the first entry that holds the time is taken. Each top is a whole
// multiple of its step, so the last tick lands on the axis' end.
constexpr TimeScale kTimeScales[]
    = { { 0.5, 0.1 }, { 1, 0.2 }, { 2, 0.5 }, { 5, 1 }, { 10, 2 }, { 15, 5 }, { 20, 5 }, { 30, 5 },
          { 45, 5 }, { 60, 10 }, { 90, 15 }, { 120, 20 }, { 180, 30 }, { 240, 30 } };

constexpr double kHueStep = 20;
constexpr double kHueMargin = 5;
constexpr double kHueLimit = 180;
constexpr double kLabelOffset = 12; // of the Lange label from its point

} // namespace

TimeScale TimeScaleFor(double minutes)
{
    for (const TimeScale& s : kTimeScales)
        if (minutes <= s.Top)
            return s;
    // Past the table the top rounds up to whole hours: 250 min gives 300 with a tick each 60.
    return { std::ceil(minutes / 60) * 60, 60 };
}

QString TimeTickText(double minutes, const TimeScale& scale)
{
    // Rounded to whole seconds before splitting, so a tick such as 3 * 0.1 min reads 00:18 even if
    // the product falls just short of 18.
    const int64_t seconds = std::llround(minutes * 60);
    if (scale.Hours())
        return FormatTime(u"HH:mm:ss", seconds * 1000);
    // Whole minutes up to the hour itself: 60:00, not 00:00.
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TimeAxisTitle(const TimeScale& scale)
{
    return QString::fromUtf8(ChartNames::kTimeAxis)
        + (scale.Hours() ? QStringLiteral(", чч:мм:сс") : QStringLiteral(", мм:сс"));
}

int TimeLabelEvery(const TimeScale& scale, double plotWidth, double labelWidth)
{
    constexpr double kLabelGap = 8;
    const double tickWidth = plotWidth * scale.Step / scale.Top;
    // A plot without width has no spacing to test, so each tick keeps its label.
    if (tickWidth <= 0)
        return 1;
    // On a 240 min axis with 30 min steps, a plot 200 wide sets ticks 25 apart; labels 40 wide
    // need 48, so each second tick is labelled.
    for (int every : { 1, 2, 3, 4, 6, 12 })
        if (tickWidth * every >= labelWidth + kLabelGap)
            return every;
    return 12;
}

QString NormLabelText(int32_t minutes)
{
    return QStringLiteral("Норма %1 мин").arg(minutes);
}

QString NormArrowText(int32_t minutes, bool right)
{
    return right ? NormLabelText(minutes) + QStringLiteral(" →")
                 : QStringLiteral("← ") + NormLabelText(minutes);
}

double ChartTimeTop(double minutes)
{
    constexpr double kTops[] = { 0.25, 1.0 / 3, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20,
        25, 30, 40, 45, 60, 75, 90, 120, 150, 180, 240 };
    // The margin can push a time to the next top: 19.5 min needs 20.475 and gets 25, not 20.
    const double holds = minutes * 1.05;
    for (double top : kTops)
        if (holds <= top)
            return top;
    return std::ceil(holds / 60) * 60;
}

double ChartTimeStep(double span, double plotWidth, double room)
{
    constexpr double kSecond = 1.0 / 60;
    constexpr double kSteps[] = { kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond,
        30 * kSecond, 1, 2, 5, 10, 15, 30, 60, 120, 180, 240, 360, 720, 1440 };
    // For 20 min on a plot 600 wide with room 50, a 1 min step would give 20 intervals, while 2
    // min gives 10 of width 60 and is taken. The span <= 0 test comes before the division by span;
    // an empty span gets the one-second step.
    for (double step : kSteps)
        if (span / step <= 10 && (span <= 0 || plotWidth * step / span >= room))
            return step;
    return kSteps[std::size(kSteps) - 1];
}

bool HueRange::Take(double hue)
{
    // The margin counts only once a hue falls outside: 59 leaves the top at 60.
    if (hue >= low_ && hue <= high_)
        return false;
    // Hue 63 gives a top of ceil(68 / 20) * 20 = 80, while min keeps the low end at -40. The clamp
    // matters near the wrap, where 178 would otherwise give 200.
    low_ = std::max(
        -kHueLimit, std::min(low_, std::floor((hue - kHueMargin) / kHueStep) * kHueStep));
    high_
        = std::min(kHueLimit, std::max(high_, std::ceil((hue + kHueMargin) / kHueStep) * kHueStep));
    return true;
}

double ChartMinutes(int64_t ms)
{
    return double(ms) / 60000.0;
}

double ChartNormalisedHue(double hue)
{
    // Expects a hue in 0..360: 350 becomes -10, and 180 itself goes to -180.
    return hue < 180 ? hue : hue - 360;
}

double ReferenceLevel(ColorTriple card)
{
    return (card.R + card.G + card.B) / 3.0;
}

QString LangeLabelText(const LangeTime& lange)
{
    if (!lange.Found)
        return {};
    return QStringLiteral("%1: %2\nпо интерполяции: %3")
        .arg(QString::fromUtf8(ChartNames::kLangePoint), FormatTime(u"HH:mm:ss", lange.ReadingMs),
            TenthsText(lange.Tenths));
}

QString TubeLangeLabelText(int tube, const LangeTime& lange)
{
    if (!lange.Found)
        return {};
    return QStringLiteral("%1: %2\nпо интерполяции: %3")
        .arg(TubeName(tube), FormatTime(u"HH:mm:ss", lange.ReadingMs), TenthsText(lange.Tenths));
}

std::vector<QRectF> SpreadLabels(const QRectF& area, std::vector<QRectF> boxes)
{
    constexpr double kGap = 2;
    // The first box never moves, so callers put the label that matters most in front.
    for (size_t i = 1; i < boxes.size(); ++i) {
        const QRectF own = boxes[i];
        const auto free = [&](const QRectF& r) {
            // Half a point of tolerance keeps a box flush with the area's edge from being refused
            // over rounding.
            if (r.top() < area.top() - 0.5 || r.bottom() > area.bottom() + 0.5
                || r.left() < area.left() - 0.5 || r.right() > area.right() + 0.5)
                return false;
            // Only earlier boxes are tested; their places are final by now.
            for (size_t j = 0; j < i; ++j)
                if (r.intersects(boxes[j]))
                    return false;
            return true;
        };
        if (free(own))
            continue;
        // Beside each box placed before: above, below, then left, right; the nearest wins.
        std::vector<QRectF> places;
        for (size_t j = 0; j < i; ++j) {
            const QRectF& b = boxes[j];
            // With own at 10..22 and b at 8..20, the shift up is 8 - 2 - 22 = -16, so own ends at
            // 6, two points above b.
            places.push_back(own.translated(0, b.top() - kGap - own.bottom()));
            places.push_back(own.translated(0, b.bottom() + kGap - own.top()));
        }
        for (size_t j = 0; j < i; ++j) {
            const QRectF& b = boxes[j];
            places.push_back(own.translated(b.left() - kGap - own.right(), 0));
            places.push_back(own.translated(b.right() + kGap - own.left(), 0));
        }
        // Points into places, which must not grow from here on.
        const QRectF* best = nullptr;
        double nearest = 0;
        for (const QRectF& p : places) {
            const QPointF d = p.topLeft() - own.topLeft();
            const double distance = std::abs(d.x()) + std::abs(d.y());
            // The strict comparison lets the earlier candidate win a tie, so above or below is
            // preferred to sideways at equal distance.
            if (free(p) && (!best || distance < nearest)) {
                best = &p;
                nearest = distance;
            }
        }
        if (best)
            boxes[i] = *best;
    }
    return boxes;
}

QPointF LangeLabelPlace(const QRectF& area, QPointF at, QSizeF box)
{
    double left = at.x() - kLabelOffset - box.width();
    double top = at.y() - kLabelOffset - box.height();
    // Lack of room on either side flips both directions, so the box stays diagonal to the point.
    if (left < area.left() || top < area.top()) {
        left = at.x() + kLabelOffset;
        top = at.y() + kLabelOffset;
    }
    // The max is outermost: a box larger than the area lines up with its left and top edges and
    // runs over at the far ones.
    return { std::max(area.left(), std::min(left, area.right() - box.width())),
        std::max(area.top(), std::min(top, area.bottom() - box.height())) };
}

QColor TubeColour(int tube)
{
    constexpr int kColours = int(std::size(ChartColours::kCurves));
    // The second modulo keeps the index in range for tube 0 or below, where % gives a negative
    // result. Tube 7 takes the first of the six colours again.
    return ChartColours::kCurves[((tube - 1) % kColours + kColours) % kColours];
}

QString TubeName(int tube)
{
    return QStringLiteral("Проба %1").arg(tube);
}

QColor ComparedColour(int i)
{
    // A negative i counts as 0, here and in ComparedStyle, so colour and line style agree.
    return ChartColours::kCompared[std::max(i, 0) % kComparedColours];
}

Qt::PenStyle ComparedStyle(int i)
{
    return std::max(i, 0) < kComparedColours ? Qt::SolidLine : Qt::DashLine;
}
