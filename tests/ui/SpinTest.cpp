/*
 * Checks a number edit paired with step buttons, first on bare widgets and then on the main form's
 * own edits. The two share one position, the last number in range that the edit held. Reading the
 * position leaves the text alone, while setting it, stepping or leaving the form's edit writes it
 * back as text.
 */
#include "UiTestSupport.h"

#include <QLineEdit>
#include <QToolButton>

namespace {

TEST(UpDown, TakesTheEditsNumberOnlyWithinTheRange)
{
    QWidget parent;
    QLineEdit edit(&parent);
    SpinButtons spin(&parent, &edit, 1, 60, 5);
    EXPECT_EQ(edit.text(), QStringLiteral("5"));
    // The order of the cases matters, since a refused text keeps the position of the case before:
    // "0" and "61" still give 12, and "9x" gives the 8 that "+8" left. Spaces around the number
    // and a plus sign are accepted; 99999999999, too big for a 32-bit int, is refused like any
    // other bad text.
    const struct
    {
        const char* typed;
        int position;
    } cases[] = { { "12", 12 }, { "0", 12 }, { "61", 12 }, { "a", 12 }, { "", 12 }, { "60", 60 },
        { "-3", 60 }, { "1", 1 }, { " 7 ", 7 }, { "+8", 8 }, { "9x", 8 }, { "1e1", 8 },
        { "99999999999", 8 } };
    for (const auto& c : cases) {
        edit.setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(spin.Position(), c.position) << '"' << c.typed << '"';
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.typed)) << "reading does not rewrite the edit";
    }
    // A position set from code is clamped to the nearer bound, unlike typed text out of range,
    // which is ignored.
    spin.SetPosition(75);
    EXPECT_EQ(edit.text(), QStringLiteral("60"));
    spin.SetPosition(-2);
    EXPECT_EQ(edit.text(), QStringLiteral("1"));
}

TEST(UpDown, StepsByOneWithoutWrapping)
{
    QWidget parent;
    QLineEdit edit(&parent);
    SpinButtons spin(&parent, &edit, 1, 59, 58);
    spin.setGeometry(0, 0, 16, 21);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const auto buttons = spin.findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The buttons are told apart by their height on screen, not by child order, so the window has
    // to be shown and laid out first.
    QToolButton* up = buttons[0]->y() < buttons[1]->y() ? buttons[0] : buttons[1];
    QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];

    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), QStringLiteral("59"));
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), QStringLiteral("59"));
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(edit.text(), QStringLiteral("59"));
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(edit.text(), QStringLiteral("58"));

    edit.setText(QStringLiteral("2"));
    QTest::keyClick(&edit, Qt::Key_Down);
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(edit.text(), QStringLiteral("1"));
    // The two Down keys above left the position at 1, so Up from the unreadable "x" gives 2.
    edit.setText(QStringLiteral("x"));
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), QStringLiteral("2")) << "steps from the last valid position";
}

class SpinEdits : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        Show();
        // A widget reports focus only in an active window, so Leave() depends on this wait.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Types text into the edit and leaves it, as the operator would.
    QString Leave(QLineEdit* edit, const QString& typed)
    {
        edit->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        // Moving the focus away is what makes the form correct the text, so the result is read
        // only once ePS has the focus.
        form->ePS->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->ePS->hasFocus(); }, 5000));
        return edit->text();
    }
};

TEST_F(SpinEdits, LeavingAnEditPutsTheLastValidPositionBack)
{
    ASSERT_EQ(form->eTime->text(), QStringLiteral("10"));
    EXPECT_EQ(Leave(form->eTime, QStringLiteral("0")), QStringLiteral("10"));
    EXPECT_EQ(Leave(form->eTime, QStringLiteral("61")), QStringLiteral("10"));
    EXPECT_EQ(Leave(form->eTime, QStringLiteral("a")), QStringLiteral("10"));
    EXPECT_EQ(Leave(form->eTime, QStringLiteral("60")), QStringLiteral("60"));
    EXPECT_EQ(Leave(form->eTime, QStringLiteral("0")), QStringLiteral("60"));
    EXPECT_EQ(form->UpDown1->Position(), 60);

    // The minutes stop at 59, so 60 is refused here although the time edit takes it; 30 is the
    // value the form starts with.
    EXPECT_EQ(Leave(form->eMinutes, QStringLiteral("60")), QStringLiteral("30"));
    EXPECT_EQ(Leave(form->eMinutes, QStringLiteral("59")), QStringLiteral("59"));
    EXPECT_EQ(Leave(form->eMinutes, QStringLiteral("1x")), QStringLiteral("59"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(SpinEdits, ArrowKeysStepTheFormsSpinControls)
{
    form->eTime->setFocus();
    QTest::keyClick(form->eTime, Qt::Key_Up);
    EXPECT_EQ(form->eTime->text(), QStringLiteral("11"));
    form->eMinutes->setFocus();
    QTest::keyClick(form->eMinutes, Qt::Key_Down);
    EXPECT_EQ(form->eMinutes->text(), QStringLiteral("29"));
}

} // namespace
