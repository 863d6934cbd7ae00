// The lab thermometer against real servers on this machine: Qt's Modbus TCP server on the
// loopback, a late TCP server, an RTU server on a pseudo-terminal pair, and sysfs files in a
// temporary folder.
#include "common/ModbusServers.h"

#include "common/Waits.h"
#include "thermometer/RegisterValue.h"
#include "thermometer/SysfsSensor.h"
#include "thermometer/Thermometer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// A source that does not parse only marks the test as failed. The config is still returned, so the
// caller runs on with whatever the parser left in it.
ThermometerConfig Config(const QString& source)
{
    ThermometerConfig c;
    EXPECT_TRUE(ParseThermometerSource(source, &c)) << source.toStdString();
    return c;
}

// Register, table, scale and period keep their defaults. Tests that serve register 24 and do not
// set Register rely on 24 being the default.
ThermometerConfig TcpConfig(quint16 port, RegisterFormat format = RegisterFormat::FloatAbcd)
{
    ThermometerConfig c = Config(QStringLiteral("modbus-tcp:127.0.0.1:%1").arg(port));
    c.Format = format;
    return c;
}

// Asks for the reading as of this moment, so the answer can turn from true to false with time
// alone. That makes it fit both for polling in WaitUntil and for the staleness test.
bool HasValue(const Thermometer& t)
{
    return t.Now().Celsius.has_value();
}

// The ASSERT returns from this helper alone, so after a failed open the calling test goes on and
// fails at its own check. The file is closed on return, before a sensor reads it.
void Write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(RegisterValue, EachFormatAndByteOrderAsADeviceSendsIt)
{
    // 20.5 as an IEEE float is 0x41A40000.
    const struct
    {
        // With the float's bytes named A to D, 41 A4 00 00, cdab swaps the two registers, badc
        // swaps the bytes inside each, and dcba does both. The 16-bit rows reuse 0xff85 to show
        // the sign: as signed it is -123, times 0.1 gives -12.3; as unsigned it is 65413, giving
        // 6541.3.
        RegisterFormat Format;
        std::vector<uint16_t> Registers;
        double Scale;
        double Celsius;
    } cases[] = {
        { RegisterFormat::FloatAbcd, { 0x41a4, 0x0000 }, 1, 20.5 },
        { RegisterFormat::FloatCdab, { 0x0000, 0x41a4 }, 1, 20.5 },
        { RegisterFormat::FloatBadc, { 0xa441, 0x0000 }, 1, 20.5 },
        { RegisterFormat::FloatDcba, { 0x0000, 0xa441 }, 1, 20.5 },
        { RegisterFormat::Int16, { 0xff85 }, 0.1, -12.3 },
        { RegisterFormat::Int16, { 2034 }, 0.01, 20.34 },
        { RegisterFormat::UInt16, { 0xff85 }, 0.1, 6541.3 },
    };
    for (const auto& c : cases) {
        const std::optional<double> v = DecodeRegisters(c.Format, c.Registers, c.Scale);
        ASSERT_TRUE(v) << RegisterFormatWord(c.Format).toStdString();
        EXPECT_NEAR(*v, c.Celsius, 1e-9) << RegisterFormatWord(c.Format).toStdString();
        // The way back must give the very same registers, not just a near value. Dividing by a
        // scale such as 0.1 or 0.01 may land just beside a whole number, so the encoder has to
        // round rather than cut off.
        EXPECT_EQ(EncodeRegisters(c.Format, c.Celsius, c.Scale), c.Registers)
            << RegisterFormatWord(c.Format).toStdString();
    }
    // A float spans two registers, so a short reply has to give no value instead of a number made
    // from half of it.
    EXPECT_FALSE(DecodeRegisters(RegisterFormat::FloatAbcd, { 0x41a4 }, 1)) << "one register short";
}

// An empty cause means the value is accepted. Both limits belong to the range: -50 and 150 pass
// while -50.1 does not. NaN has a cause of its own, and infinity is refused like any other value
// outside the range.
TEST(RegisterValue, ValuesNoProbeGivesAreFaults)
{
    EXPECT_TRUE(ImplausibleCause(20.3).isEmpty());
    EXPECT_TRUE(ImplausibleCause(-50).isEmpty());
    EXPECT_TRUE(ImplausibleCause(150).isEmpty());
    EXPECT_EQ(ImplausibleCause(std::nan("")), QStringLiteral("значение не число"));
    EXPECT_EQ(ImplausibleCause(999), QStringLiteral("значение 999,0 °C вне −50…150 °C"));
    EXPECT_FALSE(ImplausibleCause(-50.1).isEmpty());
    EXPECT_FALSE(ImplausibleCause(INFINITY).isEmpty());
}

