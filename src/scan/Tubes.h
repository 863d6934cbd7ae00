#pragma once

#include "measure/PatchReading.h"

#include <QString>
#include <optional>

// Tubes timed at once in one picture, under the same light and the same white and black cards.
// Tube 1 is the sample under the seed's marker and is recorded exactly as a one-tube scan; tubes
// 2…kMaxTubes each have a marker of their own and are read, smoothed, judged and recorded like
// it. A scan with no further tube is today's scan, byte for byte.
inline constexpr int kMaxTubes = 6;

// The operator's end point by eye: the scan's elapsed time when the sample matched the standard
// to the eye, in tenths of a second, and the account that said so.
struct VisualMatch
{
    int64_t Tenths = 0;
    QString Account;
    friend bool operator==(const VisualMatch&, const VisualMatch&) = default;
};

// A tube beyond the first: its marker over the preview (as the other markers) and its own sample
// code and batch; empty ones take the scan's passport.
struct ExtraTube
{
    MarkerPos Marker;
    QString Id;
    QString Batch;
    friend bool operator==(const ExtraTube&, const ExtraTube&) = default;
};
