/*
 * Encodes text as UTF-8 and writes it by byte count, embedded NULs included.
 */
#include "platform/Console.h"

void WriteConsole(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
