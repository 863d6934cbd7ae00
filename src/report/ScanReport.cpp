/*
 * Turns the data of a finished scan into a paginated A4 PDF and stores it in the scan folder.
 * ReportInputFor gathers a live session's data into a ScanReportInput, and ReportSummary,
 * ResultBlock and TubeRows turn that input into labelled text. PaintReport lays the text, chart,
 * picture, readings table and signatures out from the top down through one PageCursor. It runs the
 * same layout twice, first without a painter to count the pages and then with one to draw them, so
 * a step must move the cursor alike whether or not it draws. ReportPdf wraps this in a PDF writer,
 * and WriteReportFile and WriteReportVersion put the bytes on disk and report failures as
 * RecordError.
 */
#include "report/ScanReport.h"

#include "app/AppNames.h"
#include "measure/Measure.h"
#include "platform/DurableFile.h"
#include "platform/RegularFile.h"
#include "report/ChartLook.h"
#include "report/ReportChart.h"
#include "report/ReportText.h"
#include "scan/LangeTime.h"
#include "scan/LangeWindow.h"
#include "scan/Lighting.h"
#include "scan/ProtocolFile.h"
#include "scan/RecordFiles.h"
#include "scan/Records.h"
#include "scan/ScanIni.h"
#include "scan/ScanResult.h"
#include "scan/ScanStep.h"
#include "scan/StandardMatch.h"
#include "scan/TimeText.h"
#include "scan/Verdict.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace {

const QString kReportAction = QStringLiteral("Не удалось записать отчёт");
// Stands wherever a value is empty or unknown, so that a line or a table cell is not left blank.
const QString kDash = QStringLiteral("—");

QString Time(int64_t ms, const QLocale& locale)
{
    return FormatTime(u"HH:mm:ss", ms, locale);
}

// Seconds to the millisecond with the locale's decimal separator: the readings' own times,
// from which the interpolation can be done again by hand.
QString Seconds(int64_t ms, const QLocale& locale)
{
    // The remainder is padded to three digits, without which 83007 ms would read as 83,7 instead
    // of 83,007.
    return QString::number(ms / 1000) + locale.decimalPoint()
        + QString::number(ms % 1000).rightJustified(3, u'0');
}

// "R 228–231, G 227–230, B 225–229": the lowest and highest reading of each channel.
QString Spread(const std::vector<ScanReading>& readings, ColorTriple ScanReading::*which)
{
    // front() below needs at least one reading, so an empty scan leaves here with the dash.
    if (readings.empty())
        return kDash;
    // Both bounds start from the first reading and each channel is then widened on its own, so the
    // low R, G and B may come from three different readings. The member pointer lets one function
    // serve the white and the black reference.
    ColorTriple low = readings.front().*which;
    ColorTriple high = low;
    for (const ScanReading& r : readings) {
        const ColorTriple c = r.*which;
        low = { std::min(low.R, c.R), std::min(low.G, c.G), std::min(low.B, c.B) };
        high = { std::max(high.R, c.R), std::max(high.G, c.G), std::max(high.B, c.B) };
    }
    const auto range = [](const char* name, int a, int b) {
        return QStringLiteral("%1 %2–%3").arg(QLatin1String(name)).arg(a).arg(b);
    };
    return range("R", low.R, high.R) + QStringLiteral(", ") + range("G", low.G, high.G)
        + QStringLiteral(", ") + range("B", low.B, high.B);
}

// Explains how the Lange time was interpolated, or why it was not. The two readings are printed
// with milliseconds and three decimals of hue so that the arithmetic can be repeated by hand.
QString LangeInterpolationText(const LangeTime& t, const QLocale& locale)
{
    // An interpolated time is taken to carry its earlier reading: Before is dereferenced here
    // without a check of its own.
    if (t.Interpolated)
        return QStringLiteral("к %1 между отсчётами %2 с (%3°) и %4 с (%5°)")
            .arg(LangeEdgeText(locale))
            .arg(Seconds(t.Before->Ms, locale))
            .arg(locale.toString(t.Before->Hue, 'f', 3))
            .arg(Seconds(t.At.Ms, locale))
            .arg(locale.toString(t.At.Hue, 'f', 3));
    // Without an earlier reading there is nothing to interpolate from. This test has to precede
    // the last return, which reads Before's hue.
    if (!t.Before)
        return QStringLiteral("нет: отсчёт Ланга — первый отсчёт сканирования");
    return QStringLiteral("нет: предыдущий отсчёт (%1°) не ниже %2")
        .arg(locale.toString(t.Before->Hue, 'f', 3))
        .arg(LangeEdgeText(locale));
}

// The sample's passport, a line of the head for each field filled in.
std::vector<ReportLine> PassportLines(const SamplePassport& p, const QLocale& locale)
{
    // The order here is the order in the report. The label "Температура пробы" is also a key:
    // ReportSummary looks for it to replace the typed value with the thermometer's range, so the
    // two spellings must stay equal. A date of receipt that does not parse is shown as it was
    // entered.
    const std::pair<const char*, QString> fields[] = {
        { "Шифр пробы", p.Id },
        { "Партия", p.Batch },
        { "Оператор", p.Operator },
        { "Температура пробы",
            p.TemperatureTenths
                ? TemperatureText(*p.TemperatureTenths, locale) + QStringLiteral(" °C")
                : QString() },
        { "Лаборатория", p.Laboratory },
        { "Метод", p.Method },
        { "Продукт", p.Product },
        { "Сорт (марка)", p.Grade },
        { "Номер протокола", p.ProtocolNumber },
        { "Дата поступления пробы",
            ParseLabDate(p.SampleReceived).isValid() ? LabDateText(ParseLabDate(p.SampleReceived))
                                                     : p.SampleReceived },
        { "Раствор перманганата", p.Permanganate },
        { "Эталонный раствор", p.StandardSolution },
    };
    std::vector<ReportLine> lines;
    // Empty fields get no line at all, unlike the note in ReportSummary, which falls back to a
    // dash.
    for (const auto& [label, value] : fields)
        if (!value.isEmpty())
            lines.push_back({ QString::fromUtf8(label), value });
    return lines;
}

// "00:03:12 «Цветовая температура, K» 4600 → 5000; …", or "нет".
QString ControlChangesLine(const std::vector<ControlChange>& changes, const QLocale& locale)
{
    QStringList items;
    for (const ControlChange& c : changes)
        items << QStringLiteral("%1 «%2» %3 → %4")
                     .arg(FormatTime(u"HH:mm:ss", c.ElapsedMs, locale), c.Title)
                     .arg(c.From)
                     .arg(c.To);
    return items.isEmpty() ? QStringLiteral("нет") : items.join(QStringLiteral("; "));
}

// The test is made at 20 ± 1 °C: a sample outside it is remarked on, the verdict stands.
QString TemperatureRemark(const SamplePassport& p, const QLocale& locale)
{
    // An unknown temperature gives no remark, the same as one within the tolerance; the empty
    // result is what ReportSummary tests for.
    if (!p.TemperatureTenths || !TemperatureOffStandard(*p.TemperatureTenths))
        return {};
    return QStringLiteral("температура пробы %1 °C вне 20 ± 1 °C")
        .arg(TemperatureText(*p.TemperatureTenths, locale));
}

// "20,1–20,4 °C (среднее 20,2 °C; термометр «…», поверка до …)".
QString ThermometerLine(
    const ScanThermometer& t, const TemperatureSummary& s, const QLocale& locale)
{
    QStringList about;
    // A thermometer without a name is identified by its source.
    const QString name = t.Name.isEmpty() ? t.Source : t.Name;
    about << QStringLiteral("термометр «%1»").arg(name);
    if (t.ValidUntil.isValid())
        about.back() += QStringLiteral(", поверка до ")
            + t.ValidUntil.toString(QStringLiteral("dd.MM.yyyy"));
    // With no values the minimum, maximum and mean mean nothing, so this case is settled before
    // they are formatted.
    if (s.Count == 0)
        return QStringLiteral("не измерена (%1 не дал значений)").arg(about.join(QString()));
    const QString range = CelsiusRangeText(s.Min, s.Max, locale);
    return QStringLiteral("%1 °C (среднее %2 °C; %3)")
        .arg(range, CelsiusText(s.Mean, locale), about.join(QString()));
}

// "Температура вне 20 ± 0,5 °C: 00:03:10–00:04:00, 00:05:00"; empty when it never left.
QString TemperatureOutRemark(
    const ScanThermometer& t, const TemperatureSummary& s, const QLocale& locale)
{
    if (s.OutSpans.empty())
        return {};
    QStringList spans;
    // A span whose two ends are equal comes from a single moment and is printed as one time
    // instead of a range.
    for (const auto& [from, to] : s.OutSpans)
        spans << (from == to ? FormatTime(u"HH:mm:ss", from, locale)
                             : FormatTime(u"HH:mm:ss", from, locale) + QStringLiteral("–")
                    + FormatTime(u"HH:mm:ss", to, locale));
    return QStringLiteral("Температура вне %1 °C: %2")
        .arg(ToleranceText(t, locale), spans.join(QStringLiteral(", ")));
}

// Page geometry in points; the painter is scaled so that one unit is one point.
struct Page
{
    double Width = 0;
    double Height = 0;
};

// The digest's 64 digits are set in a fixed-width font.
bool IsDigest(const ReportLine& line)
{
    // The line under this label may hold a failure text instead of a digest. A SHA-256 in hex is
    // 32 bytes, so 64 characters, and has no spaces; a sentence that happens to be 64 characters
    // long is turned away by its spaces.
    return line.Label.startsWith(QStringLiteral("SHA-256")) && line.Value.size() == 64
        && !line.Value.contains(u' ');
}

