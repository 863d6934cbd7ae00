#pragma once

#include "app/AnalyseArguments.h"

#include <cstdio>

// Runs --analyse: the readings on out (a header line, one log line each, the Lange time),
// the progress and the output folder's path on err unless quiet, a fault as one sentence on
// err. Makes its application object (argc, argv) only to draw the report, after every check,
// on the offscreen platform unless QT_QPA_PLATFORM names one; opens no window. Returns the
// exit status: 0 done, 2 bad input (and no output folder), 1 the output could not be written.
int RunAnalyseCommand(
    const AnalyseArguments& arguments, int& argc, char** argv, FILE* out, FILE* err);
