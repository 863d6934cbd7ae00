#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A file operation that failed; Cause() is the reason in words, Russian first, and
// ErrorNumber() the system's error number behind it (0 when there is none).
class FileFailure : public std::runtime_error
{
public:
    explicit FileFailure(const QString& cause, int errorNumber = 0);
    const QString& Cause() const { return cause_; }
    int ErrorNumber() const { return errorNumber_; }

private:
    QString cause_;
    int errorNumber_;
};

// Files that are on disk when the call returns: written, flushed, synced, and their folder
// entry synced. Every call either does all of its work or throws FileFailure and leaves
// the file as it was (no partial row, no temporary file left behind).
//
// linkFreeParts: how many of the path's last parts (the file, then the folders it lies in,
// innermost first) must be real files and folders. Each of them is opened without
// following a symbolic link, so nothing is ever written through one; a link there is
// refused with the cause "символическая ссылка". The parts above are followed as usual.
namespace DurableFile {

// The one way this program names a file, folder or section whose name is taken: " (number)"
// before the extension after the name's last dot ("Отчёт 14-03-07 (2).pdf"), or at the end
// where the name has no extension (a folder, a section: extension false). Number 1 is the
// name itself.
QString NumberedName(const QString& name, int number, bool extension = true);

// Appends bytes to an existing file and syncs it; false when the file does not exist (a
// missing folder throws). A file locked by another program, with fcntl or with flock
// locks, is refused ("файл занят другой программой"); a FIFO fails instead of blocking.
bool Append(const QString& path, const QByteArray& bytes, int linkFreeParts = 0);

// Creates path holding bytes, all at once (a synced hidden temporary file renamed into
// place without replacing); false, with nothing written, when path exists already.
bool CreateNew(const QString& path, const QByteArray& bytes, int linkFreeParts = 0);

// CreateNew for a secret: the file is readable and writable by its owner alone (0600) from
// the moment it exists.
bool CreateNewPrivate(const QString& path, const QByteArray& bytes, int linkFreeParts = 0);

// Creates a new file holding bytes, all at once, under the first free name of path's file
// name, NumberedName(name, 2), NumberedName(name, 3), … in path's folder, and returns the path
// it took. A name is taken atomically (no-replace rename), so two writers never take the same
// one and no file is ever replaced.
QString CreateUnderFreeName(const QString& path, const QByteArray& bytes, int linkFreeParts = 0);

// Replaces path with bytes all at once (a synced hidden temporary file renamed over it); a
// regular file replaced keeps its permission bits.
void Replace(const QString& path, const QByteArray& bytes, int linkFreeParts = 0);

// Gives the file at from the name to (a folder of the same file system) in one rename that never
// replaces anything, then makes both folders' entries durable: a crash leaves the file under one
// name or the other. false when to is taken or from is gone; throws FileFailure otherwise.
// linkFreeParts applies to both paths.
bool MoveNoReplace(const QString& from, const QString& to, int linkFreeParts = 0);

// Creates a folder and makes its entry durable; false when it was not created (it may
// exist already, or a part of it is a link). Never throws.
bool MakeFolder(const QString& path, int linkFreeParts = 0);

// The cause of a failed system call in words, so that an operator in any locale reads
// Russian: the system's own message where it is Russian already (the user's locale);
// else the program's Russian text for the common errors (no space, read-only, permission,
// not found, busy, link, …) or the system's Russian message where its translations and a
// Russian locale are installed, followed by the system's message in the user's locale in
// parentheses for whoever looks it up; else the system's message alone. A link where none
// may be (ELOOP) is always "символическая ссылка", alone.
QString CauseText(int errorNumber);

} // namespace DurableFile