// One column of the readings table. Title is UTF-8 that the column does not own, so the text must
// outlive it; a '\n' in it marks where the title may break when the table is too wide. Width is in
// points and is a starting value that MakeTable may raise or lower.
struct Column
{
    const char* Title;
    double Width;
    Qt::Alignment Align;
};

// RowCells returns its cells in exactly this order, one for each entry, so a column added or moved
// here must be added or moved there too. The size of this array is also where the further tubes'
// columns begin, which IsTubeLange relies on. The widths add up to 424 points, and each further
// tube adds at least 44 before any narrowing.
const Column kColumns[] = {
    { "№", 34, Qt::AlignRight },
    { "Время", 58, Qt::AlignRight },
    { "Время, с", 62, Qt::AlignRight },
    { "R", 36, Qt::AlignRight },
    { "G", 36, Qt::AlignRight },
    { "B", 36, Qt::AlignRight },
    { "Оттенок, °", 50, Qt::AlignRight },
    { "Индекс\n|R−G|/B×100", 56, Qt::AlignRight },
    { "Ланга", 56, Qt::AlignRight },
};

constexpr double kTitleSize = 15;
constexpr double kTextSize = 9;
constexpr double kTableSize = 8;
constexpr double kFooterSize = 7;
// The height of one table row in points. Rows are not wrapped, so PaintReadings can test for room
// with this constant alone.
constexpr double kRowHeight = 11;
// Reserved as one block with the gap above it: the chart moves to the next page whole and is not
// split.
constexpr double kChartHeight = 270;
// The summary's value column starts here; the label wraps 6 points short of it so that the two do
// not touch.
constexpr double kLabelWidth = 150;
constexpr double kGap = 10;
constexpr double kPictureHeight = 150;
// Points for one pixel of the patch: 16 pixels at 8 points make a square of 128 points.
constexpr double kPatchZoom = 8;
// The least a picture needs beside the chart: the patch at its whole zoom over its caption's
// line, the frame as tall.
constexpr double kPictureMinHeight = 16 * kPatchZoom + 2 + kTextSize * 1.4;

// The marker's square over the preview, in frame pixels: the preview's 16 x 16 at the
// frame's scale.
QRectF MarkerFrameRect(MarkerPos m, QSize preview, QSize frame)
{
    // The marker is kept in preview pixels and the two axes are scaled separately. With a preview
    // 640 wide and a frame 1280 wide kx is 2, so a marker at 100 lands at 200 and is 32 wide. The
    // preview must not be empty, or this divides by zero; PaintPicture returns before calling it
    // in that case.
    const double kx = double(frame.width()) / preview.width();
    const double ky = double(frame.height()) / preview.height();
    return QRectF(m.Left * kx, m.Top * ky, 16 * kx, 16 * ky);
}

