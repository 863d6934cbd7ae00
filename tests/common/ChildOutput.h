#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// One line to the parent test, in UTF-8, flushed at once: the parent reads it while the child
// runs on, and may kill the child right after.
inline void Say(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
