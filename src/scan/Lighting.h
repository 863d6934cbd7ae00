#pragma once

#include "measure/ColourScience.h"
#include "scan/ScanSession.h"
#include "scan/TimeText.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The light of a scan: the white and the black reference of each reading against their colours
// at the scan's first reading, as ΔE00 (CIELAB of the sRGB values, D65).
struct LightingChange
{
    // A reference moved by more than the limit; ChangedMs is the first such reading's time.
    bool Changed = false;
    int64_t ChangedMs = 0;
    // The largest ΔE00 of either reference over the readings taken, changed or not.
    double MaxDeltaE = 0;
    size_t Readings = 0;
};

// Follows a scan's readings one by one, in constant work each.
class LightingWatch
{
public:
    explicit LightingWatch(double limit = kDefaultLightingLimit);
    // Forgets the readings taken; the next one is the first again.
    void Restart(double limit);
    // The reading's ΔE00 (the larger of its two references) against the first reading's, 0 for
    // the first; Change() takes it in.
    double Take(const ScanReading& reading);
    const LightingChange& Change() const { return change_; }
    double Limit() const { return limit_; }

private:
    double limit_;
    std::optional<LabColour> white_;
    std::optional<LabColour> black_;
    LightingChange change_;
};

LightingChange FindLightingChange(const std::vector<ScanReading>& readings, double limit);

// "Освещение изменилось: HH:mm:ss (ΔE00 = x,x)" with the largest ΔE00; empty while the light
// has not changed. The time's separator is the locale's.
QString LightingRemark(const LightingChange& change, const QLocale& locale = QLocale::system());
// "Освещение изменилось в HH:mm:ss (ΔE00 = x,x)", the chart window's notice; empty likewise.
QString LightingNotice(const LightingChange& change, const QLocale& locale = QLocale::system());
