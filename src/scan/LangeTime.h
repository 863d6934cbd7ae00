#pragma once

#include "scan/LangeWindow.h"
#include "scan/ScanSession.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The interpolation puts the end point where the hue crosses the Lange window's lower edge.

// The hue as the chart draws it: hues from 180 up count below zero, so the path from violet
// through 360 to salmon is one rising line.
int32_t ChartHue(int32_t hue360);

// Tenths of a second of a whole-millisecond time: to the nearest tenth, an exact half to the
// even tenth (1250 ms gives 12, 1350 ms gives 14).
int64_t MsToTenths(int64_t ms);

// One reading as the interpolation sees it: its elapsed time in whole milliseconds and its
// unrounded hue as the chart counts it (on the same side of the wrap as ChartHue(Hue360)).
struct HuePoint
{
    int64_t Ms = 0;
    double Hue = 0;
};

// The reading's time and chart hue. Its unrounded hue stands only when it lies within half a
// degree of Hue360 (and the half thousandth it is kept to); otherwise the hue is not known to
// a fraction (a protocol with Hue360 alone) and Hue360 stands in.
HuePoint HuePointOf(const ScanReading& reading);

// The time of the Lange reading k in tenths of a second, where the unrounded hue crosses
// kLangeEdgeHue: t(k-1) + (edge - h(k-1)) / (h(k) - h(k-1)) * (t(k) - t(k-1)) to the nearest
// millisecond, kept between t(k-1) and t(k), and rounded as MsToTenths rounds; t(k) itself
// when there is no reading before k, or h(k-1) is not below the edge, or h(k) is below it (a
// reading outside the window carries no crossing).
int64_t InterpolatedLangeTenths(const std::optional<HuePoint>& before, HuePoint lange);

// A scan's Lange reading (the one marked LangeNow) and its interpolated time.
struct LangeTime
{
    bool Found = false;
    size_t Index = 0; // of the Lange reading
    int64_t ReadingMs = 0; // its elapsed time, shown "HH:mm:ss" as in T3 and the records
    int64_t Tenths = 0; // the interpolated time
    bool Interpolated = false; // between the reading before and the Lange reading
    std::optional<HuePoint> Before;
    HuePoint At;
};

// The Lange reading at index with its time and hue, and the reading before it (none for the
// scan's first reading, or when the hues are not known).
LangeTime LangeTimeAt(size_t index, const std::optional<HuePoint>& before, HuePoint at);

// hueKnown false: the readings carry no hue (a protocol without it), so t = t(k).
LangeTime FindLangeTime(const std::vector<ScanReading>& readings, bool hueKnown = true);

// "HH:mm:ss", the locale's decimal separator and the tenth: "00:01:03,4" in a Russian
// locale; ":" is the regional time separator, the hours count on past 23.
QString TenthsText(int64_t tenths, const QLocale& locale = QLocale::system());
// "HH:mm:ss,d" with a decimal comma whatever the locale, for text that programs read back
// (scan.ini, the analysis's last line); ":" is the locale's time separator.
QString TenthsCommaText(int64_t tenths, const QLocale& locale = QLocale::system());
