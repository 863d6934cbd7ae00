#pragma once

#include <QString>
#include <cstdint>

// The operator's choices kept in tavrimex.ini, section "Options". The initial values are
// those taken when the file, the section or a key is missing, and so what the window shows at
// its first start: the layout's own Seconds 5 and Hue 255 unchecked last only until the file
// is read as the window is first shown.
struct Settings
{
    QString PS = QStringLiteral("Проверка качества спирта");
    bool SaveR = true;
    bool SaveG = true;
    bool SaveB = true;
    bool SaveH360 = true;
    bool SaveH255 = true;
    bool SaveRG = true;
    bool SaveColor = true;
    bool SaveFoto = false;
    int32_t Seconds = 10;
    bool StopOnTime = true;
    int32_t Minutes = 30;
    bool StopOnLange = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// Malformed values read as their defaults; a missing file reads as all defaults.
Settings ReadSettings(const QString& path);

// Writes all thirteen keys in the file's order, each in place when it exists, keeping
// keys it does not know. Throws IniWriteError ("Не удалось сохранить настройки в «<path>»:
// <cause>.") at the first refused write; the keys after it are not written. A settings
// file that is a symbolic link is read through but never written (see WriteIniFile).
void WriteSettings(const QString& path, const Settings& settings);

// The note as it is stored: characters of code 32 or below removed at both ends.
QString TrimNote(const QString& note);
