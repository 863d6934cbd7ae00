#include "ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <tuple>

namespace {

// What a path is, link and target: kind, identity and size.
auto Fingerprint(const QString& path)
{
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
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Far beyond the size cap and far beyond memory, unless the size is checked first.
    const QString sparse = dir.filePath("sparse.ini");
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(64) << 30));
    }
    const auto link = [&](const QString& name, const QString& target) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    };
    const QString paths[]
        = { fifo, link("to-fifo.ini", fifo), "/dev/zero", link("to-zero.ini", "/dev/zero"),
              "/dev/urandom", folder, link("to-folder.ini", folder), sparse };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto before = Fingerprint(path);
        testing::internal::CaptureStderr();
        IniFile file(path);
        EXPECT_EQ(file.ReadString("Options", "PS", "default"), "default");
        EXPECT_EQ(file.ReadInteger("Options", "Seconds", 10), 10);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path.toStdString() + ": "), std::string::npos) << said;
        try {
            file.WriteString("Options", "PS", "x");
            ADD_FAILURE() << "written";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "Unable to write to " + path);
        }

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

} // namespace
