/*
 * Gives typed access to one settings file through an IniDocument held in memory. Typed reads fetch
 * text with ReadString and parse it, falling back to the default; typed writes format their value
 * and end in WriteString, which alone saves the file and undoes the change in memory on failure.
 * The parsers at the end stand apart from the class and report unusable text as nullopt.
 */
#include "ini/IniFile.h"

#include <QDir>
#include <QFileInfo>

IniFile::IniFile(QString path)
    : path_(std::move(path))
{
}

IniDocument& IniFile::Document()
{
    if (!loaded_) {
        // Set before the load, so a file that could not be read is not tried again; this object
        // goes on with an empty document.
        loaded_ = true;
        document_.Load(path_, nullptr); // an unreadable file reads as empty
    }
    return document_;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def)
{
    return Document().Value(section, key).value_or(def);
}

int32_t IniFile::ReadInteger(const QString& section, const QString& key, int32_t def)
{
    // A missing key is read as empty text, which the parser refuses, so missing and malformed both
    // end in def.
    return ParseProfileInteger(ReadString(section, key, QString())).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def)
{
    // def travels as 1 or 0. Text that is no number, such as "yes", therefore gives def, while "2"
    // gives true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::ReadYesNo(const QString& section, const QString& key, bool def)
{
    return ParseYesNo(ReadString(section, key, QString())).value_or(def);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // Document() must come first: it loads the file, and the lines below use document_ directly.
    // The copy is what a refused save goes back to.
    const IniDocument before = Document();
    document_.SetValue(section, key, value);
    QString cause;
    if (!document_.Save(path_, &cause)) {
        document_ = before; // what is in memory stays what is on disk
        Refuse(cause);
    }
}

void IniFile::WriteInteger(const QString& section, const QString& key, int32_t value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteYesNo(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, YesNoText(value));
}

IniWriteError::IniWriteError(const QString& fullPath, const QString& cause)
    : std::runtime_error(QStringLiteral("Не удалось сохранить настройки в «%1»: %2.")
                             .arg(fullPath, cause)
                             .toStdString())
    , path_(fullPath)
    , cause_(cause)
{
}

void IniFile::Refuse(const QString& cause) const
{
    throw IniWriteError(QDir::toNativeSeparators(QFileInfo(path_).absoluteFilePath()), cause);
}

// The whole text must be consumed: "12 " and "12a" are both refused, since only leading blanks are
// skipped.
std::optional<int32_t> ParseProfileInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Catches empty text, a sign alone and a prefix without digits, such as "0x". A plain "0" does
    // not match the prefix test and is read as decimal.
    if (i == n)
        return std::nullopt;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value is at most 32 bits wide before the next
        // multiplication and the 64-bit sum cannot wrap, however long the text.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    if (base == 10) {
        // The negative range reaches one further: "-2147483648" is accepted and "2147483648" is
        // not. The sign is applied in 64 bits, where that value can be negated.
        if (value > (negative ? 2147483648u : 2147483647u))
            return std::nullopt;
        return static_cast<int32_t>(
            negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
    }
    // Hexadecimal covers all 32 bits; the top bit is the sign.
    const uint32_t bits = static_cast<uint32_t>(value);
    // "0xFFFFFFFF" gives -1, and so does "-0x1": 0 - 1 wraps to the same bits in unsigned
    // arithmetic.
    return static_cast<int32_t>(negative ? 0u - bits : bits);
}

std::optional<bool> ParseYesNo(const QString& text)
{
    const QString v = text.trimmed();
    for (const char* yes : { "yes", "true", "1" })
        if (v.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    for (const char* no : { "no", "false", "0" })
        if (v.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return false;
    return std::nullopt;
}

QString YesNoText(bool on)
{
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}
