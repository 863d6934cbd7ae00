/*
 * Compares the sentences ChartStatusText builds from a ChartStatusInput with the full Russian text
 * expected of them. Scan gives a running scan with a fixed start, Ended turns it into a finished
 * one and Found fills in a Lange point; the table's rows start from these or from an empty input
 * and set what they are about. The loop at the end builds a row's input, asks for its text and
 * compares the whole of it, so the order of sentences, their punctuation and what is left out are
 * checked together. Rows share no state, so their order doesn't matter.
 */
#include "report/ChartStatus.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The reading's time and the interpolated one are set apart because the text says both:
// Found(70000, 695) is read as 00:01:10 and as 69.5 s by interpolation.
LangeTime Found(int64_t readingMs, int64_t tenths)
{
    LangeTime t;
    t.Found = true;
    t.ReadingMs = readingMs;
    t.Tenths = tenths;
    return t;
}

// A scan started at 09:08:07; running unless a case ends it.
ChartStatusInput Scan()
{
    ChartStatusInput in;
    // A fixed start keeps the expected texts constant; of it they show the time of day, 09:08:07,
    // and not the date.
    in.Scan.Start = QDateTime(QDate(2024, 5, 6), QTime(9, 8, 7));
    // Said as "(10 мин)" when a scan ends by ScanEnd::TimeLimit, however long the row's scan
    // lasted.
    in.Scan.TimeLimitMinutes = 10;
    in.Running = true;
    return in;
}

// Starts from Scan, so the start and the limit stay the same and the running flag is the one thing
// taken back.
ChartStatusInput Ended(ScanEnd how, int64_t elapsedMs)
{
    ChartStatusInput in = Scan();
    in.Running = false;
    in.EndedBy = how;
    in.EndElapsedMs = elapsedMs;
    // A tenth of a second is 100 ms: 120000 ms gives 1200, the number the expected durations pass
    // to TenthsText.
    in.LastReadingTenths = elapsedMs / 100;
    return in;
}

