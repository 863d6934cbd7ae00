#pragma once

#include <QIcon>
#include <QImage>

// The program's icon: three swatches, the sample between the white and the black card,
// drawn at 16, 24, 32, 48, 64, 96 and 128 pixels square with 32 bits per pixel.
QIcon AppIcon();

// The icon drawn at size × size pixels with 32 bits per pixel; needs no GUI platform, so the
// build can render the package's icons from it.
QImage AppIconImage(int size);
