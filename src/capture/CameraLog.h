#pragma once

#include <QString>

// One line on standard error, prefixed "camera: ". The driver's faults never stay
// in GStreamer's own debug output alone.
void CameraLog(const QString& line);
