#pragma once

#include "platform/WrittenFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

// A scan folder's manifests: what a scan (an analysis, a finished-after-a-kill scan, an
// amendment) wrote there, signed by the station and chained to the station's previous manifest.
//
// The folder's first manifest is "manifest.json", each later one the first free of
// "manifest (2).json", "manifest (3).json", … (a second scan of the same minute, an amendment). A
// manifest is UTF-8 JSON, one object:
//   format      1
//   kind        scan, interrupted (finished from its records at the next start), analysis, or
//               amendment (files added to a finished scan: a report's new version, a signature)
//   what        an amendment's words ("отчёт ред. 2"); empty otherwise
//   station     the station's name;  public_key  its Ed25519 public key, hex
//   folder      the scan folder's name;  scan  its scan.ini section ("Scan 10-15-20"), or empty
//   scan_id     the scan's id;  written  when the manifest was made, ISO 8601 with offset
//   files       [{path, offset, size, sha256}]: every file the scan wrote there but scan.ini, each
//               from offset (where a file shared with the folder's earlier scans stood when this
//               one began appending to it) for size bytes, hashed as they were written
//   scan_ini    the scan's scan.ini section as text, when it has one
//   previous    the station's previous manifest in the same folder of scan folders: {sha256 of its
//               bytes, folder, file, scan}, or null for the chain's first
//   sequence    the manifest's place in that chain, from 1
//   signature   Ed25519, hex, of the compact JSON of every other member
// The chain's head (the last manifest's digest and place) is kept beside the station's key and
// given to the journal.

inline constexpr char kManifestFileName[] = "manifest.json";

// A manifest's name as made here, numbered or not.
bool IsManifestFileName(const QString& name);

// One file of a manifest.
struct ManifestFile
{
    QString Path;
    qint64 Offset = 0;
    qint64 Size = 0;
    QByteArray Sha256; // 32 bytes
};

// The previous manifest of the chain, as a manifest names it.
struct ManifestLink
{
    QByteArray Sha256; // of the whole file
    QString Folder;
    QString File;
    QString Scan;
};

// A manifest read back, or made.
struct Manifest
{
    QString Kind;
    QString What;
    QString Station;
    QByteArray PublicKey;
    QString Folder;
    QString Scan;
    QUuid ScanId;
    QDateTime Written;
    std::vector<ManifestFile> Files;
    QString ScanIni;
    std::optional<ManifestLink> Previous;
    qint64 Sequence = 0;
    QByteArray Signature;
    // What the signature covers: the compact JSON without the signature.
    QByteArray Signed;
};

// A manifest's bytes read back; none when they are no manifest (not JSON, members missing).
std::optional<Manifest> ParseManifest(const QByteArray& bytes);
// The signature checked against the public key the manifest names.
bool ManifestSignatureValid(const Manifest& manifest);

// A manifest written, as the journal keeps it.
struct ManifestRecord
{
    QString Path; // the file
    QString ChainFolder; // the folder of scan folders the chain runs in, absolute
    QString Folder; // the scan folder's name
    QString File; // the manifest's file name
    QByteArray Sha256; // of the manifest's bytes
    Manifest Contents;
};

// Where the chain's head of chainFolder is kept and who is told of each manifest: the
// station's configuration folder (StationConfigDir() when empty) and name (the host's when
// empty), and a listener (the journal) told of each manifest once it is on disk. Process-wide.
struct ManifestSetup
{
    QString ConfigDir;
    QString Station;
    std::function<void(const ManifestRecord&)> Written;
};
void SetManifestSetup(ManifestSetup setup);
ManifestSetup CurrentManifestSetup();

// What a manifest is made of.
struct ManifestRequest
{
    QString ScanDir;
    QString Kind = QStringLiteral("scan");
    QString What;
    QString Section; // scan.ini's section; empty for a folder without one (an analysis)
    QUuid ScanId;
    std::vector<WrittenFile> Files; // scan.ini and manifests among them are left out
};

// Writes the request's manifest into its folder under the first free name, signed and chained
// to the station's previous manifest of the same folder of scan folders, moves the chain's head
// on and tells the listener. Chains of several programs on one station take turns. Throws
// ManifestError, leaving the chain's head as it was.
ManifestRecord WriteScanManifest(const ManifestRequest& request);

// Extends a finished scan's record by files added to its folder since (a report's new version,
// a signature's record), each given by its path below scanDir and hashed whole now, with what in
// words: a manifest of kind amendment, chained like any other, which also takes the scan's
// scan.ini section as it stands now. Throws ManifestError, also for a file that cannot be read.
ManifestRecord ExtendScanManifest(const QString& scanDir, const QString& section,
    const QStringList& addedFiles, const QString& what, const QUuid& scanId = {});

// A folder holding a manifest of its own.
bool HoldsManifest(const QString& dir);

// Every file of a scan folder by its path there: what its manifests list, and what they should.
// scan.ini, the manifests, hidden files and folders with records of their own (an analysis
// written inside) are left out.
QStringList RecordFilesOf(const QString& scanDir);

// What no manifest of scanDir holds yet: each file's bytes past the furthest its manifests
// cover, read back now. A scan a kill left without its manifest is finished with these.
std::vector<WrittenFile> UnclaimedFiles(const QString& scanDir);

// The text of scan.ini's section of that name (its header line up to the next header, without
// the line ends and blank lines that end it), as the bytes hold it; empty without one.
QByteArray ScanIniSectionText(const QByteArray& scanIni, const QString& section);

// The head of the station's chain in chainFolder: the last manifest written there, or none.
std::optional<ManifestLink> ChainHead(
    const QString& chainFolder, qint64* sequence = nullptr, const QString& configDir = {});
