#pragma once

#include "measure/Measure.h"
#include "scan/LangeTime.h"
#include "scan/LangeWindow.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <iterator>
#include <vector>

// What the hue-time chart is on the screen and on paper alike: how its axes grow, its
// colours, its names.

// The time axis' top (minutes) and its tick step: the smallest entry of a fixed table that
// holds the time, whole hours past four.
struct TimeScale
{
    double Top;
    double Step;
    // Tenths on the labels while a step is under a minute.
    int Decimals() const { return Step < 1 ? 1 : 0; }
    // Labels as HH:mm:ss once the axis passes an hour, mm:ss up to it.
    bool Hours() const { return Top > 60; }
};
TimeScale TimeScaleFor(double minutes);

// A time axis' label: "05:30", or "01:05:30" on an axis past an hour.
QString TimeTickText(double minutes, const TimeScale& scale);
// "Время от старта, мм:сс" or "..., чч:мм:сс".
QString TimeAxisTitle(const TimeScale& scale);
// Every how many ticks a label goes, so that labels labelWidth wide stay apart on a plot
// plotWidth wide.
int TimeLabelEvery(const TimeScale& scale, double plotWidth, double labelWidth);

// The norm's line on the time axis: its label, "Норма 5 мин".
QString NormLabelText(int32_t minutes);
// The norm past the time shown, as an arrow at the edge on its side: "Норма 20 мин →" on
// the right, "← Норма 20 мин" on the left.
QString NormArrowText(int32_t minutes, bool right);

// The screen's time axis: its top (minutes) for readings up to minutes, the smallest of a
// table of round times that leaves a margin of a twentieth; whole hours past four.
double ChartTimeTop(double minutes);
// The step of the time labels over span minutes: the smallest round step (1 s up to hours)
// that gives at most ten labels, each room wide at least on a plot plotWidth wide.
double ChartTimeStep(double span, double plotWidth, double room);

// The hue axis: -40..60 at first, grown in steps of 20 with a margin of 5 around a hue that
// falls outside, never past -180..180; its ticks every 10 degrees, every 30 past 120.
class HueRange
{
public:
    // True when the range grew.
    bool Take(double hue);
    double Low() const { return low_; }
    double High() const { return high_; }
    double TickStep() const { return high_ - low_ > 120 ? 30 : 10; }

private:
    double low_ = -40;
    double high_ = 60;
};

// The axis of R, G, B and the references (on their own plot below the hue's), and its ticks.
inline constexpr double kLevelTop = 255;
inline constexpr double kLevelStep = 51;

// The shaded band of the Lange window on the hue axis.
inline constexpr double kBandLow = kLangeLowHue;
inline constexpr double kBandHigh = kLangeHighHue;

namespace ChartNames {
inline constexpr char kTimeAxis[] = "Время от старта";
inline constexpr char kHueAxis[] = "Оттенок пробы, °";
inline constexpr char kLevelAxis[] = "Уровень, 0–255";
inline constexpr char kLevelAxisShort[] = "Уровень";
inline constexpr char kHue[] = "Оттенок пробы";
inline constexpr char kWhite[] = "Белый";
inline constexpr char kBlack[] = "Чёрный";
inline constexpr char kInterpolation[] = "Интерполяция";
inline constexpr char kLangePoint[] = "Точка Ланга";
inline constexpr char kNormalisedHue[] = "Оттенок (по эталонам)";
// The mark on the time axis where the light changed.
inline constexpr char kLighting[] = "Освещение";
inline constexpr char kDeltaEAxis[] = "ΔE00 к эталону";
inline constexpr char kDeltaE[] = "ΔE00 к эталону";
inline constexpr char kThreshold[] = "Порог ΔE00";
inline constexpr char kMatch[] = "Совпадение с эталоном";
// The sample's temperature, on the lower plot's own right-hand axis.
inline constexpr char kTemperature[] = "Температура";
inline constexpr char kTemperatureAxis[] = "Температура, °C";
// The mark where the operator saw the sample match the standard.
inline constexpr char kVisual[] = "глаз";
} // namespace ChartNames

