/*
 * Thin wrappers over lstat and shutdown, with no state between them.
 */
#include "platform/FileIdentity.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>

std::optional<FileIdentity> IdentityOf(const QString& path)
{
    struct stat st = {};
    // Any lstat failure, not just a missing name, gives none.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity { uint64_t(st.st_dev), uint64_t(st.st_ino) };
}

void ShutdownSocket(int fd)
{
    if (fd >= 0)
        (void)::shutdown(fd, SHUT_RDWR);
}
