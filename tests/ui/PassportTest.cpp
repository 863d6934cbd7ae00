// The sample's passport from the window to the scan's records and report, and the question
// on closing the window mid-scan.
#include "ScanTestSupport.h"
#include "common/PdfText.h"
#include "ini/IniFile.h"
#include "scan/ScanIni.h"
#include "settings/ChartSettings.h"
#include "ui/ChartWindow.h"
#include "ui/PassportDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace {

using namespace std::chrono_literals;

// Fills the dialog's fields in the order it shows them.
void Fill(PassportDialog& d, const QStringList& texts)
{
    // The texts follow this order, with the method last, at index 5. value() gives an empty string
    // past the end of the list, so a short list blanks the remaining fields instead of leaving
    // them as they were.
    QLineEdit* const fields[] = { d.Id, d.Batch, d.Operator, d.Temperature, d.Laboratory };
    for (size_t i = 0; i < std::size(fields); ++i)
        fields[i]->setText(texts.value(qsizetype(i)));
    d.Method->setEditText(texts.value(qsizetype(std::size(fields))));
}

// In the order Fill() takes them. The temperature has a decimal comma, as typed; it is kept as 235
// tenths and written to the file as 23.5.
const QStringList kTyped
    = { QStringLiteral("М-17/3"), QStringLiteral("П-204"), QStringLiteral("Иванова А. С."),
          QStringLiteral("23,5"), QStringLiteral("ОТК"), QStringLiteral("ГОСТ 5964-82") };

TEST_F(FormTest, ThePassportOpensFromItsLinkAndCtrlIAndIsKeptInTheProgramsFile)
{
    Show();
    // Beside "График" in the status bar, the window's own layout as it was.
    EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 432, 520, 19));
    // An assertion, since the link is dereferenced from here on.
    ASSERT_NE(form->PassportLink, nullptr);
    EXPECT_EQ(form->PassportLink->text(), QStringLiteral("Проба"));
    EXPECT_LT(form->PassportLink->geometry().right(), form->ChartLink->geometry().left());
    EXPECT_EQ(form->PassportLink->geometry().top(), form->ChartLink->geometry().top());

    // Counts the openings and tells the runner which one it serves: the first fills the form and
    // accepts, the second looks at what was kept and cancels.
    int shown = 0;
    form->RunDialog = [&](QDialog& dialog) {
        ++shown;
        auto* d = qobject_cast<PassportDialog*>(&dialog);
        // A failed ASSERT would return without a value, which a lambda returning int does not
        // allow. So the failure is noted here and the runner leaves by hand.
        EXPECT_NE(d, nullptr);
        if (!d)
            return int(QDialog::Rejected);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Сведения о пробе"));
        EXPECT_EQ(d->OkButton->text(), QStringLiteral("ОК"));
        EXPECT_EQ(d->CancelButton->text(), QStringLiteral("Отмена"));
        if (shown == 1) {
            EXPECT_EQ(d->Id->text(), QString());
            EXPECT_EQ(d->Temperature->text(), QString());
            EXPECT_EQ(d->Method->currentText(), QStringLiteral("ГОСТ 5964"))
                << "the default method";
            Fill(*d, kTyped);
        } else {
            EXPECT_EQ(d->Id->text(), kTyped[0]);
            EXPECT_EQ(d->Operator->text(), kTyped[2]);
            // The dialog shows the kept 235 tenths formatted for the current locale, not the text
            // that was typed.
            EXPECT_EQ(d->Temperature->text(), TemperatureText(235, QLocale()));
            EXPECT_EQ(d->Method->currentText(), kTyped[5]);
            // A field is changed before Cancel; without that, an unchanged file would prove
            // nothing.
            d->Batch->setText(QStringLiteral("другая"));
            d->CancelButton->click();
            return d->result();
        }
        d->OkButton->click();
        return d->result();
    };
    QTest::mouseClick(form->PassportLink, Qt::LeftButton);
    ASSERT_EQ(shown, 1);
    const QString ini = form->ChartIniPath();
    const std::pair<const char*, const char*> keys[]
        = { { "Id", "М-17/3" }, { "Batch", "П-204" }, { "Operator", "Иванова А. С." },
              { "Temperature", "23.5" }, { "Laboratory", "ОТК" }, { "Method", "ГОСТ 5964-82" } };
    // The default is empty and no expected value is, so a key that was not written fails too.
    for (const auto& [key, value] : keys)
        EXPECT_EQ(IniFile(ini).ReadString(QStringLiteral("Sample"), QString::fromLatin1(key), {}),
            QString::fromUtf8(value))
            << key;

    // Cancelled, the file keeps what it had.
    const QByteArray before = Slurp(ini);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(shown, 2);
    EXPECT_EQ(Slurp(ini), before);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A temperature no lab measures a sample at is refused in words; the range's ends are taken.
