#pragma once

#include "app/JournalArguments.h"

#include <QString>
#include <cstdio>

// Runs --journal: the journal the program writes (the lab's server when [Journal] Database
// names one, else the station's file in dataDir) in the arguments' format, newest scan first,
// on out, or into the Output file, replaced whole at once (the only way for a workbook). Needs
// a QCoreApplication for Qt's database drivers; no widgets. Returns the exit status: 0 written,
// 1 the journal could not be read or the file not written (its sentence on err).
int RunJournalCommand(
    const JournalArguments& arguments, const QString& dataDir, FILE* out, FILE* err);
