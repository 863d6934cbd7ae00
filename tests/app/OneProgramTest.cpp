// One window program per data folder: real program processes on one temporary folder.
#include "app/DataDir.h"
#include "common/ProcLocks.h"
#include "common/Waits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;

// Runs real copies of the window program against one temporary data folder to check that a lock on
// the folder lets one of them work at a time. The fixture owns the folder, fresh for each test,
// and starts, awaits or kills a copy. The tests judge from outside the program: by process state,
// exit code, standard error, the files left in the folder and whether the lock can be taken from
// here.
class OneProgram : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(data_.isValid()); }

    QString Data() const { return data_.path(); }

    // The window program on the folder, offscreen.
    void Start(QProcess& p, const QStringList& more = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(
            QStringLiteral(PROGRAM), QStringList { QStringLiteral("--data-dir"), Data() } + more);
        ASSERT_TRUE(p.waitForStarted(20000));
    }

    // Started and holding the folder.
    void StartHolding(QProcess& p)
    {
        Start(p);
        // Ends on either outcome, lock held or process gone, so a copy that dies early fails at
        // once with its error text instead of using up the 30 s.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return p.state() != QProcess::Running
                    || HoldsLock(p.processId(), DataDirLockPath(Data()), "FLOCK");
            },
            30s));
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    }

    // SIGKILL leaves the program no chance to unlock, so the kernel alone frees the folder; the
    // wait makes sure the process is gone before the lock is tried.
    static void Kill(QProcess& p)
    {
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(20000));
    }

private:
    QTemporaryDir data_;
};

TEST_F(OneProgram, ASecondCopySaysSoAndEndsTheFirstGoesOnAndAKillFreesTheFolder)
{
    QProcess first;
    StartHolding(first);

    QProcess second;
    Start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    const QString said = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("Программа уже работает с папкой данных «%1»")
                                  .arg(QDir::toNativeSeparators(Data()))))
        << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first goes on";

    Kill(first);
    // The lock taken here is a temporary, gone at the end of the statement, so the third copy
    // finds the folder free.
    EXPECT_TRUE(LockDataDir(Data()).Held()) << "the kernel let go of the dead one's lock";
    QProcess third;
    StartHolding(third);
    Kill(third);
}

TEST_F(OneProgram, ARefusedCopyTouchesNoFileOfTheFolder)
{
    // Held by this process: the folder holds the lock file alone, before and after.
    const FileLock held = LockDataDir(Data());
    ASSERT_TRUE(held.Held());
    QProcess copy;
    Start(copy);
    ASSERT_TRUE(copy.waitForFinished(30000));
    EXPECT_EQ(copy.exitCode(), 1);
    // Hidden is needed to list a name that begins with a dot.
    EXPECT_EQ(QDir(Data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral(".photocolorimeter.lock") });
    // The commands that only read or journal run beside it.
    QProcess journal;
    journal.start(QStringLiteral(PROGRAM),
        { QStringLiteral("--data-dir"), Data(), QStringLiteral("--journal") });
    ASSERT_TRUE(journal.waitForFinished(30000));
    EXPECT_EQ(journal.exitCode(), 0) << journal.readAllStandardError().toStdString();
}

} // namespace
