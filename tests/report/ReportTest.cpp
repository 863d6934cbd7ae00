// The report on its own: made from plain values with no window and no widgets linked.
#include "common/PdfText.h"
#include "common/TestFiles.h"
#include "report/ChartLook.h"
#include "report/ReportChart.h"
#include "report/ScanReport.h"
#include "scan/ProtocolFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanResult.h"
#include "scan/TimeText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <map>

namespace {

// Values on both sides of a step show that a scale's top still belongs to it: 0.5 keeps the
// half-minute scale and 0.51 moves to 1 minute, 240 keeps 240 and 240.1 moves to 300.
TEST(ChartAxes, TheTimeScaleIsTheSmallestThatHoldsTheTime)
{
    const struct
    {
        // Minutes is the time to be held, Top the end of the axis and Step the distance of its
        // ticks, all in minutes; Decimals is 1 where the step is a fraction of a minute.
        double Minutes, Top, Step;
        int Decimals;
    } cases[] = {
        { 0, 0.5, 0.1, 1 },
        { 0.5, 0.5, 0.1, 1 },
        { 0.51, 1, 0.2, 1 },
        { 7.83, 10, 2, 0 },
        { 44, 45, 5, 0 },
        { 240, 240, 30, 0 },
        { 240.1, 300, 60, 0 },
        { 361, 420, 60, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Minutes);
        const TimeScale s = TimeScaleFor(c.Minutes);
        // Exact comparison of doubles: the scale has to give the table's very values, with no
        // error left from multiplying or adding steps.
        EXPECT_EQ(s.Top, c.Top);
        EXPECT_EQ(s.Step, c.Step);
        EXPECT_EQ(s.Decimals(), c.Decimals);
    }
}

// One range is widened through the whole test, so the calls to Take depend on their order. Take
// answers whether the range had to grow.
TEST(ChartAxes, TheHueRangeGrowsInStepsWithAMarginUpToHalfACircle)
{
    HueRange range;
    EXPECT_EQ(range.Low(), -40);
    EXPECT_EQ(range.High(), 60);
    // The margin of 5 is asked for when a value falls outside, not when it merely comes near: 60
    // on the edge changes nothing, 61 does.
    EXPECT_FALSE(range.Take(60)) << "an edge is inside";
    EXPECT_FALSE(range.Take(-40));
    EXPECT_EQ(range.TickStep(), 10);
    EXPECT_TRUE(range.Take(61));
    EXPECT_EQ(range.High(), 80) << "61 + 5 rounded up to a step of 20";
    EXPECT_EQ(range.TickStep(), 10) << "120 degrees";
    // -41 with its margin is -46, rounded outwards to the step of 20 gives -60. The range then
    // spans 140 degrees, too many for ticks of 10.
    EXPECT_TRUE(range.Take(-41));
    EXPECT_EQ(range.Low(), -60);
    EXPECT_EQ(range.TickStep(), 30) << "140 degrees";
    // 178 + 5 = 183 would round up to 200; the limit of 180 cuts it off. -179 meets the same limit
    // on the other side.
    EXPECT_TRUE(range.Take(178));
    EXPECT_EQ(range.High(), 180) << "never past half a circle";
    EXPECT_TRUE(range.Take(-179));
    EXPECT_EQ(range.Low(), -180);
    EXPECT_EQ(range.High(), 180);
}

// The form of a label follows from the scale and not from the time itself, so the labels along one
// axis look alike. Hours appear once the scale is made for more than 60 minutes.
TEST(ChartAxes, TimeLabelsAreMinutesAndSecondsAndHoursPastAnHour)
{
    const TimeScale hour = TimeScaleFor(60);
    const TimeScale longer = TimeScaleFor(61);
    EXPECT_EQ(TimeTickText(0, hour), QStringLiteral("00:00"));
    // Times are in minutes: 0.1 is 6 seconds.
    EXPECT_EQ(TimeTickText(0.1, TimeScaleFor(0.5)), QStringLiteral("00:06"));
    EXPECT_EQ(TimeTickText(7.5, hour), QStringLiteral("07:30"));
    EXPECT_EQ(TimeTickText(60, hour), QStringLiteral("60:00")) << "the hour itself, on its axis";
    EXPECT_EQ(TimeAxisTitle(hour), QStringLiteral("Время от старта, мм:сс"));
    EXPECT_EQ(TimeTickText(90, longer), QStringLiteral("01:30:00"));
    EXPECT_EQ(TimeAxisTitle(longer), QStringLiteral("Время от старта, чч:мм:сс"));
    // Labels 40 wide on a plot 300 wide: ten steps of 30 leave room for each; twenty don't.
    EXPECT_EQ(TimeLabelEvery(TimeScaleFor(5), 300, 40), 1);
    // The one-minute scale has five steps of 0.2, here 20 wide each. Two steps give 40, just the
    // label's width with no gap, so one label in three remains.
    EXPECT_EQ(TimeLabelEvery(TimeScaleFor(1), 100, 40), 3);
}

// One reading a second; the hue of the first at or above 21 is the Lange reading.
std::vector<ScanReading> Readings(const std::vector<int>& hues)
{
    // The hues are given signed, in whole degrees, and their number sets the scan's length: n hues
    // last n - 1 seconds.
    std::vector<ScanReading> readings;
    bool found = false;
    for (size_t i = 0; i < hues.size(); ++i) {
        ScanReading r;
        r.ElapsedMs = int64_t(i) * 1000;
        // The full-circle hue runs from 0, so -10 is stored as 350. The signed Hue is not set
        // here; a test that needs it fills it in itself.
        r.Hue360 = hues[i] < 0 ? hues[i] + 360 : hues[i];
        // Green rises by one a reading, which makes the table's rows tell apart, and red stays at
        // 200, a level line on the chart. The cast holds for up to 196 readings; the longest scan
        // made here has 120.
        r.Sample = { 200, uint8_t(60 + i), 120 };
        r.White = { 231, 230, 229 };
        r.Black = { 10, 11, 12 };
        // Whole hues of 21 to 29 lie in the window, and the first of them is marked. Hues that
        // jump across it, such as 17 and then 40, leave the scan without a mark.
        r.LangeNow = !found && hues[i] > 20 && hues[i] < 30;
        found = found || r.LangeNow;
        readings.push_back(r);
    }
    return readings;
}

// The base of the report tests: a scan without a norm, with one tube and the note "Проба 7". Tests
// add what they are about before making the report.
ScanReportInput Input(const std::vector<int>& hues)
{
    ScanReportInput input;
    input.Description.Start = QDateTime(QDate(2024, 5, 6), QTime(9, 8, 7));
    // Agrees with the spacing of a second that Readings gives.
    input.Description.PeriodSeconds = 1;
    input.Description.Note = QStringLiteral("Проба 7");
    input.Readings = Readings(hues);
    // back() on an empty vector is undefined, and the test of a scan without readings does pass an
    // empty list.
    input.EndElapsedMs = input.Readings.empty() ? 0 : input.Readings.back().ElapsedMs;
    return input;
}

// Makes the PDF, writes it and reads its text back, so the tests see what a reader of the file
// would. The fixed name means that a second call in the same folder replaces the first report, and
// that a test can open the file with another tool afterwards.
QString ReportText(const ScanReportInput& input, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    WriteAll(path, ReportPdf(input));
    return PdfText(path);
}

// Text that is found in the PDF is real text there, not a picture of letters, and that holds for
// the chart's labels too.
TEST(ReportPdf, TheChartIsTextWithItsAxesLegendAndLangeLabel)
{
    QTemporaryDir dir;
    const ScanReportInput input = Input({ -10, 17, 25, 40 });
    // The interpolated time is taken from FindLangeTime, so this test checks that the report
    // prints it, not how it is worked out.
    const LangeTime lange = FindLangeTime(input.Readings);
    ASSERT_TRUE(lange.Found);
    const QString text = ReportText(input, dir);
    ASSERT_FALSE(text.isEmpty());
    // The line breaks in the items are part of the check: they show labels standing in a row or
    // one below the other. The scan lasts 3 s, or 0.05 minutes, which gets the half-minute scale
    // with a label every 6 s from 00:00 to 00:30; the levels go from 0 to 255 in steps of 51.
    for (const QString& item : { QStringLiteral("Тест Ланга: отчёт сканирования"),
             QStringLiteral("Примечание: Проба 7"), QStringLiteral("Время от старта, мм:сс"),
             QStringLiteral("Оттенок\nпробы,\n°"), QStringLiteral("Уровень"),
             QStringLiteral("Зона Ланга 21–29° Оттенок пробы R G B Белый Чёрный"),
             QStringLiteral("Точка Ланга: 00:00:02\nпо интерполяции: ") + TenthsText(lange.Tenths),
             QStringLiteral("\n00:00 00:06 00:12 00:18 00:24 00:30\n"),
             QStringLiteral("\n-40\n-30\n"), QStringLiteral("\n0\n51\n102\n153\n204\n255\n"),
             QStringLiteral("стр. 1 из 1") })
        EXPECT_TRUE(text.contains(item)) << item.toStdString() << "\n" << text.toStdString();
}

// Checks the rows that TubeRows makes first, and then that the same values reach the PDF's head,
// its legend and its table of readings.
TEST(ReportPdf, SeveralTubesGetTheirTableInTheHeadAHueColumnEachAndTheirCurvesNamed)
{
    QTemporaryDir dir;
    const QString one = ReportText(Input({ -10, 17, 25, 40 }), dir);
    EXPECT_FALSE(one.contains(QStringLiteral("Проба 1"))) << "one tube: no table, no names";
    EXPECT_FALSE(one.contains(QStringLiteral("По интерполяции")));

    ScanReportInput input = Input({ -10, 17, 25, 40 });
    input.NormMinutes = 1;
    input.Description.Passport.Id = QStringLiteral("М-1");
    input.Description.Passport.Batch = QStringLiteral("П-7");
    // Tube 2 has its own code but no batch and tube 3 has neither; what is empty is filled from
    // the scan's passport, М-1 and П-7.
    input.Description.Tubes = { ExtraTube { { 24, 176 }, QStringLiteral("М-2"), QString() },
        ExtraTube { { 64, 176 }, QString(), QString() } };
    // Entry i belongs to tube i + 2. Tube 2 starts inside the window at 25, so its time is
    // 00:00:00; tube 3 stays below zero and gets no point.
    input.TubeReadings = { Readings({ 25, 30, 35, 40 }), Readings({ -30, -20, -15, -12 }) };
    const LangeTime second = FindLangeTime(input.TubeReadings[0]);
    ASSERT_TRUE(second.Found);
    const std::vector<TubeRow> rows = TubeRows(input);
    // Tube 1 has a row too, so two further tubes make three. An ASSERT, because the rows are
    // indexed right below.
    ASSERT_EQ(rows.size(), 3u);
    const struct
    {
        const char* name;
        const char* id;
        const char* batch;
        const char* reading;
    } expected[]
        = { { "Проба 1", "М-1", "П-7", "00:00:02" }, { "Проба 2", "М-2", "П-7", "00:00:00" },
              { "Проба 3", "М-1", "П-7", "Точка Ланга не достигнута" } };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].Name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(rows[i].Id, QString::fromUtf8(expected[i].id)) << "its own code, else the scan's";
        EXPECT_EQ(rows[i].Batch, QString::fromUtf8(expected[i].batch));
        EXPECT_EQ(rows[i].LangeReading, QString::fromUtf8(expected[i].reading));
    }
    EXPECT_EQ(rows[1].LangeInterpolated, TenthsText(second.Tenths));
    EXPECT_EQ(rows[2].LangeInterpolated, QStringLiteral("—"));
    // Each judged against the scan's norm of a minute as tube 1 is.
    EXPECT_EQ(rows[0].Verdict, rows[1].Verdict);
    // Tubes 1 and 2 have their points at 2 s and 0 s, both short of the norm; tube 3 has none in a
    // scan that ended after 3 s, which is a different verdict.
    EXPECT_NE(rows[2].Verdict, rows[1].Verdict);

    const QString text = ReportText(input, dir);
    // In the first row tube 1 has hue 350, tube 2 has 25 with its mark and tube 3 has 330, which
    // is -30 on the full circle. In the third row the mark stands by tube 1's 25, and the others
    // follow with 35 and 345.
    for (const QString& item :
        { QStringLiteral("Проба Шифр пробы Партия Время Ланга По интерполяции Заключение"),
            QStringLiteral("Проба 3 М-1 П-7 Точка Ланга не"),
            QStringLiteral("Зона Ланга 21–29° Проба 1 Проба 2 Проба 3 R G B Белый Чёрный"),
            // Too wide for titles on one line, the table sets them on two; R, G and B unpadded,
            // each further tube's end point marked in its own column.
            QStringLiteral("Оттенок, °\nИндекс\n|R−G|/B×100 Ланга\nОттенок\n2, °\nОттенок\n3, °\n"),
            QStringLiteral("\n1 00:00:00 0.000 200 60 120 350 0 25 Л 330\n"),
            QStringLiteral("\n3 00:00:02 2.000 200 62 120 25 0 Ланга 35 345\n") })
        EXPECT_TRUE(text.contains(item)) << item.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("Проба 2 М-2 П-7 00:00:00 ") + TenthsText(second.Tenths)));
}

