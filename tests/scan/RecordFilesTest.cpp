/*
 * Runs the protocol and picture writers against real files in temporary folders and compares the
 * bytes and folder listings they leave. Failures are provoked through the system itself: a full
 * device, a file size limit, locks held by a second descriptor, missing folders and symbolic
 * links. After a failure the tests look both at the RecordError, which must name the path and the
 * cause, and at the disk, where old content must be whole and no partial or temporary file may
 * remain. Pictures must never replace one another, even when several threads ask for the same
 * name.
 */
#include "scan/RecordFiles.h"
#include "scan/ScanStep.h"

#include "common/FileSizeLimit.h"

#include "ini/Cp1251.h"
#include "scan/Records.h"
#include "scan/ScanControl.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A file that can't be opened reads as empty, so tests that must tell a missing file from an empty
// one look at Entries instead.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertions return from this helper only, not from the calling test. The bytes are on disk
// once f is destroyed at the end.
void WriteAllBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every entry, hidden temporary files included.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The messages hold Russian text and are UTF-8, while system causes from strerror are decoded
// separately with the local encoding.
QString What(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

class ProtocolFile : public ::testing::Test
{
protected:
    QString Path() const { return dir.filePath("protocol.csv"); }
    // Made afresh for each test and removed with the fixture, so no test sees another's files.
    QTemporaryDir dir;
};

TEST_F(ProtocolFile, CreatedWithNoteAndHeaderThenAppendedRowByRow)
{
    const QString note = QString::fromUtf8("Проба №5; партия 日本 😀 ");
    AppendProtocolRow(Path(), note, "Time;B;R;", "00:00:00;080;200;");
    // The file exists by now, so this call's note and header are dropped and only its row is
    // added.
    AppendProtocolRow(
        Path(), "other note", "Time;Hue360;", QString::fromUtf8("00:00:05;081;201;;Ланга;"));
    // The file is in Windows-1251: a character it lacks becomes one question mark, also the emoji
    // that takes two UTF-16 units. The literal is split after \xB9 because a hex escape would
    // swallow the 5 that follows.
    EXPECT_EQ(ReadAll(Path()),
        QByteArray("\xCF\xF0\xEE\xE1\xE0 \xB9"
                   "5; \xEF\xE0\xF0\xF2\xE8\xFF ?? ? \r\n"
                   "Time;B;R;\r\n"
                   "00:00:00;080;200;\r\n"
                   "00:00:05;081;201;;\xCB\xE0\xED\xE3\xE0;\r\n"));
    EXPECT_EQ(Entries(dir.path()), QStringList { "protocol.csv" });
}

TEST_F(ProtocolFile, AnExistingFileGetsNoFirstLines)
{
    // Existence decides, not size: even an empty file gets the row alone.
    WriteAllBytes(Path(), QByteArray());
    AppendProtocolRow(Path(), "note", "Time;R;", "00:00:01;200;");
    EXPECT_EQ(ReadAll(Path()), QByteArray("00:00:01;200;\r\n"));
}

TEST_F(ProtocolFile, FailuresNameThePathAndTheCause)
{
    QDir(dir.path()).mkdir("protocol.csv"); // a folder where the file should be
    try {
        AppendProtocolRow(Path(), "note", "Time;R;", "00:00:01;200;");
        FAIL() << "no error";
    } catch (const RecordError& e) {
        EXPECT_TRUE(What(e).startsWith(
            QString::fromUtf8("Не удалось записать протокол «") + Path() + "»: "))
            << e.what();
        // The cause is the system's own text for the error number, so the expected text is built
        // the same way and holds in any system language.
        EXPECT_TRUE(What(e).contains(QString::fromLocal8Bit(strerror(EISDIR)))) << e.what();
        EXPECT_EQ(e.Path(), Path());
    }

    // The parent folder is missing, and the writer reports that instead of making it; the listing
    // at the end shows that no "gone" appeared.
    const QString vanished = dir.filePath("gone/protocol.csv");
    try {
        AppendProtocolRow(vanished, "note", "Time;R;", "00:00:01;200;");
        FAIL() << "no error";
    } catch (const RecordError& e) {
        EXPECT_TRUE(What(e).contains(vanished)) << e.what();
        EXPECT_TRUE(What(e).contains(QString::fromLocal8Bit(strerror(ENOENT)))) << e.what();
    }
    EXPECT_EQ(Entries(dir.path()), QStringList { "protocol.csv" });
}

TEST(ProtocolDevice, AFullDiskIsAnError)
{
    try {
        // Linux opens this device normally but fails every write to it with ENOSPC, so the error
        // has to come from the write, not from the open.
        AppendProtocolRow("/dev/full", "note", "Time;R;", "00:00:01;200;");
        FAIL() << "no error";
    } catch (const RecordError& e) {
        EXPECT_TRUE(What(e).contains("/dev/full")) << e.what();
        EXPECT_TRUE(What(e).contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << e.what();
    }
}

TEST_F(ProtocolFile, APartlyWrittenRowIsTakenBack)
{
    const QByteArray before = "note\r\nTime;R;\r\n00:00:01;200;\r\n";
    WriteAllBytes(Path(), before);
    {
        // Leaves room for 5 bytes after the old content, while the row with its line end needs 15.
        // The inner block lifts the limit before the file is read back.
        FileSizeLimit limit(before.size() + 5);
        EXPECT_THROW(AppendProtocolRow(Path(), "note", "Time;R;", "00:00:02;201;"), RecordError);
    }
    EXPECT_EQ(ReadAll(Path()), before);
}

TEST_F(ProtocolFile, ACreationThatFailsLeavesNoFile)
{
    {
        // Even the note line is longer than 10 bytes, so the creation breaks off in its first
        // line.
        FileSizeLimit limit(10);
        EXPECT_THROW(
            AppendProtocolRow(Path(), "a long note line", "Time;R;", "00:00:01;200;"), RecordError);
    }
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
    // A leftover file would count as existing and this row would land without note and header, so
    // the failed creation has to remove what it made.
    AppendProtocolRow(Path(), "note", "Time;R;", "00:00:01;200;");
    EXPECT_EQ(ReadAll(Path()), QByteArray("note\r\nTime;R;\r\n00:00:01;200;\r\n"));
}

TEST_F(ProtocolFile, ALockedFileIsAnError)
{
    const QByteArray before = "note\r\nTime;R;\r\n";
    WriteAllBytes(Path(), before);
    // A write lock needs a descriptor that is open for writing.
    const int other = ::open(QFile::encodeName(Path()).constData(), O_RDWR);
    ASSERT_GE(other, 0);
    // Zeroed start and length cover the whole file, however far it grows, and l_pid has to be 0
    // for this kind of lock.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An open file description lock belongs to the open file, not to the process, so it conflicts
    // with the writer's own open in this same process; a plain F_SETLK lock would not.
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
    try {
        AppendProtocolRow(Path(), "note", "Time;R;", "00:00:01;200;");
        // Unlike FAIL, this does not return from the test, so the descriptor is still closed and
        // the lock released.
        ADD_FAILURE() << "no error";
    } catch (const RecordError& e) {
        EXPECT_TRUE(What(e).contains(QString::fromUtf8("занят"))) << e.what();
    }
    ::close(other);
    EXPECT_EQ(ReadAll(Path()), before);
    // Closing the descriptor gave up the lock, so the same call now succeeds, and the refused row
    // left no trace.
    AppendProtocolRow(Path(), "note", "Time;R;", "00:00:01;200;");
    EXPECT_EQ(ReadAll(Path()), before + "00:00:01;200;\r\n");
}

TEST_F(ProtocolFile, AFileHeldWithFlockIsAnError)
{
    const QByteArray before = "note\r\nTime;R;\r\n";
    WriteAllBytes(Path(), before);
    // flock locks belong to the open file, so a second open conflicts as another program's.
    const int other = ::open(QFile::encodeName(Path()).constData(), O_RDONLY);
    ASSERT_GE(other, 0);
    // LOCK_NB makes the test fail at once, not hang, if the lock can't be had. flock grants an
    // exclusive lock on a read-only descriptor too.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    try {
        AppendProtocolRow(Path(), "note", "Time;R;", "00:00:01;200;");
        ADD_FAILURE() << "no error";
    } catch (const RecordError& e) {
        EXPECT_TRUE(What(e).endsWith(QString::fromUtf8("»: файл занят другой программой.")))
            << e.what();
    }
    EXPECT_EQ(ReadAll(Path()), before);
    ::flock(other, LOCK_UN);
    // The other descriptor is still open here: the lock keeps the writer out, not the open file.
    AppendProtocolRow(Path(), "note", "Time;R;", "00:00:01;200;");
    ::close(other);
    EXPECT_EQ(ReadAll(Path()), before + "00:00:01;200;\r\n");
}

TEST_F(ProtocolFile, ANoteCannotForgeALine)
{
    QString controls;
    // Covers every control character below the space, NUL included; with DEL that makes the 33
    // spaces expected below.
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    controls += QChar(0x7F);
    const QString note = QString::fromUtf8("Проба;\r\n00:00:09;999;\r\n\x1b[2J") + controls + "z";
    AppendProtocolRow(Path(), note, "Time;R;", "00:00:00;200;");
    // Each control character becomes one space, so the two line ends stay visible as gaps but
    // start no new line. Semicolons are kept, as the note is a whole line and not a field.
    EXPECT_EQ(ReadAll(Path()),
        "\xCF\xF0\xEE\xE1\xE0;  00:00:09;999;   [2J" + QByteArray(33, ' ')
            + "z\r\nTime;R;\r\n00:00:00;200;\r\n");
}

// Reads a little-endian number of up to 4 bytes, from its highest byte down: 36 03 in hex gives
// 0x336, or 822. The caller makes sure that offset + size lies within b.
uint32_t Le(const QByteArray& b, int offset, int size)
{
    uint32_t v = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended and filling the upper bits.
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[offset + i]);
    return v;
}

