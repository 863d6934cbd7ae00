/*
 * Presents the agreement figures as a PDF and the pairs behind them as CSV. AgreementReportPdf
 * computes the figures once, and its callback then paints downwards from the title through the
 * label and value rows to two plots, with y as the running position. Plot scales its own data and
 * draws inside the box it is given. Box sizes are fractions of the page width, while fonts are set
 * in points.
 */
#include "report/AgreementReport.h"

#include "report/ScanReport.h"

#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace {

const QLocale kRu(QLocale::Russian);

// One decimal in the Russian format: 12.34 becomes "12,3 с".
QString Seconds(double s)
{
    return kRu.toString(s, 'f', 1) + QStringLiteral(" с");
}

QString Optional(const std::optional<double>& s)
{
    return s ? Seconds(*s) : QStringLiteral("—");
}

QFont Font(double points, bool bold = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The extent of the values along one axis. Take only widens it, so both ends have to start at a
// real value; starting from 0 would force 0 into the plot.
struct Range
{
    double Low = 0;
    double High = 1;
    void Take(double v)
    {
        Low = std::min(Low, v);
        High = std::max(High, v);
    }
};

// A plot of points in box: axes with their ranges written at the ends, lines across at ys, the
// identity line where asked.
void Plot(QPainter& p, const QRectF& box, const QString& title, const QString& xName,
    const QString& yName, const std::vector<QPointF>& points, const std::vector<double>& ys,
    bool identity)
{
    Range x { points.empty() ? 0 : points[0].x(), points.empty() ? 1 : points[0].x() };
    Range y { points.empty() ? 0 : points[0].y(), points.empty() ? 1 : points[0].y() };
    for (const QPointF& q : points) {
        x.Take(q.x());
        y.Take(q.y());
    }
    // The horizontal lines widen the y range too, so the bias and the limits stay visible when no
    // point lies near them.
    for (double v : ys)
        y.Take(v);
    // Both axes get the union of the two ranges, which makes the identity line run from corner to
    // corner. With x from 50 to 70 and y from 55 to 80, both become 50 to 80.
    if (identity) {
        x.Take(y.Low);
        x.Take(y.High);
        y = x;
    }
    // A margin of a tenth each side, and room where all values are one.
    for (Range* r : { &x, &y }) {
        // The minimum of 1 also keeps the range from being zero, which would make the mapping
        // below divide by zero: a single value of 60 gives 59 to 61.
        const double pad = std::max((r->High - r->Low) / 10, 1.0);
        r->Low -= pad;
        r->High += pad;
    }
    // One unit is a sixtieth of the box's width. The margins hold the y numbers and name on the
    // left, the title above, and the x numbers and name below; a square box of 60 units leaves a
    // plotting area of 50 by 50.
    const double unit = box.width() / 60;
    const QRectF area = box.adjusted(unit * 8, unit * 4, -unit * 2, -unit * 6);
    // Maps data values to page coordinates. The painter's y grows downwards, so the height is
    // subtracted from the bottom: y.Low lands on the lower edge and y.High on the upper one.
    const auto at = [&](double vx, double vy) {
        return QPointF(area.left() + (vx - x.Low) / (x.High - x.Low) * area.width(),
            area.bottom() - (vy - y.Low) / (y.High - y.Low) * area.height());
    };
    p.setFont(Font(9, true));
    p.drawText(QRectF(box.left(), box.top(), box.width(), unit * 4), Qt::AlignCenter, title);
    p.setPen(QPen(Qt::black, unit / 8));
    p.drawRect(area);
    p.setFont(Font(8));
    p.drawText(QRectF(area.left(), area.bottom() + unit, area.width(), unit * 2.5), Qt::AlignLeft,
        kRu.toString(x.Low, 'f', 0));
    p.drawText(QRectF(area.left(), area.bottom() + unit, area.width(), unit * 2.5), Qt::AlignRight,
        kRu.toString(x.High, 'f', 0));
    p.drawText(QRectF(area.left(), area.bottom() + unit * 3, area.width(), unit * 2.5),
        Qt::AlignCenter, xName);
    p.drawText(QRectF(box.left(), area.top(), unit * 7.5, unit * 2.5), Qt::AlignRight,
        kRu.toString(y.High, 'f', 0));
    p.drawText(QRectF(box.left(), area.bottom() - unit * 2.5, unit * 7.5, unit * 2.5),
        Qt::AlignRight, kRu.toString(y.Low, 'f', 0));
    // The origin is moved to the middle of the left margin and turned a quarter, so the text's
    // rectangle is as wide as the area is high. The restore has to come before the points, which
    // are placed in unrotated coordinates.
    p.save();
    p.translate(box.left() + unit * 2, area.center().y());
    p.rotate(-90);
    p.drawText(
        QRectF(-area.height() / 2, -unit * 2, area.height(), unit * 2.5), Qt::AlignCenter, yName);
    p.restore();
    // From here on, drawing is confined to the frame, so thick lines and dots cannot run over the
    // labels.
    p.setClipRect(area);
    p.setPen(QPen(QColor(0xb3, 0x59, 0x00), unit / 6, Qt::DashLine));
    for (double v : ys)
        p.drawLine(at(x.Low, v), at(x.High, v));
    if (identity) {
        p.setPen(QPen(Qt::darkGray, unit / 6, Qt::DashLine));
        p.drawLine(at(x.Low, x.Low), at(x.High, x.High));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5b, 0x2a, 0x86));
    for (const QPointF& q : points)
        p.drawEllipse(at(q.x(), q.y()), unit * 0.6, unit * 0.6);
    // The painter is shared, so the clip and the brush are undone for whoever draws next. The
    // black pen matters as well: the next plot writes its title before it sets a pen, and with
    // NoPen the text would not show.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
}

} // namespace

