/*
 * Finds changes to the settings that count for results and records them in the audit trail. Check
 * reads the watched keys of the ini files, compares them with a JSON snapshot kept beside the
 * journal, records the differences and then replaces the snapshot. InstallSettingsAudit hooks this
 * to the ini writer, so a write by the program is checked at once and its file is known;
 * differences in other files are put down as made outside. A mutex keeps two checks from using the
 * snapshot at the same time.
 */
#include "audit/SettingsAudit.h"

#include "ini/IniDocument.h"
#include "platform/DurableFile.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <memory>

namespace {

constexpr char kSnapshotName[] = "settings-audit.json";
// Joins file, section and key into one map key; WhatOf splits on it again and expects exactly
// three parts. The joined keys are also the names in the snapshot, so another separator would make
// every stored key look removed.
constexpr QChar kSeparator = u'\x1f';

// Which keys of a section count: every key, or the ones listed.
struct WatchRule
{
    const char* Section; // "*": every section
    QStringList Keys; // empty: every key
    bool SectionPrefix = false; // Section names the start of the sections' names
};

struct WatchedFile
{
    const char* Name;
    std::vector<WatchRule> Rules;
};

// The table of what is watched, built once on first use. A key counts when any rule of its file
// matches, so in the program's ini Parallels is watched in every section besides the sections
// listed by name.
const std::vector<WatchedFile>& WatchedFiles()
{
    static const std::vector<WatchedFile> files = {
        { kTavrimexIniName, { { "Options", {} } } },
        { kProgramIniName,
            {
                { "Report", { QStringLiteral("Norm") } },
                { "Sample", { QStringLiteral("Method") } },
                { "Measure", { QStringLiteral("LightingLimit") } },
                { "Standard", {} },
                { "Tube", {}, true }, // [Tubes] and each [Tube N]
                { "Method", {}, true },
                { "*", { QStringLiteral("Parallels") } },
            } },
        { kCameraIniName,
            { { "Camera",
                { QStringLiteral("Source"), QStringLiteral("Format"), QStringLiteral("Width"),
                    QStringLiteral("Height"), QStringLiteral("Framerate") } } } },
        { kMethodsIniName, { { "*", {} } } },
    };
    return files;
}

// Names are compared without regard to case. With SectionPrefix, "Tube" matches both [Tubes] and
// [Tube 2]; without it, the section's name must be equal in full.
bool Matches(const WatchRule& rule, const QString& section, const QString& key)
{
    const QString name = QString::fromLatin1(rule.Section);
    const bool sectionMatches = name == u"*"
        || (rule.SectionPrefix ? section.startsWith(name, Qt::CaseInsensitive)
                               : section.compare(name, Qt::CaseInsensitive) == 0);
    if (!sectionMatches)
        return false;
    if (rule.Keys.isEmpty())
        return true;
    for (const QString& k : rule.Keys)
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString WatchKey(const QString& file, const QString& section, const QString& key)
{
    return file + kSeparator + section + kSeparator + key;
}

// "tavrimex.ini [Options] Seconds"
QString WhatOf(const QString& watchKey)
{
    const QStringList parts = watchKey.split(kSeparator);
    // A key of another shape is shown as it is rather than dropped.
    if (parts.size() != 3)
        return watchKey;
    return QStringLiteral("%1 [%2] %3").arg(parts[0], parts[1], parts[2]);
}

// Owns the single installed instance. Being local to a function, it is created on first use and
// does not depend on the order in which globals are initialised.
std::unique_ptr<SettingsAudit>& Installed()
{
    static std::unique_ptr<SettingsAudit> audit;
    return audit;
}

} // namespace

WatchedValues ReadWatchedValues(const QString& dataDir)
{
    WatchedValues values;
    for (const WatchedFile& file : WatchedFiles()) {
        const QString name = QString::fromLatin1(file.Name);
        IniDocument doc;
        QString error;
        // A file that does not load adds no values, and the other files are still read.
        if (!doc.Load(dataDir + name, &error))
            continue;
        for (const QString& section : doc.Sections())
            for (const QString& key : doc.Keys(section)) {
                bool watched = false;
                for (const WatchRule& rule : file.Rules)
                    watched = watched || Matches(rule, section, key);
                if (watched)
                    values[WatchKey(name, section, key)]
                        = doc.Value(section, key).value_or(QString());
            }
    }
    return values;
}

std::vector<AuditEntry> SettingChanges(
    const WatchedValues& before, const WatchedValues& now, const QString& writtenFile)
{
    std::vector<AuditEntry> entries;
    const auto entry = [&](const QString& key, const QVariant& old, const QVariant& value) {
        // The separator is part of the prefix, so a file name has to match whole and not just as
        // the start of a longer one.
        const bool method = key.startsWith(QLatin1String(kMethodsIniName) + kSeparator);
        // A change counts as the program's own only if it lies in the file just written. This is
        // tested ahead of the method kind, so a profile edited elsewhere is recorded as outside.
        // An empty writtenFile makes every difference an outside one.
        const bool outside = writtenFile.isEmpty() || !key.startsWith(writtenFile + kSeparator);
        entries.push_back({ QString::fromLatin1(outside ? kAuditOutside
                                    : method            ? kAuditMethod
                                                        : kAuditSetting),
            WhatOf(key), QString(), old, value,
            outside ? QString::fromUtf8(kOutsideReason) : QString() });
    };
    // This pass finds added and altered keys, with a null old value for an added one; the pass
    // after it finds the keys that are gone, with a null new value.
    for (const auto& [key, value] : now) {
        const auto was = before.find(key);
        if (was == before.end())
            entry(key, QVariant(), value);
        else if (was->second != value)
            entry(key, was->second, value);
    }
    for (const auto& [key, value] : before)
        if (!now.count(key))
            entry(key, value, QVariant());
    return entries;
}

SettingsAudit::SettingsAudit(QString dataDir, AuditContext context)
    : dataDir_(std::move(dataDir))
    , context_(std::move(context))
{
}

QString SettingsAudit::SnapshotPath() const
{
    // The snapshot lives in the journal's folder, so a station pointed at another folder compares
    // with the snapshot kept there.
    return QFileInfo(context_.SqliteFile).absolutePath() + u'/' + QLatin1String(kSnapshotName);
}

bool SettingsAudit::Watches(const QString& path) const
{
    // Both sides are made absolute before comparing, so a relative path to a watched file is
    // recognised too.
    const QString file = QFileInfo(path).absoluteFilePath();
    for (const WatchedFile& watched : WatchedFiles())
        if (file == QFileInfo(dataDir_ + QLatin1String(watched.Name)).absoluteFilePath())
            return true;
    return false;
}

QString SettingsAudit::Check(const QString& writtenPath)
{
    // Held from reading the files to replacing the snapshot: two checks interleaved could both see
    // the same difference and record it twice.
    std::lock_guard lock(mutex_);
    const WatchedValues now = ReadWatchedValues(dataDir_);
    WatchedValues before;
    // Stays false when there is no snapshot to open. Then there is nothing to compare with, and
    // the current values are just stored as the starting point, without an entry per key.
    bool known = false;
    QFile snapshot(SnapshotPath());
    if (snapshot.open(QIODevice::ReadOnly)) {
        const QJsonObject stored = QJsonDocument::fromJson(snapshot.readAll()).object();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            before[it.key()] = it.value().toString();
        known = true;
    }
    // Closed before the replacement below, since Windows can refuse to replace a file that is
    // still open.
    snapshot.close();
    try {
        // The trail is written before the snapshot. If recording throws, the old snapshot stays,
        // and the next check finds the same differences again.
        if (known)
            RecordAudit(context_,
                SettingChanges(before, now,
                    writtenPath.isEmpty() ? QString() : QFileInfo(writtenPath).fileName()));
        // An unchanged snapshot is not rewritten.
        if (!known || before != now) {
            QJsonObject stored;
            for (const auto& [key, value] : now)
                stored.insert(key, value);
            QDir().mkpath(QFileInfo(SnapshotPath()).absolutePath());
            DurableFile::Replace(SnapshotPath(), QJsonDocument(stored).toJson());
        }
    } catch (const std::exception& e) {
        const QString why = QStringLiteral("Изменения настроек не записаны в журнал аудита: %1")
                                .arg(QString::fromUtf8(e.what()));
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        // The caller gets the text and no exception, so a failure here does not break the write of
        // the settings that led to the check; an empty result means success.
        return why;
    }
    return {};
}

void InstallSettingsAudit(QString dataDir, AuditContext context)
{
    Installed() = std::make_unique<SettingsAudit>(std::move(dataDir), std::move(context));
    SettingsAudit* audit = Installed().get();
    // The observer holds a plain pointer to the object that Installed() owns, so that object has
    // to live as long as the observer is set. The text Check returns is not used here; a failure
    // still shows on stderr.
    SetIniWriteObserver([audit](const QString& path) {
        if (audit->Watches(path))
            audit->Check(path);
    });
}

SettingsAudit* InstalledSettingsAudit()
{
    return Installed().get();
}