TEST_F(FormTest, ThePassportRefusesATemperatureOutsideMinusTenToSixty)
{
    Show();
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        // 60,1 lies one tenth above the range, and so does −10,1 below it. The latter is written
        // with the typographic minus, and since the range error is expected for it, that sign must
        // be read as a minus and not refused as no number.
        for (const char* wrong : { "-300", "−10,1", "60,1", "999" }) {
            SCOPED_TRACE(wrong);
            d.Temperature->setText(QString::fromUtf8(wrong));
            d.OkButton->click();
            EXPECT_EQ(d.result(), int(QDialog::Rejected));
            EXPECT_EQ(d.Error->text(), QString::fromUtf8(kTemperatureRangeError));
            EXPECT_FALSE(d.Error->isHidden());
        }
        for (const char* right : { "-10", "60,0" }) {
            d.Temperature->setText(QString::fromUtf8(right));
            // accept() is called directly here, and a valid text must pass it just as it would
            // through the button.
            d.accept();
            EXPECT_EQ(d.result(), int(QDialog::Accepted)) << right;
            // Put back to Rejected, or the second value's check would pass on the first one's
            // result.
            d.setResult(QDialog::Rejected);
        }
        // The result was reset in the loop, so Accepted is returned outright. The window then
        // keeps the last value taken, 60,0, which is 600 tenths.
        return int(QDialog::Accepted);
    };
    form->OpenPassport();
    EXPECT_EQ(ReadSamplePassport(form->ChartIniPath()).TemperatureTenths, 600);
}

// OK is refused while the temperature is no number, with the reason in Russian; blank is none.
TEST_F(FormTest, ThePassportRefusesATemperatureThatIsNoNumber)
{
    Show();
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        // A word, a number finer than the tenths that are kept, and a number with its unit: all
        // three get the error for no number, not the range error.
        for (const char* wrong : { "тепло", "20,55", "20 °C" }) {
            SCOPED_TRACE(wrong);
            d.Temperature->setText(QString::fromUtf8(wrong));
            d.OkButton->click();
            EXPECT_EQ(d.result(), int(QDialog::Rejected));
            EXPECT_FALSE(d.Error->isHidden());
            EXPECT_EQ(d.Error->text(), QString::fromUtf8(kTemperatureError));
        }
        // The file may not exist yet, so that is asked first; if it does, it must have no Sample
        // section so far.
        EXPECT_FALSE(QFileInfo::exists(form->ChartIniPath())
            && Slurp(form->ChartIniPath()).contains("Sample"))
            << "nothing is kept before OK is taken";
        // A lone space counts as blank, which is accepted.
        d.Temperature->setText(QStringLiteral(" "));
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    const SamplePassport kept = ReadSamplePassport(form->ChartIniPath());
    EXPECT_FALSE(kept.TemperatureTenths);
    EXPECT_EQ(kept.Method, QStringLiteral("ГОСТ 5964"));
    // A blank temperature still writes its key, with an empty value. "missing" would come back if
    // the key were left out.
    EXPECT_EQ(IniFile(form->ChartIniPath())
                  .ReadString(QStringLiteral("Sample"), QStringLiteral("Temperature"),
                      QStringLiteral("missing")),
        QString());
}

