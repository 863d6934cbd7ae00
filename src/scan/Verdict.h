#pragma once

#include "scan/LangeTime.h"
#include "scan/ScanSession.h"
#include "scan/StandardTube.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The verdict against the norm: one function for the report, the chart window, the journal, the
// analysis and each tube.

enum class NormVerdict { NoNorm, Complies, Fails, NoReadings, EndedEarly, Demo, PastWindow };

// What a verdict stands on.
struct VerdictBasis
{
    int32_t NormMinutes = 0; // 0: none
    LangeTime EndPoint; // the Lange point, or the standard's match where it decides
    std::optional<int64_t> LastReadingTenths; // none without a reading
    // The first reading's hue as the chart draws it (ChartHue's side of the wrap, unrounded);
    // none without a reading or where the readings carry no hue.
    std::optional<double> FirstHue;
    bool Demo = false;
};

// The sample's hue at the first reading had already reached the Lange window.
bool PastWindowAtFirst(const std::optional<double>& firstHue);

// Against the norm, on the times as they are shown (tenths): the demo camera measures nothing
// and gets no verdict; an end point complies when its interpolated time is at or above the norm
// and fails below it; without one, a sample already at or past the window at its first reading
// was never seen before its end point and proves nothing, nor does a scan that ended before the
// norm or one without readings; a scan watched at least the norm from below the window complies.
NormVerdict JudgeVerdict(const VerdictBasis& basis);

// The basis of a tube's readings with its end point; hueKnown false: the readings carry no hue.
// rule: the first hue is the one its window judges (FirstReadingHue).
VerdictBasis VerdictBasisOf(const std::vector<ScanReading>& readings, const LangeTime& endPoint,
    int32_t normMinutes, bool demo, bool hueKnown = true, const StandardChoice& rule = {});

// The last reading's time in tenths, none without a reading.
std::optional<int64_t> LastReadingTenths(const std::vector<ScanReading>& readings);

// The first reading's chart hue, none without a reading: corrected by its cards where the
// corrected window judges it (the rule chosen and the cards distinct), else as read.
std::optional<double> FirstReadingHue(
    const std::vector<ScanReading>& readings, const StandardChoice& rule = {});

// "соответствует", "не соответствует", "не определено: нет отсчётов", "не определено:
// сканирование закончено раньше нормы", "не определено: проба прошла окно Ланга до первого
// отсчёта", "не выносится: демо-камера"; empty without a norm.
QString NormVerdictText(NormVerdict verdict);

// What the chart window's line says from the first reading of a sample past the window on.
inline constexpr char kPastWindowNotice[]
    = "уже прошла окно Ланга: проверьте метку и время добавления реактива";

// A scan whose time limit ends it before the norm can never be judged against it.
bool LimitShorterThanNorm(const ScanDescription& scan);
