#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// Every name a scan folder holds, made here and recognised here, so that the writers and the
// readers (recovery, the journal's index, the analysis, the window) cannot drift apart:
//
//   yyyy-mm-dd HH-mm/            the scan folder, after the minute of its first scan
//     protocol.csv readings.csv scan.ini
//     colors/ photos/            "HH-mm-ss[ - Ланга][ (n)].bmp", hours past 24 counting on
//     Проба n/                   a further tube's records, n from 2
//     Отчёт HH-mm-ss[ (n)].pdf   HH-mm-ss[ (n)].mkv
//   Анализ yyyy-mm-dd HH-mm-ss[ (n)]/   an analysis's output, beside what it read
//
// Paths are given and returned without a trailing separator.

// "yyyy-mm-dd HH-mm" of the scan start: month after the year, minute after the hour.
QString ScanFolderName(const QDateTime& localStart);
// The local minute a scan folder's name gives; none for any other name.
std::optional<QDateTime> ParseScanFolderName(const QString& name);
// The executable's folder (with or without its trailing separator) and the scan's folder name.
QString ScanDirFor(const QString& exeDir, const QDateTime& localStart);

// A folder holding scan.ini or protocol.csv that is not a further tube's folder of a scan.
bool IsScanFolder(const QString& dir);

// The scan folder a chosen folder stands for: a scan's photos folder (named "photos" in any
// case, with no photos folder of its own) stands for the scan folder holding it; any other
// path is itself (a trailing separator dropped). Nothing on disk is changed.
QString ScanFolderOfChoice(const QString& chosen);

// The records at a scan folder's root (a further tube's folder has its own).
QString ProtocolPath(const QString& scanDir);
QString ReadingsPath(const QString& scanDir);
QString ScanIniPath(const QString& scanDir);
// The picture folders: the colour patches and the camera frames.
QString ColorsDir(const QString& scanDir);
QString PhotosDir(const QString& scanDir);
QString ColorFilePath(const QString& scanDir, const QString& imageFileName);
QString PhotoFilePath(const QString& scanDir, const QString& imageFileName);

// "00-01-05.bmp", or "00-01-05 - Ланга.bmp" on the Lange tick.
QString ImageFileName(int64_t elapsedMs, bool langeNow);
struct PhotoName
{
    int64_t ElapsedMs = 0; // whole seconds, as named
    bool Lange = false;
    int Number = 1; // " (n)" of a name that was taken; 1 without
};
// A bitmap's name as ImageFileName makes it, numbered or not, in any letter case; none for
// anything else.
std::optional<PhotoName> ParsePhotoName(const QString& fileName);

// The folder of tube n's records inside the scan folder: "Проба n".
QString TubeFolderName(int tube);
QString TubeDir(const QString& scanDir, int tube);
// n of a name "Проба n"; none for any other name.
std::optional<int> ParseTubeFolderName(const QString& name);
// A tube's folder inside a scan folder, read with its scan rather than as one.
bool IsTubeFolder(const QString& dir);

// "Scan HH-mm-ss", or "Scan HH-mm-ss (n)" from number 2 on: the scan's section of scan.ini.
QString ScanSectionName(const QDateTime& start, int number = 1);
// The section of a scan named as the command line and a video name it ("14-03-07",
// "14-03-07 (2)"): "Scan " before it, the blanks round it dropped.
QString ScanSectionNamed(const QString& stamp);
// The start's stamp of a section name ("14-03-07 (2)" of "Scan 14-03-07 (2)").
QString ScanSectionStamp(const QString& sectionName);
// The pattern a scan section's name matches in a header of scan.ini (case-insensitively).
QString ScanSectionPattern();

// "Отчёт HH-mm-ss.pdf" after the start's time of day.
QString ReportFileName(const QDateTime& start);
// "HH-mm-ss": the stem of the scan's evidence video, named like its section.
QString VideoStem(const QDateTime& start);
// "HH-mm-ss.mkv".
QString VideoFileName(const QDateTime& start);
// The scan.ini section of the scan that recorded a video of this file name, after its whole
// stem: "Scan 14-03-07" for "14-03-07.mkv", "Scan 14-03-07 (2)" for "14-03-07 (2).mkv".
QString ScanSectionOfVideo(const QString& fileName);

// "Анализ yyyy-mm-dd HH-mm-ss" after the analysis's start.
QString AnalysisFolderName(const QDateTime& start);
// An analysis's folder name, numbered or not.
bool IsAnalysisFolderName(const QString& name);
