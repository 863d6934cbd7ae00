#include "ScanTestSupport.h"
#include "ui/ChartWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

using namespace std::chrono_literals;

class ScanRecords : public ScanTest
{
protected:
    void Choose(std::initializer_list<QCheckBox*> checked)
    {
        for (QCheckBox* box : { form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH255,
                 form->IsSaveH360, form->IsSaveRG, form->IsSaveColor, form->IsSaveFoto })
            box->setChecked(std::find(checked.begin(), checked.end(), box) != checked.end());
    }

    static QString TimeOf(const QString& line) { return ParseLogLine(line).Time; }
};

// R 10, G 200, B 0: Hue 117 (83 on the 255 scale), index 19000 (B counts as 1).
const ColorTriple kGreen { 10, 200, 0 };
// R 200, G 130, B 80: Hue 25 (18), index 88 (87.5 to even), inside the Lange window.
const ColorTriple kSalmon { 200, 130, 80 };

TEST_F(ScanRecords, AScansRecordsByteForByte)
{
    Choose({ form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH255, form->IsSaveH360,
        form->IsSaveRG, form->IsSaveColor, form->IsSaveFoto });
    form->ePS->setText(QStringLiteral("  Проба; №5 — 日本 "));
    // The tick's two frames differ away from the markers; the photo is of the second.
    source.BeforeFetch = [&] {
        if (source.Fetches % 2 == 0)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    source.Frame.setPixelColor(x, y, QColor(1, 2, 3));
    };
    Start();
    Elapse(65'300ms);
    Paint(kGreen);
    Tick();
    Paint(kSalmon);
    Tick();
    ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].Text.toStdString();

    const QStringList log = Log();
    ASSERT_EQ(log.size(), 2);
    const QString t1 = TimeOf(log[0]);
    const QString t2 = TimeOf(log[1]);
    ASSERT_TRUE(t1.startsWith(QStringLiteral("00:01:0"))) << log[0].toStdString();
    EXPECT_GE(t1, QStringLiteral("00:01:05"));
    EXPECT_EQ(log[0], QStringLiteral("   %1;   010;   200;   000;").arg(t1));
    EXPECT_EQ(log[1], QStringLiteral("   %1;   200;   130;   080; *;").arg(t2));
    EXPECT_FALSE(form->Memo1->document()->isUndoAvailable()) << "records are not undone";

    const QByteArray expected = QByteArray("  \xcf\xf0\xee\xe1\xe0; \xb9"
                                           "5 \x97 ?? \r\n")
        + "Time;B;R;G;Hue255;Hue360;(R-G)/B;\r\n" + t1.toLatin1() + ";000;010;200;83;117;19000;\r\n"
        + t2.toLatin1() + ";080;200;130;18;25;88;;\xcb\xe0\xed\xe3\xe0;\r\n";
    EXPECT_EQ(Slurp(InScan(QStringLiteral("protocol.csv"))), expected);
    EXPECT_EQ(form->ePS->text(), QStringLiteral("  Проба; №5 — 日本 "))
        << "the edit keeps its text";

    const struct
    {
        QString name;
        ColorTriple colour;
    } images[] = {
        { QString(t1).replace(u':', u'-') + QStringLiteral(".bmp"), kGreen },
        { QString(t2).replace(u':', u'-') + QStringLiteral(" - Ланга.bmp"), kSalmon },
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.name.toStdString());
        const QByteArray colourFile = Slurp(InScan(QStringLiteral("colors/") + image.name));
        ASSERT_EQ(colourFile.size(), 822);
        const BmpInfo colourInfo = ParseBmp(colourFile);
        EXPECT_TRUE(colourInfo.Problem.isEmpty()) << colourInfo.Problem.toStdString();
        EXPECT_EQ(QSize(colourInfo.Width, colourInfo.Height), QSize(16, 16));
        const QImage patch = QImage::fromData(colourFile, "BMP");
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(patch.pixelColor(x, y), ToColor(image.colour)) << x << "," << y;

        const QByteArray photoFile = Slurp(InScan(QStringLiteral("photos/") + image.name));
        const BmpInfo photoInfo = ParseBmp(photoFile);
        EXPECT_TRUE(photoInfo.Problem.isEmpty()) << photoInfo.Problem.toStdString();
        EXPECT_EQ(QSize(photoInfo.Width, photoInfo.Height), QSize(640, 480));
        const QImage photo = QImage::fromData(photoFile, "BMP");
        EXPECT_EQ(photo.pixelColor(3, 3), QColor(1, 2, 3)) << "the tick's second frame";
        EXPECT_EQ(photo.pixelColor(320, 400), ToColor(image.colour));
    }
    EXPECT_EQ(QDir(InScan(QStringLiteral("colors"))).entryList(QDir::Files).size(), 2);
}

