#pragma once

#include "scan/Tubes.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Several tubes timed at once, kept in photocolorimeter.ini: [Tubes] Count= (1…kMaxTubes) and
// MarkerN=X,Y for tubes 2…kMaxTubes, and each tube's own sample code and batch in [Tube N]
// Id=, Batch=. Nothing is written until the operator changes it.
struct TubeSettings
{
    int Count = 1;
    // Tubes 2…kMaxTubes: tube n is Tubes[n - 2], its marker and passport as kept.
    std::array<ExtraTube, kMaxTubes - 1> Tubes;
};

// Where the markers of tubes 2…6 start: a row below the cards, where the demo camera stands
// its vials, clear of the other markers and inside the preview.
inline constexpr std::array<MarkerPos, kMaxTubes - 1> kDefaultTubeMarkers { { { 24, 176 },
    { 64, 176 }, { 104, 176 }, { 196, 176 }, { 282, 176 } } };

// A Count that is missing or no whole number from 1 to kMaxTubes reads as 1; a missing or
// malformed marker as its default place; a missing code or batch as empty.
TubeSettings ReadTubeSettings(const QString& path);
// Each throws IniWriteError when the file cannot be written; tube is 2…kMaxTubes.
void WriteTubeCount(const QString& path, int count);
void WriteTubeMarker(const QString& path, int tube, MarkerPos marker);
// Writes only the keys whose text differs from what the file holds, so a passport confirmed
// unchanged leaves the file as it was.
void WriteTubePassport(const QString& path, int tube, const QString& id, const QString& batch);

// [Tubes] Parallels= (1…kMaxParallels), parallel determinations of a sample; none where missing
// or out of range, so the method's own stands.
std::optional<int32_t> ReadParallels(const QString& path);