TEST(ReportPdf, WithoutALangePointTheChartHasNoLabelAndALongScanGoesOnOverPages)
{
    QTemporaryDir dir;
    // A constant 5 stays below the window. 120 readings end at 119 s, so the axis goes up to
    // 02:00, and the table needs two more pages; its last row is number 120 at 00:01:59.
    const QString text = ReportText(Input(std::vector<int>(120, 5)), dir);
    EXPECT_TRUE(text.contains(QStringLiteral("Точка Ланга не достигнута")));
    EXPECT_FALSE(text.contains(QStringLiteral("по интерполяции:")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n00:00 00:30 01:00 01:30 02:00\n")))
        << "two minutes";
    EXPECT_TRUE(text.contains(QStringLiteral("стр. 3 из 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n120 00:01:59 ")));
}

// A rehearsal on the demo camera: named in Russian, judged by nobody, marked on every page.
TEST(ReportPdf, ADemoScanGetsNoVerdictAndEveryPageSaysItIsNoMeasurement)
{
    QTemporaryDir dir;
    ScanReportInput input = Input(std::vector<int>(120, 5));
    // The last reading becomes a Lange point at 119 s, past the norm of 1 minute. An ordinary scan
    // would pass with it, so a missing verdict can come only from the demo flag.
    input.Readings.back().Hue360 = 25;
    input.Readings.back().LangeNow = true;
    input.Description.Demo = true;
    input.Description.CameraSource = QStringLiteral("the demo camera");
    input.NormMinutes = 1;
    const QString text = ReportText(input, dir);
    EXPECT_TRUE(text.contains(QStringLiteral("Источник камеры: демо-камера")));
    EXPECT_FALSE(text.contains(QStringLiteral("demo camera")));
    EXPECT_TRUE(text.contains(QStringLiteral("Заключение: не выносится: демо-камера")));
    EXPECT_FALSE(text.contains(QStringLiteral("Заключение: соответствует")));
    // The extracted text has a form feed at the end of a page; skipping empty parts drops the
    // piece after the last one.
    const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 3) << text.toStdString();
    // A count of exactly one also catches a mark set twice on a page.
    for (const QString& page : pages)
        EXPECT_EQ(page.count(QStringLiteral("ДЕМО — не измерение")), 1) << page.toStdString();

    // The same input without the flag shows that the mark depends on it and not on the camera's
    // name, which is left in place.
    input.Description.Demo = false;
    EXPECT_FALSE(ReportText(input, dir).contains(QStringLiteral("ДЕМО")));
}

// A scan judged by a method gets its result first, under the title: each sample in minutes, its
// parallels, the verdict by grade, the temperature and from when the time counts; a scan judged
// as it always was gets no such block.
TEST(ReportPdf, TheMethodsResultComesFirstUnderTheTitle)
{
    QTemporaryDir dir;
    // the tubes cross the window's edge at 875 s and 895 s, 18 s after the reagent: 893 s and
    // 913 s, whose mean of 15,05 min is 15 whole minutes, the grade's norm
    std::vector<int> hues(100, 10);
    ScanReportInput input = Input(hues);
    // Input made the readings a second apart; ten seconds apart, the hundred of them reach 990 s,
    // far enough for a norm of 15 minutes.
    for (size_t i = 0; i < input.Readings.size(); ++i)
        input.Readings[i].ElapsedMs = int64_t(i) * 10'000;
    // Puts the window's edge halfway between two readings: 20 at one and 21 at the next. With at =
    // 88 these are 870 s and 880 s, so the crossing is at 875 s. It writes to at - 1 as well, so
    // at must not be 0.
    const auto crossAt = [](std::vector<ScanReading>& readings, size_t at) {
        readings[at - 1].Hue360 = 20;
        readings[at - 1].Hue = 20;
        readings[at].Hue360 = 21;
        readings[at].Hue = 21;
        readings[at].LangeNow = true;
    };
    // Readings fills in the full-circle hue alone; the signed one is set here for the whole scan,
    // so that both agree before crossAt changes them.
    for (ScanReading& r : input.Readings)
        r.Hue = r.Hue360;
    // Copied before the first tube gets its crossing; taken later, the second tube would have two
    // crossings and two marked readings.
    std::vector<ScanReading> tube = input.Readings;
    crossAt(input.Readings, 88);
    crossAt(tube, 90);
    // Input worked this out from the old spacing, as 99 s, so it has to be set again after the
    // times were stretched.
    input.EndElapsedMs = input.Readings.back().ElapsedMs;
    input.NormMinutes = 15;
    // The control: the same readings and norm with no method give no result block.
    const QString plain = ReportText(input, dir);
    EXPECT_FALSE(plain.contains(QStringLiteral("Окисляемость"))) << "judged as it always was";

    ScanDescription& d = input.Description;
    d.Passport.Method = QStringLiteral("ГОСТ Р 55878-2013");
    d.Passport.Grade = QStringLiteral("Экстра");
    d.Passport.Id = QStringLiteral("7");
    d.Passport.TemperatureTenths = 205;
    d.Tubes.push_back(ExtraTube { { 24, 176 }, {}, {} });
    input.TubeReadings = { tube };
    d.ReagentStamp = d.Start.addSecs(-18);
    // Called once the method, grade, tubes and reagent's time are in the description. The 2 makes
    // the two tubes parallels of a single sample, so the report has one result for both.
    TakeMethod(d, QString(), 2);
    const QString text = ReportText(input, dir);
    const qsizetype result = text.indexOf(QStringLiteral("Проба 1: Окисляемость: 15 мин (шифр 7)"));
    // indexOf gives -1 for missing text, which would pass the comparison with the position of the
    // details below; the test stops here instead.
    ASSERT_GE(result, 0) << text.toStdString();
    EXPECT_GT(result, text.indexOf(QString::fromUtf8(kReportTitle)));
    EXPECT_LT(result, text.indexOf(QStringLiteral("Примечание:"))) << "before the details";
    // 893 s is 14.88 minutes and 913 s is 15.22, shown as 14,9 and 15,2; they lie 20 s apart,
    // shown as 0,3 minutes. simplified() turns line breaks into spaces, so a sentence is found
    // wherever the PDF wraps it.
    for (const char* line : {
             "Параллельные определения: 14,9; 15,2 мин (пробирки 1–2); среднее 15,0 мин",
             "Расхождение: расхождение параллельных 0,3 мин, допускаемое: не задано в методике",
             "Вывод: соответствует сорту «Экстра» (не менее 15 мин по ГОСТ Р 55878-2013); "
             "окисляемость отвечает сорту «Экстра»",
             "Методика: ГОСТ Р 55878-2013 (метод испытания ГОСТ 32036-2013, п. 6.6)",
             "Температура: Температура 20,5 °C (допуск к 20 °C: не задано в методике)",
             "Отсчёт времени: Реактив добавлен 09:07:49, сканирование начато 09:08:07 (через 18 с)",
         })
        EXPECT_TRUE(text.simplified().contains(QString::fromUtf8(line))) << line;
    // 880 s, the first tube's marked reading counted from the scan's start. The 18 s since the
    // reagent enter the method's result but not this time.
    EXPECT_TRUE(text.contains(QStringLiteral("00:14:40"))) << "HH:mm:ss stays in the details";
    // the details name the method's norm and leave the verdict to the block, the tubes' too
    for (const char* line : { "Норма: 15 мин (сорт «Экстра», ГОСТ Р 55878-2013)",
             "Заключение: по методике: см. «Вывод» пробы 1" })
        EXPECT_TRUE(text.simplified().contains(QString::fromUtf8(line))) << line;
    for (const TubeRow& row : TubeRows(input))
        EXPECT_EQ(row.Verdict, QStringLiteral("по методике: см. «Вывод» пробы 1"));
    // Tube 1 alone, at 14,9 minutes, is below the norm of 15. A verdict given tube by tube would
    // fail it, although the sample's mean passes.
    EXPECT_FALSE(text.contains(QStringLiteral("не соответствует")));
}

// The frame of the finding reading goes into the report whole, with the sample's patch beside
// it: two pictures, the frame at its own size and the 16 x 16 block the reading took.
// Six tubes and the standard make the head long: the picture goes to the top of the second
// page, whole, instead of over the first page's footer or shrunk under its patch; one tube
// keeps it on the first.
TEST(ReportPdf, APictureWithoutRoomUnderTheChartOpensTheSecondPage)
{
    // The number of further tubes, so the reports have one, three and six tubes in all.
    for (const size_t tubes : { size_t(0), size_t(2), size_t(5) }) {
        SCOPED_TRACE(tubes);
        QTemporaryDir dir;
        ScanReportInput input = Input({ 10, 17, 25, 40 });
        input.Description.Preview = QSize(320, 240);
        input.Description.Standard.Enabled = true;
        input.Description.Passport.Id = QStringLiteral("М-1");
        for (ScanReading& r : input.Readings)
            r.Markers = { { 150, 110 }, { 40, 110 }, { 260, 110 } };
        for (size_t i = 0; i < tubes; ++i) {
            // The tubes stand 40 apart in a row, from 24 to 184, inside the preview's width of
            // 320.
            input.Description.Tubes.push_back(ExtraTube { { 24 + 40 * int(i), 176 }, {}, {} });
            input.TubeReadings.push_back(Readings({ 12, 18, 24, 30 }));
        }
        input.Picture = QImage(640, 480, QImage::Format_BGR888);
        input.Picture.fill(QColor(90, 60, 40));
        input.PictureIsFinding = true;
        const QStringList pages = ReportText(input, dir).split(u'\f', Qt::SkipEmptyParts);
        // Stops before pages[1] is read, which does not exist in a report of one page.
        ASSERT_GE(pages.size(), 2);
        const QString caption = QStringLiteral("Кадр отсчёта Ланга, 00:00:02");
        // Page one has the caption just for the single tube and page two just for the others, so
        // the picture is neither missing nor printed twice on these pages.
        EXPECT_EQ(pages[0].contains(caption), tubes == 0) << pages[0].toStdString();
        EXPECT_EQ(pages[1].contains(caption), tubes != 0) << pages[1].toStdString();
        EXPECT_TRUE(pages.last().contains(QStringLiteral("Проверил:")));
    }
}

TEST(ReportPdf, CarriesTheFindingsFrameAndTheSamplePatch)
{
    QTemporaryDir dir;
    ScanReportInput input = Input({ 10, 17, 25, 40 });
    input.Description.Preview = QSize(320, 240);
    for (ScanReading& r : input.Readings)
        r.Markers = { { 150, 110 }, { 40, 110 }, { 260, 110 } };
    input.Picture = QImage(640, 480, QImage::Format_BGR888);
    input.Picture.fill(QColor(90, 60, 40));
    input.PictureIsFinding = true;
    // PictureReading gives the index of the reading the picture belongs to: with hues 10, 17, 25,
    // 40 the finding is reading 2, at 2 s.
    ASSERT_EQ(PictureReading(input), std::optional<size_t>(2));
    const QString text = ReportText(input, dir);
    EXPECT_TRUE(text.contains(QStringLiteral("Кадр отсчёта Ланга, 00:00:02")))
        << text.toStdString();
    // pdfimages, one of the Poppler tools, lists the images stored in a PDF with their width and
    // height, which the extracted text can't show. It must be installed where the test runs.
    QProcess tool;
    tool.start(QStringLiteral("pdfimages"),
        { QStringLiteral("-list"), dir.filePath(QStringLiteral("report.pdf")) });
    // Also false when the tool could not be started, so a missing tool is a failure here and not
    // an empty list further down.
    ASSERT_TRUE(tool.waitForFinished(30000));
    // The list pads its columns with runs of spaces; made single, width and height can be looked
    // for as " 640 480 ". These are the stored pixels, so a frame scaled down before storing would
    // not be found.
    const QString list
        = QString::fromUtf8(tool.readAllStandardOutput())
              .replace(QRegularExpression(QStringLiteral(" +")), QStringLiteral(" "));
    EXPECT_TRUE(list.contains(QStringLiteral(" 640 480 "))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral(" 16 16 "))) << list.toStdString();

    // The same picture, now said not to be the finding's: it is put down to the last reading,
    // index 3 at 3 s, and the caption changes with it.
    input.PictureIsFinding = false;
    EXPECT_EQ(PictureReading(input), std::optional<size_t>(3)) << "the last reading's frame";
    EXPECT_TRUE(
        ReportText(input, dir)
            .contains(QStringLiteral("Кадр последнего отсчёта, 00:00:03 (точки Ланга нет)")));
}

