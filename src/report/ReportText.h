#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Text on the report's pages, where one unit is one point. Fonts are sized in quarter points
// and drawn with the painter scaled down by four, so that text at 7 to 9 points gets fine
// glyph positions instead of whole-point ones.
inline constexpr double kFontScale = 4;

QFont ReportFont(double points, bool bold = false, bool fixed = false);

void DrawText(QPainter& p, const QRectF& rect, int flags, const QString& text, const QFont& font);

// The height of text wrapped at width, in points.
double TextHeight(const QString& text, const QFont& font, double width);

// The size of text set on one line (or on its own lines at '\n'), in points.
QSizeF TextSize(const QString& text, const QFont& font);
