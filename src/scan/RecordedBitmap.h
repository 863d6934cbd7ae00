#pragma once

#include <QImage>
#include <QString>

// A bitmap a scan wrote (WriteNewBitmapFile), read back whole, or why not.
struct RecordedBitmap
{
    QImage Image; // null when refused
    // One sentence naming the file: "Снимок «…» не читается: …." or "Снимок «…» повреждён: …."
    QString Refusal;
};

// A regular file, opened without waiting, within a size cap far above a camera's frame, a BMP
// with every byte its headers promise, decoded without an error. Anything else is refused,
// never decoded in part: a cut picture would decode as partly black.
RecordedBitmap ReadRecordedBitmap(const QString& path);
