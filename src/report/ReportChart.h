#pragma once

#include "scan/ScanSession.h"

#include <vector>

class QPainter;
class QRectF;

// The report's chart drawn into target (in points) with the painter alone: the hue line over
// the shaded Lange band, the Lange point with its label and its interpolated time, the white
// and black references on a right axis 0-255, the legend below. The axes grow as the
// window's chart grows them. Without references (readings read back from a protocol, which
// keeps none) their traces and legend entries are left out.
void PaintReportChart(QPainter& painter, const QRectF& target,
    const std::vector<ScanReading>& readings, bool references = true);
