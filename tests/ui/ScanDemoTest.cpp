#include "ScanTestSupport.h"
#include "capture/DemoCamera.h"
#include "common/PdfText.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <map>

namespace {

// The whole scan as an operator runs it: the demo camera reaching the Lange window ten
// seconds after the camera comes on, a reading every second, every record on. The demo's
// scene runs on a clock of the test's own, moved on a second a reading, and the window's
// ticks are run one after another, so the scan takes no wall time of its own.
class DemoScan : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        WriteCameraIni("[Camera]\nSource=demo\n[Demo]\nLangeSeconds=10\n");
        Show();
    }

    QString InScanDir(const QString& relative) const
    {
        return form->Scan.ScanDir() + u'/' + relative;
    }
};

int Index(const LogEntry& e)
{
    const double v = std::abs(e.R - e.G) / double(std::max(e.B, 1)) * 100;
    return int(std::nearbyint(v)); // to nearest, ties to even
}

TEST_F(DemoScan, AScanFindsTheLangePointStopsOnItAndLeavesAgreeingRecords)
{
    for (QCheckBox* box : { form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH255,
             form->IsSaveH360, form->IsSaveRG, form->IsSaveColor, form->IsSaveFoto })
        box->setChecked(true);
    form->IsStopOnTime->setChecked(false);
    if (!form->IsStopOnLange->isChecked())
        QTest::mouseClick(form->IsStopOnLange, Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(form->IsStopOnLange->isChecked());
    form->ePS->setText(QStringLiteral("Demo run"));
    form->UpDown1->SetPosition(1);

    QTest::mouseClick(form->btnCam, Qt::LeftButton);
    ASSERT_NE(form->CaptureWnd, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CaptureWnd->Connected(); }, 20000))
        << form->CaptureWnd->Problem().toStdString();
    const auto clock = std::make_shared<SteppedDemoClock>();
    form->CaptureWnd->Driver().SetDemoClock(clock);
    QTest::mouseClick(form->btnStart, Qt::LeftButton);
    ASSERT_EQ(form->btnStart->Tag, 1);

    // A second of the scene and of the scan, the preview's grab, then the reading, each as
    // its timer runs it; the demo reaches the window after about ten.
    for (int second = 1; second <= 60 && boxes.Boxes().empty(); ++second) {
        form->Timer1->stop();
        form->Timer2->stop();
        clock->Advance(std::chrono::seconds(1));
        form->Scan.Clock().StartAt(std::chrono::steady_clock::now() - std::chrono::seconds(second));
        form->Entry([&] { form->Timer2Timer(); });
        form->Timer2->stop();
        form->Entry([&] { form->Timer1Timer(); });
    }
    form->Timer1->stop();
    form->Timer2->stop();
    ASSERT_FALSE(boxes.Boxes().empty());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Information);
    EXPECT_EQ(
        boxes.Boxes()[0].Text, QStringLiteral("Тест Ланга положительный, сканирование завершено!"));
    EXPECT_EQ(form->btnCam->Tag, 0);
    EXPECT_EQ(form->CaptureWnd, nullptr);
    EXPECT_EQ(form->btnStart->Tag, 0);

    std::vector<LogEntry> log;
    for (const QString& line : form->Memo1->toPlainText().split(u'\n', Qt::SkipEmptyParts)) {
        log.push_back(ParseLogLine(line));
        ASSERT_TRUE(log.back().Valid) << line.toStdString();
    }
    ASSERT_GE(log.size(), 3u) << "the demo sample needs seconds to reach the window";
    for (size_t i = 0; i + 1 < log.size(); ++i)
        EXPECT_FALSE(log[i].Lange) << i;
    EXPECT_TRUE(log.back().Lange);
    EXPECT_EQ(form->T3->text(), QStringLiteral("Время Ланга: ") + log.back().Time);

    QList<QByteArray> lines = Slurp(InScanDir(QStringLiteral("protocol.csv"))).split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray()) << "the last line ends";
    ASSERT_EQ(size_t(lines.size()), log.size() + 2);
    EXPECT_EQ(lines[0], "Demo run\r");
    EXPECT_EQ(lines[1], "Time;B;R;G;Hue255;Hue360;(R-G)/B;\r");
    std::map<QString, const LogEntry*> lastByName;
    for (size_t i = 0; i < log.size(); ++i) {
        const LogEntry& e = log[i];
        SCOPED_TRACE(e.Time.toStdString());
        int32_t h255 = 0;
        int32_t h360 = 0;
        RgbToHue(uint8_t(e.R), uint8_t(e.G), uint8_t(e.B), h255, h360);
        EXPECT_EQ(e.Lange, h360 > 20 && h360 < 30) << "the first reading inside the window";
        const QByteArray row = QStringList { e.Time, ThreeDigits(e.B), ThreeDigits(e.R),
            ThreeDigits(e.G), QString::number(h255), QString::number(h360),
            QString::number(Index(e)), QString() }
                                   .join(u';')
                                   .toLatin1()
            + (e.Lange ? ";\xcb\xe0\xed\xe3\xe0;" : "") + '\r';
        EXPECT_EQ(lines[qsizetype(i) + 2], row);
        lastByName[QString(e.Time).replace(u':', u'-')
            + (e.Lange ? QStringLiteral(" - Ланга") : QString()) + QStringLiteral(".bmp")]
            = &e;
    }

    // One colour file and one photo for each name; a repeated second keeps the later reading.
    const QStringList colours = QDir(InScanDir(QStringLiteral("colors"))).entryList(QDir::Files);
    const QStringList photos = QDir(InScanDir(QStringLiteral("photos"))).entryList(QDir::Files);
    EXPECT_EQ(size_t(colours.size()), lastByName.size());
    EXPECT_EQ(photos, colours);
    for (const auto& [name, entry] : lastByName) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray colour = Slurp(InScanDir(QStringLiteral("colors/") + name));
        ASSERT_EQ(colour.size(), 822);
        EXPECT_EQ(
            QImage::fromData(colour, "BMP").pixelColor(8, 8), QColor(entry->R, entry->G, entry->B));
        const BmpInfo photo = ParseBmp(Slurp(InScanDir(QStringLiteral("photos/") + name)));
        EXPECT_TRUE(photo.Problem.isEmpty()) << photo.Problem.toStdString();
        EXPECT_EQ(QSize(photo.Width, photo.Height), QSize(640, 480));
    }

    // A rehearsal, not a measurement: named in Russian, judged by nobody, marked as such, and
    // its report shows the finding's whole frame.
    EXPECT_TRUE(
        Slurp(InScanDir(QStringLiteral("scan.ini"))).contains("\r\nCamera=демо-камера\r\n"));
    EXPECT_TRUE(form->Scan.Session().PictureIsFinding());
    EXPECT_EQ(form->Scan.Session().Picture().size(), QSize(640, 480));
    const QStringList reports
        = QDir(form->Scan.ScanDir()).entryList({ QStringLiteral("Отчёт*.pdf") }, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QString report = PdfText(InScanDir(reports[0]));
    for (const QString& item :
        { QStringLiteral("ДЕМО — не измерение"), QStringLiteral("Источник камеры: демо-камера"),
            QStringLiteral("Заключение: не выносится: демо-камера"),
            QStringLiteral("Кадр отсчёта Ланга, ") + log.back().Time })
        EXPECT_TRUE(report.contains(item)) << item.toStdString() << "\n" << report.toStdString();
}

} // namespace
