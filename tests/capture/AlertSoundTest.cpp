/*
 * Checks the embedded alert wave against its expected header and samples, then plays it through
 * AlertSound. The playing tests run in two processes: the parent starts this program again with a
 * filter for the same test and an environment variable set, and the child, seeing the variable,
 * does the playing. The parent then wants a clean exit and an empty standard error.
 */
#include "capture/AlertSound.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Reads a little-endian number from its last byte down: 12 2B is 0x2B12, or 11026. The cast to
// uint8_t keeps a byte above 127 from being sign-extended into the upper bits.
uint32_t Le(const QByteArray& b, int offset, int size)
{
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[offset + i]);
    return v;
}

TEST(AlertResource, IsTheShortMonoWave)
{
    QFile f(":/rcwav");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray w = f.readAll();
    ASSERT_EQ(w.size(), 19426);
    EXPECT_EQ(w.left(4), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 19426 - 8 = 19418. The data size further
    // down leaves out 44 bytes: 19426 - 44 = 19382.
    EXPECT_EQ(Le(w, 4, 4), 19418u);
    EXPECT_EQ(w.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le(w, 16, 4), 16u);
    EXPECT_EQ(Le(w, 20, 2), 1u); // PCM
    EXPECT_EQ(Le(w, 22, 2), 1u); // mono
    EXPECT_EQ(Le(w, 24, 4), 11025u);
    EXPECT_EQ(Le(w, 28, 4), 11025u); // bytes a second
    EXPECT_EQ(Le(w, 32, 2), 1u); // block align
    EXPECT_EQ(Le(w, 34, 2), 8u);
    EXPECT_EQ(w.mid(36, 4), "data");
    EXPECT_EQ(Le(w, 40, 4), 19382u);
    // Unsigned samples around 128: silent at both ends, loud in between.
    EXPECT_EQ(uint8_t(w[44]), 128);
    EXPECT_EQ(uint8_t(w.back()), 128);
    int loudest = 0;
    for (qsizetype i = 44; i < w.size(); ++i)
        loudest = std::max(loudest, std::abs(int(uint8_t(w[i])) - 128));
    EXPECT_GT(loudest, 64);
}

constexpr char kChildVariable[] = "PC_ALERT_SOUND_CHILD";

// Each playing test must ask this first; otherwise the child would start a child of its own, and
// so on.
bool InChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

struct ChildRun
{
    bool Passed = false; // the child's own expectations held
    QByteArray Stderr;
};

// Runs the current test again in a child of this program, where nothing else shares its
// standard error.
ChildRun RunInChild()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    // Drops the child's test report, which would otherwise mix with the parent's.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=%1.%2")
                .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name())) });
    ChildRun run;
    if (!child.waitForFinished(60'000)) {
        child.kill();
        child.waitForFinished();
        // After a timeout Passed is still false, so a hanging child counts as a failure.
        return run;
    }
    run.Passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    run.Stderr = child.readAllStandardError();
    return run;
}

bool WaitUntilQuiet(const AlertSound& sound)
{
    QDeadlineTimer deadline(30'000);
    // Playback needs the event loop to move on, so waiting has to process events, for up to 20 ms
    // a turn.
    while (sound.IsPlaying() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !sound.IsPlaying();
}

TEST(AlertSound, PlaysSilentlyWithoutADeviceAndCleansUp)
{
    if (!InChild()) {
        const ChildRun run = RunInChild();
        EXPECT_TRUE(run.Passed);
        EXPECT_EQ(run.Stderr, QByteArray());
        return;
    }
    {
        AlertSound sound;
        sound.Play();
        EXPECT_TRUE(sound.IsPlaying());
        EXPECT_TRUE(WaitUntilQuiet(sound));
        // Again, and restarted while it plays.
        sound.Play();
        sound.Play();
        EXPECT_TRUE(sound.IsPlaying());
        EXPECT_TRUE(WaitUntilQuiet(sound));
    }
}

TEST(AlertSound, DestroyedAtAnyMoment)
{
    if (!InChild()) {
        const ChildRun run = RunInChild();
        EXPECT_TRUE(run.Passed);
        EXPECT_EQ(run.Stderr, QByteArray());
        return;
    }
    for (int i = 0; i < 20; ++i) {
        AlertSound sound;
        sound.Play();
        // Even rounds destroy the sound at once, odd ones after up to i milliseconds of events,
        // which varies the moment of destruction.
        if (i % 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, i);
    }
    // A sound that was never played must be destroyed without trouble too.
    AlertSound never;
    EXPECT_FALSE(never.IsPlaying());
}

} // namespace