TEST(ThermometerConfig, SourcesAsWritten)
{
    ThermometerConfig c;
    ASSERT_TRUE(ParseThermometerSource(QStringLiteral("modbus-tcp:10.0.0.5:1502"), &c));
    EXPECT_EQ(c.Kind, ThermometerKind::ModbusTcp);
    EXPECT_EQ(c.Host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(c.Port, 1502);
    ASSERT_TRUE(ParseThermometerSource(QStringLiteral("modbus-tcp:[::1]:502"), &c));
    EXPECT_EQ(c.Host, QStringLiteral("::1"));
    ASSERT_TRUE(ParseThermometerSource(QStringLiteral("modbus-rtu:/dev/ttyUSB0"), &c));
    EXPECT_EQ(c.Kind, ThermometerKind::ModbusRtu);
    EXPECT_EQ(c.Device, QStringLiteral("/dev/ttyUSB0"));
    ASSERT_TRUE(
        ParseThermometerSource(QStringLiteral("sysfs:/sys/class/hwmon/hwmon0/temp1_input"), &c));
    EXPECT_EQ(c.Kind, ThermometerKind::Sysfs);
    ASSERT_TRUE(ParseThermometerSource(QStringLiteral("demo"), &c));
    EXPECT_EQ(c.Kind, ThermometerKind::Demo);
    // c still holds the demo source from the parse before, so this parse has to clear it, not
    // merely succeed.
    ASSERT_TRUE(ParseThermometerSource(QString(), &c));
    EXPECT_FALSE(c.Set());
    // In turn: no port, port 0, a port above 65535, no host, no device, no path, and an unknown
    // scheme. Each starts from a valid demo config, because a refused source must not leave a
    // half-changed one behind.
    for (const char* bad : { "modbus-tcp:host", "modbus-tcp:host:0", "modbus-tcp:host:70000",
             "modbus-tcp::502", "modbus-rtu:", "sysfs:", "serial:/dev/ttyS0" }) {
        ThermometerConfig kept = Config(QStringLiteral("demo"));
        EXPECT_FALSE(ParseThermometerSource(QString::fromLatin1(bad), &kept)) << bad;
        EXPECT_EQ(kept.Kind, ThermometerKind::Demo) << bad << ": left as it was";
    }
}

TEST(SysfsSensor, HwmonIioAndOneWireFiles)
{
    QTemporaryDir dir;
    const QString hwmon = dir.filePath(QStringLiteral("temp1_input"));
    // The file holds thousandths of a degree, so 20375 is 20.375 °C. In these checks value_or(0)
    // turns a failed read into a plain mismatch instead of dereferencing an empty optional.
    Write(hwmon, "20375\n");
    EXPECT_DOUBLE_EQ(ReadSysfsTemperature(hwmon).Celsius.value_or(0), 20.375);

    // (raw + offset) × scale milli-degrees, beside the value as the IIO driver leaves them.
    const QString iio = dir.filePath(QStringLiteral("in_temp0_raw"));
    // (1000 + 900) × 10.5 = 19950 thousandths, which is 19.95 °C. Leaving out the offset would
    // give 10.5 °C, and adding it after scaling 11.4 °C.
    Write(iio, "1000\n");
    Write(dir.filePath(QStringLiteral("in_temp0_scale")), "10.5\n");
    Write(dir.filePath(QStringLiteral("in_temp0_offset")), "900\n");
    EXPECT_NEAR(ReadSysfsTemperature(iio).Celsius.value_or(0), 19.95, 1e-9);

    const QString w1 = dir.filePath(QStringLiteral("w1_slave"));
    Write(w1, "72 01 4b 46 7f ff 0e 10 57 : crc=57 YES\n72 01 4b 46 7f ff 0e 10 57 t=23125\n");
    EXPECT_DOUBLE_EQ(ReadSysfsTemperature(w1).Celsius.value_or(0), 23.125);
    // The temperature is the same readable t=23125 as before; only the first line's verdict
    // changed from YES to NO. The verdict therefore has to be looked at before the number is
    // taken.
    Write(w1, "72 01 4b 46 7f ff 0e 10 57 : crc=00 NO\n72 01 4b 46 7f ff 0e 10 57 t=23125\n");
    EXPECT_EQ(
        ReadSysfsTemperature(w1).Cause, QStringLiteral("датчик 1-Wire ответил с ошибкой CRC"));

    // Replaces the good reading from above with text that is no number, so the file opens but
    // yields no value. A missing file is the separate case below, with a cause that says it could
    // not be opened.
    Write(hwmon, "ошибка\n");
    EXPECT_FALSE(ReadSysfsTemperature(hwmon).Celsius);
    EXPECT_TRUE(ReadSysfsTemperature(dir.filePath(QStringLiteral("temp9_input")))
                    .Cause.contains(QStringLiteral("не открыт")));
}

TEST(SysfsSensor, AFileWithoutEndIsReadOnlyAsFarAsItsCap)
{
    // /dev/zero never ends: the read stops at its cap and finds no number, instead of hanging.
    EXPECT_FALSE(ReadSysfsTemperature(QStringLiteral("/dev/zero")).Celsius);
}

// Unlike the demo source, this one is not expected to have a value as soon as Start returns, so
// the test waits for it.
TEST(Thermometer, SysfsReadOffTheCallersThread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp1_input"));
    Write(path, "21500\n");
    Thermometer t;
    t.Start(Config(QStringLiteral("sysfs:") + path));
    ASSERT_TRUE(WaitUntil([&] { return HasValue(t); }, 5s));
    EXPECT_DOUBLE_EQ(*t.Now().Celsius, 21.5);
}

// The clock is a lambda over the local now, so the test moves time by hand and needs no sleeping.
// With a period of 2 s the limit is 3 × 2000 = 6000 ms: the reading taken at 1000 is fresh at 7000
// and stale at 7001. The test never waits in between, so that first reading stays the latest one.
TEST(Thermometer, AValueOlderThanThreePeriodsIsStale)
{
    int64_t now = 1000;
    Thermometer t(nullptr, [&] { return now; });
    ThermometerConfig c = Config(QStringLiteral("demo"));
    c.PeriodSeconds = 2;
    t.Start(c);
    ASSERT_TRUE(HasValue(t)) << "the demo answers at once";
    now += 6000;
    EXPECT_TRUE(HasValue(t)) << "three periods old is still fresh";
    EXPECT_EQ(t.Now().AgeMs, 6000);
    now += 1;
    EXPECT_FALSE(HasValue(t));
    EXPECT_EQ(t.Now().AgeMs, 6001) << "the age is still known";
}

// The expected value is 20 plus the drift times the elapsed share of the Lange time. At 45000 ms
// of 90 s half of the -2 has been added, giving 19. The first argument is in milliseconds and the
// third in seconds; the tolerance of 0.03 leaves room for small departures from the line.
TEST(Thermometer, DemoDriftsByItsDriftOverLangeSeconds)
{
    EXPECT_NEAR(DemoTemperature(0, 3, 90, 7), 20, 0.03);
    EXPECT_NEAR(DemoTemperature(90000, 3, 90, 7), 23, 0.03);
    EXPECT_NEAR(DemoTemperature(45000, -2, 90, 7), 19, 0.03);
}

TEST(Thermometer, ModbusTcpEveryFormatFromARealServer)
{
    TcpRegisterServer server;
    const struct
    {
        RegisterFormat Format;
        RegisterTable Table;
        double Scale;
        double Celsius;
    } cases[] = {
        { RegisterFormat::FloatAbcd, RegisterTable::Holding, 1, 20.25 },
        { RegisterFormat::FloatCdab, RegisterTable::Holding, 1, 19.5 },
        { RegisterFormat::FloatBadc, RegisterTable::Input, 1, -3.75 },
        { RegisterFormat::FloatDcba, RegisterTable::Input, 1, 101.125 },
        { RegisterFormat::Int16, RegisterTable::Holding, 0.01, -12.34 },
        { RegisterFormat::UInt16, RegisterTable::Input, 0.1, 20.3 },
    };
    for (const auto& c : cases) {
        const int reg = 24;
        // Each case serves its value anew at the same address, in the table that the config below
        // names. Encoding sets how many registers are served: two for the floats, one for the
        // 16-bit formats, where -12.34 at scale 0.01 becomes -1234.
        server.Serve(c.Table == RegisterTable::Input ? QModbusDataUnit::InputRegisters
                                                     : QModbusDataUnit::HoldingRegisters,
            reg, EncodeRegisters(c.Format, c.Celsius, c.Scale));
        ThermometerConfig config = TcpConfig(server.Port(), c.Format);
        config.Table = c.Table;
        config.Scale = c.Scale;
        config.Register = reg;
        // Made inside the loop, so each case starts without a reading and HasValue cannot be
        // satisfied by the value of the case before.
        Thermometer t;
        t.Start(config);
        ASSERT_TRUE(WaitUntil([&] { return HasValue(t); }, 5s))
            << RegisterFormatWord(c.Format).toStdString() << ": " << t.Problem().toStdString();
        EXPECT_NEAR(*t.Now().Celsius, c.Celsius, 1e-6)
            << RegisterFormatWord(c.Format).toStdString();
    }
}

// Each fault of a TCP thermometer: said once however many reads fail, read again every period,
// and the value back once the fault is gone.
TEST(Thermometer, ModbusTcpFaultsAreSaidOnceAndReadAgain)
{
    TcpRegisterServer server;
    // Each float takes two registers, so 24, 30 and 40 leave room for their neighbours. Register
    // 99 is not served, and that is what brings the address exception in the first case.
    server.Serve(
        QModbusDataUnit::HoldingRegisters, 24, EncodeRegisters(RegisterFormat::FloatAbcd, 20.5, 1));
    server.Serve(
        QModbusDataUnit::HoldingRegisters, 30, EncodeRegisters(RegisterFormat::FloatAbcd, 999, 1));
    server.Serve(QModbusDataUnit::HoldingRegisters, 40,
        EncodeRegisters(RegisterFormat::FloatAbcd, std::nan(""), 1));
    const struct
    {
        const char* Name;
        int Register;
        const char* Said;
    } cases[] = {
        { "exception", 99,
            "Термометр не отвечает: исключение Modbus: недопустимый адрес регистра" },
        { "absurd value", 30, "Термометр не отвечает: значение 999,0 °C вне −50…150 °C" },
        { "not a number", 40, "Термометр не отвечает: значение не число" },
    };
    for (const auto& c : cases) {
        ThermometerConfig config = TcpConfig(server.Port());
        config.Register = c.Register;
        Thermometer t;
        // The spies are attached before Start so that a fault raised early is counted too.
        QSignalSpy faults(&t, &Thermometer::Fault);
        QSignalSpy failed(&t, &Thermometer::ReadFailed);
        t.Start(config);
        // Waiting for three failed reads is what gives the next check its meaning: with fewer, a
        // single Fault would not show that repeats are kept quiet. At the default period of one
        // second this fits well within the 10 s.
        ASSERT_TRUE(WaitUntil([&] { return failed.count() >= 3; }, 10s)) << c.Name;
        ASSERT_EQ(faults.count(), 1) << c.Name;
        EXPECT_EQ(faults.front().front().toString(), QString::fromUtf8(c.Said)) << c.Name;
        EXPECT_FALSE(HasValue(t)) << c.Name;
    }
}

TEST(Thermometer, ModbusTcpServerStoppedMidScanAndStartedAgain)
{
    TcpRegisterServer server;
    server.Serve(
        QModbusDataUnit::HoldingRegisters, 24, EncodeRegisters(RegisterFormat::FloatAbcd, 20.5, 1));
    Thermometer t;
    QSignalSpy faults(&t, &Thermometer::Fault);
    QSignalSpy failed(&t, &Thermometer::ReadFailed);
    QSignalSpy recovered(&t, &Thermometer::Recovered);
    t.Start(TcpConfig(server.Port()));
    ASSERT_TRUE(WaitUntil([&] { return HasValue(t); }, 5s)) << t.Problem().toStdString();
    server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return failed.count() >= 3; }, 10s));
    EXPECT_EQ(faults.count(), 1);
    // Just the opening words are compared here; the cause that follows depends on how the broken
    // connection shows itself.
    EXPECT_TRUE(
        faults.front().front().toString().startsWith(QStringLiteral("Термометр не отвечает: ")));
    // The thermometer keeps the port it was given at Start, so the server has to come back on that
    // same port, still serving register 24, for the reading to return without any call on t.
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitUntil([&] { return recovered.count() == 1; }, 10s))
        << t.Problem().toStdString();
    // Recovery has to clear the problem text as well as bring the value back, or the old fault
    // would still be shown beside a good reading.
    EXPECT_TRUE(t.Problem().isEmpty());
    EXPECT_DOUBLE_EQ(t.Now().Celsius.value_or(0), 20.5);
}

