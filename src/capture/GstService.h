#pragma once

#include <QString>

// Initialises GStreamer once and checks the elements the driver cannot do without.
// False, with the reason in words, when the capture service cannot work at all.
bool EnsureCaptureService(QString* why);
