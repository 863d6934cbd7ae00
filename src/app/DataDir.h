#pragma once

#include "platform/FileLock.h"

#include <QString>

// Where the program looks for the folder that keeps its files.
struct DataDirPlaces
{
    QString ExeDir; // the executable's folder
    QString Option; // --data-dir as given (relative to the current folder), empty when not given
    QString Documents; // the user's documents folder, which may not exist yet
    QString InstalledBinDir; // where the package installs the executable
};

// The program's folder (AppDir) with a trailing separator: the --data-dir folder when given;
// else the executable's folder when a file can be created there and it is not the package's
// installation folder (so a checkout's build/ keeps its files beside the program, and even
// root never writes into /usr/bin); else Documents + "/Фотоколориметр". A missing folder is
// created. Dir is empty when no folder can be had; Error then says why.
struct DataDirChoice
{
    QString Dir;
    QString Notice; // to say once: the per-user folder was created just now
    QString Error;
};

DataDirChoice ChooseDataDir(const DataDirPlaces& places);

// Whether a file can be created in folder, tried for real with a probe file that is removed
// at once: permission bits do not tell (root, read-only mounts, access lists).
bool FolderAcceptsFiles(const QString& folder);

// The per-user folder's name inside the documents folder.
QString DataDirName();

// The lock file in the data folder, ".photocolorimeter.lock": the window program holds it
// from its start to its end, so while one process holds it no other copy writes into the
// folder. Commands that only read (--analyse, --journal) never take it.
QString DataDirLockPath(const QString& dataDir);

// Takes the data folder's lock without waiting; Busy when a running copy holds it.
FileLock LockDataDir(const QString& dataDir);

// "Программа уже работает с папкой данных «…»." with the folder's path in native separators.
QString DataDirBusyText(const QString& dataDir);