TEST(Thermometer, ModbusTcpNoAnswerAndALateOneAreTheSameFault)
{
    // The delay of 2000 ms is well past the 950 ms a read waits, so the reply to the first read is
    // due 1050 ms after that read gave up. It must not be taken as the answer to a later one.
    LateTcpServer late(2000, EncodeRegisters(RegisterFormat::FloatAbcd, 20.5, 1));
    Thermometer t;
    QSignalSpy faults(&t, &Thermometer::Fault);
    QSignalSpy failed(&t, &Thermometer::ReadFailed);
    t.Start(TcpConfig(late.Port()));
    ASSERT_TRUE(WaitUntil([&] { return failed.count() >= 3; }, 10s));
    EXPECT_EQ(faults.count(), 1);
    EXPECT_EQ(faults.front().front().toString(),
        QStringLiteral("Термометр не отвечает: нет ответа за 950 мс"));
    EXPECT_FALSE(HasValue(t)) << "a reply two seconds late is not taken";
}

TEST(Thermometer, ModbusRtuOnAPseudoTerminal)
{
    PtyRtuServer server;
    // Stops here when no pseudo-terminal could be made; an empty device name would leave the
    // source as "modbus-rtu:", which the parser refuses.
    ASSERT_FALSE(server.Device().isEmpty());
    server.SetRegisters(EncodeRegisters(RegisterFormat::Int16, 20.37, 0.01));
    ThermometerConfig config = Config(QStringLiteral("modbus-rtu:") + server.Device());
    // 20.37 at scale 0.01 travels as the single register 2037. Format and scale must match those
    // used for encoding above, since the reply carries raw registers and nothing about their
    // meaning.
    config.Format = RegisterFormat::Int16;
    config.Scale = 0.01;
    config.StopBits = 2;
    Thermometer t;
    t.Start(config);
    ASSERT_TRUE(WaitUntil([&] { return HasValue(t); }, 5s)) << t.Problem().toStdString();
    EXPECT_NEAR(*t.Now().Celsius, 20.37, 1e-9);
}