// The report the scan left in its folder, read back.
QString ReportText(const QString& scanDir)
{
    const QStringList reports
        = QDir(scanDir).entryList({ QStringLiteral("Отчёт*.pdf") }, QDir::Files);
    // Exactly one report is expected. With none or several the text is empty, which the callers'
    // checks for an empty text catch.
    return reports.size() == 1 ? PdfText(scanDir + u'/' + reports.front()) : QString();
}

class PassportScan : public FolderScanTest
{
protected:
    // The chart window's button opens the same dialog through its own runner.
    void TypePassport(const QStringList& texts)
    {
        bool shown = false;
        // The runner refers to this call's own locals, so it is good only until the call returns;
        // each call sets a new one before it clicks. The flag shows that the click did reach the
        // dialog.
        form->ChartView->SetDialogRunner([&](QDialog& dialog) {
            shown = true;
            auto* d = qobject_cast<PassportDialog*>(&dialog);
            EXPECT_NE(d, nullptr);
            if (!d)
                return int(QDialog::Rejected);
            Fill(*d, texts);
            d->OkButton->click();
            return d->result();
        });
        EXPECT_EQ(form->ChartView->PassportButton->text(), QStringLiteral("Сведения о пробе..."));
        form->ChartView->PassportButton->click();
        EXPECT_TRUE(shown);
    }
};

// Taken at the start: a change made while the scan runs belongs to the next scan.
TEST_F(PassportScan, EachScanTakesThePassportAndTheNormAtItsStartIntoScanIniAndTheReport)
{
    // Passport and norm are both set before Start() and both changed after it, so each value below
    // tells which moment the scan took it from.
    TypePassport(kTyped);
    form->ChartView->SetNormMinutes(3);
    Start();
    // A list of one: Fill() blanks the batch, operator, temperature, laboratory and method, so
    // each of them differs from what the scan should have.
    TypePassport({ QStringLiteral("другая проба") });
    form->ChartView->SetNormMinutes(7);
    Elapse(1200ms);
    Tick();
    form->btnStartClick();
    ASSERT_FALSE(form->Scan.Session().Running());

    const std::vector<ScanIniSection> sections = ReadScanIni(form->Scan.ScanDir());
    ASSERT_EQ(sections.size(), 1u);
    const SamplePassport& p = sections[0].Passport;
    EXPECT_EQ(p.Id, kTyped[0]);
    EXPECT_EQ(p.Batch, kTyped[1]);
    EXPECT_EQ(p.Operator, kTyped[2]);
    EXPECT_EQ(p.TemperatureTenths, std::optional<int32_t>(235));
    EXPECT_EQ(p.Laboratory, kTyped[4]);
    EXPECT_EQ(p.Method, kTyped[5]);
    // 3 is the norm at the start; 7, set while the scan ran, must not appear.
    EXPECT_EQ(sections[0].NormMinutes, 3);
    const QString ini = QString::fromUtf8(Slurp(ScanIniPath(form->Scan.ScanDir())));
    // Line breaks on both sides make these whole lines, so Norm=3 would not match Norm=30.
    EXPECT_TRUE(ini.contains(QStringLiteral("\r\nTemperature=23.5\r\n")));
    EXPECT_TRUE(ini.contains(QStringLiteral("\r\nNorm=3\r\n")));

    const QString text = ReportText(form->Scan.ScanDir());
    ASSERT_FALSE(text.isEmpty());
    // The typed 23,5 lies outside 19 to 21, so the report has to carry the remark on 20 ± 1 °C.
    // The operator is looked for twice, in the particulars and beside the signature.
    for (const QString& item :
        { QStringLiteral("Шифр пробы: М-17/3"), QStringLiteral("Партия: П-204"),
            QStringLiteral("Оператор: Иванова А. С."), QStringLiteral("Лаборатория: ОТК"),
            QStringLiteral("Метод: ГОСТ 5964-82"), QStringLiteral("вне 20 ± 1 °C"),
            QStringLiteral("Анализ выполнил: Иванова А. С."), QStringLiteral("Проверил:") })
        EXPECT_TRUE(text.contains(item)) << item.toStdString() << "\n" << text.toStdString();
}

// The question a close mid-scan asks, answered through the window's runner.
struct Answer
{
    const char* Name;
    QMessageBox::StandardButton Click; // NoButton: the box closed without a button
    bool Closes;
};

