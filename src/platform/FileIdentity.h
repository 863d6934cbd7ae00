#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Which file a name stands for, and the socket calls the journal needs from another thread.

// A file as the system knows it: the same pair is the same file, whatever its name.
struct FileIdentity
{
    uint64_t Device = 0;
    uint64_t Inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file path names, the name itself looked at (a link is the link's own identity); none
// when nothing is there.
std::optional<FileIdentity> IdentityOf(const QString& path);

// Ends both directions of a connected socket, so that a call blocked on it in another thread
// returns at once with an error; the descriptor stays open for its owner to close.
void ShutdownSocket(int fd);
