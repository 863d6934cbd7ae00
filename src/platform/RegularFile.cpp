#include "platform/RegularFile.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Fd
{
public:
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int Close()
    {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

RegularFile::Contents Only(RegularFile::Outcome outcome)
{
    RegularFile::Contents c;
    c.Result = outcome;
    return c;
}

RegularFile::Contents Failure(int err)
{
    RegularFile::Contents c = Only(RegularFile::Outcome::Failed);
    c.Error = qt_error_string(err);
    return c;
}

bool Fail(QString* error, int err)
{
    if (error)
        *error = qt_error_string(err);
    return false;
}

// O_NONBLOCK: opening a FIFO never waits for its other end.
constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

} // namespace

namespace RegularFile {

Kind Probe(const QString& path, qint64* size)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Kind::Missing;
    if (!S_ISREG(st.st_mode))
        return Kind::Other;
    if (size)
        *size = st.st_size;
    return Kind::Regular;
}

Contents Read(const QString& path, qint64 maxSize)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Only(Outcome::Missing) : Failure(errno);
    if (!S_ISREG(st.st_mode))
        return Only(Outcome::NotRegular);
    if (st.st_size > maxSize)
        return Only(Outcome::TooLarge);
    Fd fd(::open(name.constData(), O_RDONLY | kOpenFlags));
    if (fd.get() < 0)
        return errno == ENOENT ? Only(Outcome::Missing) : Failure(errno);
    if (::fstat(fd.get(), &st) != 0)
        return Failure(errno);
    if (!S_ISREG(st.st_mode))
        return Only(Outcome::NotRegular);
    Contents c = Only(Outcome::Read);
    c.Data.resize(qsizetype(st.st_size) + 1); // one more byte tells a file that grew
    qsizetype used = 0;
    for (;;) {
        if (used == c.Data.size()) {
            if (used > maxSize)
                return Only(Outcome::TooLarge);
            c.Data.resize(std::min<qint64>(used * 2 + 4096, maxSize + 1));
        }
        const ssize_t n = ::read(fd.get(), c.Data.data() + used, size_t(c.Data.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failure(errno);
        if (n == 0)
            break;
        used += n;
    }
    if (used > maxSize)
        return Only(Outcome::TooLarge);
    c.Data.truncate(used);
    return c;
}

bool RewriteInPlace(const QString& path, const QByteArray& bytes, QString* error)
{
    Fd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | kOpenFlags));
    if (fd.get() < 0)
        return Fail(error, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return Fail(error, errno);
    if (!S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("not a regular file");
        return false;
    }
    if (::ftruncate(fd.get(), 0) != 0)
        return Fail(error, errno);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(error, errno);
        data += n;
        left -= n;
    }
    if (::fsync(fd.get()) != 0)
        return Fail(error, errno);
    if (fd.Close() != 0)
        return Fail(error, errno);
    return true;
}

} // namespace RegularFile
