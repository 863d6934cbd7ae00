/*
 * Builds the names and paths of a scan's folders, files and scan.ini sections, and reads some of
 * those names back. Most of it is pure text work; only IsScanFolder, ScanFolderOfChoice and
 * IsTubeFolder look at the disk. A name's builder and its parser repeat the same layout
 * separately, as ImageFileName and ParsePhotoName do, so they have to change together. Section
 * names and the video's stem share ScanStartStamp, which lets ScanSectionOfVideo get from a file
 * to its section.
 */
#include "scan/ScanFolder.h"

#include "platform/DurableFile.h"
#include "scan/TimeText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kProtocol = QStringLiteral("protocol.csv");
const QString kReadings = QStringLiteral("readings.csv");
const QString kScanIni = QStringLiteral("scan.ini");
const QString kColors = QStringLiteral("colors");
const QString kPhotos = QStringLiteral("photos");
const QString kSectionPrefix = QStringLiteral("Scan ");

QString Inside(const QString& dir, const QString& name)
{
    return dir + u'/' + name;
}

} // namespace

// Precise to the minute only, so two starts within one minute give the same name, for example
// "2024-03-05 09-07".
QString ScanFolderName(const QDateTime& localStart)
{
    const QDate d = localStart.date();
    const QTime t = localStart.time();
    return QString::asprintf(
        "%04d-%02d-%02d %02d-%02d", d.year(), d.month(), d.day(), t.hour(), t.minute());
}

std::optional<QDateTime> ParseScanFolderName(const QString& name)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits only, so "2024-02-30 10-15" gets this far and is refused here as
    // an invalid date. Seconds come back as zero.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

QString ScanDirFor(const QString& exeDir, const QDateTime& localStart)
{
    QString dir = exeDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + ScanFolderName(localStart);
}

bool IsScanFolder(const QString& dir)
{
    // Either file is enough. A tube's folder is excluded even when it holds such a file, because
    // it belongs to the scan folder above it.
    return (QFileInfo(ScanIniPath(dir)).isFile() || QFileInfo(ProtocolPath(dir)).isFile())
        && !IsTubeFolder(dir);
}

QString ScanFolderOfChoice(const QString& chosen)
{
    // Cleaning drops a trailing slash, with which fileName() would be empty and the comparison
    // below would fail.
    const QString path = chosen.isEmpty() ? chosen : QDir::cleanPath(chosen);
    const QFileInfo info(path);
    // Choosing the photos folder means the scan folder around it. A folder of that name with its
    // own photos folder inside is taken as a scan folder and returned as chosen.
    if (info.isDir() && info.fileName().compare(kPhotos, Qt::CaseInsensitive) == 0
        && !QFileInfo::exists(PhotosDir(path)))
        return info.absolutePath();
    return chosen;
}

QString ProtocolPath(const QString& scanDir)
{
    return Inside(scanDir, kProtocol);
}

QString ReadingsPath(const QString& scanDir)
{
    return Inside(scanDir, kReadings);
}

QString ScanIniPath(const QString& scanDir)
{
    return Inside(scanDir, kScanIni);
}

QString ColorsDir(const QString& scanDir)
{
    return Inside(scanDir, kColors);
}

QString PhotosDir(const QString& scanDir)
{
    return Inside(scanDir, kPhotos);
}

QString ColorFilePath(const QString& scanDir, const QString& imageFileName)
{
    return Inside(ColorsDir(scanDir), imageFileName);
}

QString PhotoFilePath(const QString& scanDir, const QString& imageFileName)
{
    return Inside(PhotosDir(scanDir), imageFileName);
}

QString ImageFileName(int64_t elapsedMs, bool langeNow)
{
    QString name = FormatTime(u"HH-mm-ss", elapsedMs);
    if (langeNow)
        name += QStringLiteral(" - Ланга");
    return name + QStringLiteral(".bmp");
}

std::optional<PhotoName> ParsePhotoName(const QString& fileName)
{
    // Hours may have more than two digits, for scans of 100 hours and longer. The mark and the
    // number in brackets are both optional, in that order.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{2,})-(\\d{2})-(\\d{2})( - Ланга)?(?: \\((\\d+)\\))?\\.bmp$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    PhotoName name;
    // For "01-02-03 - Ланга (2).bmp" this is 3600 + 120 + 3 = 3723 seconds, so ElapsedMs is
    // 3723000, Lange is true and Number is 2. Milliseconds are not in the name and cannot be
    // recovered.
    const int64_t seconds
        = m.captured(1).toLongLong() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
    name.ElapsedMs = seconds * 1000;
    name.Lange = m.capturedLength(4) > 0;
    if (m.capturedLength(5) > 0)
        name.Number = m.captured(5).toInt();
    return name;
}

QString TubeFolderName(int tube)
{
    return QStringLiteral("Проба %1").arg(tube);
}

QString TubeDir(const QString& scanDir, int tube)
{
    return Inside(scanDir, TubeFolderName(tube));
}

std::optional<int> ParseTubeFolderName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^Проба (\\d+)$"));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

bool IsTubeFolder(const QString& dir)
{
    const QFileInfo info(dir);
    const QString parent = info.absolutePath();
    // The name alone is not enough: the parent must hold scan.ini or a protocol, so an unrelated
    // folder with such a name does not count.
    return ParseTubeFolderName(info.fileName())
        && (QFileInfo(ScanIniPath(parent)).isFile() || QFileInfo(ProtocolPath(parent)).isFile());
}

QString ScanSectionName(const QDateTime& start, int number)
{
    return DurableFile::NumberedName(kSectionPrefix + ScanStartStamp(start), number, false);
}

QString ScanSectionNamed(const QString& stamp)
{
    return kSectionPrefix + stamp.trimmed();
}

QString ScanSectionStamp(const QString& sectionName)
{
    // Cuts by length without looking at the text, so the name passed in must begin with the
    // prefix.
    return sectionName.mid(kSectionPrefix.size());
}

QString ScanSectionPattern()
{
    // Excluding the closing bracket keeps a match within one section heading, and the lazy repeat
    // leaves as much as possible to whatever pattern follows it.
    return kSectionPrefix + QStringLiteral("[^\\]]*?");
}

QString ReportFileName(const QDateTime& start)
{
    return QStringLiteral("Отчёт ") + ScanStartStamp(start) + QStringLiteral(".pdf");
}

QString VideoStem(const QDateTime& start)
{
    return ScanStartStamp(start);
}

QString VideoFileName(const QDateTime& start)
{
    return VideoStem(start) + QStringLiteral(".mkv");
}

QString ScanSectionOfVideo(const QString& fileName)
{
    // Only the last extension is removed, so a dot within the stem would stay. The result matches
    // a section whose name has no added number.
    return kSectionPrefix + QFileInfo(fileName).completeBaseName();
}

QString AnalysisFolderName(const QDateTime& start)
{
    return QStringLiteral("Анализ ") + start.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

bool IsAnalysisFolderName(const QString& name)
{
    // Three checks in turn: the layout, a date and time that exist, and a number of at least 2
    // where one is given. So a name ending in "(1)" is refused, while "(2)" or no number passes.
    static const QRegularExpression re(
        QStringLiteral("^Анализ (\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2})(?: \\((\\d+)\\))?$"));
    const QRegularExpressionMatch m = re.match(name);
    return m.hasMatch()
        && QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH-mm-ss")).isValid()
        && (m.capturedLength(2) == 0 || m.captured(2).toInt() >= 2);
}
