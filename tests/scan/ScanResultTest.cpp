#include "scan/ScanResult.h"

#include "scan/ScanIni.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

ScanReading At(int64_t ms, int32_t hue360, double hue, bool lange = false)
{
    ScanReading r;
    r.ElapsedMs = ms;
    r.Hue360 = hue360;
    r.Hue = hue;
    r.LangeNow = lange;
    return r;
}

// A tube whose hue crosses the window's edge at exactly seconds after the start.
std::vector<ScanReading> EndAt(int64_t seconds)
{
    return { At(seconds * 1000 - 1000, 20, 20.0), At(seconds * 1000 + 1000, 21, 21.0, true) };
}

// A tube watched from below the window up to seconds without reaching it.
std::vector<ScanReading> WatchedTo(int64_t seconds)
{
    return { At(0, 10, 10.0), At(seconds * 1000, 15, 15.0) };
}

ScanDescription Scan(const char* method, int32_t norm = 0)
{
    ScanDescription d;
    d.Start = QDateTime(QDate(2027, 1, 3), QTime(10, 15, 20));
    d.Passport.Method = QString::fromUtf8(method);
    d.NormMinutes = norm;
    return d;
}

class ScanResultTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString methods = dir.filePath(QStringLiteral("methods.ini"));

    void WriteMethods(const char* text)
    {
        QFile file(methods);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

// A scan without a profile, parallels or a lead keeps its verdict words: the interpolated time
// against the norm; a method profile rounds the time first, as ASTM E29 and the standards do.
TEST_F(ScanResultTest, TheVerdictIsTheToolsWithoutAMethodAndTheMethodsWithOne)
{
    struct Case
    {
        const char* What;
        const char* Method;
        const char* Grade;
        int64_t Seconds;
        const char* Verdict;
        const char* Highest;
    };
    const Case cases[] = {
        { "no profile: 14:40 is below 15", "ГОСТ 5964", "", 880, "не соответствует", "" },
        { "no profile: at the norm", "ГОСТ 5964", "", 900, "соответствует", "" },
        { "the profile rounds 14,67 to 15", "ГОСТ Р 55878-2013", "Экстра", 880,
            "соответствует сорту «Экстра» (не менее 15 мин по ГОСТ Р 55878-2013)",
            "окисляемость отвечает сорту «Экстра»" },
        { "14,48 rounds down, and only the first grade is met", "ГОСТ Р 55878-2013", "Экстра", 869,
            "не соответствует сорту «Экстра» (не менее 15 мин по ГОСТ Р 55878-2013)",
            "окисляемость отвечает сорту «первый»" },
        { "a document's one norm", "IMPCA (ASTM D1363)", "", 3600,
            "соответствует норме (не менее 60 мин по IMPCA)", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ScanDescription d = Scan(c.Method, 15);
        d.Passport.Grade = QString::fromUtf8(c.Grade);
        EXPECT_TRUE(TakeMethod(d, methods, std::nullopt).isEmpty());
        const std::vector<SampleResult> r = ScanResults(d, EndAt(c.Seconds), {});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].Verdict, QString::fromUtf8(c.Verdict));
        EXPECT_EQ(r[0].HighestGrade, QString::fromUtf8(c.Highest));
        EXPECT_EQ(MethodInPlay(d), d.Method.has_value());
    }
}

