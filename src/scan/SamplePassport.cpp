/*
 * Converts a sample's details between typed text, ini text and the passport structure, and judges
 * temperatures and dates. Temperatures stay whole tenths of a degree, so no floating-point
 * rounding comes in. Writing is split into two key lists while PassportFromIni reads the keys of
 * both, so a new key has to be added on the writing and the reading side.
 */
#include "scan/SamplePassport.h"

#include <QRegularExpression>
#include <cstdlib>

namespace {

constexpr int32_t kStandardTenths = 200;
constexpr int32_t kToleranceTenths = 10;

// The sign is written apart from the number, because the whole part of -5 tenths is 0 and would
// lose it; the result is "-0.5".
QString PointText(int32_t tenths, const QString& point)
{
    const int32_t whole = std::abs(tenths) / 10;
    return (tenths < 0 ? QStringLiteral("-") : QString()) + QString::number(whole) + point
        + QString::number(std::abs(tenths) % 10);
}

} // namespace

bool ParseTemperature(const QString& text, std::optional<int32_t>* tenths)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        tenths->reset();
        return true;
    }
    // One to three digits, then at most one decimal after a comma or point; the sign may also be
    // the typographic minus. Text that does not match leaves *tenths as it was.
    static const QRegularExpression re(QStringLiteral("^([-+−]?)(\\d{1,3})(?:[.,](\\d))?$"));
    const QRegularExpressionMatch m = re.match(t);
    if (!m.hasMatch())
        return false;
    // With no decimal typed the third capture is empty and toInt gives 0: "23,5" is 230 + 5 = 235,
    // and "23" is 230.
    const int32_t value = m.captured(2).toInt() * 10 + m.captured(3).toInt();
    const bool negative = !m.captured(1).isEmpty() && m.captured(1) != QStringLiteral("+");
    *tenths = negative ? -value : value;
    return true;
}

QString TemperatureIniText(int32_t tenths)
{
    return PointText(tenths, QStringLiteral("."));
}

QString TemperatureText(int32_t tenths, const QLocale& locale)
{
    return PointText(tenths, locale.decimalPoint());
}

bool TemperatureOffStandard(int32_t tenths)
{
    // 190 and 210 tenths still count as standard; 189 and 211 do not.
    return std::abs(tenths - kStandardTenths) > kToleranceTenths;
}

std::vector<std::pair<QString, QString>> PassportIniValues(const SamplePassport& p)
{
    return {
        { QStringLiteral("Id"), p.Id },
        { QStringLiteral("Batch"), p.Batch },
        { QStringLiteral("Operator"), p.Operator },
        { QStringLiteral("Temperature"),
            p.TemperatureTenths ? TemperatureIniText(*p.TemperatureTenths) : QString() },
        { QStringLiteral("Laboratory"), p.Laboratory },
        { QStringLiteral("Method"), p.Method },
    };
}

SamplePassport PassportFromIni(const std::function<QString(const QString& key)>& text)
{
    SamplePassport p;
    p.Id = text(QStringLiteral("Id"));
    p.Batch = text(QStringLiteral("Batch"));
    p.Operator = text(QStringLiteral("Operator"));
    std::optional<int32_t> tenths;
    if (ParseTemperature(text(QStringLiteral("Temperature")), &tenths))
        p.TemperatureTenths = tenths;
    p.Laboratory = text(QStringLiteral("Laboratory"));
    p.Method = text(QStringLiteral("Method"));
    p.Product = text(QStringLiteral("Product"));
    p.Grade = text(QStringLiteral("Grade"));
    p.ProtocolNumber = text(QStringLiteral("ProtocolNumber"));
    p.SampleReceived = text(QStringLiteral("SampleReceived"));
    p.Permanganate = text(QStringLiteral("Permanganate"));
    p.StandardSolution = text(QStringLiteral("StandardSolution"));
    return p;
}

std::vector<std::pair<QString, QString>> ParticularsIniValues(const SamplePassport& p)
{
    return {
        { QStringLiteral("Product"), p.Product },
        { QStringLiteral("Grade"), p.Grade },
        { QStringLiteral("ProtocolNumber"), p.ProtocolNumber },
        { QStringLiteral("SampleReceived"), p.SampleReceived },
        { QStringLiteral("Permanganate"), p.Permanganate },
        { QStringLiteral("StandardSolution"), p.StandardSolution },
    };
}

bool HasParticulars(const SamplePassport& p)
{
    // Goes through the same list that supplies the ini values, so a particular added there counts
    // here as well.
    for (const auto& [key, value] : ParticularsIniValues(p))
        if (!value.isEmpty())
            return true;
    return false;
}

QDate ParseLabDate(const QString& text)
{
    const QString t = text.trimmed();
    // The first format that fits wins; the last one takes days and months without a leading zero,
    // such as 3.1.2027.
    for (const QString& format : { QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd.MM.yyyy"),
             QStringLiteral("d.M.yyyy") }) {
        const QDate date = QDate::fromString(t, format);
        if (date.isValid())
            return date;
    }
    return {};
}

QString LabDateText(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

bool InstrumentLapsed(const QDate& validUntil, const QDate& day)
{
    // An invalid date on either side gives false, so an instrument with no known date does not
    // read as lapsed.
    return validUntil.isValid() && day.isValid() && day > validUntil;
}
