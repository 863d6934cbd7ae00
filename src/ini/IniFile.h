#pragma once

#include "ini/IniDocument.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

// A refused write of a settings file; what() is, in UTF-8, "Не удалось сохранить настройки
// в «<full path>»: <cause>." with the cause in Russian first (until this program spoke
// Russian here it said "Unable to write to <full path>").
class IniWriteError : public std::runtime_error
{
public:
    IniWriteError(const QString& fullPath, const QString& cause);
    const QString& Path() const { return path_; }
    const QString& Cause() const { return cause_; }

private:
    QString path_;
    QString cause_;
};

// The private-profile service over one file: the file is read once, on first use, and
// every write rewrites it at once (see IniDocument for the rules and WriteIniFile for how
// it is written). A new file gets CR LF line ends, as the profile service writes them.
class IniFile
{
public:
    explicit IniFile(QString path);

    const QString& Path() const { return path_; }

    // def when the section or key is missing; an empty value reads as empty text.
    QString ReadString(const QString& section, const QString& key, const QString& def);
    // def when missing or not a whole number (see ParseProfileInteger).
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def);
    // A whole number: 0 is no, any other is yes (tavrimex.ini's keys).
    bool ReadBool(const QString& section, const QString& key, bool def);
    // A yes/no key of this program's own files, as ParseYesNo reads it; def when missing or
    // malformed.
    bool ReadYesNo(const QString& section, const QString& key, bool def);

    // Overwrites the key in place, or adds it (and the section) as needed.
    // Throws IniWriteError when the file cannot be written, and then nothing changed.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    // "1" or "0", as tavrimex.ini holds them.
    void WriteBool(const QString& section, const QString& key, bool value);
    // "yes" or "no", as this program's own files hold them.
    void WriteYesNo(const QString& section, const QString& key, bool value);

    static constexpr qsizetype MaxValueLength = IniDocument::MaxValueLength;
    static constexpr qint64 MaxFileSize = IniDocument::MaxFileSize;

private:
    IniDocument& Document();
    [[noreturn]] void Refuse(const QString& cause) const;

    QString path_;
    bool loaded_ = false;
    IniDocument document_ { "\r\n" };
};

// A whole number as the profile reader takes it: optional leading blanks and sign, then
// decimal digits, or hexadecimal digits after "0x", "0X", "$", "x" or "X" (up to 32 bits,
// taken as signed). Anything else, or a decimal beyond 32 bits, is nullopt.
std::optional<int32_t> ParseProfileInteger(const QString& text);

// A yes/no value of this program's own keys: yes, no, true, false, 1 or 0 in any case, blanks
// around it ignored (files written before they said yes/no said 1/0). Anything else is nullopt.
std::optional<bool> ParseYesNo(const QString& text);
// "yes" or "no": how this program's own keys (photocolorimeter.ini, camera.ini, scan.ini) are
// written.
QString YesNoText(bool on);
