/*
 * Works out the scales, labels, colours and label positions of the hue-time chart as plain
 * calculations, without drawing anything. A TimeScale from TimeScaleFor feeds the tick texts, the
 * axis title and the label spacing, so that all three agree on the format. HueRange is the one
 * part with state, growing as hues are given to it.
 */
#include "report/ChartLook.h"

#include <iterator>

#include "scan/TimeText.h"

#include <algorithm>
#include <cmath>

namespace {

// Must stay in ascending order of Top, because TimeScaleFor takes the first entry that fits.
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
    // Past the table the top is the next whole hour: 250 minutes gives 300 with a tick every 60.
    return { std::ceil(minutes / 60) * 60, 60 };
}

QString TimeTickText(double minutes, const TimeScale& scale)
{
    // The total is rounded before it is split, so 4.999 minutes reads 05:00 and never 04:60.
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

// On a plot 600 wide with a top of 60 and a step of 10, ticks are 100 apart; labels 110 wide need
// 118 with the gap, so every second tick gets one. If even 12 is too few, 12 is still returned.
int TimeLabelEvery(const TimeScale& scale, double plotWidth, double labelWidth)
{
    constexpr double kLabelGap = 8;
    const double tickWidth = plotWidth * scale.Step / scale.Top;
    if (tickWidth <= 0)
        return 1;
    for (int every : { 1, 2, 3, 4, 6, 12 })
        if (tickWidth * every >= labelWidth + kLabelGap)
            return every;
    return 12;
}

QString NormLabelText(int32_t minutes)
{
    return QStringLiteral("Норма %1 мин").arg(minutes);
}

bool HueRange::Take(double hue)
{
    if (hue >= low_ && hue <= high_)
        return false;
    // From -40..60, a hue of 62 gives ceil(67 / 20) * 20 = 80 above, while min keeps -40 below.
    // The range never shrinks, and a hue of 58 changes nothing although it lies within the margin.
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
    // Maps 0..360 onto -180..180: 350 becomes -10, and 180 itself becomes -180.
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

QPointF LangeLabelPlace(const QRectF& area, QPointF at, QSizeF box)
{
    double left = at.x() - kLabelOffset - box.width();
    double top = at.y() - kLabelOffset - box.height();
    if (left < area.left() || top < area.top()) {
        left = at.x() + kLabelOffset;
        top = at.y() + kLabelOffset;
    }
    // max is applied last, so a box larger than the area lines up with its left or top edge and
    // overruns the opposite one.
    return { std::max(area.left(), std::min(left, area.right() - box.width())),
        std::max(area.top(), std::min(top, area.bottom() - box.height())) };
}

QColor TubeColour(int tube)
{
    constexpr int kColours = int(std::size(ChartColours::kCurves));
    // Colours repeat after eight tubes, so tube 9 has the first again. Adding kColours keeps the
    // index valid below 1: tube 0 gives -1, then 7.
    return ChartColours::kCurves[((tube - 1) % kColours + kColours) % kColours];
}

QString TubeName(int tube)
{
    return QStringLiteral("Проба %1").arg(tube);
}
