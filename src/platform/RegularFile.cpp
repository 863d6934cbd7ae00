/*
 * Reads and rewrites files while refusing anything that is not a regular file, reporting failures
 * as an outcome or a false return with a Russian cause. Read and RewriteInPlace both check twice:
 * by name before the open, so that a device or FIFO is normally not opened at all, and by
 * descriptor after it, because the name may have come to mean something else in between. Read
 * hands the open descriptor to ReadOpened, which enforces the size cap again while the bytes
 * arrive.
 */
#include "platform/RegularFile.h"

#include "platform/DurableFile.h"
#include "platform/FilePlace.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FilePlace::FileHandle;

RegularFile::Contents Only(RegularFile::Outcome outcome, QString error = QString())
{
    RegularFile::Contents c;
    c.Result = outcome;
    c.Error = std::move(error);
    return c;
}

// A missing name and a path that runs through a non-folder both count as Missing, so callers can
// tell an absent file from one that could not be read.
RegularFile::Contents Failure(int err)
{
    if (err == ENOENT || err == ENOTDIR)
        return Only(RegularFile::Outcome::Missing, DurableFile::CauseText(err));
    return Only(RegularFile::Outcome::Failed, DurableFile::CauseText(err));
}

// What stands where a regular file was expected, in words.
QString KindText(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("канал (FIFO), а не файл");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("устройство, а не файл");
    if (S_ISDIR(mode))
        return QStringLiteral("папка, а не файл");
    if (S_ISSOCK(mode))
        return QStringLiteral("сокет, а не файл");
    return QStringLiteral("не обычный файл");
}

// Returns false so that a caller can store the cause and leave in one statement; error may be
// null.
bool Fail(QString* error, const QString& cause)
{
    if (error)
        *error = cause;
    return false;
}

bool Fail(QString* error, int err)
{
    return Fail(error, DurableFile::CauseText(err));
}

// O_NONBLOCK: opening a FIFO never waits for its other end.
constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Where a file is opened from: a held folder and a name, or the path itself.
struct Where
{
    FileHandle folder;
    QByteArray name;
    bool linkFree = false;
    // Without a held folder, AT_FDCWD lets the same fstatat and openat calls resolve name as an
    // ordinary path.
    int Folder() const { return folder.get() >= 0 ? folder.get() : AT_FDCWD; }
};