// Pixels of the chart drawn into an image close to a colour.
int CountNear(const QImage& image, QColor colour)
{
    // The three channels' differences are added up and must stay below 12, which lets slight
    // rounding through but not pixels blended half with the background.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                < 12)
                ++n;
        }
    return n;
}

// The chart with no norm and no light change, the plain picture that other tests compare theirs
// with.
QImage Chart(const std::vector<ScanReading>& readings)
{
    QImage image(1020, 540, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The chart is laid out as 510 x 270 and drawn at twice that, so pixel counts and heights in
    // these tests are in the doubled size, out of 1020 x 540.
    p.scale(2, 2);
    PaintReportChart(p, QRectF(0, 0, 510, 270), readings);
    return image;
}

TEST(ReportChart, TheLevelsHaveTheirOwnPlotBelowTheHueAndTheNormALineAcrossBoth)
{
    const std::vector<ScanReading> readings = Readings({ -10, 17, 25, 40 });
    QImage withNorm(1020, 540, QImage::Format_RGB32);
    withNorm.fill(Qt::white);
    {
        // The painter has a block of its own, so painting has ended before the image is read.
        QPainter p(&withNorm);
        p.scale(2, 2);
        // The last argument is the norm in minutes.
        PaintReportChart(p, QRectF(0, 0, 510, 270), readings, true, 1);
    }
    const QImage without = Chart(readings);
    // What the norm adds: a line standing from the hue plot's top to the levels' bottom.
    std::vector<int> top(size_t(withNorm.width()), withNorm.height()), bottom(top.size(), -1);
    for (int y = 0; y < withNorm.height(); ++y)
        for (int x = 0; x < withNorm.width(); ++x)
            if (withNorm.pixel(x, y) != without.pixel(x, y)) {
                top[size_t(x)] = std::min(top[size_t(x)], y);
                bottom[size_t(x)] = std::max(bottom[size_t(x)], y);
            }
    int tallest = 0;
    // A column where the images agree keeps its starting values, 540 and -1. That gives -541 and
    // can't raise the maximum, so unchanged columns need no check.
    for (size_t x = 0; x < top.size(); ++x)
        tallest = std::max(tallest, bottom[x] - top[x]);
    EXPECT_GT(tallest, 300) << "of 540";
    EXPECT_EQ(CountNear(without, ChartColours::kNorm), 0);
    // The R trace (200 throughout) lies wholly below the hue line, legends aside.
    int hueBottom = 0;
    int redTop = withNorm.height();
    // Stops at 440 of 540, above the legend at the bottom, whose samples have the same colours as
    // the curves.
    for (int y = 0; y < 440; ++y)
        for (int x = 0; x < withNorm.width(); ++x) {
            // One pixel cut out as an image of its own, so that CountNear and its tolerance decide
            // about single pixels too.
            const QImage pixel = without.copy(x, y, 1, 1);
            if (CountNear(pixel, ChartColours::kHue) > 0)
                hueBottom = std::max(hueBottom, y);
            if (CountNear(pixel, ChartColours::kChannels[0]) > 0)
                redTop = std::min(redTop, y);
        }
    // y grows downwards: the hue line's lowest pixel must have a smaller y than the red trace's
    // highest.
    EXPECT_LT(hueBottom, redTop);
}

TEST(ReportChart, DrawsTheHueLineTheBandAndThePointOnlyWhenThereIsOne)
{
    const QImage lange = Chart(Readings({ -10, 17, 25, 40 }));
    // Ends at 10, short of the window. The band and the hue line must still be there, and nothing
    // in the Lange point's colour, neither point nor label.
    const QImage none = Chart(Readings({ 0, 5, 10 }));
    const QColor band(252, 201, 197); // the band's shade over white
    EXPECT_GT(CountNear(lange, ChartColours::kHue), 50);
    EXPECT_GT(CountNear(none, ChartColours::kHue), 50);
    EXPECT_GT(CountNear(lange, band), 10000);
    EXPECT_GT(CountNear(none, band), 10000);
    EXPECT_GT(CountNear(lange, ChartColours::kLange), 100) << "the point, its line and label";
    EXPECT_EQ(CountNear(none, ChartColours::kLange), 0);
}

TEST(ReportFile, TwoScansStartedInOneSecondKeepBothReports)
{
    QTemporaryDir dir;
    // The 600 ms must be cut off and not rounded: the file is named 09-08-07, not 09-08-08.
    const QDateTime start(QDate(2024, 5, 6), QTime(9, 8, 7, 600));
    const QString first = WriteReportFile(dir.path(), start, "first");
    // The name is taken by now, so the second report gets " (2)"; reading both files back shows
    // that the first was not overwritten.
    const QString second = WriteReportFile(dir.path(), start, "second");
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Отчёт 09-08-07.pdf"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Отчёт 09-08-07 (2).pdf"));
    EXPECT_EQ(ReadAll(first), "first");
    EXPECT_EQ(ReadAll(second), "second");
}

