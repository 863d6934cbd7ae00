// The passport's method, grade and parallels, the protocol's particulars and the reagent's stamp,
// from the window to a scan's description, scan.ini and report.
#include "ScanTestSupport.h"
#include "common/PdfText.h"
#include "ini/IniFile.h"
#include "scan/ScanIni.h"
#include "settings/ChartSettings.h"
#include "settings/ProtocolSettings.h"
#include "settings/SettingsFiles.h"
#include "settings/TubeSettings.h"
#include "ui/ChartWindow.h"
#include "ui/PassportDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

namespace {

using namespace std::chrono_literals;

const QString kGost = QStringLiteral("ГОСТ Р 55878-2013");

QStringList Items(const QComboBox* box)
{
    // An empty box gives an empty list, which is not the same as the list of one blank item
    // expected where a method has no grades.
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QString Key(const QString& ini, const char* section, const char* key)
{
    // The file is opened anew for each call, so a key is read as it stands at that moment. An
    // absent key gives "missing", which keeps it apart from a key written with an empty value.
    // Section and key names pass through Latin-1, so Cyrillic ones cannot be asked for here.
    return IniFile(ini).ReadString(
        QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("missing"));
}

class ParticularsScan : public FolderScanTest
{
protected:
    void StopAfterAReading()
    {
        Elapse(1200ms);
        Tick();
        // The same click that starts a scan stops it while it runs. The assertion after it leaves
        // only this helper, not the test that called it.
        form->btnStartClick();
        ASSERT_FALSE(form->Scan.Session().Running());
    }

    QString ReportText() const
    {
        const QString dir = form->Scan.ScanDir();
        const QStringList reports = QDir(dir).entryList({ QStringLiteral("Отчёт*.pdf") });
        // No report, or more than one, gives an empty text, so the caller's searches fail instead
        // of reading an arbitrary file.
        return reports.size() == 1 ? PdfText(dir + u'/' + reports.front()) : QString();
    }
};

// Four tubes, two parallels: the dialog asks the code and batch of sample 2 alone (with tube 3),
// the method offers the profiles and its grades, the grade sets the chart's norm and holds the
// box; the scan gives tubes 2 and 4 their samples' codes and keeps every particular.
TEST_F(ParticularsScan, FourTubesOfTwoParallelsAreTwoSamplesAndTheGradeSetsTheNorm)
{
    form->ChartView->TubeCount->setValue(4);
    const QString ini = form->ChartIniPath();
    // The runner stands in for the modal loop: it gets the dialog, works its fields and returns
    // the result the window acts on, so nothing waits for a user. The cast is unchecked, so no
    // other dialog may open while this runner is set.
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        EXPECT_EQ(d.Method->currentText(), QStringLiteral("ГОСТ 5964")) << "today's default";
        EXPECT_TRUE(Items(d.Method).contains(kGost));
        EXPECT_EQ(Items(d.Grade), QStringList { QString() }) << "an unlisted method: no grades";
        EXPECT_EQ(d.ProtocolNumber->text(), ProtocolNumberText(QDate::currentDate().year(), 1));
        EXPECT_EQ(d.Parallels->value(), 1);
        // Typing the name is enough to bring up the profile's grades; no item has to be picked
        // from the list.
        d.Method->setEditText(kGost);
        // The blank item comes first, so index 0 means no grade and the grades count from 1.
        EXPECT_EQ(Items(d.Grade), (QStringList { "", "Экстра", "высший", "первый" }));
        d.Grade->setCurrentText(QStringLiteral("Экстра"));
        EXPECT_TRUE(d.GradeNorm->text().contains(QStringLiteral("15 мин")));
        d.Parallels->setValue(2);
        // tube 3 begins sample 2; tubes 2 and 4 follow their samples
        EXPECT_TRUE(d.TubeIds[0]->isHidden());
        EXPECT_FALSE(d.TubeIds[1]->isHidden());
        EXPECT_TRUE(d.TubeIds[2]->isHidden());
        EXPECT_EQ(d.TubeNames[1]->text(), QStringLiteral("2 (пробирки 3–4)"));
        d.Id->setText(QStringLiteral("С-1"));
        d.Batch->setText(QStringLiteral("П-1"));
        d.TubeIds[1]->setText(QStringLiteral("С-2"));
        d.TubeBatches[1]->setText(QStringLiteral("П-2"));
        d.Product->setText(QStringLiteral("Спирт этиловый"));
        d.SampleReceived->setText(QStringLiteral("02.01.2027"));
        d.Permanganate->setText(QStringLiteral("П-12"));
        d.StandardSolution->setText(QStringLiteral("Э-3 от 28.12.2026"));
        d.ReagentLead->setText(QStringLiteral("25"));
        d.ValidUntil->setText(QStringLiteral("31.12.2026"));
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    EXPECT_EQ(Key(ini, "Tubes", "Parallels"), QStringLiteral("2"));
    EXPECT_EQ(Key(ini, "Tube 3", "Id"), QStringLiteral("С-2"));
    EXPECT_EQ(Key(ini, "Tube 2", "Id"), QStringLiteral("missing")) << "a parallel has no row";
    // Dates are typed day first and kept year first: 02.01.2027 becomes 2027-01-02.
    EXPECT_EQ(Key(ini, "Sample", "SampleReceived"), QStringLiteral("2027-01-02"));
    EXPECT_EQ(Key(ini, "Sample", "ReagentLead"), QStringLiteral("25"));
    EXPECT_EQ(Key(ini, "Instrument", "Name"), QStringLiteral("missing")) << "the proposal";
    EXPECT_EQ(Key(ini, "Instrument", "ValidUntil"), QStringLiteral("2026-12-31"));
    // 15 is the norm the dialog showed for the chosen grade.
    EXPECT_EQ(form->ChartView->Norm->value(), 15);
    EXPECT_TRUE(form->ChartView->Norm->isReadOnly()) << "the grade's norm is not typed over";

    Start();
    const ScanDescription& d = form->Scan.Session().Description();
    EXPECT_EQ(d.Parallels, 2);
    EXPECT_EQ(d.NormMinutes, 15);
    // Tube 1 is not in this list, so four tubes give three entries and index 0 is tube 2. It
    // shares the code С-1 with tube 1, while tubes 3 and 4 share С-2.
    ASSERT_EQ(d.Tubes.size(), 3u);
    const QStringList ids { d.Tubes[0].Id, d.Tubes[1].Id, d.Tubes[2].Id };
    EXPECT_EQ(ids, (QStringList { "С-1", "С-2", "С-2" }));
    EXPECT_EQ(d.Tubes[2].Batch, QStringLiteral("П-2"));
    EXPECT_EQ(d.ReagentLeadTypedSeconds, std::optional<int32_t>(25));
    EXPECT_FALSE(d.ReagentStamp);
    EXPECT_TRUE(d.Instrument.contains(QStringLiteral("станция «"))) << d.Instrument.toStdString();
    EXPECT_EQ(form->StatusBar1->currentMessage(),
        QStringLiteral("Реактив добавлен за 25 с до начала сканирования"));
    StopAfterAReading();
    // Read after the scan has ended: number 1 now counts as taken, which is why the passport
    // opened at the end of this test proposes 2.
    EXPECT_EQ(Key(ini, "Protocol", "Last"), QStringLiteral("1")) << "its number is used";

    const std::vector<ScanIniSection> sections = ReadScanIni(form->Scan.ScanDir());
    // An assertion, because sections[0] is read from here on.
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].Passport.Grade, QStringLiteral("Экстра"));
    EXPECT_EQ(sections[0].Passport.Method, kGost);
    EXPECT_EQ(sections[0].Parallels, 2);
    ASSERT_TRUE(sections[0].Lead);
    EXPECT_EQ(sections[0].Lead->Source, LeadSource::Typed);
    // The lead is kept in tenths of a second: the 25 typed gives 250.
    EXPECT_EQ(sections[0].Lead->Tenths, 250);
    EXPECT_EQ(sections[0].InstrumentValidUntil, QDate(2026, 12, 31));
    ASSERT_EQ(sections[0].Tubes.size(), 3u);
    EXPECT_EQ(sections[0].Tubes[2].Id, QStringLiteral("С-2"));

