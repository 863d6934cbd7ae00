#include "capture/AlertSound.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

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

// Catches everything written to standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        file_.open();
        fflush(stderr);
        saved_ = dup(2);
        dup2(file_.handle(), 2);
    }
    ~StderrCapture() { Restore(); }
    QByteArray Take()
    {
        Restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

bool WaitUntilQuiet(const AlertSound& sound)
{
    QDeadlineTimer deadline(30'000);
    while (sound.IsPlaying() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !sound.IsPlaying();
}

TEST(AlertSound, PlaysSilentlyWithoutADeviceAndCleansUp)
{
    StderrCapture capture;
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
    EXPECT_EQ(capture.Take(), QByteArray());
}

TEST(AlertSound, DestroyedAtAnyMoment)
{
    StderrCapture capture;
    for (int i = 0; i < 20; ++i) {
        AlertSound sound;
        sound.Play();
        if (i % 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, i);
    }
    AlertSound never;
    EXPECT_FALSE(never.IsPlaying());
    EXPECT_EQ(capture.Take(), QByteArray());
}

} // namespace
