/*
 * Checks the names given to a scan's folders, files, sections and videos, and that the parsers
 * take those names back while refusing near misses. The tests on names work on strings alone. The
 * last test builds real folders, because whether a folder is a scan or a tube depends on what it
 * holds and on the folder around it.
 */
#include "scan/ScanFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The 9 seconds tell the names apart: the scan folder stops at 07-04, while section, report, video
// and analysis names carry 07-04-09.
const QDateTime kStart(QDate(2024, 3, 5), QTime(7, 4, 9));

// The literal names are the records' own, as a lab's tools look for them.
TEST(ScanFolderNames, NamesAsTheRecordsSpellThem)
{
    EXPECT_EQ(ScanFolderName(kStart), "2024-03-05 07-04");
    EXPECT_EQ(ScanFolderName(QDateTime(QDate(2024, 12, 31), QTime(23, 59))), "2024-12-31 23-59");
    EXPECT_EQ(ProtocolPath("/s"), "/s/protocol.csv");
    EXPECT_EQ(ReadingsPath("/s"), "/s/readings.csv");
    EXPECT_EQ(ScanIniPath("/s"), "/s/scan.ini");
    EXPECT_EQ(ColorFilePath("/s", "00-00-00.bmp"), "/s/colors/00-00-00.bmp");
    EXPECT_EQ(PhotoFilePath("/s", "00-00-00.bmp"), "/s/photos/00-00-00.bmp");
    EXPECT_EQ(ImageFileName(65'000, false), "00-01-05.bmp");
    // Milliseconds are cut, not rounded: 65,999 ms is still 00-01-05.
    EXPECT_EQ(ImageFileName(65'999, true), QString::fromUtf8("00-01-05 - Ланга.bmp"));
    // Hours run on past a day, so 25 hours and 1 second gives 25-00-01 and not 01-00-01.
    EXPECT_EQ(ImageFileName(25 * 3'600'000 + 1000, false), "25-00-01.bmp");
    EXPECT_EQ(TubeDir("/s", 3), QString::fromUtf8("/s/Проба 3"));
    EXPECT_EQ(ScanSectionName(kStart), "Scan 07-04-09");
    EXPECT_EQ(ScanSectionName(kStart, 2), "Scan 07-04-09 (2)");
    EXPECT_EQ(ReportFileName(kStart), QString::fromUtf8("Отчёт 07-04-09.pdf"));
    EXPECT_EQ(VideoFileName(kStart), "07-04-09.mkv");
    EXPECT_EQ(AnalysisFolderName(kStart), QString::fromUtf8("Анализ 2024-03-05 07-04-09"));
}

TEST(ScanFolderNames, WhatIsMadeIsRecognisedAgain)
{
    // The folder name holds no seconds, so 07:04:09 comes back as 07:04:00.
    EXPECT_EQ(ParseScanFolderName(ScanFolderName(kStart)), QDateTime(kStart.date(), QTime(7, 4)));

    const struct
    {
        int64_t ms;
        bool lange;
        // 1 stands for a name without a suffix; from 2 on the number is written in brackets.
        int number;
    } photos[] = { { 0, false, 1 }, { 65'000, true, 1 }, { 65'000, false, 2 }, { 65'000, true, 3 },
        { 24 * 3'600'000, false, 1 }, { 123 * 3'600'000 + 59'000, true, 2 } };
    for (const auto& p : photos) {
        const QString name = [&] {
            QString made = ImageFileName(p.ms, p.lange);
            // The 4 is the length of ".bmp", so the suffix lands before the extension:
            // 00-01-05.bmp becomes 00-01-05 (2).bmp.
            if (p.number > 1)
                made.insert(made.size() - 4, QStringLiteral(" (%1)").arg(p.number));
            return made;
        }();
        SCOPED_TRACE(name.toStdString());
        const std::optional<PhotoName> parsed = ParsePhotoName(name);
        // Stops the test here if the name is not parsed, since the lines below read through the
        // optional.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->ElapsedMs, p.ms);
        EXPECT_EQ(parsed->Lange, p.lange);
        EXPECT_EQ(parsed->Number, p.number);
        // Photo names are matched without regard to case, in the extension and in the Lange word
        // alike.
        EXPECT_EQ(ParsePhotoName(name.toUpper()).has_value(), true);
    }

    for (int n = 2; n <= 6; ++n)
        EXPECT_EQ(ParseTubeFolderName(TubeFolderName(n)), n);

    // Taking the stamp of a section name and naming a section from it has to lead back to the same
    // name, bracketed number included.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(ScanSectionNamed(ScanSectionStamp(ScanSectionName(kStart, n))),
            ScanSectionName(kStart, n));
    // Spaces around the stamp are dropped, but the one before the bracket stays.
    EXPECT_EQ(ScanSectionNamed(QStringLiteral(" 07-04-09 (2) ")), "Scan 07-04-09 (2)");
    EXPECT_EQ(ScanSectionOfVideo(VideoFileName(kStart)), ScanSectionName(kStart));
    EXPECT_EQ(
        ScanSectionOfVideo(QStringLiteral("/v/07-04-09 (2).mkv")), ScanSectionName(kStart, 2));

    EXPECT_TRUE(IsAnalysisFolderName(AnalysisFolderName(kStart)));
    // A numbered analysis folder is still recognised; the next test shows that (1) is not.
    EXPECT_TRUE(IsAnalysisFolderName(AnalysisFolderName(kStart) + QStringLiteral(" (2)")));
}

TEST(ScanFolderNames, OtherNamesAreNotRecognised)
{
    // The shape alone is not enough: month 13 and hour 24 are refused too, and so are seconds or a
    // bracketed number after the minutes.
    for (const char* name :
        { "2024-03-05 07-04 (2)", "2024-03-05 07-04-09", "2024-13-05 07-04", "2024-03-05 24-00",
            "2024-03-05_07-04", " 2024-03-05 07-04", "Анализ 2024-03-05 07-04" })
        EXPECT_FALSE(ParseScanFolderName(QString::fromUtf8(name))) << name;
    for (const char* name : { "0-01-05.bmp", "00-1-05.bmp", "00-01-05.png", "00-01-05 Ланга.bmp",
             "00-01-05 - Ланга (x).bmp", "00-01-05(2).bmp", ".00-01-05.bmp", "00-01-05.bmp.part" })
        EXPECT_FALSE(ParsePhotoName(QString::fromUtf8(name))) << name;
    // Unlike photo names, tube folder names are matched with their case, and with exactly one
    // space before the number.
    for (const char* name : { "Проба", "Проба x", "проба 2", "Проба 2 (2)", "Проба  2" })
        EXPECT_FALSE(ParseTubeFolderName(QString::fromUtf8(name))) << name;
    for (const char* name : { "Анализ 2024-03-05 07-04", "Анализ 2024-03-05 07-04-09 (1)",
             "Анализ 2024-03-05 07-04-60", ".Анализ 2024-03-05 07-04-09.abcdefgh.part" })
        EXPECT_FALSE(IsAnalysisFolderName(QString::fromUtf8(name))) << name;
}

// Leaves an empty file at the path. A failed ASSERT returns from this helper alone; the calling
// test is marked failed but runs on.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(ScanFolderNames, ScanFoldersTubeFoldersAndAChosenPhotosFolder)
{
    QTemporaryDir root;
    const QString scan = root.path() + QStringLiteral("/2024-03-05 07-04");
    const QString tube = TubeDir(scan, 2);
    // mkpath also makes the missing parents, so the scan folder itself comes into being here.
    ASSERT_TRUE(QDir().mkpath(PhotosDir(scan)) && QDir().mkpath(tube));
    Touch(ScanIniPath(scan));
    Touch(ProtocolPath(tube));
    EXPECT_TRUE(IsScanFolder(scan));
    EXPECT_TRUE(IsTubeFolder(tube));
    EXPECT_FALSE(IsScanFolder(tube)); // read with its scan
    EXPECT_FALSE(IsScanFolder(PhotosDir(scan)));

    // A tube-like name outside a scan folder is a folder of its own.
    const QString lone = TubeDir(root.path(), 2);
    // The name and the protocol are the same as the tube's above; what differs is the parent,
    // which is no scan folder.
    ASSERT_TRUE(QDir().mkpath(lone));
    Touch(ProtocolPath(lone));
    EXPECT_FALSE(IsTubeFolder(lone));
    EXPECT_TRUE(IsScanFolder(lone));

    EXPECT_EQ(ScanFolderOfChoice(PhotosDir(scan)), scan);
    EXPECT_EQ(ScanFolderOfChoice(PhotosDir(scan) + u'/'), scan);
    const QString upper = root.path() + QStringLiteral("/other/PHOTOS");
    // The capitals show that the photos folder is found whatever its case, and its parent is
    // returned even without records in it.
    ASSERT_TRUE(QDir().mkpath(upper));
    EXPECT_EQ(ScanFolderOfChoice(upper), root.path() + QStringLiteral("/other"));
    // A folder named photos that holds photos/ of its own is a scan folder itself.
    const QString named = root.path() + QStringLiteral("/photos");
    ASSERT_TRUE(QDir().mkpath(PhotosDir(named)));
    EXPECT_EQ(ScanFolderOfChoice(named), named);
    // A file named photos is not a photos folder.
    Touch(root.path() + QStringLiteral("/other/photos"));
    EXPECT_EQ(ScanFolderOfChoice(root.path() + QStringLiteral("/other/photos")),
        root.path() + QStringLiteral("/other/photos"));
    // A path that is not a photos folder comes back as it was given, the empty one included.
    EXPECT_EQ(ScanFolderOfChoice(scan), scan);
    EXPECT_EQ(ScanFolderOfChoice(QString()), QString());
}

} // namespace
