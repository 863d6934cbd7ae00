/*
 * Converts between a temperature and the Modbus registers that carry it, and names the reason when
 * a value cannot be a temperature. Decoding and encoding share one byte-order table, so they
 * mirror each other for the float formats. Scale applies to the integer formats only.
 */
#include "thermometer/RegisterValue.h"

#include <QLocale>
#include <array>
#include <bit>
#include <cmath>

namespace {

// The byte order of each float format: the wire's byte i is the big-endian float's byte at [i].
std::array<int, 4> ByteOrder(RegisterFormat format)
{
    switch (format) {
    case RegisterFormat::FloatCdab:
        return { 2, 3, 0, 1 };
    case RegisterFormat::FloatBadc:
        return { 1, 0, 3, 2 };
    case RegisterFormat::FloatDcba:
        return { 3, 2, 1, 0 };
    default:
        return { 0, 1, 2, 3 };
    }
}

bool IsFloat(RegisterFormat format)
{
    return format != RegisterFormat::Int16 && format != RegisterFormat::UInt16;
}

} // namespace

int RegisterCount(RegisterFormat format)
{
    return IsFloat(format) ? 2 : 1;
}

std::optional<double> DecodeRegisters(
    RegisterFormat format, const std::vector<uint16_t>& registers, double scale)
{
    // Surplus registers are ignored; only too few are refused.
    if (registers.size() < size_t(RegisterCount(format)))
        return std::nullopt;
    // The cast restores the sign: 0xFF38 is -200, which at scale 0.1 is -20 °C, while UInt16 would
    // read 6533.6.
    if (format == RegisterFormat::Int16)
        return static_cast<int16_t>(registers[0]) * scale;
    if (format == RegisterFormat::UInt16)
        return registers[0] * scale;
    const std::array<uint8_t, 4> wire { uint8_t(registers[0] >> 8), uint8_t(registers[0]),
        uint8_t(registers[1] >> 8), uint8_t(registers[1]) };
    const std::array<int, 4> order = ByteOrder(format);
    // For FloatCdab, 20.0 (0x41A00000) arrives as 0x0000, 0x41A0; wire byte 2, 0x41, has order 0
    // and so moves up 24 bits to the top.
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= uint32_t(wire[size_t(i)]) << (8 * (3 - order[size_t(i)]));
    return static_cast<double>(std::bit_cast<float>(bits));
}

// For the integer formats scale must be nonzero and the rounded quotient must fit 16 bits.
std::vector<uint16_t> EncodeRegisters(RegisterFormat format, double celsius, double scale)
{
    if (format == RegisterFormat::Int16)
        return { static_cast<uint16_t>(static_cast<int16_t>(std::lround(celsius / scale))) };
    if (format == RegisterFormat::UInt16)
        return { static_cast<uint16_t>(std::lround(celsius / scale)) };
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(celsius));
    const std::array<int, 4> order = ByteOrder(format);
    std::array<uint8_t, 4> wire {};
    for (int i = 0; i < 4; ++i)
        wire[size_t(i)] = uint8_t(bits >> (8 * (3 - order[size_t(i)])));
    return { uint16_t(wire[0] << 8 | wire[1]), uint16_t(wire[2] << 8 | wire[3]) };
}

QString ImplausibleCause(double celsius)
{
    // NaN goes first because it fails every comparison and would otherwise be reported as out of
    // range.
    if (std::isnan(celsius))
        return QStringLiteral("значение не число");
    if (celsius >= kMinPlausibleCelsius && celsius <= kMaxPlausibleCelsius)
        return {};
    const QString value = std::isinf(celsius) ? QStringLiteral("бесконечность")
                                              : QLocale(QLocale::Russian).toString(celsius, 'f', 1);
    return QStringLiteral("значение %1 °C вне −50…150 °C").arg(value);
}
