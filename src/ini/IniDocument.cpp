/*
 * Keeps a settings file as a list of raw encoded lines and answers each question by scanning them
 * again, so there is no index to keep in step with edits. Load and Parse both go through Adopt,
 * which fixes the encoding, byte-order mark and line end that Bytes later writes with. Value,
 * SetValue, RemoveKey and Keys locate their lines through Find. The free functions below do the
 * file access: ReadIniFile feeds Load, and WriteIniFile takes what Bytes joined and tells the
 * observer after a successful write.
 */
#include "ini/IniDocument.h"

#include "ini/Cp1251.h"
#include "platform/Console.h"
#include "platform/DurableFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView TrimBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

// The length test keeps a lone quote character from counting as both ends of a pair.
bool Quoted(QByteArrayView text)
{
    return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

bool IsComment(QByteArrayView trimmed)
{
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break in a name or value would split its line and corrupt the lines after it.
QString Flat(QString text)
{
    return text.replace(u'\r', u' ').replace(u'\n', u' ');
}

QString FullPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The operator reads this on the console: the file's own reason, in Russian.
void Say(const QString& path, const QString& why)
{
    WriteConsole(stderr,
        FullPath(path) + QStringLiteral(": ") + why
            + QStringLiteral("; читается как отсутствующий\n"));
}

// Returns false so that a caller can set the cause and leave in one statement; a null error is
// allowed.
bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

IniDocument::IniDocument(QByteArray newLineEnd)
    : newLineEnd_(std::move(newLineEnd))
    , lineEnd_(newLineEnd_)
{
}

bool IniDocument::Load(const QString& path, QString* error)
{
    IniFileBytes file = ReadIniFile(path);
    // Adopted before the error is looked at, so a failed load leaves an empty document instead of
    // the lines of an earlier one.
    Adopt(std::move(file.Data));
    if (!file.Error.isEmpty())
        return Fail(error, file.Error);
    return true;
}

void IniDocument::Parse(const QString& text)
{
    Adopt(text.toUtf8());
}

// Replaces everything read before. The mark is cut off first, or it would become part of the first
// line and hide a header there.
void IniDocument::Adopt(QByteArray data)
{
    bom_ = data.startsWith("\xEF\xBB\xBF");
    if (bom_)
        data.remove(0, 3);
    // A byte-order mark settles UTF-8 by itself; without one the bytes have to be valid UTF-8.
    // Plain ASCII is valid, so such a file counts as UTF-8.
    encoding_ = bom_ || data.isValidUtf8() ? Encoding::Utf8 : Encoding::Cp1251;
    // One line end serves the whole document: a single CR LF anywhere selects CR LF, and only
    // empty data takes the constructor's choice.
    lineEnd_ = data.contains("\r\n") ? QByteArray("\r\n") : data.isEmpty() ? newLineEnd_ : "\n";
    lines_.clear();
    if (!data.isEmpty()) {
        lines_ = data.split('\n');
        // Splitting "a\n" gives "a" and an empty piece; without this each load and save would add
        // a blank line at the end.
        if (data.endsWith('\n'))
            lines_.removeLast();
    }
    malformed_.clear();
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        QByteArray& line = lines_[i];
        // The split was at LF alone, so a CR LF file still has its CR here; Bytes puts it back
        // with lineEnd_.
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArrayView t = TrimBlanks(line);
        // The "=" must stand after at least one character: "=5" has no name and is listed as
        // malformed, yet its line stays in the document.
        if (t.isEmpty() || IsComment(t) || t.startsWith('[') || t.indexOf('=') > 0)
            continue;
        malformed_ << QStringLiteral("line %1: %2").arg(i + 1).arg(Decode(t));
    }
}

bool IniDocument::Save(const QString& path, QString* error) const
{
    return WriteIniFile(path, Bytes(), error);
}

QByteArray IniDocument::Bytes() const
{
    QByteArray data;
    if (bom_)
        data += "\xEF\xBB\xBF";
    for (const QByteArray& line : lines_)
        data += line + lineEnd_;
    return data;
}

QString IniDocument::Text() const
{
    QString text;
    for (const QByteArray& line : lines_)
        text += Decode(line) + u'\n';
    return text;
}

QString IniDocument::Decode(QByteArrayView bytes) const
{
    return encoding_ == Encoding::Utf8 ? QString::fromUtf8(bytes) : DecodeCp1251(bytes);
}

QByteArray IniDocument::Encode(const QString& text) const
{
    return encoding_ == Encoding::Utf8 ? text.toUtf8() : EncodeCp1251(text);
}

std::optional<QString> IniDocument::HeaderName(const QByteArray& line) const
{
    const QByteArrayView t = TrimBlanks(line);
    if (!t.startsWith('['))
        return std::nullopt;
    // For "[ Main ] x" close is 7, so the six bytes after the bracket are taken and trimmed to
    // "Main". For "[Main" close becomes the length, 5, and the name is the remaining four bytes.
    qsizetype close = t.indexOf(']');
    if (close < 0)
        close = t.size();
    return Decode(TrimBlanks(t.sliced(1, close - 1)));
}

std::optional<QString> IniDocument::KeyName(const QByteArray& line) const
{
    const QByteArrayView t = TrimBlanks(line);
    if (t.startsWith('[') || IsComment(t))
        return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    return Decode(TrimBlanks(t.first(eq)));
}

// Both indexes and the insertion point come from one pass. After the key is found the scan goes
// on, since End must still move past the section's later lines. With the lines "[A]", "x=1", "",
// "[B]", section A gives Section 0 and End 2, so a new key lands before the blank line that
// separates the sections. The result holds only until lines_ next gains or loses a line.
IniDocument::Place IniDocument::Find(const QString& section, const QString& key) const
{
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
        if (const auto name = KeyName(line); name && SameName(*name, key))
            place.Key = i;
    }
    return place;
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const
{
    const Place place = Find(section, key);
    if (place.Key < 0)
        return std::nullopt;
    const QByteArray& line = lines_[place.Key];
    // The first "=" divides the line, so a value may contain more of them: "a=b=c" reads as "b=c".
    // Find returned this line through KeyName, so an "=" is certain to be there.
    QByteArrayView value = TrimBlanks(QByteArrayView(line).sliced(line.indexOf('=') + 1));
    if (Quoted(value))
        value = value.sliced(1, value.size() - 2);
    QString text = Decode(value);
    if (text.size() > MaxValueLength) {
        // The limit counts UTF-16 units. If unit 2047 is the first half of a surrogate pair, 2046
        // are kept.
        qsizetype keep = MaxValueLength;
        if (text[keep - 1].isHighSurrogate())
            --keep; // never leave half a character
        text.truncate(keep);
    }
    return text;
}

void IniDocument::SetValue(const QString& section, const QString& key, const QString& value)
{
    QByteArray bytes = Encode(Flat(value));
    // Value strips blanks and then one pair of quotes, so text that would lose something gets an
    // outer pair: "a" with its own quotes is stored as ""a"" and reads back with them. The empty
    // test comes first because front() and back() need at least one byte.
    if (!bytes.isEmpty() && (IsBlank(bytes.front()) || IsBlank(bytes.back()) || Quoted(bytes)))
        bytes = '"' + bytes + '"';
    const QByteArray entry = Encode(Flat(key)) + '=' + bytes;
    const Place place = Find(section, key);
    if (place.Key >= 0) {
        // The whole line is replaced, so the key takes the caller's spelling and blanks around the
        // old "=" go.
        lines_[place.Key] = entry;
    } else if (place.Section >= 0) {
        lines_.insert(place.End, entry);
    } else {
        if (!lines_.isEmpty() && !TrimBlanks(lines_.last()).isEmpty())
            lines_.append(QByteArray());
        lines_.append('[' + Encode(Flat(section)) + ']');
        lines_.append(entry);
    }
}

void IniDocument::RemoveKey(const QString& section, const QString& key)
{
    // Find gives only the first match and each removal shifts the lines after it, so the search
    // starts afresh until no duplicate is left.
    for (Place place = Find(section, key); place.Key >= 0; place = Find(section, key))
        lines_.removeAt(place.Key);
}

QStringList IniDocument::Keys(const QString& section) const
{
    QStringList keys;
    // Only Section and End are used here; End already leaves out the section's trailing blank
    // lines.
    const Place place = Find(section, QString());
    if (place.Section < 0)
        return keys;
    for (qsizetype i = place.Section + 1; i < place.End; ++i) {
        const auto name = KeyName(lines_[i]);
        if (!name)
            continue;
        bool seen = false;
        for (const QString& k : keys)
            seen = seen || SameName(k, *name);
        if (!seen)
            keys << *name;
    }
    return keys;
}

QStringList IniDocument::Sections() const
{
    QStringList sections;
    for (const QByteArray& line : lines_) {
        const auto name = HeaderName(line);
        if (!name)
            continue;
        bool seen = false;
        for (const QString& s : sections)
            seen = seen || SameName(s, *name);
        if (!seen)
            sections << *name;
    }
    return sections;
}

// Three outcomes reach the caller: data with Found true, nothing at all for a missing or refused
// file, and Error alone for a failed read. Only a refusal is announced on the console; a missing
// file is passed over silently.
IniFileBytes ReadIniFile(const QString& path)
{
    RegularFile::Contents c = RegularFile::Read(path, IniDocument::MaxFileSize);
    switch (c.Result) {
    case RegularFile::Outcome::Read:
        return { true, std::move(c.Data), {} };
    case RegularFile::Outcome::Missing:
        break;
    case RegularFile::Outcome::NotRegular:
        Say(path, c.Error);
        break;
    case RegularFile::Outcome::TooLarge:
        Say(path, c.Error);
        break;
    case RegularFile::Outcome::Failed:
        return { false, {}, c.Error };
    }
    return {};
}

namespace {

// A local static exists from its first use, whatever the order in which other statics are
// initialised. Nothing locks it, so it has to be set before other threads write.
std::function<void(const QString&)>& IniWriteObserver()
{
    static std::function<void(const QString&)> observer;
    return observer;
}

// Called only once a write has succeeded; its constant true lets it end the caller's return
// expression.
bool Written(const QString& path)
{
    if (IniWriteObserver())
        IniWriteObserver()(path);
    return true;
}

} // namespace

void SetIniWriteObserver(std::function<void(const QString& path)> observer)
{
    IniWriteObserver() = std::move(observer);
}

// The refusals come before anything is written, so each leaves the file as it was. A missing file
// passes all of them and is created by Replace.
bool WriteIniFile(const QString& path, const QByteArray& data, QString* error)
{
    qint64 size = 0;
    // The name itself is looked at, not what a link there points to: a link is never
    // written through, nor replaced.
    const RegularFile::Kind kind = RegularFile::Probe(path, &size, false);
    if (kind == RegularFile::Kind::Link)
        return Fail(error, DurableFile::CauseText(ELOOP));
    if (kind == RegularFile::Kind::Other)
        return Fail(error, QStringLiteral("не обычный файл"));
    if (kind == RegularFile::Kind::Regular && size > IniDocument::MaxFileSize)
        return Fail(error,
            QStringLiteral("файл %1 не перезаписывается")
                .arg(RegularFile::SizeCapText(IniDocument::MaxFileSize)));
    // A read-only file stays as it is, as the profile service leaves it.
    if (kind == RegularFile::Kind::Regular && !RegularFile::Writable(path))
        return Fail(error, DurableFile::CauseText(EACCES));
    try {
        DurableFile::Replace(path, data, 1);
        return Written(path);
    } catch (const FileFailure& failure) {
        // The profile service rewrites a writable file in place when its folder refuses a
        // new file beside it.
        const int err = failure.ErrorNumber();
        // Only a permission error on an existing regular file leads to rewriting in place; other
        // failures, such as a full disk, are reported as they are. The && keeps the observer from
        // hearing of a rewrite that failed.
        if (kind == RegularFile::Kind::Regular && (err == EACCES || err == EPERM))
            return RegularFile::RewriteInPlace(path, data, error) && Written(path);
        return Fail(error, failure.Cause());
    }
}
