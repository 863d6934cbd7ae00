#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The one INI engine, with the rules of the Windows private-profile service, for every
// settings file the program keeps (tavrimex.ini, camera.ini, photocolorimeter.ini):
// - a header is a line whose first non-blank character is "[": the name runs to the first
//   "]" (or the line's end), blanks around it ignored;
// - a key line is "name=value": blanks (spaces, tabs) around the name and the value are
//   ignored, and a value enclosed in one pair of matching quotes (" or ') reads without them;
// - a line that begins with ";" or "#" is a comment; a blank line does not end a section;
// - section and key names match without regard to case; of duplicate sections, and of
//   duplicate keys in a section, the first counts; keys before any section belong to none;
// - a value reads as at most MaxValueLength characters;
// - text is UTF-8, or Windows-1251 when the file is not valid UTF-8 (a copy from Windows);
//   a document is written back in the encoding, line end and byte-order mark it was read
//   with, and every line that no call changed is kept byte for byte.
class IniDocument
{
public:
    enum class Encoding {
        Utf8,
        Cp1251,
    };

    // newLineEnd: the line end of an empty document (a new file).
    explicit IniDocument(QByteArray newLineEnd = "\n");

    // Reads the file through ReadIniFile. A missing file, or one that ReadIniFile refuses,
    // is an empty document; an unreadable one is an error (false, *error), and empty too.
    bool Load(const QString& path, QString* error);
    // Takes text as if it had been read from a UTF-8 file.
    void Parse(const QString& text);
    // Writes the whole document through WriteIniFile; false, with *error, when refused.
    bool Save(const QString& path, QString* error) const;
    // The bytes Save writes.
    QByteArray Bytes() const;
    // Every line followed by "\n", without a byte-order mark.
    QString Text() const;

    // nullopt when the section or the key is missing; an empty value is an empty text.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    // Overwrites the key in place, or adds it after the section's last non-blank line, or
    // adds the section at the end (after a blank line). Written so that Value gives the
    // value back: in quotes where it begins or ends in a blank or is enclosed in quotes,
    // line breaks as blanks; a character the file's encoding lacks becomes "?".
    void SetValue(const QString& section, const QString& key, const QString& value);
    // Removes the key, duplicates included, from the section that counts.
    void RemoveKey(const QString& section, const QString& key);
    // The section's key names in the file's order, each once, as first written.
    QStringList Keys(const QString& section) const;
    // The section names in the file's order, each once, as first written.
    QStringList Sections() const;

    // Lines that are neither a header, a key, a comment nor blank, as "line N: text", as
    // they were when read.
    const QStringList& Malformed() const { return malformed_; }

    static constexpr qsizetype MaxValueLength = 2047;
    // A larger file is no settings file: it reads as missing and is never overwritten.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

private:
    struct Place
    {
        qsizetype Section = -1; // header line of the section, -1 when absent
        qsizetype Key = -1; // line of the key, -1 when absent
        qsizetype End = -1; // where a new key of the section goes
    };

    void Adopt(QByteArray data);
    Place Find(const QString& section, const QString& key) const;
    std::optional<QString> KeyName(const QByteArray& line) const;
    std::optional<QString> HeaderName(const QByteArray& line) const;
    QString Decode(QByteArrayView bytes) const;
    QByteArray Encode(const QString& text) const;

    QByteArray newLineEnd_;
    QByteArray lineEnd_;
    Encoding encoding_ = Encoding::Utf8;
    bool bom_ = false;
    QList<QByteArray> lines_; // in the file's encoding, without their line ends
    QStringList malformed_;
};

// What ReadIniFile found.
struct IniFileBytes
{
    bool Found = false; // false for a missing file and for one refused
    QByteArray Data;
    QString Error; // set when a regular file could not be read
};

// The one way a settings file is read. Only a regular file of at most MaxFileSize bytes
// is ever opened; anything else (a FIFO, a device, a folder, a link to one of them, a
// larger file) reads as missing, said in one line on standard error. A link to a regular
// file is read (only writing refuses links).
IniFileBytes ReadIniFile(const QString& path);

// The one way a settings file is written: whole, through a synced temporary file renamed
// over it in its folder (DurableFile::Replace, the file's own name link-free), or in place
// where the folder refuses a new file but the file itself is writable (opened without
// following a link). A read-only file, something that is not a regular file, a file too
// large to have been read, and a symbolic link are never written: a link is refused with
// the cause "символическая ссылка" and its target is left untouched, though ReadIniFile
// reads through it (reading a link to a regular file harms nothing; writing through one
// would rewrite whatever file it names). false, with *error (a Russian cause), when refused.
bool WriteIniFile(const QString& path, const QByteArray& data, QString* error);

// Called with the path after every file WriteIniFile has written, from the writing thread, so
// that what records changes of settings hears of each; none by default. Set once, at the start.
void SetIniWriteObserver(std::function<void(const QString& path)> observer);