// The BMP of a 24-bit image, checked field by field and pixel by pixel.
void ExpectBmp24(const QByteArray& b, const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    // Rows are padded to a multiple of 4 bytes: 17 pixels take 51 bytes and a stride of 52.
    const int stride = (w * 3 + 3) / 4 * 4;
    // The two headers take 14 + 40 bytes. A wrong size ends the helper here, before the reads
    // below could run past the end.
    ASSERT_EQ(b.size(), 54 + stride * h);
    EXPECT_EQ(b.left(2), "BM");
    EXPECT_EQ(Le(b, 2, 4), uint32_t(b.size()));
    EXPECT_EQ(Le(b, 6, 4), 0u); // reserved
    EXPECT_EQ(Le(b, 10, 4), 54u); // pixel data offset
    EXPECT_EQ(Le(b, 14, 4), 40u); // info header size
    EXPECT_EQ(Le(b, 18, 4), uint32_t(w));
    EXPECT_EQ(Le(b, 22, 4), uint32_t(h)); // positive: bottom-up
    EXPECT_EQ(Le(b, 26, 2), 1u); // planes
    EXPECT_EQ(Le(b, 28, 2), 24u); // bits per pixel
    EXPECT_EQ(Le(b, 30, 4), 0u); // no compression, no bit fields
    EXPECT_EQ(Le(b, 46, 4), 0u); // no colour table
    QByteArray pixels;
    // The file holds the bottom row first and each pixel as blue, green, red, so the expected
    // bytes are built in that order.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = image.pixel(x, y);
            pixels += char(qBlue(p));
            pixels += char(qGreen(p));
            pixels += char(qRed(p));
        }
        // The padding bytes have to be zero; a width of 16 needs none.
        pixels += QByteArray(stride - w * 3, '\0');
    }
    EXPECT_EQ(b.mid(54), pixels);
}

