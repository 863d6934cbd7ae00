/*
 * Works out where the station's journal and its companion files lie, and reads from the ini file
 * whether a server is used as well. The path functions only compose or take apart names.
 * ReadJournalSettings fills in the SQLite path whatever the Database key says, so a bad value
 * yields a Problem text beside a usable local journal.
 */
#include "settings/JournalPlace.h"

#include "ini/IniFile.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace {

const QString kSection = QStringLiteral("Journal");
const QString kServerPrefix = QStringLiteral("postgresql:");

} // namespace

QString StationJournalFile(const QString& dataDir)
{
    // No separator is inserted after dataDir: "/data/" gives "/data/.journal/journal.sqlite".
    return dataDir + QString::fromLatin1(kJournalFolderName) + u'/'
        + QString::fromLatin1(kJournalFileName);
}

QString EarlierJournalFile(const QString& sqliteFile)
{
    const QFileInfo file(sqliteFile);
    // Both names must match exactly. "/data/.journal/journal.sqlite" then leads to
    // "/data/journal.sqlite", one folder up.
    if (file.fileName() != QLatin1String(kJournalFileName)
        || file.dir().dirName() != QLatin1String(kJournalFolderName))
        return {};
    return QFileInfo(file.dir().path()).path() + u'/' + QString::fromLatin1(kJournalFileName);
}

QString JournalLogFile(const QString& sqliteFile)
{
    return sqliteFile + QStringLiteral("-wal");
}

QString JournalIndexFile(const QString& sqliteFile)
{
    return sqliteFile + QStringLiteral("-shm");
}

JournalSettings ReadJournalSettings(const QString& dataDir, const QString& iniPath)
{
    JournalSettings settings;
    settings.SqliteFile = StationJournalFile(dataDir);
    settings.MethodsFile = MethodsIniPath(dataDir);
    IniFile ini(iniPath);
    const QString database
        = ini.ReadString(kSection, QStringLiteral("Database"), QString()).trimmed();
    if (database.startsWith(kServerPrefix, Qt::CaseInsensitive)) {
        // The prefix matches in any case, but the rest keeps its own: "PostgreSQL: host=db" gives
        // "host=db".
        settings.Server = database.mid(kServerPrefix.size()).trimmed();
        if (settings.Server.isEmpty())
            settings.Problem = QStringLiteral(
                "В [Journal] Database после «postgresql:» не указана строка подключения");
    } else if (!database.isEmpty()
        && database.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) != 0) {
        // Reached by a value that is neither blank, "sqlite" nor prefixed; Server stays empty and
        // the message quotes the value.
        settings.Problem = QStringLiteral("[Journal] Database=«%1» не понята: ожидается "
                                          "«postgresql:<строка подключения libpq>»")
                               .arg(database);
    }
    settings.Station = ini.ReadString(kSection, QStringLiteral("Station"), QString()).trimmed();
    // The trim above makes a name of spaces alone count as blank too.
    if (settings.Station.isEmpty())
        settings.Station = QSysInfo::machineHostName();
    return settings;
}