QByteArray AgreementReportPdf(const AgreementReportInput& in)
{
    const AgreementFigures f = AgreementOf(in.Pairs);
    return A4Pdf(
        QStringLiteral("Согласие прибора с визуальным определением"), 300, [&](QPdfWriter& writer) {
            QPainter p(&writer);
            const double width = writer.width();
            const double line = width / 38;
            double y = 0;
            p.setFont(Font(14, true));
            p.drawText(QRectF(0, y, width, line * 1.5), Qt::AlignLeft,
                QStringLiteral("Согласие прибора с визуальным определением"));
            y += line * 1.8;
            p.setFont(Font(10));
            // Draws one label and value pair and moves y below it. The value may wrap, so its
            // measured height plus a fifth of a line is used when that exceeds one line. The
            // regular font has to be set back before boundingRect, which measures with the
            // painter's current font.
            const auto row = [&](const QString& label, const QString& value) {
                p.setFont(Font(10, true));
                p.drawText(
                    QRectF(0, y, width * 0.45, line), Qt::AlignLeft | Qt::TextWordWrap, label);
                p.setFont(Font(10));
                const QRectF rect(width * 0.45, y, width * 0.55, line * 3);
                const QRectF used = p.boundingRect(rect, Qt::AlignLeft | Qt::TextWordWrap, value);
                p.drawText(rect, Qt::AlignLeft | Qt::TextWordWrap, value);
                y += std::max(line, used.height() + line * 0.2);
            };
            row(QStringLiteral("Выборка"), in.Scope);
            row(QStringLiteral("Пар (прибор и глаз)"), QString::number(f.Pairs));
            row(QStringLiteral("Смещение (прибор − глаз)"), Seconds(f.Bias));
            // The interval's two ends are set together in AgreementOf, so testing one is enough to
            // read both; the same holds for the limits.
            row(QStringLiteral("95 % доверительный интервал смещения"),
                f.BiasLow ? QStringLiteral("%1 … %2").arg(Seconds(*f.BiasLow), Seconds(*f.BiasHigh))
                          : QStringLiteral("— (нужны две пары)"));
            row(QStringLiteral("СКО разностей"), Optional(f.Sd));
            row(QStringLiteral("95 % границы согласия"),
                f.LimitLow
                    ? QStringLiteral("%1 … %2").arg(Seconds(*f.LimitLow), Seconds(*f.LimitHigh))
                    : QStringLiteral("—"));
            // An empty value means that no group had two determinations, which is written out in
            // words instead of showing zeros.
            const auto repeat = [](const std::optional<Repeatability>& r) {
                return r ? QStringLiteral("s = %1, r = %2 (групп параллельных: %3)")
                               .arg(Seconds(r->S), Seconds(r->R))
                               .arg(r->Groups)
                         : QStringLiteral("нет параллельных определений");
            };
            row(QStringLiteral("Повторяемость прибора"), repeat(f.Instrument));
            row(QStringLiteral("Повторяемость визуальная"), repeat(f.Eye));
            const auto minutes
                = [](double value) { return kRu.toString(value, 'f', 2) + QStringLiteral(" мин"); };
            const auto& c = in.Criteria;
            // The criteria are printed in the minutes they were given in, unlike the measured
            // figures above, and a criterion that is not set is named as such.
            QStringList criteria;
            criteria << (c.MaxBiasMinutes
                    ? QStringLiteral("смещение не больше %1").arg(minutes(*c.MaxBiasMinutes))
                    : QStringLiteral("смещение не задано"));
            criteria << (c.MaxLimitsMinutes ? QStringLiteral("границы согласия не шире ±%1")
                                                  .arg(minutes(*c.MaxLimitsMinutes))
                                            : QStringLiteral("границы согласия не заданы"));
            row(QStringLiteral("Критерии лаборатории"), criteria.join(QStringLiteral("; ")));
            const QString conclusion = AgreementConclusion(f, in.Criteria);
            // AgreementConclusion returns an empty text only when neither criterion is set.
            row(QStringLiteral("Заключение"),
                conclusion.isEmpty() ? QStringLiteral("не выносится: критерии не заданы")
                                     : conclusion);
            y += line;
            std::vector<QPointF> bland;
            std::vector<QPointF> scatter;
            for (const AgreementPair& pair : in.Pairs) {
                // An instrument reading of 64 against an eye reading of 60 becomes (62, 4) here,
                // mean against difference, and (60, 64) in the scatter plot.
                bland.push_back({ (pair.Instrument + pair.Eye) / 2, pair.Instrument - pair.Eye });
                scatter.push_back({ pair.Eye, pair.Instrument });
            }
            // The bias line is there even for a single pair; the limits join it from two pairs on.
            std::vector<double> lines { f.Bias };
            if (f.LimitLow)
                lines.insert(lines.end(), { *f.LimitLow, *f.LimitHigh });
            // Two square plots side by side: each gives up half a line of width, and the right one
            // is set against the right edge, which leaves a gap of one line between them.
            const double plot = width / 2 - line / 2;
            Plot(p, QRectF(0, y, plot, plot), QStringLiteral("Бланд — Альтман"),
                QStringLiteral("среднее прибора и глаза, с"), QStringLiteral("прибор − глаз, с"),
                bland, lines, false);
            // There are no horizontal lines here; points on the identity line are pairs where both
            // readings agree.
            Plot(p, QRectF(width - plot, y, plot, plot), QStringLiteral("Прибор и глаз"),
                QStringLiteral("глаз, с"), QStringLiteral("прибор, с"), scatter, {}, true);
        });
}