TEST(Thermometer, ModbusRtuFaults)
{
    const struct
    {
        const char* Name;
        PtyRtuServer::Mode Mode;
        const char* Said;
    } cases[] = {
        { "bad CRC", PtyRtuServer::Mode::BadCrc, "Термометр не отвечает: ошибка CRC в ответе" },
        { "exception", PtyRtuServer::Mode::Exception,
            "Термометр не отвечает: исключение Modbus: недопустимый адрес регистра" },
        { "no answer", PtyRtuServer::Mode::Silent, "Термометр не отвечает: нет ответа за 950 мс" },
    };
    for (const auto& c : cases) {
        // A new server for each case starts the request count afresh. The registers hold a
        // plausible 20.5 throughout, so the failure can come from the mode alone.
        PtyRtuServer server;
        server.SetRegisters(EncodeRegisters(RegisterFormat::FloatAbcd, 20.5, 1));
        server.SetMode(c.Mode);
        Thermometer t;
        QSignalSpy faults(&t, &Thermometer::Fault);
        QSignalSpy failed(&t, &Thermometer::ReadFailed);
        t.Start(Config(QStringLiteral("modbus-rtu:") + server.Device()));
        ASSERT_TRUE(WaitUntil([&] { return failed.count() >= 3; }, 10s)) << c.Name;
        ASSERT_EQ(faults.count(), 1) << c.Name;
        EXPECT_EQ(faults.front().front().toString(), QString::fromUtf8(c.Said)) << c.Name;
        // Counted on the server's side, this shows that the failures came from real requests and
        // not from one failed read reported again.
        EXPECT_GE(server.Requests(), 3) << c.Name << ": read again every period";
    }
}

