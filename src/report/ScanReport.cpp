#include "report/ScanReport.h"

#include "app/AppNames.h"
#include "platform/DurableFile.h"
#include "platform/RegularFile.h"
#include "report/ReportChart.h"
#include "report/ReportText.h"
#include "scan/LangeTime.h"
#include "scan/LangeWindow.h"
#include "scan/ProtocolFile.h"
#include "scan/RecordFiles.h"
#include "scan/Records.h"
#include "scan/ScanIni.h"
#include "scan/ScanStep.h"
#include "scan/TimeText.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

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
            .arg(LangeEdgeText())
            .arg(Seconds(t.Before->Ms, locale))
            .arg(t.Before->Hue)
            .arg(Seconds(t.At.Ms, locale))
            .arg(t.At.Hue);
    if (!t.Before)
        return QStringLiteral("нет: отсчёт Ланга — первый отсчёт сканирования");
    return QStringLiteral("нет: предыдущий отсчёт (%1°) не ниже %2")
        .arg(t.Before->Hue)
        .arg(LangeEdgeText());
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

std::vector<ReportLine> ReportSummary(const ScanReportInput& in, const QLocale& locale)
{
    const ScanDescription& d = in.Description;
    const int64_t endTenths = MsToTenths(in.EndElapsedMs);
    const LangeTime lange = FindLangeTime(in.Readings);
    std::vector<ReportLine> lines;
    const auto add = [&](const char* label, const QString& value) {
        lines.push_back({ QString::fromUtf8(label), value });
    };
    add("Примечание", d.Note.isEmpty() ? kDash : d.Note);
    add("Дата и время старта",
        d.Start.date().toString(QStringLiteral("dd.MM.yyyy")) + u' '
            + FormatTime(u"HH:mm:ss", d.Start.time().msecsSinceStartOfDay(), locale));
    add("Период измерений", QStringLiteral("%1 с").arg(d.PeriodSeconds));
    add("Ограничение времени",
        d.StopOnTime ? QStringLiteral("%1 мин").arg(d.TimeLimitMinutes) : QStringLiteral("нет"));
    add("Остановка при +Ланга", d.StopOnLange ? QStringLiteral("да") : QStringLiteral("нет"));
    add("Источник камеры", d.CameraSource.isEmpty() ? kDash : d.CameraSource);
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
    const NormVerdict verdict = JudgeNorm(in.NormMinutes, lange, LastReadingTenths(in.Readings));
    if (verdict == NormVerdict::NoNorm) {
        add("Норма", QStringLiteral("не задана"));
        add("Заключение", QStringLiteral("не выносится: норма не задана"));
    } else {
        add("Норма", QStringLiteral("%1 мин").arg(in.NormMinutes));
        add("Заключение", NormVerdictText(verdict));
    }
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

ScanReportInput ReportInputFor(const ScanSession& session, int32_t normMinutes)
{
    ScanReportInput input;
    input.Description = session.Description();
    input.Readings = session.Readings();
    input.End = session.EndedBy();
    input.EndElapsedMs = session.EndElapsedMs();
    input.Unrecorded = session.Unrecorded();
    input.NormMinutes = normMinutes;
    input.Protocol = DigestProtocol(input.Description.ScanDir);
    return input;
}

void PaintReport(QPagedPaintDevice& device, const ScanReportInput& input, const QLocale& locale)
{
    const QRectF paint = device.pageLayout().paintRect(QPageLayout::Point);
    const Page page { paint.width(), paint.height() };
    QPainter p(&device);
    p.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    p.setRenderHint(QPainter::Antialiasing);

    const QFont title = ReportFont(kTitleSize, true);
    const QFont label = ReportFont(kTextSize, true);
    const QFont text = ReportFont(kTextSize);
    const QFont fixed = ReportFont(kTextSize - 1, false, true);
    const QFont table = ReportFont(kTableSize);
    const QFont tableHead = ReportFont(kTableSize, true);
    const QFont footer = ReportFont(kFooterSize);

    const std::vector<ReportLine> summary = ReportSummary(input, locale);
    const double valueWidth = page.Width - kLabelWidth;
    double headHeight = kTitleSize * 1.6;
    std::vector<double> heights;
    for (const ReportLine& line : summary) {
        const bool digest = IsDigest(line);
        heights.push_back(
            std::max(TextHeight(line.Value, digest ? fixed : text, valueWidth), kTextSize * 1.25)
            + 2);
        headHeight += heights.back();
    }
    const double footerTop = page.Height - kFooterSize * 1.6;
    const double tableTop1 = headHeight + kGap + kChartHeight + kGap;
    const auto rowsFrom = [&](double top) {
        return std::max(1, int((footerTop - kGap - top - kRowHeight * 1.4) / kRowHeight));
    };
    const size_t n = input.Readings.size();
    const int firstRows = rowsFrom(tableTop1);
    const int laterRows = rowsFrom(0);
    const int pages = n <= size_t(firstRows)
        ? 1
        : 1 + int((n - size_t(firstRows) + size_t(laterRows) - 1) / size_t(laterRows));

    const auto drawFooter = [&](int number) {
        p.setPen(QColor(90, 90, 90));
        const QRectF box(0, footerTop, page.Width, kFooterSize * 1.6);
        DrawText(p, box, Qt::AlignLeft | Qt::AlignBottom,
            QString::fromUtf8(kReportTitle) + QStringLiteral(" · ") + input.Description.Note,
            footer);
        DrawText(p, box, Qt::AlignRight | Qt::AlignBottom,
            QStringLiteral("стр. %1 из %2").arg(number).arg(pages), footer);
        p.setPen(Qt::black);
    };
    const auto drawTableHead = [&](double top) {
        double x = 0;
        for (const Column& c : kColumns) {
            DrawText(p, QRectF(x, top, c.Width - 4, kRowHeight * 1.3), c.Align | Qt::AlignVCenter,
                QString::fromUtf8(c.Title), tableHead);
            x += c.Width;
        }
        p.setPen(QPen(Qt::black, 0.6));
        p.drawLine(QPointF(0, top + kRowHeight * 1.35), QPointF(x, top + kRowHeight * 1.35));
        return top + kRowHeight * 1.4;
    };

    // Page 1: the title, the head, the chart.
    p.setPen(Qt::black);
    DrawText(p, QRectF(0, 0, page.Width, kTitleSize * 1.5), Qt::AlignLeft | Qt::AlignTop,
        QString::fromUtf8(kReportTitle), title);
    double y = kTitleSize * 1.6;
    for (size_t i = 0; i < summary.size(); ++i) {
        const ReportLine& line = summary[i];
        const bool digest = IsDigest(line);
        DrawText(p, QRectF(0, y, kLabelWidth - 6, heights[i]), Qt::AlignLeft | Qt::AlignTop,
            line.Label + u':', label);
        DrawText(p, QRectF(kLabelWidth, y, valueWidth, heights[i]),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line.Value, digest ? fixed : text);
        y += heights[i];
    }
    PaintReportChart(p, QRectF(0, headHeight + kGap, page.Width, kChartHeight), input.Readings,
        input.ReferencesKnown, input.NormMinutes);

    // The table of readings, continued page after page.
    size_t row = 0;
    int number = 1;
    double top = tableTop1;
    int capacity = firstRows;
    while (true) {
        if (n == 0) {
            DrawText(p, QRectF(0, top, page.Width, kRowHeight * 1.4), Qt::AlignLeft,
                QStringLiteral("Отсчётов нет."), text);
        } else {
            y = drawTableHead(top);
            for (int k = 0; k < capacity && row < n; ++k, ++row) {
                const QStringList cells = RowCells(row, input.Readings[row], locale);
                double x = 0;
                for (int c = 0; c < int(std::size(kColumns)); ++c) {
                    const QFont& font = input.Readings[row].LangeNow ? tableHead : table;
                    DrawText(p, QRectF(x, y, kColumns[c].Width - 4, kRowHeight),
                        kColumns[c].Align | Qt::AlignVCenter, cells[c], font);
                    x += kColumns[c].Width;
                }
                y += kRowHeight;
            }
        }
        drawFooter(number);
        if (row >= n)
            break;
        device.newPage();
        ++number;
        top = 0;
        capacity = laterRows;
    }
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
        writer.setTitle(QString::fromUtf8(kReportTitle));
        writer.setCreator(ProgramName());
        PaintReport(writer, input, locale);
    }
    return bytes;
}

QString ReportFileName(const QDateTime& start)
{
    return QStringLiteral("Отчёт ") + ScanStartStamp(start) + QStringLiteral(".pdf");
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
