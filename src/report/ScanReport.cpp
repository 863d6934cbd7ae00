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
#include "scan/ScanStep.h"
#include "scan/StandardMatch.h"
#include "scan/TimeText.h"
#include "scan/Verdict.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <functional>
#include <map>

namespace {

const QString kReportAction = QStringLiteral("Не удалось записать отчёт");
const QString kDash = QStringLiteral("—");

QString Time(int64_t ms, const QLocale& locale)
{
    return FormatTime(u"HH:mm:ss", ms, locale);
}

// Seconds to the millisecond with the locale's decimal separator: the readings' own times,
// from which the interpolation can be done again by hand.
QString Seconds(int64_t ms, const QLocale& locale)
{
    return QString::number(ms / 1000) + locale.decimalPoint()
        + QString::number(ms % 1000).rightJustified(3, u'0');
}

// "R 228–231, G 227–230, B 225–229": the lowest and highest reading of each channel.
QString Spread(const std::vector<ScanReading>& readings, ColorTriple ScanReading::*which)
{
    if (readings.empty())
        return kDash;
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

QString LangeInterpolationText(const LangeTime& t, const QLocale& locale)
{
    if (t.Interpolated)
        return QStringLiteral("к %1 между отсчётами %2 с (%3°) и %4 с (%5°)")
            .arg(LangeEdgeText(locale))
            .arg(Seconds(t.Before->Ms, locale))
            .arg(locale.toString(t.Before->Hue, 'f', 3))
            .arg(Seconds(t.At.Ms, locale))
            .arg(locale.toString(t.At.Hue, 'f', 3));
    if (!t.Before)
        return QStringLiteral("нет: отсчёт Ланга — первый отсчёт сканирования");
    return QStringLiteral("нет: предыдущий отсчёт (%1°) не ниже %2")
        .arg(locale.toString(t.Before->Hue, 'f', 3))
        .arg(LangeEdgeText(locale));
}

// The sample's passport, a line of the head for each field filled in.
std::vector<ReportLine> PassportLines(const SamplePassport& p, const QLocale& locale)
{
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
    };
    std::vector<ReportLine> lines;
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
    if (!p.TemperatureTenths || !TemperatureOffStandard(*p.TemperatureTenths))
        return {};
    return QStringLiteral("температура пробы %1 °C вне 20 ± 1 °C")
        .arg(TemperatureText(*p.TemperatureTenths, locale));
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
    return line.Label.startsWith(QStringLiteral("SHA-256")) && line.Value.size() == 64
        && !line.Value.contains(u' ');
}

struct Column
{
    const char* Title;
    double Width;
    Qt::Alignment Align;
};

const Column kColumns[] = {
    { "№", 34, Qt::AlignRight },
    { "Время", 58, Qt::AlignRight },
    { "Время, с", 62, Qt::AlignRight },
    { "R", 36, Qt::AlignRight },
    { "G", 36, Qt::AlignRight },
    { "B", 36, Qt::AlignRight },
    { "Hue360", 50, Qt::AlignRight },
    { "(R-G)/B", 56, Qt::AlignRight },
    { "Ланга", 56, Qt::AlignRight },
};

// The reading's own record values, as its log line and protocol row show them.
QStringList RowCells(size_t index, const ScanReading& r, const QLocale& locale)
{
    const RecordValues v = RecordValuesOf(r);
    const int64_t ms = v.ElapsedMs;
    return { QString::number(index + 1), Time(ms, locale), Seconds(ms, locale), v.Text.R, v.Text.G,
        v.Text.B, QString::number(v.Hue360), QString::number(v.RgIndex),
        v.LangeNow ? QStringLiteral("Ланга") : QString() };
}

constexpr double kTitleSize = 15;
constexpr double kTextSize = 9;
constexpr double kTableSize = 8;
constexpr double kFooterSize = 7;
constexpr double kRowHeight = 11;
constexpr double kChartHeight = 270;
constexpr double kLabelWidth = 150;
constexpr double kGap = 10;
constexpr double kPictureHeight = 150;
// The least a picture and its caption need to be read beside the chart.
constexpr double kPictureMinHeight = 60;
constexpr double kPatchZoom = 8;

// The marker's square over the preview, in frame pixels: the preview's 16 x 16 at the
// frame's scale.
QRectF MarkerFrameRect(MarkerPos m, QSize preview, QSize frame)
{
    const double kx = double(frame.width()) / preview.width();
    const double ky = double(frame.height()) / preview.height();
    return QRectF(m.Left * kx, m.Top * ky, 16 * kx, 16 * ky);
}

// The frame scaled to fit box with its markers drawn where they stood, then the sample's
// 16 x 16 patch (the pixels its reading took) enlarged, each with its caption.
void PaintPicture(QPainter& p, const QRectF& box, const ScanReportInput& in, const QLocale& locale)
{
    const QImage& frame = in.Picture;
    const std::optional<size_t> index = PictureReading(in);
    const QFont caption = ReportFont(kTextSize - 1);
    const double captionHeight = kTextSize * 1.4;
    const QRectF area(box.left(), box.top(), box.width(), box.height() - captionHeight);
    const double scale
        = std::min(area.width() * 0.62 / frame.width(), area.height() / frame.height());
    const QRectF shown(area.left(), area.top(), frame.width() * scale, frame.height() * scale);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(shown, frame);
    const QString when = index ? Time(in.Readings[*index].ElapsedMs, locale) : kDash;
    DrawText(p, QRectF(shown.left(), shown.bottom() + 2, shown.width() * 1.6, captionHeight),
        Qt::AlignLeft | Qt::AlignTop,
        in.PictureIsFinding
            ? QStringLiteral("Кадр отсчёта Ланга, %1").arg(when)
            : QStringLiteral("Кадр последнего отсчёта, %1 (точки Ланга нет)").arg(when),
        caption);
    const QSize preview = in.Description.Preview;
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
    for (const Mark& m : marks) {
        const QRectF r = MarkerFrameRect(m.Pos, preview, frame.size());
        const QRectF onPage(shown.left() + r.left() * scale, shown.top() + r.top() * scale,
            r.width() * scale, r.height() * scale);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2.2));
        p.drawRect(onPage);
        p.setPen(QPen(m.Colour, 1.2));
        p.drawRect(onPage);
        DrawText(p, QRectF(onPage.left() - 20, onPage.bottom() + 1, onPage.width() + 40, 10),
            Qt::AlignHCenter | Qt::AlignTop, m.Name, label);
    }
    // The patch is the block the reading cut, in the frame's own pixels.
    QImage patch = NewPatch();
    const SourceRect cut = MarkerSourceRect(frame.width(), frame.height(), preview.width(),
        preview.height(), markers.Sample.Left, markers.Sample.Top);
    CutPatch(frame, cut, patch);
    const double side = std::min(16 * kPatchZoom, area.height());
    const QRectF zoomed(shown.right() + 24, area.top(), side, side);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(zoomed, patch);
    p.setPen(QPen(QColor(220, 0, 0), 1));
    p.drawRect(zoomed);
    p.setPen(Qt::black);
    DrawText(p,
        QRectF(zoomed.left(), zoomed.bottom() + 2, box.right() - zoomed.left(), 3 * captionHeight),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        QStringLiteral("Образец: 16 × 16 пикселей кадра, увеличено в %1 раз").arg(kPatchZoom),
        caption);
    p.restore();
}