// Text in its colour inside an outline of the opposite lightness, so that it reads on any part
// of the frame; the outline is a path, the text stays text.
void DrawOutlinedText(
    QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& colour)
{
    // Colours lighter than 160 of 255 get a dark outline and the others a white one.
    const QColor halo = colour.lightness() > 160 ? QColor(25, 25, 25) : QColor(Qt::white);
    QPainterPath path;
    // addText places the text by its baseline, not its top, hence the added ascent. The position
    // is multiplied by kFontScale because the font is sized in quarter points and the painter is
    // scaled down to match a few lines below.
    path.addText(
        QPointF(rect.left() * kFontScale, rect.top() * kFontScale + QFontMetricsF(font).ascent()),
        font, text);
    p.save();
    p.scale(1 / kFontScale, 1 / kFontScale);
    // The stroke is centred on the glyph's edge, so about half of its 1.8 points shows outside;
    // the text drawn afterwards covers the inner half. Drawing in the other order would eat into
    // the letters.
    p.setPen(QPen(halo, 1.8 * kFontScale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
    p.setPen(colour);
    DrawText(p, rect, Qt::AlignLeft | Qt::AlignTop, text, font);
}

// Each label's box beside its marker: under it where that is free, else above, right, left,
// then further down or up; free means inside the frame, clear of the labels already placed
// and, where it can be, of the markers' squares.
std::vector<QRectF> PlaceLabels(
    const std::vector<QRectF>& markers, const std::vector<QSizeF>& sizes, const QRectF& frame)
{
    // The least distance in points kept between two labels.
    constexpr double kApart = 1.5;
    // The result runs parallel to markers, one box for each. Earlier markers choose first, so the
    // order of the input decides who gets the better place.
    std::vector<QRectF> placed;
    for (size_t i = 0; i < markers.size(); ++i) {
        const QRectF& m = markers[i];
        const double w = sizes[i].width();
        const double h = sizes[i].height();
        std::vector<QRectF> candidates = {
            { m.center().x() - w / 2, m.bottom() + 1, w, h },
            { m.center().x() - w / 2, m.top() - 1 - h, w, h },
            { m.right() + 2, m.center().y() - h / 2, w, h },
            { m.left() - 2 - w, m.center().y() - h / 2, w, h },
        };
        // Six further steps down and six up, each a label's height plus the gap. With a height of
        // 8 the first step is 9.5 points, the second 19.
        for (int k = 1; k <= 6; ++k) {
            candidates.push_back(candidates[0].translated(0, k * (h + kApart)));
            candidates.push_back(candidates[1].translated(0, -k * (h + kApart)));
        }
        const auto clear = [&](const QRectF& r, bool ofMarkers) {
            if (!frame.contains(r))
                return false;
            for (const QRectF& other : placed)
                if (r.adjusted(-kApart, -kApart, kApart, kApart).intersects(other))
                    return false;
            // The label's own marker is skipped, since the candidates are already set beside it.
            if (ofMarkers)
                for (size_t j = 0; j < markers.size(); ++j)
                    if (j != i && r.intersects(markers[j]))
                        return false;
            return true;
        };
        // If no candidate passes either round, the box under the marker is used even though it may
        // overlap something or leave the frame: a label is drawn in any case.
        QRectF chosen = candidates[0];
        bool found = false;
        // The first round also demands distance from the other markers' squares. The second drops
        // that demand but still keeps labels inside the frame and apart from each other.
        for (const bool ofMarkers : { true, false }) {
            for (const QRectF& c : candidates)
                if (clear(c, ofMarkers)) {
                    chosen = c;
                    found = true;
                    break;
                }
            if (found)
                break;
        }
        placed.push_back(chosen);
    }
    return placed;
}

// The frame scaled to fit box with its markers drawn where they stood, then the sample's
// 16 x 16 patch (the pixels its reading took) enlarged, each with its caption under it. The
// frame's caption takes one line where it stays clear of the patch's, else wraps in the
// frame's column, and the frame gives it the height.
void PaintPicture(QPainter& p, const QRectF& box, const ScanReportInput& in, const QLocale& locale)
{
    const QImage& frame = in.Picture;
    // The picture belongs to this reading: its time goes into the caption and its markers are
    // drawn on the frame. Without readings the caption shows a dash for the time.
    const std::optional<size_t> index = PictureReading(in);
    const QFont caption = ReportFont(kTextSize - 1);
    const double captionLine = kTextSize * 1.4;
    const QString when = index ? Time(in.Readings[*index].ElapsedMs, locale) : kDash;
    const QString frameCaption = in.PictureIsFinding
        ? QStringLiteral("Кадр отсчёта Ланга, %1").arg(when)
        : QStringLiteral("Кадр последнего отсчёта, %1 (точки Ланга нет)").arg(when);
    const QString patchCaption
        = QStringLiteral("Образец: 16 × 16 пикселей кадра, увеличено в %1 раз").arg(kPatchZoom);
    double frameCaptionHeight = captionLine;
    bool wrap = false;
    QRectF area, shown, zoomed, patchCaptionBox;
    double scale = 1;
    // The caption's height decides how tall the frame may be, and the frame's width decides
    // whether the caption must wrap, so the layout is repeated until the height reserved is
    // enough. That height only grows from pass to pass, which keeps the loop from swinging between
    // two layouts, and four passes bound it.
    for (int pass = 0; pass < 4; ++pass) {
        area = QRectF(box.left(), box.top(), box.width(), box.height() - frameCaptionHeight);
        // The frame may take at most 62% of the width, which leaves room for the patch, and keeps
        // its proportions. A 640 × 480 frame in a box of 510 × 150 with 12.6 points for the
        // caption is held by the height: 137.4 / 480 gives a scale of about 0.286 and a width of
        // about 183.
        scale = std::min(area.width() * 0.62 / frame.width(), area.height() / frame.height());
        shown = QRectF(area.left(), area.top(), frame.width() * scale, frame.height() * scale);
        const double patchWidth = box.right() - (shown.right() + 24);
        const double patchCaptionHeight = TextHeight(patchCaption, caption, patchWidth) + 2;
        // The patch stays square and shrinks when its caption wraps to so many lines that the
        // whole zoom no longer fits above it.
        const double side = std::min(16 * kPatchZoom, box.height() - patchCaptionHeight - 2);
        zoomed = QRectF(shown.right() + 24, area.top(), side, side);
        patchCaptionBox
            = QRectF(zoomed.left(), zoomed.bottom() + 2, patchWidth, patchCaptionHeight);
        const QRectF oneLine(
            shown.left(), shown.bottom() + 2, TextSize(frameCaption, caption).width(), captionLine);
        // One line will do while it ends inside the box and does not run into the patch's caption,
        // which stands to the right and may be at the same height.
        wrap = oneLine.right() > box.right() || oneLine.intersects(patchCaptionBox);
        const double need = wrap
            ? std::max(captionLine, TextHeight(frameCaption, caption, zoomed.left() - 6) + 2)
            : captionLine;
        if (need <= frameCaptionHeight)
            break;
        frameCaptionHeight = need;
    }
    // Everything below changes pen, brush and render hints. Both ways out of this method restore
    // the painter, so that the pages after the picture are drawn as before.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(shown, frame);
    p.setPen(Qt::black);
    DrawText(p,
        QRectF(shown.left(), shown.bottom() + 2,
            wrap ? zoomed.left() - 6 - shown.left() : box.width(), frameCaptionHeight),
        Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0), frameCaption, caption);
    const QSize preview = in.Description.Preview;
    // Marker positions are meaningless without a reading to take them from or a preview size to
    // scale them by. The frame and its caption are already drawn and stay; the markers and the
    // patch are left out.
    if (!index || preview.isEmpty()) {
        p.restore();
        return;
    }
    const MarkerSet& markers = in.Readings[*index].Markers;
    struct Mark
    {
        MarkerPos Pos;
        QColor Colour;
        QString Name;
    };
    std::vector<Mark> marks = {
        { markers.Sample, QColor(220, 0, 0), QStringLiteral("проба") },
        { markers.White, QColor(0, 90, 220), QStringLiteral("белый") },
        { markers.Black, QColor(0, 150, 0), QStringLiteral("чёрный") },
    };
    // The further tubes and the standard where they stood at the start, in their curves' colours.
    for (size_t i = 0; i < in.Description.Tubes.size(); ++i)
        marks.push_back({ in.Description.Tubes[i].Marker,
            ChartColours::kCurves[(i + 1) % std::size(ChartColours::kCurves)],
            QStringLiteral("%1").arg(i + 2) });
    if (in.Description.Standard.Enabled)
        marks.push_back(
            { in.Description.Standard.Marker, ChartColours::kDeltaE, QStringLiteral("эталон") });
    const QFont label = ReportFont(kTableSize - 1, true);
    std::vector<QRectF> squares;
    std::vector<QSizeF> sizes;
    for (const Mark& m : marks) {
        const QRectF r = MarkerFrameRect(m.Pos, preview, frame.size());
        // Two scalings follow each other: from preview to frame pixels in MarkerFrameRect, then
        // from frame pixels to points on the page by scale.
        squares.push_back(QRectF(shown.left() + r.left() * scale, shown.top() + r.top() * scale,
            r.width() * scale, r.height() * scale));
        sizes.push_back(TextSize(m.Name, label));
    }
    const std::vector<QRectF> labels = PlaceLabels(squares, sizes, shown);
    for (size_t i = 0; i < marks.size(); ++i) {
        p.setBrush(Qt::NoBrush);
        // A white stroke of 2.2 points goes under the coloured one of 1.2, leaving a rim of half a
        // point on both sides that keeps the square visible on a frame of similar colour.
        p.setPen(QPen(Qt::white, 2.2));
        p.drawRect(squares[i]);
        p.setPen(QPen(marks[i].Colour, 1.2));
        p.drawRect(squares[i]);
    }
    for (size_t i = 0; i < marks.size(); ++i)
        DrawOutlinedText(p, labels[i], marks[i].Name, label, marks[i].Colour);
    // The patch is the block the reading cut, in the frame's own pixels.
    QImage patch = NewPatch();
    // The block is computed from the sample marker and the two sizes and cut from the unscaled
    // frame, not from the picture as shrunk on the page.
    const SourceRect cut = MarkerSourceRect(frame.width(), frame.height(), preview.width(),
        preview.height(), markers.Sample.Left, markers.Sample.Top);
    CutPatch(frame, cut, patch);
    // With smoothing on, the enlarged pixels would blur into each other; without it each stays a
    // flat block of its own colour.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(zoomed, patch);
    p.setPen(QPen(QColor(220, 0, 0), 1));
    p.drawRect(zoomed);
    p.setPen(Qt::black);
    DrawText(
        p, patchCaptionBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, patchCaption, caption);
    p.restore();
}

// The height of one line to sign with its caption, in points. PaintSignatures steps by it and
// SignaturesHeight multiplies by it, so both follow a change here.
constexpr double kSignatureRow = 30;

struct SignatureRow
{
    const char* Label;
    QString Name;
    QString Date;
};

// The lines to sign: the analysis, the review and, once approved, the approval.
std::vector<SignatureRow> SignatureRows(const ScanReportInput& input)
{
    // The analyst's date is left empty to be filled in by hand. The reviewer's row is there even
    // before a review, with whatever name and date the input has.
    std::vector<SignatureRow> rows
        = { { "Анализ выполнил:", input.Description.Passport.Operator, {} },
              { "Проверил:", input.ReviewedBy, input.ReviewedOn } };
    if (!input.ApprovedBy.isEmpty())
        rows.push_back({ "Утвердил:", input.ApprovedBy, input.ApprovedOn });
    return rows;
}

// "Анализ выполнил" and "Проверил" (and "Утвердил" once given): each a line to sign, a name
// (the operator's for the first, the signer's where signed) and a date, a caption under each
// line; then the electronic signatures' lines.
void PaintSignatures(QPainter& p, double top, double width, const ScanReportInput& input)
{
    // Nothing here opens a page: PaintReport has to make sure beforehand that SignaturesHeight
    // fits under top.
    const QFont label = ReportFont(kTextSize, true);
    const QFont text = ReportFont(kTextSize);
    const QFont caption = ReportFont(kFooterSize);
    constexpr double kLabelEnd = 110;
    // The space after the label is shared out as 32% for the signature, 42% for the name and 26%
    // for the date. At a width of 510 the signature ends at 238 and the name at 406.
    const double signEnd = kLabelEnd + (width - kLabelEnd) * 0.32;
    const double nameEnd = kLabelEnd + (width - kLabelEnd) * 0.74;
    constexpr double kSpace = 12;
    double y = top;
    for (const SignatureRow& row : SignatureRows(input)) {
        const double lineY = y + kTextSize * 2;
        DrawText(p, QRectF(0, y, kLabelEnd, lineY - y), Qt::AlignLeft | Qt::AlignBottom,
            QString::fromUtf8(row.Label), label);
        DrawText(p, QRectF(signEnd + kSpace, y, nameEnd - signEnd - kSpace, lineY - y - 1),
            Qt::AlignLeft | Qt::AlignBottom, row.Name, text);
        DrawText(p, QRectF(nameEnd + kSpace, y, width - nameEnd - kSpace, lineY - y - 1),
            Qt::AlignHCenter | Qt::AlignBottom, row.Date, text);
        const std::pair<double, double> spans[] = { { kLabelEnd, signEnd },
            { signEnd + kSpace, nameEnd }, { nameEnd + kSpace, width } };
        const char* captions[] = { "подпись", "фамилия, инициалы", "дата" };
        p.setPen(QPen(Qt::black, 0.6));
        for (size_t i = 0; i < std::size(spans); ++i) {
            p.drawLine(QPointF(spans[i].first, lineY), QPointF(spans[i].second, lineY));
            DrawText(p,
                QRectF(
                    spans[i].first, lineY + 1, spans[i].second - spans[i].first, kFooterSize * 1.6),
                Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(captions[i]), caption);
        }
        y += kSignatureRow;
    }
    for (const QString& line : input.Signatures) {
        // The wrapped height and the half line after it must match SignaturesHeight, which
        // reserves the room for them.
        const double height = TextHeight(line, text, width);
        DrawText(p, QRectF(0, y, width, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
            line, text);
        y += height + kTextSize * 0.5;
    }
}

// The signature block's height: its lines to sign and the electronic signatures under them.
double SignaturesHeight(const ScanReportInput& input, double width)
{
    // Mirrors the steps of PaintSignatures without drawing. If the two drift apart, the block can
    // run into the footer or be sent to a new page needlessly.
    double height = kSignatureRow * double(SignatureRows(input).size());
    const QFont text = ReportFont(kTextSize);
    for (const QString& line : input.Signatures)
        height += TextHeight(line, text, width) + kTextSize * 0.5;
    return height;
}

} // namespace

// Hashes the protocol as it is on disk at the moment of the call, so it belongs after the last
// write to that file. A missing folder name or a missing file returns the digest untouched, while
// a file that is there but cannot be read is marked Unreadable with the reason, so the report can
// tell the two apart.
ProtocolDigest DigestProtocol(const QString& scanDir)
{
    ProtocolDigest digest;
    if (scanDir.isEmpty())
        return digest;
    // Read from the scan folder as the records are written: the protocol and the folder
    // are no links, and what stands there is a regular file of a protocol's size.
    constexpr int kLinkFree = 2;
    const RegularFile::Contents file
        = RegularFile::Read(ProtocolPath(scanDir), kMaxProtocolSize, kLinkFree);
    switch (file.Result) {
    case RegularFile::Outcome::Missing:
        return digest;
    case RegularFile::Outcome::Read:
        digest.Is = ProtocolDigest::State::Read;
        digest.Sha256Hex = QCryptographicHash::hash(file.Data, QCryptographicHash::Sha256).toHex();
        return digest;
    // A wrong kind of file, one over kMaxProtocolSize and a failed read share one path: the state
    // is set below and the text in Problem tells them apart.
    case RegularFile::Outcome::NotRegular:
    case RegularFile::Outcome::TooLarge:
    case RegularFile::Outcome::Failed:
        break;
    }
    digest.Is = ProtocolDigest::State::Unreadable;
    digest.Problem = file.Error;
    return digest;
}

// The switch has no default label, so a compiler can warn when ScanEnd gains a value that is not
// handled here; until then such a value yields an empty text.
QString ScanEndText(ScanEnd how, const ScanDescription& d)
{
    switch (how) {
    case ScanEnd::Stopped:
        return QStringLiteral("остановлено кнопкой «Закончить сканирование»");
    case ScanEnd::TimeLimit:
        return QStringLiteral("истекло время сканирования (%1 мин)").arg(d.TimeLimitMinutes);
    case ScanEnd::Lange:
        return QStringLiteral("тест Ланга положительный, остановка при +Ланга");
    case ScanEnd::CameraOff:
        return QStringLiteral("web-камера отключена");
    case ScanEnd::RecordingEnd:
        return QStringLiteral("запись проанализирована до конца");
    case ScanEnd::Shutdown:
        return QStringLiteral("программа завершена по запросу системы");
    case ScanEnd::Interrupted:
        return QStringLiteral("сканирование прервано (программа была аварийно остановлена); "
                              "завершено по его записям");
    }
    return {};
}

namespace {

// Beside the hue window's Lange time: the standard's match (or its closest approach) and which
// of the two is the scan's end point.
std::vector<ReportLine> StandardLines(
    const std::vector<ScanReading>& readings, const StandardChoice& standard, const QLocale& locale)
{
    // The cases are tried from the strongest: a match, then references too alike to judge by, then
    // the closest approach with its ΔE00 and time, and last a scan without any reading of the
    // standard.
    const StandardMatch m = FindStandardMatch(readings, standard.Threshold);
    const QString threshold = locale.toString(standard.Threshold, 'f', 1);
    QString match;
    if (m.Found)
        match = QStringLiteral("%1 (время отсчёта), %2 (по интерполяции), ΔE00 = %3")
                    .arg(Time(m.ReadingMs, locale), TenthsText(m.Tenths, locale),
                        locale.toString(m.DeltaE, 'f', 1));
    else if (m.NotJudged())
        match = QStringLiteral("не оценивается: %1").arg(CardsNotDistinctText(m, locale));
    else if (m.Closest)
        match = QStringLiteral("не достигнуто; наименьшее ΔE00 = %1 в %2")
                    .arg(locale.toString(m.Closest->DeltaE, 'f', 1), Time(m.Closest->Ms, locale));
    else
        match = QStringLiteral("не достигнуто: нет отсчётов эталона");
    // Three rules can set the end point, in this order of precedence: the match with the standard,
    // the card-corrected rule, and the plain hue window. The threshold is named only for the
    // first.
    const QString decides = standard.Decides
        ? QStringLiteral("совпадение с эталоном (ΔE00 не больше %1)").arg(threshold)
        : standard.CardCorrected ? CorrectedRuleText(CorrectedRuleOf(readings, standard), locale)
                                 : QStringLiteral("окно оттенка %1").arg(LangeBandText());
    return { { QStringLiteral("Совпадение с эталоном"), match },
        { QStringLiteral("Метка эталона"),
            QStringLiteral("%1,%2; порог ΔE00 %3")
                .arg(standard.Marker.Left)
                .arg(standard.Marker.Top)
                .arg(threshold) },
        { QStringLiteral("Конечная точка"), decides } };
}

// The operator's end point by eye for the tube and the instrument's against it, where it was
// stamped; tube 1 unnamed in a one-tube scan.
std::vector<ReportLine> VisualLines(const ScanReportInput& in, int tube, const QLocale& locale)
{
    const ScanDescription& d = in.Description;
    // Tubes count from 1. A tube without a stamped time gives no lines, which lets ReportSummary
    // call this for each tube without asking first.
    const std::optional<VisualMatch> eye = VisualMatchOf(d, tube);
    if (!eye)
        return {};
    const QString of = d.Tubes.empty() ? QString() : QStringLiteral(", проба %1").arg(tube);
    const std::vector<ScanReading>& readings
        = tube <= 1 || size_t(tube - 2) >= in.TubeReadings.size()
        ? in.Readings
        : in.TubeReadings[size_t(tube - 2)];
    // The standard tube decides tube 1's end point only; the others have the hue window's.
    const LangeTime instrument = EndPointOf(readings, tube <= 1 ? d.Standard : StandardChoice {});
    QString difference = QStringLiteral("не определена: прибор не нашёл конечную точку");
    if (instrument.Found) {
        // Instrument minus eye, so a plus means that the instrument found the end point later.
        // 1234 tenths against 1200 give 34, printed as +3,4 с with a decimal comma. The sign is
        // added by hand to the absolute value, so that a plus is shown too and zero has no sign.
        const int64_t tenths = instrument.Tenths - eye->Tenths;
        difference = (tenths > 0          ? QStringLiteral("+")
                             : tenths < 0 ? QStringLiteral("−")
                                          : QString())
            + locale.toString(double(std::abs(tenths)) / 10.0, 'f', 1) + QStringLiteral(" с");
    }
    return { { QStringLiteral("Конечная точка (глаз)") + of,
                 QStringLiteral("%1 (%2)").arg(TenthsText(eye->Tenths, locale), eye->Account) },
        { QStringLiteral("Прибор − глаз") + of, difference } };
}

} // namespace

namespace {

// The scan with the report's norm, as the method's result sees it.
ScanDescription JudgedScan(const ScanReportInput& in)
{
    // Works on a copy: the norm chosen for the report replaces the one stored with the scan, and
    // the input itself is left unchanged.
    ScanDescription d = in.Description;
    d.NormMinutes = in.NormMinutes;
    return d;
}

// When true, the summary and the tubes' table point to the result block instead of stating a
// verdict of their own, so that the report does not carry two.
bool InPlay(const ScanReportInput& in)
{
    return MethodInPlay(in.Description);
}

// Where a tube's verdict is given once the method judges its sample.
QString ByMethodText(int tube, const ScanDescription& d)
{
    // Consecutive tubes form one sample. With two parallels tube 3 gives (3 − 1) / 2 + 1 = 2, the
    // second sample. The max keeps a count of zero from dividing by zero and treats each tube as
    // its own sample.
    const int32_t parallels = std::max(d.Parallels, 1);
    return QStringLiteral("по методике: см. «Вывод» пробы %1").arg((tube - 1) / parallels + 1);
}

// The norm the method judges by: its grade's, its one norm or the one typed.
QString MethodNormText(const ScanReportInput& in)
{
    const ScanDescription d = JudgedScan(in);
    ResultRequest request;
    request.Method = MethodOf(d);
    request.Grade = d.Passport.Grade;
    request.TypedNormMinutes = d.NormMinutes;
    // NormOf fills this in when the norm comes from the method. If it stays null the minutes are
    // printed without a source; a grade with an empty name is printed with the source but no
    // grade.
    const MethodGrade* grade = nullptr;
    const int32_t norm = NormOf(request, &grade);
    if (norm <= 0)
        return QStringLiteral("не задана");
    if (!grade)
        return QStringLiteral("%1 мин").arg(norm);
    const QString source = NormSource(request.Method);
    return grade->Name.isEmpty()
        ? QStringLiteral("%1 мин (%2)").arg(norm).arg(source)
        : QStringLiteral("%1 мин (сорт «%2», %3)").arg(norm).arg(grade->Name, source);
}

} // namespace

// Builds the summary in the order it is printed. Lines are found again by their label in two
// places, for the sample's temperature and for the verdict, so changing one of those labels means
// changing its lookup as well. The locale shapes the numbers; the wording is Russian throughout.
std::vector<ReportLine> ReportSummary(const ScanReportInput& in, const QLocale& locale)
{
    const ScanDescription& d = in.Description;
    const int64_t endTenths = MsToTenths(in.EndElapsedMs);
    // The end point decides the verdict; the hue window's time is shown whoever decides.
    const LangeTime endPoint = EndPointOf(in.Readings, d.Standard);
    // When the standard decides, endPoint is the match with it, and the hue window's time has to
    // be worked out separately. Otherwise the two are the same and the readings are not searched
    // again.
    const LangeTime lange = d.Standard.Deciding() ? HueWindowLangeTime(in.Readings) : endPoint;
    std::vector<ReportLine> lines;
    const auto add = [&](const char* label, const QString& value) {
        lines.push_back({ QString::fromUtf8(label), value });
    };
    add("Примечание", d.Note.isEmpty() ? kDash : d.Note);
    for (const ReportLine& line : PassportLines(d.Passport, locale))
        lines.push_back(line);
    std::optional<ScanThermometer> thermometer;
    TemperatureSummary temperatures;
    if (d.Thermometer) {
        // Measured over the scan: the range replaces the one value typed or taken at the start.
        thermometer = JudgedThermometer(d);
        temperatures = SummariseTemperatures(in.Readings, *thermometer);
        const ReportLine line { QStringLiteral("Температура пробы"),
            ThermometerLine(*thermometer, temperatures, locale) };
        // PassportLines may already have added a typed temperature. Its line is overwritten where
        // it stands, keeping its place among the passport's fields; without one the measured line
        // is appended.
        const auto typed = std::find_if(
            lines.begin(), lines.end(), [&](const ReportLine& l) { return l.Label == line.Label; });
        if (typed != lines.end())
            *typed = line;
        else
            lines.push_back(line);
    }
    if (!d.OsUser.isEmpty())
        add("Учётная запись", d.OsUser);
    if (!in.Revision.isEmpty())
        add("Редакция отчёта", in.Revision);
    if (!d.Instrument.isEmpty())
        add("Средство измерения", d.Instrument);
    // The validity is compared with the day the scan started, not with today, so a report made
    // again later gives the same remark.
    if (d.InstrumentValidUntil.isValid())
        add("Проверено до",
            InstrumentLapsed(d.InstrumentValidUntil, d.Start.date())
                ? QStringLiteral("%1; замечание: срок проверки средства измерения истёк")
                      .arg(LabDateText(d.InstrumentValidUntil))
                : LabDateText(d.InstrumentValidUntil));
    add("Дата и время старта",
        d.Start.date().toString(QStringLiteral("dd.MM.yyyy")) + u' '
            + FormatTime(u"HH:mm:ss", d.Start.time().msecsSinceStartOfDay(), locale));
    if (!in.Reanalysis.isEmpty())
        add("Повторный анализ", in.Reanalysis);
    add("Период измерений", QStringLiteral("%1 с").arg(d.PeriodSeconds));
    add("Ограничение времени",
        d.StopOnTime ? QStringLiteral("%1 мин").arg(d.TimeLimitMinutes) : QStringLiteral("нет"));
    add("Остановка при +Ланга", d.StopOnLange ? QStringLiteral("да") : QStringLiteral("нет"));
    add("Источник камеры", CameraText(d).isEmpty() ? kDash : CameraText(d));
    // A scan without stored camera settings gets neither of these lines. The line of changes
    // appears only when the settings were held, where "нет" then says that none changed.
    if (!d.Controls.isEmpty()) {
        add("Настройки камеры",
            d.ControlsNotHeld.isEmpty()
                ? d.Controls
                : QStringLiteral("%1; не удержаны: %2").arg(d.Controls, d.ControlsNotHeld));
        if (d.ControlsHeld)
            add("Изменения настроек", ControlChangesLine(in.ControlChanges, locale));
    }
    // A text supplied with the input takes precedence over the wording derived from the way the
    // scan ended.
    add("Окончание сканирования", in.EndText.isEmpty() ? ScanEndText(in.End, d) : in.EndText);
    add("Продолжительность", TenthsText(endTenths, locale));
    add("Отсчётов", QString::number(in.Readings.size()));
    add("Последний отсчёт",
        in.Readings.empty() ? kDash : Time(in.Readings.back().ElapsedMs, locale));
    if (!in.Unrecorded.empty())
        add("Не записаны отсчёты", TimeList(in.Unrecorded, locale));
    // Shows the hue window's time even if another rule set the end point. When the window was not
    // reached, the time spent until the end of the scan is given instead.
    if (lange.Found) {
        add("Время Ланга",
            QStringLiteral("%1 (время отсчёта), %2 (по интерполяции)")
                .arg(Time(lange.ReadingMs, locale), TenthsText(lange.Tenths, locale)));
        add("Интерполяция", LangeInterpolationText(lange, locale));
    } else {
        add("Время Ланга",
            QStringLiteral("%1; затрачено времени: %2")
                .arg(QString::fromUtf8(kLangeNotReached), TenthsText(endTenths, locale)));
    }
    // with the standard on, its lines name the end point
    if (const QString rule = CorrectedRuleText(CorrectedRuleOf(in.Readings, d.Standard), locale);
        !rule.isEmpty() && !d.Standard.Enabled)
        add("Конечная точка", rule);
    if (d.Standard.Enabled)
        for (const ReportLine& line : StandardLines(in.Readings, d.Standard, locale))
            lines.push_back(line);
    // Tube 1 is the scan's own and Tubes holds the further ones, so the numbers run to one more
    // than its size.
    for (int tube = 1; tube <= int(d.Tubes.size()) + 1; ++tube)
        for (const ReportLine& line : VisualLines(in, tube, locale))
            lines.push_back(line);
    // Judged by endPoint and not by lange, which may differ from it when the standard decides.
    const NormVerdict verdict = JudgeVerdict(
        VerdictBasisOf(in.Readings, endPoint, in.NormMinutes, d.Demo, true, d.Standard));
    // With a method in play the verdict above goes unused here, and the line refers to the
    // sample's conclusion in the result block.
    if (InPlay(in)) {
        // the method's norm and verdict, stated once in the result block
        add("Норма", MethodNormText(in));
        add("Заключение", ByMethodText(1, d));
    } else {
        add("Норма",
            in.NormMinutes > 0 ? QStringLiteral("%1 мин").arg(in.NormMinutes)
                               : QStringLiteral("не задана"));
        add("Заключение", VerdictText(verdict));
    }
    // the method judges the temperature by its own tolerance, in the result block
    if (const QString remark = TemperatureRemark(d.Passport, locale);
        !remark.isEmpty() && !InPlay(in))
        for (ReportLine& line : lines)
            if (line.Label == QStringLiteral("Заключение"))
                line.Value += QStringLiteral("; замечание: ") + remark;
    if (const QString light = LightingRemark(LightingOf(in), locale); !light.isEmpty())
        add("Замечание", light);
    if (thermometer) {
        if (const QString out = TemperatureOutRemark(*thermometer, temperatures, locale);
            !out.isEmpty())
            add("Замечание", out);
        // Again measured against the start of the scan: a thermometer that lapsed afterwards was
        // still valid for it.
        if (thermometer->ValidUntil.isValid() && thermometer->ValidUntil < d.Start.date())
            add("Замечание",
                QStringLiteral("срок поверки термометра истёк %1")
                    .arg(thermometer->ValidUntil.toString(QStringLiteral("dd.MM.yyyy"))));
    }
    // The readings carry reference fields even when these were not recovered from the records.
    // Printing their range would then present values that nobody measured, hence the dash.
    add("Белый эталон",
        in.ReferencesKnown ? Spread(in.Readings, &ScanReading::White) : QString(kDash));
    add("Чёрный эталон",
        in.ReferencesKnown ? Spread(in.Readings, &ScanReading::Black) : QString(kDash));
    add("Папка сканирования",
        d.ScanDir.isEmpty() ? QStringLiteral("нет (записи не велись)") : d.ScanDir);
    // Each state of the digest gets a line, so the report says why there is no checksum when there
    // is none. IsDigest picks the fixed-width font by this label and the form of the value.
    switch (in.Protocol.Is) {
    case ProtocolDigest::State::Read:
        add("SHA-256 protocol.csv", QString::fromLatin1(in.Protocol.Sha256Hex));
        break;
    case ProtocolDigest::State::Unreadable:
        add("SHA-256 protocol.csv",
            QStringLiteral("файл не прочитан: %1").arg(in.Protocol.Problem));
        break;
    case ProtocolDigest::State::Absent:
        add("SHA-256 protocol.csv", QStringLiteral("протокол не записан"));
        break;
    }
    return lines;
}

// States the result sample by sample, where a sample may span several parallel tubes, and then
// once for the scan the method, its temperature judgement and how time was counted. Empty when no
// method is in play, which PaintHead takes as a sign to leave out the block and the rule under it.
std::vector<ReportLine> ResultBlock(const ScanReportInput& in)
{
    const ScanDescription d = JudgedScan(in);
    std::vector<ReportLine> lines;
    if (!MethodInPlay(d))
        return lines;
    const MethodProfile method = MethodOf(d);
    for (const SampleResult& s : ScanResults(d, in.Readings, in.TubeReadings)) {
        QString head
            = s.Result.isEmpty() ? QStringLiteral("Окисляемость: не определена") : s.Result;
        // The code and the batch are joined only where they are known, so the brackets are never
        // printed empty.
        QStringList who;
        if (const QString code = SampleCode(d, s); !code.isEmpty())
            who << QStringLiteral("шифр %1").arg(code);
        if (const QString batch = SampleBatch(d, s); !batch.isEmpty())
            who << QStringLiteral("партия %1").arg(batch);
        if (!who.isEmpty())
            head += QStringLiteral(" (%1)").arg(who.join(QStringLiteral(", ")));
        // PaintHead sets lines whose label starts with "Проба " in bold as the heading of a
        // sample; the prefix has to stay as it is here.
        lines.push_back({ QStringLiteral("Проба %1").arg(s.Tubes.Sample), head });
        // A sample whose first tube is 3 and which has two tubes reads "пробирки 3–4".
        const QString tubes = s.Tubes.Count > 1
            ? QStringLiteral("пробирки %1–%2")
                  .arg(s.Tubes.FirstTube)
                  .arg(s.Tubes.FirstTube + s.Tubes.Count - 1)
            : QStringLiteral("пробирка %1").arg(s.Tubes.FirstTube);
        QString times = QStringLiteral("%1 мин (%2)").arg(ParallelTimesText(s), tubes);
        // A mean of one determination would only repeat it, so it is shown from two tubes on.
        if (s.MeanMinutesTenths && s.Tubes.Count > 1)
            times += QStringLiteral("; среднее %1 мин").arg(DecimalText(*s.MeanMinutesTenths));
        lines.push_back({ s.Tubes.Count > 1 ? QStringLiteral("Параллельные определения")
                                            : QStringLiteral("Время определения"),
            times });
        if (!s.Divergence.isEmpty())
            lines.push_back({ QStringLiteral("Расхождение"), s.Divergence });
        if (!s.Acceptance.isEmpty())
            lines.push_back({ QStringLiteral("Результат"), s.Acceptance });
        QStringList verdict;
        if (!s.Verdict.isEmpty())
            verdict << s.Verdict;
        if (!s.HighestGrade.isEmpty())
            verdict << s.HighestGrade;
        // The verdict and the highest grade are independent of each other; only when both are
        // empty is the line filled with the remark that no norm was set.
        lines.push_back({ QStringLiteral("Вывод"),
            verdict.isEmpty() ? QStringLiteral("не выносится: норма не задана")
                              : verdict.join(QStringLiteral("; ")) });
    }
    QString name = method.Name;
    if (!method.TestMethod.isEmpty())
        name += QStringLiteral(" (метод испытания %1)").arg(method.TestMethod);
    lines.push_back({ QStringLiteral("Методика"), name.isEmpty() ? kDash : name });
    lines.push_back({ QStringLiteral("Температура"),
        TemperatureJudgementText(method, d.Passport.TemperatureTenths) });
    lines.push_back({ QStringLiteral("Отсчёт времени"), ReagentLeadText(LeadOf(d), d.Start) });
    return lines;
}

// Looks for a change of light through the recorded readings. Without known references it gives
// back a default result and does not search, as there would be no real reference values to judge
// by.
LightingChange LightingOf(const ScanReportInput& input)
{
    if (!input.ReferencesKnown)
        return {};
    return FindLightingChange(input.Readings, input.Description.LightingLimit);
}

// The same title heads the first page, opens each footer and goes into the PDF's properties, so
// the choice between report and reanalysis is made here once.
QString ReportTitle(const ScanReportInput& input)
{
    return QString::fromUtf8(input.Reanalysis.isEmpty() ? kReportTitle : kReanalysisTitle);
}

QString CardsNotDistinctText(const StandardMatch& match, const QLocale& locale)
{
    return QStringLiteral("белый и чёрный эталоны неразличимы (ΔE00 = %1)")
        .arg(locale.toString(match.IndistinctCards.value_or(0), 'f', 1));
}

QString VerdictText(NormVerdict verdict)
{
    return verdict == NormVerdict::NoNorm ? QStringLiteral("не выносится: норма не задана")
                                          : NormVerdictText(verdict);
}

// The index of the reading that the picture shows. A picture marked as the finding belongs to the
// end point; if no end point is found in the readings after all, the last reading is used. Empty
// only when there are no readings, and callers must check for that.
std::optional<size_t> PictureReading(const ScanReportInput& input)
{
    if (input.Readings.empty())
        return std::nullopt;
    if (input.PictureIsFinding) {
        const LangeTime lange = EndPointOf(input.Readings, input.Description.Standard);
        if (lange.Found)
            return lange.Index;
    }
    return input.Readings.size() - 1;
}

// One row for each tube, or none at all for a scan with a single tube, whose values the summary
// already gives. Empty codes and batches become dashes, so that each row has six filled cells.
std::vector<TubeRow> TubeRows(const ScanReportInput& in, const QLocale& locale)
{
    const ScanDescription& d = in.Description;
    if (d.Tubes.empty())
        return {};
    const auto orDash = [](const QString& text) { return text.isEmpty() ? kDash : text; };
    const auto row = [&](int tube, const QString& id, const QString& batch,
                         const std::vector<ScanReading>& readings) {
        const LangeTime lange = EndPointOf(readings, d.Standard);
        const NormVerdict verdict = JudgeVerdict(
            VerdictBasisOf(readings, lange, in.NormMinutes, d.Demo, true, d.Standard));
        return TubeRow { TubeName(tube), orDash(id), orDash(batch),
            lange.Found ? Time(lange.ReadingMs, locale) : QString::fromUtf8(kLangeNotReached),
            lange.Found ? TenthsText(lange.Tenths, locale) : kDash,
            InPlay(in) ? ByMethodText(tube, d) : VerdictText(verdict) };
    };
    std::vector<TubeRow> rows { row(1, d.Passport.Id, d.Passport.Batch, in.Readings) };
    for (size_t i = 0; i < d.Tubes.size(); ++i) {
        // A tube without a code or batch of its own is the scan's sample.
        const ExtraTube& t = d.Tubes[i];
        // A tube for which no readings came along still gets its row, worked out from an empty
        // list, so the rows keep matching the tube numbers.
        rows.push_back(row(int(i) + 2, t.Id.isEmpty() ? d.Passport.Id : t.Id,
            t.Batch.isEmpty() ? d.Passport.Batch : t.Batch,
            i < in.TubeReadings.size() ? in.TubeReadings[i] : std::vector<ScanReading> {}));
    }
    return rows;
}

// Collects what a session knows. Reviewer, approver, electronic signatures, revision, reanalysis
// and end text are not set here and keep their defaults until the caller fills them. The protocol
// is hashed during this call, so it should be completely written by then.
ScanReportInput ReportInputFor(const ScanSession& session, int32_t normMinutes)
{
    ScanReportInput input;
    input.Description = session.Description();
    input.Readings = session.Readings();
    input.TubeReadings = session.TubeReadings();
    input.End = session.EndedBy();
    input.EndElapsedMs = session.EndElapsedMs();
    input.Unrecorded = session.Unrecorded();
    input.ControlChanges = session.ControlChanges();
    input.NormMinutes = normMinutes;
    input.Protocol = DigestProtocol(input.Description.ScanDir);
    input.Picture = session.Picture();
    input.PictureIsFinding = session.PictureIsFinding();
    return input;
}

namespace {

// The fonts that the layout uses again and again, built once for both passes. They are sized in
// quarter points, so their widths are to be measured with TextSize and TextHeight, which answer in
// points. TableHead doubles as the bold font for the rows at an end point.
struct ReportFonts
{
    QFont Title = ReportFont(kTitleSize, true);
    QFont Label = ReportFont(kTextSize, true);
    QFont Text = ReportFont(kTextSize);
    QFont Fixed = ReportFont(kTextSize - 1, false, true);
    QFont Table = ReportFont(kTableSize);
    QFont TableHead = ReportFont(kTableSize, true);
    QFont Footer = ReportFont(kFooterSize);
};

// Where the drawing stands: the painter on the device (none while the pages are only counted),
// the page in points, the current y, the page being drawn and how many there are. Everything
// is set in order from the top down; what does not fit above the footer starts a new page.
struct PageCursor
{
    // Not owned. Each drawing step has to test it, while changes to Y and Number must happen
    // without it too.
    QPainter* P;
    QPagedPaintDevice& Device;
    Page Size;
    double Top = 0; // of the pages after the first: the demo mark keeps its row there
    double Bottom = 0; // the lowest y anything but the footer reaches
    double Y = 0;
    int Number = 1;
    int Pages = 0; // known when drawing
    std::function<void(PageCursor&)> Footer;
    // Drawn at the top of the next page before anything else (the picture without room).
    std::function<void(PageCursor&)> Pending;

    // A block may end exactly at Bottom.
    bool Fits(double height) const { return Y + height <= Bottom; }
    bool AtTop() const { return Y <= Top; }
    // The order matters: the footer belongs to the page being left, so it is drawn before the
    // device moves on and before the number goes up. While counting, the device is not touched.
    void NewPage()
    {
        Footer(*this);
        if (P)
            Device.newPage();
        ++Number;
        Y = Top;
        // Pending is emptied before it is called, so the block is drawn once even if it should
        // open a page itself. It moves Y, so whoever asked for the page continues below it.
        if (Pending)
            std::exchange(Pending, {})(*this);
    }
    // A new page unless height fits under y or the page is still empty.
    void Room(double height)
    {
        // The test for the top stops a block taller than a page from opening one empty page after
        // another: it is set there even though it does not fit.
        if (!Fits(height) && !AtTop())
            NewPage();
    }
};

// The shares of the page's width for the six columns of the tubes' table; they add up to 1. Their
// order is that of TubeCells and of the heading row in PaintHead.
constexpr double kTubeShares[] = { 0.1, 0.15, 0.13, 0.17, 0.17, 0.28 };

QStringList TubeCells(const TubeRow& r)
{
    return { r.Name, r.Id, r.Batch, r.LangeReading, r.LangeInterpolated, r.Verdict };
}

// The title, the summary's lines (the label and its value each wrapped in its column) and,
// with several tubes, their table with its heading row; a line without room opens a page.
void PaintHead(
    PageCursor& at, const ScanReportInput& input, const QLocale& locale, const ReportFonts& f)
{
    const double width = at.Size.Width;
    const double valueWidth = width - kLabelWidth;
    if (at.P) {
        at.P->setPen(Qt::black);
        DrawText(*at.P, QRectF(0, 0, width, kTitleSize * 1.5), Qt::AlignLeft | Qt::AlignTop,
            ReportTitle(input), f.Title);
    }
    // On the first page the title takes this height, which also clears the demo mark's box at the
    // right: the box is 22.5 points tall and this is 24.
    at.Y = kTitleSize * 1.6;
    // Sets one label with its value. The taller of the two decides the height, with a single text
    // line as the least, and the room is asked for before drawing so that a line is not split
    // between pages.
    const auto paintLine = [&](const ReportLine& line, const QFont& font) {
        const QString label = line.Label + u':';
        const double height = std::max({ TextHeight(line.Value, font, valueWidth),
                                  TextHeight(label, f.Label, kLabelWidth - 6), kTextSize * 1.25 })
            + 2;
        at.Room(height);
        if (at.P) {
            DrawText(*at.P, QRectF(0, at.Y, kLabelWidth - 6, height),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label, f.Label);
            DrawText(*at.P, QRectF(kLabelWidth, at.Y, valueWidth, height),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line.Value, font);
        }
        at.Y += height;
    };
    // the result as the method states it comes first, the scan's details after it
    const std::vector<ReportLine> result = ResultBlock(input);
    for (const ReportLine& line : result)
        paintLine(line, line.Label.startsWith(QStringLiteral("Проба ")) ? f.Label : f.Text);
    if (!result.empty()) {
        if (at.P) {
            at.P->setPen(QPen(Qt::black, 0.6));
            at.P->drawLine(QPointF(0, at.Y + kGap / 4), QPointF(width, at.Y + kGap / 4));
            at.P->setPen(Qt::black);
        }
        at.Y += kGap / 2;
    }
    for (const ReportLine& line : ReportSummary(input, locale))
        paintLine(line, IsDigest(line) ? f.Fixed : f.Text);
    const std::vector<TubeRow> tubeRows = TubeRows(input, locale);
    if (tubeRows.empty())
        return;
    // The headings go in as an ordinary first row, so they are wrapped and measured by the same
    // code as the tubes below them.
    std::vector<TubeRow> rows = { TubeRow { QStringLiteral("Проба"), QStringLiteral("Шифр пробы"),
        QStringLiteral("Партия"), QStringLiteral("Время Ланга"), QStringLiteral("По интерполяции"),
        QStringLiteral("Заключение") } };
    rows.insert(rows.end(), tubeRows.begin(), tubeRows.end());
    at.Y += kGap / 2;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QStringList cells = TubeCells(rows[i]);
        const QFont& font = i == 0 ? f.Label : f.Text;
        double height = kTextSize * 1.25;
        for (int c = 0; c < cells.size(); ++c)
            height
                = std::max(height, TextHeight(cells[c], font, width * kTubeShares[size_t(c)] - 4));
        height += 2;
        // The heading row stays with the first tube.
        at.Room(i == 0 ? 2 * height : height);
        if (at.P) {
            double x = 0;
            for (int c = 0; c < cells.size(); ++c) {
                const double w = width * kTubeShares[size_t(c)];
                DrawText(*at.P, QRectF(x, at.Y, w - 4, height),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, cells[c], font);
                x += w;
            }
        }
        at.Y += height;
        if (i == 0 && at.P) {
            at.P->setPen(QPen(Qt::black, 0.6));
            at.P->drawLine(QPointF(0, at.Y - 1), QPointF(width, at.Y - 1));
            at.P->setPen(Qt::black);
        }
    }
}

// A rehearsal on the demo camera must not pass for a measurement on any page.
void PaintDemoMark(PageCursor& at)
{
    // Needs a painter: PaintFooter returns early while the pages are only being counted. The box
    // stands in the strip that PageCursor::Top keeps free on later pages.
    QPainter& p = *at.P;
    const QFont mark = ReportFont(kTitleSize, true);
    const QString words = QString::fromUtf8(kDemoMark);
    const double width = TextSize(words, mark).width() + 12;
    const QRectF box(at.Size.Width - width, 0, width, kTitleSize * 1.5);
    p.save();
    p.setPen(QPen(QColor(200, 0, 0), 1.5));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(box);
    DrawText(p, box, Qt::AlignCenter, words, mark);
    p.restore();
}

void PaintFooter(
    PageCursor& at, const ScanReportInput& input, double footerTop, const ReportFonts& f)
{
    // The footer lies below Bottom and does not move the cursor, so the counting pass can skip it
    // entirely.
    if (!at.P)
        return;
    QPainter& p = *at.P;
    p.setPen(QColor(90, 90, 90));
    const QRectF box(0, footerTop, at.Size.Width, kFooterSize * 1.6);
    const QString page = QStringLiteral("стр. %1 из %2").arg(at.Number).arg(at.Pages);
    // The note gives way to the page's number: it ends with "…" where both would meet.
    const double pageWidth = TextSize(page, f.Footer).width();
    const QString left = ReportTitle(input) + QStringLiteral(" · ") + input.Description.Note;
    const QFontMetricsF metrics(f.Footer);
    // The metrics measure the font at four times its size on the page, so the width available is
    // multiplied by kFontScale as well. Twelve points stay free between the note and the page
    // number.
    const QString shown
        = metrics.elidedText(left, Qt::ElideRight, (at.Size.Width - pageWidth - 12) * kFontScale);
    DrawText(p, box, Qt::AlignLeft | Qt::AlignBottom, shown, f.Footer);
    DrawText(p, box, Qt::AlignRight | Qt::AlignBottom, page, f.Footer);
    p.setPen(Qt::black);
    // Drawn along with the footer because the footer runs once for each page, which puts the mark
    // on all of them.
    if (input.Description.Demo)
        PaintDemoMark(at);
}

// The readings' table: its columns (a hue column for each further tube), each as wide as its
// title's longest word and its widest value need, narrowed alike toward that where they would
// pass the page's width; each further tube's end point by the time of its reading.
struct ReadingsTable
{
    std::vector<Column> Columns;
    std::vector<QByteArray> TubeTitles; // the further tubes' columns' titles point here
    // For each further tube its hues by elapsed milliseconds, so that a row can find the value
    // taken at the same moment as tube 1's.
    std::vector<std::map<int64_t, int32_t>> TubeHues;
    // The elapsed time of each further tube's end point reading, empty where it was not found. The
    // index is the same as in TubeHues.
    std::vector<std::optional<int64_t>> TubeLangeMs;
    bool TitleLines = false; // the titles on their lines: the table is narrow for one
    double HeadHeight = kRowHeight * 1.4;
};

// The reading's own values: the number, its time of day and seconds, R, G and B as numbers
// (the protocol pads them, the report does not), hue, index and the sample's Lange mark.
QStringList RowCells(size_t index, const ScanReading& r, const QLocale& locale)
{
    // The cells follow the order of kColumns. The seconds column repeats the time with its
    // milliseconds, which the clock time beside it leaves out.
    const RecordValues v = RecordValuesOf(r);
    const int64_t ms = v.ElapsedMs;
    return { QString::number(index + 1), Time(ms, locale), Seconds(ms, locale),
        QString::number(r.Sample.R), QString::number(r.Sample.G), QString::number(r.Sample.B),
        QString::number(v.Hue360), QString::number(v.RgIndex),
        v.LangeNow ? QStringLiteral("Ланга") : QString() };
}

// A further tube's hue at its end point: bold, framed and followed by "Л".
const QString kTubeLangeMark = QStringLiteral(" Л");

QStringList TableCells(
    const ReadingsTable& t, const ScanReportInput& input, size_t index, const QLocale& locale)
{
    const ScanReading& r = input.Readings[index];
    QStringList cells = RowCells(index, r, locale);
    // Rows are joined by exactly equal elapsed time. A further tube without a reading at that very
    // millisecond shows a dash and is not matched to its nearest one.
    for (size_t i = 0; i < t.TubeHues.size(); ++i) {
        const auto hue = t.TubeHues[i].find(r.ElapsedMs);
        if (hue == t.TubeHues[i].end())
            cells << kDash;
        else
            cells << QString::number(hue->second)
                    + (t.TubeLangeMs[i] == r.ElapsedMs ? kTubeLangeMark : QString());
    }
    return cells;
}

// The column test comes first because the subtraction is unsigned and would wrap round for tube
// 1's own columns. A tube without an end point has an empty time, which equals no reading.
bool IsTubeLange(const ReadingsTable& t, size_t column, int64_t ms)
{
    const size_t own = std::size(kColumns);
    return column >= own && t.TubeLangeMs[column - own] == ms;
}

// A column's title on one line, or on its lines where the table would pass the page.
QString TitleText(const Column& c, bool lines)
{
    const QString title = QString::fromUtf8(c.Title);
    return lines ? title : QString(title).replace(u'\n', u' ');
}

ReadingsTable MakeTable(
    const ScanReportInput& input, const Page& page, const ReportFonts& f, const QLocale& locale)
{
    ReadingsTable t;
    t.Columns.assign(std::begin(kColumns), std::end(kColumns));
    t.TubeHues.resize(input.TubeReadings.size());
    for (size_t i = 0; i < input.TubeReadings.size(); ++i) {
        t.TubeTitles.push_back(QStringLiteral("Оттенок\n%1, °").arg(i + 2).toUtf8());
        // emplace keeps the first hue if a tube should hold two readings with the same time.
        for (const ScanReading& r : input.TubeReadings[i])
            t.TubeHues[i].emplace(r.ElapsedMs, r.Hue360);
        const LangeTime lange = EndPointOf(input.TubeReadings[i], input.Description.Standard);
        t.TubeLangeMs.push_back(lange.Found ? std::optional(lange.ReadingMs) : std::nullopt);
    }
    // The titles are taken only now that TubeTitles is complete. The columns point into the byte
    // arrays held in the table, so those must not be changed or dropped while the columns are in
    // use.
    for (const QByteArray& title : t.TubeTitles)
        t.Columns.push_back({ title.constData(), 44, Qt::AlignRight });
    std::vector<double> cellsWidth(t.Columns.size(), 0);
    // Widths are measured in the bold font even though most rows are plain: a row at the end point
    // is drawn in bold and must fit as well. This needs TubeHues and TubeLangeMs already filled,
    // since TableCells reads both.
    for (size_t row = 0; row < input.Readings.size(); ++row) {
        const QStringList cells = TableCells(t, input, row, locale);
        for (size_t c = 0; c < cellsWidth.size(); ++c)
            cellsWidth[c]
                = std::max(cellsWidth[c], TextSize(cells[qsizetype(c)], f.TableHead).width());
    }
    // Gives each column's least width, from its widest cell or its title, and the total if no
    // column went below its preset width. The 4 points added are the margin that the cells leave
    // free when they are drawn.
    const auto leastWidths = [&](bool lines) {
        std::vector<double> least;
        double total = 0;
        for (size_t c = 0; c < t.Columns.size(); ++c) {
            least.push_back(std::max(cellsWidth[c],
                                TextSize(TitleText(t.Columns[c], lines), f.TableHead).width())
                + 4);
            total += std::max(least.back(), t.Columns[c].Width);
        }
        return std::pair(least, total);
    };
    auto [least, wide] = leastWidths(false);
    // Titles are broken only if the table would be too wide with them on one line. An A4 page
    // leaves about 510 points, and two further tubes already make 424 + 88 = 512.
    t.TitleLines = wide > page.Width;
    if (t.TitleLines)
        least = leastWidths(true).first;
    double total = 0;
    double spare = 0;
    // Columns are first raised to what they need. What a column has beyond its least width counts
    // as spare, which the step below may take back.
    for (size_t c = 0; c < least.size(); ++c) {
        t.Columns[c].Width = std::max(t.Columns[c].Width, least[c]);
        total += t.Columns[c].Width;
        spare += t.Columns[c].Width - least[c];
    }
    if (total > page.Width) {
        // Each column gives up the same part of its spare. At 540 points on a page of 510 with 60
        // to spare the cut is 0.5, so a column of 44 that needs 30 becomes 37. The cap at 1 keeps
        // columns from falling below their least width, and the small floor avoids dividing by
        // zero when nothing is spare.
        const double cut = std::min(1.0, (total - page.Width) / std::max(spare, 1e-9));
        for (size_t c = 0; c < least.size(); ++c)
            t.Columns[c].Width -= (t.Columns[c].Width - least[c]) * cut;
    }
    // The tallest title sets the height of the heading for all columns.
    for (const Column& c : t.Columns)
        t.HeadHeight = std::max(t.HeadHeight,
            TextSize(TitleText(c, t.TitleLines), f.TableHead).height() + kRowHeight * 0.4);
    return t;
}

// The columns' titles, wrapped, over the rule under them; the first row's top.
double PaintTableHead(QPainter& p, const ReadingsTable& t, double top, const ReportFonts& f)
{
    double x = 0;
    const double rule = top + t.HeadHeight - kRowHeight * 0.05;
    // Titles are aligned to the bottom, so one-line titles stand on the rule beside those of
    // several lines.
    for (const Column& c : t.Columns) {
        DrawText(p, QRectF(x, top, c.Width - 4, rule - top - 1), c.Align | Qt::AlignBottom,
            TitleText(c, t.TitleLines), f.TableHead);
        x += c.Width;
    }
    p.setPen(QPen(Qt::black, 0.6));
    p.drawLine(QPointF(0, rule), QPointF(x, rule));
    p.setPen(Qt::black);
    return top + t.HeadHeight;
}

// The readings from the cursor on, the titles over the rows on every page that has rows.
void PaintReadings(
    PageCursor& at, const ScanReportInput& input, const ReportFonts& f, const QLocale& locale)
{
    // Built afresh in each pass from the same input, so the heading height that the counting used
    // is also the one that is drawn.
    const ReadingsTable table = MakeTable(input, at.Size, f, locale);
    if (input.Readings.empty()) {
        if (at.P)
            DrawText(*at.P, QRectF(0, at.Y, at.Size.Width, kRowHeight * 1.4), Qt::AlignLeft,
                QStringLiteral("Отсчётов нет."), f.Text);
        at.Y += kRowHeight * 1.4;
        return;
    }
    // The page on which the heading was last painted. Pages count from 1, so 0 makes the first row
    // bring its heading.
    int page = 0;
    for (size_t row = 0; row < input.Readings.size(); ++row) {
        if (page != at.Number || !at.Fits(kRowHeight)) {
            // Asks for the heading and one row together, so that a heading is not left alone at
            // the foot of a page. Opening the page may first draw a waiting picture; the heading
            // then goes below it.
            at.Room(table.HeadHeight + kRowHeight);
            page = at.Number;
            if (at.P)
                PaintTableHead(*at.P, table, at.Y, f);
            at.Y += table.HeadHeight;
        }
        if (at.P) {
            const ScanReading& r = input.Readings[row];
            const QStringList cells = TableCells(table, input, row, locale);
            double x = 0;
            for (size_t c = 0; c < table.Columns.size(); ++c) {
                const Column& column = table.Columns[c];
                const bool tubeLange = IsTubeLange(table, c, r.ElapsedMs);
                const QRectF cell(x, at.Y, column.Width - 4, kRowHeight);
                if (tubeLange) {
                    at.P->setPen(QPen(ChartColours::kLange, 0.8));
                    at.P->setBrush(Qt::NoBrush);
                    at.P->drawRect(cell.adjusted(1, 0.5, 2, -0.5));
                    at.P->setPen(Qt::black);
                }
                // The whole row is bold at tube 1's own Lange reading, whereas a further tube's
                // end point makes only its own cell bold and framed.
                DrawText(*at.P, cell, column.Align | Qt::AlignVCenter, cells[qsizetype(c)],
                    r.LangeNow || tubeLange ? f.TableHead : f.Table);
                x += column.Width;
            }
        }
        at.Y += kRowHeight;
    }
}

} // namespace