// The protocol's digest is taken as the records are written: from the real scan folder,
// never through a link, only from a regular file of a protocol's size, and never waiting.
TEST(ProtocolDigest, OnlyARealProtocolInARealFolderIsDigested)
{
    QTemporaryDir dir;
    const QByteArray protocol = "note\r\nTime;R\r\n00:00:01;1\r\n";
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    // A genuine protocol outside the scan folders. The links further down lead to it, so refusing
    // them can't be put down to bad contents.
    WriteAll(elsewhere + QStringLiteral("/protocol.csv"), protocol);
    const QString isLink = QStringLiteral("символическая ссылка");
    const struct
    {
        const char* name;
        // Puts one thing, or nothing, in the protocol's place in a new folder. The ASSERT macros
        // inside need a function returning void, and they leave the lambda alone, not the test.
        std::function<void(const QString& scanDir)> plant;
        ProtocolDigest::State state;
        QString problem;
    } cases[] = {
        { "regular", [&](const QString& d) { WriteAll(d + "/protocol.csv", protocol); },
            ProtocolDigest::State::Read, {} },
        { "none", [](const QString&) {}, ProtocolDigest::State::Absent, {} },
        { "fifo",
            [](const QString& d) {
                // Opening a FIFO for reading normally waits for a writer, and there is none; a
                // digest that opened it that way would hang the test instead of failing it.
                ASSERT_EQ(mkfifo(QFile::encodeName(d + "/protocol.csv").constData(), 0644), 0);
            },
            ProtocolDigest::State::Unreadable, QStringLiteral("канал (FIFO), а не файл") },
        { "link to /dev/zero",
            [](const QString& d) { ASSERT_TRUE(QFile::link("/dev/zero", d + "/protocol.csv")); },
            ProtocolDigest::State::Unreadable, isLink },
        { "link to a protocol",
            [&](const QString& d) {
                ASSERT_TRUE(QFile::link(elsewhere + "/protocol.csv", d + "/protocol.csv"));
            },
            ProtocolDigest::State::Unreadable, isLink },
        { "larger than a protocol",
            [](const QString& d) {
                QFile f(d + "/protocol.csv");
                // One byte over the limit. resize sets the length without writing contents, so the
                // test need not produce 64 MiB of data.
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(kMaxProtocolSize + 1));
            },
            ProtocolDigest::State::Unreadable, QStringLiteral("файл больше 64 МиБ") },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new numbered folder for each case, so nothing planted earlier is left in it.
        const QString scanDir = dir.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkdir(scanDir));
        c.plant(scanDir);
        const ProtocolDigest digest = DigestProtocol(scanDir);
        EXPECT_EQ(digest.Is, c.state);
        EXPECT_EQ(digest.Problem, c.problem);
        if (c.state == ProtocolDigest::State::Read) {
            // The digest is taken over the file's bytes as they are, with note, header and CRLF
            // line ends, and given in hex.
            EXPECT_EQ(digest.Sha256Hex,
                QCryptographicHash::hash(protocol, QCryptographicHash::Sha256).toHex());
        }
    }

    // A scan folder that is a link certifies nothing in its target.
    const QString linked = dir.filePath(QStringLiteral("linked"));
    // Here the file itself is regular and a protocol, and the link is one level higher, at the
    // scan folder; it is refused for the same reason and leaves no digest.
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    const ProtocolDigest digest = DigestProtocol(linked);
    EXPECT_EQ(digest.Is, ProtocolDigest::State::Unreadable);
    EXPECT_EQ(digest.Problem, isLink);
    EXPECT_TRUE(digest.Sha256Hex.isEmpty());
}

