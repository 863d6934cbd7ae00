// The audit trail of what is done in the real window: settings changed there and in an editor,
// a finished scan's passport amended from the journal window, its history and signatures.
#include "audit/AuditTrail.h"
#include "audit/SettingsAudit.h"
#include "common/FinishedScan.h"
#include "common/JournalRows.h"
#include "common/TestFiles.h"
#include "journal/JournalConnection.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"
#include "ui/ChartWindow.h"
#include "ui/JournalWindow.h"
#include "ui/PassportDialog.h"
#include "ui/SpinButtons.h"
#include "ui/Unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Flattens the journal's audit records to lines of "kind what: old → new reason", so a test can
// match a whole record as one string. An empty old value leaves two spaces before the arrow, as in
// "Seconds:  → 30"; trimmed() drops the space that a record without a reason leaves at the end.
QStringList Trail(const QString& dataDir, const QString& scanId = {})
{
    AuditFilter filter;
    filter.ScanId = scanId;
    QStringList lines;
    // The values go in with one arg() call: chained calls would substitute again inside a value
    // that itself holds "%1".
    for (const AuditRecord& r : ReadAudit(StationJournalFile(dataDir), filter))
        lines << QStringLiteral("%1 %2: %3 → %4 %5")
                     .arg(r.Kind, r.What, r.Old.toString(), r.New.toString(), r.Reason)
                     .trimmed();
    return lines;
}

TEST(AuditWindow, ChangesMadeInTheWindowAndInAnEditorAreOnTheTrail)
{
    QTemporaryDir dir;
    const QString data = dir.path() + u'/';
    WriteAll(CameraIniPath(data), "[Camera]\nSource=/dev/photocolorimeter-no-such-camera\n");
    WriteAll(ProgramIniPath(data), "[Report]\nNorm=20\n");
    // Installed after both ini files are written, so their starting values are not changes, and
    // before the form exists, so that the form's writes are noticed.
    InstallSettingsAudit(data, AuditContextOf(ReadJournalSettings(data, ProgramIniPath(data))));
    InstalledSettingsAudit()->Check();
    {
        // The form has a block of its own: it is destroyed, with whatever it writes on the way
        // out, before methods.ini is edited and checked.
        TMainForm form(data);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // The test writes no tavrimex.ini, so the record expected for Seconds has an empty old
        // value.
        form.UpDown1->SetPosition(30);
        form.SaveSettings();
        form.OpenChart();
        ASSERT_TRUE(form.ChartView);
        // No save call follows: setting the box must by itself take Norm from the 20 of the ini
        // file above to 15.
        form.ChartView->Norm->setValue(15);
    }
    // Written straight to disk, past the program's own ini writing, so it is left to the Check()
    // below to find it and record it as "outside".
    WriteAll(MethodsIniPath(data), "[ГОСТ 5964]\nНорма=20\n");
    InstalledSettingsAudit()->Check();
    // Cleared before the temporary folder goes, so that later ini writes in this process are not
    // reported to an audit of it.
    SetIniWriteObserver({});

    const QStringList trail = Trail(data);
    EXPECT_TRUE(trail.contains(QStringLiteral("setting tavrimex.ini [Options] Seconds:  → 30")))
        << trail.join(u'\n').toStdString();
    EXPECT_TRUE(
        trail.contains(QStringLiteral("setting photocolorimeter.ini [Report] Norm: 20 → 15")))
        << trail.join(u'\n').toStdString();
    EXPECT_TRUE(trail.contains(
        QStringLiteral("outside methods.ini [ГОСТ 5964] Норма:  → 20 изменено вне программы")))
        << trail.join(u'\n').toStdString();
    for (const QString& line : trail)
        EXPECT_FALSE(line.contains(QStringLiteral("[Chart]")))
            << "a window's place alters no result";
}

