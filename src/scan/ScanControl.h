#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <chrono>
#include <cstdint>

inline constexpr char kStartCaption[] = "Начать сканирование";
inline constexpr char kStopCaption[] = "Закончить сканирование";
inline constexpr char kTimeUpMessage[] = "Время закончено, сканирование завершено!";
inline constexpr char kLangeStopMessage[] = "Тест Ланга положительный, сканирование завершено!";
inline constexpr char kInfoCaption[] = "Информация";

// Hue360 inside the Lange window: above 20 and below 30 degrees.
bool IsLangeHue(int32_t hue360);

// The executable's folder (with or without its trailing separator) followed by the
// scan start written as "yyyy-mm-dd HH-mm"; no trailing separator.
QString ScanDirFor(const QString& exeDir, const QDateTime& localStart);

// Creates the scan folder and the chosen subfolders "colors" and "photos" where they
// do not exist; nothing is made inside a scan folder that is a symbolic link. Nothing is
// reported: a folder that is missing or a link later makes the first record that needs
// it fail.
void MakeScanFolders(const QString& scanDir, bool colors, bool photos);

// "Время старта: ", "Затрачено времени: " in the long time format; "Время Ланга: "
// with "HH:mm:ss".
QString StartLabelText(double startTimeOfDay, const QLocale& locale = QLocale::system());
QString ElapsedLabelText(double elapsed, const QLocale& locale = QLocale::system());
QString LangeLabelText(double elapsed, const QLocale& locale = QLocale::system());

// The pause after a scan's first good tick: N seconds less the tick's own running
// time, at least 1 ms.
uint32_t FirstTickInterval(int32_t periodSeconds, uint32_t spentMs);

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
    // The same as a day fraction.
    double Elapsed(Clock::time_point now = Clock::now()) const;

private:
    Clock::time_point start_ {};
};
