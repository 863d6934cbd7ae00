/*
 * Writes a small bitmap into a temporary folder and reads it back, then shortens the same file and
 * reads it again, and last asks for a file that does not exist. The order matters: the cut is made
 * in place, so the whole read has to come first.
 */
#include "scan/RecordedBitmap.h"

#include "scan/RecordFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the writer leaves reads back whole; the same bytes cut short, or none, are refused with
// the sentence naming the file.
TEST(RecordedBitmap, TheWritersBitmapReadsBackAndACutOneIsRefused)
{
    QTemporaryDir dir;
    QImage image(8, 6, QImage::Format_BGR888);
    image.fill(QColor(200, 60, 120));
    const QString path = WriteNewBitmapFile(dir.filePath(QStringLiteral("a.bmp")), image);

    const RecordedBitmap whole = ReadRecordedBitmap(path);
    EXPECT_EQ(whole.Refusal, QString());
    ASSERT_FALSE(whole.Image.isNull());
    EXPECT_EQ(whole.Image.size(), image.size());
    EXPECT_EQ(whole.Image.pixelColor(3, 2), QColor(200, 60, 120));

    // ReadWrite keeps the bytes already there; WriteOnly alone would empty the file, and the size
    // taken next would be 0.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    ASSERT_TRUE(file.resize(size - 10));
    file.close();
    const QString quoted = QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
    const RecordedBitmap cut = ReadRecordedBitmap(path);
    EXPECT_TRUE(cut.Image.isNull());
    // The cut leaves the header alone, so it still declares the full size.
    EXPECT_EQ(cut.Refusal,
        QStringLiteral("Снимок %1 повреждён: в файле %2 байт из %3, указанных в его заголовке.")
            .arg(quoted)
            .arg(size - 10)
            .arg(size));

    const QString missing = dir.filePath(QStringLiteral("b.bmp"));
    EXPECT_EQ(ReadRecordedBitmap(missing).Refusal,
        QStringLiteral("Снимок «%1» не читается: файла нет.")
            .arg(QDir::toNativeSeparators(missing)));
}

} // namespace
