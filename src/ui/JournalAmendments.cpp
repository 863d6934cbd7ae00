// The journal window's actions on a finished scan's record: its passport amended, its report
// signed, its history shown.
#include "ui/JournalWindow.h"

#include "audit/AuditTrail.h"
#include "audit/ReportVersions.h"
#include "audit/Signing.h"
#include "platform/OsAccount.h"
#include "platform/PamCheck.h"
#include "scan/RecordFiles.h"
#include "settings/JournalPlace.h"
#include "ui/PassportDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// "Причина изменения" with the note beside it; OK is refused while the reason is blank.
class AmendReasonDialog : public QDialog
{
public:
    // The note comes prefilled from the caller and the reason starts empty, so an untouched note
    // goes back unchanged while a reason has to be typed. The error label stays blank until
    // accept() refuses.
    AmendReasonDialog(const QString& note, QWidget* parent)
        : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Изменить паспорт"));
        Note = new QLineEdit(note, this);
        Note->setObjectName(QStringLiteral("note"));
        Reason = new QLineEdit(this);
        Reason->setObjectName(QStringLiteral("reason"));
        Error = new QLabel(this);
        Error->setStyleSheet(QStringLiteral("color: #b00020"));
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Примечание:"), Note);
        form->addRow(QStringLiteral("Причина изменения:"), Reason);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(Error);
        layout->addWidget(buttons);
    }
    // QDialog::accept is virtual, so the connection made in the constructor arrives here when OK
    // is pressed. A reason of spaces trims to nothing and keeps the dialog open; Cancel goes to
    // reject() and skips the check.
    void accept() override
    {
        if (Reason->text().trimmed().isEmpty()) {
            Error->setText(QStringLiteral("Укажите причину изменения."));
            Reason->setFocus();
            return;
        }
        QDialog::accept();
    }
    // Public, because AmendClick reads the note and the reason after the dialog has closed, while
    // the dialog object is still alive on its stack.
    QLineEdit* Note;
    QLineEdit* Reason;
    QLabel* Error;
};

// "Подписать отчёт": whose account, its password, what the signature means.
class SignDialog : public QDialog
{
public:
    explicit SignDialog(QWidget* parent)
        : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Подписать отчёт"));
        Login = new QLineEdit(CurrentOsAccount().Login, this);
        Login->setObjectName(QStringLiteral("login"));
        Password = new QLineEdit(this);
        Password->setObjectName(QStringLiteral("password"));
        Password->setEchoMode(QLineEdit::Password);
        Meaning = new QComboBox(this);
        Meaning->setObjectName(QStringLiteral("meaning"));
        // The order of these two items is a contract with SignClick, which reads index 1 as
        // Approved and any other index as Reviewed.
        Meaning->addItem(MeaningWord(SignMeaning::Reviewed));
        Meaning->addItem(MeaningWord(SignMeaning::Approved));
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Учётная запись:"), Login);
        form->addRow(QStringLiteral("Пароль:"), Password);
        form->addRow(QStringLiteral("Подпись:"), Meaning);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        // Just the caption changes: the button keeps its accept role, so the connection to
        // accept() below still serves it.
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Подписать"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Подпись подтверждается паролем вашей учётной "
                                                    "записи в системе."),
            this));
        layout->addLayout(form);
        layout->addWidget(buttons);
        // The login is already filled with the current account, which leaves the password as the
        // first thing to type.
        Password->setFocus();
    }
    QLineEdit* Login;
    QLineEdit* Password;
    QComboBox* Meaning;
};

} // namespace

