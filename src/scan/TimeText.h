#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <cstdint>

// Elapsed times and times of day are whole milliseconds inside the program (int64_t); a day
// fraction, as a double, only where the scan's clocks keep one (ScanStart).

double MsToDayFraction(int64_t ms);
double TimeOfDayFraction(const QTime& time);

// The milliseconds are dropped; the hours count on past 23 for an elapsed time of a
// day or more, so records of a scan past midnight stay in order and never collide.
// Negative times count as 0.
struct ClockFields
{
    int64_t Hours = 0;
    int32_t Minutes = 0;
    int32_t Seconds = 0;
};
ClockFields SplitMs(int64_t ms);

// "HH" hours, "mm" minutes, "ss" seconds (two digits each), ":" the regional time
// separator; every other character is copied.
QString FormatTime(QStringView pattern, int64_t ms, const QLocale& locale = QLocale::system());

// The character between hour and minute in the locale's time format; ":" where it
// has none.
QString TimeSeparator(const QLocale& locale = QLocale::system());

// The locale's long time format (a Qt time pattern) without its time-zone part.
QString LongTimePattern(const QLocale& locale = QLocale::system());

// A time in the long time format, ASCII digits. From a whole day on, the
// hours count on (25:00:05) and a 12-hour format loses its AM/PM marker, which
// would mislead there.
QString FormatLongTime(int64_t ms, const QLocale& locale = QLocale::system());

// "HH-mm-ss" of the scan start's time of day: what its scan.ini section, report and video are
// named after.
QString ScanStartStamp(const QDateTime& localStart);

// "2,4": a ΔE00 to the tenth with a decimal comma, as the Russian texts write it.
QString DeltaECommaText(double deltaE);
