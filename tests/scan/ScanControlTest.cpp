/*
 * Checks the small pieces a scan runs on: the Lange hue window, the scan folder, the label texts,
 * the tick timing and the elapsed clock. Times are passed in as plain numbers or time points; the
 * real clock is read only at the end of the ElapsedClock test. FirstTickInterval gives the pause
 * after the first tick, and ScanSchedule takes over from there, which needs Begin before
 * PauseAfter.
 */
#include "scan/ScanControl.h"

#include "scan/LangeWindow.h"
#include "scan/TimeText.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(LangeWindow, TwentyOneToTwentyNineDegrees)
{
    // Whole degrees 20 and 30 are both outside. A rounded hue of 21 starts at 20.5, the edge that
    // LangeEdgeText shows.
    for (int32_t hue : { -25, 0, 19, 20, 30, 31, 300, 360 })
        EXPECT_FALSE(IsLangeHue(hue)) << hue;
    for (int32_t hue : { 21, 25, 29 })
        EXPECT_TRUE(IsLangeHue(hue)) << hue;
    EXPECT_EQ(LangeBandText(), QStringLiteral("21–29°"));
    EXPECT_EQ(LangeEdgeText(), QStringLiteral("20.5°"));
    EXPECT_EQ(LangeEdgeText(QLocale(QLocale::Russian, QLocale::Russia)), QStringLiteral("20,5°"));
}

TEST(ScanDir, ExecutableFolderAndStartMinute)
{
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 4, 59, 999));
    // Seconds are cut, not rounded: 07:04:59.999 still gives 07-04.
    EXPECT_EQ(ScanDirFor("/opt/pc", start), "/opt/pc/2024-03-05 07-04");
    EXPECT_EQ(ScanDirFor("/opt/pc/", start), "/opt/pc/2024-03-05 07-04");
}

TEST(ScanFolders, CreatedAsChosenAndReusedWithinAMinute)
{
    QTemporaryDir exe;
    const QString scan = exe.filePath("2024-03-05 07-04");
    MakeScanFolders(scan, true, false);
    EXPECT_TRUE(QDir(scan + "/colors").exists());
    EXPECT_FALSE(QDir(scan + "/photos").exists());
    QFile marker(scan + "/protocol.csv");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // A second scan in the same minute needs the photos as well.
    MakeScanFolders(scan, true, true);
    EXPECT_TRUE(QDir(scan + "/photos").exists());
    EXPECT_TRUE(QFile::exists(scan + "/protocol.csv"));
    // Not reported: the first record that needs the folder fails instead.
    MakeScanFolders(exe.filePath("missing/parent"), true, true);
    // Only the last folder level is created, so a missing parent stays missing and nothing is
    // thrown.
    EXPECT_FALSE(QDir(exe.filePath("missing")).exists());
}

TEST(Labels, Texts)
{
    const int64_t t65 = 65'000;
    EXPECT_EQ(StartLabelText(QTime(13, 5, 7, 900).msecsSinceStartOfDay(), QLocale::c()),
        QString::fromUtf8("Время старта: 13:05:07"));
    // In Czech this label has a one-digit hour, 0:01:05, while the Lange label keeps two digits in
    // the same locale.
    EXPECT_EQ(
        ElapsedLabelText(t65, QLocale("cs_CZ")), QString::fromUtf8("Затрачено времени: 0:01:05"));
    EXPECT_EQ(ElapsedLabelText(0, QLocale::c()), QString::fromUtf8("Затрачено времени: 00:00:00"));
    EXPECT_EQ(LangeLabelText(t65, QLocale("cs_CZ")), QString::fromUtf8("Время Ланга: 00:01:05"));
}