// Every pixel different, so that a row or channel out of place shows.
QImage Gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_BGR888);
    // Each channel follows its own formula, so swaps show: (1, 0) is 8, 2, 8 and (0, 1) is 1, 15,
    // 8.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 7 + 1, y * 13 + 2, (x + y) * 3 + 5));
    return image;
}

TEST(BitmapFile, ColourPatchIs822Bytes)
{
    QTemporaryDir dir;
    QImage patch(16, 16, QImage::Format_BGR888);
    patch.fill(QColor(200, 130, 80));
    const QString path = dir.filePath(QString::fromUtf8("00-01-05 - Ланга.bmp"));
    EXPECT_EQ(WriteNewBitmapFile(path, patch), path);
    const QByteArray bytes = ReadAll(path);
    // 54 bytes of headers and 16 rows of 48 bytes, without padding.
    EXPECT_EQ(bytes.size(), 822);
    ExpectBmp24(bytes, patch);
    EXPECT_EQ(bytes.mid(54, 3), QByteArray("\x50\x82\xC8")); // B, G, R
    EXPECT_EQ(Entries(dir.path()), QStringList { QString::fromUtf8("00-01-05 - Ланга.bmp") });
}

TEST(BitmapFile, FramesAtTheirOwnSizeWithRowPadding)
{
    QTemporaryDir dir;
    // The widths need 1, 1, 2 and 0 padding bytes per row.
    for (const QSize size : { QSize(17, 3), QSize(1, 2), QSize(2, 1), QSize(640, 480) }) {
        const QImage frame = Gradient(size.width(), size.height());
        // The same name every time: from the second size on the writer picks a numbered name and
        // returns it, and that file is the one read back.
        const QString path = dir.filePath("frame.bmp");
        ExpectBmp24(ReadAll(WriteNewBitmapFile(path, frame)), frame); // never replaces
    }
    EXPECT_EQ(Entries(dir.path()),
        (QStringList { "frame (2).bmp", "frame (3).bmp", "frame (4).bmp", "frame.bmp" }));
}

