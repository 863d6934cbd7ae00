#include "capture/CameraLog.h"

#include <cstdio>

void CameraLog(const QString& line)
{
    const QByteArray text = QByteArrayLiteral("camera: ") + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
