#pragma once

#include "scan/Records.h"
#include "scan/ScanSession.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// readings.csv of a scan folder: every scanning reading with what the protocol rounds away or
// leaves out. UTF-8, LF, comma-separated, dot decimals, a header row, then one row per reading,
// appended and synced row by row; scans sharing the folder append their rows one after the
// other. The columns, in this order:
//   scan                        the scan's start, HH-mm-ss (a folder holds a minute's scans)
//   elapsed_ms                  the reading's elapsed time in whole milliseconds
//   sample_r, sample_g, sample_b  the smoothed sample, as the protocol and the hue take it
//   read_r, read_g, read_b      the sample as read, before smoothing
//   hue                         the hue before its rounding to hue360, three decimals
//   hue360                      the hue in whole degrees, as the protocol's Hue360
//   rg_index                    the (R-G)/B index, as the protocol's
//   white_r, white_g, white_b   the white reference
//   black_r, black_g, black_b   the black reference
//   lange                       1 for the scan's Lange reading, else 0
//   norm_r, norm_g, norm_b      the smoothed sample corrected by the references, two decimals
//   lab_l, lab_a, lab_b         its CIELAB, two decimals
//   norm_hue                    its hue, three decimals
// Files of earlier versions end at lange; they are read as well, the corrected colour worked
// out from the sample and the references.
//   std_r, std_g, std_b         the standard tube as read; empty with the standard off
//   delta_e                     ΔE00 of the normalised sample and standard, two decimals; empty
//                               with the standard off
// A file begun before the standard's columns existed keeps its shorter header and rows.
// A scan with a thermometer adds two more (a scan without one has neither):
//   temperature_c               the sample's temperature at the reading, two decimals; empty
//                               when the thermometer had none or only a stale one
//   temperature_age_ms          how old that value was at the reading; empty when there was none
// Its path is ReadingsPath (ScanFolder.h).

// The header row, without its line end.
QString ReadingsHeader(bool thermometer = false);
// A reading's row under the header, without its line end.
QString ReadingsRow(const QString& scanStamp, const ScanReading& reading, bool thermometer = false);

// Appends the reading's row to path (ReadingsPath of the scan folder), with the header first
// when the file is new. The row is on disk when this returns; a failure leaves the file as
// it was and throws RecordError. Neither the file nor the scan folder may be a link.
// below: the folders between the file's and the scan folder (a further tube's: 1), checked too.
void AppendReadingsRow(const QString& path, const QString& scanStamp, const ScanReading& reading,
    int below = 0, bool thermometer = false);

// One scan's rows read back.
struct ReadingsScan
{
    QString Stamp; // HH-mm-ss
    std::vector<ScanReading> Readings; // Markers, Hue255 stay unset
};

// The scans of a readings.csv in the file's order: a scan's rows run while the stamp stays and
// the time does not go back. Rows that do not fit the header are left out. Empty when the bytes
// do not start with the header or an earlier version's.
std::vector<ReadingsScan> ParseReadings(const QByteArray& bytes);

// The scan of scanDir's readings.csv whose readings are protocolScan's, as the protocol's
// columns show them (the same rows, times and Lange mark): the protocol scan with all that
// readings.csv adds. None without the file, when it cannot be read, or when no scan agrees.
std::optional<std::vector<ScanReading>> ReadingsOfProtocolScan(const QString& scanDir,
    const std::vector<ScanReading>& protocolScan, const RecordChoices& columns);
