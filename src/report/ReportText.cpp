/*
 * Sets and measures the report's text at kFontScale times its size and brings the results back to
 * points, so that sizes measured here match what DrawText draws.
 */
#include "report/ReportText.h"

#include <QFontMetricsF>
#include <QPainter>

QFont ReportFont(double points, bool bold, bool fixed)
{
    QFont font(fixed ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
    // Cut to whole quarter points: 8 gives 32, and 7.3 would give 29.
    font.setPixelSize(int(points * kFontScale));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void DrawText(QPainter& p, const QRectF& rect, int flags, const QString& text, const QFont& font)
{
    p.save();
    p.setFont(font);
    p.scale(1 / kFontScale, 1 / kFontScale);
    // The rectangle grows by the factor the painter shrinks by, so the text lands in rect.
    const QRectF scaled(rect.topLeft() * kFontScale, rect.size() * kFontScale);
    p.drawText(scaled, flags, text);
    p.restore();
}

double TextHeight(const QString& text, const QFont& font, double width)
{
    const QFontMetricsF metrics(font);
    const QRectF box = metrics.boundingRect(
        QRectF(0, 0, width * kFontScale, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text);
    return box.height() / kFontScale;
}

QSizeF TextSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, text).size()
        / kFontScale;
}
