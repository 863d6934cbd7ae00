/*
 * Checks AppendLogLine and LastLogLine on a plain text edit used as a log: line order, undo
 * history, scroll following, and text typed between two appended lines.
 */
#include "ScanRig.h"
#include "ui/Controls.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QString Line(int i)
{
    return QStringLiteral("   00:00:%1;   200;   130;   080;").arg(i, 2, 10, QLatin1Char('0'));
}

} // namespace

TEST(Log, KeepsEveryLineInOrderAndFollowsTheEndOnlyWhenAtTheEnd)
{
    QPlainTextEdit log;
    log.resize(178, 167);
    log.show();
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        lines << Line(i);
        AppendLogLine(&log, lines.last());
        // Lets pending layout and scroll bar updates run, so the bar's range is current for the
        // checks below.
        QApplication::processEvents();
    }
    EXPECT_EQ(log.toPlainText(), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(LastLogLine(&log), lines.last());
    EXPECT_FALSE(log.document()->isUndoAvailable()) << "a record is not an edit to undo";
    QScrollBar* bar = log.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest line is in view";

    bar->setValue(0);
    AppendLogLine(&log, Line(99));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0) << "an operator reading back is not pulled away";
}

TEST(Log, TextTheOperatorTypedStaysAndTheNextLineStartsBelowIt)
{
    QPlainTextEdit log;
    AppendLogLine(&log, Line(1));
    log.moveCursor(QTextCursor::End);
    log.insertPlainText(QStringLiteral(" пробирка 2"));
    AppendLogLine(&log, Line(2));
    EXPECT_EQ(log.toPlainText(), Line(1) + QStringLiteral(" пробирка 2\n") + Line(2));
    EXPECT_EQ(LastLogLine(&log), Line(2));
}
