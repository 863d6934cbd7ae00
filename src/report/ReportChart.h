#pragma once

#include "scan/StandardTube.h"

#include "scan/ScanSession.h"

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;
class QRectF;

// The report's chart drawn into target (in points) with the painter alone: the hue line over
// the shaded Lange band, the Lange point with its label and its interpolated time, and below
// it, on the same time axis (mm:ss), R, G, B and the white and black references on a plot of
// their own, 0-255; the norm (minutes, 0: none) as a line across both, and so the time the
// light changed (none: it did not) with its mark; the legend below. The
// axes grow as the window's chart grows them. Without references (readings read back from a
// protocol, which keeps none) their traces and legend entries are left out. The Lange point is
// the scan's end point: the standard's match where standard decides. tubes: tubes 2…N's
// readings (tube n's at [n - 2]), each hue line in its colour of the palette with its end point
// marked, the legend naming every tube's line "Проба n"; none: the chart of one tube. visual:
// the end points by eye (tube n's at [n - 1]), each a line up the hue plot labelled "глаз"
// ("глаз n" beside further tubes), as the chart window marks them.
void PaintReportChart(QPainter& painter, const QRectF& target,
    const std::vector<ScanReading>& readings, bool references = true, int32_t normMinutes = 0,
    const StandardChoice& standard = {}, std::optional<int64_t> lightingMs = std::nullopt,
    const std::vector<std::vector<ScanReading>>& tubes = {},
    const std::vector<std::optional<VisualMatch>>& visual = {});
