#pragma once

#include "scan/LangeTime.h"
#include "scan/ScanSession.h"
#include "scan/StandardTube.h"
#include "scan/TimeText.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The end point judged against the standard tube: the first reading whose ΔE00 between the
// normalised sample and the normalised standard is at most the threshold.

// ΔE00 between the sample and the standard, both normalised by the same white and black, to
// the hundredth readings.csv keeps (so a scan read back finds the very same match).
double StandardDeltaE(
    ColorTriple sample, ColorTriple standard, ColorTriple white, ColorTriple black);

// The cards' ΔE00 below which the standard's match is not judged: normalising by cards this
// close divides by almost nothing, so any two colours come out alike. A print's white against
// its black is some 90; 10 is a card under a shadow or the two markers on the same card.
inline constexpr double kCardsDistinctDeltaE = 10;

// ΔE00 between the white and the black card's CIELAB as read.
double CardsDeltaE(ColorTriple white, ColorTriple black);

// The cards differ enough for the match to be judged by them.
bool CardsDistinct(ColorTriple white, ColorTriple black);

// One reading as the match sees it.
struct DeltaPoint
{
    int64_t Ms = 0;
    double DeltaE = 0;
};

// Where ΔE00 crosses threshold between before (above it) and match (at or below it), in tenths
// of a second: linear, to the nearest millisecond, kept between the two, rounded as MsToTenths
// rounds; the match's own time without a reading before it or when before is not above.
int64_t InterpolatedMatchTenths(
    const std::optional<DeltaPoint>& before, DeltaPoint match, double threshold);

struct StandardMatch
{
    bool Found = false;
    size_t Index = 0; // of the matching reading
    int64_t ReadingMs = 0;
    int64_t Tenths = 0; // interpolated
    bool Interpolated = false;
    double DeltaE = 0; // of the matching reading
    // The closest approach over the judged readings; unset when none was judged.
    std::optional<DeltaPoint> Closest;
    // The largest cards' ΔE00 of the readings with a ΔE00 that were not judged, their cards
    // not distinct; unset when every one was judged.
    std::optional<double> IndistinctCards;
    // No reading was judged, and some were not for their cards.
    bool NotJudged() const { return !Closest && IndistinctCards; }
};

// The reading r of a scan, after the reading before (none for the scan's first), taken into
// the match: judged only when it carries a ΔE00 and its cards are distinct.
void TakeIntoMatch(StandardMatch& match, size_t index, const ScanReading& r,
    const std::optional<DeltaPoint>& before, double threshold);

// Over the readings that carry a ΔE00 and distinct cards (the others are skipped); the reading
// before the match is the one just before it in the scan, used only when it carries a ΔE00 too.
StandardMatch FindStandardMatch(const std::vector<ScanReading>& readings, double threshold);

// The hue window's Lange time whoever decides: the first reading whose Hue360 lies in the
// window, interpolated as FindLangeTime interpolates it.
LangeTime HueWindowLangeTime(const std::vector<ScanReading>& readings);

// The reading's hue corrected by its cards, rounded to whole degrees (0 up to 359).
int32_t CorrectedHue360(const ScanReading& r);
// Its time and corrected hue as the chart counts it (as HuePointOf does for the hue as read).
HuePoint CorrectedHuePoint(const ScanReading& r);

// How the card-corrected hue window went over a scan: it judges each reading until the first
// whose cards are not distinct (CardsDistinct), and the hue as read is judged from that one on.
struct CorrectedRule
{
    bool Chosen = false; // the corrected window gives the end point (CorrectedDeciding)
    std::optional<size_t> FellBackAt; // the first reading whose cards are not distinct
    int64_t FellBackMs = 0; // its time
    double FellBackCards = 0; // its cards' ΔE00
    // The scan's end point (index) was found on the corrected colour.
    bool DecidedAt(size_t index) const { return Chosen && (!FellBackAt || index < *FellBackAt); }
};
CorrectedRule CorrectedRuleOf(const std::vector<ScanReading>& readings, const StandardChoice& s);

// "окно оттенка по карточкам", or with its fall back "окно оттенка по карточкам до 00:03:10:
// белый и чёрный эталоны неразличимы (ΔE00 = 4,2), дальше — по цвету как снят"; empty where the
// rule was not chosen.
QString CorrectedRuleText(const CorrectedRule& rule, const QLocale& locale = QLocale::system());

// The scan's end point: the hue window's Lange time (FindLangeTime), interpolated on the
// corrected hue where the corrected window chose that reading, or, where the standard
// decides, its match as a Lange time (its reading is the one marked LangeNow); a scan read
// back without ΔE00 takes the marked reading's own time.
LangeTime EndPointOf(
    const std::vector<ScanReading>& readings, const StandardChoice& standard, bool hueKnown = true);