class CloseMidScan : public ScanTest, public ::testing::WithParamInterface<Answer>
{
};

TEST_P(CloseMidScan, AsksAndEndsTheScanOnlyOnYes)
{
    const Answer& answer = GetParam();
    form->IsSaveR->setChecked(true);
    Show();
    Start();
    Elapse(1200ms);
    Tick();
    // Counts the questions, to show that a close asks once and that a later close without a scan
    // does not ask at all.
    int asked = 0;
    form->RunDialog = [&](QDialog& dialog) {
        ++asked;
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        EXPECT_NE(box, nullptr);
        if (!box)
            return 0;
        EXPECT_EQ(
            box->text(), QStringLiteral("Идёт сканирование. Закончить его и закрыть программу?"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("Да"));
        EXPECT_EQ(box->button(QMessageBox::No)->text(), QStringLiteral("Нет"));
        // No is the default, so Enter pressed by habit does not end the scan.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        EXPECT_TRUE(form->Scan.Session().Running()) << "the scan runs while it asks";
        // button() gives null for NoButton, so this case cannot click and closes the box with
        // reject(), as Escape does. The result is then 0 and not a button's value, and the window
        // must take that as a refusal.
        if (answer.Click == QMessageBox::NoButton)
            box->reject();
        else
            box->button(answer.Click)->click();
        return box->result();
    };
    // close() returns whether the window accepted it, so a refused question must give false and
    // leave the window visible with the scan running.
    EXPECT_EQ(form->close(), answer.Closes);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form->isVisible(), !answer.Closes);
    EXPECT_EQ(form->Scan.Session().Running(), !answer.Closes);
    if (answer.Closes) {
        EXPECT_EQ(form->Scan.Session().EndedBy(), ScanEnd::CameraOff) << "as closing always did";
        const std::vector<ScanIniSection> sections = ReadScanIni(form->Scan.ScanDir());
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_TRUE(sections[0].Ended);
        EXPECT_FALSE(ReportText(form->Scan.ScanDir()).isEmpty());
        EXPECT_EQ(form->CaptureWnd, nullptr);
        // What follows is for the answers that keep the window open.
        return;
    }
    // Kept: it goes on reading and ends as it would have.
    EXPECT_EQ(form->btnStart->Tag, 1);
    ASSERT_NE(form->CaptureWnd, nullptr);
    // The first reading was taken before the question. A second one now shows that asking neither
    // stopped the scan nor lost what it had.
    Elapse(2200ms);
    Tick();
    EXPECT_EQ(form->Scan.Session().Readings().size(), 2u);
    form->btnStartClick();
    // Ended by the button, the scan has Stopped as its reason, where closing on Yes gives
    // CameraOff.
    EXPECT_EQ(form->Scan.Session().EndedBy(), ScanEnd::Stopped);
    EXPECT_TRUE(form->close()) << "no scan, no question";
    EXPECT_EQ(asked, 1);
}

// Each answer runs as a test of its own, named by the last argument. GoogleTest wants such names
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, CloseMidScan,
    ::testing::Values(Answer { "Yes", QMessageBox::Yes, true },
        Answer { "No", QMessageBox::No, false }, Answer { "Escape", QMessageBox::NoButton, false }),
    [](const auto& info) { return std::string(info.param.Name); });

// A shutdown ends the scan and closes without a question, as it did.
TEST_F(PassportScan, AShutdownRequestNeverAsks)
{
    Show();
    Start();
    Elapse(1200ms);
    Tick();
    // Any dialog at all fails the test; the 0 is there only because a runner has to return
    // something.
    form->RunDialog = [](QDialog&) {
        ADD_FAILURE() << "a shutdown asked";
        return 0;
    };
    form->Shutdown();
    EXPECT_FALSE(form->Scan.Session().Running());
    // A reason of its own, so the records can tell a shutdown from a window closed on Yes. The
    // scan is still finished properly, with its report written.
    EXPECT_EQ(form->Scan.Session().EndedBy(), ScanEnd::Shutdown);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(ReportText(form->Scan.ScanDir()).isEmpty());
}

} // namespace
