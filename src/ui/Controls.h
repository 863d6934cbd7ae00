#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

// A push button that carries a whole-number state of the window. Return and Enter press it
// as Space does: down on the key, clicked on its release.
class StateButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    int Tag = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// An image control: shows its picture (stretched to its size when Stretch is set), or a
// short text in place of the picture, and reports mouse events with positions in its
// own pixels.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent);

    bool Stretch = false;
    // Pixels of the picture's bottom-left colour are not drawn.
    bool Transparent = false;

    const QImage& Picture() const { return picture_; }
    // Replaces the picture and drops any text shown in its place.
    void SetPicture(const QImage& picture);
    // Hands the picture over and shows nothing until the next SetPicture, so that its
    // buffer can be filled anew without a copy.
    QImage TakePicture();
    const QString& Message() const { return message_; }
    // Shows text in place of the picture until the next SetPicture.
    void SetMessage(const QString& message);
    const QString& Notice() const { return notice_; }
    // Shows text over the picture, along its bottom edge, until cleared with an empty one.
    void SetNotice(const QString& notice);

Q_SIGNALS:
    void MouseDown(PictureBox* sender, Qt::MouseButton button, int x, int y);
    void MouseMove(PictureBox* sender, int x, int y);
    void MouseUp(PictureBox* sender, Qt::MouseButton button, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A control that its picture or text covers wholly is painted without the background
    // beneath it: the live preview repaints fifteen times a second.
    void KeepOpaqueWhereCovered();

    QImage picture_;
    QImage shown_; // the picture as drawn, with its transparent colour keyed out
    QString message_;
    QString notice_;
};

// A word in the status bar that opens something when clicked, drawn as a link.
class StatusLink : public QLabel
{
    Q_OBJECT
public:
    StatusLink(const QString& text, QWidget* parent);

Q_SIGNALS:
    void Activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Adds a line at the end of a log, which follows it when it was scrolled to the end. The
// line cannot be undone: a log line is a record, not an edit of the operator's.
void AppendLogLine(QPlainTextEdit* log, const QString& line);
