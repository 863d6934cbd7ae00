/*
 * Turns times in milliseconds into text and into fractions of a day. SplitMs cuts a time into
 * hours, minutes and seconds for both formatters: FormatTime fills a pattern given by the caller,
 * and FormatLongTime fills the locale's own long pattern. That pattern comes from LongTimePattern,
 * which takes the time zone out, and TimeSeparator reads the separator from the same result. The
 * loops over locale patterns step over quoted literals, whose letters are text and not fields.
 */
#include "scan/TimeText.h"

#include <algorithm>
#include <limits>

// A 64-bit mantissa holds every int64_t exactly, so MsToDayFraction rounds only in its division
// and the final cast. A platform with another long double stops at compile time.
static_assert(std::numeric_limits<long double>::digits == 64);

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

QString TwoDigits(int64_t value)
{
    // Pads but never cuts, so 125 hours stay "125".
    return QString::number(value).rightJustified(2, u'0');
}

// Length of the run of c starting at i.
qsizetype RunLength(QStringView s, qsizetype i)
{
    // Counts the character at i itself, so i must be a valid index and a caller that adds the
    // result always moves on.
    qsizetype n = 1;
    while (i + n < s.size() && s[i + n] == s[i])
        ++n;
    return n;
}

// The text of the quoted literal that starts at i ("''" stands for one quote, also on
// its own); *end is set just past it. An unterminated literal runs to the end.
QString Quoted(QStringView s, qsizetype i, qsizetype* end)
{
    QString text;
    ++i;
    // Now past the opening quote, so another quote right here is the "''" pair. Inside a literal a
    // doubled quote is handled below: 'o''clock' gives o'clock.
    if (i < s.size() && s[i] == u'\'') {
        *end = i + 1;
        return QStringLiteral("'");
    }
    while (i < s.size()) {
        if (s[i] != u'\'') {
            text += s[i++];
        } else if (i + 1 < s.size() && s[i + 1] == u'\'') {
            text += u'\'';
            i += 2;
        } else {
            ++i;
            break;
        }
    }
    *end = i;
    return text;
}

qsizetype SkipQuoted(QStringView s, qsizetype i)
{
    qsizetype end = 0;
    // Uses the same parser as the output, so skipping and printing agree on where a literal ends.
    Quoted(s, i, &end);
    return end;
}

bool HasAmPm(QStringView pattern)
{
    for (qsizetype i = 0; i < pattern.size();) {
        if (pattern[i] == u'\'') {
            i = SkipQuoted(pattern, i);
            continue;
        }
        if (pattern[i] == u'a' || pattern[i] == u'A')
            return true;
        ++i;
    }
    return false;
}

bool IsJoiner(QChar c)
{
    return c.isSpace() || c == u',';
}

} // namespace

double MsToDayFraction(int64_t ms)
{
    // Noon, 43,200,000 ms, gives 0.5.
    return static_cast<double>(static_cast<long double>(ms) / kMsPerDay);
}

double TimeOfDayFraction(const QTime& time)
{
    return MsToDayFraction(time.msecsSinceStartOfDay());
}

ClockFields SplitMs(int64_t ms)
{
    // Negative times count as zero and a started second is dropped: 59,999 ms is 59 s. Hours are
    // not wrapped at a day, so 90,000,000 ms gives 25.
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    return { seconds / 3600, static_cast<int32_t>(seconds / 60 % 60),
        static_cast<int32_t>(seconds % 60) };
}

QString FormatTime(QStringView pattern, int64_t ms, const QLocale& locale)
{
    const ClockFields t = SplitMs(ms);
    const QString separator = TimeSeparator(locale);
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        // Only full pairs are fields, and a single "H" is copied as it is. With "HH:mm:ss", 65,000
        // ms gives 00:01:05 with the locale's separator, while the hyphens of "HH-mm-ss" stay.
        const QStringView pair = pattern.mid(i, 2);
        if (pair == u"HH") {
            out += TwoDigits(t.Hours);
        } else if (pair == u"mm") {
            out += TwoDigits(t.Minutes);
        } else if (pair == u"ss") {
            out += TwoDigits(t.Seconds);
        } else {
            out += pattern[i] == u':' ? separator : QString(pattern[i]);
            ++i;
            continue;
        }
        i += 2;
    }
    return out;
}

QString TimeSeparator(const QLocale& locale)
{
    const QString pattern = LongTimePattern(locale);
    for (qsizetype i = 0; i < pattern.size();) {
        if (pattern[i] == u'\'') {
            i = SkipQuoted(pattern, i);
            continue;
        }
        if (pattern[i] == u'h' || pattern[i] == u'H') {
            // The separator is whatever follows the first run of hour letters: "HH.mm.ss" gives a
            // full stop. A blank, a letter or a quote there does not qualify, and the search ends
            // with the colon as the fallback.
            const qsizetype next = i + RunLength(pattern, i);
            if (next < pattern.size()) {
                const QChar c = pattern[next];
                if (!c.isLetterOrNumber() && !c.isSpace() && c != u'\'')
                    return QString(c);
            }
            break;
        }
        ++i;
    }
    return QStringLiteral(":");
}

