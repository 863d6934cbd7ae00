/*
 * Drives the application's main window by key events sent to its platform window, and checks where
 * the focus lands, which buttons change their Tag, and what happens to the log and the note. The
 * fixture builds a new form for each test over a temporary directory with its own camera.ini, and
 * feeds it frames from a scripted source. Modal dialogs would block the test that raised them, so
 * an application-wide event filter closes them by key and records them. Tests set up a state
 * first, by click handlers or keys, then press the keys under test.
 */
#include "ScanTestSupport.h"

#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

// Texts in failure messages as text, not as arrays of characters.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Closes every dialog that comes up, message boxes included, by a key pressed in it as the
// operator would, and notes what it closed.
class DialogKeys : public QObject
{
public:
    // Read when the key is sent, so a test sets it before the dialog comes up.
    Qt::Key Key = Qt::Key_Return;

    DialogKeys() { qApp->installEventFilter(this); }
    ~DialogKeys() override { qApp->removeEventFilter(this); }

    // In the order of closing: the text of a message box, the class name of any other dialog.
    const QStringList& Closed() const { return closed_; }
    bool WaitFor(qsizetype count)
    {
        // Events are processed while waiting, which lets a running scan raise its dialog and the
        // queued key close it. The count is the total since the fixture was built, not the number
        // of new dialogs; false comes back after 20 seconds.
        return QTest::qWaitFor([&] { return closed_.size() >= count; }, 20000);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        // A dialog embedded in another widget is not a window and is left alone.
        if (event->type() != QEvent::Show || !dialog || !dialog->isWindow())
            return false;
        // Once its modal loop runs; the key goes wherever the dialog's focus is.
        QTimer::singleShot(0, dialog, [this, dialog] {
            // The Show event arrives before the dialog's own loop starts, so a key sent straight
            // from the filter would come too early; the zero timer puts it off until that loop
            // runs. With the dialog as its context, the timer is dropped if the dialog is
            // destroyed first.
            QTest::keyClick(dialog->windowHandle(), Key);
            if (dialog->isVisible()) {
                ADD_FAILURE() << dialog->metaObject()->className() << " stayed open";
                // Without this the modal loop would go on and the test would hang instead of
                // failing.
                dialog->reject();
            }
            auto* box = qobject_cast<QMessageBox*>(dialog);
            // Noted after closing, and also after a forced reject, so a waiting test goes on in
            // both cases.
            closed_ << (box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()));
        });
        // The event is observed, not consumed: the dialog must still get its Show.
        return false;
    }

private:
    QStringList closed_;
};

