#pragma once

#include <QByteArray>
#include <QString>

// Settings, protocols and other files the program reads are only ever regular files: a
// FIFO, a device, a folder or a link to one of them is told apart before it is opened, so
// that nothing blocks or reads for ever.
namespace RegularFile {

// What a path names; links followed unless followLinks is false.
enum class Kind {
    Missing, // nothing there, or nothing that can be looked at
    Regular,
    Link, // a symbolic link, only when links are not followed
    Other, // a FIFO, a device, a folder, a socket
};
Kind Probe(const QString& path, qint64* size = nullptr, bool followLinks = true);

// Whether an existing file takes a write, by its permissions (for root always).
bool Writable(const QString& path);

enum class Outcome {
    Read,
    Missing,
    NotRegular, // never opened, or closed unread when it changed after the check
    TooLarge, // more than maxSize bytes: not read
    Failed, // a link where none may be, or a system call's error
};

struct Contents
{
    Outcome Result = Outcome::Missing;
    QByteArray Data;
    // Unless Read: why not, in Russian words ("канал (FIFO), а не файл", "файл больше
    // 64 МиБ", DurableFile::CauseText's causes).
    QString Error;
};

// Checks the path before opening it, opens it without blocking, checks what was opened,
// and reads it whole. linkFreeParts as for DurableFile: that many of the path's last parts
// (the file, then its folders) are opened without following a link, and a link there is
// Failed with the cause "символическая ссылка"; with 0, links are followed.
Contents Read(const QString& path, qint64 maxSize, int linkFreeParts = 0);

// "больше 16 МиБ": a size cap in words.
QString SizeCapText(qint64 maxSize);

// Truncates an existing regular file, writes bytes into it and syncs it; never creates one,
// and never writes through a link (the file's own name is opened without following one).
// Not atomic: a crash in between leaves part of the bytes. false, with *error (a Russian
// cause), on failure.
bool RewriteInPlace(const QString& path, const QByteArray& bytes, QString* error);

} // namespace RegularFile
