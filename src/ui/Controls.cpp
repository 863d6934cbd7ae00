#include "ui/Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <utility>

namespace {

// Return and Enter outside a dialog, where Return already presses the default button.
bool PressesLikeSpace(const QPushButton& button, const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && !button.autoDefault()
        && !button.isDefault();
}

// The event type and auto-repeat flag carry over, so a press stays a press. The keypad modifier
// goes, as Enter on the numeric keypad carries it and Space does not.
QKeyEvent AsSpace(const QKeyEvent& event)
{
    return QKeyEvent(event.type(), Qt::Key_Space, event.modifiers() & ~Qt::KeypadModifier,
        QStringLiteral(" "), event.isAutoRepeat(), event.count());
}

} // namespace

void StateButton::keyPressEvent(QKeyEvent* event)
{
    if (!PressesLikeSpace(*this, *event)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    QKeyEvent space = AsSpace(*event);
    QPushButton::keyPressEvent(&space);
    event->setAccepted(space.isAccepted());
}

void StateButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!PressesLikeSpace(*this, *event)) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    QKeyEvent space = AsSpace(*event);
    QPushButton::keyReleaseEvent(&space);
    event->setAccepted(space.isAccepted());
}

PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent)
{
}

void PictureBox::SetPicture(const QImage& picture)
{
    picture_ = picture;
    message_.clear();
    shown_ = picture;
    if (Transparent && !picture.isNull()) {
        shown_ = picture.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = shown_.pixel(0, shown_.height() - 1);
        for (int y = 0; y < shown_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(shown_.scanLine(y));
            for (int x = 0; x < shown_.width(); ++x)
                if (row[x] == key)
                    row[x] = qRgba(0, 0, 0, 0);
        }
    }
    KeepOpaqueWhereCovered();
    update();
}

QImage PictureBox::TakePicture()
{
    shown_ = QImage();
    KeepOpaqueWhereCovered();
    return std::exchange(picture_, QImage());
}

void PictureBox::KeepOpaqueWhereCovered()
{
    const bool covered = !message_.isEmpty()
        || (!shown_.isNull() && !shown_.hasAlphaChannel()
            && (Stretch || (shown_.width() >= width() && shown_.height() >= height())));
    setAttribute(Qt::WA_OpaquePaintEvent, covered);
}

void PictureBox::SetMessage(const QString& message)
{
    if (message == message_)
        return;
    message_ = message;
    KeepOpaqueWhereCovered();
    update();
}

void PictureBox::SetNotice(const QString& notice)
{
    if (notice == notice_)
        return;
    notice_ = notice;
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!message_.isEmpty()) {
        painter.fillRect(rect(), palette().window());
        painter.setPen(palette().windowText().color());
        // Along the bottom edge, clear of the markers' usual places.
        painter.drawText(rect().adjusted(8, 8, -8, -8),
            Qt::AlignBottom | Qt::AlignHCenter | Qt::TextWordWrap, message_);
        return;
    }
    if (shown_.isNull())
        return;
    // A picture of the control's own size is drawn as it is, without any scaling.
    if (Stretch && shown_.size() != size())
        painter.drawImage(rect(), shown_);
    else
        painter.drawImage(0, 0, shown_);
    if (notice_.isEmpty())
        return;
    // A dark band along the bottom, so the text reads on any picture.
    const int band = fontMetrics().height() + 8;
    const QRect strip(0, height() - band, width(), band);
    painter.fillRect(strip, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    painter.drawText(strip, Qt::AlignCenter, notice_);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    Q_EMIT MouseDown(this, event->button(), p.x(), p.y());
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    Q_EMIT MouseMove(this, p.x(), p.y());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    Q_EMIT MouseUp(this, event->button(), p.x(), p.y());
}

namespace {

// A paragraph's layout costs about twenty times its text, so the lines of a log share
// paragraphs, joined by line separators: an hour of readings then stays light, and
// appending lays out at most one paragraph of this many lines.
constexpr qsizetype LinesPerParagraph = 64;

} // namespace

void AppendLogLine(QPlainTextEdit* log, const QString& line)
{
    QTextDocument* document = log->document();
    QScrollBar* bar = log->verticalScrollBar();
    // Read before the insertion, which raises the maximum and would make a log at its end look
    // scrolled up.
    const bool followEnd = bar->value() == bar->maximum();
    const bool undo = document->isUndoRedoEnabled();
    // Turning undo off also empties the undo stack, so earlier edits can no longer be undone
    // either.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    // A paragraph with 63 separators holds 64 lines, so the 65th line starts a new one.
    cursor.movePosition(QTextCursor::End);
    if (document->isEmpty())
        cursor.insertText(line);
    else if (document->lastBlock().text().count(QChar::LineSeparator) + 1 >= LinesPerParagraph)
        cursor.insertText(QChar(QChar::ParagraphSeparator) + line);
    else
        cursor.insertText(QChar(QChar::LineSeparator) + line);
    document->setUndoRedoEnabled(undo);
    if (followEnd)
        bar->setValue(bar->maximum());
}

StatusLink::StatusLink(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette link = palette();
    link.setColor(QPalette::WindowText, link.color(QPalette::Link));
    setPalette(link);
    setCursor(Qt::PointingHandCursor);
    // Room for the ink beyond the advance widths, and a little air to the window's edge.
    setFixedWidth(fontMetrics().horizontalAdvance(text) + 8);
    setAlignment(Qt::AlignCenter);
}

void StatusLink::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Activated();
}
