#pragma once

#include "scan/ScanIni.h"
#include "scan/ScanSession.h"

#include <QString>
#include <vector>

// A scan that a kill or a power cut left without its end, finished from its records.
struct RecoveredScan
{
    QString ScanDir;
    QString Section; // "Scan 14-03-07"
    size_t Readings = 0;
    // What the scan held of its camera, as its section says (Camera=, Controls=,
    // ControlsFrom=, ControlsCamera=): a kill left the camera so.
    QString Camera;
    QString Controls;
    QString ControlsFrom;
    QString ControlsCamera;
};

// The readings of the scan at index among its folder's scan.ini sections, from its protocol
// rows (where they can be told from the other scans') with what readings.csv adds where its
// rows agree; referencesKnown tells whether the references came too. Throws ProtocolError when
// the protocol cannot be read.
std::vector<ScanReading> RecordedReadings(const QString& scanDir,
    const std::vector<ScanIniSection>& sections, size_t index, bool* referencesKnown);

// Finishes every scan of the scan folders in appDir ("yyyy-mm-dd HH-mm") whose scan.ini
// section has no End: End=Interrupted, Elapsed, Readings and LastReading from the last row
// the scan left in its protocol, the Lange times from its rows, and its report, marked as
// interrupted. The caller holds appDir's lock (LockDataDir), so no section without its end
// belongs to a live scan. What cannot be finished is said in errors and left as it was; the
// rest goes on.
std::vector<RecoveredScan> FinishInterruptedScans(
    const QString& appDir, std::vector<QString>* errors);

// "Прерванное сканирование от 14:03:07 в «…» завершено по его записям." for each.
QString RecoveredScansText(const std::vector<RecoveredScan>& scans);
