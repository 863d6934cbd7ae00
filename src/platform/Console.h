#pragma once

#include <QString>
#include <cstdio>

// Text for the standard streams, in the one encoding the console reads (UTF-8 here), written
// whole and flushed at once so that lines of several writers never mix.
void WriteConsole(FILE* stream, const QString& text);
