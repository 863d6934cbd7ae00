#pragma once

#include "thermometer/ThermometerConfig.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// How many registers the format takes: 2 for the floats, 1 for the integers.
int RegisterCount(RegisterFormat format);

// The temperature the registers hold (°C), the integers times scale; nullopt when there are too
// few registers. NaN and infinities come back as they are, for the caller to judge.
std::optional<double> DecodeRegisters(
    RegisterFormat format, const std::vector<uint16_t>& registers, double scale);

// The registers a device of that format sends for celsius (the integers as celsius / scale,
// rounded): what a test's server serves.
std::vector<uint16_t> EncodeRegisters(RegisterFormat format, double celsius, double scale);

// Why a value read is no temperature ("значение 999,0 °C вне −50…150 °C", "значение не число");
// empty for a plausible one.
QString ImplausibleCause(double celsius);
