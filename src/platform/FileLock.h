#pragma once

#include <QString>

// An exclusive lock on one file, held by this process until the object goes or Release is
// called. The kernel lets go of it when the process ends, however it ends (a kill -9, a
// crash), so a lock that another process holds means that process is alive. Not inherited
// by programs this one starts.
class FileLock
{
public:
    enum class State { Held, Busy, Failed };

    FileLock() = default;
    // Takes the lock on path without waiting, creating the file when it is missing (never
    // through a symbolic link). Busy: another process holds it; Failed: Error() says why.
    static FileLock TryTake(const QString& path);
    // The same, waiting while another process holds it (a turn of a few moments); never Busy.
    static FileLock Wait(const QString& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    State Is() const { return state_; }
    bool Held() const { return state_ == State::Held; }
    QString Error() const { return error_; }
    // Lets go of the lock now; the file stays.
    void Release();

private:
    static FileLock Take(const QString& path, bool noWait);
    int fd_ = -1;
    State state_ = State::Failed;
    QString error_;
};
