#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

// The Lange window: the salmon standard's hues, 21 to 29 whole degrees (above 20 and below
// 30). Its edges, its test and its texts live here alone.
inline constexpr int32_t kLangeLowHue = 21;
inline constexpr int32_t kLangeHighHue = 29;
// The lowest unrounded hue that rounds into the window: the edge the interpolation crosses.
inline constexpr double kLangeEdgeHue = kLangeLowHue - 0.5;

// Hue360 inside the Lange window.
constexpr bool IsLangeHue(int32_t hue360)
{
    return hue360 >= kLangeLowHue && hue360 <= kLangeHighHue;
}

// "21–29°", the window as texts name it.
inline QString LangeBandText()
{
    return QStringLiteral("%1–%2°").arg(kLangeLowHue).arg(kLangeHighHue);
}

// "20.5°" ("20,5°" in a Russian locale), the edge the interpolation crosses.
inline QString LangeEdgeText(const QLocale& locale = QLocale::c())
{
    return locale.toString(kLangeEdgeHue, 'f', 1) + u'°';
}
