#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

// A refused write of a settings file; what() is "Unable to write to <full path>" in UTF-8.
class IniWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One INI file read and written with the rules of the Windows private-profile service:
// section and key names compared without regard to case, blanks around keys and values
// ignored, a value enclosed in one pair of quotes read without them, values of at most
// 2047 characters, the first of duplicate sections and keys winning. Text is UTF-8.
// The file is read once, on first use; every write rewrites it through a temporary file,
// so a crash never leaves half a file, and every line the writer does not touch is kept
// byte for byte.
class IniFile
{
public:
    explicit IniFile(QString path);

    const QString& Path() const { return path_; }

    // def when the section or key is missing; an empty value reads as empty text.
    QString ReadString(const QString& section, const QString& key, const QString& def);
    // def when missing or not a whole number (see ParseProfileInteger).
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def);
    // A whole number: 0 is no, any other is yes.
    bool ReadBool(const QString& section, const QString& key, bool def);

    // Overwrites the key in place, or adds it (and the section) as needed.
    // Throws IniWriteError when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Longer values are cut to this many characters on reading.
    static constexpr qsizetype MaxValueLength = 2047;
    // A larger file is no settings file: it reads as empty and is never overwritten.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

private:
    struct Place
    {
        qsizetype Section = -1; // header line of the section, -1 when absent
        qsizetype Key = -1; // line of the key, -1 when absent
        qsizetype End = -1; // where a new key of the section goes
    };

    void Load();
    Place Find(const QString& section, const QString& key);
    void Save();
    [[noreturn]] void Refuse() const;

    QString path_;
    bool loaded_ = false;
    bool tooLarge_ = false;
    bool bom_ = false;
    QByteArray eol_ = "\r\n";
    QList<QByteArray> lines_; // without their line ends
};

// A whole number as the profile reader takes it: optional leading blanks and sign, then
// decimal digits, or hexadecimal digits after "0x", "0X", "$", "x" or "X" (up to 32 bits,
// taken as signed). Anything else, or a decimal beyond 32 bits, is nullopt.
std::optional<int32_t> ParseProfileInteger(const QString& text);