TEST(ReportFile, NoReportIsWrittenThroughALink)
{
    QTemporaryDir dir;
    const QDateTime start(QDate(2024, 5, 6), QTime(9, 8, 7));
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkdir(target));
    const QString linked = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(target, linked));
    EXPECT_THROW(WriteReportFile(linked, start, "pdf"), RecordError);
    // Hidden entries are counted too, so that a temporary file left behind in the target would
    // also show.
    EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "the link's target gets no report";

    // A link planted at the report's name is neither followed nor taken for a taken name.
    const QString planted = dir.filePath(QStringLiteral("aimed at"));
    const QString scanDir = dir.filePath(QStringLiteral("scan"));
    ASSERT_TRUE(QDir().mkdir(scanDir));
    // The link's target does not exist, so a writer that followed the link would create it. A
    // plain check for existence also calls such a name free.
    ASSERT_TRUE(QFile::link(planted, scanDir + u'/' + ReportFileName(start)));
    // Caught by hand instead of with EXPECT_THROW because the message is checked as well: it has
    // to name the symbolic link as the reason.
    try {
        WriteReportFile(scanDir, start, "pdf");
        ADD_FAILURE() << "written";
    } catch (const RecordError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("символическая ссылка")))
            << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(planted));
    // QDir::System is needed for a link without a target to be listed. The one entry is the
    // planted link: no "(2)" beside it and no temporary file.
    EXPECT_EQ(QDir(scanDir)
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
        1);
}

} // namespace