void PaintReport(QPagedPaintDevice& device, const ScanReportInput& input, const QLocale& locale)
{
    // The printable area inside the margins. All layout is in points from its top left corner,
    // whatever the device's resolution.
    const QRectF paint = device.pageLayout().paintRect(QPageLayout::Point);
    const Page page { paint.width(), paint.height() };
    const ReportFonts fonts;
    const double footerTop = page.Height - kFooterSize * 1.6;

    // Set twice: once to count the pages, once to draw them with their numbers.
    const auto setPages = [&](QPainter* p, int pages) {
        // The cursor starts at the top of page 1. Only a demo report sets Top, which keeps the
        // mark's row free on the later pages, and Bottom leaves a gap above the footer.
        PageCursor at { p, device, page, input.Description.Demo ? kTitleSize * 1.6 : 0,
            footerTop - kGap, 0, 1, pages,
            [&](PageCursor& c) { PaintFooter(c, input, footerTop, fonts); }, {} };
        PaintHead(at, input, locale, fonts);

        // The chart under the head, on the next page where the head left it no room.
        at.Room(kGap + kChartHeight);
        // Only the drawing depends on the painter; the advance after it happens in both passes.
        if (p) {
            const LightingChange light = LightingOf(input);
            PaintReportChart(*p, QRectF(0, at.Y + kGap, page.Width, kChartHeight), input.Readings,
                input.ReferencesKnown, input.NormMinutes, input.Description.Standard,
                light.Changed ? std::optional<int64_t>(light.ChangedMs) : std::nullopt,
                input.TubeReadings, input.Description.Visual);
        }
        at.Y += kGap + kChartHeight + kGap;

        // The picture where it has its least room, else at the top of the next page, the
        // table going on meanwhile.
        const auto picture = [&](PageCursor& c, double height) {
            if (c.P)
                PaintPicture(*c.P, QRectF(0, c.Y, page.Width, height), input, locale);
            c.Y += height + kGap;
        };
        // A picture without room waits in Pending, and the table fills the rest of this page
        // meanwhile. Here the height is what is left, up to kPictureHeight; on a new page it is
        // the full height.
        if (!input.Picture.isNull()) {
            if (at.Fits(kPictureMinHeight))
                picture(at, std::min(at.Bottom - at.Y, kPictureHeight));
            else
                at.Pending = [&](PageCursor& c) { picture(c, kPictureHeight); };
        }
        PaintReadings(at, input, fonts, locale);
        // The table may end without having opened another page. The picture is then still waiting
        // and gets a page now, ahead of the signatures.
        if (at.Pending)
            at.NewPage();

        // On the same page the block keeps a gap from what stands above it; at the top of a new
        // page that gap is not needed.
        double signTop = at.Y + kGap;
        if (!at.Fits(kGap + SignaturesHeight(input, page.Width))) {
            at.NewPage();
            signTop = at.Y;
        }
        if (p)
            PaintSignatures(*p, signTop, page.Width, input);
        // NewPage draws the footer of a page when leaving it, so the last page has to get its own
        // here.
        at.Footer(at);
        return at.Number;
    };
    // The painter is created only after the counting. Text is measured without a painter, so both
    // passes break the pages at the same places and the total printed in the footers is right.
    const int pages = setPages(nullptr, 0);
    QPainter p(&device);
    // Makes one unit a point: at 600 dots per inch the factor is 600 / 72, about 8.33.
    p.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    p.setRenderHint(QPainter::Antialiasing);
    setPages(&p, pages);
}

