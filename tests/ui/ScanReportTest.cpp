// The report a scan leaves in its folder, whichever way it ends, read back with pdftotext.
#include "report/ScanReport.h"
#include "ScanTestSupport.h"
#include "common/FileSizeLimit.h"
#include "common/PdfText.h"
#include "scan/LangeTime.h"
#include "scan/TimeText.h"
#include "ui/ChartWindow.h"

#include <QCryptographicHash>
#include <QLineEdit>

#include <cmath>

namespace {

using namespace std::chrono_literals;

// The Lange time is where the hue before its rounding crosses 20.5 degrees, to the nearest
// millisecond; times are rounded to tenths by the floating-point unit's own rule (halves to even).
struct Way
{
    const char* Name;
    ScanEnd End;
    std::vector<int> Hues; // one reading a second
    // In minutes. 0 stands for no norm and goes with a null Verdict; the test then expects «Норма:
    // не задана».
    int Norm;
    const char* EndText;
    const char* Verdict; // nullptr: no norm
};

// Each entry starts at hue 10, so a Lange reading here has a predecessor to interpolate from. The
// hue 25 is the finding one; in Stopped it is followed by 40, which tells the finding reading's
// picture apart from the last reading's.
const Way kWays[] = {
    { "Stopped", ScanEnd::Stopped, { 10, 17, 25, 40 }, 0,
        "остановлено кнопкой «Закончить сканирование»", nullptr },
    { "CameraOff", ScanEnd::CameraOff, { 10, 17, 25 }, 1, "web-камера отключена",
        "не соответствует" },
    // Its clock passes the limit, equal to the norm, long after the readings at 0–2 s: the
    // clock's tick takes the limit's own reading first, so the sample was watched to the norm.
    { "TimeLimit", ScanEnd::TimeLimit, { 10, 12, 15 }, 1, "истекло время сканирования (1 мин)",
        "соответствует" },
    { "Lange", ScanEnd::Lange, { 10, 17, 25 }, 0, "тест Ланга положительный, остановка при +Ланга",
        nullptr },
    { "Shutdown", ScanEnd::Shutdown, { 10, 17 }, 0, "программа завершена по запросу системы",
        nullptr },
};

class ScanReport : public ScanTest, public ::testing::WithParamInterface<Way>
{
protected:
    // The white card drifts a little from reading to reading, the black one does not.
    void Reading(int hue, int white)
    {
        // The same hue also goes into PrevSample below, so that smoothing leaves the sample
        // exactly as painted and the report's R, G, B and hue can be compared without tolerance.
        const ColorTriple sample = WithHue(hue);
        // The three channels of each card differ by one, so a report that mixed up R, G and B
        // would show the wrong ranges.
        source.Frame = Scene(
            sample, { uint8_t(white), uint8_t(white - 1), uint8_t(white - 2) }, { 10, 11, 12 });
        form->Engine.PrevSample = sample;
        Tick();
    }

