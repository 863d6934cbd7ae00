#include "platform/DurableFile.h"

#include "platform/WrittenFiles.h"

#include "platform/FilePlace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace FilePlace;

const QString kBusyCause = QStringLiteral("файл занят другой программой");
const QString kLinkCause = QStringLiteral("символическая ссылка");

// The program's own words for the errors an operator meets, whatever locale is installed.
QString OwnCause(int err)
{
    switch (err) {
    case ENOSPC:
        return QStringLiteral("нет места на диске");
    case EDQUOT:
        return QStringLiteral("нет места на диске: превышена квота");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case ENOENT:
        return QStringLiteral("нет такого файла или папки");
    case ENOTDIR:
        return QStringLiteral("папка не найдена");
    case EISDIR:
        return QStringLiteral("на месте файла папка");
    case EBUSY:
    case ETXTBSY:
        return kBusyCause;
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    default:
        return {};
    }
}

bool IsRussian(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

// glibc's Russian message, which needs both its translations and a generated ru_RU locale.
QString SystemRussianCause(int err)
{
    static const locale_t russian = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", locale_t {});
    if (russian == locale_t {})
        return {};
    const QString text = QString::fromUtf8(strerror_l(err, russian));
    return IsRussian(text) ? text : QString();
}

// Removes the temporary file unless it was renamed into place.
class TempFile
{
public:
    explicit TempFile(int folder)
        : folder_(folder)
    {
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (!name_.isEmpty())
            ::unlinkat(folder_, name_.constData(), 0);
    }
    const QByteArray& Name() const { return name_; }
    void Set(QByteArray name) { name_ = std::move(name); }
    void Committed() { name_.clear(); }

private:
    int folder_;
    QByteArray name_;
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

// Writes bytes to a new hidden file beside the final one, synced and closed.
void WriteSyncedTemp(const Place& at, const QByteArray& bytes, TempFile& temp, mode_t mode = 0666)
{
    static constexpr char kLetters[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = "." + at.name + '.';
        for (int i = 0; i < 8; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        const int fd = ::openat(at.folder.get(), name.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Fail(errno);
        }
        FileHandle file(fd);
        temp.Set(std::move(name));
        if (const int err = WriteAll(file.get(), bytes))
            Fail(err);
        SyncFile(file.get());
        file.Close();
        return;
    }
    Fail(EEXIST);
}

// Gives the temporary file the name without replacing anything; false when the name is
// taken (by a file, or by a link where links are refused, which throws).
bool RenameNoReplace(const Place& at, const QByteArray& name, TempFile& temp)
{
    const int folder = at.folder.get();
    if (::renameat2(folder, temp.Name().constData(), folder, name.constData(), RENAME_NOREPLACE)
        == 0) {
        temp.Committed();
        return true;
    }
    int err = errno;
    if (err == EINVAL) {
        // A file system without the flag: a hard link takes the name just as atomically,
        // and the temporary name goes with the TempFile.
        if (::linkat(folder, temp.Name().constData(), folder, name.constData(), 0) == 0)
            return true;
        err = errno;
        if (err != EEXIST) {
            // Nor hard links: the file was absent a moment ago.
            struct stat st = {};
            if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                err = EEXIST;
            else if (::renameat(folder, temp.Name().constData(), folder, name.constData()) == 0) {
                temp.Committed();
                return true;
            } else
                err = errno;
        }
    }
    if (err != EEXIST)
        Fail(err);
    if (at.linkFree && IsLink(folder, name))
        FailLink();
    return false;
}

void SyncFolder(const Place& at)
{
    SyncFile(at.folder.get());
}

// Takes a lock of each kind, so that a writer using either one is kept out.
bool LockForWriting(int fd)
{
    const auto ofdLock = [fd] {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    if (ofdLock())
        return true;
    // Where flock is carried out with fcntl locks (NFS, SMB), the conflict is our own
    // flock, and the fcntl lock alone keeps both kinds of writers out.
    (void)::flock(fd, LOCK_UN);
    return ofdLock();
}

} // namespace

FileFailure::FileFailure(const QString& cause, int errorNumber)
    : std::runtime_error(cause.toStdString())
    , cause_(cause)
    , errorNumber_(errorNumber)
{
}

namespace DurableFile {

bool Append(const QString& path, const QByteArray& bytes, int linkFreeParts)
{
    const Place at = Locate(path, linkFreeParts);
    // O_NONBLOCK: a FIFO under the name must fail, not hang the window.
    FileHandle fd(::openat(at.folder.get(), at.name.constData(),
        O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | (at.linkFree ? O_NOFOLLOW : 0)));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return false;
        FailAt(at.folder.get(), at.name, errno, at.linkFree);
    }
    if (!LockForWriting(fd.get()))
        throw FileFailure(kBusyCause, EWOULDBLOCK);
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
    WrittenFiles::Noted(path, S_ISREG(st.st_mode) ? qint64(st.st_size) : 0, bytes);
    return true;
}

bool CreateNew(const QString& path, const QByteArray& bytes, int linkFreeParts)
{
    const Place at = Locate(path, linkFreeParts);
    TempFile temp(at.folder.get());
    WriteSyncedTemp(at, bytes, temp);
    if (!RenameNoReplace(at, at.name, temp))
        return false;
    SyncFolder(at);
    WrittenFiles::Noted(path, 0, bytes);
    return true;
}

bool CreateNewPrivate(const QString& path, const QByteArray& bytes, int linkFreeParts)
{
    const Place at = Locate(path, linkFreeParts);
    TempFile temp(at.folder.get());
    // Made unreadable to others before the first byte is in it.
    WriteSyncedTemp(at, bytes, temp, 0600);
    if (!RenameNoReplace(at, at.name, temp))
        return false;
    SyncFolder(at);
    return true;
}

QString NumberedName(const QString& name, int number, bool extension)
{
    if (number <= 1)
        return name;
    const qsizetype dot = extension ? name.lastIndexOf(u'.') : -1;
    const qsizetype stem = dot > 0 ? dot : name.size();
    return name.left(stem) + QStringLiteral(" (%1)").arg(number) + name.mid(stem);
}

QString CreateUnderFreeName(const QString& path, const QByteArray& bytes, int linkFreeParts)
{
    const Place at = Locate(path, linkFreeParts);
    TempFile temp(at.folder.get());
    WriteSyncedTemp(at, bytes, temp);
    const QString first = QFile::decodeName(at.name);
    QString name = first;
    for (int number = 2;; ++number) {
        if (RenameNoReplace(at, QFile::encodeName(name), temp))
            break;
        if (number > 1'000'000)
            Fail(EEXIST);
        name = NumberedName(first, number);
    }
    SyncFolder(at);
    const QString taken = path.left(path.size() - QFileInfo(path).fileName().size()) + name;
    WrittenFiles::Noted(taken, 0, bytes);
    return taken;
}

void Replace(const QString& path, const QByteArray& bytes, int linkFreeParts)
{
    const Place at = Locate(path, linkFreeParts);
    struct stat old = {};
    const bool replacing
        = ::fstatat(at.folder.get(), at.name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(old.st_mode);
    TempFile temp(at.folder.get());
    WriteSyncedTemp(at, bytes, temp);
    // The new file keeps the old one's permissions, as a file rewritten in place would.
    if (replacing
        && ::fchmodat(at.folder.get(), temp.Name().constData(), old.st_mode & 07777, 0) != 0)
        Fail(errno);
    if (at.linkFree && IsLink(at.folder.get(), at.name))
        FailLink();
    if (::renameat(at.folder.get(), temp.Name().constData(), at.folder.get(), at.name.constData())
        != 0)
        Fail(errno);
    temp.Committed();
    SyncFolder(at);
    WrittenFiles::Noted(path, 0, bytes);
}

bool MoveNoReplace(const QString& from, const QString& to, int linkFreeParts)
{
    const Place source = Locate(from, linkFreeParts);
    const Place target = Locate(to, linkFreeParts);
    if (source.linkFree && IsLink(source.folder.get(), source.name))
        FailLink();
    if (::renameat2(source.folder.get(), source.name.constData(), target.folder.get(),
            target.name.constData(), RENAME_NOREPLACE)
        != 0) {
        int err = errno;
        if (err == EINVAL) {
            // A file system without the flag: a hard link takes the name just as atomically.
            if (::linkat(source.folder.get(), source.name.constData(), target.folder.get(),
                    target.name.constData(), 0)
                == 0) {
                SyncFolder(target);
                if (::unlinkat(source.folder.get(), source.name.constData(), 0) != 0)
                    Fail(errno);
                SyncFolder(source);
                return true;
            }
            err = errno;
        }
        if (err == EEXIST || err == ENOENT)
            return false;
        Fail(err);
    }
    SyncFolder(target);
    SyncFolder(source);
    return true;
}

bool MakeFolder(const QString& path, int linkFreeParts)
{
    try {
        const Place at = Locate(path, linkFreeParts);
        if (::mkdirat(at.folder.get(), at.name.constData(), 0777) != 0)
            return false;
        (void)::fsync(at.folder.get());
        return true;
    } catch (const FileFailure&) {
        return false;
    }
}

QString CauseText(int errorNumber)
{
    // With the links refused above, ELOOP always means a link where none may be.
    if (errorNumber == ELOOP)
        return kLinkCause;
    char buffer[256];
    const QString system = QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
    if (IsRussian(system))
        return system;
    QString russian = OwnCause(errorNumber);
    if (russian.isEmpty())
        russian = SystemRussianCause(errorNumber);
    return russian.isEmpty() ? system : russian + QStringLiteral(" (") + system + u')';
}

} // namespace DurableFile