// Two parallels: four tubes are two samples, each time counted from the reagent's stamp, the
// divergence judged by the lab's limit; the demo camera's samples get no verdict.
TEST_F(ScanResultTest, ParallelsAreGroupedCountedFromTheStampAndJudgedByTheLimit)
{
    WriteMethods("[Лаб]\nСорт «А»=10\nРасхождение=1,0 мин\n");
    ScanDescription d = Scan("Лаб");
    d.Passport.Grade = QStringLiteral("А");
    d.Tubes.resize(3);
    d.ReagentStamp = d.Start.addSecs(-18);
    ASSERT_TRUE(TakeMethod(d, methods, 2).isEmpty());
    ASSERT_TRUE(d.Method);
    EXPECT_EQ(LeadOf(d).Source, LeadSource::Stamp);
    const std::vector<std::vector<ScanReading>> tubes { EndAt(610), EndAt(1200), EndAt(1300) };
    std::vector<SampleResult> r = ScanResults(d, EndAt(600), tubes);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(ParallelTimesText(r[0]), QStringLiteral("10,3; 10,5")) << "618 s and 628 s";
    EXPECT_EQ(r[0].Status, SampleStatus::Accepted);
    EXPECT_EQ(SampleAccepted(r[0]), true);
    EXPECT_EQ(r[0].Result, QStringLiteral("Окисляемость: 10 мин"));
    EXPECT_EQ(r[0].Verdict, QStringLiteral("соответствует сорту «А» (не менее 10 мин по Лаб)"));
    EXPECT_EQ(r[1].Status, SampleStatus::Diverged);
    EXPECT_EQ(SampleAccepted(r[1]), false);
    EXPECT_EQ(r[1].Acceptance,
        QStringLiteral("результат не принят: расхождение параллельных 1,7 мин больше "
                       "допускаемого 1,0 мин — повторите определение"));
    EXPECT_TRUE(r[1].Verdict.isEmpty());

    d.Demo = true;
    r = ScanResults(d, EndAt(600), tubes);
    EXPECT_EQ(r[0].Verdict, QStringLiteral("не выносится: демо-камера"));
    EXPECT_FALSE(r[0].MeetsNorm);
    EXPECT_TRUE(r[0].HighestGrade.isEmpty());
}