TEST(AuditWindow, TheJournalWindowAmendsAPassportWithItsReasonAndShowsTheHistory)
{
    // The report names expected below carry local time: 10:15:20+03:00 reads as "10-15-20" only in
    // a zone three hours ahead of UTC.
    qputenv("TZ", "Europe/Moscow");
    QTemporaryDir dir;
    const QString data = dir.path() + u'/';
    const FinishedScanFolder scan = MakeFinishedScan(dir.path(), QStringLiteral("ivanov"));
    const QString id = scan.Id.toString(QUuid::WithoutBraces);
    {
        const QString name = QStringLiteral("fill");
        {
            QSqlDatabase db = OpenStationJournal(StationJournalFile(data), name);
            InsertScan(db,
                { { "id", id }, { "started_at", "2027-01-03T10:15:20.000+03:00" },
                    { "sample_id", "М-17" }, { "batch", "Б-1" }, { "note", "Проба 3" },
                    { "ended_by", "Interrupted" }, { "scan_folder", scan.ScanDir },
                    { "report_file", scan.Report }, { "os_user", "ivanov" } });
            InsertRow(db, QStringLiteral("signatures"),
                { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) }, { "scan_id", id },
                    { "at", "2027-01-03T10:20:00.000+03:00" }, { "station", "ПК-1" },
                    { "login", "petrov" }, { "full_name", "Петров П. П." },
                    { "meaning", "Проверил" }, { "report_version", 1 },
                    { "report_sha256", "00" } });
        }
        // Qt wants every QSqlDatabase copy gone before its connection is removed, which is why db
        // lives in the inner block.
        QSqlDatabase::removeDatabase(name);
    }
    ScanSession session;
    JournalWindow window(session, data, ProgramIniPath(data), nullptr);
    QSignalSpy loaded(&window, &JournalWindow::Loaded);
    window.show();
    // wait() returns true only for a signal that arrives while it runs, so the load has to end in
    // the event loop and not inside show().
    ASSERT_TRUE(loaded.wait(20000));
    ASSERT_EQ(window.Model().rowCount(), 1);
    EXPECT_EQ(window.Model().index(0, JournalModel::Signatures).data().toString(),
        QStringLiteral("Проверил: Петров П. П."));
    window.Table->setCurrentIndex(window.Model().index(0, 0));
    ASSERT_TRUE(window.AmendButton->isEnabled());

    QStringList asked;
    // Answers the window's dialogs in place of an operator; the return value is the dialog's
    // outcome. The passport dialog only has its batch changed, and a dialog without a line edit
    // named "reason" is rejected.
    window.SetDialogRunner([&](QDialog& dialog) {
        asked << dialog.windowTitle();
        if (auto* passport = qobject_cast<PassportDialog*>(&dialog)) {
            passport->Batch->setText(QStringLiteral("Б-2"));
            return int(QDialog::Accepted);
        }
        auto* reason = dialog.findChild<QLineEdit*>(QStringLiteral("reason"));
        if (!reason)
            return int(QDialog::Rejected);
        dialog.accept();
        // A new dialog's result() is already Rejected, so an accept() that is refused shows as a
        // result left unchanged.
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected)) << "no change without its reason";
        reason->setText(QStringLiteral("опечатка в партии"));
        dialog.accept();
        return dialog.result();
    });
    window.AmendClick();
    EXPECT_EQ(asked, (QStringList { "Изменить паспорт", "Изменить паспорт" }));
    // With its quotes the file name is 29 characters long, so finding it in the last 60 means it
    // stands near the end of the status text.
    EXPECT_EQ(
        window.Status->text().right(60).contains(QStringLiteral("«Отчёт 10-15-20 (ред. 2).pdf»")),
        true)
        << window.Status->text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(scan.ScanDir + QStringLiteral("/Отчёт 10-15-20 (ред. 2).pdf")));
    // The table is read again after AmendClick has returned; the new batch is there to check only
    // once this second Loaded arrives.
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(
        window.Model().index(0, JournalModel::Batch).data().toString(), QStringLiteral("Б-2"));

    QString history;
    window.SetDialogRunner([&](QDialog& dialog) {
        if (auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("history")))
            history = text->toPlainText();
        return int(QDialog::Rejected);
    });
    // The row is chosen again because the table was reloaded after the first choice.
    window.Table->setCurrentIndex(window.Model().index(0, 0));
    window.HistoryClick();
    EXPECT_TRUE(history.contains(
        QStringLiteral(": паспорт: Партия «Б-1» → «Б-2» (причина: опечатка в партии)")))
        << history.toStdString();
    EXPECT_TRUE(history.contains(
        QStringLiteral("отчёт «Отчёт 10-15-20.pdf» → «Отчёт 10-15-20 (ред. 2).pdf»")))
        << history.toStdString();

    // an export is on the trail with the file it wrote
    const QString exported = dir.filePath(QStringLiteral("журнал.csv"));
    ASSERT_TRUE(window.Export(exported));
    EXPECT_EQ(Trail(data).back(), QStringLiteral("export экспорт журнала:  → ") + exported);
}

} // namespace