// Takes the record through two dialogs, the passport and then the note with its reason, and hands
// both to AmendPassport in one call. Cancelling either dialog returns before that call.
void JournalWindow::AmendClick()
{
    const JournalScan* scan = Current();
    if (!scan)
        return;
    // A copy, since Current() points into the model's rows: the dialogs run an event loop, and a
    // reload finishing inside it replaces those rows.
    const JournalScan chosen = *scan;
    try {
        // The dialogs are filled from the finished record found here, not from the table's row, so
        // the operator edits what the record holds. A failure to find it is reported by the
        // handlers below before a dialog opens.
        const FinishedScan finished
            = FindFinishedScan(chosen.ScanFolder, chosen.Id, chosen.StartedAt, chosen.ReportFile);
        PassportDialog passport(finished.Section().Passport, this);
        passport.setWindowTitle(QStringLiteral("Изменить паспорт"));
        if (runDialog_(passport) != QDialog::Accepted)
            return;
        AmendReasonDialog reason(finished.Section().Note, this);
        if (runDialog_(reason) != QDialog::Accepted)
            return;
        const IssuedVersion issued
            = AmendPassport(AuditContextOf(ReadJournalSettings(dataDir_, iniPath_)), finished,
                chosen.Id, passport.Passport(), reason.Note->text(), reason.Reason->text());
        // Version 0 is the answer for fields left as they were. The table is then still right, and
        // no reload is needed.
        if (issued.Version == 0) {
            Say(QStringLiteral("Паспорт не изменён: поля те же."));
            return;
        }
        Say(QStringLiteral("Паспорт изменён; выпущен «%1».")
                .arg(QFileInfo(issued.Path).fileName()));
        Reload();
    } catch (const AmendError& e) {
        // An AmendError brings a whole sentence of its own and is shown as it is; other exceptions
        // get the prefix of the handler below.
        Say(e.Text());
    } catch (const std::exception& e) {
        Say(QStringLiteral("Паспорт не изменён: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Asks for the account, password and meaning, passes them to SignScan and reloads the table when a
// signature was given. The password's byte array is overwritten on the paths that leave without
// SignScan returning.
void JournalWindow::SignClick()
{
    const JournalScan* scan = Current();
    if (!scan)
        return;
    const JournalScan chosen = *scan;
    SignDialog dialog(this);
    const int answer = runDialog_(dialog);
    // Read before the answer is looked at, so that the field is cleared after Cancel as well as
    // after OK.
    QByteArray password = dialog.Password->text().toUtf8();
    // the field's own copy goes as soon as it is read; SignScan wipes this one
    dialog.Password->clear();
    if (answer != QDialog::Accepted) {
        password.fill('\0');
        return;
    }
    const SignMeaning meaning
        = dialog.Meaning->currentIndex() == 1 ? SignMeaning::Approved : SignMeaning::Reviewed;
    try {
        // Reading the settings or the sign access can throw before SignScan is entered, which is
        // why both handlers fill the password themselves. An empty pamService_ selects
        // kPamService.
        const SignOutcome outcome = SignScan(
            AuditContextOf(ReadJournalSettings(dataDir_, iniPath_)), ReadSignAccess(iniPath_),
            { chosen.Id, chosen.ScanFolder, chosen.StartedAt, chosen.ReportFile, chosen.OsUser },
            dialog.Login->text().trimmed(), password, meaning,
            pamService_.isEmpty() ? QString::fromLatin1(kPamService) : pamService_);
        // The outcome's message is shown whether or not the report was signed; a refusal leaves
        // the row as it was, so it brings no reload.
        Say(outcome.Message);
        if (outcome.Signed)
            Reload();
    } catch (const AmendError& e) {
        password.fill('\0');
        Say(e.Text());
    } catch (const std::exception& e) {
        password.fill('\0');
        Say(QStringLiteral("Отчёт не подписан: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Gathers the audit lines of the current scan first and builds the dialog afterwards, so a failed
// reading shows a message and no empty window. The row's pointer needs no copy here: its last use
// is in the title, before runDialog_ starts an event loop.
void JournalWindow::HistoryClick()
{
    const JournalScan* scan = Current();
    if (!scan)
        return;
    QStringList lines;
    try {
        AuditFilter filter;
        filter.ScanId = scan->Id;
        for (const AuditRecord& record :
            ReadAudit(ReadJournalSettings(dataDir_, iniPath_).SqliteFile, filter))
            lines << AuditLine(record);
    } catch (const std::exception& e) {
        Say(QStringLiteral("История не прочитана: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("История сканирования"));
    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName(QStringLiteral("history"));
    text->setReadOnly(true);
    text->setPlainText(
        lines.isEmpty() ? QStringLiteral("Изменений и подписей нет.") : lines.join(u'\n'));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role in a button box, so its click comes as rejected; accepted would
    // not be emitted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    QString title = QStringLiteral("Сканирование %1")
                        .arg(scan->StartedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    if (!scan->SampleId.isEmpty())
        title += QStringLiteral(", проба «%1»").arg(scan->SampleId);
    layout->addWidget(new QLabel(title, &dialog));
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    dialog.resize(760, 360);
    runDialog_(dialog);
}