    const QString text = ReportText();
    for (const QString& item :
        { QStringLiteral("Продукт: Спирт этиловый"), QStringLiteral("Сорт (марка): Экстра"),
            QStringLiteral("Номер протокола: ")
                + ProtocolNumberText(QDate::currentDate().year(), 1),
            QStringLiteral("Дата поступления пробы: 02.01.2027"),
            QStringLiteral("Раствор перманганата: П-12"),
            QStringLiteral("Эталонный раствор: Э-3 от 28.12.2026"),
            QStringLiteral("Средство измерения: станция"),
            QStringLiteral("31.12.2026; замечание: срок проверки средства измерения истёк") })
        EXPECT_TRUE(text.simplified().contains(item)) << item.toStdString() << "\n"
                                                      << text.toStdString();

    // The next passport proposes the year's next number; without a grade the norm is typed again.
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        EXPECT_EQ(d.ProtocolNumber->text(), ProtocolNumberText(QDate::currentDate().year(), 2));
        EXPECT_EQ(d.Parallels->value(), 2);
        // Index 0 is the blank grade, and without a grade the norm's box must be open for typing
        // again.
        d.Grade->setCurrentIndex(0);
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    EXPECT_FALSE(form->ChartView->Norm->isReadOnly());
}

// Ctrl+R stamps the moment and says it; the next scan started within ten minutes counts from it
// and uses it up; a stamp older than that is not taken.
TEST_F(ParticularsScan, TheReagentsStampServesTheNextScanWithinTenMinutesOnly)
{
    Show();
    ASSERT_NE(form->ReagentLink, nullptr);
    EXPECT_EQ(form->ReagentLink->text(), QStringLiteral("Реактив добавлен"));
    form->activateWindow();
    // A shortcut reaches only an active window, so Ctrl+R has to wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(form->ReagentStamp);
    EXPECT_EQ(form->StatusBar1->currentMessage(),
        QStringLiteral("Реактив добавлен ") + form->ReagentStamp->time().toString(u"HH:mm:ss"));
    // Moved 20 seconds back, the stamp is still well within ten minutes but differs from the
    // present moment, so a scan that took its own start time instead would be caught.
    const QDateTime stamp = form->ReagentStamp->addSecs(-20);
    form->ReagentStamp = stamp;
    Start();
    EXPECT_EQ(form->Scan.Session().Description().ReagentStamp, std::optional<QDateTime>(stamp));
    EXPECT_TRUE(form->StatusBar1->currentMessage().startsWith(QStringLiteral("Реактив добавлен ")));
    EXPECT_FALSE(form->ReagentStamp) << "one scan's";
    EXPECT_TRUE(form->ReagentLink->isHidden()) << "its room is the scan's messages'";
    StopAfterAReading();
    // The line break before the key ties the match to the start of a line, so a longer key ending
    // in the same letters would not do.
    EXPECT_TRUE(QString::fromUtf8(Slurp(ScanIniPath(form->Scan.ScanDir())))
                    .contains(QStringLiteral("\r\nReagentAdded=")));

    EXPECT_FALSE(form->ReagentLink->isHidden());
    // The first scan cleared the stamp, so this one must start without any.
    Start();
    EXPECT_FALSE(form->Scan.Session().Description().ReagentStamp) << "no stamp since";
    // The link is hidden while a scan runs, so the scan is stopped before the link is clicked.
    form->btnStartClick();
    QTest::mouseClick(form->ReagentLink, Qt::LeftButton);
    ASSERT_TRUE(form->ReagentStamp);
    // 601 seconds, one past the limit. Time spent before Start() only makes the stamp older, so a
    // slow run cannot change the outcome.
    form->ReagentStamp = QDateTime::currentDateTime().addSecs(-10 * 60 - 1);
    Start();
    EXPECT_FALSE(form->Scan.Session().Description().ReagentStamp) << "too old";
    form->btnStartClick();
}

