#pragma once

#include <QByteArray>
#include <QString>

// A small file read whole in one go, up to a size, never waiting on a device or a FIFO and,
// where asked, never through a symbolic link: a key file, a kernel sensor's value.
enum class SmallFileLinks { Follow, Refuse };

struct SmallFileRead
{
    bool Read = false;
    int Error = 0; // errno where it was not read (ENOENT: no such file; ELOOP: a link refused)
    QByteArray Text; // at most maxBytes
};

SmallFileRead ReadSmallFile(const QString& path, qsizetype maxBytes, SmallFileLinks links);
