#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

// How the lab thermometer is reached and read, as [Thermometer] of photocolorimeter.ini gives it.
enum class ThermometerKind { None, Demo, ModbusRtu, ModbusTcp, Sysfs };

// How a Modbus register block holds the temperature: a 32-bit float in one of the four byte
// orders (ABCD is big-endian, CDAB the word-swapped order many controllers use), or one register
// as a signed or unsigned integer times Scale.
enum class RegisterFormat { FloatAbcd, FloatCdab, FloatBadc, FloatDcba, Int16, UInt16 };

enum class RegisterTable { Holding, Input };

enum class SerialParity { None, Even, Odd };

struct ThermometerConfig
{
    ThermometerKind Kind = ThermometerKind::None;
    QString Source = QStringLiteral("none"); // as written: "modbus-tcp:127.0.0.1:502"
    QString Device; // modbus-rtu: the serial port; sysfs: the file
    QString Host; // modbus-tcp
    uint16_t Port = 502;
    int32_t Baud = 9600;
    SerialParity Parity = SerialParity::None;
    int32_t StopBits = 1;
    int32_t Address = 1; // the Modbus unit id, 1–247
    int32_t Register = 24; // the first register, 0–65535
    RegisterTable Table = RegisterTable::Holding;
    RegisterFormat Format = RegisterFormat::FloatAbcd;
    double Scale = 0.1; // for the integer formats
    QString Name; // the instrument's type and serial number
    QDate ValidUntil; // the end of its calibration; invalid when not given
    int32_t PeriodSeconds = 1; // 1–60

    bool Set() const { return Kind != ThermometerKind::None; }
};

inline constexpr int32_t kMinThermometerPeriod = 1;
inline constexpr int32_t kMaxThermometerPeriod = 60;
// A value older than this many periods is stale: not shown, not recorded.
inline constexpr int32_t kStalePeriods = 3;
// Outside this range (°C) a value is taken for a fault of the instrument, not a temperature.
inline constexpr double kMinPlausibleCelsius = -50;
inline constexpr double kMaxPlausibleCelsius = 150;

// Source= into kind and place: "none", "demo", "modbus-rtu:/dev/ttyUSB0", "modbus-tcp:HOST:PORT"
// (an IPv6 host in brackets), "sysfs:PATH". False, with the config untouched, for anything else.
bool ParseThermometerSource(const QString& text, ThermometerConfig* config);

// The words of Format=, Function=, Parity= as written; nullopt for anything else.
std::optional<RegisterFormat> ParseRegisterFormat(const QString& text);
QString RegisterFormatWord(RegisterFormat format);
std::optional<RegisterTable> ParseRegisterTable(const QString& text);
QString RegisterTableWord(RegisterTable table);
std::optional<SerialParity> ParseParity(const QString& text);
QString ParityWord(SerialParity parity);

// scan.ini's Thermometer=: the source, and the instrument's name after it when there is one.
QString ThermometerText(const ThermometerConfig& config);
