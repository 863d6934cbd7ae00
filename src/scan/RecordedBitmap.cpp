/*
 * Reads a saved BMP whole and either decodes it or says in one sentence why not. The checks go
 * from the kind and size of the file to its "BM" mark, then to the byte count its headers call
 * for, and the decoder comes last. A refusal carries a null image, and a decoded image comes with
 * an empty refusal.
 */
#include "scan/RecordedBitmap.h"

#include "platform/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QRegularExpression>

#include <cmath>

namespace {

QString Quoted(const QString& path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

RecordedBitmap Refused(const QString& sentence)
{
    return { QImage(), sentence };
}

// A photo is read whole: a camera's 24-bit frame stays far below this (4K is 25 MB), and a
// file planted under a photo's name is refused before it fills the memory.
constexpr qint64 kMaxPhotoBytes = qint64(64) << 20;

// Reads size bytes as a little-endian number, starting from the highest: 36 04 00 00 in hex gives
// 0x436, which is 1078. The quint8 cast keeps a byte of 0x80 or more from turning negative where
// char is signed. Bounds are not checked here, so the caller has to know that at + size lies
// within the data.
qint64 Le(const QByteArray& bytes, qsizetype at, int size)
{
    qint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

// Why a BMP's bytes are fewer than its headers promise; empty when they are all there, or
// when the headers are of a kind left to the decoder to judge.
QString BmpShortfall(const QByteArray& data)
{
    const qsizetype size = data.size();
    // 26 bytes are the 14-byte file header and the 12-byte picture header, the smallest kind, so
    // the fields read below up to offset 25 exist. The longer headers need 54 and are tested for
    // it separately.
    if (size < 26)
        return QStringLiteral("в файле %1 байт, меньше заголовка BMP").arg(size);
    const qint64 declared = Le(data, 2, 4);
    // Only a declared size above the real one counts as damage; a smaller one, or zero, goes on to
    // the pixel check.
    if (declared > size)
        return QStringLiteral("в файле %1 байт из %2, указанных в его заголовке")
            .arg(size)
            .arg(declared);
    const qint64 pixelsAt = Le(data, 10, 4);
    const qint64 header = Le(data, 14, 4);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    qint64 compression = 0;
    qint64 packed = 0;
    if (header == 12) {
        width = Le(data, 18, 2);
        height = Le(data, 20, 2);
        bits = Le(data, 24, 2);
    } else if (header >= 40 && size >= 54) {
        // Width and height are signed in this header: a negative height marks rows stored
        // top-down, and the size is worked out from its absolute value.
        width = qint32(Le(data, 18, 4));
        height = qint32(Le(data, 22, 4));
        bits = Le(data, 28, 2);
        compression = Le(data, 30, 4);
        packed = Le(data, 34, 4);
    } else {
        return {};
    }
    // Rows of whole 32-bit words, uncompressed; a compressed picture's own size.
    long double needed = 0;
    // A row of 5 pixels at 24 bits is 120 bits; (120 + 31) / 32 floors to 4 words, so 16 bytes.
    // Floating point is used because header values can multiply to more than 64 bits hold.
    if (compression == 0 || compression == 3 || compression == 6)
        needed = std::floor((static_cast<long double>(std::abs(width)) * bits + 31) / 32) * 4
            * std::abs(height);
    else
        needed = static_cast<long double>(packed);
    if (pixelsAt + needed <= size)
        return {};
    return QStringLiteral("в файле %1 байт, а его рисунку %2 × %3 нужно %4 байт после %5 байт "
                          "заголовков")
        .arg(size)
        .arg(std::abs(width))
        .arg(std::abs(height))
        .arg(QString::number(double(needed), 'f', 0))
        .arg(pixelsAt);
}

QString ImageReaderCause(QImageReader::ImageReaderError error)
{
    switch (error) {
    case QImageReader::FileNotFoundError:
        return QStringLiteral("файла нет");
    case QImageReader::DeviceError:
        return QStringLiteral("файл не читается");
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("формат рисунка не распознан");
    case QImageReader::InvalidDataError:
        return QStringLiteral("данные рисунка не декодируются");
    case QImageReader::UnknownError:
        break;
    }
    return QStringLiteral("рисунок не декодируется");
}

} // namespace

RecordedBitmap ReadRecordedBitmap(const QString& path)
{
    const RegularFile::Contents file = RegularFile::Read(path, kMaxPhotoBytes);
    switch (file.Result) {
    case RegularFile::Outcome::Read:
        break;
    case RegularFile::Outcome::Missing:
        return Refused(QStringLiteral("Снимок %1 не читается: файла нет.").arg(Quoted(path)));
    case RegularFile::Outcome::NotRegular:
        return Refused(
            QStringLiteral("Снимок %1 не читается: это не обычный файл, а канал, устройство "
                           "или папка.")
                .arg(Quoted(path)));
    case RegularFile::Outcome::TooLarge:
        return Refused(QStringLiteral("Снимок %1 не читается: он больше %2 МиБ.")
                           .arg(Quoted(path))
                           .arg(kMaxPhotoBytes >> 20));
    case RegularFile::Outcome::Failed:
        return Refused(QStringLiteral("Снимок %1 не читается (%2).").arg(Quoted(path), file.Error));
    }
    const auto damaged = [&](const QString& cause) {
        return Refused(QStringLiteral("Снимок %1 повреждён: %2.").arg(Quoted(path), cause));
    };
    if (!file.Data.startsWith("BM"))
        return damaged(QStringLiteral("это не рисунок BMP"));
    if (const QString shortfall = BmpShortfall(file.Data); !shortfall.isEmpty())
        return damaged(shortfall);
    QBuffer buffer;
    buffer.setData(file.Data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // Keeps the reader to the BMP format named above instead of letting it pick one from the
    // bytes.
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    // The decoder's own trailing full stops are cut off, because the sentence built around them
    // adds one.
    if (image.isNull())
        return damaged(QStringLiteral("%1 (%2)").arg(ImageReaderCause(reader.error()),
            reader.errorString().remove(QRegularExpression(QStringLiteral("\\.+$")))));
    return { std::move(image), {} };
}
