#pragma once

#include "scan/Records.h"
#include "scan/ScanSession.h"

#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <vector>

// A protocol that could not be read back; what() is UTF-8 and names the file and the cause.
class ProtocolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A protocol.csv as this program writes it, read back: Windows-1251, CR LF (a bare LF is
// taken too), every field followed by ";", line 1 the note, line 2 "Time;" and any of the
// columns B, R, G, Hue255, Hue360, (R-G)/B in their fixed order, then one row per reading
// with ";Ланга;" after the Lange reading's values.
struct ProtocolContents
{
    QString Note;
    RecordChoices Columns; // the value columns of the header
    // Hue360 is in the file, or computed from R, G and B as the scan computed it.
    bool HueKnown = false;
    // The rows in file order, cut where the time goes back: a second scan started in the
    // same minute appends its rows to the same file. Values the file lacks are 0; White,
    // Black and SampleRead are never in a protocol. A scan none of whose rows could be read
    // is left out.
    std::vector<std::vector<ScanReading>> Scans;
    // The value columns each of Scans was read with: the header's, or the scan's own.
    std::vector<RecordChoices> ScanColumns;
    // Rows that do not fit their columns are left out.
    int SkippedRows = 0;
};

// Hue360 is among columns, or R, G and B, from which it is computed.
bool HueKnownFrom(const RecordChoices& columns);

// Throws ProtocolError (with the cause only) when the bytes hold no protocol header.
// scanColumns, when given, are the value columns of each scan that wrote rows, in order: a
// later scan in the same folder appends its rows under the first scan's header, so only
// these tell how its rows read. They are used when there is one for every scan the rows
// hold and the first agrees with the header; else every row is read under the header.
ProtocolContents ParseProtocol(
    const QByteArray& bytes, const std::vector<RecordChoices>& scanColumns = {});

// The value columns of each scan of scanDir that wrote protocol rows, from its scan.ini (the
// scans whose choices hold a value column and that took a reading); empty without scan.ini
// or when a section lacks its choices.
std::vector<RecordChoices> ProtocolScanColumns(const QString& scanDir);

// The largest protocol read. A row is well under a hundred bytes and a scan takes at most
// one a second for at most 59 minutes (a few hundred kilobytes); 64 MiB is hundreds of
// such scans appended to one file, yet small enough to hold and parse at once.
inline constexpr qint64 kMaxProtocolSize = qint64(64) * 1024 * 1024;

// Throws ProtocolError naming path, with the cause in Russian, when the file cannot be read
// or holds no protocol. Only a regular file of at most kMaxProtocolSize bytes is read,
// opened without blocking: a FIFO, a device (a link to /dev/zero) or a larger file is
// refused before reading. A link to a regular file is read, as the operator chose it. The
// scan.ini beside it, where there is one, gives each scan's columns.
ProtocolContents LoadProtocol(const QString& path);
