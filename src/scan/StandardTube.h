#pragma once

#include "measure/PatchReading.h"

// The match with the standard: ΔE00 at most this.
inline constexpr double kDefaultStandardThreshold = 3.0;
// The thresholds the settings, scan.ini and the command line take.
inline constexpr double kMinStandardThreshold = 0.1;
inline constexpr double kMaxStandardThreshold = 100.0;

// The end point a scan or an analysis is asked for: the hue window on the colour as read or as
// corrected by the cards, or the standard tube's match.
enum class EndPointRule { RawHue, CorrectedHue, Standard };

// The tube of the standard colour solution beside the sample, as a scan takes it at its start.
struct StandardChoice
{
    bool Enabled = false;
    MarkerPos Marker; // over the preview, as the other markers
    double Threshold = kDefaultStandardThreshold;
    // The match, not the hue window, is the scan's end point.
    bool Decides = false;
    // The match decides the scan's end point.
    bool Deciding() const { return Enabled && Decides; }
    // The hue window judges the sample's colour corrected by the white and black cards, which
    // takes the light's colour and the exposure out, instead of the colour as read.
    bool CardCorrected = false;
    // The corrected hue window gives the end point (the standard's match does not).
    bool CorrectedDeciding() const { return CardCorrected && !Deciding(); }
};
