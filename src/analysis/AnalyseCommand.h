#pragma once

#include "analysis/RecordingAnalysis.h"
#include "app/AnalyseArguments.h"

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <functional>

// Told of the output folder an analysis wrote, with the analysis and its start (the journal's
// row of it, say); the application object exists then.
using AnalysisWrittenCallback = std::function<void(const AnalysisPlan& plan,
    const AnalysisResult& result, const QDateTime& start, const QString& outputDir)>;

// Runs --analyse: the readings on out (a header line, one log line each, the Lange time),
// the progress and the output folder's path on err unless quiet, a fault as one sentence on
// err. Makes its application object (argc, argv) only to draw the report, after every check,
// on the offscreen platform unless QT_QPA_PLATFORM names one; opens no window. Returns the
// exit status: 0 done, 2 bad input (and no output folder), 1 the output could not be written.
// written, when given, is called once the output folder is whole, before the result lines.
// The samples' methods are read from methodsIniPath (empty: the built-in profiles alone); what
// it refuses is said on err and the built-in profile stands.
int RunAnalyseCommand(const AnalyseArguments& arguments, int& argc, char** argv, FILE* out,
    FILE* err, const AnalysisWrittenCallback& written = {}, const QString& methodsIniPath = {});
