#pragma once

#include "scan/SamplePassport.h"
#include "scan/Tubes.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

// Several tubes timed at once, kept in photocolorimeter.ini: [Tubes] Count= (1…kMaxTubes) and
// MarkerN=X,Y for tubes 2…kMaxTubes, and each tube's own sample code and batch in [Tube N]
// Id=, Batch=; [Tubes] Parallels= (1…kMaxParallels) groups the tubes in order into samples of
// that many parallel determinations. Nothing is written until the operator changes it.
struct TubeSettings
{
    int Count = 1;
    std::optional<int> Parallels; // none: the method's, else 1
    // Tubes 2…kMaxTubes: tube n is Tubes[n - 2], its marker and passport as kept.
    std::array<ExtraTube, kMaxTubes - 1> Tubes;
};

// Where the markers of tubes 2…6 start: a row below the cards, where the demo camera stands
// its vials, clear of the other markers and inside the preview.
inline constexpr std::array<MarkerPos, kMaxTubes - 1> kDefaultTubeMarkers { { { 24, 176 },
    { 64, 176 }, { 104, 176 }, { 196, 176 }, { 282, 176 } } };

// A Count that is missing or no whole number from 1 to kMaxTubes reads as 1; Parallels outside
// 1…kMaxParallels as none; a missing or
// malformed marker as its default place; a missing code or batch as empty.
TubeSettings ReadTubeSettings(const QString& path);
// Each throws IniWriteError when the file cannot be written; tube is 2…kMaxTubes.
void WriteTubeCount(const QString& path, int count);
// Written only where the file holds the key or the number differs from the default given.
void WriteParallels(const QString& path, int parallels, int byDefault);
void WriteTubeMarker(const QString& path, int tube, MarkerPos marker);
// Writes only the keys whose text differs from what the file holds, so a passport confirmed
// unchanged leaves the file as it was.
void WriteTubePassport(const QString& path, int tube, const QString& id, const QString& batch);

// Tubes 2…count of a scan, tubes grouped in order `parallels` a sample: each tube the code and
// batch of its sample's first tube (sample 1's are the passport's), markers as kept.
std::vector<ExtraTube> SampleTubes(
    const TubeSettings& kept, int count, int parallels, const SamplePassport& passport);
