/*
 * Paints the icon with QPainter at whatever size is asked, scaling every measure from that size,
 * and gathers seven such drawings into one QIcon.
 */
#include "icon/AppIcon.h"

#include <QPainter>
#include <QPixmap>

QImage AppIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const qreal line = qMax<qreal>(1.0, s / 32);
    p.setPen(QPen(QColor(60, 60, 60), line));
    p.setBrush(QColor(236, 233, 216));
    p.drawRoundedRect(QRectF(line / 2, line / 2, s - line, s - line), s / 8, s / 8);
    const QColor swatches[] = { QColor(255, 255, 255), QColor(232, 142, 112), QColor(20, 20, 20) };
    // At size 32 line is 1 and w is 28 / 3, about 9.33: the swatches start at 1.5, 11.33 and
    // 21.17, each 8.83 wide, so the last ends at 30, inside the frame.
    const qreal w = (s - 4 * line) / 3;
    for (int i = 0; i < 3; ++i) {
        p.setBrush(swatches[i]);
        const qreal height = i == 1 ? s * 0.72 : s * 0.5;
        p.drawRect(QRectF(line * 1.5 + i * (w + line / 2), (s - height) / 2, w - line / 2, height));
    }
    p.end();
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : { 16, 24, 32, 48, 64, 96, 128 })
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}
