#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows-1251 bytes of text, no byte-order mark. A character the code page lacks
// becomes one "?", a surrogate pair (one code point) included.
QByteArray EncodeCp1251(QStringView text);

// Text of Windows-1251 bytes; the one unassigned byte (0x98) becomes U+FFFD.
QString DecodeCp1251(QByteArrayView bytes);
