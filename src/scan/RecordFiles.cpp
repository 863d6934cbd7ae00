/*
 * Puts two kinds of scan record on disk: rows appended to a text protocol, and pictures saved as
 * BMP files. Both writers encode their bytes in memory before handing them to DurableFile, and
 * rethrow its FileFailure as a RecordError carrying the action, the full path and the cause.
 */
#include "scan/RecordFiles.h"

#include "ini/Cp1251.h"
#include "platform/DurableFile.h"
#include "scan/Records.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <cerrno>

namespace {

const QString kProtocolAction = QStringLiteral("Не удалось записать протокол");
const QString kBitmapAction = QStringLiteral("Не удалось записать изображение");
const QString kCrLf = QStringLiteral("\r\n");

// Parts of a record's path that must be real: the protocol and the scan folder; a
// picture, its subfolder and the scan folder.
constexpr int kProtocolLinkFree = 2;
constexpr int kBitmapLinkFree = 3;

QString FullPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

// The base class is built before the members, so the message works out the full path itself
// instead of reading path_. All three texts go in by one arg call, so a "%1" inside a path is not
// taken for a place to fill.
RecordError::RecordError(const QString& action, const QString& path, const QString& cause)
    : std::runtime_error(
        QStringLiteral("%1 «%2»: %3.").arg(action, FullPath(path), cause).toStdString())
    , path_(FullPath(path))
    , cause_(cause)
{
}

void AppendProtocolRow(
    const QString& path, const QString& note, const QString& header, const QString& row, int below)
{
    const int linkFree = kProtocolLinkFree + below;
    const QByteArray rowBytes = EncodeCp1251(row + kCrLf);
    try {
        // False here means there is no file to append to, so the first lines are made only then.
        // With below 1 the link check covers 2 + 1 = 3 parts of the path.
        if (DurableFile::Append(path, rowBytes, linkFree))
            return;
        const QByteArray first = EncodeCp1251(ProtocolNote(note) + kCrLf + header + kCrLf);
        if (DurableFile::CreateNew(path, first + rowBytes, linkFree))
            return;
        // Created meanwhile by someone else: it has its own first lines.
        if (!DurableFile::Append(path, rowBytes, linkFree))
            throw FileFailure(DurableFile::CauseText(ENOENT));
    } catch (const FileFailure& failure) {
        throw RecordError(kProtocolAction, path, failure.Cause());
    }
}

QByteArray EncodeBitmap(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !QImageWriter(&buffer, "bmp").write(image))
        return {};
    return bytes;
}

namespace {

QByteArray BitmapBytes(const QString& path, const QImage& image)
{
    QByteArray bytes = EncodeBitmap(image);
    if (bytes.isEmpty())
        throw RecordError(kBitmapAction, path, QStringLiteral("нет изображения"));
    return bytes;
}

} // namespace

QString WriteNewBitmapFile(const QString& path, const QImage& image, int below)
{
    // Encoded outside the try: its RecordError is already complete, and nothing has touched the
    // disk yet.
    const QByteArray bytes = BitmapBytes(path, image);
    try {
        return DurableFile::CreateUnderFreeName(path, bytes, kBitmapLinkFree + below);
    } catch (const FileFailure& failure) {
        throw RecordError(kBitmapAction, path, failure.Cause());
    }
}
