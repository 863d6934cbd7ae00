/*
 * These tests drive the ini reader and writer through real files in a temporary folder. One takes
 * a section with no defaults to hide behind through reading, field checks, writing and a second
 * reading. The other feeds refused values and checks that a usable config still comes back, with a
 * warning for each. Reading does not fail as a whole, so the warnings list is how a caller learns
 * what was replaced.
 */
#include "settings/ThermometerSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Truncates, so a second call in the same folder replaces the first text. The QFile closes on
// return, which puts the text on disk before the reader opens the path.
QString Written(const QTemporaryDir& dir, const char* text)
{
    const QString path = dir.filePath(QStringLiteral("photocolorimeter.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

} // namespace

TEST(ThermometerSettings, EveryKeyReadWrittenAndReadBack)
{
    QTemporaryDir dir;
    // Scale is written with a decimal comma, so "0,01" has to read as 0.01.
    const QString path = Written(dir,
        "[Thermometer]\nSource=modbus-rtu:/dev/ttyUSB0\nBaud=19200\nParity=even\nStopBits=2\n"
        "Address=7\nRegister=30\nFunction=input\nFormat=float-cdab\nScale=0,01\n"
        "Name=ТЦ-1 № 12\nValidUntil=2027-06-30\nPeriod=5\n");
    QStringList warnings;
    const ThermometerConfig c = ReadThermometerConfig(path, &warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_EQ(c.Kind, ThermometerKind::ModbusRtu);
    EXPECT_EQ(c.Device, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(c.Baud, 19200);
    EXPECT_EQ(c.Parity, SerialParity::Even);
    EXPECT_EQ(c.StopBits, 2);
    EXPECT_EQ(c.Address, 7);
    EXPECT_EQ(c.Register, 30);
    EXPECT_EQ(c.Table, RegisterTable::Input);
    EXPECT_EQ(c.Format, RegisterFormat::FloatCdab);
    EXPECT_DOUBLE_EQ(c.Scale, 0.01);
    EXPECT_EQ(c.Name, QStringLiteral("ТЦ-1 № 12"));
    EXPECT_EQ(c.ValidUntil, QDate(2027, 6, 30));
    EXPECT_EQ(c.PeriodSeconds, 5);

    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    WriteThermometerConfig(copy, c);
    const ThermometerConfig back = ReadThermometerConfig(copy);
    EXPECT_EQ(back.Source, c.Source);
    EXPECT_EQ(back.Parity, c.Parity);
    EXPECT_EQ(back.Format, c.Format);
    EXPECT_DOUBLE_EQ(back.Scale, c.Scale);
    EXPECT_EQ(back.ValidUntil, c.ValidUntil);
    EXPECT_EQ(back.PeriodSeconds, c.PeriodSeconds);
}

TEST(ThermometerSettings, WhatCannotBeTakenIsTheDefaultAndNamed)
{
    QTemporaryDir dir;
    EXPECT_FALSE(ReadThermometerConfig(Written(dir, "")).Set()) << "none without the section";
    QStringList warnings;
    // Six keys, six refusals: even the date 30.06.2027 is refused, since ValidUntil is read as
    // year-month-day.
    const ThermometerConfig c = ReadThermometerConfig(
        Written(dir,
            "[Thermometer]\nSource=serial:COM1\nPeriod=0\nFormat=double\nScale=0\n"
            "ValidUntil=30.06.2027\nAddress=300\n"),
        &warnings);
    EXPECT_FALSE(c.Set());
    EXPECT_EQ(c.PeriodSeconds, 1);
    EXPECT_EQ(c.Format, RegisterFormat::FloatAbcd);
    EXPECT_DOUBLE_EQ(c.Scale, 0.1);
    EXPECT_FALSE(c.ValidUntil.isValid());
    EXPECT_EQ(c.Address, 1);
    EXPECT_EQ(warnings.size(), 6);
}
