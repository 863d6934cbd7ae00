/*
 * Builds a scan folder on disk through the program's own writers instead of canned files. The
 * folders come first, then the start section, then the protocol rows; the recovery call comes last
 * and completes the scan from what was written. The returned struct lets a test find the folder
 * and its report again.
 */
#pragma once

#include "common/TestFiles.h"
#include "measure/uGBlur.h"
#include "report/ScanRecovery.h"
#include "scan/ProtocolFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanControl.h"
#include "scan/ScanIni.h"
#include "scan/ScanStep.h"

#include <QDir>
#include <QUuid>

// A scan folder as a finished scan leaves it: its section with the passport and the account
// that ran it, three protocol rows, its end and its first report (finished from its records).
struct FinishedScanFolder
{
    QString ScanDir;
    QUuid Id;
    QDateTime Start;
    QString Report;
};

inline FinishedScanFolder MakeFinishedScan(const QString& appDir, const QString& osUser)
{
    FinishedScanFolder f;
    // The start is fixed, so what is derived from it repeats between runs; the Id is new on each
    // call.
    f.Start = QDateTime(QDate(2027, 1, 3), QTime(10, 15, 20));
    f.Id = QUuid::createUuid();
    f.ScanDir = ScanDirFor(appDir, f.Start);
    MakeScanFolders(f.ScanDir, false, false);
    ScanDescription d;
    d.Start = f.Start;
    d.PeriodSeconds = 1;
    d.Note = QStringLiteral("Проба 3");
    d.Passport.Id = QStringLiteral("М-17");
    d.Passport.Batch = QStringLiteral("Б-1");
    d.Passport.Operator = QStringLiteral("Иванов И. И.");
    d.Records.IsSaveR = d.Records.IsSaveG = d.Records.IsSaveB = d.Records.IsSaveH360 = true;
    d.ScanDir = f.ScanDir;
    d.Id = f.Id;
    d.OsUser = osUser;
    WriteScanStart(f.ScanDir, d, QStringLiteral("photocolorimeter 0.1"));
    const ColorTriple colours[] = { { 200, 60, 120 }, { 200, 80, 70 }, { 200, 130, 80 } };
    for (int i = 0; i < 3; ++i) {
        ScanReading r;
        // Gives 400, 1400 and 2400 ms, one reading in each one-second period; only the last has
        // LangeNow set.
        r.ElapsedMs = i * 1000 + 400;
        r.Sample = colours[i];
        r.LangeNow = i == 2;
        RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, r.Hue255, r.Hue360);
        r.Hue = ReadingEngine::IndicesOf(r.Sample).Hue;
        AppendProtocolRow(ProtocolPath(f.ScanDir), d.Note, ProtocolHeader(d.Records),
            ProtocolRow(RecordValuesOf(r), d.Records));
    }
    std::vector<QString> errors;
    FinishInterruptedScans(appDir, &errors);
    // Worked out from the start time, not returned by the recovery, so the path alone does not
    // prove that the report exists.
    f.Report = f.ScanDir + u'/' + ReportFileName(f.Start);
    return f;
}
