#pragma once

#include <QByteArray>
#include <QStringView>

// Windows-1251 bytes of text, no byte-order mark. A character the code page lacks
// becomes one "?", a surrogate pair (one code point) included.
QByteArray EncodeCp1251(QStringView text);
