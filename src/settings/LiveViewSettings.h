#pragma once

#include <QRect>
#include <QString>
#include <optional>

// The large live view's place in photocolorimeter.ini: [LiveView] Left=, Top= (its frame's top
// left) and Width=, Height= (its inner size). None when a key is missing or a size is not
// between 1 and 19999; nothing is written until the view has been open and is closed.
std::optional<QRect> ReadLiveViewPlace(const QString& path);
// Throws IniWriteError when the file cannot be written.
void WriteLiveViewPlace(const QString& path, const QRect& place);