TEST(Schedule, FirstTickIntervalAndTimeLimit)
{
    const struct
    {
        int32_t n;
        uint32_t spent;
        uint32_t interval;
    } ticks[] = { { 5, 150, 4850 }, { 60, 0, 60000 }, { 1, 999, 1 }, { 1, 1000, 1 }, { 1, 5000, 1 },
        { 1, UINT32_MAX, 1 } };
    // The pause is n seconds less the time already spent: 5 * 1000 - 150 = 4850. A tick that used
    // up its period gets 1, so the unsigned subtraction must not wrap below zero.
    for (const auto& t : ticks)
        EXPECT_EQ(FirstTickInterval(t.n, t.spent), t.interval) << t.n << " " << t.spent;
    EXPECT_FALSE(TimeLimitPassed(59'999, 1));
    EXPECT_FALSE(TimeLimitPassed(60'000, 1)); // equal does not end the scan
    EXPECT_TRUE(TimeLimitPassed(60'001, 1));
    EXPECT_FALSE(TimeLimitPassed(3'540'000, 59));
}

TEST(Schedule, LaterTicksPauseUntilTheirNextSlot)
{
    // Slots lie at first + k * n * 1000, and the pause runs from the end of the tick to the next
    // slot. A tick started at 11'998 counts as the one for 12'000 and ends at 12'008, so it waits
    // 992 for 13'000. In the wrap case the slot after first is 500, the tick ends at 530 and the
    // next slot is 1500, hence 970.
    const struct
    {
        uint32_t first;
        int32_t n;
        uint32_t tickStart;
        uint32_t spent;
        uint32_t want;
    } ticks[] = {
        { 10'000, 1, 11'000, 10, 990 }, // on its slot
        { 10'000, 1, 11'030, 10, 960 }, // 30 ms late
        { 10'000, 1, 11'998, 10, 992 }, // 2 ms early for the next slot
        { 10'000, 1, 12'951, 10, 1039 }, // early within the slack
        { 10'000, 1, 12'600, 10, 390 }, // back from a fall-back, 600 ms past its slot
        { 10'000, 5, 25'100, 150, 4750 }, // a later slot, 100 ms late
        { 10'000, 1, 11'500, 700, 1 }, // ran past the next slot: never below 1 ms
        { UINT32_MAX - 499, 1, 520, 10, 970 }, // across the counter's wrap
    };
    for (const auto& t : ticks) {
        ScanSchedule s;
        EXPECT_FALSE(s.Active());
        s.Begin(t.first, t.n);
        EXPECT_EQ(s.PauseAfter(t.tickStart, t.tickStart + t.spent), t.want)
            << t.first << " " << t.tickStart;
    }
}

TEST(ElapsedClock, SteadyMillisecondsAsADayFraction)
{
    using namespace std::chrono;
    ElapsedClock clock;
    const auto t0 = ElapsedClock::Clock::time_point(hours(1000));
    clock.StartAt(t0);
    // Halves go to the even millisecond: 65'000.5 gives 65'000 and 65'001.5 gives 65'002. A time
    // before the start reads as 0, and 30 hours do not wrap at a day.
    const struct
    {
        microseconds after;
        int64_t ms;
    } cases[] = { { 65s + 400us, 65'000 }, { 65s + 600us, 65'001 }, { 65s + 500us, 65'000 },
        { 65s + 1500us, 65'002 }, { -5s, 0 }, { 30h, 108'000'000 } };
    for (const auto& c : cases)
        EXPECT_EQ(clock.ElapsedMs(t0 + c.after), c.ms) << c.after.count();
    EXPECT_EQ(FormatTime(u"HH:mm:ss", clock.ElapsedMs(t0 + 65s), QLocale::c()), "00:01:05");

    const double before = TimeOfDayFraction(QTime::currentTime());
    // Start() begins again at the real now, replacing t0, and returns that moment as a fraction of
    // the day.
    const double start = clock.Start();
    const double after = TimeOfDayFraction(QTime::currentTime());
    // Unless midnight passed in between, the start lies between the two readings.
    if (after >= before) {
        EXPECT_GE(start, before);
        EXPECT_LE(start, after);
    }
    EXPECT_LT(clock.ElapsedMs(), 60'000);
}

} // namespace