QString LongTimePattern(const QLocale& locale)
{
    QString pattern = locale.timeFormat(QLocale::LongFormat);
    for (qsizetype i = 0; i < pattern.size();) {
        if (pattern[i] == u'\'') {
            i = SkipQuoted(pattern, i);
            continue;
        }
        if (pattern[i] != u't') {
            ++i;
            continue;
        }
        qsizetype begin = i;
        qsizetype end = i + RunLength(pattern, i);
        // "(t)" and "[t]" go with their brackets.
        if (begin > 0 && end < pattern.size()
            && ((pattern[begin - 1] == u'(' && pattern[end] == u')')
                || (pattern[begin - 1] == u'[' && pattern[end] == u']'))) {
            --begin;
            ++end;
        }
        // The blank or comma that joined the zone to the time goes too.
        if (begin > 0) {
            // "HH:mm:ss t" becomes "HH:mm:ss". A zone at the very start has nothing before it, so
            // the joiners after it are removed instead.
            while (begin > 0 && IsJoiner(pattern[begin - 1]))
                --begin;
        } else {
            while (end < pattern.size() && IsJoiner(pattern[end]))
                ++end;
        }
        pattern.remove(begin, end - begin);
        // The rest of the pattern has moved down to begin, so the scan goes on from there.
        i = begin;
    }
    return pattern;
}

QString FormatLongTime(int64_t ms, const QLocale& locale)
{
    const QString pattern = LongTimePattern(locale);
    const ClockFields t = SplitMs(ms);
    // From 24 hours on this is a duration and not a time of day: the hours are written in full and
    // the am/pm marker is left out.
    const bool pastOneDay = t.Hours >= 24;
    const bool twelveHour = !pastOneDay && HasAmPm(pattern);
    const QString marker = t.Hours < 12 ? locale.amText() : locale.pmText();
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // The start is passed by value and the end comes back into the same i, so the loop
            // resumes after the literal.
            out += Quoted(pattern, i, &i);
            continue;
        }
        const qsizetype run = RunLength(pattern, i);
        switch (c.unicode()) {
        case u'h':
        case u'H': {
            // Takes at most two letters at a time; a longer run is handled as further fields on
            // the next pass.
            const qsizetype n = run >= 2 ? 2 : 1;
            int64_t hour = t.Hours;
            // On the twelve-hour clock 0 and 12 both show as 12, and 13 shows as 1. A capital H
            // keeps the 24-hour value even beside a marker.
            if (c == u'h' && twelveHour)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            out += n == 2 ? TwoDigits(hour) : QString::number(hour);
            i += n;
            continue;
        }
        case u'm':
        case u's': {
            const qsizetype n = run >= 2 ? 2 : 1;
            const int32_t value = c == u'm' ? t.Minutes : t.Seconds;
            out += n == 2 ? TwoDigits(value) : QString::number(value);
            i += n;
            continue;
        }
        case u'z': {
            const qsizetype n = run >= 3 ? 3 : 1;
            // SplitMs has already dropped the milliseconds, so the field is filled with zeros to
            // keep the pattern's shape.
            out += n == 3 ? QStringLiteral("000") : QStringLiteral("0");
            i += n;
            continue;
        }
        case u'a':
        case u'A': {
            // "AP" and a lone "A" are both one marker, and the first letter's case sets the case
            // of the text.
            const bool pair
                = i + 1 < pattern.size() && (pattern[i + 1] == u'p' || pattern[i + 1] == u'P');
            if (!pastOneDay)
                out += c == u'A' ? marker.toUpper() : marker.toLower();
            i += pair ? 2 : 1;
            continue;
        }
        default:
            out += c;
            ++i;
        }
    }
    // Leaving the marker out can strand the blank that stood beside it.
    return pastOneDay ? out.trimmed() : out;
}

QString ScanStartStamp(const QDateTime& localStart)
{
    const QTime t = localStart.time();
    // Fixed two-digit fields whatever the locale: a start at 9:05:03 gives "09-05-03".
    return QString::asprintf("%02d-%02d-%02d", t.hour(), t.minute(), t.second());
}

QString DeltaECommaText(double deltaE)
{
    // QString::number writes a full stop in every locale, so the replacement always gives a comma:
    // 4.2 becomes "4,2".
    return QString::number(deltaE, 'f', 1).replace(u'.', u',');
}
