// The sample's temperature in a scan's records: readings.csv's two columns, scan.ini's keys, the
// summary the report and the journal take, and the controller that stamps each reading.
#include "scan/ScanTemperature.h"

#include "scan/ReadingsFile.h"
#include "scan/ScanController.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A reading can have an age without a value, which is how a stale temperature is built: At(1412,
// std::nullopt, 3190). The age defaults to 190 ms, so a reading has no age at all only if
// std::nullopt is passed for it too.
ScanReading At(int64_t ms, std::optional<double> celsius, std::optional<int64_t> age = 190)
{
    ScanReading r;
    r.ElapsedMs = ms;
    r.TemperatureC = celsius;
    r.TemperatureAgeMs = celsius || age ? age : std::nullopt;
    return r;
}

// Target and tolerance are left at their defaults, which the tests below rely on as 20 ± 1. No
// method is set either, so a test that needs one adds its own.
ScanDescription WithThermometer()
{
    ScanDescription d;
    d.Start = QDateTime(QDate(2026, 12, 25), QTime(7, 9, 40));
    d.PeriodSeconds = 1;
    ScanThermometer t;
    t.Source = QStringLiteral("modbus-tcp:127.0.0.1:502");
    t.Name = QStringLiteral("ТМ-2 № 4471");
    t.ValidUntil = QDate(2027, 6, 30);
    t.StartCelsius = 20.3;
    d.Thermometer = t;
    return d;
}

} // namespace

TEST(ScanTemperature, ReadingsFileGainsItsColumnsOnlyWithAThermometer)
{
    QTemporaryDir dir;
    const QString with = dir.filePath(QStringLiteral("with.csv"));
    // The last argument asks for the two temperature columns. The first append also writes the
    // header, so it settles the header for the whole file.
    AppendReadingsRow(with, QStringLiteral("07-09-40"), At(412, 20.3), 0, true);
    AppendReadingsRow(with, QStringLiteral("07-09-40"), At(1412, std::nullopt, 3190), 0, true);
    AppendReadingsRow(
        with, QStringLiteral("07-09-40"), At(2412, std::nullopt, std::nullopt), 0, true);
    const QList<QByteArray> lines = ReadAll(with).split('\n');
    EXPECT_TRUE(lines[0].endsWith(",delta_e,temperature_c,temperature_age_ms"));
    // Four empty fields stand before the temperature: the standard's three channels and its ΔE00,
    // which this reading lacks. In the stale row below, the temperature is the fifth empty one.
    EXPECT_TRUE(lines[1].endsWith(",,,,,20.30,190")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(",,,,,,3190")) << "stale: no value, its age kept";
    EXPECT_TRUE(lines[3].endsWith(",,,,,,")) << "never read: neither";
    // The three rows carry the same scan name, so they come back as one scan.
    const std::vector<ReadingsScan> back = ParseReadings(ReadAll(with));
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].Readings.size(), 3u);
    EXPECT_EQ(back[0].Readings[0].TemperatureC, std::optional(20.3));
    EXPECT_EQ(back[0].Readings[1].TemperatureAgeMs, std::optional<int64_t>(3190));
    EXPECT_FALSE(back[0].Readings[2].TemperatureAgeMs);

    const QString without = dir.filePath(QStringLiteral("without.csv"));
    // The reading does hold 20.3; it is the argument left out that keeps the temperature from the
    // file.
    AppendReadingsRow(without, QStringLiteral("07-09-40"), At(412, 20.3));
    EXPECT_FALSE(ReadAll(without).contains("temperature")) << "a scan without one stays as it was";
    // A later scan in the same folder with a thermometer appends under the shorter header.
    AppendReadingsRow(without, QStringLiteral("07-09-55"), At(400, 21.5), 0, true);
    // The second scan's row has two more fields than the header names, and the parser must still
    // take them, while the first scan's shorter row reads as having no temperature.
    const std::vector<ReadingsScan> mixed = ParseReadings(ReadAll(without));
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_FALSE(mixed[0].Readings[0].TemperatureC);
    EXPECT_EQ(mixed[1].Readings[0].TemperatureC, std::optional(21.5));
}

