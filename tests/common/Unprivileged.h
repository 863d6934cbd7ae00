#pragma once

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

// The command prefix that runs a program as the user nobody, where a test needs a folder's
// permissions to bind and runs as root, whom they do not bind; empty without setpriv.
inline QStringList AsNobody()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return {};
    return { setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
        QStringLiteral("--clear-groups") };
}

// rwx for the owner, r-x for everyone else: a temporary folder nobody may enter and read.
inline bool OpenForReading(const QString& folder)
{
    return QFile::setPermissions(folder,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
}

// rwx for everyone: a temporary folder nobody may write into.
inline bool OpenForWriting(const QString& folder)
{
    return QFile::setPermissions(folder,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
            | QFile::ExeOther);
}

// r-x for everyone: a folder nobody (and every other user) may not write into.
inline bool CloseForWriting(const QString& folder)
{
    return QFile::setPermissions(folder,
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther);
}
