#include "ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray TrimBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

bool Quoted(QByteArrayView text)
{
    return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

// The section name of a header line, or nullopt for any other line.
std::optional<QString> HeaderName(const QByteArray& line)
{
    const QByteArray t = TrimBlanks(line);
    if (!t.startsWith('['))
        return std::nullopt;
    qsizetype close = t.indexOf(']');
    if (close < 0)
        close = t.size();
    return QString::fromUtf8(TrimBlanks(QByteArrayView(t).sliced(1, close - 1)));
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The text to write after "key=", such that reading it back gives value unchanged.
QByteArray EncodeValue(const QString& value)
{
    QString flat = value;
    // A line break would split the entry and corrupt the lines after it.
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray bytes = flat.toUtf8();
    const bool needsQuotes
        = !bytes.isEmpty() && (IsBlank(bytes.front()) || IsBlank(bytes.back()) || Quoted(bytes));
    if (needsQuotes)
        bytes = '"' + bytes + '"';
    return bytes;
}

} // namespace

IniFile::IniFile(QString path)
    : path_(std::move(path))
{
}

void IniFile::Load()
{
    if (loaded_)
        return;
    loaded_ = true;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return; // a missing or unreadable file reads as empty
    if (file.size() > MaxFileSize) {
        tooLarge_ = true;
        return;
    }
    QByteArray data = file.readAll();
    if (data.startsWith("\xEF\xBB\xBF")) {
        bom_ = true;
        data.remove(0, 3);
    }
    if (data.isEmpty())
        return;
    if (!data.contains("\r\n"))
        eol_ = "\n";
    lines_ = data.split('\n');
    if (data.endsWith('\n'))
        lines_.removeLast();
    for (QByteArray& line : lines_)
        if (line.endsWith('\r'))
            line.chop(1);
}

IniFile::Place IniFile::Find(const QString& section, const QString& key)
{
    Load();
    Place place;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QByteArray& line = lines_[i];
        if (const auto name = HeaderName(line)) {
            if (place.Section >= 0)
                break; // only the first section of that name counts
            if (SameName(*name, section)) {
                place.Section = i;
                place.End = i + 1;
            }
            continue;
        }
        if (place.Section < 0)
            continue;
        if (!TrimBlanks(line).isEmpty())
            place.End = i + 1;
        if (place.Key >= 0)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && SameName(QString::fromUtf8(TrimBlanks(line.first(eq))), key))
            place.Key = i;
    }
    return place;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def)
{
    const Place place = Find(section, key);
    if (place.Key < 0)
        return def;
    const QByteArray& line = lines_[place.Key];
    QByteArray value = TrimBlanks(QByteArrayView(line).sliced(line.indexOf('=') + 1));
    if (Quoted(value))
        value = value.sliced(1, value.size() - 2);
    QString text = QString::fromUtf8(value);
    if (text.size() > MaxValueLength) {
        qsizetype keep = MaxValueLength;
        if (text[keep - 1].isHighSurrogate())
            --keep; // never leave half a character
        text.truncate(keep);
    }
    return text;
}

int32_t IniFile::ReadInteger(const QString& section, const QString& key, int32_t def)
{
    return ParseProfileInteger(ReadString(section, key, QString())).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def)
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const Place place = Find(section, key);
    if (tooLarge_)
        Refuse();
    const QByteArray entry = key.toUtf8() + '=' + EncodeValue(value);
    const QList<QByteArray> before = lines_;
    if (place.Key >= 0) {
        lines_[place.Key] = entry;
    } else if (place.Section >= 0) {
        lines_.insert(place.End, entry);
    } else {
        lines_.append('[' + section.toUtf8() + ']');
        lines_.append(entry);
    }
    try {
        Save();
    } catch (...) {
        lines_ = before; // what is in memory stays what is on disk
        throw;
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

void IniFile::Save()
{
    QByteArray data;
    if (bom_)
        data += "\xEF\xBB\xBF";
    for (const QByteArray& line : lines_)
        data += line + eol_;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        Refuse();
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        Refuse();
    }
    if (!file.commit())
        Refuse();
}

void IniFile::Refuse() const
{
    const QString full = QDir::toNativeSeparators(QFileInfo(path_).absoluteFilePath());
    throw IniWriteError(QStringLiteral("Unable to write to %1").arg(full).toStdString());
}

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
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    if (base == 10) {
        if (value > (negative ? 2147483648u : 2147483647u))
            return std::nullopt;
        return static_cast<int32_t>(
            negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
    }
    // Hexadecimal covers all 32 bits; the top bit is the sign.
    const uint32_t bits = static_cast<uint32_t>(value);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
}