// A tube that never reached the end point complies once it was watched to the norm counted from
// the reagent's addition; without the lead the same tube ended before the norm.
TEST_F(ScanResultTest, TheLeadCountsTowardsTheNormOfATubeWithoutItsEndPoint)
{
    ScanDescription plain = Scan("ГОСТ 5964", 15);
    std::vector<SampleResult> r = ScanResults(plain, WatchedTo(850), {});
    EXPECT_EQ(r[0].Verdict, QStringLiteral("не определено: сканирование закончено раньше нормы"));

    ScanDescription led = plain;
    led.ReagentLeadTypedSeconds = 60;
    ASSERT_TRUE(MethodInPlay(led));
    r = ScanResults(led, WatchedTo(850), {});
    EXPECT_EQ(r[0].Status, SampleStatus::AboveNorm);
    EXPECT_EQ(r[0].Result, QStringLiteral("Окисляемость: более 15 мин"));
    EXPECT_EQ(r[0].Verdict, QStringLiteral("соответствует норме (не менее 15 мин)"));

    // a sample past the window at its first reading was never watched
    r = ScanResults(led, { At(0, 34, 34.0), At(900'000, 34, 34.0) }, {});
    EXPECT_EQ(r[0].Status, SampleStatus::NoEndPoint);
}

// methods.ini at the scan's start: a bad value refused in a sentence naming the file, the
// section and the key (the built-in profile stands); the profile's end point and parallels.
TEST_F(ScanResultTest, TheMethodTakenAtTheStartRefusesABadValueAndSetsTheEndPoint)
{
    WriteMethods("[ГОСТ Р 55878-2013]\nПараллельных=5\n"
                 "[По эталону]\nНорма=20\nПараллельных=2\nКонечная точка=эталон\n"
                 "[По карточкам]\nНорма=20\nКонечная точка=окно оттенка по карточкам\n");
    ScanDescription d = Scan("ГОСТ Р 55878-2013");
    d.Standard.Enabled = true;
    d.Standard.Decides = true;
    const QStringList refused = TakeMethod(d, methods, std::nullopt);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(methods)) << refused[0].toStdString();
    EXPECT_TRUE(refused[0].contains(QStringLiteral("[ГОСТ Р 55878-2013]")));
    EXPECT_TRUE(refused[0].contains(QStringLiteral("«Параллельных»")));
    ASSERT_TRUE(d.Method);
    EXPECT_EQ(d.Method->Grades.size(), 3u) << "the built-in profile";
    EXPECT_FALSE(d.Standard.Decides) << "the profile's end point is the hue window";
    EXPECT_EQ(d.Parallels, 1);

    ScanDescription s = Scan("по эталону");
    s.Standard.Enabled = true;
    EXPECT_TRUE(TakeMethod(s, methods, std::nullopt).isEmpty());
    EXPECT_TRUE(s.Standard.Decides);
    EXPECT_EQ(s.Parallels, 2) << "the method's own";
    EXPECT_TRUE(TakeMethod(s, methods, 3).isEmpty());
    EXPECT_EQ(s.Parallels, 3) << "the choice before the method's";

    ScanDescription off = Scan("по эталону");
    TakeMethod(off, methods, std::nullopt);
    EXPECT_FALSE(off.Standard.Decides) << "no standard, no match to decide";

    // the profile's choice stands over photocolorimeter.ini's, either way
    ScanDescription cards = Scan("по карточкам");
    cards.Standard.Enabled = cards.Standard.Decides = true;
    EXPECT_TRUE(TakeMethod(cards, methods, std::nullopt).isEmpty());
    EXPECT_TRUE(cards.Standard.CorrectedDeciding());
    ScanDescription plain = Scan("ГОСТ Р 55878-2013");
    plain.Standard.CardCorrected = true;
    TakeMethod(plain, methods, std::nullopt);
    EXPECT_FALSE(plain.Standard.CardCorrected);
}

// scan.ini: a plain scan's section gains no key; one in play keeps its parallels, its lead and
// each sample's result, and reads back to the same results.
TEST_F(ScanResultTest, ScanIniKeepsTheResultOnlyWhereItIsInPlay)
{
    const auto sectionText
        = [&](const ScanDescription& d, const std::vector<std::vector<ScanReading>>& tubes) {
              QFile::remove(ScanIniPath(dir.path()));
              const QString section = WriteScanStart(dir.path(), d, QStringLiteral("p"));
              WriteScanEnd(dir.path(), section, d, ScanEnd::Lange, 3'700'000, EndAt(3600),
                  ScanEndDetails { {}, {}, {}, true, tubes });
              QFile file(ScanIniPath(dir.path()));
              EXPECT_TRUE(file.open(QIODevice::ReadOnly));
              return QString::fromUtf8(file.readAll());
          };
    ScanDescription plain = Scan("ГОСТ 5964", 15);
    const QString text = sectionText(plain, {});
    for (const char* key : { "Parallels=", "ReagentLead", "Result1", "Times1", "Status1" })
        EXPECT_FALSE(text.contains(QLatin1String(key))) << key;

    // a document's one norm, so the verdict stands on the method alone
    ScanDescription d = Scan("IMPCA (ASTM D1363)");
    d.Tubes.resize(1);
    d.ReagentStamp = d.Start.addMSecs(-18'300);
    TakeMethod(d, methods, 2);
    const QString kept = sectionText(d, { EndAt(3612) });
    for (const char* line :
        { "Parallels=2\r\n", "ReagentLead=18.3\r\n", "ReagentAdded=2027-01-03T10:15:01.700\r\n",
            "Result1=60\r\n", "Times1=60,3; 60,5\r\n", "Mean1=60,4\r\n", "Status1=not_judged\r\n",
            "Verdict1=соответствует норме (не менее 60 мин по IMPCA)\r\n" })
        EXPECT_TRUE(kept.contains(QString::fromUtf8(line))) << line << "\n" << kept.toStdString();

    const std::vector<ScanIniSection> read = ReadScanIni(dir.path());
    ASSERT_EQ(read.size(), 1u);
    ScanDescription back = DescriptionOf(read[0], dir.path());
    FindScanMethod(back, methods);
    EXPECT_EQ(back.Parallels, 2);
    EXPECT_EQ(LeadOf(back).Tenths, 183);
    EXPECT_EQ(ReagentLeadText(LeadOf(back), back.Start),
        QStringLiteral("Реактив добавлен 10:15:01, сканирование начато 10:15:20 (через 18 с)"));
    const auto again = ScanResults(back, EndAt(3600), { EndAt(3612) });
    const auto first = ScanResults(d, EndAt(3600), { EndAt(3612) });
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(again[0].Result, first[0].Result);
    EXPECT_EQ(again[0].Verdict, first[0].Verdict);
}

} // namespace