// A fault is said once for each cause, not once for each outage. The first failure after
// unplugging reports the lost link and the next reports a port that will not open; the third
// repeats that cause and adds nothing, hence two faults for at least three failed reads.
TEST(Thermometer, ModbusRtuAdapterUnplugged)
{
    PtyRtuServer server;
    server.SetRegisters(EncodeRegisters(RegisterFormat::FloatAbcd, 20.5, 1));
    Thermometer t;
    QSignalSpy faults(&t, &Thermometer::Fault);
    QSignalSpy failed(&t, &Thermometer::ReadFailed);
    t.Start(Config(QStringLiteral("modbus-rtu:") + server.Device()));
    ASSERT_TRUE(WaitUntil([&] { return HasValue(t); }, 5s)) << t.Problem().toStdString();
    server.Unplug();
    ASSERT_TRUE(WaitUntil([&] { return failed.count() >= 3; }, 10s));
    ASSERT_EQ(faults.count(), 2) << "the lost link, then the port that is gone";
    EXPECT_EQ(faults.front().front().toString(),
        QStringLiteral("Термометр не отвечает: связь с устройством потеряна"));
    // The device name is asked for again after Unplug, so the server has to go on returning the
    // name it had while connected.
    EXPECT_EQ(faults.back().front().toString(),
        QStringLiteral("Термометр не отвечает: порт «%1» не открывается").arg(server.Device()));
}
