#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The kernel's temperature files: a hwmon temp*_input (milli-degrees), an IIO in_temp*_input or
// in_temp*_raw (with in_temp*_scale and in_temp*_offset beside it: (raw + offset) × scale is in
// milli-degrees), or a 1-Wire w1_slave (its second line ends "t=<milli-degrees>", the first
// "YES" when the CRC held).
struct SysfsValue
{
    std::optional<double> Celsius;
    QString Cause; // why there is none, in Russian
};

// The value in one file's text, as the file's name says to read it; scale and offset are the IIO
// files' texts beside it (empty: none).
SysfsValue ParseSysfsTemperature(const QString& path, const QByteArray& text,
    const QByteArray& scale = {}, const QByteArray& offset = {});

// Reads path (and for IIO its scale and offset) without waiting on a device that has nothing
// to give, at most a page each. May still take as long as the driver does (a 1-Wire conversion
// is most of a second), so it runs off the window's thread.
SysfsValue ReadSysfsTemperature(const QString& path);