namespace {

// A source that connected but never sent a frame: the clock ran past the norm, no reading.
TEST(ReportSummary, AScanWithoutReadingsGetsNoVerdict)
{
    ScanReportInput input = Input({});
    // 61 s are past the norm of 60 s, so a verdict by the clock alone would be a pass; without a
    // reading nothing was seen.
    input.EndElapsedMs = 61'000;
    input.NormMinutes = 1;
    std::map<QString, QString> lines;
    // Collected by label, which suits labels that occur once; of a repeated one the last value
    // would stay.
    for (const ReportLine& line : ReportSummary(input, QLocale::c()))
        lines[line.Label] = line.Value;
    EXPECT_EQ(lines[QStringLiteral("Отсчётов")], QStringLiteral("0"));
    EXPECT_EQ(lines[QStringLiteral("Последний отсчёт")], QStringLiteral("—"));
    EXPECT_EQ(lines[QStringLiteral("Заключение")], QStringLiteral("не определено: нет отсчётов"));
    // operator[] adds a missing key, so absence is checked with count on a label that was not
    // looked up before.
    EXPECT_EQ(lines.count(QStringLiteral("Не записаны отсчёты")), 0u) << "no gap, no line";
}

// Readings whose records could not be written are listed as the scan's gap.
TEST(ReportSummary, ReadingsThatWereNotRecordedAreListed)
{
    ScanReportInput input = Input({ 10, 12, 15 });
    // Times from the start in milliseconds, listed as 00:00:01 and 00:00:02. The last reading
    // stays 00:00:02, since it was taken even though its record was not written.
    input.Unrecorded = { 1000, 2000 };
    std::map<QString, QString> lines;
    for (const ReportLine& line : ReportSummary(input, QLocale::c()))
        lines[line.Label] = line.Value;
    EXPECT_EQ(lines[QStringLiteral("Не записаны отсчёты")], QStringLiteral("00:00:01, 00:00:02"));
    EXPECT_EQ(lines[QStringLiteral("Последний отсчёт")], QStringLiteral("00:00:02"));
}

// The temperature is in tenths of a degree, 235 for 23,5 °C, and may be missing. The braces fill
// the passport in the order of its fields, so a new field there has to be placed here too.
SamplePassport FullPassport(std::optional<int32_t> tenths)
{
    return { QStringLiteral("М-17/3"), QStringLiteral("П-204"), QStringLiteral("Иванова А. С."),
        tenths, QStringLiteral("ОТК"), QStringLiteral("ГОСТ 5964") };
}

// The passport follows the note; a temperature outside 20 ± 1 °C is a remark beside the verdict,
// which stays as it was.
TEST(ReportSummary, ThePassportInTheHeadAndTheTemperatureBesideTheVerdict)
{
    ScanReportInput input = Input({ -10, 17, 25, 40 });
    input.NormMinutes = 1;
    // Takes input by reference, so each call sees the passport as set last. The Russian locale
    // gives the decimal comma.
    const auto summary = [&] { return ReportSummary(input, QLocale(QLocale::Russian)); };
    const auto verdict = [&] {
        for (const ReportLine& line : summary())
            if (line.Label == QStringLiteral("Заключение"))
                return line.Value;
        return QString();
    };
    // The verdict before there is a passport; later ones must be this text with the remark, if
    // there is one, put after it.
    const QString plain = verdict();
    ASSERT_FALSE(plain.isEmpty());

    input.Description.Passport = FullPassport(235);
    const std::vector<ReportLine> lines = summary();
    const std::pair<const char*, const char*> head[] = { { "Примечание", "Проба 7" },
        { "Шифр пробы", "М-17/3" }, { "Партия", "П-204" }, { "Оператор", "Иванова А. С." },
        { "Температура пробы", "23,5 °C" }, { "Лаборатория", "ОТК" }, { "Метод", "ГОСТ 5964" },
        { "Дата и время старта", "06.05.2024 09:08:07" } };
    ASSERT_GT(lines.size(), std::size(head));
    // Compared by position, since the order matters here: the note, the six lines of the passport,
    // then the scan's start.
    for (size_t i = 0; i < std::size(head); ++i) {
        EXPECT_EQ(lines[i].Label, QString::fromUtf8(head[i].first));
        EXPECT_EQ(lines[i].Value, QString::fromUtf8(head[i].second));
    }

    // 20 ± 1 °C includes its ends: 190 and 210 get no remark, 189 and 211 do. -5 checks that the
    // minus survives when the whole degrees are zero: -0,5.
    const std::pair<std::optional<int32_t>, const char*> remarks[] = {
        { std::nullopt, "" },
        { 190, "" },
        { 200, "" },
        { 210, "" },
        { 211, "; замечание: температура пробы 21,1 °C вне 20 ± 1 °C" },
        { 230, "; замечание: температура пробы 23,0 °C вне 20 ± 1 °C" },
        { 189, "; замечание: температура пробы 18,9 °C вне 20 ± 1 °C" },
        { -5, "; замечание: температура пробы -0,5 °C вне 20 ± 1 °C" },
    };
    for (const auto& [tenths, remark] : remarks) {
        input.Description.Passport.TemperatureTenths = tenths;
        // 9999 merely stands for the missing temperature in a failure message.
        EXPECT_EQ(verdict(), plain + QString::fromUtf8(remark)) << tenths.value_or(9999);
    }

    // Fields left empty are no lines at all.
    input.Description.Passport = { QStringLiteral("М-1"), {}, {}, std::nullopt, {}, {} };
    const std::vector<ReportLine> few = summary();
    EXPECT_EQ(few[1].Label, QStringLiteral("Шифр пробы"));
    EXPECT_EQ(few[2].Label, QStringLiteral("Дата и время старта"));
}

// A light that changed is remarked on right after the verdict; the references must be known.
TEST(ReportSummary, ALightThatChangedIsARemarkAfterTheVerdict)
{
    ScanReportInput input = Input({ 10, 12, 15, 17 });
    // The white card darkens at reading 2, from about 230 to about 180, while the sample's hues
    // stay as they were; that alone makes the change at 00:00:02.
    input.Readings[2].White = { 180, 178, 176 };
    // Gives a value only if the remark stands directly below the verdict; a remark anywhere else
    // counts as missing.
    const auto remark = [&]() -> std::optional<QString> {
        const std::vector<ReportLine> lines = ReportSummary(input, QLocale(QLocale::Russian));
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].Label == QStringLiteral("Заключение")
                && lines[i + 1].Label == QStringLiteral("Замечание"))
                return lines[i + 1].Value;
        return std::nullopt;
    };
    const LightingChange light = FindLightingChange(input.Readings, 5.0);
    ASSERT_TRUE(light.Changed);
    EXPECT_EQ(remark(),
        QStringLiteral("Освещение изменилось: 00:00:02 (ΔE00 = %1)")
            .arg(DeltaECommaText(light.MaxDeltaE)));
    // The change is past a limit of 5 and within 100, so the remark depends on the scan's own
    // limit. The 5 is put back before the next check, or that one would pass because of this
    // limit.
    input.Description.LightingLimit = 100;
    EXPECT_EQ(remark(), std::nullopt) << "within the scan's own limit";
    input.Description.LightingLimit = 5;
    input.ReferencesKnown = false;
    EXPECT_EQ(remark(), std::nullopt) << "a protocol keeps no references";
}

TEST(ReportChart, TheTimeTheLightChangedIsMarkedAcrossBothPlots)
{
    const std::vector<ScanReading> readings = Readings({ 0, 5, 10, 15 });
    QImage marked(1020, 540, QImage::Format_RGB32);
    marked.fill(Qt::white);
    {
        QPainter p(&marked);
        p.scale(2, 2);
        // No norm, given as 0, and the light's change at 2000 ms.
        PaintReportChart(p, QRectF(0, 0, 510, 270), readings, true, 0, {}, 2000);
    }
    // The colour must not occur in the plain chart, or the columns counted below would prove
    // nothing.
    EXPECT_EQ(CountNear(Chart(readings), ChartColours::kLighting), 0);
    // A dotted line standing through both plots at one x, and its word.
    std::map<int, int> columns;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (CountNear(marked.copy(x, y, 1, 1), ChartColours::kLighting) > 0)
                ++columns[x];
    int tallest = 0;
    // Coloured pixels of one column, not its height: the gaps between dots don't count, so the
    // bound is lower than for the norm's solid line.
    for (const auto& [x, n] : columns)
        tallest = std::max(tallest, n);
    EXPECT_GT(tallest, 150) << "of 540, dotted";
}

