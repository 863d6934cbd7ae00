#pragma once

#include "scan/LangeTime.h"
#include "scan/Lighting.h"
#include "scan/ScanSession.h"
#include "scan/StandardMatch.h"
#include "scan/StandardTube.h"
#include "scan/Verdict.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// Everything the chart window's status line is made from, gathered by the window.
struct ChartStatusInput
{
    QString Notice; // said first, until the next scan starts
    // A compare of journal scans is shown: how many; the rest is not said then.
    std::optional<size_t> ComparedScans;
    // A protocol read back or an analysis is shown in place of the session's scan: its note
    // and its last reading's time (-1: none). It counts as ended.
    bool ShowsProtocol = false;
    QString ProtocolNote;
    int64_t ProtocolEndMs = -1;
    bool ProtocolDemo = false; // the material shown came from the demo camera
    // The session's scan; none has started while Scan.Start is not valid.
    ScanDescription Scan;
    bool Running = false;
    QString RecordProblem; // why its records are not written, empty while they are
    ScanEnd EndedBy = ScanEnd::Stopped;
    int64_t EndElapsedMs = 0;
    std::optional<int64_t> LastReadingTenths; // of the session's readings
    std::vector<ControlChange> ControlChanges;
    // What the chart found on the readings it shows.
    LightingChange Lighting;
    LangeTime Lange;
    StandardChoice Standard;
    StandardMatch Match;
    std::vector<LangeTime> TubeLange; // tubes 2…N, tube n's at [n - 2]
    // The first reading's chart hue of what is shown (FirstReadingHue), tube 1's and tubes 2…N's.
    std::optional<double> FirstHue;
    std::vector<std::optional<double>> TubeFirstHue;
    int32_t NormMinutes = 0; // 0: none
    // Each sample's result as the method states it (SampleResultLine), once the scan shown has
    // ended with the method's result in play; they stand in for the norm's verdict.
    QStringList SampleLines;
};

// The status line under the chart: the notice, what is shown (the scan and how it stands or
// ended, the camera's changes, the protocol or analysis read back), the light, the Lange
// point (or that the sample was past the window at its first reading), the standard's match, the
// norm's verdict and each further tube's end point.
QString ChartStatusText(const ChartStatusInput& in);
