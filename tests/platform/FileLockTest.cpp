/*
 * Exercises the lock on one file within a single process: further attempts are refused while it is
 * held, a move carries the hold along, and a release ends it.
 */
#include "platform/FileLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FileLock, OneHolderAtATimeUntilItLetsGoAndNeverThroughALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral(".lock"));

    FileLock first = FileLock::TryTake(path);
    ASSERT_TRUE(first.Held()) << first.Error().toStdString();
    // Another open of the same file, as another process would have: refused without waiting.
    EXPECT_EQ(FileLock::TryTake(path).Is(), FileLock::State::Busy);
    FileLock moved = std::move(first);
    EXPECT_FALSE(first.Held());
    EXPECT_EQ(FileLock::TryTake(path).Is(), FileLock::State::Busy) << "moving keeps it";
    moved.Release();
    EXPECT_TRUE(FileLock::TryTake(path).Held());
    EXPECT_TRUE(QFile::exists(path)) << "the file stays";

    // The link leads to the file that was just taken and let go, so its refusal comes from being a
    // link; the other path fails because its folder does not exist.
    ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link"))));
    for (const QString& bad :
        { dir.filePath(QStringLiteral("link")), dir.filePath(QStringLiteral("missing/.lock")) }) {
        SCOPED_TRACE(bad.toStdString());
        const FileLock refused = FileLock::TryTake(bad);
        EXPECT_EQ(refused.Is(), FileLock::State::Failed);
        EXPECT_FALSE(refused.Error().isEmpty());
    }
}

} // namespace
