#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// What a watched folder's writers wrote: each file's bytes from where this watch first saw them
// written to the last, as a running SHA-256, so that a scan's manifest is made from the bytes
// as they went to disk, never read back. A file appended to (a protocol a second scan of the
// folder extends) starts at the size it had then; a file written whole starts again at 0.
struct WrittenFile
{
    QString Path; // below the watched folder, '/' between its parts
    qint64 Offset = 0; // where the watched bytes start in the file
    qint64 Size = 0; // how many bytes were watched
    QByteArray Sha256; // 32 bytes, of the watched bytes
};

// Watches a folder (and the folders in it) for as long as it lives: every write through
// DurableFile under it is taken into Files(), but those inside hidden folders. Watches of several
// folders may stand at once; a write is taken by each watch whose folder holds it. Thread-safe.
class WriteWatch
{
public:
    explicit WriteWatch(const QString& folder);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    const QString& Folder() const { return folder_; }
    // Every file written so far, by path.
    std::vector<WrittenFile> Files() const;
    // A file that another program wrote (the video muxer seeks back to finish its headers, so
    // its bytes cannot be hashed as they go): read once, whole. False when it cannot be read.
    bool TakeWhole(const QString& path);

    class State;

private:
    QString folder_;
    std::shared_ptr<State> state_;
};

// The SHA-256 of a file's bytes from offset, size of them; empty when the file is shorter or
// cannot be read. Read in pieces, so a large bitmap or video is never held whole.
QByteArray FileSha256(const QString& path, qint64 offset = 0, qint64 size = -1);
// SHA-256 of bytes.
QByteArray Sha256Of(const QByteArray& bytes);

namespace WrittenFiles {
// DurableFile's writers tell of bytes they put at offset of path, once they are on disk.
void Noted(const QString& path, qint64 offset, const QByteArray& bytes);
} // namespace WrittenFiles