// The signatures end the report, after the last row; a last page too full for them gives them
// a page of their own, counted in every page's number.
TEST(ReportPdf, TheSignaturesEndTheReportOnThePageCountedForThem)
{
    QTemporaryDir dir;
    // Where the last row falls depends on the number of readings. Both layouts, signatures beside
    // the last row and on a page of their own, must turn up in the loop, or one of them would go
    // unchecked.
    bool beside = false;
    bool apart = false;
    // Steps of 3 from 1 to 100 give 34 reports, enough to pass through different fillings of a
    // page without making a hundred PDFs.
    for (int n = 1; n <= 100; n += 3) {
        SCOPED_TRACE(n);
        ScanReportInput input = Input(std::vector<int>(size_t(n), 5));
        input.Description.Passport = FullPassport(200);
        const QString text = ReportText(input, dir);
        // Empty parts are kept and only the one after the last form feed is removed, so an empty
        // page in the middle would still be counted and fail for lack of its number.
        QStringList pages = text.split(u'\f');
        if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
            pages.removeLast();
        ASSERT_FALSE(pages.isEmpty());
        const qsizetype count = pages.size();
        for (qsizetype k = 0; k < count; ++k)
            EXPECT_TRUE(pages[k].contains(QStringLiteral("стр. %1 из %2").arg(k + 1).arg(count)))
                << pages[k].toStdString();
        const QString& last = pages.back();
        // The name comes from the passport's operator; the line for the checker has none.
        EXPECT_TRUE(last.contains(QStringLiteral("Анализ выполнил: Иванова А. С.")))
            << last.toStdString();
        EXPECT_TRUE(last.contains(QStringLiteral("Проверил:")));
        // Two signature lines in the whole report, so a set repeated on another page would be
        // noticed.
        EXPECT_EQ(text.count(QStringLiteral("подпись фамилия, инициалы дата")), 2);
        // The line break in front ties the number to the start of a row, so that 1 is not found
        // inside 61. Reading n was taken at n - 1 seconds.
        const QString lastRow
            = QStringLiteral("\n%1 %2 ")
                  .arg(n)
                  .arg(FormatTime(u"HH:mm:ss", int64_t(n - 1) * 1000, QLocale::system()));
        ASSERT_TRUE(text.contains(lastRow));
        EXPECT_LT(text.indexOf(lastRow), text.indexOf(QStringLiteral("Анализ выполнил")));
        (last.contains(lastRow) ? beside : apart) = true;
    }
    EXPECT_TRUE(beside);
    EXPECT_TRUE(apart);
}

} // namespace

namespace {

// Both end points side by side: the hue window's Lange time whoever decides, the standard's match.
TEST(ReportSummary, TheStandardsMatchBesideTheHueWindowsLangeTimeAndWhichDecides)
{
    ScanReportInput input = Input({ -10, 17, 25, 40, 45 });
    // With the limit of 3.0 the first match is the fourth reading, 2 at 3 s. Between 5 at 2 s and
    // 2 at 3 s the value 3 is crossed after two thirds of the second, which gives 00:00:02.7.
    const double deltas[] = { 9, 7, 5, 2, 1 };
    for (size_t i = 0; i < input.Readings.size(); ++i)
        input.Readings[i].DeltaE = deltas[i];
    const auto summary = [&] {
        std::map<QString, QString> lines;
        for (const ReportLine& line : ReportSummary(input, QLocale::c()))
            lines[line.Label] = line.Value;
        return lines;
    };
    // The readings have their differences by now, yet without the standard switched on there is no
    // line about it.
    EXPECT_EQ(summary().count(QStringLiteral("Совпадение с эталоном")), 0u) << "off: as ever";

    input.Description.Standard.Enabled = true;
    input.Description.Standard.Marker = { 246, 112 };
    for (const bool decides : { false, true }) {
        SCOPED_TRACE(decides);
        input.Description.Standard.Decides = decides;
        // The scan marks its end point.
        input.Readings[2].LangeNow = !decides;
        input.Readings[3].LangeNow = decides;
        const auto lines = summary();
        // The mark moves to reading 3 when the standard decides, but this line still says 2 s, the
        // hue window's own point, so it can't be read off the mark alone.
        EXPECT_TRUE(lines.at(QStringLiteral("Время Ланга")).startsWith(QStringLiteral("00:00:02 ")))
            << lines.at(QStringLiteral("Время Ланга")).toStdString();
        EXPECT_EQ(lines.at(QStringLiteral("Совпадение с эталоном")),
            QStringLiteral("00:00:03 (время отсчёта), 00:00:02.7 (по интерполяции), ΔE00 = 2.0"));
        EXPECT_EQ(lines.at(QStringLiteral("Конечная точка")),
            decides ? QStringLiteral("совпадение с эталоном (ΔE00 не больше 3.0)")
                    : QStringLiteral("окно оттенка 21–29°"));
    }
    // All readings are equally far off and above the limit; of equal values the earliest, at
    // 00:00:00, is named.
    for (ScanReading& r : input.Readings)
        r.DeltaE = 9.5;
    EXPECT_EQ(summary().at(QStringLiteral("Совпадение с эталоном")),
        QStringLiteral("не достигнуто; наименьшее ΔE00 = 9.5 в 00:00:00"));
}

} // namespace

