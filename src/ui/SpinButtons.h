#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// Spin buttons attached to an edit, as the Windows up-down control: a position within a
// range, stepped by 1 without wrapping by the buttons or by the arrow keys in the edit,
// and shown in the edit as a plain decimal number.
class SpinButtons : public QWidget
{
    Q_OBJECT
public:
    SpinButtons(QWidget* parent, QLineEdit* associate, int min, int max, int position);

    QLineEdit* Associate() const { return associate_; }
    int Min() const { return min_; }
    int Max() const { return max_; }

    // Takes a whole number typed into the edit as the position when it lies within the
    // range; any other text leaves the last position.
    int Position();
    // Out-of-range values are brought to the nearer end; the edit shows the result.
    void SetPosition(int value);
    void Step(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* associate_;
    QToolButton* up_;
    QToolButton* down_;
    int min_;
    int max_;
    int position_;
};