TEST(ScanTemperature, SummaryAndTheSpansOutsideTheTolerance)
{
    ScanThermometer t; // 20 ± 1
    // Seven of the eight readings have a value. Outside 19 to 21 are 21.01, 21.4, 21.2 and 18.99.
    const std::vector<ScanReading> readings = { At(0, 20.0), At(1000, 21.0), At(2000, 21.01),
        At(3000, 21.4), At(4000, std::nullopt), At(5000, 21.2), At(6000, 20.5), At(7000, 18.99) };
    const TemperatureSummary s = SummariseTemperatures(readings, t);
    EXPECT_EQ(s.Count, 7);
    EXPECT_DOUBLE_EQ(s.Min, 18.99);
    EXPECT_DOUBLE_EQ(s.Max, 21.4);
    // Compared with a small margin, because the order of the additions may change the last bits.
    EXPECT_NEAR(s.Mean, (20.0 + 21.0 + 21.01 + 21.4 + 21.2 + 20.5 + 18.99) / 7, 1e-12);
    EXPECT_EQ(s.OutCount, 4) << "21.00 is on the edge, inside";
    // A reading without a value neither ends nor extends a span.
    const std::vector<std::pair<int64_t, int64_t>> spans = { { 2000, 5000 }, { 7000, 7000 } };
    EXPECT_EQ(s.OutSpans, spans);
    EXPECT_EQ(SummariseTemperatures({ At(0, std::nullopt) }, t).Count, 0);

    ScanThermometer tight;
    // Tolerances are whole tenths of a degree: 5 is 0.5, written with the locale's decimal comma,
    // while the whole target stays "20" without a decimal.
    tight.ToleranceTenths = 5;
    EXPECT_EQ(ToleranceText(tight, QLocale(QLocale::Russian)), QStringLiteral("20 ± 0,5"));
    // Both ends are rounded to a tenth first. Where they then read the same, as 20.01 and 20.04
    // do, a single value is given instead of a range.
    EXPECT_EQ(
        CelsiusRangeText(20.04, 20.41, QLocale(QLocale::Russian)), QStringLiteral("20,0–20,4"));
    EXPECT_EQ(CelsiusRangeText(20.01, 20.04, QLocale(QLocale::Russian)), QStringLiteral("20,0"));
}

TEST(ScanTemperature, ScanIniKeysOnlyWithAThermometerAndReadBack)
{
    QTemporaryDir dir;
    const ScanDescription d = WithThermometer();
    // The section name returned by the start is handed to the end, so that both sets of keys land
    // in one section.
    const QString section = WriteScanStart(dir.path(), d, QStringLiteral("photocolorimeter 1"));
    WriteScanEnd(dir.path(), section, d, ScanEnd::Stopped, 3000,
        { At(0, 20.3), At(1000, 21.2), At(2000, 21.3) });
    const QByteArray ini = ReadAll(ScanIniPath(dir.path()));
    // The mean is (20.3 + 21.2 + 21.3) / 3 = 20.93. The last line gives the time of the first
    // reading outside 20 ± 1, here 1 s, and then how many were outside, here 2.
    for (const char* line : { "Thermometer=modbus-tcp:127.0.0.1:502 (ТМ-2 № 4471)\r\n",
             "ThermometerValidUntil=2027-06-30\r\n", "TemperatureStart=20.30\r\n",
             "TemperatureMin=20.30\r\n", "TemperatureMax=21.30\r\n", "TemperatureMean=20.93\r\n",
             "TemperatureOut=00:00:01, 2\r\n" })
        EXPECT_TRUE(ini.contains(line)) << line;
    const std::vector<ScanIniSection> read = ReadScanIni(dir.path());
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0].Thermometer);
    // Source and name share one line, the name in brackets, and must come apart again on reading.
    EXPECT_EQ(read[0].Thermometer->Source, d.Thermometer->Source);
    EXPECT_EQ(read[0].Thermometer->Name, d.Thermometer->Name);
    EXPECT_EQ(read[0].Thermometer->ValidUntil, d.Thermometer->ValidUntil);
    EXPECT_EQ(read[0].Thermometer->StartCelsius, std::optional(20.3));

    QTemporaryDir plain;
    ScanDescription none = d;
    none.Thermometer.reset();
    // The inner call runs first, so the start is written before the end.
    WriteScanEnd(plain.path(), WriteScanStart(plain.path(), none, QString()), none,
        ScanEnd::Stopped, 1000, { At(0, std::nullopt) });
    // The search is for plain text, so "Thermometer" rules out ThermometerValidUntil as well.
    for (const char* key :
        { "Thermometer", "TemperatureStart", "TemperatureMin", "TemperatureOut" })
        EXPECT_FALSE(ReadAll(ScanIniPath(plain.path())).contains(key)) << key;
}

