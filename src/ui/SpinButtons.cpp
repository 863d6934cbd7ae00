/*
 * Keeps an integer within a range in step with a line edit, changing it by one from two arrow
 * buttons or the Up and Down keys. Buttons and keys both go through Step, which first takes in
 * whatever is typed and then writes the result back clamped. The edit is watched through an event
 * filter, so it needs no subclass.
 */
#include "ui/SpinButtons.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace {

QToolButton* MakeButton(QWidget* parent, Qt::ArrowType arrow)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

SpinButtons::SpinButtons(QWidget* parent, QLineEdit* associate, int min, int max, int position)
    : QWidget(parent)
    , associate_(associate)
    , up_(MakeButton(this, Qt::UpArrow))
    , down_(MakeButton(this, Qt::DownArrow))
    , min_(min)
    , max_(max)
    , position_(min)
{
    setFocusPolicy(Qt::NoFocus);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    associate_->installEventFilter(this);
    SetPosition(position);
}

// With a range of 1 to 10 and position 5, a typed "50" is ignored: this returns 5, and Step(1)
// then overwrites the text with 6.
int SpinButtons::Position()
{
    bool ok = false;
    const int typed = associate_->text().toInt(&ok, 10);
    if (ok && typed >= min_ && typed <= max_)
        position_ = typed;
    return position_;
}

void SpinButtons::SetPosition(int value)
{
    position_ = std::clamp(value, min_, max_);
    associate_->setText(QString::number(position_));
}

void SpinButtons::Step(int delta)
{
    SetPosition(Position() + delta);
}

bool SpinButtons::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == associate_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // Consumes the key, so the edit itself never sees it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpinButtons::resizeEvent(QResizeEvent*)
{
    // An odd height gives the upper button the extra pixel: 25 splits into 13 and 12.
    const int upper = (height() + 1) / 2;
    up_->setGeometry(0, 0, width(), upper);
    down_->setGeometry(0, upper, width(), height() - upper);
}
