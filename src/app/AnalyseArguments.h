#pragma once

#include <QString>
#include <QStringList>

// --analyse and its options, as typed; their values are checked by the analysis.
struct AnalyseArguments
{
    QString Path;
    QStringList Markers; // the values after --markers
    QString Period; // empty: the default
    bool Quiet = false;
    QString Scan;
    QString Norm; // minutes; empty: none given
    QString Standard; // the standard tube's X,Y; empty: none given
    QString Threshold; // ΔE00; empty: the default
    QStringList Tubes; // each --tube's X,Y, tube 2 first
    QString Method; // the method profile's name; empty: the scan's own
    QString Grade; // empty: the scan's own
    QString Parallels; // empty: the scan's own, else the method's
    QString ReagentLead; // seconds; empty: the scan's own
    QString EndPoint; // raw, corrected or standard; empty: the scan's own, else the method's
};