TEST_F(ScanRecords, TheHeaderAndRowsHoldTheChosenColumnsInTheirFixedOrder)
{
    const struct
    {
        std::initializer_list<QCheckBox*> chosen;
        const char* header; // null: no protocol
        const char* row;
    } cases[] = {
        { { form->IsSaveRG }, "Time;(R-G)/B;", "19000;" },
        { { form->IsSaveH255, form->IsSaveB }, "Time;B;Hue255;", "000;83;" },
        { { form->IsSaveH360, form->IsSaveG, form->IsSaveR }, "Time;R;G;Hue360;", "010;200;117;" },
        { { form->IsSaveColor }, nullptr, nullptr },
    };
    form->ePS->setText(QStringLiteral("Note"));
    Paint(kGreen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header ? c.header : "no protocol");
        Choose(c.chosen);
        Start();
        Tick();
        ASSERT_EQ(Log().size(), 1);
        const QString time = TimeOf(Log()[0]);
        const QString protocol = InScan(QStringLiteral("protocol.csv"));
        if (c.header)
            EXPECT_EQ(Slurp(protocol),
                QByteArray("Note\r\n") + c.header + "\r\n" + time.toLatin1() + ';' + c.row
                    + "\r\n");
        else
            EXPECT_FALSE(QFileInfo::exists(protocol));
        EXPECT_EQ(QFileInfo::exists(InScan(
                      QStringLiteral("colors/") + QString(time).replace(u':', u'-') + ".bmp")),
            form->IsSaveColor->isChecked());
        form->btnStartClick();
        ASSERT_TRUE(QDir(form->ScanDir).removeRecursively());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScanRecords, ASecondScanInTheSameMinuteAppendsWithoutASecondHeader)
{
    form->ePS->setText(QStringLiteral("Note"));
    Paint(kGreen);
    // The minute may turn between the two starts; then both go again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Choose({ form->IsSaveR, form->IsSaveG, form->IsSaveB });
        Start();
        Tick();
        form->btnStartClick();
        const QString first = form->ScanDir;
        Choose({ form->IsSaveRG, form->IsSaveFoto });
        Start();
        if (form->ScanDir != first) {
            form->btnStartClick();
            QDir(first).removeRecursively();
            QDir(form->ScanDir).removeRecursively();
            continue;
        }
        Tick();
        const QString time = TimeOf(Log()[0]);
        EXPECT_EQ(Slurp(InScan(QStringLiteral("protocol.csv"))),
            "Note\r\nTime;B;R;G;\r\n" + time.toLatin1() + ";000;010;200;\r\n" + time.toLatin1()
                + ";19000;\r\n");
        EXPECT_TRUE(QFileInfo::exists(InScan(QStringLiteral("photos/")
            + QString(time).replace(u':', u'-') + QStringLiteral(".bmp"))))
            << "the folder the second scan needs is made then";
        EXPECT_TRUE(boxes.Boxes().empty());
        return;
    }
    FAIL() << "the minute turned at every attempt";
}

TEST_F(ScanRecords, ARecordThatCannotBeWrittenIsSaidOnceAndTheScanGoesOnMeasuring)
{
    const struct
    {
        const char* what;
        std::function<void(const QString& scanDir)> spoil;
        std::function<void(const QString& scanDir)> mend;
        const char* named;
        bool rowKept;
    } cases[] = {
        { "a file in place of the colour folder",
            [](const QString& scanDir) {
                QDir(scanDir + QStringLiteral("/colors")).removeRecursively();
                QFile file(scanDir + QStringLiteral("/colors"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            [](const QString& scanDir) {
                ASSERT_TRUE(QFile::remove(scanDir + QStringLiteral("/colors")));
                ASSERT_TRUE(QDir().mkpath(scanDir + QStringLiteral("/colors")));
            },
            "colors", true },
        { "the scan folder removed",
            [](const QString& scanDir) { ASSERT_TRUE(QDir(scanDir).removeRecursively()); },
            [](const QString& scanDir) { ASSERT_TRUE(QDir().mkpath(scanDir + "/colors")); },
            "protocol.csv", false },
    };
    Paint(kSalmon);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t seen = boxes.Boxes().size();
        Start();
        c.spoil(form->ScanDir);
        Tick();
        // Said once the tick is over, and the tick has armed the next one.
        EXPECT_TRUE(form->Timer1->isActive()) << "measuring goes on";
        ASSERT_TRUE(boxes.WaitFor(seen + 1));
        const auto& box = boxes.Boxes().back();
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_TRUE(box.Text.contains(QString::fromLatin1(c.named))) << box.Text.toStdString();
        EXPECT_TRUE(box.Text.contains(form->ScanDir)) << "the whole path";
        ASSERT_EQ(Log().size(), 1);
        EXPECT_TRUE(Log()[0].endsWith(QStringLiteral(" *;")));
        EXPECT_TRUE(form->LangeFound);
        EXPECT_TRUE(
            form->ChartWnd->Info->text().contains(QStringLiteral("Записи не сохраняются: ")))
            << form->ChartWnd->Info->text().toStdString();

        // The next reading tries again; the same cause is not said again.
        Elapse(1'200ms);
        Tick();
        QTest::qWait(50);
        EXPECT_EQ(boxes.Boxes().size(), seen + 1) << "once per cause, not once per tick";
        ASSERT_EQ(Log().size(), 2);
        EXPECT_TRUE(form->Timer1->isActive());

        // Mended: the next reading's records are written, and the status line says nothing.
        c.mend(form->ScanDir);
        Elapse(2'200ms);
        Tick();
        ASSERT_EQ(Log().size(), 3);
        EXPECT_FALSE(
            form->ChartWnd->Info->text().contains(QStringLiteral("Записи не сохраняются")));
        const QByteArray protocol = Slurp(InScan(QStringLiteral("protocol.csv")));
        EXPECT_EQ(protocol.contains(";\xcb\xe0\xed\xe3\xe0;\r\n"), c.rowKept);
        EXPECT_TRUE(protocol.endsWith("00:00:02;080;200;130;25;88;\r\n")) << protocol.constData();

        form->btnStartClick();
        ASSERT_EQ(form->Scan.Session().Unrecorded().size(), 2u);
        QTest::qWait(50);
        EXPECT_EQ(boxes.Boxes().size(), seen + 1) << "the end is written in the mended folder";
        const QByteArray ini = Slurp(InScan(QStringLiteral("scan.ini")));
        if (c.rowKept) {
            EXPECT_TRUE(ini.contains("Unrecorded=00:00:00, 00:00:01\r\n")) << ini.constData();
        }
    }
}

} // namespace