QByteArray AgreementPairsCsv(const std::vector<AgreementPair>& pairs)
{
    // The column order has to match the order in which the loop below joins the fields.
    QByteArray csv = "scan,group,instrument_s,eye_s,difference_s,mean_s\r\n";
    // QByteArray::number writes a decimal point whatever the locale, so a number cannot contain
    // the comma that separates the fields.
    const auto number = [](double v) { return QByteArray::number(v, 'f', 1); };
    const auto quoted = [](const QString& text) {
        // A spreadsheet runs a cell that starts so; an apostrophe keeps it text.
        QString q
            = !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text[0]) ? u'\'' + text : text;
        // Inner quotes are doubled, so a"b goes out as "a""b", and commas or line breaks inside
        // the outer quotes stay part of the cell.
        q.replace(u'"', QStringLiteral("\"\""));
        return '"' + q.toUtf8() + '"';
    };
    // The difference and the mean are rounded from the full values, not from the printed ones:
    // 10.04 and 9.96 both print as 10.0, yet their difference prints as 0.1.
    for (const AgreementPair& p : pairs)
        csv += quoted(p.Scan) + ',' + quoted(p.Group) + ',' + number(p.Instrument) + ','
            + number(p.Eye) + ',' + number(p.Instrument - p.Eye) + ','
            + number((p.Instrument + p.Eye) / 2) + "\r\n";
    return csv;
}
