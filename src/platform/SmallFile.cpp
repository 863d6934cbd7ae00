/*
 * Reads up to maxBytes from the start of a file with plain system calls; a longer file is cut
 * there and still counts as read.
 */
#include "platform/SmallFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

SmallFileRead ReadSmallFile(const QString& path, qsizetype maxBytes, SmallFileLinks links)
{
    SmallFileRead out;
    // O_NONBLOCK lets a FIFO without a writer open at once.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY
        | (links == SmallFileLinks::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        out.Error = errno;
        return out;
    }
    out.Text.resize(maxBytes);
    qsizetype got = 0;
    while (got < maxBytes) {
        const ssize_t n = ::read(fd, out.Text.data() + got, size_t(maxBytes - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved before close, which may overwrite it.
            out.Error = errno;
            ::close(fd);
            out.Text.clear();
            return out;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    out.Text.resize(got);
    out.Read = true;
    return out;
}