// Runs paint on an A4 PDF kept in memory. Layout, resolution and title are set before paint is
// called, as a painter takes the page area and scale from them. The margins leave 180 × 273 mm.
QByteArray A4Pdf(
    const QString& title, int resolution, const std::function<void(QPdfWriter& writer)>& paint)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in a block of its own, so it is finished with the buffer before the
        // bytes are returned.
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter));
        writer.setResolution(resolution);
        writer.setTitle(title);
        writer.setCreator(ProgramName());
        paint(writer);
    }
    return bytes;
}

QByteArray ReportPdf(const ScanReportInput& input, const QLocale& locale)
{
    return A4Pdf(
        ReportTitle(input), 600, [&](QPdfWriter& writer) { PaintReport(writer, input, locale); });
}

// Returns the path that CreateUnderFreeName reports, which callers should use instead of building
// the name again. A FileFailure becomes a RecordError that names the intended path, while other
// exceptions pass through.
QString WriteReportFile(const QString& scanDir, const QDateTime& start, const QByteArray& pdf)
{
    const QString path = scanDir + u'/' + ReportFileName(start);
    try {
        // The report and its scan folder are no links, as the other records.
        constexpr int kLinkFree = 2;
        return DurableFile::CreateUnderFreeName(path, pdf, kLinkFree);
    } catch (const FileFailure& failure) {
        throw RecordError(kReportAction, path, failure.Cause());
    }
}