namespace {

// A head as long as a lab can make it: a camera source line of the given length, the whole
// passport, the standard and up to six tubes, with the picture and its markers where the demo
// camera puts them.
struct Shape
{
    const char* Name;
    // The camera source is filled up or cut to this many characters.
    int SourceLength;
    // Counts the first tube too, so 1 means no further tubes. Six is the most, because ShapedInput
    // has five places for the others.
    size_t Tubes;
    bool Standard;
    bool Demo;
    bool Method = false; // two parallels by a method, the result block first
    bool Visual = false; // every tube's end point by eye, near the norm and the Lange point
};

ScanReportInput ShapedInput(const Shape& s)
{
    std::vector<int> hues;
    // Forty hues from -20 to 58 in steps of 2: the window is entered with 22 at 21 s, so the chart
    // has a Lange label to place.
    for (int i = 0; i < 40; ++i)
        hues.push_back(-20 + i * 2);
    ScanReportInput input = Input(hues);
    input.NormMinutes = 20;
    // 23,5 °C is out of tolerance, which adds a remark to the head and makes it longer still.
    input.Description.Passport = FullPassport(235);
    input.Description.Demo = s.Demo;
    QString source = QStringLiteral("pipeline:videotestsrc pattern=solid-color");
    // Whole pieces are added until the length is reached and the surplus is cut off below; for a
    // length of 20 the first string is long enough already and is just cut.
    while (source.size() < s.SourceLength)
        source += QStringLiteral(" ! videoconvert name=stage%1").arg(source.size());
    input.Description.CameraSource = source.left(std::max(s.SourceLength, 1));
    input.Description.Preview = QSize(320, 240);
    for (ScanReading& r : input.Readings) {
        r.Markers = { { 156, 116 }, { 124, 84 }, { 188, 84 } };
        // Falls by 1 a second from 20 and stops at 0.5, so the standard's limit of 3.0 is reached
        // at 17 s and the match is on the chart too, close to the Lange point.
        r.DeltaE = std::max(0.5, 20 - r.ElapsedMs / 1000.0);
    }
    input.Description.Standard.Enabled = s.Standard;
    input.Description.Standard.Marker = { 246, 112 };
    const MarkerPos places[]
        = { { 24, 176 }, { 64, 176 }, { 104, 176 }, { 196, 176 }, { 282, 176 } };
    for (size_t i = 0; i + 1 < s.Tubes; ++i) {
        input.Description.Tubes.push_back(ExtraTube { places[i], {}, {} });
        std::vector<int> tube;
        // Shifts each tube by 3 degrees against the one before, from -6 to 6, so the curves run
        // close together and their labels compete for the same room.
        for (int h : hues)
            tube.push_back(h + 3 * int(i) - 6);
        input.TubeReadings.push_back(Readings(tube));
    }
    // Overwrites the passport's plain method with one that has grades. The reagent's time, the
    // grade and the tubes must be in place before TakeMethod is called.
    if (s.Method) {
        input.Description.Passport.Method = QStringLiteral("ГОСТ Р 55878-2013");
        input.Description.Passport.Grade = QStringLiteral("Экстра");
        input.Description.ReagentStamp = input.Description.Start.addSecs(-25);
        TakeMethod(input.Description, QString(), 2);
    }
    if (s.Visual)
        for (size_t i = 0; i < s.Tubes; ++i)
            input.Description.Visual.push_back(
                VisualMatch { 240 + int64_t(i) * 4, QStringLiteral("ivanova") });
    input.Picture = QImage(640, 480, QImage::Format_BGR888);
    input.Picture.fill(QColor(235, 150, 120));
    input.PictureIsFinding = true;
    return input;
}

// No word of the report is set over another, whatever the head's length: the captions, the
// picture's labels, the chart's labels and the table each keep their own room.
TEST(ReportLayout, NoTwoWordsOverlapOnAnyPage)
{
    const Shape shapes[] = {
        { "short source, one tube", 20, 1, false, false },
        { "short source, six tubes, standard", 20, 6, true, false },
        { "long source, one tube, standard", 600, 1, true, false },
        { "long source, six tubes", 600, 6, false, false },
        { "long source, six tubes, standard", 600, 6, true, false },
        { "very long source, six tubes, standard", 2000, 6, true, false },
        { "demo, six tubes, standard", 20, 6, true, true },
        { "demo, one tube", 20, 1, false, true },
        { "method, short source, six tubes, standard", 20, 6, true, false, true },
        { "method, long source, five tubes", 600, 5, false, false, true },
        { "method, demo, one tube", 20, 1, false, true, true },
        { "eye, one tube, standard", 20, 1, true, false, false, true },
        { "eye, six tubes, standard", 600, 6, true, false, false, true },
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.Name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        // The PDF is written here and not through ReportText because the test needs the words'
        // places and not just their text.
        WriteAll(path, ReportPdf(ShapedInput(shape)));
        const std::vector<PdfWord> words = PdfWords(path);
        // Without words there would be no overlaps either; the minimum keeps an empty or
        // unreadable page from passing.
        ASSERT_GT(words.size(), 100u);
        EXPECT_EQ(std::any_of(words.begin(), words.end(),
                      [](const PdfWord& w) { return w.Text == QStringLiteral("Окисляемость:"); }),
            shape.Method)
            << "the result block is on the page being checked";
        // Counted over the whole report: one word for each tube by eye and none for the other
        // shapes, so the crowded labels are known to be there when overlaps are looked for.
        EXPECT_EQ(std::count_if(words.begin(), words.end(),
                      [](const PdfWord& w) { return w.Text == QStringLiteral("глаз"); }),
            shape.Visual ? int(shape.Tubes) : 0)
            << "each end point by eye is marked on the chart";
        int overlaps = 0;
        // Compares each word with the later ones and stops at the first word of another page,
        // which relies on PdfWords giving the words page by page.
        for (size_t i = 0; i < words.size(); ++i)
            for (size_t j = i + 1; j < words.size() && words[j].Page == words[i].Page; ++j) {
                // Boxes that only touch, to a twentieth of a point, are apart.
                const QRectF common = words[i].Box.intersected(words[j].Box);
                // Both sides must reach 0.05 to count: words that share an edge have a common box
                // with a width or height near zero.
                if (common.width() < 0.05 || common.height() < 0.05)
                    continue;
                // Prints the first five pairs and goes on counting; one misplaced line can collide
                // with dozens of words.
                if (++overlaps <= 5)
                    ADD_FAILURE() << "page " << words[i].Page << ": «"
                                  << words[i].Text.toStdString() << "» over «"
                                  << words[j].Text.toStdString() << "»";
            }
        EXPECT_EQ(overlaps, 0);
    }
}

} // namespace

namespace {

// One reading a second for each temperature; an empty one is a reading for which the thermometer
// gave no value. The hue stays at 10, so no Lange point gets into the summary.
ScanReportInput ThermometerInput(
    const std::vector<std::optional<double>>& celsius, QDate validUntil)
{
    std::vector<int> hues(celsius.size(), 10);
    ScanReportInput input = Input(hues);
    for (size_t i = 0; i < celsius.size(); ++i)
        input.Readings[i].TemperatureC = celsius[i];
    ScanThermometer t;
    t.Source = QStringLiteral("modbus-rtu:/dev/ttyUSB0");
    t.Name = QStringLiteral("ТМ-2 № 4471");
    t.ValidUntil = validUntil;
    input.Description.Thermometer = t;
    input.Description.Passport.Method = QStringLiteral("ГОСТ 5964");
    return input;
}

} // namespace

// The measured range replaces the typed temperature; the spans out of tolerance and a lapsed
// calibration are remarks; the curve is on the chart with its name in the legend.
TEST(ReportSummary, TheThermometersRangeItsSpansOutOfToleranceAndItsCalibration)
{
    ScanReportInput input
        = ThermometerInput({ 20.1, 20.4, 21.3, 21.5, std::nullopt, 20.2, 18.8 }, QDate(2024, 5, 1));
    // The typed 20,1 °C must give way: the summary has a single temperature line, the measured
    // one.
    input.Description.Passport.TemperatureTenths = 201;
    // A vector for each label, because this scan has two remarks and a plain map would keep just
    // the last.
    std::map<QString, std::vector<QString>> lines;
    for (const ReportLine& line : ReportSummary(input, QLocale(QLocale::Russian)))
        lines[line.Label].push_back(line.Value);
    ASSERT_EQ(lines[QStringLiteral("Температура пробы")].size(), 1u) << "one line, not two";
    // The mean is over the six values there are: 122.3 / 6 = 20.38, shown as 20,4. Counting the
    // gap as zero would give 17,5.
    EXPECT_EQ(lines[QStringLiteral("Температура пробы")][0],
        QStringLiteral("18,8–21,5 °C (среднее 20,4 °C; термометр «ТМ-2 № 4471», поверка до "
                       "01.05.2024)"));
    // 21.3 and 21.5 at 2 s and 3 s join into one span, 18.8 at 6 s is a span of one reading and is
    // given as a single time. The gap at 4 s is not out of tolerance. The calibration ran out on 1
    // May, before the scan of 6 May.
    const std::vector<QString> remarks = { QStringLiteral("Температура вне 20 ± 1 °C: "
                                                          "00:00:02–00:00:03, 00:00:06"),
        QStringLiteral("срок поверки термометра истёк 01.05.2024") };
    // Comparing the whole vectors also checks the order of the two remarks and that there is no
    // third.
    EXPECT_EQ(lines[QStringLiteral("Замечание")], remarks);

    QTemporaryDir dir;
    const QString text = ReportText(input, dir);
    EXPECT_TRUE(text.contains(QStringLiteral("Белый Чёрный Температура"))) << text.toStdString();

    // Within the tolerance and the calibration: the line and no remark.
    const ScanReportInput fine = ThermometerInput({ 20.0, 20.3 }, QDate(2030, 1, 1));
    for (const ReportLine& line : ReportSummary(fine, QLocale(QLocale::Russian)))
        EXPECT_NE(line.Label, QStringLiteral("Замечание")) << line.Value.toStdString();
}

TEST(ReportSummary, AThermometerThatGaveNothingIsSaidSo)
{
    // A null date leaves the calibration out of the line. The thermometer is still named, so that
    // a failed measurement differs from a scan that had none.
    const ScanReportInput input = ThermometerInput({ std::nullopt, std::nullopt }, QDate());
    std::map<QString, QString> lines;
    for (const ReportLine& line : ReportSummary(input, QLocale(QLocale::Russian)))
        lines[line.Label] = line.Value;
    EXPECT_EQ(lines[QStringLiteral("Температура пробы")],
        QStringLiteral("не измерена (термометр «ТМ-2 № 4471» не дал значений)"));
}
