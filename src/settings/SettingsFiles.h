#pragma once

#include <QString>

// The settings files of the data folder (AppDir), each named here once. dataDir ends with a
// separator, as AppDir does.

// The operator's choices of the window, exactly its thirteen keys (Settings.h).
inline constexpr char kTavrimexIniName[] = "tavrimex.ini";
// The capture driver's own settings (capture/CameraIni.h).
inline constexpr char kCameraIniName[] = "camera.ini";
// This program's own additions: chart, report, journal, records, standard, tubes, passport.
inline constexpr char kProgramIniName[] = "photocolorimeter.ini";
// The lab's method profiles, read at each use (method/MethodsFile.h).
inline constexpr char kMethodsIniName[] = "methods.ini";

inline QString TavrimexIniPath(const QString& dataDir)
{
    return dataDir + QLatin1String(kTavrimexIniName);
}

inline QString CameraIniPath(const QString& dataDir)
{
    return dataDir + QLatin1String(kCameraIniName);
}

inline QString ProgramIniPath(const QString& dataDir)
{
    return dataDir + QLatin1String(kProgramIniName);
}

inline QString MethodsIniPath(const QString& dataDir)
{
    return dataDir + QLatin1String(kMethodsIniName);
}
