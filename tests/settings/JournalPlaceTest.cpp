/*
 * Checks how the journal's place is read from the ini: the local database file, the server's
 * connection text and the station's name. Each case writes its ini into a new folder and compares
 * all the fields, so a bad database line is also shown to leave the others intact.
 */
#include "settings/JournalPlace.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(JournalPlace, DatabaseAndStationKeys)
{
    struct Case
    {
        const char* Ini;
        const char* Server;
        const char* Station; // null: the host name
        bool Problem;
    };
    // The server is whatever follows "postgresql:". Nothing after it, or another kind of database,
    // leaves the server empty and reports a problem, while plain "sqlite" is a valid choice
    // without one.
    const Case cases[] = {
        { "", "", nullptr, false },
        { "[Journal]\nDatabase=postgresql:host=lab-db dbname=lange user=tech\nStation=Пост 2\n",
            "host=lab-db dbname=lange user=tech", "Пост 2", false },
        { "[Journal]\nDatabase=postgresql:service=lange\n", "service=lange", nullptr, false },
        { "[Journal]\nDatabase=sqlite\n", "", nullptr, false },
        { "[Journal]\nDatabase=postgresql:\n", "", nullptr, true },
        { "[Journal]\nDatabase=mysql:host=x\n", "", nullptr, true },
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("photocolorimeter.ini"));
        // With an empty text no file is written at all, so the first case covers a missing ini.
        // The file closes at the end of this block, which puts its bytes on disk before they are
        // read.
        if (*c.Ini) {
            QFile file(ini);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.Ini);
        }
        const JournalSettings settings = ReadJournalSettings(dir.path() + u'/', ini);
        EXPECT_EQ(settings.SqliteFile, dir.filePath(QStringLiteral(".journal/journal.sqlite")));
        // The earlier place is worked out from the present one: the same file name, one folder up.
        EXPECT_EQ(EarlierJournalFile(settings.SqliteFile),
            dir.filePath(QStringLiteral("journal.sqlite")));
        EXPECT_EQ(settings.Server, QString::fromUtf8(c.Server)) << c.Ini;
        EXPECT_EQ(settings.Station,
            c.Station ? QString::fromUtf8(c.Station) : QSysInfo::machineHostName())
            << c.Ini;
        EXPECT_EQ(!settings.Problem.isEmpty(), c.Problem) << c.Ini;
    }
}

} // namespace
