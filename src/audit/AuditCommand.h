#pragma once

#include "app/JournalArguments.h"

#include <QString>
#include <cstdio>

// Runs --audit: the station's audit trail from Since on, oldest first, as CSV (a header row,
// then a row per entry, quoted and made safe for a spreadsheet as the journal's CSV is) or as one
// JSON object per line, on out. Returns 0 printed, 1 when the journal could not be read (its
// sentence on err).
int RunAuditCommand(
    const JournalArguments& arguments, const QString& dataDir, FILE* out, FILE* err);