// The shown, active window; keys go through its platform window to wherever its focus is.
class Keyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Written before the form is built, so the settings are in place whenever the form reads
        // them.
        WriteCameraIni("[Camera]\nSource=/dev/photocolorimeter-no-such-camera\n");
        // QTemporaryDir gives its path without a trailing slash, so one is added here.
        form = std::make_unique<TMainForm>(dir.path() + QLatin1Char('/'));
        form->FrameSourceOverride = &source;
        source.Frame = Scene(WithHue(40), { 230, 230, 230 }, { 10, 10, 10 });
        form->IsStopOnTime->setChecked(false);
        form->show();
        // QApplication::focusWidget() is null while no window of the application is active, so
        // every focus check depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Replaces the whole file, so a test can call it again to put its own settings over those from
    // SetUp. The file is flushed and closed when the function returns.
    void WriteCameraIni(const char* text)
    {
        QFile ini(dir.filePath(QStringLiteral("camera.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
    }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sent to the window and not to a chosen widget, so the focus decides who receives it.
        QTest::keyClick(form->windowHandle(), key, modifiers);
    }

    void Type(const char* text)
    {
        // One key click per byte, so the text must be ASCII.
        for (const char* c = text; *c; ++c)
            QTest::keyClick(form->windowHandle(), *c);
    }

    // As the operator comes back to the window from another one.
    void BackToTheWindow()
    {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    static QWidget* Focused() { return QApplication::focusWidget(); }
    static std::string NameOf(const QWidget* w)
    {
        // Accepts null, since a failure message is also needed when no widget has the focus.
        return w ? w->objectName().toStdString() : std::string("nothing");
    }

    // Members are destroyed in reverse order, so the form goes first, while the frame source it
    // points to, its directory and the dialog filter still exist.
    DialogKeys dialogs;
    QTemporaryDir dir;
    ScriptedSource source;
    std::unique_ptr<TMainForm> form;
};

// Camera on, scan, Lange stop, all from the keyboard: the focus of a button that goes grey
// stays with the window, so nothing typed then lands in the log or anywhere else.
TEST_F(Keyboard, AKeyboardOnlyScanLeavesNoStrayKeysInTheLog)
{
    form->IsStopOnLange->setChecked(true);
    form->UpDown1->SetPosition(1);
    form->btnCam->setFocus(Qt::TabFocusReason);
    const QString note = form->ePS->text();

    Press(Qt::Key_Return);
    ASSERT_EQ(form->btnCam->Tag, 1);
    EXPECT_EQ(Focused(), form.get()) << "focus went to " << NameOf(Focused());
    // Letters would show up in the log or the note if either had the focus, and Space would press
    // a focused button and change the camera's Tag.
    Type("Zq");
    Press(Qt::Key_Space);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form->ePS->text(), note);
    EXPECT_EQ(form->btnCam->Tag, 1);

    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), form->btnStart) << "Tab goes on from the camera button's place";
    // The hue goes from 40 to 25 with the camera already on and the scan not yet started; the
    // positive Lange message is expected from this scene.
    source.Frame = Scene(WithHue(25), { 230, 230, 230 }, { 10, 10, 10 });
    Press(Qt::Key_Return);
    ASSERT_EQ(form->btnStart->Tag, 1);

    // The scan runs on inside this wait until its message box appears and is closed with Return.
    ASSERT_TRUE(dialogs.WaitFor(1));
    EXPECT_EQ(
        dialogs.Closed()[0], QStringLiteral("Тест Ланга положительный, сканирование завершено!"));
    EXPECT_EQ(form->btnCam->Tag, 0);
    const QString log = form->Memo1->toPlainText();
    ASSERT_TRUE(log.endsWith(QStringLiteral(" *;"))) << log.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get())) << "the window takes the keyboard back";
    EXPECT_EQ(Focused(), form.get()) << "focus went to " << NameOf(Focused());
    // Return would switch the camera on again if its button had taken the focus back; the Tag
    // check below would then see 1.
    Type("W");
    Press(Qt::Key_Return);
    EXPECT_EQ(form->Memo1->toPlainText(), log);
    EXPECT_EQ(form->ePS->text(), note);
    EXPECT_EQ(form->btnCam->Tag, 0);

    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), form->btnCam) << "Shift+Tab goes back from the scan button's place";
}

TEST_F(Keyboard, SwitchingTheCameraOffFromItsButtonDuringAScanLeavesTheFocusWithTheWindow)
{
    // The handlers are called directly to reach a running scan; the key press below is the step
    // being tested.
    form->btnCamClick();
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 1);
    form->btnCam->setFocus(Qt::TabFocusReason);

    Press(Qt::Key_Return);
    ASSERT_EQ(form->btnCam->Tag, 0);
    EXPECT_EQ(Focused(), form.get()) << "focus went to " << NameOf(Focused());
    // Taken after the camera is off, so lines the scan wrote before that don't count as a change.
    const QString log = form->Memo1->toPlainText();
    Type("Zq");
    EXPECT_EQ(form->Memo1->toPlainText(), log);
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), form->Memo1) << "the scan button is grey, so the log is next";
}

TEST_F(Keyboard, TabAndShiftTabLeaveTheLogAlongTheTabOrder)
{
    const auto camOn = [&] { form->btnCamClick(); };
    const auto scanning = [&] {
        form->btnCamClick();
        form->btnStartClick();
    };
    // Each row starts with the camera off, brings the window to its state, and names the widgets
    // that Tab and Shift+Tab must reach from the log. With the camera on but no scan, for example,
    // they are btnOptions and btnStart.
    const struct
    {
        const char* state;
        std::function<void()> reach;
        QWidget* after;
        QWidget* before;
    } cases[] = {
        { "camera off", [] {}, form->ePS, form->btnCam },
        { "camera on", camOn, form->btnOptions, form->btnStart },
        { "scanning", scanning, form->btnCam, form->btnStart },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        c.reach();
        // Gives the log some text in every state, even where no scan has run.
        AppendLogLine(form->Memo1, QStringLiteral("   00:00:01;   200;   120;   040;"));
        const QString log = form->Memo1->toPlainText();
        form->Memo1->setFocus(Qt::MouseFocusReason);
        Press(Qt::Key_Tab);
        EXPECT_EQ(Focused(), c.after) << NameOf(Focused());
        form->Memo1->setFocus(Qt::MouseFocusReason);
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Focused(), c.before) << NameOf(Focused());
        EXPECT_EQ(form->Memo1->toPlainText(), log) << "no tab typed into the log";
        // Brings the next row back to its starting point; switching the camera off also ends a
        // running scan.
        if (form->btnCam->Tag == 1)
            form->btnCamClick();
    }
}