// "a.pdf" with version 2 gives "a (ред. 2).pdf". The ending is removed whatever its case, and a
// name without it simply gets the suffix.
QString ReportVersionPath(const QString& firstReport, int version)
{
    QString stem = firstReport;
    if (stem.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        stem.chop(4);
    return stem + QStringLiteral(" (ред. %1).pdf").arg(version);
}

// The first report counts as version 1 without being looked for. The search stops at the first
// gap: with versions 2 and 3 on disk it gives 3, but with 2 removed it gives 1 even though 3 is
// still there.
int LastReportVersion(const QString& firstReport)
{
    int version = 1;
    while (QFileInfo::exists(ReportVersionPath(firstReport, version + 1)))
        ++version;
    return version;
}

QString WriteReportVersion(const QString& firstReport, int version, const QByteArray& pdf)
{
    const QString path = ReportVersionPath(firstReport, version);
    try {
        constexpr int kLinkFree = 2;
        // A version's name is fixed by its number, so a name already taken is refused. The link
        // test is needed beside exists(), which follows links and reports false for one whose
        // target is gone. Throwing inside the try lets the handler below turn this into the same
        // RecordError as a failed write.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            throw FileFailure(DurableFile::CauseText(EEXIST), EEXIST);
        return DurableFile::CreateUnderFreeName(path, pdf, kLinkFree);
    } catch (const FileFailure& failure) {
        throw RecordError(kReportAction, path, failure.Cause());
    }
}
