#include "settings/JournalPlace.h"

#include "ini/IniFile.h"

#include <QSysInfo>

namespace {

const QString kSection = QStringLiteral("Journal");
const QString kServerPrefix = QStringLiteral("postgresql:");

} // namespace

JournalSettings ReadJournalSettings(const QString& dataDir, const QString& iniPath)
{
    JournalSettings settings;
    settings.SqliteFile = dataDir + QString::fromLatin1(kJournalFileName);
    IniFile ini(iniPath);
    const QString database
        = ini.ReadString(kSection, QStringLiteral("Database"), QString()).trimmed();
    if (database.startsWith(kServerPrefix, Qt::CaseInsensitive)) {
        settings.Server = database.mid(kServerPrefix.size()).trimmed();
        if (settings.Server.isEmpty())
            settings.Problem = QStringLiteral(
                "В [Journal] Database после «postgresql:» не указана строка подключения");
    } else if (!database.isEmpty()
        && database.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) != 0) {
        settings.Problem = QStringLiteral("[Journal] Database=«%1» не понята: ожидается "
                                          "«postgresql:<строка подключения libpq>»")
                               .arg(database);
    }
    settings.Station = ini.ReadString(kSection, QStringLiteral("Station"), QString()).trimmed();
    if (settings.Station.isEmpty())
        settings.Station = QSysInfo::machineHostName();
    return settings;
}
