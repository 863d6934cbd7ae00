#pragma once

#include "measure/PatchReading.h"
#include "measure/ReadingEngine.h"
#include "scan/StandardTube.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>
#include <vector>

// The values of --analyse's options (AnalyseArguments) checked and made the analysis's own.

// Bad input for an analysis: what() is one Russian sentence in UTF-8, ending in a full stop.
class AnalysisInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int32_t kDefaultAnalysisPeriod = 10;
// The preview that markers given by hand lie over, and the range that keeps the 16 x 16
// patches inside it.
inline const QSize kAnalysisPreview(320, 240);
inline constexpr int kMarkerMaxX = 304;
inline constexpr int kMarkerMaxY = 224;
inline constexpr int32_t kMaxNormMinutes = 24 * 60;

// A marker's position lies where its patch stays inside the preview.
bool InsideAnalysisPreview(MarkerPos p);

// "X,Y X,Y X,Y" (sample, white, black) as three arguments or one; throws AnalysisInputError
// for anything else or a position out of 0..304 x 0..224.
MarkerSet ParseMarkersArgument(const QStringList& values);
// A whole number of seconds from 1 on; throws AnalysisInputError.
int32_t ParsePeriodArgument(const QString& value);
// "X,Y" inside the preview as a marker given by hand; throws AnalysisInputError.
MarkerPos ParseStandardArgument(const QString& value);
// "X,Y" inside the preview as a further tube's marker; throws AnalysisInputError.
MarkerPos ParseTubeArgument(const QString& value);
// Each --tube's value, at most kMaxTubes - 1 of them; throws AnalysisInputError.
std::vector<MarkerPos> ParseTubeArguments(const QStringList& values);
// ΔE00 from kMinStandardThreshold to kMaxStandardThreshold, a point or a comma before the
// decimals; throws AnalysisInputError.
double ParseThresholdArgument(const QString& value);
// A whole number of minutes from 1 to kMaxNormMinutes; throws AnalysisInputError.
int32_t ParseNormArgument(const QString& value);
// Parallel determinations, a whole number from 1 to 3; throws AnalysisInputError.
int32_t ParseParallelsArgument(const QString& value);
// The reagent's lead, whole seconds from 0 to kMaxReagentLeadSeconds; throws AnalysisInputError.
inline constexpr int32_t kMaxReagentLeadSeconds = 24 * 3600;
int32_t ParseReagentLeadArgument(const QString& value);
// raw, corrected or standard; throws AnalysisInputError.
EndPointRule ParseEndPointArgument(const QString& value);