// The lab's own methods from methods.ini are offered with their grades and parallels; a section
// refused is said in the dialog and its built-in profile stays.
TEST_F(FormTest, ThePassportOffersTheLabsMethodsAndSaysWhatTheFileRefused)
{
    Show();
    // Written after the window is shown, so the passport must pick up the file as it is when the
    // dialog opens.
    QFile file(MethodsIniPath(form->AppDir));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first section is a sound method with two grades and three parallels. The second has the
    // name of a built-in profile and a word where a number belongs, so it is the one refused.
    file.write("[Спирт-сырец]\r\nДокумент=ТУ 9182-001\r\nСорт «Первый»=12\r\nСорт «Второй»=8\r\n"
               "Параллельных=3\r\n[IMPCA (ASTM D1363)]\r\nРасхождение=много\r\n");
    file.close();
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        EXPECT_TRUE(Items(d.Method).contains(QStringLiteral("IMPCA (ASTM D1363)")));
        // The notice has to name both the file and the key at fault, so that the lab can find the
        // line.
        EXPECT_FALSE(d.MethodNotice->isHidden());
        EXPECT_TRUE(d.MethodNotice->text().contains(QStringLiteral("methods.ini")));
        EXPECT_TRUE(d.MethodNotice->text().contains(QStringLiteral("Расхождение")));
        // findText() gives -1 for a name that is not offered, which would select nothing, and the
        // grade check below would fail.
        d.Method->setCurrentIndex(d.Method->findText(QStringLiteral("Спирт-сырец")));
        EXPECT_EQ(Items(d.Grade), (QStringList { "", "Первый", "Второй" }));
        EXPECT_EQ(d.Parallels->value(), 3) << "the method's parallels";
        // Index 2 is «Второй», after the blank and «Первый», and its norm is 8.
        d.Grade->setCurrentIndex(2);
        d.Method->setEditText(QStringLiteral("своя методика"));
        EXPECT_EQ(Items(d.Grade), QStringList { QString() }) << "the grade went with its method";
        // Coming back to the method does not bring its grade back, so the grade is chosen again
        // before OK.
        d.Method->setCurrentIndex(d.Method->findText(QStringLiteral("Спирт-сырец")));
        d.Grade->setCurrentIndex(2);
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    EXPECT_EQ(form->ChartView->Norm->value(), 8);
    EXPECT_EQ(Key(form->ChartIniPath(), "Tubes", "Parallels"), QStringLiteral("missing"))
        << "the method's own number is not written";
    // The file's norm changed before the next scan: the scan takes it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Спирт-сырец]\r\nСорт «Первый»=12\r\nСорт «Второй»=9\r\n");
    file.close();
    // The norm is looked up again from the kept method and grade, without opening the dialog.
    form->ChartView->ApplyPassportNorm();
    EXPECT_EQ(form->ChartView->Norm->value(), 9);
}

