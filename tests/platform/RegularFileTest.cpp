/*
 * Exercises reading and rewriting of files where links, pipes, devices and folders may stand in
 * the way. The fixture builds a small tree in a temporary folder, and the tests pass its paths to
 * Read and RewriteInPlace, checking outcome, error text and bytes together. A rewrite is confirmed
 * by reading the real file back.
 */
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The ASSERT macros return from this helper only; the caller goes on, with the failure recorded.
void Write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

class RegularFileRead : public ::testing::Test
{
protected:
    // The folder must exist before anything is put in it. Both links hold full paths, so they
    // resolve from wherever they are read.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkdir(real));
        Write(real + "/file", "bytes");
        ASSERT_TRUE(QFile::link(real, linkedFolder));
        ASSERT_TRUE(QFile::link(real + "/file", real + "/link"));
        ASSERT_EQ(mkfifo(QFile::encodeName(real + "/fifo").constData(), 0644), 0);
    }
    // Must stay declared before the two paths: members are initialised in this order, and both
    // initialisers call dir.
    QTemporaryDir dir;
    QString real = dir.filePath("real");
    QString linkedFolder = dir.filePath("linked");
};

TEST_F(RegularFileRead, LinkFreePartsAreNeverFollowed)
{
    using RegularFile::Outcome;
    const QString isLink = QStringLiteral("символическая ссылка");
    // The number counts path parts from the end that may not be links. For "linked/file", 1 checks
    // just "file" and reads it through the linked folder; 2 also covers "linked" and fails.
    const struct
    {
        QString path;
        int linkFree;
        Outcome result;
        QString error;
    } cases[] = {
        { real + "/file", 2, Outcome::Read, {} },
        { real + "/link", 0, Outcome::Read, {} },
        { real + "/link", 1, Outcome::Failed, isLink },
        { linkedFolder + "/file", 1, Outcome::Read, {} }, // only the file's own part
        { linkedFolder + "/file", 2, Outcome::Failed, isLink },
        { linkedFolder + "/link", 0, Outcome::Read, {} },
        { real + "/fifo", 0, Outcome::NotRegular, QStringLiteral("канал (FIFO), а не файл") },
        { real + "/fifo", 2, Outcome::NotRegular, QStringLiteral("канал (FIFO), а не файл") },
        { "/dev/null", 1, Outcome::NotRegular, QStringLiteral("устройство, а не файл") },
        { real, 1, Outcome::NotRegular, QStringLiteral("папка, а не файл") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.path + " " + QString::number(c.linkFree)).toStdString());
        const RegularFile::Contents got = RegularFile::Read(c.path, 100, c.linkFree);
        EXPECT_EQ(got.Result, c.result);
        EXPECT_EQ(got.Error, c.error);
        EXPECT_EQ(got.Data, c.result == Outcome::Read ? QByteArray("bytes") : QByteArray());
    }
    // A missing file and a missing folder give the same outcome, with or without link checks. The
    // limit of 4 is one less than the five bytes of "bytes".
    for (const int linkFree : { 0, 2 }) {
        EXPECT_EQ(RegularFile::Read(real + "/none", 100, linkFree).Result, Outcome::Missing);
        EXPECT_EQ(
            RegularFile::Read(dir.filePath("none/file"), 100, linkFree).Result, Outcome::Missing);
        const RegularFile::Contents large = RegularFile::Read(real + "/file", 4, linkFree);
        EXPECT_EQ(large.Result, Outcome::TooLarge);
        EXPECT_EQ(large.Error, QStringLiteral("файл больше 4 байт"));
    }
}

TEST_F(RegularFileRead, RewriteInPlaceNeverWritesThroughALink)
{
    QString error;
    EXPECT_FALSE(RegularFile::RewriteInPlace(real + "/link", "new", &error));
    EXPECT_EQ(error, QStringLiteral("символическая ссылка"));
    // The link's target keeps its old bytes, so the refusal came before anything was written
    // through it.
    EXPECT_EQ(RegularFile::Read(real + "/file", 100).Data, "bytes");
    EXPECT_TRUE(RegularFile::RewriteInPlace(real + "/file", "new", &error));
    EXPECT_EQ(RegularFile::Read(real + "/file", 100).Data, "new");
    // Nobody reads this pipe, so a plain blocking open for writing would hang here instead of
    // failing.
    EXPECT_FALSE(RegularFile::RewriteInPlace(real + "/fifo", "new", &error));
    EXPECT_EQ(error, QStringLiteral("канал (FIFO), а не файл"));
}

} // namespace
