#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void Fail(int err)
{
    char buffer[256];
    throw FileFailure(QString::fromLocal8Bit(strerror_r(err, buffer, sizeof buffer)));
}

class FileHandle
{
public:
    explicit FileHandle(int fd)
        : fd_(fd)
    {
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    void Close()
    {
        if (::close(std::exchange(fd_, -1)) != 0)
            Fail(errno);
    }

private:
    int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TempFile
{
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }
    const QByteArray& Path() const { return path_; }
    void Set(QByteArray path) { path_ = std::move(path); }
    void Committed() { path_.clear(); }

private:
    QByteArray path_;
};

int WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}

void SyncFile(int fd)
{
    // EINVAL: a special file, which has nothing to sync.
    if (::fsync(fd) != 0 && errno != EINVAL)
        Fail(errno);
}

// Makes a new or renamed entry of the folder durable.
void SyncFolder(const QByteArray& folder)
{
    FileHandle dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        Fail(errno);
    SyncFile(dir.get());
    dir.Close();
}

struct Location
{
    QByteArray file;
    QByteArray folder;
    QByteArray name;
};

Location Locate(const QString& path)
{
    const QFileInfo info(path);
    return { QFile::encodeName(info.absoluteFilePath()), QFile::encodeName(info.absolutePath()),
        QFile::encodeName(info.fileName()) };
}

// Writes bytes to a new hidden file beside the final one, synced and closed.
void WriteSyncedTemp(const Location& at, const QByteArray& bytes, TempFile& temp)
{
    static constexpr char kLetters[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray path = at.folder + "/." + at.name + '.';
        for (int i = 0; i < 8; ++i)
            path += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Fail(errno);
        }
        FileHandle file(fd);
        temp.Set(std::move(path));
        if (const int err = WriteAll(file.get(), bytes))
            Fail(err);
        SyncFile(file.get());
        file.Close();
        return;
    }
    Fail(EEXIST);
}

} // namespace

FileFailure::FileFailure(const QString& cause)
    : std::runtime_error(cause.toStdString())
    , cause_(cause)
{
}

namespace DurableFile {

bool Append(const QString& path, const QByteArray& bytes)
{
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // O_NONBLOCK: a FIFO under the name must fail, not hang the window.
    FileHandle fd(::open(file.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return false;
        Fail(errno);
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES))
        throw FileFailure(QStringLiteral("файл занят другой программой"));
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0)
        Fail(errno);
    int err = WriteAll(fd.get(), bytes);
    if (err == 0 && ::fsync(fd.get()) != 0 && errno != EINVAL)
        err = errno;
    if (err != 0) {
        // What failed must not stay half written.
        if (S_ISREG(st.st_mode))
            (void)::ftruncate(fd.get(), st.st_size);
        Fail(err);
    }
    fd.Close();
    return true;
}

bool CreateNew(const QString& path, const QByteArray& bytes)
{
    const Location at = Locate(path);
    TempFile temp;
    WriteSyncedTemp(at, bytes, temp);
    if (::renameat2(
            AT_FDCWD, temp.Path().constData(), AT_FDCWD, at.file.constData(), RENAME_NOREPLACE)
        != 0) {
        if (errno == EEXIST)
            return false;
        // EINVAL: a file system without the flag; the file was absent a moment ago.
        if (errno != EINVAL || ::rename(temp.Path().constData(), at.file.constData()) != 0)
            Fail(errno);
    }
    temp.Committed();
    SyncFolder(at.folder);
    return true;
}

void Replace(const QString& path, const QByteArray& bytes)
{
    const Location at = Locate(path);
    TempFile temp;
    WriteSyncedTemp(at, bytes, temp);
    if (::rename(temp.Path().constData(), at.file.constData()) != 0)
        Fail(errno);
    temp.Committed();
    SyncFolder(at.folder);
}

bool MakeFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0777) != 0)
        return false;
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    return true;
}

} // namespace DurableFile
