#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// What the laboratory knows of the sample, as the operator typed it; taken at each scan's start.
struct SamplePassport
{
    QString Id; // Шифр пробы
    QString Batch; // Партия
    QString Operator;
    std::optional<int32_t> TemperatureTenths; // °C in tenths; not measured when unset
    QString Laboratory;
    QString Method; // the method profile's name, else the operator's own text
    // The protocol's particulars; empty where not given (braced so that initialisations naming
    // only the fields above stay free of warnings).
    QString Product {}; // Продукт
    QString Grade {}; // Сорт (марка): one of the method's grades, else empty
    QString ProtocolNumber {}; // Номер протокола
    QString SampleReceived {}; // Дата поступления пробы, "yyyy-MM-dd"
    QString Permanganate {}; // Раствор перманганата: its batch or the date it was made
    QString StandardSolution {}; // Эталонный раствор: its batch or the date it was made
};

inline constexpr char kDefaultMethod[] = "ГОСТ 5964";

// "23", "23,5", "-0.5" (comma or point, at most one decimal) into tenths of a degree; blank text
// is no temperature. False for anything else.
bool ParseTemperature(const QString& text, std::optional<int32_t>* tenths);

// "23.5" as the ini files keep it.
QString TemperatureIniText(int32_t tenths);

// "23,5" with the locale's decimal point and always one decimal.
QString TemperatureText(int32_t tenths, const QLocale& locale);

// The test is made at 20 ± 1 °C: true for a temperature outside that.
bool TemperatureOffStandard(int32_t tenths);

// The passport as the ini files keep it, key and text in the files' order: Id, Batch, Operator,
// Temperature ("23.5", empty when not measured), Laboratory, Method.
std::vector<std::pair<QString, QString>> PassportIniValues(const SamplePassport& passport);
// The passport from those keys' texts (the particulars' too); a temperature that is no number is
// none.
SamplePassport PassportFromIni(const std::function<QString(const QString& key)>& text);

// The protocol's particulars as the ini files keep them, in the files' order: Product, Grade,
// ProtocolNumber, SampleReceived, Permanganate, StandardSolution. A file holds only those
// given, so a passport without them leaves the files as they were.
std::vector<std::pair<QString, QString>> ParticularsIniValues(const SamplePassport& passport);

// Any particular of the protocol given.
bool HasParticulars(const SamplePassport& passport);

// "2027-01-03" as the files keep a date, "03.01.2027" as the lab writes it; the text parses
// either way (empty: none; invalid date: no date).
QDate ParseLabDate(const QString& text);
QString LabDateText(const QDate& date);

// The measuring instrument's check had lapsed on that day (it is valid through validUntil).
bool InstrumentLapsed(const QDate& validUntil, const QDate& day);