TEST_F(Keyboard, ReturnAndEnterPressTheFocusedButton)
{
    WriteCameraIni("[Camera]\nSource=demo\n");
    const auto press = [&](StateButton* button, Qt::Key key) {
        button->setFocus(Qt::TabFocusReason);
        // The keypad's Enter is a different key from Return and carries the keypad modifier, so
        // both forms are covered.
        Press(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    };
    press(form->btnCam, Qt::Key_Return);
    ASSERT_EQ(form->btnCam->Tag, 1);
    QStringList shown;
    // Stands in for running the camera dialogs: it records the class and answers Rejected at once,
    // so nothing is shown and there is nothing for the dialog filter to close.
    form->CaptureWnd->SetDialogRunner([&](QDialog& dialog) {
        shown << dialog.metaObject()->className();
        return int(QDialog::Rejected);
    });
    press(form->btnOptions, Qt::Key_Return);
    press(form->btnFormat, Qt::Key_Enter);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NE(shown[0], shown[1]) << "the two dialogs";
    press(form->btnStart, Qt::Key_Enter);
    EXPECT_EQ(form->btnStart->Tag, 1);
    // The scan button toggles: Enter took its Tag from 0 to 1, and Return takes it back to 0.
    press(form->btnStart, Qt::Key_Return);
    EXPECT_EQ(form->btnStart->Tag, 0);

    // In the edits Return stays what it was: it presses nothing.
    for (QLineEdit* edit : { form->ePS, form->eTime, form->eMinutes }) {
        const QString text = edit->text();
        edit->setFocus(Qt::TabFocusReason);
        Press(Qt::Key_Return);
        EXPECT_EQ(edit->text(), text);
        EXPECT_EQ(Focused(), edit);
    }
    // The same state as before the loop: three Returns in the edits pressed no button and opened
    // no further dialog.
    EXPECT_EQ(form->btnCam->Tag, 1);
    EXPECT_EQ(form->btnStart->Tag, 0);
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(Keyboard, TheNoteIsSelectedWhenEnteredFromTheKeyboardNotByAClick)
{
    QLineEdit* note = form->ePS;
    const QString text = note->text();
    EXPECT_EQ(Focused(), note) << "the window's first focus";
    EXPECT_EQ(note->selectedText(), text);

    // The next stop after the note in the tab order, so one step back enters the note from the
    // keyboard.
    form->IsSaveR->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(Focused(), note);
    EXPECT_EQ(note->selectedText(), text);
    Type("Ab");
    EXPECT_EQ(note->text(), QStringLiteral("Ab")) << "typing replaces the note";

    note->setText(text);
    // The focus has to leave the note first, or the click would not be an entry into it.
    form->btnCam->setFocus(Qt::TabFocusReason);
    // Four pixels from the left edge, so the caret lands before the first character.
    QTest::mouseClick(note, Qt::LeftButton, {}, QPoint(4, note->height() / 2));
    ASSERT_EQ(Focused(), note);
    EXPECT_FALSE(note->hasSelectedText());
    EXPECT_EQ(note->cursorPosition(), 0);

    // Coming back to the window keeps the caret where the operator left it.
    note->setCursorPosition(5);
    // Takes the activation away from the form, and the focus with it. The caret was set to 5,
    // which Qt limits to the text's length, so the initial note must have at least five
    // characters.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    BackToTheWindow();
    ASSERT_EQ(Focused(), note);
    EXPECT_FALSE(note->hasSelectedText());
    EXPECT_EQ(note->cursorPosition(), 5);
}

TEST_F(Keyboard, EscapeClosesTheInformationBoxAndBothCameraDialogs)
{
    WriteCameraIni("[Camera]\nSource=demo\n");
    dialogs.Key = Qt::Key_Escape;
    form->ShowInformation(QStringLiteral("Проверка"));
    ASSERT_EQ(dialogs.Closed().size(), 1);
    EXPECT_EQ(dialogs.Closed()[0], QStringLiteral("Проверка"));

    form->btnCamClick();
    // The dialogs are opened once the demo source reports that it is connected, which may take
    // several turns of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CaptureWnd->Connected(); }, 20000));
    form->btnOptions->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Return);
    form->btnFormat->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Return);
    // One information box and two camera dialogs. No wait is needed, as each Press returns after
    // its modal dialog has closed.
    ASSERT_EQ(dialogs.Closed().size(), 3);
    EXPECT_NE(dialogs.Closed()[1], dialogs.Closed()[2]) << "the two dialogs";
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get())) << "the window takes the keyboard back";
    EXPECT_EQ(Focused(), form->btnFormat) << "the focus comes back to the button";
}

