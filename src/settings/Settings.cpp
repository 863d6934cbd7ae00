/*
 * Moves the operator's choices between a Settings object and the "Options" section of an ini file.
 * The Keys table pairs each key's text with a pointer to its member, and both directions walk that
 * table, so a choice is added in one row and cannot be read under one name and written under
 * another. std::visit picks the Reader or Writer overload by the member's type. TrimNote stands
 * apart and touches no file.
 */
#include "settings/Settings.h"

#include "ini/IniFile.h"

#include <variant>

namespace {

const QString Section = QStringLiteral("Options");

using Field = std::variant<QString Settings::*, bool Settings::*, int32_t Settings::*>;

// Name must be Latin-1, as both loops convert it with fromLatin1. A member of a new type needs
// another alternative in Field and an overload in both Reader and Writer.
struct Key
{
    const char* Name;
    Field Member;
};

// In the order in which a written file holds them.
const Key Keys[] = {
    { "PS", &Settings::PS },
    { "SaveR", &Settings::SaveR },
    { "SaveG", &Settings::SaveG },
    { "SaveB", &Settings::SaveB },
    { "SaveH360", &Settings::SaveH360 },
    { "SaveH255", &Settings::SaveH255 },
    { "SaveRG", &Settings::SaveRG },
    { "SaveColor", &Settings::SaveColor },
    { "SaveFoto", &Settings::SaveFoto },
    { "Seconds", &Settings::Seconds },
    { "StopOnTime", &Settings::StopOnTime },
    { "Minutes", &Settings::Minutes },
    { "StopOnLange", &Settings::StopOnLange },
};

// The member's present value is passed as the default, so Out must hold the defaults before the
// first visit.
struct Reader
{
    IniFile& File;
    Settings& Out;
    QString Name;
    void operator()(QString Settings::*m) const { Out.*m = File.ReadString(Section, Name, Out.*m); }
    void operator()(bool Settings::*m) const { Out.*m = File.ReadBool(Section, Name, Out.*m); }
    void operator()(int32_t Settings::*m) const
    {
        Out.*m = File.ReadInteger(Section, Name, Out.*m);
    }
};

struct Writer
{
    IniFile& File;
    const Settings& In;
    QString Name;
    void operator()(QString Settings::*m) const { File.WriteString(Section, Name, In.*m); }
    void operator()(bool Settings::*m) const { File.WriteBool(Section, Name, In.*m); }
    void operator()(int32_t Settings::*m) const { File.WriteInteger(Section, Name, In.*m); }
};

} // namespace

Settings ReadSettings(const QString& path)
{
    IniFile file(path);
    Settings settings; // starts at the defaults
    for (const Key& key : Keys)
        std::visit(Reader { file, settings, QString::fromLatin1(key.Name) }, key.Member);
    return settings;
}

void WriteSettings(const QString& path, const Settings& settings)
{
    IniFile file(path);
    for (const Key& key : Keys)
        std::visit(Writer { file, settings, QString::fromLatin1(key.Name) }, key.Member);
}

QString TrimNote(const QString& note)
{
    qsizetype begin = 0;
    qsizetype end = note.size();
    while (begin < end && note[begin].unicode() <= 32)
        ++begin;
    // The begin bound matters for a note of blanks only: for three spaces begin is already 3, end
    // stays 3 and the result is empty. Unlike QString::trimmed, this keeps a no-break space (code
    // 160).
    while (end > begin && note[end - 1].unicode() <= 32)
        --end;
    return note.sliced(begin, end - begin);
}
