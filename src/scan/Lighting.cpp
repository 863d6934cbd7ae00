/*
 * Measures how far the white and black references drift in colour from a scan's first reading, and
 * words the result. LightingWatch holds the baseline and the running result, so readings must be
 * taken in scan order; FindLightingChange runs a finished list through it.
 */
#include "scan/Lighting.h"

#include "scan/TimeText.h"

#include <algorithm>

LightingWatch::LightingWatch(double limit)
    : limit_(limit)
{
}

void LightingWatch::Restart(double limit)
{
    *this = LightingWatch(limit);
}

double LightingWatch::Take(const ScanReading& r)
{
    const LabColour white = SrgbToLab(LevelsOf(r.White));
    const LabColour black = SrgbToLab(LevelsOf(r.Black));
    ++change_.Readings;
    // Both baselines are set together, so testing the white one covers the black.
    if (!white_) {
        white_ = white;
        black_ = black;
        return 0;
    }
    const double delta = std::max(DeltaE2000(*white_, white), DeltaE2000(*black_, black));
    change_.MaxDeltaE = std::max(change_.MaxDeltaE, delta);
    // The first excess fixes the time while the maximum goes on growing: with limit 2 and
    // differences 0, 2.5, 4, the second reading's time is reported with 4.
    if (delta > limit_ && !change_.Changed) {
        change_.Changed = true;
        change_.ChangedMs = r.ElapsedMs;
    }
    return delta;
}

LightingChange FindLightingChange(const std::vector<ScanReading>& readings, double limit)
{
    LightingWatch watch(limit);
    for (const ScanReading& r : readings)
        watch.Take(r);
    return watch.Change();
}

namespace {

QString Said(const char* lead, const LightingChange& change, const QLocale& locale)
{
    if (!change.Changed)
        return {};
    return QStringLiteral("%1%2 (ΔE00 = %3)")
        .arg(QString::fromUtf8(lead), FormatTime(u"HH:mm:ss", change.ChangedMs, locale),
            DeltaECommaText(change.MaxDeltaE));
}

} // namespace

QString LightingRemark(const LightingChange& change, const QLocale& locale)
{
    return Said("Освещение изменилось: ", change, locale);
}

QString LightingNotice(const LightingChange& change, const QLocale& locale)
{
    return Said("Освещение изменилось в ", change, locale);
}
