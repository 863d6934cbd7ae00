#pragma once

#include <QIcon>

// The program's icon: three swatches, the sample between the white and the black card,
// drawn at 16, 24, 32, 48, 64, 96 and 128 pixels square with 32 bits per pixel.
QIcon AppIcon();
