/*
 * Checks how scan times become text: a time in milliseconds is stored as a fraction of a day, or
 * formatted by a fixed pattern for the records or by a locale's long pattern for display. Both
 * kinds of pattern let the hours run on past 24, since a scan may last longer than a day. Expected
 * texts depend on Qt's locale data; two tests also run over every locale Qt knows, the last one
 * with Qt's own formatting as the reference.
 */
#include "scan/TimeText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double Seconds(double s)
{
    return s / 86400.0;
}

// Milliseconds since the start of the scan or the day. The hours are not limited to 23: Clock(25,
// 0, 5) is 90'005'000. The 1000LL makes the last product 64-bit.
int64_t Clock(int h, int m, int s, int ms = 0)
{
    return ((h * 60 + m) * 60 + s) * 1000LL + ms;
}

// The scan's start is kept as a day fraction: it must still name its very millisecond.
TEST(DayFraction, KeepsEveryWholeMillisecond)
{
    for (int64_t ms :
        { 0LL, 1LL, 499LL, 500LL, 65'000LL, 86'399'999LL, 86'400'000LL, 90'061'001LL })
        EXPECT_EQ(std::llround(static_cast<long double>(MsToDayFraction(ms)) * 86'400'000.0L), ms)
            << ms;
    EXPECT_DOUBLE_EQ(MsToDayFraction(65'000), Seconds(65));
    EXPECT_EQ(TimeOfDayFraction(QTime(13, 5, 7, 250)), MsToDayFraction(Clock(13, 5, 7, 250)));
    EXPECT_EQ(TimeOfDayFraction(QTime(0, 0)), 0.0);
}

struct PatternCase
{
    const char16_t* pattern;
    // In milliseconds, so 65'000 is one minute and five seconds.
    int64_t time;
    const char* locale;
    const char* expected;
};

TEST(FormatTime, PatternsOfTheRecords)
{
    const PatternCase cases[] = {
        { u"HH:mm:ss", 65'000, "C", "00:01:05" },
        { u"   HH:mm:ss;   ", 65'000, "C", "   00:01:05;   " },
        { u"HH:mm:ss;", Clock(13, 5, 7), "C", "13:05:07;" },
        { u"HH-mm-ss", Clock(9, 59, 3), "C", "09-59-03" },
        // The milliseconds dropped; a negative time counts as 0.
        { u"HH:mm:ss", Clock(23, 59, 59, 999), "C", "23:59:59" },
        { u"HH:mm:ss", -5'000, "C", "00:00:00" },
        // A scan past a day counts its hours on.
        { u"HH:mm:ss", Clock(25, 0, 5), "C", "25:00:05" },
        // ":" is the regional separator; other characters are copied.
        { u"HH:mm:ss;", 65'000, "fi_FI", "00.01.05;" },
        { u"HH-mm-ss", 65'000, "fi_FI", "00-01-05" },
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(FormatTime(c.pattern, c.time, QLocale(c.locale)), QString::fromUtf8(c.expected))
            << c.expected;
}

TEST(TimeSeparator, ComesFromTheLocale)
{
    EXPECT_EQ(TimeSeparator(QLocale::c()), ":");
    EXPECT_EQ(TimeSeparator(QLocale("ru_RU")), ":");
    EXPECT_EQ(TimeSeparator(QLocale("fi_FI")), ".");
    EXPECT_EQ(TimeSeparator(QLocale("da_DK")), ".");
    // "HH 'h' mm": no separator of its own.
    EXPECT_EQ(TimeSeparator(QLocale("fr_CA")), ":");
}

TEST(LongTimePattern, LosesOnlyTheTimeZone)
{
    const std::pair<const char*, const char*> cases[] = {
        { "C", "HH:mm:ss" },
        { "ru_RU", "HH:mm:ss" },
        { "be_BY", "HH:mm:ss" }, // "HH:mm:ss, t"
        { "ca_ES", "H:mm:ss" }, // "H:mm:ss (t)"
        { "zh_CN", "HH:mm:ss" }, // "t HH:mm:ss"
        { "bg_BG", "H:mm:ss 'ч'." },
        { "nds_DE", "'Klock' H.mm:ss" },
    };
    for (const auto& [locale, expected] : cases)
        EXPECT_EQ(LongTimePattern(QLocale(locale)), expected) << locale;
    for (const QLocale& l :
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString p = LongTimePattern(l);
        // A quoted literal may contain the letter t itself, so patterns with quotes are let
        // through here.
        EXPECT_FALSE(p.contains(u't') && !p.contains(u'\'')) << l.name().toStdString();
        // Cutting out the zone must not leave the blank that stood beside it.
        EXPECT_EQ(p, p.trimmed()) << l.name().toStdString();
    }
}

TEST(FormatLongTime, TwentyFourAndTwelveHourLocales)
{
    const QLocale us("en_US");
    // "h:mm:ss" takes places 0 to 6, so the blank is at 7. It is read from the pattern because it
    // need not be a plain space.
    const QString usGap = LongTimePattern(us).mid(7, 1); // the locale's blank before AP
    const QLocale ko("ko_KR");
    // On the 12-hour clock both midnight and noon are written as 12, told apart by AM and PM. From
    // 24 hours on the marker goes together with its blank, in Korean from the front of the text.
    const struct
    {
        int64_t time;
        QLocale locale;
        QString expected;
    } cases[] = {
        { 65'000, QLocale::c(), "00:01:05" },
        { 65'000, QLocale("ru_RU"), "00:01:05" },
        { 65'000, QLocale("cs_CZ"), "0:01:05" }, // hour without a leading zero
        { Clock(13, 5, 7), QLocale("fi_FI"), "13.05.07" },
        { 65'000, us, "12:01:05" + usGap + "AM" },
        { Clock(12, 0, 0), us, "12:00:00" + usGap + "PM" },
        { Clock(13, 5, 7), us, "1:05:07" + usGap + "PM" },
        { Clock(23, 59, 59, 999), us, "11:59:59" + usGap + "PM" },
        { Clock(13, 5, 7), ko, ko.pmText() + QString::fromUtf8(" 1시 5분 7초") },
        // A day or more: hours count on, no AM/PM marker.
        { Clock(25, 0, 5), QLocale::c(), "25:00:05" },
        { Clock(25, 0, 5), us, "25:00:05" },
        { Clock(25, 0, 5), ko, QString::fromUtf8("25시 0분 5초") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLongTime(c.time, c.locale), c.expected) << c.expected.toStdString();
}

TEST(FormatLongTime, AgreesWithQtWithinADayInEveryLocale)
{
    // The times sit on the edges of the 12-hour clock: midnight, the second before noon, noon
    // itself and the day's last second.
    const QTime times[] = { QTime(0, 0, 0), QTime(0, 1, 5), QTime(11, 59, 59), QTime(12, 0, 0),
        QTime(13, 5, 7), QTime(23, 59, 59) };
    for (const QLocale& l :
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        if (l.zeroDigit() != u"0")
            continue; // Qt writes the locale's own digits; the labels use ASCII ones
        for (const QTime& t : times)
            EXPECT_EQ(
                FormatLongTime(t.msecsSinceStartOfDay(), l), l.toString(t, LongTimePattern(l)))
                << l.name().toStdString() << " " << t.toString().toStdString();
    }
}

} // namespace
