/*
 * Holds an exclusive flock through an open descriptor. TryTake and Wait differ only in the flag
 * they hand to Take, which returns a lock that is Held with a descriptor, or Busy or Failed
 * without one. Moving passes the descriptor on, so a single object closes it.
 */
#include "platform/FileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock FileLock::TryTake(const QString& path)
{
    return Take(path, true);
}

FileLock FileLock::Wait(const QString& path)
{
    return Take(path, false);
}

FileLock FileLock::Take(const QString& path, bool noWait)
{
    FileLock lock;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a FIFO; it does not change how flock waits.
    const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    // Read and write where allowed (an NFS lock needs it); read only where the file is
    // another user's, which flock locks just the same.
    int fd = ::open(name.constData(), O_RDWR | flags, 0644);
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.constData(), O_RDONLY | flags, 0644);
    if (fd < 0) {
        lock.error_ = QString::fromLocal8Bit(std::strerror(errno));
        return lock;
    }
    int taken;
    // A signal can interrupt a waiting flock, so EINTR starts the wait again.
    do
        taken = ::flock(fd, LOCK_EX | (noWait ? LOCK_NB : 0));
    while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        // Kept before close, which may change errno.
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK) {
            lock.state_ = State::Busy;
        } else {
            lock.error_ = QString::fromLocal8Bit(std::strerror(cause));
        }
        return lock;
    }
    lock.fd_ = fd;
    lock.state_ = State::Held;
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(other.fd_)
    , state_(other.state_)
    , error_(std::move(other.error_))
{
    other.fd_ = -1;
    // Without this the emptied source would still answer Held().
    other.state_ = State::Failed;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        // The old descriptor is closed before fd_ is overwritten, or it would leak with its lock.
        Release();
        fd_ = other.fd_;
        state_ = other.state_;
        error_ = std::move(other.error_);
        other.fd_ = -1;
        other.state_ = State::Failed;
    }
    return *this;
}

FileLock::~FileLock()
{
    Release();
}

void FileLock::Release()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor lets go of the lock
        fd_ = -1;
        state_ = State::Failed;
    }
}