TEST(BitmapFile, FailuresLeaveNoTemporaryFileAndTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("00-00-01.bmp");
    const QImage small = Gradient(2, 2);
    WriteNewBitmapFile(path, small);
    const QByteArray before = ReadAll(path);
    {
        // The old 2 x 2 picture takes 70 bytes and fits, while the 64 x 64 one needs 12'342 and
        // breaks off.
        FileSizeLimit limit(100);
        try {
            WriteNewBitmapFile(path, Gradient(64, 64));
            FAIL() << "no error";
        } catch (const RecordError& e) {
            // The message names the path that was asked for, although that name is taken and the
            // picture would have got a numbered one.
            EXPECT_TRUE(
                What(e).startsWith(QString::fromUtf8("Не удалось записать изображение «") + path))
                << e.what();
        }
    }
    EXPECT_EQ(ReadAll(path), before);

    QDir(dir.path()).mkdir("00-00-02.bmp");
    EXPECT_EQ(
        WriteNewBitmapFile(dir.filePath("00-00-02.bmp"), small), dir.filePath("00-00-02 (2).bmp"))
        << "a folder takes the name too";
    // A missing folder is an error and is not created, and an image without pixels is refused
    // before any file appears, as the listing below shows.
    EXPECT_THROW(WriteNewBitmapFile(dir.filePath("photos/00-00-03.bmp"), small), RecordError);
    EXPECT_THROW(WriteNewBitmapFile(dir.filePath("00-00-04.bmp"), QImage()), RecordError);
    EXPECT_EQ(
        Entries(dir.path()), (QStringList { "00-00-01.bmp", "00-00-02 (2).bmp", "00-00-02.bmp" }));
}

// A scan folder with both subfolders, as the scan start makes it.
class ScanFolder : public ::testing::Test
{
protected:
    // The flags ask for the colors and photos subfolders in that order. The body runs after dir
    // and scan are set up.
    ScanFolder() { MakeScanFolders(scan, true, true); }
    QTemporaryDir dir;
    // Has to be declared after dir, since members are initialised in that order and the path is
    // built from it.
    const QString scan = dir.filePath("2024-03-05 07-04");
};