// Ctrl+K and Ctrl+Enter are the two buttons' own clicks, from the note where the operator types:
// a grey button's key does nothing, and the note keeps its text.
TEST_F(Keyboard, CtrlKAndCtrlEnterPressTheCameraAndTheScanButton)
{
    const QString note = form->ePS->text();
    // The steps build on one another, so their order matters. Camera and scan go 0/0, 1/0, 1/1,
    // 1/0, 1/1, 0/0, and each row holds the Tags expected after its key.
    const struct
    {
        const char* step;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int camera, scanning;
    } steps[] = {
        { "no scan without the camera", Qt::Key_Return, Qt::ControlModifier, 0, 0 },
        { "camera on", Qt::Key_K, Qt::ControlModifier, 1, 0 },
        { "scan started", Qt::Key_Return, Qt::ControlModifier, 1, 1 },
        { "stopped by the keypad's Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier,
            1, 0 },
        { "started again", Qt::Key_Enter, Qt::ControlModifier, 1, 1 },
        { "camera off ends the scan", Qt::Key_K, Qt::ControlModifier, 0, 0 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // When the note is disabled it can't take the focus, so the key is sent from wherever the
        // focus is and must work there too.
        if (form->ePS->isEnabled()) {
            form->ePS->setFocus(Qt::MouseFocusReason);
            // With the caret at the end and nothing selected, Ctrl+K has nothing to delete, so it
            // reaches the camera on every platform.
            form->ePS->end(false);
        }
        Press(s.key, s.modifiers);
        EXPECT_EQ(form->btnCam->Tag, s.camera);
        EXPECT_EQ(form->btnStart->Tag, s.scanning);
        EXPECT_EQ(form->ePS->text(), note);
    }
    EXPECT_EQ(form->Scan.Session().Description().Note, note);
    EXPECT_TRUE(form->btnCam->toolTip().contains(QStringLiteral("Ctrl+K")));
    EXPECT_TRUE(form->btnStart->toolTip().contains(QStringLiteral("Ctrl+Enter")));
}

// Where the platform's editing keys make Ctrl+K "delete to the end of the line", a field with
// text after the caret keeps that use of it and the camera stays as it is; elsewhere (and
// with the caret at the end, where it would delete nothing) the key switches the camera.
TEST_F(Keyboard, CtrlKInATextFieldDeletesToTheLineEndWhereThePlatformSaysSoAndNothingIsLost)
{
    // Asks Qt for the bindings of the platform the test runs on; both outcomes below follow from
    // this flag.
    const bool edits = QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine)
                           .contains(QKeySequence(Qt::CTRL | Qt::Key_K));
    AppendLogLine(form->Memo1, QStringLiteral("   00:00:01;   200;   120;   040;"));
    QLineEdit* note = form->ePS;
    note->setText(QStringLiteral("Проба 7; партия Б"));
    note->setFocus(Qt::MouseFocusReason);
    // Right after the semicolon: "Проба 7;" is eight characters, and that is what remains where
    // the key deletes.
    note->setCursorPosition(8);
    Press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(
        note->text(), edits ? QStringLiteral("Проба 7;") : QStringLiteral("Проба 7; партия Б"));
    EXPECT_EQ(form->btnCam->Tag, edits ? 0 : 1);
    // Where the key switched the camera on, it goes off again, so the log's part also starts from
    // Tag 0.
    if (form->btnCam->Tag == 1)
        form->btnCamClick();

    const QString log = form->Memo1->toPlainText();
    form->Memo1->setFocus(Qt::MouseFocusReason);
    // The whole line lies after the caret, so a deletion would show as a changed log.
    form->Memo1->moveCursor(QTextCursor::Start);
    Press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(form->Memo1->toPlainText() == log, !edits);
    EXPECT_EQ(form->btnCam->Tag, edits ? 0 : 1);
    if (form->btnCam->Tag == 1)
        form->btnCamClick();

    // Nothing after the caret: the camera's key whatever the platform.
    form->Memo1->moveCursor(QTextCursor::End);
    // The camera is off here on either platform, so a Tag of 1 shows that this key switched it on.
    Press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(form->btnCam->Tag, 1);
    Press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(form->btnStart->Tag, 1);
}

} // namespace
