#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A file operation that failed; Cause() is the reason in words.
class FileFailure : public std::runtime_error
{
public:
    explicit FileFailure(const QString& cause);
    const QString& Cause() const { return cause_; }

private:
    QString cause_;
};

// Files that are on disk when the call returns: written, flushed, synced, and their folder
// entry synced. Every call either does all of its work or throws FileFailure and leaves
// the file as it was (no partial row, no temporary file left behind).
namespace DurableFile {

// Appends bytes to an existing file and syncs it; false when the file does not exist.
// A file locked by another program is refused ("файл занят другой программой"); a FIFO
// fails instead of blocking.
bool Append(const QString& path, const QByteArray& bytes);

// Creates path holding bytes, all at once (a synced hidden temporary file renamed into
// place without replacing); false, with nothing written, when path exists already.
bool CreateNew(const QString& path, const QByteArray& bytes);

// Replaces path with bytes all at once (a synced hidden temporary file renamed over it).
void Replace(const QString& path, const QByteArray& bytes);

// Creates a folder and makes its entry durable; false when it was not created (it may
// exist already). Never throws.
bool MakeFolder(const QString& path);

} // namespace DurableFile
