/*
 * Judges a scan's temperatures against its method's tolerance and turns temperatures and the
 * thermometer into text. JudgedThermometer supplies the target and tolerance that
 * SummariseTemperatures passes to TemperatureWithin for each recorded value. Text for the records
 * has fixed decimals and no locale, while text for display follows the locale it is given.
 */
#include "scan/ScanTemperature.h"

#include "method/TemperatureTolerance.h"
#include "scan/ScanResult.h"
#include "scan/ScanSession.h"

#include <cmath>

ScanThermometer JudgedThermometer(const ScanDescription& d)
{
    // A copy, so the description keeps its own target and tolerance.
    ScanThermometer t = *d.Thermometer;
    const TemperatureTolerance tolerance = ToleranceOf(MethodOf(d));
    t.TargetTenths = tolerance.TargetTenths;
    t.ToleranceTenths = tolerance.ToleranceTenths;
    return t;
}

QString ThermometerIniText(const ScanThermometer& t)
{
    return t.Name.isEmpty() ? t.Source : t.Source + QStringLiteral(" (") + t.Name + u')';
}

void ParseThermometerIniText(const QString& text, ScanThermometer* t)
{
    const QString s = text.trimmed();
    const qsizetype open = s.indexOf(QStringLiteral(" ("));
    // The split is at the first " (" and only the last bracket is dropped, so "a (b) (c)" gives
    // the source "a" and the name "b) (c".
    if (open > 0 && s.endsWith(u')')) {
        t->Source = s.left(open);
        t->Name = s.mid(open + 2, s.size() - open - 3);
    } else {
        t->Source = s;
        t->Name.clear();
    }
}

bool TemperatureWithin(double celsius, int32_t targetTenths, int32_t toleranceTenths)
{
    // In hundredths, as recorded, so a value on the edge is inside whatever its binary form.
    const int64_t hundredths = std::llround(celsius * 100);
    // For 20 ± 1 (200 and 10 tenths), 21.00 is 100 hundredths away and inside; 21.01 is 101 away
    // and outside.
    return std::llabs(hundredths - int64_t(targetTenths) * 10) <= int64_t(toleranceTenths) * 10;
}

TemperatureSummary SummariseTemperatures(
    const std::vector<ScanReading>& readings, const ScanThermometer& t)
{
    TemperatureSummary s;
    double sum = 0;
    bool outside = false;
    for (const ScanReading& r : readings) {
        // A reading without a temperature leaves the outside flag alone, so it does not split a
        // span: out at 1000 ms, none at 2000 and out at 3000 make one span, 1000 to 3000.
        if (!r.TemperatureC)
            continue;
        const double c = *r.TemperatureC;
        s.Min = s.Count == 0 ? c : std::min(s.Min, c);
        s.Max = s.Count == 0 ? c : std::max(s.Max, c);
        sum += c;
        ++s.Count;
        const bool out = !TemperatureWithin(c, t.TargetTenths, t.ToleranceTenths);
        if (out) {
            ++s.OutCount;
            // The flag is set only after a span has been added, so back() has an element here.
            if (outside)
                s.OutSpans.back().second = r.ElapsedMs;
            else
                s.OutSpans.emplace_back(r.ElapsedMs, r.ElapsedMs);
        }
        outside = out;
    }
    if (s.Count > 0)
        s.Mean = sum / double(s.Count);
    return s;
}

QString CelsiusIniText(double celsius)
{
    return QString::number(celsius, 'f', 2);
}

QString CelsiusText(double celsius, const QLocale& locale, int decimals)
{
    return locale.toString(celsius, 'f', decimals);
}

QString CelsiusRangeText(double low, double high, const QLocale& locale)
{
    const QString from = CelsiusText(low, locale);
    const QString to = CelsiusText(high, locale);
    // The texts are compared, not the values: 20.11 and 20.14 both show one decimal as 20.1 and
    // give a single number.
    return from == to ? from : from + QStringLiteral("–") + to;
}

QString ToleranceText(const ScanThermometer& t, const QLocale& locale)
{
    const auto tenths = [&](int32_t v) {
        // Whole degrees lose their decimal: 200 gives "20", while 5 gives 0.5 in the locale's
        // form.
        return v % 10 == 0 ? locale.toString(v / 10) : locale.toString(v / 10.0, 'f', 1);
    };
    return QStringLiteral("%1 ± %2").arg(tenths(t.TargetTenths), tenths(t.ToleranceTenths));
}
