/*
 * Turns a path into an open descriptor of its folder and the bare file name, so later calls can
 * work relative to a folder that stays the same even if the path above it is renamed or relinked.
 * Locate opens the upper folders in one call, then steps down through the guarded ones one
 * descriptor at a time. Failures leave as a FileFailure carrying the errno.
 */
#include "platform/FilePlace.h"

#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FilePlace {

void Fail(int err)
{
    throw FileFailure(DurableFile::CauseText(err), err);
}

void FailLink()
{
    Fail(ELOOP);
}

bool IsLink(int folder, const QByteArray& name)
{
    struct stat st = {};
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(st.st_mode);
}

// Opening a link with O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR, so the name is looked at
// again to name the link as the cause.
void FailAt(int folder, const QByteArray& name, int err, bool linkFree)
{
    if (linkFree && IsLink(folder, name))
        FailLink();
    Fail(err);
}

FileHandle::~FileHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FileHandle::Close()
{
    // The descriptor is given up before the result is checked, so the destructor cannot close the
    // same number a second time.
    if (::close(std::exchange(fd_, -1)) != 0)
        Fail(errno);
}

Place Locate(const QString& path, int linkFreeParts)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        Fail(EISDIR);
    const QByteArray name = QFile::encodeName(parts.takeLast());
    // For /a/b/c/f with linkFreeParts 3, guarded is 2: /a is opened following links, then b and c
    // without. A count beyond the depth guards every folder below the root.
    const qsizetype guarded = std::clamp<qsizetype>(linkFreeParts - 1, 0, parts.size());
    const qsizetype trusted = parts.size() - guarded;

    // Only the file's own folder is opened for reading (it is synced); the ones above it
    // are opened as paths.
    const QByteArray trustedPath = QFile::encodeName(u'/' + parts.mid(0, trusted).join(u'/'));
    FileHandle folder(::open(
        trustedPath.constData(), (guarded > 0 ? O_PATH : O_RDONLY) | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        Fail(errno);
    for (qsizetype i = trusted; i < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts[i]);
        const int flags
            = (i + 1 < parts.size() ? O_PATH : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        FileHandle inner(::openat(folder.get(), part.constData(), flags));
        if (inner.get() < 0)
            FailAt(folder.get(), part, errno, true);
        // Move assignment swaps, so inner now holds the parent folder and closes it as the
        // iteration ends.
        folder = std::move(inner);
    }
    return { std::move(folder), name, linkFreeParts >= 1 };
}

} // namespace FilePlace
