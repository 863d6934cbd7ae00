#pragma once

// What the analysis's files share: its refusals, how it quotes a path, the columns it writes.

#include "app/AnalyseOptions.h"
#include "scan/Records.h"

#include <QDir>
#include <QString>

namespace analysis {

[[noreturn]] inline void Refuse(const QString& sentence)
{
    throw AnalysisInputError(sentence.toStdString());
}

inline QString Quoted(const QString& path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

// An analysis writes every value column, whatever the scan chose.
inline RecordChoices EveryColumn()
{
    RecordChoices all;
    all.IsSaveR = all.IsSaveG = all.IsSaveB = true;
    all.IsSaveH255 = all.IsSaveH360 = all.IsSaveRG = true;
    return all;
}

} // namespace analysis
