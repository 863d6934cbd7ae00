#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <stdexcept>

// A record file that could not be written. what() is UTF-8 and names the file's
// full path and the cause in words.
class RecordError : public std::runtime_error
{
public:
    RecordError(const QString& action, const QString& path, const QString& cause);
    const QString& Path() const { return path_; }
    // The cause in words, without the action and the path.
    const QString& Cause() const { return cause_; }

private:
    QString path_;
    QString cause_;
};

// Appends row to the protocol at path (ProtocolPath of the scan folder), Windows-1251
// with CR LF. A file that does not exist yet is created with the note line (the note
// with its control characters made blanks, ProtocolNote), the header line and the row,
// all or nothing; an existing file gets the row alone, whatever its columns. The row is
// on disk (synced) when this returns; a failure leaves the file as it was and throws
// RecordError. Neither the file nor the scan folder may be a symbolic link; one is
// refused ("символическая ссылка"), and nothing is written through it. below: how many
// folders lie between the file's folder and the scan folder (a further tube's: 1), all checked.
void AppendProtocolRow(const QString& path, const QString& note, const QString& header,
    const QString& row, int below = 0);

// Windows BMP bytes of image: 54-byte headers, rows bottom-up padded to 4 bytes,
// 24 bits per pixel for a 24-bit image (the colour patch and the camera frames).
// Empty for a null image.
QByteArray EncodeBitmap(const QImage& image);

// Writes image as a BMP file at path (ColorFilePath or PhotoFilePath), never replacing a
// file: where the name is taken, the picture gets the first free numbered name
// (" (2)", " (3)", … before ".bmp", after the Lange mark), taken atomically, so two writers never
// share a name. Returns the path written. The bytes go to a hidden temporary file in the same
// folder, which is synced and then renamed, so no name ever holds a partial bitmap. Throws
// RecordError; a failure leaves no temporary file. None of the file, its folder and the scan folder
// above it may be a symbolic link ("символическая ссылка"); nothing is written through one.
// below as AppendProtocolRow's.
QString WriteNewBitmapFile(const QString& path, const QImage& image, int below = 0);