constexpr double kSignatureRow = 30;
constexpr double kSignatureHeight = 2 * kSignatureRow;

// "Анализ выполнил" and "Проверил": each a line to sign, a name (the operator's, for the first)
// and a date, a caption under each line.
void PaintSignatures(QPainter& p, double top, double width, const QString& operatorName)
{
    const QFont label = ReportFont(kTextSize, true);
    const QFont text = ReportFont(kTextSize);
    const QFont caption = ReportFont(kFooterSize);
    constexpr double kLabelEnd = 110;
    const double signEnd = kLabelEnd + (width - kLabelEnd) * 0.32;
    const double nameEnd = kLabelEnd + (width - kLabelEnd) * 0.74;
    constexpr double kSpace = 12;
    const struct
    {
        const char* Label;
        QString Name;
    } rows[] = { { "Анализ выполнил:", operatorName }, { "Проверил:", QString() } };
    double y = top;
    for (const auto& row : rows) {
        const double lineY = y + kTextSize * 2;
        DrawText(p, QRectF(0, y, kLabelEnd, lineY - y), Qt::AlignLeft | Qt::AlignBottom,
            QString::fromUtf8(row.Label), label);
        DrawText(p, QRectF(signEnd + kSpace, y, nameEnd - signEnd - kSpace, lineY - y - 1),
            Qt::AlignLeft | Qt::AlignBottom, row.Name, text);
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
}

} // namespace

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
    case RegularFile::Outcome::NotRegular:
    case RegularFile::Outcome::TooLarge:
    case RegularFile::Outcome::Failed:
        break;
    }
    digest.Is = ProtocolDigest::State::Unreadable;
    digest.Problem = file.Error;
    return digest;
}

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
    const QString decides = standard.Decides
        ? QStringLiteral("совпадение с эталоном (ΔE00 не больше %1)").arg(threshold)
        : QStringLiteral("окно оттенка %1").arg(LangeBandText());
    return { { QStringLiteral("Совпадение с эталоном"), match },
        { QStringLiteral("Метка эталона"),
            QStringLiteral("%1,%2; порог ΔE00 %3")
                .arg(standard.Marker.Left)
                .arg(standard.Marker.Top)
                .arg(threshold) },
        { QStringLiteral("Конечная точка"), decides } };
}

} // namespace

