/*
 * Reads a kernel temperature file and turns its text into °C, or into a cause to show when that
 * fails. ReadSysfsTemperature does the file access and hands the texts to ParseSysfsTemperature,
 * which opens nothing and chooses the layout by file name alone.
 */
#include "thermometer/SysfsSensor.h"

#include "platform/SmallFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

constexpr qsizetype kMaxFileBytes = 4096;

// Text counts only when Read is true; otherwise Cause says what went wrong.
struct FileText
{
    bool Read = false;
    QByteArray Text;
    QString Cause;
};

FileText ReadSmall(const QString& path)
{
    FileText out;
    const SmallFileRead read = ReadSmallFile(path, kMaxFileBytes, SmallFileLinks::Follow);
    if (!read.Read) {
        // a file that is missing or may not be opened is said apart from one that fails a read
        const bool opened = read.Error != ENOENT && read.Error != EACCES && read.Error != ENOTDIR;
        out.Cause = QStringLiteral("файл «%1» не %2: %3")
                        .arg(path, opened ? QStringLiteral("прочитан") : QStringLiteral("открыт"),
                            QString::fromLocal8Bit(std::strerror(read.Error)));
        return out;
    }
    out.Text = read.Text;
    out.Read = true;
    return out;
}

// Trimming drops the newline that ends such files; empty text gives no number.
std::optional<double> Number(const QByteArray& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

bool IsIio(const QString& fileName)
{
    return fileName.startsWith(u"in_temp");
}

// "in_temp0_input" → "in_temp0_"; the IIO files beside it share the stem.
QString IioStem(const QString& path)
{
    // The cut is at the last underscore, so "in_temp0_raw" and "in_temp0_input" lead to the same
    // scale and offset files.
    const qsizetype cut = path.lastIndexOf(u'_');
    return path.left(cut + 1);
}

} // namespace

SysfsValue ParseSysfsTemperature(
    const QString& path, const QByteArray& text, const QByteArray& scale, const QByteArray& offset)
{
    SysfsValue v;
    const QString fileName = QFileInfo(path).fileName();
    if (fileName == u"w1_slave") {
        const QList<QByteArray> lines = text.trimmed().split('\n');
        // The CRC verdict is checked before the value, since a failed transfer can still leave a
        // t= number on the second line.
        if (lines.size() < 2 || !lines[0].trimmed().endsWith("YES")) {
            v.Cause = QStringLiteral("датчик 1-Wire ответил с ошибкой CRC");
            return v;
        }
        // "t=23125" gives 23125 milli-degrees, that is 23.125 °C.
        const qsizetype at = lines[1].lastIndexOf("t=");
        const std::optional<double> milli = at < 0 ? std::nullopt : Number(lines[1].mid(at + 2));
        if (!milli) {
            v.Cause = QStringLiteral("в «%1» нет значения t=").arg(path);
            return v;
        }
        v.Celsius = *milli / 1000.0;
        return v;
    }
    const std::optional<double> raw = Number(text);
    if (!raw) {
        v.Cause = QStringLiteral("в «%1» не число").arg(path);
        return v;
    }
    double milli = *raw;
    if (IsIio(fileName)) {
        // An empty text means the driver has no such file, so it falls back to the neutral 1 or 0;
        // text that is present but not a number is an error.
        const std::optional<double> s = scale.isEmpty() ? std::optional(1.0) : Number(scale);
        const std::optional<double> o = offset.isEmpty() ? std::optional(0.0) : Number(offset);
        if (!s || !o) {
            v.Cause = QStringLiteral("масштаб или смещение датчика IIO не число");
            return v;
        }
        // The offset is in raw units and so is added before scaling: raw 100, offset 50 and scale
        // 62.5 give 9375 milli-degrees, 9.375 °C.
        milli = (*raw + *o) * *s;
    }
    v.Celsius = milli / 1000.0;
    return v;
}

SysfsValue ReadSysfsTemperature(const QString& path)
{
    const FileText main = ReadSmall(path);
    // Without the main value the files beside it are of no use, so its cause is returned at once.
    if (!main.Read)
        return { std::nullopt, main.Cause };
    QByteArray scale;
    QByteArray offset;
    if (IsIio(QFileInfo(path).fileName())) {
        const QString stem = IioStem(path);
        // Either may be missing: a driver that gives milli-degrees has neither.
        if (QFileInfo::exists(stem + QStringLiteral("scale")))
            scale = ReadSmall(stem + QStringLiteral("scale")).Text;
        if (QFileInfo::exists(stem + QStringLiteral("offset")))
            offset = ReadSmall(stem + QStringLiteral("offset")).Text;
    }
    return ParseSysfsTemperature(path, main.Text, scale, offset);
}
