#pragma once

#include "thermometer/ThermometerConfig.h"

#include <QString>
#include <QStringList>

// [Thermometer] of photocolorimeter.ini: Source= (none when missing), Baud=, Parity=, StopBits=,
// Address=, Register=, Function=, Format=, Scale=, Name=, ValidUntil= (yyyy-MM-dd), Period=.
// A value that cannot be taken reads as its default and is named in warnings (English, for
// standard error); a Source= that is none of the forms reads as none.
ThermometerConfig ReadThermometerConfig(const QString& path, QStringList* warnings = nullptr);

// Every key of config; throws IniWriteError when the file cannot be written.
void WriteThermometerConfig(const QString& path, const ThermometerConfig& config);
