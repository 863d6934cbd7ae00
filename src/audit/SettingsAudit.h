#pragma once

#include "audit/AuditTrail.h"

#include <QString>
#include <map>
#include <mutex>
#include <vector>

// The settings that can alter a result, by "file [section] key": the settings group of
// tavrimex.ini; photocolorimeter.ini's norm, method, lighting limit, standard (its threshold
// among it), tubes and parallels; camera.ini's source and format; every key of methods.ini.
using WatchedValues = std::map<QString, QString>;

// The watched values as the data folder's files hold them now; a file that cannot be read
// contributes none.
WatchedValues ReadWatchedValues(const QString& dataDir);

// What changed from before to now: an entry of kind setting (method for a method profile's
// key) for each key of the file the program wrote (writtenFile, its name; empty: none), and of
// kind outside with kOutsideReason for every other, found rather than made.
std::vector<AuditEntry> SettingChanges(
    const WatchedValues& before, const WatchedValues& now, const QString& writtenFile = {});

// Keeps the last recorded watched values in the journal's folder and records every difference
// from them: Check(path) after the program wrote the settings file at path, Check() at the
// program's start and a scan's start, when any difference was made outside it. The first check
// of a station only takes the values as they stand. Safe to call from any thread.
class SettingsAudit
{
public:
    SettingsAudit(QString dataDir, AuditContext context);

    // Records the differences, those of the file at writtenPath as the program's own (empty:
    // all found outside); returns the sentence that says why they could not be recorded (empty
    // when they were, or there were none). The snapshot moves on only once recorded.
    QString Check(const QString& writtenPath = {});
    // Whether path is one of the watched files of the data folder.
    bool Watches(const QString& path) const;

    QString SnapshotPath() const;

private:
    QString dataDir_;
    AuditContext context_;
    std::mutex mutex_;
};

// The audit of the program's data folder, once installed; Check(path) runs after every
// settings file the program writes there.
void InstallSettingsAudit(QString dataDir, AuditContext context);
// nullptr before InstallSettingsAudit.
SettingsAudit* InstalledSettingsAudit();