TEST_F(ScanFolder, ATakenPictureNameGetsTheNextNumber)
{
    const QString lange = QString::fromUtf8("00-00-05 - Ланга");
    for (const QString& path : { ColorFilePath(scan, "00-00-05.bmp"),
             PhotoFilePath(scan, "00-00-05.bmp"), ColorFilePath(scan, lange + ".bmp") }) {
        // Drops ".bmp", so that the number goes between the name and the extension.
        const QString stem = path.chopped(4);
        const QString expected[] = { path, stem + " (2).bmp", stem + " (3).bmp" };
        for (int i = 0; i < 3; ++i) {
            // A different width for each turn gives each file different bytes, so an overwritten
            // picture would show in the second loop.
            const QImage image = Gradient(i + 1, 2);
            EXPECT_EQ(WriteNewBitmapFile(path, image), expected[i]);
        }
        for (int i = 0; i < 3; ++i) // every picture keeps its own bytes
            EXPECT_EQ(ReadAll(expected[i]), EncodeBitmap(Gradient(i + 1, 2)))
                << expected[i].toStdString();
    }
    // Sorted by character code: a space comes before a full stop and "(" before "-", so the plain
    // name stands last.
    EXPECT_EQ(Entries(scan + "/colors"),
        (QStringList { "00-00-05 (2).bmp", "00-00-05 (3).bmp", lange + " (2).bmp",
            lange + " (3).bmp", lange + ".bmp", "00-00-05.bmp" }));
    EXPECT_EQ(Entries(scan + "/photos").size(), 3);
}

TEST_F(ScanFolder, WritersAtTheSameMomentNeverShareAName)
{
    const QString path = PhotoFilePath(scan, "00-00-07.bmp");
    constexpr int kWriters = 4;
    constexpr int kEach = 10;
    // Each thread appends to its own vector only, so no lock is needed, and the vectors are read
    // after the joins.
    std::vector<QString> taken[kWriters];
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i)
                taken[w].push_back(WriteNewBitmapFile(path, Gradient(w + 1, i + 1)));
        });
    for (std::thread& t : writers)
        t.join();
    std::set<QString> names;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i) {
            // A name given out twice would collapse in the set and leave fewer than 40. The
            // picture's size tells writer and turn, so the bytes show whose file it is.
            names.insert(taken[w][i]);
            EXPECT_EQ(ReadAll(taken[w][i]), EncodeBitmap(Gradient(w + 1, i + 1)));
        }
    EXPECT_EQ(names.size(), size_t(kWriters * kEach));
    EXPECT_EQ(Entries(scan + "/photos").size(), kWriters * kEach); // no temporary file left
}

// Every file below folder with its bytes, links as links.
QStringList Tree(const QString& folder)
{
    QStringList tree;
    // Hidden and System bring in temporary files and broken links, which a plain listing would
    // leave out.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // isFile follows a link to its target, so links are excluded before reading. Folders
        // contribute just their path.
        tree << path + " " + (info.isSymLink() ? "-> " + info.symLinkTarget() : "")
                + (info.isFile() && !info.isSymLink() ? QString::fromLatin1(ReadAll(path)) : "");
    }
    // The iterator promises no order, and two listings are compared line by line.
    tree.sort();
    return tree;
}