// "Зона Ланга 21–29°"
inline QString BandName()
{
    return QStringLiteral("Зона Ланга ") + LangeBandText();
}

namespace ChartColours {
// Every colour drawn at once on the two plots is its own, ΔE00 ten at least from any other
// (the band by its edge), so no curve is taken for another.
inline const QColor kHue(0x5b, 0x2a, 0x86);
inline const QColor kBand(250, 128, 114, 110);
inline const QColor kBandEdge(230, 100, 90);
inline const QColor kLange(0x8b, 0x00, 0x00);
inline const QColor kChannels[3]
    = { QColor(0xe4, 0x1a, 0x1c), QColor(0x4d, 0xaf, 0x4a), QColor(0x1f, 0x3f, 0xbf) };
inline const QColor kWhite(0xa0, 0xa0, 0xa0);
inline const QColor kBlack(0x20, 0x20, 0x20);
inline const QColor kLabelBox(255, 255, 255, 225);
inline const QColor kNorm(0x1f, 0x6f, 0x3f);
inline const QColor kNormalisedHue(0x00, 0x8a, 0x8a);
inline const QColor kLighting(0xc9, 0xa0, 0x00);
inline const QColor kDeltaE(0xff, 0x7f, 0x0e);
inline const QColor kThreshold(0xb3, 0x59, 0x00);
inline const QColor kMatch(0x17, 0xbe, 0xcf);
inline const QColor kTemperature(0xd9, 0x5f, 0x02);
inline const QColor kVisual(0xff, 0x00, 0xff);
// The tubes' curves, tube 1's first (the hue's own).
inline const QColor kCurves[] = { kHue, QColor(0x00, 0x72, 0xb2), QColor(0x00, 0x9e, 0x73),
    QColor(0xe7, 0x29, 0x8a), QColor(0x8c, 0x56, 0x4b), QColor(0x4d, 0x4d, 0x00) };
// Scans compared: drawn with the band and the norm alone, so the tubes' colours and those of
// the curves a compare does not show serve them.
inline const QColor kCompared[] = { kCurves[0], kCurves[1], kCurves[2], kCurves[3], kCurves[4],
    kCurves[5], kDeltaE, kMatch, kChannels[0], kChannels[2] };
} // namespace ChartColours

// Compared scan i's colour (i from 0); past the palette's count the colours come round again,
// dashed.
QColor ComparedColour(int i);
Qt::PenStyle ComparedStyle(int i);
inline constexpr int kComparedColours = int(std::size(ChartColours::kCompared));

// Tube n's curve (n from 1): its colour of the palette and its name, "Проба n".
QColor TubeColour(int tube);
QString TubeName(int tube);

// A reading's elapsed time on the time axis.
double ChartMinutes(int64_t ms);

// The hue corrected by the references on the hue axis, on the side of the wrap ChartHue takes.
double ChartNormalisedHue(double hue);

// A reference card as one trace: the mean of its channels.
double ReferenceLevel(ColorTriple card);

// The Lange point's label: "Точка Ланга: HH:mm:ss\nпо интерполяции: HH:mm:ss,d"; empty
// while there is none.
QString LangeLabelText(const LangeTime& lange);

// Tube n's Lange label where several tubes are drawn: "Проба n: HH:mm:ss\nпо интерполяции:
// HH:mm:ss,d"; empty while there is none.
QString TubeLangeLabelText(int tube, const LangeTime& lange);

// Boxes moved apart: each in its turn keeps its place unless it overlaps one placed before it,
// then goes to the nearest place above or below (else left or right of) the others where it
// overlaps none, inside area. A box with no such place keeps its own.
std::vector<QRectF> SpreadLabels(const QRectF& area, std::vector<QRectF> boxes);

// The top left of the Lange label's box of size box: up and to the left of the point, where a
// rising curve has not been (it comes from below left and goes on to the right), else below
// and to the right; always inside the plot area.
QPointF LangeLabelPlace(const QRectF& plotArea, QPointF point, QSizeF box);