// Reads until end of file instead of relying on st_size, which may be stale by the time the bytes
// are read.
RegularFile::Contents ReadOpened(const FileHandle& fd, qint64 maxSize)
{
    using RegularFile::Outcome;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return Failure(errno);
    if (!S_ISREG(st.st_mode))
        return Only(Outcome::NotRegular, KindText(st.st_mode));
    RegularFile::Contents c = Only(Outcome::Read);
    // One more byte tells a file that grew; the cap bounds a size the check did not see.
    c.Data.resize(qsizetype(std::min<qint64>(st.st_size, maxSize)) + 1);
    qsizetype used = 0;
    for (;;) {
        // With maxSize 1000 and a 100-byte file the buffer starts at 101: one read takes 100 bytes
        // and the next returns 0. If the file has grown and fills all 101, the buffer is enlarged
        // to 1001, and filling that proves the cap is exceeded.
        if (used == c.Data.size()) {
            if (used > maxSize)
                return Only(
                    Outcome::TooLarge, QStringLiteral("файл ") + RegularFile::SizeCapText(maxSize));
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
        return Only(Outcome::TooLarge, QStringLiteral("файл ") + RegularFile::SizeCapText(maxSize));
    c.Data.truncate(used);
    return c;
}

} // namespace

namespace RegularFile {

// size is written only for Kind::Regular and left untouched otherwise. When links are followed, a
// link whose target is gone counts as Missing.
Kind Probe(const QString& path, qint64* size, bool followLinks)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return Kind::Missing;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    if (!S_ISREG(st.st_mode))
        return Kind::Other;
    if (size)
        *size = st.st_size;
    return Kind::Regular;
}

bool Writable(const QString& path)
{
    // AT_EACCESS checks the effective user and group, the ones an open would be judged by, instead
    // of the real ones.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

QString SizeCapText(qint64 maxSize)
{
    // Only whole mebibytes are shown as such: 67108864 gives "больше 64 МиБ", while 1500000 is
    // given in bytes.
    constexpr qint64 kMiB = 1024 * 1024;
    if (maxSize >= kMiB && maxSize % kMiB == 0)
        return QStringLiteral("больше %1 МиБ").arg(maxSize / kMiB);
    return QStringLiteral("больше %1 байт").arg(maxSize);
}

// No FileFailure from Locate gets out: it is turned into the outcome Failure would choose for the
// same error number.
Contents Read(const QString& path, qint64 maxSize, int linkFreeParts)
{
    Where at;
    if (linkFreeParts > 0) {
        try {
            FilePlace::Place place = FilePlace::Locate(path, linkFreeParts);
            at.folder = std::move(place.folder);
            at.name = std::move(place.name);
            at.linkFree = place.linkFree;
        } catch (const FileFailure& failure) {
            if (failure.ErrorNumber() == ENOENT || failure.ErrorNumber() == ENOTDIR)
                return Only(Outcome::Missing, failure.Cause());
            return Only(Outcome::Failed, failure.Cause());
        }
    } else {
        at.name = QFile::encodeName(path);
    }
    struct stat st;
    if (::fstatat(at.Folder(), at.name.constData(), &st, at.linkFree ? AT_SYMLINK_NOFOLLOW : 0)
        != 0)
        return Failure(errno);
    // Can hold only when linkFree is set, since otherwise fstatat has already followed the link.
    if (S_ISLNK(st.st_mode))
        return Only(Outcome::Failed, DurableFile::CauseText(ELOOP));
    if (!S_ISREG(st.st_mode))
        return Only(Outcome::NotRegular, KindText(st.st_mode));
    if (st.st_size > maxSize)
        return Only(Outcome::TooLarge, QStringLiteral("файл ") + SizeCapText(maxSize));
    // The name may have been exchanged since the check: O_NOFOLLOW refuses a link put there when
    // linkFree is set, and O_NONBLOCK keeps a FIFO from blocking until ReadOpened turns it away.
    FileHandle fd(::openat(
        at.Folder(), at.name.constData(), O_RDONLY | kOpenFlags | (at.linkFree ? O_NOFOLLOW : 0)));
    if (fd.get() < 0)
        return errno == ELOOP ? Only(Outcome::Failed, DurableFile::CauseText(ELOOP))
                              : Failure(errno);
    return ReadOpened(fd, maxSize);
}

bool RewriteInPlace(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // Told apart before the open, which would fail with a FIFO's own error, or block.
    if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return S_ISLNK(st.st_mode) ? Fail(error, ELOOP) : Fail(error, KindText(st.st_mode));
    // There is no O_CREAT, so a missing file, for which the lstat above failed, gets its error
    // here. There is no O_TRUNC either: the contents must survive until the descriptor is known to
    // be a regular file.
    FileHandle fd(::open(name.constData(), O_WRONLY | O_NOFOLLOW | kOpenFlags));
    if (fd.get() < 0)
        return Fail(error, errno);
    if (::fstat(fd.get(), &st) != 0)
        return Fail(error, errno);
    if (!S_ISREG(st.st_mode))
        return Fail(error, KindText(st.st_mode));
    // From here on the old contents are gone, and a later failure leaves the file empty or partly
    // written.
    if (::ftruncate(fd.get(), 0) != 0)
        return Fail(error, errno);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // A write may take fewer bytes than asked, so data and left advance by what was accepted.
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
    // Closed explicitly because the destructor ignores the result of close, and an error reported
    // there must still make the call fail.
    try {
        fd.Close();
    } catch (const FileFailure& failure) {
        if (error)
            *error = failure.Cause();
        return false;
    }
    return true;
}

} // namespace RegularFile
