#pragma once

// Inside the platform library only: a file's folder held open and reached without following
// the links that must not be there, shared by the durable writes and the checked reads.

#include <QByteArray>
#include <QString>

#include <utility>

namespace FilePlace {

// Throw FileFailure with the cause of err, or with the link cause.
[[noreturn]] void Fail(int err);
[[noreturn]] void FailLink();

// Whether name in folder is a symbolic link (not followed).
bool IsLink(int folder, const QByteArray& name);

// A failure on a part that must not be a link says so when it is one.
[[noreturn]] void FailAt(int folder, const QByteArray& name, int err, bool linkFree);

// An open descriptor, closed when it goes.
class FileHandle
{
public:
    explicit FileHandle(int fd = -1)
        : fd_(fd)
    {
    }
    FileHandle(FileHandle&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
    int get() const { return fd_; }
    // Throws FileFailure when the close reports an error.
    void Close();

private:
    int fd_;
};

// A file's folder, held open so that what was checked is what gets written, and its name.
struct Place
{
    FileHandle folder;
    QByteArray name;
    bool linkFree = false; // the name itself must not be a link
};

// Opens path's folder; the last linkFreeParts parts of path (the file, then its folders,
// innermost first) are held to be no links, as DurableFile describes. Throws FileFailure.
Place Locate(const QString& path, int linkFreeParts);

} // namespace FilePlace
