#pragma once

#include "manifest/ScanManifest.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

// What the journal holds of the station's manifests, for --verify to hold the folders to.
struct JournalManifestRow
{
    QString ScanFolder; // the scan folder's path, as the journal's scans name it
    QString File; // the manifest's file name
    QByteArray Sha256; // of its bytes
};
struct JournalChainRow
{
    QString Station;
    QByteArray PublicKey;
    QString ChainFolder; // the folder of scan folders the chain runs in
    ManifestLink Head; // its last manifest
};
struct VerifyJournal
{
    bool Read = false; // a journal was there to read
    std::vector<JournalManifestRow> Manifests;
    std::vector<JournalChainRow> Chains;
};

// One difference found, and the scan folder it is about.
struct VerifyLine
{
    QString Folder; // absolute path
    QString Text; // one Russian sentence
};

struct VerifyResult
{
    std::vector<VerifyLine> Differences;
    // Folders with nothing to hold them to: written before manifests, or a scan still running.
    std::vector<QString> Unchecked;
    int Folders = 0;
    int Manifests = 0;
    // Each folder checked (and each the journal or the chain names but is gone): intact or not.
    // A folder left unchecked is not among them, unless something of it differs.
    std::map<QString, bool> Intact;
};

// Checks every scan and analysis folder at or under dir against its manifests (their files,
// sizes and digests; the scans' scan.ini sections; their signatures), the chain that joins the
// manifests of each folder of scan folders, and the journal's digests and chain heads. Only the
// public keys in trustedKeys (the station's own, the journal's stations) count as the station's;
// with none known, a manifest's own key is taken. Reads only; never throws.
VerifyResult VerifyTree(
    const QString& dir, const VerifyJournal& journal, const std::vector<QByteArray>& trustedKeys);

// "Проверено папок: 3, манифестов: 4. Расхождений: 2." and, where there are some, the folders
// left unchecked (the first ten by name, then how many more).
QString VerifySummary(const VerifyResult& result);
