#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct ScanReading;

// The lab thermometer as a scan takes it at its start.
struct ScanThermometer
{
    QString Source; // as [Thermometer] Source= gives it
    QString Name; // the instrument's type and serial number; may be empty
    QDate ValidUntil; // the end of its calibration; invalid when not given
    // What the temperature is judged against, in tenths of a degree (JudgedThermometer sets
    // them from the scan's method).
    int32_t TargetTenths = 200;
    int32_t ToleranceTenths = 10;
    std::optional<double> StartCelsius; // its value at the start, when a fresh one was there
};

struct ScanDescription;

// The scan's thermometer with the tolerance of the method it is judged by (MethodOf); the scan
// must have a thermometer.
ScanThermometer JudgedThermometer(const ScanDescription& d);

// scan.ini's Thermometer=: "source", or "source (name)".
QString ThermometerIniText(const ScanThermometer& t);
// Thermometer= read back into Source and Name.
void ParseThermometerIniText(const QString& text, ScanThermometer* t);

// A temperature within the tolerance (to the hundredth as recorded).
bool TemperatureWithin(double celsius, int32_t targetTenths, int32_t toleranceTenths);

// The temperatures of a scan's readings: the least, the greatest and the mean of those that had
// one, and the spans of consecutive readings outside the tolerance (first and last elapsed ms).
struct TemperatureSummary
{
    int64_t Count = 0; // readings with a temperature
    double Min = 0;
    double Max = 0;
    double Mean = 0;
    int64_t OutCount = 0; // readings outside the tolerance
    std::vector<std::pair<int64_t, int64_t>> OutSpans;
};
TemperatureSummary SummariseTemperatures(
    const std::vector<ScanReading>& readings, const ScanThermometer& t);

// "20.30" as the records write a temperature; "20,3" (one decimal) as the window and the report
// show it.
QString CelsiusIniText(double celsius);
QString CelsiusText(double celsius, const QLocale& locale, int decimals = 1);
// "20,1–20,4", or "20,1" where both show alike to the tenth.
QString CelsiusRangeText(double low, double high, const QLocale& locale);
// "20 ± 1", "20 ± 0,5": the tolerance as the report writes it.
QString ToleranceText(const ScanThermometer& t, const QLocale& locale);
