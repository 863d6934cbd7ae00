#pragma once

#include "journal/JournalRows.h"
#include "manifest/ManifestVerify.h"
#include "manifest/ScanManifest.h"

#include <QString>
#include <cstdio>
#include <vector>

// The journal's rows of a manifest once it is on disk: its manifests row (its digest, place and
// link) and its station's stations row, whose chain head it now is.
std::vector<JournalRow> ManifestRows(const ManifestRecord& record);

// What the station's journal file holds of the manifests and chain heads, for --verify; Read
// false when there is no journal file or it cannot be read (why, then, in *problem).
VerifyJournal ReadVerifyJournal(const QString& sqliteFile, QString* problem = nullptr);

// Runs --verify: every scan folder at or under dir (dataDir when empty) checked by VerifyTree
// against the journal of dir where dir is a data folder with one, else of dataDir, and the
// station's own key; one Russian line per difference on out, then the summary. Takes no lock:
// it only reads, beside a running window. Returns 0 when all is intact, 1 when anything
// differs, 2 when dir is no folder.
int RunVerifyCommand(const QString& dir, const QString& dataDir, FILE* out, FILE* err);

// The station's own key and the journal's station keys: the keys a manifest may be signed by.
std::vector<QByteArray> TrustedStationKeys(const VerifyJournal& journal);