// Each case plants a link at or below the scan folder, tries one write and compares everything the
// link could lead to before and after.
TEST(RecordLinks, NeverFollowedNorWrittenThrough)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("exe");
    const QString scan = exe + "/2024-03-05 07-04";
    const QString outside = dir.filePath("outside");
    const QImage image = Gradient(2, 2);
    const auto link = [](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, name)) << name.toStdString();
    };
    const auto protocol = [&] { AppendProtocolRow(ProtocolPath(scan), "n", "Time;R;", "row;"); };
    const struct
    {
        const char* name;
        std::function<void()> setUp; // beside exe/, outside/{colors,photos}/ and kept.csv
        std::function<void()> write;
        QString record; // the path the error names; empty: nothing is reported
    } cases[] = {
        { "protocol linked to a file",
            [&] {
                MakeScanFolders(scan, true, true);
                link(outside + "/kept.csv", ProtocolPath(scan));
            },
            protocol, ProtocolPath(scan) },
        { "protocol linked to nothing",
            [&] {
                // The target does not exist, so a writer that followed the link would create
                // new.csv outside, and the Tree comparison would show it.
                MakeScanFolders(scan, true, true);
                link(outside + "/new.csv", ProtocolPath(scan));
            },
            protocol, ProtocolPath(scan) },
        { "scan folder linked, protocol", [&] { link(outside, scan); }, protocol,
            ProtocolPath(scan) },
        { "scan folder linked, picture", [&] { link(outside, scan); },
            [&] { WriteNewBitmapFile(ColorFilePath(scan, "a.bmp"), image); },
            ColorFilePath(scan, "a.bmp") },
        { "subfolder linked",
            [&] {
                // The photos folder is left out so that the link can take its name.
                MakeScanFolders(scan, true, false);
                link(outside + "/photos", scan + "/photos");
            },
            [&] { WriteNewBitmapFile(PhotoFilePath(scan, "a.bmp"), image); },
            PhotoFilePath(scan, "a.bmp") },
        { "picture linked to nothing",
            [&] {
                MakeScanFolders(scan, true, true);
                link(outside + "/colors/a.bmp", ColorFilePath(scan, "a.bmp"));
            },
            [&] { WriteNewBitmapFile(ColorFilePath(scan, "a.bmp"), image); },
            ColorFilePath(scan, "a.bmp") },
        { "next picture name linked",
            [&] {
                MakeScanFolders(scan, true, true);
                WriteNewBitmapFile(ColorFilePath(scan, "a.bmp"), image);
                // The first name is taken by a real picture, so the writer moves on to this one
                // and meets the link; the error still names a.bmp.
                link(outside + "/colors/a.bmp", ColorFilePath(scan, "a (2).bmp"));
            },
            [&] { WriteNewBitmapFile(ColorFilePath(scan, "a.bmp"), image); },
            ColorFilePath(scan, "a.bmp") },
        // a further tube's files lie a folder deeper and refuse the same linked scan folder
        { "scan folder linked, a tube's protocol",
            [&] {
                link(outside, scan);
                // The tube's folder exists behind the link, so the refusal comes from the link and
                // not from a missing folder.
                ASSERT_TRUE(QDir(outside).mkpath(QString::fromUtf8("Проба 2/colors")));
            },
            [&] { AppendProtocolRow(ProtocolPath(TubeDir(scan, 2)), "n", "Time;R;", "row;", 1); },
            ProtocolPath(TubeDir(scan, 2)) },
        { "scan folder linked, a tube's picture",
            [&] {
                link(outside, scan);
                ASSERT_TRUE(QDir(outside).mkpath(QString::fromUtf8("Проба 2/colors")));
            },
            [&] { WriteNewBitmapFile(ColorFilePath(TubeDir(scan, 2), "a.bmp"), image, 1); },
            ColorFilePath(TubeDir(scan, 2), "a.bmp") },
        { "scan folder linked, subfolders", [&] { link(dir.filePath("empty"), scan); },
            [&] { MakeScanFolders(scan, true, true); }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made again for each case, as the end of the loop removes exe and outside.
        for (const char* sub : { "exe", "outside/colors", "outside/photos", "empty" })
            ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
        WriteAllBytes(outside + "/kept.csv", "kept");
        c.setUp();
        // Taken after setUp, so that only what the write itself does can make a difference.
        const QStringList before = Tree(outside) + Tree(dir.filePath("empty"));
        try {
            c.write();
            // Reached when nothing was thrown, which is right only for the case without a record
            // path: there the subfolders are silently not made, and the comparison shows the
            // link's target still empty.
            EXPECT_TRUE(c.record.isEmpty()) << "no error";
        } catch (const RecordError& e) {
            EXPECT_EQ(e.Path(), c.record);
            EXPECT_TRUE(What(e).endsWith(QString::fromUtf8("»: символическая ссылка.")))
                << e.what();
        }
        EXPECT_EQ(Tree(outside) + Tree(dir.filePath("empty")), before);
        // Removes a planted link itself and not its target, so outside needs its own removal.
        QDir(exe).removeRecursively();
        QDir(outside).removeRecursively();
    }

    // Links above the scan folder are the lab's own business and followed.
    link(dir.filePath("real"), exe);
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    MakeScanFolders(scan, true, false);
    protocol();
    EXPECT_EQ(
        WriteNewBitmapFile(ColorFilePath(scan, "a.bmp"), image), ColorFilePath(scan, "a.bmp"));
    EXPECT_EQ(
        Entries(dir.filePath("real/2024-03-05 07-04")), (QStringList { "colors", "protocol.csv" }));
}

} // namespace