    // Gives the path when exactly one report lies in the folder. None and several both give an
    // empty string, so the caller's one check also catches a report written twice.
    QString ReportIn(const QString& scanDir) const
    {
        const QStringList reports
            = QDir(scanDir).entryList({ QStringLiteral("Отчёт*.pdf") }, QDir::Files);
        return reports.size() == 1 ? scanDir + u'/' + reports.front() : QString();
    }
};

int64_t Ms(const ScanReading& r)
{
    return r.ElapsedMs;
}

// Runs once for each Way: sets the options, feeds the readings, ends the scan in that way, then
// compares the session with the input and the text of the PDF with values worked out again from
// the session.
TEST_P(ScanReport, HoldsEveryItemWhicheverWayTheScanEnds)
{
    const Way& way = GetParam();
    form->ePS->setText(QStringLiteral("Проба 42; партия «А»"));
    form->IsStopOnTime->setChecked(way.End == ScanEnd::TimeLimit);
    // The limit's value is 1 in every case, but the report must say «нет» unless the check box
    // above is on.
    form->UpDown2->SetPosition(1);
    form->IsStopOnLange->setChecked(way.End == ScanEnd::Lange);
    form->ChartView->SetNormMinutes(way.Norm);
    Start();
    // One white level for each reading. A Way may hold at most four hues, or three if it ends by
    // the time limit, because the ranges further down run over as many entries as there are
    // readings.
    const int whites[] = { 229, 233, 228, 231 };
    std::vector<QImage> frames;
    for (size_t i = 0; i < way.Hues.size(); ++i) {
        // Readings fall at about 250, 1250, 2250 and 3250 ms. The expected texts are built from
        // the recorded ElapsedMs, so the running time of the test itself does not matter.
        Elapse(std::chrono::milliseconds(1000 * i + 250));
        Reading(way.Hues[i], whites[i]);
        // A copy of the image is kept, because the next Reading puts another one into
        // source.Frame.
        frames.push_back(source.Frame);
    }
    switch (way.End) {
    case ScanEnd::Stopped:
        // The start button is a toggle: pressed while a scan runs, it ends it.
        form->btnStartClick();
        break;
    case ScanEnd::CameraOff:
        form->btnCamClick();
        break;
    case ScanEnd::TimeLimit:
        // 61.4 s is past the one-minute limit. Timer3Timer is called by hand and must take one
        // more reading before it ends the scan; the frame is still the third one, so the same
        // image is pushed again.
        Elapse(61'400ms);
        form->Timer3Timer();
        frames.push_back(source.Frame); // the limit's own reading
        break;
    case ScanEnd::Lange:
        break; // the last reading found it and stopped
    case ScanEnd::Shutdown:
        form->Shutdown();
        break;
    case ScanEnd::RecordingEnd:
    case ScanEnd::Interrupted:
        FAIL() << "a scan in the window never ends with a recording or is finished later";
    }
    ASSERT_FALSE(form->Scan.Session().Running());
    ASSERT_EQ(form->Scan.Session().EndedBy(), way.End);
    const ScanDescription& d = form->Scan.Session().Description();
    const std::vector<ScanReading>& readings = form->Scan.Session().Readings();
    // The time limit adds a reading of its own, so its three hues give four readings.
    ASSERT_EQ(readings.size(), way.Hues.size() + (way.End == ScanEnd::TimeLimit ? 1 : 0));
    if (way.End == ScanEnd::TimeLimit) {
        EXPECT_EQ(readings.back().ElapsedMs, 61'400);
    }

    // The picture is the finding reading's frame (not a later one), else the last reading's,
    // though no photo is recorded.
    const auto found = std::find_if(
        readings.begin(), readings.end(), [](const ScanReading& r) { return r.LangeNow; });
    const bool finding = found != readings.end();
    // For Stopped this is index 2, the hue 25, although index 3 exists. For TimeLimit, where
    // nothing is found, it is index 3, the limit's own reading.
    const size_t shown = finding ? size_t(found - readings.begin()) : readings.size() - 1;
    EXPECT_EQ(form->Scan.Session().PictureIsFinding(), finding);
    // QImage counts images of different formats as unequal, so both sides are brought to one
    // format and just the pixels decide.
    EXPECT_EQ(form->Scan.Session().Picture().convertToFormat(QImage::Format_RGB32),
        frames[shown].convertToFormat(QImage::Format_RGB32));

    const QString path = ReportIn(form->Scan.ScanDir());
    ASSERT_FALSE(path.isEmpty());
    // The name carries the start time with hyphens, while the text inside the report writes the
    // same time with colons.
    EXPECT_EQ(QFileInfo(path).fileName(),
        QStringLiteral("Отчёт %1.pdf").arg(d.Start.time().toString(QStringLiteral("HH-mm-ss"))));
    const QString text = PdfText(path);
    ASSERT_FALSE(text.isEmpty());
    // Uses EXPECT, so one run lists every missing item; each failure prints the item and the whole
    // extracted text.
    const auto has = [&](const QString& item) {
        EXPECT_TRUE(text.contains(item)) << item.toStdString() << "\n" << text.toStdString();
    };
    has(QStringLiteral("Тест Ланга: отчёт сканирования"));
    has(QStringLiteral("Примечание: Проба 42; партия «А»"));
    has(QStringLiteral("Дата и время старта: ") + d.Start.toString(QStringLiteral("dd.MM.yyyy "))
        + FormatTime(u"HH:mm:ss", d.Start.time().msecsSinceStartOfDay()));
    has(QStringLiteral("Период измерений: 1 с"));
    has(way.End == ScanEnd::TimeLimit ? QStringLiteral("Ограничение времени: 1 мин")
                                      : QStringLiteral("Ограничение времени: нет"));
    has(QStringLiteral("Источник камеры: —"));
    has(QStringLiteral("Окончание сканирования: ") + QString::fromUtf8(way.EndText));
    // Halves go to the even neighbour under the default rounding mode: 250 ms gives 2 tenths and
    // 350 ms gives 4.
    const auto tenths = [](double ms) { return int64_t(std::nearbyint(ms / 100)); };
    const int64_t endTenths = tenths(double(form->Scan.Session().EndElapsedMs()));
    has(QStringLiteral("Продолжительность: ") + TenthsText(endTenths));
    has(QStringLiteral("Последний отсчёт: ") + FormatTime(u"HH:mm:ss", readings.back().ElapsedMs));
    const QString when = FormatTime(u"HH:mm:ss", readings[shown].ElapsedMs);
    has(finding ? QStringLiteral("Кадр отсчёта Ланга, ") + when
                : QStringLiteral("Кадр последнего отсчёта, %1 (точки Ланга нет)").arg(when));
    has(QStringLiteral("Образец: 16 × 16 пикселей кадра, увеличено в 8 раз"));
    has(QStringLiteral("проба"));

    const auto lange = std::find_if(
        readings.begin(), readings.end(), [](const ScanReading& r) { return r.LangeNow; });
    if (lange != readings.end()) {
        // Stepping back is valid because no Way begins with a Lange reading. One that did would
        // read before the start of the vector.
        const ScanReading& before = *(lange - 1);
        const double h0 = before.Hue;
        // Linear interpolation between the two readings around 20.5. With 17 at 1250 ms and 25 at
        // 2250 ms it gives 1250 + 3.5 / 8 × 1000 = 1687.5, rounded to 1688 ms and shown as 17
        // tenths.
        const double t = std::nearbyint(
            double(Ms(before)) + (20.5 - h0) / (lange->Hue - h0) * double(Ms(*lange) - Ms(before)));
        has(QStringLiteral("Время Ланга: %1 (время отсчёта), %2 (по интерполяции)")
                .arg(FormatTime(u"HH:mm:ss", lange->ElapsedMs), TenthsText(tenths(t))));
    } else {
        has(QStringLiteral("Время Ланга: Точка Ланга не достигнута; затрачено времени: ")
            + TenthsText(endTenths));
    }
    // CameraOff finds its Lange point within seconds against a norm of one minute and expects «не
    // соответствует». TimeLimit has no such point and is watched past the minute, so it expects
    // «соответствует».
    if (way.Verdict) {
        has(QStringLiteral("Норма: %1 мин").arg(way.Norm));
        has(QStringLiteral("Заключение: ") + QString::fromUtf8(way.Verdict));
    } else {
        has(QStringLiteral("Норма: не задана"));
        // Neither phrase contains the other, so both have to be ruled out.
        EXPECT_FALSE(text.contains(QStringLiteral("Заключение: соответствует")));
        EXPECT_FALSE(text.contains(QStringLiteral("Заключение: не соответствует")));
    }
    // With the time limit this takes in a fourth white, 231, that was not painted. It lies between
    // 228 and 233, so the range stays that of the three painted ones.
    const int low = *std::min_element(whites, whites + readings.size());
    const int high = *std::max_element(whites, whites + readings.size());
    has(QStringLiteral("Белый эталон: R %1–%2, G %3–%4, B %5–%6")
            .arg(low)
            .arg(high)
            .arg(low - 1)
            .arg(high - 1)
            .arg(low - 2)
            .arg(high - 2));
    // A card that does not drift is still given as a range, with equal ends.
    has(QStringLiteral("Чёрный эталон: R 10–10, G 11–11, B 12–12"));

    // Every reading in the table: number, time, seconds, R, G, B (unpadded), hue, index, mark.
    for (size_t i = 0; i < readings.size(); ++i) {
        const ScanReading& r = readings[i];
        const int64_t ms = Ms(r);
        // Seconds, decimal point and milliseconds join without spaces: 61400 ms reads 61,400 or
        // 61.400, as the system locale has it. Milliseconds are padded to three digits, or 1050 ms
        // would read as 1,50.
        QString row = QStringLiteral("%1 %2 %3%4%5 %6 %7 %8 %9 %10")
                          .arg(i + 1)
                          .arg(FormatTime(u"HH:mm:ss", r.ElapsedMs))
                          .arg(ms / 1000)
                          .arg(QLocale::system().decimalPoint())
                          .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                          .arg(int(r.Sample.R))
                          .arg(int(r.Sample.G))
                          .arg(int(r.Sample.B))
                          .arg(r.Hue360)
                          .arg(RgIndex(r.Sample));
        if (r.LangeNow)
            row += QStringLiteral(" Ланга");
        // The line breaks on both sides make the whole line match. Without them an extra column at
        // the end, or a row number that merely ends in the expected digit, would pass.
        has(u'\n' + row + u'\n');
    }

    const QByteArray protocol = Slurp(InScan(QStringLiteral("protocol.csv")));
    ASSERT_FALSE(protocol.isEmpty());
    // The hash is taken from the file as it lies there after the scan, so the test fails if
    // protocol.csv changes after the report has stated its sum.
    has(QStringLiteral("SHA-256 protocol.csv: ")
        + QString::fromLatin1(
            QCryptographicHash::hash(protocol, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(protocol.count("\r\n"), qsizetype(2 + readings.size())) << "the records as ever";
}

// GoogleTest builds the test names from Name, so it must be unique and hold nothing but ASCII
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryWay, ScanReport, ::testing::ValuesIn(kWays),
    [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.Name); });

class ReportFailure : public ScanTest
{
};

// Files larger than the limit cannot be written: the report is far above it, the records
// already written are not touched.
TEST_F(ReportFailure, AReportThatCannotBeWrittenIsShownAndLosesNoRecord)
{
    Start();
    for (int i = 0; i < 3; ++i) {
        Paint(WithHue(10 + 7 * i));
        Elapse(std::chrono::milliseconds(1000 * i));
        Tick();
    }
    const QDir folder(form->Scan.ScanDir());
    // Lists the folder by name, then the files in colors with their sizes. Hidden entries are
    // included so that a leftover temporary file would show.
    const auto everything = [&] {
        QStringList all;
        for (const QFileInfo& f : QDir(folder).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            all << f.fileName();
        for (const QFileInfo& f : QDir(folder.filePath(QStringLiteral("colors")))
                                      .entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
            all << QStringLiteral("colors/") + f.fileName() + u' ' + QString::number(f.size());
        return all;
    };
    const QStringList before = everything();
    const QByteArray protocol = Slurp(InScan(QStringLiteral("protocol.csv")));
    // Slurp gives an empty array for a file it cannot open, so without this check the comparison
    // at the end could pass on two empty arrays.
    ASSERT_FALSE(protocol.isEmpty());
    {
        // Lives for this block alone: the three readings were recorded before it, and just the
        // ending of the scan runs under it.
        const FileSizeLimit limit(4096);
        // Goes through Entry, as Tick does, so that the error ends in a message box and does not
        // leave the test.
        form->Entry([this] { form->btnStartClick(); });
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const auto& box = boxes.Boxes()[0];
    EXPECT_EQ(box.Icon, QMessageBox::Critical);
    EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Не удалось записать отчёт")))
        << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains(form->Scan.ScanDir() + QStringLiteral("/Отчёт "))) << "the file";
    EXPECT_TRUE(box.Text.contains(QStringLiteral(".pdf»: "))) << "and the cause";

    QStringList sealed = before;
    // The list is sorted by name, so manifest.json comes right after colors. A new record whose
    // name sorts before it would move this index.
    sealed.insert(1, QStringLiteral("manifest.json"));
    EXPECT_EQ(everything(), sealed)
        << "no report, no temporary file, every record as it was, and what was written sealed";
    // The listing gives no sizes for files at the top level, so the protocol is compared byte for
    // byte.
    EXPECT_EQ(Slurp(InScan(QStringLiteral("protocol.csv"))), protocol);
    EXPECT_EQ(form->btnStart->Tag, 0) << "the scan has ended all the same";
    // Just the scan was ended, not the camera, so the timer is expected to go on.
    EXPECT_TRUE(form->Timer1->isActive());
}

} // namespace
