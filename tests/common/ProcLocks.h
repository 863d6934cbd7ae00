#pragma once

#include <QFile>
#include <QList>
#include <QString>

#include <sys/stat.h>

// Whether process pid holds a lock of kind ("FLOCK", "POSIX") on file, as the kernel lists it in
// /proc/locks: "1: POSIX ADVISORY READ 1234 fd:01:5678 1073741824 1073741824".
inline bool HoldsLock(qint64 pid, const QString& file, const char* kind)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray owner = QByteArray::number(pid);
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == kind && f[4] == owner && f[5].endsWith(inode))
            return true;
    }
    return false;
}