// One table instead of many tests: a row names its situation, makes its input and gives the
// complete text. A change of wording in ChartStatusText therefore shows up in every row that has
// the sentence.
TEST(ChartStatus, SaysWhatIsShownHowItStandsAndWhatWasFound)
{
    const struct
    {
        const char* name;
        // A function rather than a ready input, so a row can set its fields one by one in place
        // and hand over a fresh object when the loop calls it.
        std::function<ChartStatusInput()> make;
        QString said;
    } cases[] = {
        { "nothing yet", [] { return ChartStatusInput {}; },
            QStringLiteral("Сканирований ещё не было.") },
        { "a notice first, and a norm unjudged without a scan",
            [] {
                ChartStatusInput in;
                in.Notice = QStringLiteral("Журнал недоступен.");
                // The norm is set but missing from the expected text: with no scan there is
                // nothing to judge.
                in.NormMinutes = 5;
                return in;
            },
            QStringLiteral("Журнал недоступен. Сканирований ещё не было.") },
        { "a compare says only its count after the notice",
            [] {
                ChartStatusInput in = Ended(ScanEnd::Stopped, 30000);
                in.Notice = QStringLiteral("Готово.");
                // A count of compared scans takes the place of the scan's own sentences: the end,
                // the duration and the Lange point set in this row are all absent from the text.
                in.ComparedScans = 3;
                in.Lange = Found(2000, 15);
                return in;
            },
            QStringLiteral("Готово. Сравнение сканирований журнала: 3.") },
        { "running: its note, the records' problem (its own full stop kept single), the "
          "camera's change; no verdict yet",
            [] {
                ChartStatusInput in = Scan();
                in.Scan.Note = QStringLiteral("Проба 7");
                // Ends in its own full stop, while the note and the setting's name don't; the text
                // must come out with one stop here, not two.
                in.RecordProblem = QStringLiteral("нет места на диске.");
                // The text uses the second string, the readable name, and not the key "exposure";
                // then come the old value, the new one and the time, 5000 ms as 00:00:05.
                in.ControlChanges = { { QStringLiteral("exposure"), QStringLiteral("Экспозиция"),
                    10, 20, 5000 } };
                in.NormMinutes = 5;
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07 («Проба 7») идёт. Записи не сохраняются: нет "
                           "места на диске. Камера изменила настройку «Экспозиция» во время "
                           "сканирования: 10 → 20 (00:00:05).") },
        { "ended at its limit with a Lange point that meets the norm",
            [] {
                ChartStatusInput in = Ended(ScanEnd::TimeLimit, 120000);
                in.Lange = Found(70000, 695);
                // The norm of 1 minute is 60 s. The point lies past it both by its reading, 70 s,
                // and by interpolation, 69.5 s, so the verdict is a pass.
                in.NormMinutes = 1;
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07: истекло время сканирования (10 мин), "
                           "продолжительность %1. Точка Ланга: 00:01:10, по интерполяции %2. "
                           "Норма 1 мин: соответствует.")
                .arg(TenthsText(1200), TenthsText(695)) },
        { "by a method, each sample's result stands in for the norm's verdict",
            [] {
                ChartStatusInput in = Ended(ScanEnd::TimeLimit, 120000);
                in.Lange = Found(70000, 695);
                in.NormMinutes = 1;
                // The lines carry no final stop, the text adds it. The norm stays set as in the
                // row before, yet its sentence gives way to these lines.
                in.SampleLines = { QStringLiteral("Проба 1: Окисляемость: 1 мин (1,2; 1,1 мин)"),
                    QStringLiteral("Проба 2: Окисляемость: 2 мин (2,0; 2,1 мин)") };
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07: истекло время сканирования (10 мин), "
                           "продолжительность %1. Точка Ланга: 00:01:10, по интерполяции %2. "
                           "Проба 1: Окисляемость: 1 мин (1,2; 1,1 мин). Проба 2: Окисляемость: "
                           "2 мин (2,0; 2,1 мин).")
                .arg(TenthsText(1200), TenthsText(695)) },
        { "a demo scan ended without a point gets no verdict",
            [] {
                ChartStatusInput in = Ended(ScanEnd::Stopped, 30000);
                // Being a demo outweighs the other reason for having no verdict: 30 s watched
                // against a norm of 5 minutes would otherwise be an end before the norm, as in the
                // row about further tubes after the verdict.
                in.Scan.Demo = true;
                in.NormMinutes = 5;
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07: остановлено кнопкой «Закончить "
                           "сканирование», продолжительность %1. Точка Ланга не достигнута. "
                           "Норма 5 мин. Заключение не выносится: демо-камера.")
                .arg(TenthsText(300)) },
        { "a protocol is judged on its last reading, the demo camera's scan aside",
            [] {
                // The input still says a demo scan is running; with ShowsProtocol set, neither the
                // scan's sentence nor the demo's refusal of a verdict may get into the text.
                ChartStatusInput in = Scan();
                in.Scan.Demo = true;
                in.ShowsProtocol = true;
                in.ProtocolNote = QStringLiteral("Протокол /data/protocol.csv.");
                // 600000 ms are exactly the norm's 10 minutes. No Lange point up to the norm is a
                // pass, and the norm itself counts as reached.
                in.ProtocolEndMs = 600000;
                in.NormMinutes = 10;
                return in;
            },
            QStringLiteral("Протокол /data/protocol.csv. Точка Ланга не достигнута. Норма 10 мин: "
                           "соответствует.") },
        { "a protocol without readings proves nothing",
            [] {
                // ProtocolEndMs is left as it is by default, which the text takes as no readings
                // at all, not as a protocol that ended too early.
                ChartStatusInput in;
                in.ShowsProtocol = true;
                in.ProtocolNote = QStringLiteral("Протокол p.csv.");
                in.NormMinutes = 10;
                return in;
            },
            QStringLiteral("Протокол p.csv. Точка Ланга не достигнута. Норма 10 мин. Заключение не "
                           "определено: нет отсчётов.") },
        { "the light, then the standard's closest approach while running",
            [] {
                ChartStatusInput in = Scan();
                in.Lighting.Changed = true;
                in.Lighting.ChangedMs = 40000;
                // Rounded to one decimal and written with a comma: 6.54 becomes 6,5.
                in.Lighting.MaxDeltaE = 6.54;
                in.Standard.Enabled = true;
                // While the scan runs and no match is found, the closest approach is a sentence of
                // its own; after the end the same value moves into brackets behind "не
                // достигнуто".
                in.Match.Closest = DeltaPoint { 20000, 4.2 };
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07 идёт. Освещение изменилось в 00:00:40 "
                           "(ΔE00 = 6,5). Наименьшее ΔE00 к эталону: 4,2 в 00:00:20.") },
        { "the standard's match, and that it decides",
            [] {
                ChartStatusInput in = Ended(ScanEnd::Lange, 60000);
                in.Lange = Found(50000, 496);
                in.Standard.Enabled = true;
                in.Standard.Decides = true;
                in.Match.Found = true;
                // The match has the same times as the Lange point, so one %2 in the expected text
                // serves both sentences.
                in.Match.ReadingMs = 50000;
                in.Match.Tenths = 496;
                in.Match.DeltaE = 2.5;
                in.Match.Closest = DeltaPoint { 50000, 2.5 };
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07: тест Ланга положительный, остановка при "
                           "+Ланга, продолжительность %1. Точка Ланга: 00:00:50, по интерполяции "
                           "%2. Совпадение с эталоном: 00:00:50, по интерполяции %2 (ΔE00 = 2,5). "
                           "Конечную точку определяет эталон.")
                .arg(TenthsText(600), TenthsText(496)) },
        { "the standard not reached by the end; off, it is not said",
            [] {
                ChartStatusInput in = Ended(ScanEnd::CameraOff, 60000);
                in.Standard.Enabled = true;
                in.Match.Closest = DeltaPoint { 20000, 4.2 };
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07: web-камера отключена, продолжительность "
                           "%1. Точка Ланга не достигнута. Совпадение с эталоном не достигнуто "
                           "(наименьшее ΔE00 = 4,2 в 00:00:20).")
                .arg(TenthsText(600)) },
        { "further tubes: a point found while running, the others only once ended",
            [] {
                ChartStatusInput in = Scan();
                // The list starts at tube 2. The second entry, tube 3, has no point yet, and while
                // the scan runs that is not worth a sentence; the next row has the same list after
                // the end and names both.
                in.TubeLange = { Found(30000, 295), LangeTime {} };
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07 идёт. Проба 2: Время Ланга 00:00:30.") },
        { "further tubes after the verdict once ended",
            [] {
                ChartStatusInput in = Ended(ScanEnd::Stopped, 60000);
                in.TubeLange = { Found(30000, 295), LangeTime {} };
                // 60 s were watched of the norm's 120 s and no point came, so neither a pass nor a
                // failure can be said.
                in.NormMinutes = 2;
                return in;
            },
            QStringLiteral(
                "Сканирование от 09:08:07: остановлено кнопкой «Закончить "
                "сканирование», продолжительность %1. Точка Ланга не достигнута. "
                "Норма 2 мин. Заключение не определено: сканирование закончено раньше нормы. "
                "Проба 2: Время Ланга 00:00:30. Проба 3: Точка Ланга не достигнута.")
                .arg(TenthsText(600)) },
        { "a sample past the window is said from its first reading on",
            [] {
                ChartStatusInput in = Scan();
                in.FirstHue = 34;
                in.TubeLange = { LangeTime {}, LangeTime {} };
                // These belong to tubes 2 and 3. The Lange window is 21–29°: 12 lies before it and
                // gets no remark, 30 is just past it and does, like the first tube's 34.
                in.TubeFirstHue = { 12.0, 30.0 };
                in.NormMinutes = 1;
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07 идёт. Проба уже прошла окно Ланга: проверьте "
                           "метку и время добавления реактива. Проба 3 уже прошла окно Ланга: "
                           "проверьте метку и время добавления реактива.") },
        { "and it gets no pass however long it was watched",
            [] {
                ChartStatusInput in = Ended(ScanEnd::TimeLimit, 120000);
                // Two minutes without a point cover the norm of 1 minute, which is a pass in the
                // protocol's row above. A hue already past the window means the point may have
                // come before the first reading, so the pass is withheld.
                in.FirstHue = 34;
                in.NormMinutes = 1;
                return in;
            },
            QStringLiteral(
                "Сканирование от 09:08:07: истекло время сканирования (10 мин), "
                "продолжительность %1. Проба уже прошла окно Ланга: проверьте метку и "
                "время добавления реактива. Норма 1 мин. Заключение не определено: проба прошла "
                "окно Ланга до первого отсчёта.")
                .arg(TenthsText(1200)) },
        { "indistinct cards: the standard's match not judged",
            [] {
                ChartStatusInput in = Ended(ScanEnd::Stopped, 60000);
                in.Standard.Enabled = true;
                // Zero is a real result here, two cards that look the same, and must count as set;
                // a check for a non-zero value would lose the sentence.
                in.Match.IndistinctCards = 0.0;
                return in;
            },
            QStringLiteral("Сканирование от 09:08:07: остановлено кнопкой «Закончить "
                           "сканирование», продолжительность %1. Точка Ланга не достигнута. "
                           "Совпадение с эталоном не оценивается: белый и чёрный эталоны "
                           "неразличимы (ΔE00 = %2).")
                .arg(TenthsText(600), QLocale::system().toString(0.0, 'f', 1)) },
        { "demo material read back gets no verdict, as its report",
            [] {
                ChartStatusInput in;
                in.ShowsProtocol = true;
                in.ProtocolNote = QStringLiteral("Анализ.");
                in.ProtocolEndMs = 30000;
                // The protocol has a demo mark of its own, apart from the scan's, which the
                // protocol row above ignores. Without it the point at 10 s would be judged against
                // 2 minutes.
                in.ProtocolDemo = true;
                in.Lange = Found(10000, 95);
                in.NormMinutes = 2;
                return in;
            },
            QStringLiteral(
                "Анализ. Точка Ланга: 00:00:10, по интерполяции %1. Норма 2 мин. Заключение не "
                "выносится: демо-камера.")
                .arg(TenthsText(95)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string so that a failure prints readable UTF-8 text.
        EXPECT_EQ(ChartStatusText(c.make()).toStdString(), c.said.toStdString());
    }
}

} // namespace