TEST(ScanTemperature, TheControllerStampsEveryTubesReadingFromItsHook)
{
    ScanController scan;
    ReadingTemperature now { 20.456, 312 };
    ScanController::Hooks hooks;
    // The hook refers to the variable itself, so changing it between steps changes what the next
    // step is stamped with.
    hooks.Temperature = [&] { return now; };
    scan.SetHooks(hooks);
    ScanDescription d = WithThermometer();
    // The scan's description and the reading both need the tube for the step to give a record of
    // its own for it.
    d.Tubes.push_back({});
    scan.Begin(d, false);
    PatchReading reading;
    reading.Tubes.resize(1);
    reading.SampleTubes = 1;
    ScanStepRecords step = scan.Step(reading, {}, 1000, {});
    // 20.456 is rounded before it is stamped, so the reading in memory equals what the two
    // decimals of readings.csv can hold.
    EXPECT_EQ(step.Reading.TemperatureC, std::optional(20.46)) << "to the hundredth recorded";
    EXPECT_EQ(step.Reading.TemperatureAgeMs, std::optional<int64_t>(312));
    ASSERT_EQ(step.Tubes.size(), 1u);
    EXPECT_EQ(step.Tubes[0].Reading.TemperatureC, std::optional(20.46));
    // A stale thermometer: the value is gone but its age is still stamped.
    now = { std::nullopt, 3400 };
    step = scan.Step(reading, {}, 2000, {});
    EXPECT_FALSE(step.Reading.TemperatureC);
    EXPECT_EQ(step.Reading.TemperatureAgeMs, std::optional<int64_t>(3400));

    ScanController without;
    // The same hook is set and would give an age of 3400 ms, so the empty age shows that the
    // scan's description decides, not the hook.
    without.SetHooks(hooks);
    without.Begin(ScanDescription {}, false);
    const ScanStepRecords plain = without.Step(PatchReading {}, {}, 1000, {});
    EXPECT_FALSE(plain.Reading.TemperatureC) << "a scan without a thermometer asks nothing";
    EXPECT_FALSE(plain.Reading.TemperatureAgeMs);
}

TEST(ScanTemperature, JudgedByTheScansOwnMethodElseTwentyPlusMinusOne)
{
    ScanDescription d = WithThermometer();
    // In tenths of a degree: 200 is 20.0 and 10 is 1.0.
    EXPECT_EQ(JudgedThermometer(d).TargetTenths, 200);
    EXPECT_EQ(JudgedThermometer(d).ToleranceTenths, 10) << "a method no profile holds";
    MethodProfile methanol;
    methanol.Name = QStringLiteral("Метанол");
    methanol.TemperatureTenths = 150;
    methanol.ToleranceTenths = 5;
    d.Method = methanol;
    EXPECT_EQ(JudgedThermometer(d).TargetTenths, 150);
    EXPECT_EQ(JudgedThermometer(d).ToleranceTenths, 5);
    methanol.ToleranceTenths.reset();
    // The description holds a copy of the method, so the changed one has to be assigned again.
    d.Method = methanol;
    EXPECT_EQ(JudgedThermometer(d).ToleranceTenths, 10) << "a tolerance the method leaves out";

    QTemporaryDir dir;
    // With 15 ± 0.5 the reading 15.4 is inside and 15.6 outside, which gives one reading from 1 s
    // on. Judged by 20 ± 1, both would be outside from 0 s.
    d.Method->ToleranceTenths = 5;
    WriteScanEnd(dir.path(), WriteScanStart(dir.path(), d, QString()), d, ScanEnd::Stopped, 2000,
        { At(0, 15.4), At(1000, 15.6) });
    EXPECT_TRUE(ReadAll(ScanIniPath(dir.path())).contains("TemperatureOut=00:00:01, 1\r\n"));
}