// A bad date or lead is refused in words, with the field to type again.
TEST_F(FormTest, ThePassportRefusesADateOrALeadThatIsNone)
{
    Show();
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        // The table is built inside the runner because it points at this dialog's own fields, and
        // each row names the error expected for its text. 31.02.2027 has the form of a date but is
        // no day of the calendar. The leads fail in three ways: -5 is negative, 601 is too long
        // and 12,5 is not whole.
        const struct
        {
            QLineEdit* Field;
            const char* Typed;
            QString Error;
        } wrong[] = {
            { d.SampleReceived, "31.02.2027",
                QString::fromUtf8(kDateError).arg(QStringLiteral("Дата поступления пробы")) },
            { d.ValidUntil, "вчера",
                QString::fromUtf8(kDateError).arg(QStringLiteral("Проверено до")) },
            { d.ReagentLead, "-5", QString::fromUtf8(kReagentLeadError) },
            { d.ReagentLead, "601", QString::fromUtf8(kReagentLeadError) },
            { d.ReagentLead, "12,5", QString::fromUtf8(kReagentLeadError) },
        };
        for (const auto& w : wrong) {
            SCOPED_TRACE(w.Typed);
            w.Field->setText(QString::fromUtf8(w.Typed));
            d.OkButton->click();
            // Rejected is also the result a dialog starts with, so this shows that the click did
            // not accept it.
            EXPECT_EQ(d.result(), int(QDialog::Rejected));
            EXPECT_EQ(d.Error->text(), w.Error);
            // A widget has focus only in an active window. The runner does not show the dialog
            // itself, so focus is demanded only if the dialog is visible.
            EXPECT_TRUE(w.Field->hasFocus() || !d.isVisible());
            // Blank is allowed in these fields. Clearing the field lets the next row meet its own
            // error, and lets the last click accept the dialog.
            w.Field->clear();
        }
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    // Every refused text was cleared before OK, so neither key may be in the file.
    EXPECT_EQ(Key(form->ChartIniPath(), "Sample", "ReagentLead"), QStringLiteral("missing"));
    EXPECT_EQ(Key(form->ChartIniPath(), "Instrument", "ValidUntil"), QStringLiteral("missing"));
}

} // namespace
