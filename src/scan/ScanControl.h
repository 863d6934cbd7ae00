#pragma once

#include "scan/ScanFolder.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <chrono>
#include <cstdint>

inline constexpr char kStartCaption[] = "Начать сканирование";
inline constexpr char kStopCaption[] = "Закончить сканирование";
inline constexpr char kTimeUpMessage[] = "Время закончено, сканирование завершено!";
inline constexpr char kShortLimitNotice[]
    = "Ограничение времени короче нормы: заключение не будет вынесено";
inline constexpr char kLangeStopMessage[] = "Тест Ланга положительный, сканирование завершено!";

// Creates the scan folder and the chosen picture folders (ColorsDir, PhotosDir) where they
// do not exist; nothing is made inside a scan folder that is a symbolic link. Nothing is
// reported: a folder that is missing or a link later makes the first record that needs
// it fail.
void MakeScanFolders(const QString& scanDir, bool colors, bool photos);

// "Время старта: ", "Затрачено времени: " in the long time format; "Время Ланга: "
// with "HH:mm:ss". The start is the time of day in milliseconds.
QString StartLabelText(int64_t startMs, const QLocale& locale = QLocale::system());
QString ElapsedLabelText(int64_t elapsedMs, const QLocale& locale = QLocale::system());
QString LangeLabelText(int64_t elapsedMs, const QLocale& locale = QLocale::system());

// The pause after a scan's first good tick: N seconds less the tick's own running
// time, at least 1 ms.
uint32_t FirstTickInterval(int32_t periodSeconds, uint32_t spentMs);

// The scan's schedule after its first good tick: tick k is due k periods after that
// tick's start. A later tick pauses until its next slot: the period less how late it
// started against its own slot and less its own running time, at least 1 ms, so the mean
// period stays the period and no second goes missing over hours. A tick up to
// ScheduleSlack early counts as early for the next slot rather than late for the one before.
class ScanSchedule
{
public:
    static constexpr uint32_t ScheduleSlack = 50;

    void Reset() { active_ = false; }
    // The first good tick, started at tickStart.
    void Begin(uint32_t tickStart, int32_t periodSeconds);
    bool Active() const { return active_; }
    // How late a tick started at tickStart is against its slot; negative when early.
    int32_t Lateness(uint32_t tickStart) const;
    // The pause after a later tick that started at tickStart and ends at now (32-bit
    // milliseconds, right across the counter's wrap).
    uint32_t PauseAfter(uint32_t tickStart, uint32_t now) const;

private:
    bool active_ = false;
    uint32_t first_ = 0;
    uint32_t period_ = 1000;
};

// The time limit ends the scan only once the elapsed time is strictly greater.
bool TimeLimitPassed(int64_t elapsedMs, int32_t minutes);

// The scan's elapsed time, measured on a steady clock so that midnight, a
// daylight-saving change or a clock correction cannot break it.
class ElapsedClock
{
public:
    using Clock = std::chrono::steady_clock;

    // Starts the clock now and returns the time of day of this moment (ScanStart).
    double Start();
    void StartAt(Clock::time_point steadyStart) { start_ = steadyStart; }

    // Whole milliseconds since the start, rounded, ties to even.
    int64_t ElapsedMs(Clock::time_point now = Clock::now()) const;

private:
    Clock::time_point start_ {};
};
