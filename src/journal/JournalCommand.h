#pragma once

#include "app/JournalArguments.h"

#include <QString>
#include <cstdio>

// Runs --journal: the journal the program writes (the lab's server when [Journal] Database
// names one, else the station's file in dataDir) as CSV or JSON lines on out, UTF-8, newest
// scan first. Needs a QCoreApplication for Qt's database drivers; no widgets. Returns the exit
// status: 0 printed, 1 the journal could not be read (its sentence on err).
int RunJournalCommand(
    const JournalArguments& arguments, const QString& dataDir, FILE* out, FILE* err);
