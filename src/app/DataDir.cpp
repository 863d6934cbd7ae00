/*
 * Settles where the program keeps its files and names the lock that goes with that folder.
 * ChooseDataDir takes the first place that applies, and Usable creates and probes a folder before
 * it is accepted. A --data-dir folder that fails the probe ends in Error, with no fall back to the
 * other places.
 */
#include "app/DataDir.h"

#include "app/AppNames.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

QString WithSeparator(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // The root folder keeps its slash through cleanPath, so "/" must not become "//".
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

bool SameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    // The canonical path resolves symbolic links and is empty for a path that does not exist, so
    // two missing folders do not count as the same.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Creates folder when missing; Error is set when it cannot hold the program's files.
DataDirChoice Usable(const QString& folder)
{
    DataDirChoice choice;
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        choice.Error = QStringLiteral("не удалось создать папку %1").arg(folder);
        return choice;
    }
    if (!FolderAcceptsFiles(folder)) {
        choice.Error = QStringLiteral("в папку %1 нельзя записывать").arg(folder);
        return choice;
    }
    choice.Dir = WithSeparator(folder);
    return choice;
}

} // namespace

QString DataDirName()
{
    return ProgramName();
}

bool FolderAcceptsFiles(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".photocolorimeter-probe-XXXXXX")));
    return probe.open(); // removed when probe goes
}

DataDirChoice ChooseDataDir(const DataDirPlaces& places)
{
    if (!places.Option.isEmpty())
        return Usable(QDir(places.Option).absolutePath());
    if (!SameFolder(places.ExeDir, places.InstalledBinDir) && FolderAcceptsFiles(places.ExeDir))
        return { WithSeparator(places.ExeDir), {}, {} };
    if (places.Documents.isEmpty())
        return { {}, {}, QStringLiteral("не найдена папка документов пользователя") };
    const QString folder = QDir(places.Documents).filePath(DataDirName());
    // Must be read before Usable, which creates the folder; afterwards it would be true and the
    // notice would never be given.
    const bool existed = QFileInfo(folder).isDir();
    DataDirChoice choice = Usable(folder);
    if (!choice.Dir.isEmpty() && !existed)
        choice.Notice = QStringLiteral("настройки и сканы хранятся в папке %1").arg(folder);
    return choice;
}

QString DataDirLockPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral(".photocolorimeter.lock"));
}

FileLock LockDataDir(const QString& dataDir)
{
    return FileLock::TryTake(DataDirLockPath(dataDir));
}

QString DataDirBusyText(const QString& dataDir)
{
    return QStringLiteral("Программа уже работает с папкой данных «%1».")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(dataDir)));
}
