/*
 * Pins the wording that CauseText gives to errno values and the names that NumberedName builds.
 * Expected texts for system errors are worked out at run time from what strerror says in the
 * current locale, so the tests pass under a Russian or an English one. The naming cases are plain
 * input and output pairs and need no file on disk.
 */
#include "platform/DurableFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// One letter from U+0400 to U+04FF is enough, so a system text that mixes in Latin names or digits
// still counts as Russian. Empty text does not.
bool IsRussian(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

TEST(CauseText, RussianWhateverTheLocale)
{
    const struct
    {
        int err;
        const char* russian;
    } cases[] = {
        { ENOSPC, "нет места на диске" },
        { EDQUOT, "нет места на диске: превышена квота" },
        { EROFS, "диск доступен только для чтения" },
        { EACCES, "нет прав доступа" },
        { EPERM, "нет прав доступа" },
        { ENOENT, "нет такого файла или папки" },
        { ENOTDIR, "папка не найдена" },
        { EBUSY, "файл занят другой программой" },
        { ETXTBSY, "файл занят другой программой" },
    };
    for (const auto& c : cases) {
        const QString system = QString::fromLocal8Bit(std::strerror(c.err));
        // The user's locale speaks Russian already: the system's own words.
        const QString expected
            = IsRussian(system) ? system : QString::fromUtf8(c.russian) + " (" + system + ")";
        EXPECT_EQ(DurableFile::CauseText(c.err), expected) << c.err;
    }
    // Kept out of the table because ELOOP gives only our own words, with no system text in
    // brackets after them.
    EXPECT_EQ(DurableFile::CauseText(ELOOP), QString::fromUtf8("символическая ссылка"));
    // No text of our own: the system's, in Russian where glibc has it.
    const QString other = DurableFile::CauseText(EXDEV);
    // Both forms pass: the system's text in closing brackets after other words, or that text
    // alone.
    EXPECT_TRUE(other.endsWith(QString::fromLocal8Bit(std::strerror(EXDEV)) + ")")
        || other == QString::fromLocal8Bit(std::strerror(EXDEV)))
        << other.toStdString();
}

} // namespace

namespace {

TEST(NumberedName, TheNumberGoesBeforeTheExtensionOrAtTheEnd)
{
    // Number 1 leaves the name as it is; from 2 on, " (2)" goes before ".bmp". With Extension
    // false the number goes at the very end, and so it does when there is no dot to split at.
    const struct
    {
        const char* Name;
        int Number;
        bool Extension;
        const char* Numbered;
    } cases[] = {
        { "00-01-05.bmp", 1, true, "00-01-05.bmp" },
        { "00-01-05.bmp", 2, true, "00-01-05 (2).bmp" },
        { "00-01-05 - Ланга.bmp", 12, true, "00-01-05 - Ланга (12).bmp" },
        { "Отчёт 14-03-07.pdf", 3, true, "Отчёт 14-03-07 (3).pdf" },
        { "Scan 14-03-07", 2, false, "Scan 14-03-07 (2)" },
        { "Анализ 2026-12-25 05-10-00", 2, false, "Анализ 2026-12-25 05-10-00 (2)" },
        { "noextension", 2, true, "noextension (2)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurableFile::NumberedName(QString::fromUtf8(c.Name), c.Number, c.Extension),
            QString::fromUtf8(c.Numbered))
            << c.Name;
}

} // namespace