std::vector<ReportLine> ReportSummary(const ScanReportInput& in, const QLocale& locale)
{
    const ScanDescription& d = in.Description;
    const int64_t endTenths = MsToTenths(in.EndElapsedMs);
    // The end point decides the verdict; the hue window's time is shown whoever decides.
    const LangeTime endPoint = EndPointOf(in.Readings, d.Standard);
    const LangeTime lange = d.Standard.Deciding() ? HueWindowLangeTime(in.Readings) : endPoint;
    std::vector<ReportLine> lines;
    const auto add = [&](const char* label, const QString& value) {
        lines.push_back({ QString::fromUtf8(label), value });
    };
    add("Примечание", d.Note.isEmpty() ? kDash : d.Note);
    for (const ReportLine& line : PassportLines(d.Passport, locale))
        lines.push_back(line);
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
    if (!d.Controls.isEmpty()) {
        add("Настройки камеры",
            d.ControlsNotHeld.isEmpty()
                ? d.Controls
                : QStringLiteral("%1; не удержаны: %2").arg(d.Controls, d.ControlsNotHeld));
        if (d.ControlsHeld)
            add("Изменения настроек", ControlChangesLine(in.ControlChanges, locale));
    }
    add("Окончание сканирования", in.EndText.isEmpty() ? ScanEndText(in.End, d) : in.EndText);
    add("Продолжительность", TenthsText(endTenths, locale));
    add("Отсчётов", QString::number(in.Readings.size()));
    add("Последний отсчёт",
        in.Readings.empty() ? kDash : Time(in.Readings.back().ElapsedMs, locale));
    if (!in.Unrecorded.empty())
        add("Не записаны отсчёты", TimeList(in.Unrecorded, locale));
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
    if (d.Standard.Enabled)
        for (const ReportLine& line : StandardLines(in.Readings, d.Standard, locale))
            lines.push_back(line);
    const NormVerdict verdict
        = JudgeVerdict(VerdictBasisOf(in.Readings, endPoint, in.NormMinutes, d.Demo));
    add("Норма",
        in.NormMinutes > 0 ? QStringLiteral("%1 мин").arg(in.NormMinutes)
                           : QStringLiteral("не задана"));
    add("Заключение", VerdictText(verdict));
    if (const QString remark = TemperatureRemark(d.Passport, locale); !remark.isEmpty())
        for (ReportLine& line : lines)
            if (line.Label == QStringLiteral("Заключение"))
                line.Value += QStringLiteral("; замечание: ") + remark;
    if (const QString light = LightingRemark(LightingOf(in), locale); !light.isEmpty())
        add("Замечание", light);
    add("Белый эталон",
        in.ReferencesKnown ? Spread(in.Readings, &ScanReading::White) : QString(kDash));
    add("Чёрный эталон",
        in.ReferencesKnown ? Spread(in.Readings, &ScanReading::Black) : QString(kDash));
    add("Папка сканирования",
        d.ScanDir.isEmpty() ? QStringLiteral("нет (записи не велись)") : d.ScanDir);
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

LightingChange LightingOf(const ScanReportInput& input)
{
    if (!input.ReferencesKnown)
        return {};
    return FindLightingChange(input.Readings, input.Description.LightingLimit);
}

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

std::vector<TubeRow> TubeRows(const ScanReportInput& in, const QLocale& locale)
{
    const ScanDescription& d = in.Description;
    if (d.Tubes.empty())
        return {};
    const auto orDash = [](const QString& text) { return text.isEmpty() ? kDash : text; };
    const auto row = [&](int tube, const QString& id, const QString& batch,
                         const std::vector<ScanReading>& readings) {
        const LangeTime lange = EndPointOf(readings, d.Standard);
        const NormVerdict verdict
            = JudgeVerdict(VerdictBasisOf(readings, lange, in.NormMinutes, d.Demo));
        return TubeRow { TubeName(tube), orDash(id), orDash(batch),
            lange.Found ? Time(lange.ReadingMs, locale) : QString::fromUtf8(kLangeNotReached),
            lange.Found ? TenthsText(lange.Tenths, locale) : kDash, VerdictText(verdict) };
    };
    std::vector<TubeRow> rows { row(1, d.Passport.Id, d.Passport.Batch, in.Readings) };
    for (size_t i = 0; i < d.Tubes.size(); ++i) {
        // A tube without a code or batch of its own is the scan's sample.
        const ExtraTube& t = d.Tubes[i];
        rows.push_back(row(int(i) + 2, t.Id.isEmpty() ? d.Passport.Id : t.Id,
            t.Batch.isEmpty() ? d.Passport.Batch : t.Batch,
            i < in.TubeReadings.size() ? in.TubeReadings[i] : std::vector<ScanReading> {}));
    }
    return rows;
}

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

// Where the drawing stands: the painter on the device, the page in points, the current y and
// the page being drawn.
struct PageCursor
{
    QPainter& P;
    QPagedPaintDevice& Device;
    Page Size;
    double Y = 0;
    int Number = 1;

    void NewPage()
    {
        Device.newPage();
        ++Number;
    }
};

// The head measured before anything is drawn, since the chart goes under it: the title, the
// summary's lines and, with several tubes, their table (its heading row first).
struct Head
{
    std::vector<ReportLine> Summary;
    std::vector<double> Heights;
    std::vector<TubeRow> Tubes;
    std::vector<double> TubeHeights;
    double Height = 0;
};

constexpr double kTubeShares[] = { 0.1, 0.15, 0.13, 0.17, 0.17, 0.28 };

QStringList TubeCells(const TubeRow& r)
{
    return { r.Name, r.Id, r.Batch, r.LangeReading, r.LangeInterpolated, r.Verdict };
}

Head MeasureHead(
    const ScanReportInput& input, const QLocale& locale, const ReportFonts& f, const Page& page)
{
    Head head;
    head.Summary = ReportSummary(input, locale);
    const double valueWidth = page.Width - kLabelWidth;
    head.Height = kTitleSize * 1.6;
    for (const ReportLine& line : head.Summary) {
        const bool digest = IsDigest(line);
        head.Heights.push_back(
            std::max(
                TextHeight(line.Value, digest ? f.Fixed : f.Text, valueWidth), kTextSize * 1.25)
            + 2);
        head.Height += head.Heights.back();
    }
    // With several tubes, their table under the head: a row each, its cells wrapped.
    const std::vector<TubeRow> tubeRows = TubeRows(input, locale);
    if (!tubeRows.empty()) {
        head.Tubes = { TubeRow { QStringLiteral("Проба"), QStringLiteral("Шифр пробы"),
            QStringLiteral("Партия"), QStringLiteral("Время Ланга"),
            QStringLiteral("По интерполяции"), QStringLiteral("Заключение") } };
        head.Tubes.insert(head.Tubes.end(), tubeRows.begin(), tubeRows.end());
        for (const TubeRow& r : head.Tubes) {
            double h = kTextSize * 1.25;
            const QStringList cells = TubeCells(r);
            for (int c = 0; c < cells.size(); ++c)
                h = std::max(
                    h, TextHeight(cells[c], f.Text, page.Width * kTubeShares[size_t(c)] - 4));
            head.TubeHeights.push_back(h + 2);
            head.Height += head.TubeHeights.back();
        }
        head.Height += kGap / 2;
    }
    return head;
}

void PaintHead(PageCursor& at, const ScanReportInput& input, const Head& head, const ReportFonts& f)
{
    QPainter& p = at.P;
    const double width = at.Size.Width;
    const double valueWidth = width - kLabelWidth;
    p.setPen(Qt::black);
    DrawText(p, QRectF(0, 0, width, kTitleSize * 1.5), Qt::AlignLeft | Qt::AlignTop,
        ReportTitle(input), f.Title);
    at.Y = kTitleSize * 1.6;
    for (size_t i = 0; i < head.Summary.size(); ++i) {
        const ReportLine& line = head.Summary[i];
        const bool digest = IsDigest(line);
        DrawText(p, QRectF(0, at.Y, kLabelWidth - 6, head.Heights[i]), Qt::AlignLeft | Qt::AlignTop,
            line.Label + u':', f.Label);
        DrawText(p, QRectF(kLabelWidth, at.Y, valueWidth, head.Heights[i]),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line.Value, digest ? f.Fixed : f.Text);
        at.Y += head.Heights[i];
    }
    if (head.Tubes.empty())
        return;
    at.Y += kGap / 2;
    for (size_t i = 0; i < head.Tubes.size(); ++i) {
        const QStringList cells = TubeCells(head.Tubes[i]);
        double x = 0;
        for (int c = 0; c < cells.size(); ++c) {
            const double w = width * kTubeShares[size_t(c)];
            DrawText(p, QRectF(x, at.Y, w - 4, head.TubeHeights[i]),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, cells[c],
                i == 0 ? f.Label : f.Text);
            x += w;
        }
        at.Y += head.TubeHeights[i];
        if (i == 0) {
            p.setPen(QPen(Qt::black, 0.6));
            p.drawLine(QPointF(0, at.Y - 1), QPointF(width, at.Y - 1));
        }
    }
}

// Where the picture, the table and the signatures go on which page, and how many pages.
struct ReportLayout
{
    double FooterTop = 0;
    bool Picture = false;
    // A head grown long (several tubes, the standard, remarks) sends the picture to the top of
    // the second page rather than over the footer or into the chart.
    bool PictureLater = false;
    double LaterTop = 0; // of the pages after the first
    double PictureTop = 0;
    double PictureHeight = 0;
    double FirstTableTop = 0;
    int TablePages = 1;
    bool SignaturesApart = false;
    int Pages = 1;

    double TableTop(int page) const
    {
        if (page == 1)
            return FirstTableTop;
        return page == 2 && PictureLater ? LaterTop + PictureHeight + kGap : LaterTop;
    }
    int RowsOn(int page) const
    {
        const int rows = int((FooterTop - kGap - TableTop(page) - kRowHeight * 1.4) / kRowHeight);
        return page == 1 ? std::max(0, rows) : std::max(1, rows);
    }
};

ReportLayout LayOut(const ScanReportInput& input, double headHeight, const Page& page)
{
    ReportLayout l;
    l.FooterTop = page.Height - kFooterSize * 1.6;
    l.Picture = !input.Picture.isNull();
    const double chartBottom = headHeight + kGap + kChartHeight + kGap;
    l.PictureLater = l.Picture && l.FooterTop - kGap - chartBottom < kPictureMinHeight;
    // Later pages leave the demo mark its row above the table.
    l.LaterTop = input.Description.Demo ? kTitleSize * 1.6 : 0;
    l.PictureTop = l.PictureLater ? l.LaterTop : chartBottom;
    l.PictureHeight = !l.Picture ? 0
        : l.PictureLater         ? kPictureHeight
                                 : std::min(l.FooterTop - kGap - l.PictureTop, kPictureHeight);
    l.FirstTableTop = chartBottom + (l.Picture && !l.PictureLater ? l.PictureHeight + kGap : 0);
    const size_t n = input.Readings.size();
    // The pages the table takes, and the rows on its last: the picture's page is one of them.
    size_t lastRows = std::min(n, size_t(l.RowsOn(1)));
    for (size_t left = n - lastRows; left > 0 || (l.PictureLater && l.TablePages < 2);) {
        ++l.TablePages;
        lastRows = std::min(left, size_t(l.RowsOn(l.TablePages)));
        left -= lastRows;
    }
    const double tableEnd
        = l.TableTop(l.TablePages) + kRowHeight * 1.4 + double(lastRows) * kRowHeight;
    l.SignaturesApart = tableEnd + kGap + kSignatureHeight > l.FooterTop - kGap;
    l.Pages = l.TablePages + (l.SignaturesApart ? 1 : 0);
    return l;
}

// A rehearsal on the demo camera must not pass for a measurement on any page.
void PaintDemoMark(PageCursor& at)
{
    QPainter& p = at.P;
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
    PageCursor& at, const ScanReportInput& input, const ReportLayout& layout, const ReportFonts& f)
{
    QPainter& p = at.P;
    p.setPen(QColor(90, 90, 90));
    const QRectF box(0, layout.FooterTop, at.Size.Width, kFooterSize * 1.6);
    DrawText(p, box, Qt::AlignLeft | Qt::AlignBottom,
        ReportTitle(input) + QStringLiteral(" · ") + input.Description.Note, f.Footer);
    DrawText(p, box, Qt::AlignRight | Qt::AlignBottom,
        QStringLiteral("стр. %1 из %2").arg(at.Number).arg(layout.Pages), f.Footer);
    p.setPen(Qt::black);
    if (input.Description.Demo)
        PaintDemoMark(at);
}

// The readings' table: a hue column for each further tube; the columns narrowed alike where
// they would pass the page's width.
struct ReadingsTable
{
    std::vector<Column> Columns;
    std::vector<QByteArray> TubeTitles; // the further tubes' columns' titles point here
    std::vector<std::map<int64_t, int32_t>> TubeHues;
};

ReadingsTable MakeTable(const ScanReportInput& input, const Page& page)
{
    ReadingsTable t;
    t.Columns.assign(std::begin(kColumns), std::end(kColumns));
    t.TubeHues.resize(input.TubeReadings.size());
    for (size_t i = 0; i < input.TubeReadings.size(); ++i) {
        t.TubeTitles.push_back(TubeName(int(i) + 2).toUtf8());
        for (const ScanReading& r : input.TubeReadings[i])
            t.TubeHues[i].emplace(r.ElapsedMs, r.Hue360);
    }
    for (const QByteArray& title : t.TubeTitles)
        t.Columns.push_back({ title.constData(), 44, Qt::AlignRight });
    double tableWidth = 0;
    for (const Column& c : t.Columns)
        tableWidth += c.Width;
    if (!t.TubeTitles.empty() && tableWidth > page.Width)
        for (Column& c : t.Columns)
            c.Width *= page.Width / tableWidth;
    return t;
}

QStringList TableCells(
    const ReadingsTable& t, const ScanReportInput& input, size_t index, const QLocale& locale)
{
    const ScanReading& r = input.Readings[index];
    QStringList cells = RowCells(index, r, locale);
    for (const std::map<int64_t, int32_t>& hues : t.TubeHues) {
        const auto hue = hues.find(r.ElapsedMs);
        cells << (hue == hues.end() ? kDash : QString::number(hue->second));
    }
    return cells;
}

// The columns' titles at top and the rule under them; the first row's top.
double PaintTableHead(QPainter& p, const ReadingsTable& t, double top, const ReportFonts& f)
{
    double x = 0;
    for (const Column& c : t.Columns) {
        DrawText(p, QRectF(x, top, c.Width - 4, kRowHeight * 1.3), c.Align | Qt::AlignVCenter,
            QString::fromUtf8(c.Title), f.TableHead);
        x += c.Width;
    }
    p.setPen(QPen(Qt::black, 0.6));
    p.drawLine(QPointF(0, top + kRowHeight * 1.35), QPointF(x, top + kRowHeight * 1.35));
    return top + kRowHeight * 1.4;
}

// The table of readings from the first page's table top, continued page after page, each
// page with its footer; picture is drawn at the top of the second page when it goes there.
// Leaves the cursor under the table on its last page.
void PaintReadings(PageCursor& at, const ScanReportInput& input, const ReportLayout& layout,
    const ReportFonts& f, const QLocale& locale, const std::function<void()>& picture)
{
    QPainter& p = at.P;
    const ReadingsTable table = MakeTable(input, at.Size);
    const size_t n = input.Readings.size();
    size_t row = 0;
    double top = layout.TableTop(1);
    int capacity = layout.RowsOn(1);
    while (true) {
        at.Y = top;
        if (n == 0) {
            if (at.Number == 1)
                DrawText(p, QRectF(0, top, at.Size.Width, kRowHeight * 1.4), Qt::AlignLeft,
                    QStringLiteral("Отсчётов нет."), f.Text);
        } else if (capacity > 0 && row < n) {
            at.Y = PaintTableHead(p, table, top, f);
            for (int k = 0; k < capacity && row < n; ++k, ++row) {
                const QStringList cells = TableCells(table, input, row, locale);
                double x = 0;
                for (size_t c = 0; c < table.Columns.size(); ++c) {
                    const Column& column = table.Columns[c];
                    const QFont& font = input.Readings[row].LangeNow ? f.TableHead : f.Table;
                    DrawText(p, QRectF(x, at.Y, column.Width - 4, kRowHeight),
                        column.Align | Qt::AlignVCenter, cells[qsizetype(c)], font);
                    x += column.Width;
                }
                at.Y += kRowHeight;
            }
        }
        PaintFooter(at, input, layout, f);
        if (at.Number >= layout.TablePages)
            break;
        at.NewPage();
        if (at.Number == 2 && layout.PictureLater)
            picture();
        top = layout.TableTop(at.Number);
        capacity = layout.RowsOn(at.Number);
    }
    if (n == 0)
        at.Y = top + kRowHeight * 1.4;
}

} // namespace

