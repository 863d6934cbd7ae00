/*
 * Checks how settings are read and written when the path or its folder is unusual. Devices, pipes,
 * folders, links to them and an oversized file read as missing, and a write to them is refused
 * with its cause; Fingerprint, taken before and after, shows that the path was left alone. The
 * read-only folder test runs a separate writer program, since root has to become another user for
 * it and the test process must keep its own rights to clean up.
 */
#include "common/TestFiles.h"
#include "ini/IniFile.h"
#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

namespace {

// What a path is, link and target: kind, identity and size.
auto Fingerprint(const QString& path)
{
    // Both start as zeros because the results of the calls are not checked. lstat describes a link
    // itself and stat what it leads to, so replacing a link by a file changes the result even if
    // the target stays.
    struct stat link = {};
    struct stat target = {};
    const QByteArray name = QFile::encodeName(path);
    lstat(name.constData(), &link);
    stat(name.constData(), &target);
    return std::make_tuple(
        link.st_mode, link.st_ino, target.st_mode, target.st_ino, target.st_rdev, target.st_size);
}

TEST(IniFiles, WhatIsNoRegularFileReadsAsMissingAndIsNeverWritten)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.ini");
    // Opening a pipe for reading normally blocks until a writer comes, so code that opened it
    // before checking its kind would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Far beyond the size cap and far beyond memory, unless the size is checked first.
    const QString sparse = dir.filePath("sparse.ini");
    {
        QFile f(sparse);
        // 64 GiB in length with almost no disk used. The cast matters: the same shift in int would
        // overflow.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(64) << 30));
    }
    // Makes the link while the table is being filled and returns its path. It uses EXPECT because
    // ASSERT works only in functions that return void.
    const auto link = [&](const QString& name, const QString& target) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    };
    const QString notRegular = QStringLiteral("не обычный файл");
    const QString isLink = QStringLiteral("символическая ссылка");
    const struct
    {
        QString path;
        QString cause;
    } cases[] = {
        { fifo, notRegular },
        { link("to-fifo.ini", fifo), isLink },
        { "/dev/zero", notRegular },
        { link("to-zero.ini", "/dev/zero"), isLink },
        { "/dev/urandom", notRegular },
        { folder, notRegular },
        { link("to-folder.ini", folder), isLink },
        { sparse, QStringLiteral("файл больше 16 МиБ не перезаписывается") },
    };
    for (const auto& [path, cause] : cases) {
        SCOPED_TRACE(path.toStdString());
        const auto before = Fingerprint(path);
        // Capturing starts before the constructor, so a message is counted whether it comes from
        // there or from a read.
        testing::internal::CaptureStderr();
        IniFile file(path);
        EXPECT_EQ(file.ReadString("Options", "PS", "default"), "default");
        EXPECT_EQ(file.ReadInteger("Options", "Seconds", 10), 10);
        const std::string said = testing::internal::GetCapturedStderr();
        // One line for two reads: the problem is reported once per object, not once per value.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path.toStdString() + ": "), std::string::npos) << said;
        try {
            file.WriteString("Options", "PS", "x");
            ADD_FAILURE() << "written";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                QStringLiteral("Не удалось сохранить настройки в «") + path + QStringLiteral("»: ")
                    + cause + u'.');
        }

        // The same path through IniDocument directly. Its Load succeeds with empty text, and the
        // refusal comes from Save as a false result, not as an exception.
        testing::internal::CaptureStderr();
        IniDocument ini;
        QString error;
        EXPECT_TRUE(ini.Load(path, &error)) << error.toStdString();
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ini.Text().isEmpty());
        ini.SetValue("Camera", "Source", "demo");
        EXPECT_FALSE(ini.Save(path, &error));
        EXPECT_EQ(Fingerprint(path), before) << "left as it was";
    }
}

// Root ignores permission bits, so as root the writer runs as the user "nobody".
TEST(IniFiles, InAReadOnlyFolderAWritableFileIsRewrittenInPlace)
{
    // Stays null for an ordinary user, who already owns the files and is bound by their permission
    // bits.
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    if (geteuid() == 0 && !nobody)
        GTEST_SKIP() << "running as root, and there is no user \"nobody\" to write as";
    QTemporaryDir dir;
    // The hex digits stand for owner, current user, group and others, so this is rwxr-xr-x. A
    // QTemporaryDir is open to its owner alone, and "nobody" could not pass through it to the
    // writer.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::Permissions(0x7755)));
    const QString writer = dir.filePath("writer");
    ASSERT_TRUE(QFile::copy(INI_WRITE_CHILD, writer)); // reachable for "nobody"
    const QString folder = dir.filePath("settings");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + "/tavrimex.ini";
    const QByteArray original = "[Options]\r\nPS=old\r\nSeconds=20\r\n";
    // Without the write bit on the folder no file can be created or renamed in it, so a save by
    // way of a temporary file beside the old one cannot work.
    const auto setFolderWritable = [&](bool writable) {
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::Permissions(writable ? 0x7755 : 0x5555)));
    };

    const struct
    {
        QFile::Permissions file;
        int exit;
        QByteArray after;
        std::string said;
    } cases[] = {
        { QFile::Permissions(0x6644), 0, "[Options]\r\nPS=new\r\nSeconds=20\r\n", "" },
        { QFile::Permissions(0x4444), 1, original,
            (QStringLiteral("Не удалось сохранить настройки в «") + path + QStringLiteral("»: ")
                + DurableFile::CauseText(EACCES) + u'.')
                .toStdString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        // The row before left the folder read-only.
        setFolderWritable(true);
        WriteAll(path, original);
        ASSERT_TRUE(QFile::setPermissions(path, c.file));
        if (nobody) {
            ASSERT_EQ(
                chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid), 0);
            ASSERT_EQ(
                chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        setFolderWritable(false);
        const auto before = Fingerprint(path);

        QProcess child;
        child.setProgram(writer);
        child.setArguments({ path, "Options", "PS", "new" });
        if (nobody) {
            // Copied out so that the modifier, which runs in the child before the writer starts,
            // holds plain numbers and no pointer to getpwnam's shared storage.
            const uid_t uid = nobody->pw_uid;
            const gid_t gid = nobody->pw_gid;
            child.setChildProcessModifier([uid, gid] {
                // setuid comes last because the other two calls need root's rights. Exit code 99
                // keeps a failure here apart from the writer's own 0, 1 and 2.
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(99);
            });
        }
        child.start();
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), c.exit);
        EXPECT_EQ(child.readAllStandardOutput().toStdString(), c.said);
        EXPECT_EQ(ReadAll(path).toStdString(), c.after.toStdString());
        // Element 1 is the inode number: equal means that the file was rewritten in place, not
        // replaced by a new one.
        EXPECT_EQ(std::get<1>(Fingerprint(path)), std::get<1>(before)) << "the same file";
        // Hidden entries are listed too, so a leftover temporary file would show.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "tavrimex.ini" });
    }
    // Gives the write bit back so that the temporary folder can be emptied and removed.
    setFolderWritable(true);
}

} // namespace
