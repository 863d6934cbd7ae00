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
} // namespace ChartNames

// "Зона Ланга 21–29°"
inline QString BandName()
{
    return QStringLiteral("Зона Ланга ") + LangeBandText();
}

namespace ChartColours {
inline const QColor kHue(0x5b, 0x2a, 0x86);
inline const QColor kBand(250, 128, 114, 110);
inline const QColor kBandEdge(230, 100, 90);
inline const QColor kLange(0xc0, 0x10, 0x10);
inline const QColor kChannels[3]
    = { QColor(210, 40, 40), QColor(30, 150, 50), QColor(40, 80, 220) };
inline const QColor kWhite(130, 130, 130);
inline const QColor kBlack(30, 30, 30);
inline const QColor kLabelBox(255, 255, 255, 225);
inline const QColor kNorm(0x1f, 0x6f, 0x3f);
inline const QColor kNormalisedHue(0x00, 0x8a, 0x8a);
inline const QColor kLighting(0xd0, 0x6a, 0x00);
inline const QColor kDeltaE(0xd0, 0x70, 0x10);
// Curves side by side (the tubes of one scan, scans compared), apart at a glance; the first is
// the hue's own.
inline const QColor kCurves[] = { kHue, QColor(0xd9, 0x5f, 0x02), QColor(0x1b, 0x9e, 0x77),
    QColor(0x29, 0x6f, 0xc4), QColor(0xe7, 0x29, 0x8a), QColor(0x66, 0xa6, 0x1e),
    QColor(0xa6, 0x76, 0x1d), QColor(0x66, 0x66, 0x66) };
} // namespace ChartColours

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

// The top left of the Lange label's box of size box: up and to the left of the point, where a
// rising curve has not been (it comes from below left and goes on to the right), else below
// and to the right; always inside the plot area.
QPointF LangeLabelPlace(const QRectF& plotArea, QPointF point, QSizeF box);
