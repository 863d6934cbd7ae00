/*
 * Adds the prefix and newline, then writes them in one call.
 */
#include "capture/CameraLog.h"

#include "platform/Console.h"

void CameraLog(const QString& line)
{
    WriteConsole(stderr, QStringLiteral("camera: ") + line + u'\n');
}
