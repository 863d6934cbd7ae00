#pragma once

#include <QByteArray>
#include <QString>

// Settings-like files are only ever regular files: a FIFO, a device, a folder or a link to
// one of them is told apart before it is opened, so that nothing blocks or reads for ever.
namespace RegularFile {

// What a path names, links followed.
enum class Kind {
    Missing, // nothing there, or nothing that can be looked at
    Regular,
    Other, // a FIFO, a device, a folder, a socket
};
Kind Probe(const QString& path, qint64* size = nullptr);

enum class Outcome {
    Read,
    Missing,
    NotRegular, // never opened, or closed unread when it changed after the check
    TooLarge, // more than maxSize bytes: not read
    Failed, // Error says why
};

struct Contents
{
    Outcome Result = Outcome::Missing;
    QByteArray Data;
    QString Error;
};

// Checks the path before opening it, opens it without blocking, checks what was opened,
// and reads it whole.
Contents Read(const QString& path, qint64 maxSize);

// Truncates an existing regular file, writes bytes into it and syncs it; never creates one.
// Not atomic: a crash in between leaves part of the bytes. false, with *error, on failure.
bool RewriteInPlace(const QString& path, const QByteArray& bytes, QString* error);

} // namespace RegularFile
