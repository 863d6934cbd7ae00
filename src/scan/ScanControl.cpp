/*
 * Prepares a scan's folders, builds its time labels and works out when ticks fall and how long the
 * scan has run. ScanSchedule ties ticks to whole periods after the first one, so a late tick
 * shortens the next pause and delays do not add up. Begin has to come before Lateness and
 * PauseAfter, which rely on the start and period it sets.
 */
#include "scan/ScanControl.h"

#include "platform/DurableFile.h"
#include "scan/TimeText.h"

#include <QFile>

#include <QFileInfo>
#include <algorithm>

void MakeScanFolders(const QString& scanDir, bool colors, bool photos)
{
    // Nothing is made inside a scan folder or subfolder that is a link.
    DurableFile::MakeFolder(scanDir, 1);
    if (colors)
        DurableFile::MakeFolder(ColorsDir(scanDir), 2);
    if (photos)
        DurableFile::MakeFolder(PhotosDir(scanDir), 2);
}

QString StartLabelText(int64_t startMs, const QLocale& locale)
{
    return QStringLiteral("Время старта: ") + FormatLongTime(startMs, locale);
}

QString ElapsedLabelText(int64_t elapsedMs, const QLocale& locale)
{
    return QStringLiteral("Затрачено времени: ") + FormatLongTime(elapsedMs, locale);
}

QString LangeLabelText(int64_t elapsedMs, const QLocale& locale)
{
    return QStringLiteral("Время Ланга: ") + FormatTime(u"HH:mm:ss", elapsedMs, locale);
}

uint32_t FirstTickInterval(int32_t periodSeconds, uint32_t spentMs)
{
    const int64_t interval = int64_t { periodSeconds } * 1000 - spentMs;
    return interval > 0 ? static_cast<uint32_t>(interval) : 1;
}

void ScanSchedule::Begin(uint32_t tickStart, int32_t periodSeconds)
{
    active_ = true;
    first_ = tickStart;
    // At least one second, since Lateness takes a remainder by period_ and zero would divide by
    // zero.
    period_ = static_cast<uint32_t>(std::max(periodSeconds, 1)) * 1000;
}

int32_t ScanSchedule::Lateness(uint32_t tickStart) const
{
    // The slack is added before the remainder and taken off after it, so a tick 5 ms early, if
    // within the slack, gives -5 and not nearly a whole period.
    const uint32_t since = tickStart - first_;
    return static_cast<int32_t>((since + ScheduleSlack) % period_) - int32_t { ScheduleSlack };
}

uint32_t ScanSchedule::PauseAfter(uint32_t tickStart, uint32_t now) const
{
    const int64_t spent = static_cast<int32_t>(now - tickStart);
    // With a 5000 ms period, a tick 30 ms late and 200 ms of work leave 4770 ms; an overrun gives
    // 1.
    const int64_t pause = int64_t { period_ } - Lateness(tickStart) - spent;
    return pause > 0 ? static_cast<uint32_t>(pause) : 1;
}

bool TimeLimitPassed(int64_t elapsedMs, int32_t minutes)
{
    return elapsedMs > int64_t { minutes } * 60'000;
}

double ElapsedClock::Start()
{
    start_ = Clock::now();
    return TimeOfDayFraction(QTime::currentTime());
}

int64_t ElapsedClock::ElapsedMs(Clock::time_point now) const
{
    const auto ms = std::chrono::round<std::chrono::milliseconds>(now - start_).count();
    // A moment before start_ counts as zero.
    return ms > 0 ? ms : 0;
}