void PaintReport(QPagedPaintDevice& device, const ScanReportInput& input, const QLocale& locale)
{
    const QRectF paint = device.pageLayout().paintRect(QPageLayout::Point);
    const Page page { paint.width(), paint.height() };
    QPainter p(&device);
    p.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    p.setRenderHint(QPainter::Antialiasing);
    const ReportFonts fonts;
    PageCursor at { p, device, page };

    // Page 1: the title, the head, the chart, the picture where it has room.
    const Head head = MeasureHead(input, locale, fonts, page);
    const ReportLayout layout = LayOut(input, head.Height, page);
    PaintHead(at, input, head, fonts);
    const LightingChange light = LightingOf(input);
    PaintReportChart(p, QRectF(0, head.Height + kGap, page.Width, kChartHeight), input.Readings,
        input.ReferencesKnown, input.NormMinutes, input.Description.Standard,
        light.Changed ? std::optional<int64_t>(light.ChangedMs) : std::nullopt, input.TubeReadings);
    const auto picture = [&] {
        PaintPicture(
            p, QRectF(0, layout.PictureTop, page.Width, layout.PictureHeight), input, locale);
    };
    if (layout.Picture && !layout.PictureLater)
        picture();

    PaintReadings(at, input, layout, fonts, locale, picture);

    double signTop = at.Y + kGap;
    if (layout.SignaturesApart) {
        at.NewPage();
        PaintFooter(at, input, layout, fonts);
        signTop = layout.LaterTop;
    }
    PaintSignatures(p, signTop, page.Width, input.Description.Passport.Operator);
}

QByteArray ReportPdf(const ScanReportInput& input, const QLocale& locale)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter));
        writer.setResolution(600);
        writer.setTitle(ReportTitle(input));
        writer.setCreator(ProgramName());
        PaintReport(writer, input, locale);
    }
    return bytes;
}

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
