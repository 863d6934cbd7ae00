// The digests a watch takes of what DurableFile writes, as the bytes go to disk.
#include "platform/WrittenFiles.h"
#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// Keys are relative to the watched folder. A path reported twice would take one place in the map,
// so the size checked below counts distinct files.
std::map<QString, WrittenFile> ByPath(const WriteWatch& watch)
{
    std::map<QString, WrittenFile> files;
    for (const WrittenFile& f : watch.Files())
        files[f.Path] = f;
    return files;
}

} // namespace

TEST(WrittenFiles, EachFileFromWhereTheWatchFirstSawItWrittenAndAWholeWriteStartsAgain)
{
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("scan"));
    QDir().mkpath(scan + QStringLiteral("/.part"));
    QDir().mkpath(scan + QStringLiteral("/photos"));
    // Written before the watch: a protocol an earlier scan of the folder began.
    ASSERT_TRUE(DurableFile::CreateNew(scan + QStringLiteral("/protocol.csv"), "note\r\nrow1\r\n"));
    // Both watches begin after the protocol's first 12 bytes are on disk, so those bytes belong to
    // neither.
    const WriteWatch outer(dir.path());
    const WriteWatch watch(scan);
    DurableFile::Append(scan + QStringLiteral("/protocol.csv"), "row2\r\n");
    DurableFile::Append(scan + QStringLiteral("/protocol.csv"), "row3\r\n");
    DurableFile::CreateNew(scan + QStringLiteral("/readings.csv"), "header\n");
    DurableFile::Append(scan + QStringLiteral("/readings.csv"), "r1\n");
    DurableFile::Replace(scan + QStringLiteral("/scan.ini"), "[Scan 1]\r\n");
    // The second Replace writes the file anew, so the digest expected below covers this content
    // alone, from offset 0.
    DurableFile::Replace(scan + QStringLiteral("/scan.ini"), "[Scan 1]\r\nEnd=Stopped\r\n");
    const QString photo = DurableFile::CreateUnderFreeName(
        scan + QStringLiteral("/photos/00-00-00.bmp"), "BM first");
    // The name is already taken by the first photo, so the file goes to "00-00-00 (2).bmp" and
    // that path is returned.
    const QString second = DurableFile::CreateUnderFreeName(photo, "BM second");
    DurableFile::CreateNew(scan + QStringLiteral("/.part/protocol.csv"), "unfinished");
    DurableFile::CreateNew(dir.filePath(QStringLiteral("beside.txt")), "not the scan's");

    const std::map<QString, WrittenFile> files = ByPath(watch);
    const auto expect = [&](const char* path, qint64 offset, const QByteArray& bytes) {
        SCOPED_TRACE(path);
        const auto found = files.find(QString::fromUtf8(path));
        // Inside the lambda a fatal failure leaves the lambda only, so the remaining files are
        // still checked.
        ASSERT_NE(found, files.end());
        EXPECT_EQ(found->second.Offset, offset);
        EXPECT_EQ(found->second.Size, bytes.size());
        EXPECT_EQ(found->second.Sha256, Sha256Of(bytes));
    };
    // "note" and "row1" with their line ends take 6 bytes each, so the watch first saw the file
    // written at 12; the two appends join into one digest.
    expect("protocol.csv", 12, "row2\r\nrow3\r\n");
    expect("readings.csv", 0, "header\nr1\n");
    expect("scan.ini", 0, "[Scan 1]\r\nEnd=Stopped\r\n");
    expect("photos/00-00-00.bmp", 0, "BM first");
    expect("photos/00-00-00 (2).bmp", 0, "BM second");
    EXPECT_EQ(second, scan + QStringLiteral("/photos/00-00-00 (2).bmp"));
    EXPECT_EQ(files.size(), 5u) << "nothing of a hidden folder, nothing beside the scan";
    // Reading the last 12 of the 24 bytes back from disk gives the same digest as hashing the
    // appended text.
    EXPECT_EQ(
        FileSha256(scan + QStringLiteral("/protocol.csv"), 12, 12), Sha256Of("row2\r\nrow3\r\n"));

    // The outer watch sees the same writes under paths that start one folder higher.
    const std::map<QString, WrittenFile> around = ByPath(outer);
    EXPECT_TRUE(around.count(QStringLiteral("scan/protocol.csv")))
        << "watches may stand inside watches";
    EXPECT_TRUE(around.count(QStringLiteral("beside.txt")));
}
