/*
 * Builds three modal dialogs: the choice of source and video format, a camera's controls, and the
 * demo scene's parameters. Values leave through callbacks, and a non-empty text returned by one is
 * an error to show in the dialog's red label. The format dialog calls back only on OK, while the
 * other two act as soon as a widget changes. In the controls dialog a change is written to the
 * device, read back, stored if wanted, and then all rows are redrawn from a new query. That redraw
 * blocks widget signals, or it would set off further writes. The device is held by reference and
 * must outlive its dialog.
 */
#include "camera/CameraDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The label starts hidden and so takes no room in the layout until ShowError gives it a text.
QLabel* ErrorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->hide();
    return label;
}

// An empty text hides the label, so one call both reports a failure and clears an earlier one. The
// text getters of the dialogs rely on this hidden state.
void ShowError(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QDialogButtonBox* CloseButton(QDialog* dialog)
{
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* close = box->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::AcceptRole);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    return box;
}

} // namespace

VideoFormatDialog::VideoFormatDialog(std::vector<SourceChoice> choices, int currentChoice,
    const std::optional<VideoFormat>& currentFormat, Commit commit, QWidget* parent)
    : QDialog(parent)
    , choices_(std::move(choices))
    , commit_(std::move(commit))
{
    setWindowTitle(QStringLiteral("Формат видео"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Источник:"), this));
    sources_ = new QComboBox(this);
    for (const SourceChoice& c : choices_)
        sources_->addItem(c.Title);
    layout->addWidget(sources_);
    layout->addWidget(new QLabel(QStringLiteral("Формат:"), this));
    formats_ = new QListWidget(this);
    formats_->setMinimumSize(400, 200);
    layout->addWidget(formats_);
    error_ = ErrorLabel(this);
    layout->addWidget(error_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel
        = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(ok, &QPushButton::clicked, this, &VideoFormatDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &VideoFormatDialog::reject);
    layout->addWidget(buttons);

    if (currentChoice >= 0 && currentChoice < int(choices_.size()))
        sources_->setCurrentIndex(currentChoice);
    FillFormats(currentFormat);
    // Connected after the first fill, so selecting the current source above does not fill the list
    // twice. A later change of source passes no format and selects the first row.
    connect(sources_, &QComboBox::currentIndexChanged, this, [this] { FillFormats(std::nullopt); });
}

void VideoFormatDialog::FillFormats(const std::optional<VideoFormat>& select)
{
    formats_->clear();
    ShowError(error_, QString());
    const int index = sources_->currentIndex();
    if (index < 0 || index >= int(choices_.size()))
        return;
    const SourceChoice& choice = choices_[size_t(index)];
    // The item's user data is an index into the source's Formats, or -1 when the row names no
    // particular format. ChosenFormat reads it back, so the row text is never parsed.
    auto add = [this](const QString& text, int format) {
        auto* item = new QListWidgetItem(text, formats_);
        item->setData(Qt::UserRole, format);
    };
    switch (choice.Kind) {
    case SourceKind::Demo:
        add(QStringLiteral("640 × 480, 30 кадров/с, BGR"), -1);
        break;
    case SourceKind::Pipeline:
        add(QStringLiteral("Формат задан описанием источника"), -1);
        break;
    case SourceKind::File:
        add(QStringLiteral("Формат задан видеофайлом"), -1);
        break;
    default:
        // This extra first row shifts the rest by one: Formats[2] is on row 3 but carries 2 as its
        // data.
        add(QStringLiteral("По выбору камеры (640 × 480, если она его даёт)"), -1);
        for (size_t i = 0; i < choice.Formats.size(); ++i)
            add(FormatText(choice.Formats[i]), int(i));
        break;
    }
    formats_->setCurrentRow(0);
    // Only a camera has rows beyond the first. A format the camera does not list leaves row 0
    // selected, and of equal entries the last one wins.
    if (select && choice.Kind == SourceKind::Camera) {
        for (size_t i = 0; i < choice.Formats.size(); ++i)
            if (choice.Formats[i] == *select)
                formats_->setCurrentRow(int(i) + 1);
    }
}

QString VideoFormatDialog::ErrorText() const
{
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // dialog is not on screen, and the text would be lost to the caller.
    return !error_->isHidden() ? error_->text() : QString();
}

QString VideoFormatDialog::ChosenSource() const
{
    const int index = sources_->currentIndex();
    return index >= 0 && index < int(choices_.size()) ? choices_[size_t(index)].Source : QString();
}

std::optional<VideoFormat> VideoFormatDialog::ChosenFormat() const
{
    const int index = sources_->currentIndex();
    const QListWidgetItem* item = formats_->currentItem();
    if (index < 0 || index >= int(choices_.size()) || !item)
        return std::nullopt;
    const int format = item->data(Qt::UserRole).toInt();
    const SourceChoice& choice = choices_[size_t(index)];
    // The -1 of a general row ends here and becomes "no format", as does an index outside the
    // list.
    if (format < 0 || format >= int(choice.Formats.size()))
        return std::nullopt;
    return choice.Formats[size_t(format)];
}

// Overrides the dialog's own accept, so the base version, which closes the dialog, is reached only
// after commit returns an empty text. Without a commit function the choice counts as accepted.
void VideoFormatDialog::accept()
{
    if (sources_->currentIndex() < 0) {
        ShowError(error_, QStringLiteral("Не выбран источник"));
        return;
    }
    const QString error = commit_ ? commit_(ChosenSource(), ChosenFormat()) : QString();
    if (!error.isEmpty()) {
        ShowError(error_, error);
        return;
    }
    QDialog::accept();
}

CameraControlsDialog::CameraControlsDialog(
    ControlDevice& device, const QString& cameraName, Store store, QWidget* parent)
    : QDialog(parent)
    , device_(device)
    , store_(std::move(store))
{
    setWindowTitle(QStringLiteral("Настройки камеры"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(cameraName, this));
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    auto* panel = new QWidget(area);
    auto* grid = new QGridLayout(panel);
    int line = 0;
    for (const ControlInfo& info : OrderControls(device_.Query())) {
        Row row;
        row.Info = info;
        grid->addWidget(new QLabel(ControlTitle(info), panel), line, 0);
        // The handlers run long after this loop, so they capture the id by value and look the row
        // up again instead of keeping a reference to info.
        const uint32_t id = info.Id;
        switch (WidgetFor(info)) {
        case ControlWidget::CheckBox: {
            auto* box = new QCheckBox(panel);
            connect(box, &QCheckBox::toggled, this,
                [this, id](bool on) { Apply(id, on ? 1 : 0, true); });
            row.Widget = box;
            grid->addWidget(box, line, 1);
            break;
        }
        case ControlWidget::List: {
            auto* list = new QComboBox(panel);
            for (const ControlMenuItem& item : info.Menu)
                list->addItem(item.Name, item.Index);
            // Connected once the items are in: adding the first item to an empty box changes its
            // current index, which would otherwise write that item's value to the camera.
            connect(list, &QComboBox::currentIndexChanged, this, [this, id, list](int i) {
                if (i >= 0)
                    Apply(id, list->itemData(i).toInt(), true);
            });
            row.Widget = list;
            grid->addWidget(list, line, 1);
            break;
        }
        case ControlWidget::Slider: {
            auto* slider = new QSlider(Qt::Horizontal, panel);
            // The range is set before valueChanged is connected, because a minimum above 0 moves
            // the slider at once, and the handler needs a row that is added to rows_ only after
            // the switch.
            slider->setRange(info.Minimum, info.Maximum);
            slider->setSingleStep(info.Step);
            // A page is a tenth of the range, but at least one step: 0 to 255 with step 1 gives
            // 25, while 0 to 5 would give 0 without the lower bound.
            slider->setPageStep(std::max(info.Step, (info.Maximum - info.Minimum) / 10));
            slider->setMinimumWidth(200);
            row.Number = new QLabel(panel);
            row.Number->setMinimumWidth(48);
            connect(slider, &QSlider::valueChanged, this, [this, id, slider](int v) {
                const Row& r = rows_.at(id);
                // Keeps the division below valid when a control reports a step of 0.
                const int32_t step = std::max(1, r.Info.Step);
                // Rounds to the nearest step counted from the minimum. With minimum 10 and step 5,
                // position 23 is 2.6 steps, rounds to 3 and gives 25. Rounding up can pass the
                // end, hence the cap at Maximum in the call below.
                const int32_t snapped = r.Info.Minimum
                    + int32_t(std::lround(double(v - r.Info.Minimum) / step)) * step;
                // While dragging the camera follows at once; the value is stored on release.
                Apply(id, std::min(snapped, r.Info.Maximum), !slider->isSliderDown());
            });
            // The drag itself stored nothing, so releasing the handle applies the position once
            // more with storing on.
            connect(slider, &QSlider::sliderReleased, this,
                [this, id, slider] { Apply(id, slider->value(), true); });
            row.Widget = slider;
            grid->addWidget(slider, line, 1);
            grid->addWidget(row.Number, line, 2);
            break;
        }
        }
        rows_[id] = row;
        order_.push_back(id);
        ++line;
    }
    if (rows_.empty())
        grid->addWidget(
            new QLabel(QStringLiteral("Камера не сообщает ни одной настройки."), panel), 0, 0);
    area->setWidget(panel);
    layout->addWidget(area);
    status_ = ErrorLabel(this);
    layout->addWidget(status_);
    auto* buttons = CloseButton(this);
    QPushButton* reset
        = buttons->addButton(QStringLiteral("По умолчанию"), QDialogButtonBox::ResetRole);
    connect(reset, &QPushButton::clicked, this, &CameraControlsDialog::ResetToDefaults);
    layout->addWidget(buttons);
    // Loads the current values and enabled states into the new widgets. Since Show blocks signals,
    // opening the dialog writes nothing to the camera.
    Refresh();
}

QWidget* CameraControlsDialog::WidgetOf(uint32_t id) const
{
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second.Widget;
}

QString CameraControlsDialog::StatusText() const
{
    return !status_->isHidden() ? status_->text() : QString();
}

// Brings one row in line with a value the camera reported, without touching the camera.
void CameraControlsDialog::Show(Row& row, int32_t value)
{
    row.Info.Value = value;
    // Without the block, setting the widget would emit its change signal and lead back into Apply.
    // A list value missing from the menu gives index -1, which shows no selection. A slider being
    // dragged is left where the mouse holds it, while its number still follows the camera.
    const QSignalBlocker block(row.Widget);
    if (auto* box = qobject_cast<QCheckBox*>(row.Widget))
        box->setChecked(value != 0);
    else if (auto* list = qobject_cast<QComboBox*>(row.Widget))
        list->setCurrentIndex(list->findData(value));
    else if (auto* slider = qobject_cast<QSlider*>(row.Widget); slider && !slider->isSliderDown())
        slider->setValue(value);
    if (row.Number)
        row.Number->setText(QString::number(value));
}

// Called by the row widgets, whose ids are in rows_; at() would throw for another id. The status
// is shown last, and an empty one clears the message of the previous change.
void CameraControlsDialog::Apply(uint32_t id, int32_t value, bool store)
{
    Row& row = rows_.at(id);
    QString error;
    QString status;
    if (!device_.Set(id, value, &error))
        status = QStringLiteral("Камера не приняла «%1» = %2: %3")
                     .arg(ControlTitle(row.Info))
                     .arg(value)
                     .arg(error);
    int32_t held = value;
    // Read back even after a refused write, since the camera may hold something other than what
    // was asked. If 23 was asked and the camera took 20, then 20 is what gets stored and the
    // operator is told of both numbers.
    if (!device_.Get(id, held, &error)) {
        status = QStringLiteral("Не удалось прочитать «%1»: %2").arg(ControlTitle(row.Info), error);
        held = value;
    }
    // Only reported when nothing failed before, so a refusal with its reason is not replaced by
    // this weaker message.
    if (status.isEmpty() && held != value)
        status = QStringLiteral("Камера установила «%1» = %2 вместо %3")
                     .arg(ControlTitle(row.Info))
                     .arg(held)
                     .arg(value);
    // Off while a slider is dragged, so intermediate positions reach the camera but not the store.
    // A store failure replaces any message about the camera.
    if (store && store_) {
        const QString stored = store_(ControlKey(row.Info.Name), held);
        if (!stored.isEmpty())
            status = stored;
    }
    Refresh();
    ShowError(status_, status);
}

void CameraControlsDialog::Refresh()
{
    // Automatic modes change which values the camera lets the operator set.
    for (const ControlInfo& info : device_.Query()) {
        // Rows are created only in the constructor, so a control that first appears in a later
        // query is skipped. Of a known control only the flags and the value are renewed; its
        // range, menu and default stay as they were when the dialog opened.
        const auto it = rows_.find(info.Id);
        if (it == rows_.end())
            continue;
        it->second.Info.Inactive = info.Inactive;
        it->second.Info.ReadOnly = info.ReadOnly;
        it->second.Widget->setEnabled(!info.Inactive && !info.ReadOnly);
        Show(it->second, info.Value);
    }
}

void CameraControlsDialog::ResetToDefaults()
{
    QString status;
    std::vector<uint32_t> refused;
    // Follows order_ rather than the map, which sorts by id: automatic modes have to reach their
    // defaults before the values they govern are written. Refusals are only collected here,
    // because a later write may still change what they mean.
    for (const uint32_t id : order_) {
        const Row& row = rows_.at(id);
        QString error;
        if (!row.Info.ReadOnly && !device_.Set(id, row.Info.Default, &error))
            refused.push_back(id);
        if (store_) {
            // An empty value asks the store to forget the key. This is done for read-only controls
            // and refused writes too.
            const QString stored = store_(ControlKey(row.Info.Name), std::nullopt);
            if (!stored.isEmpty())
                status = stored;
        }
    }
    // Must come before the check below, which judges each refusal by the fresh Inactive flag and
    // value. A refused control that already holds its default gives no message. If several fail,
    // the last text is the one shown.
    Refresh();
    // A value that an automatic mode now governs is the camera's to hold.
    for (const uint32_t id : refused) {
        const Row& row = rows_.at(id);
        if (!row.Info.Inactive && row.Info.Value != row.Info.Default)
            status = QStringLiteral("Камера не приняла «%1» = %2")
                         .arg(ControlTitle(row.Info))
                         .arg(row.Info.Default);
    }
    ShowError(status_, status);
}

DemoSceneDialog::DemoSceneDialog(const DemoParams& params, Apply apply, QWidget* parent)
    : QDialog(parent)
    , apply_(std::move(apply))
{
    setWindowTitle(QStringLiteral("Настройки демо-камеры"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto box = [this](double lo, double hi, double step, int decimals, double value) {
        auto* b = new QDoubleSpinBox(this);
        // The range and decimals go in before the value: a new spin box ends at 99.99 and would
        // clamp a larger time, and the value is rounded to the decimals in force.
        b->setRange(lo, hi);
        b->setSingleStep(step);
        b->setDecimals(decimals);
        b->setValue(value);
        return b;
    };
    lange_ = box(1, 86400, 10, 0, params.LangeSeconds);
    noise_ = box(0, 50, 0.5, 1, params.Noise);
    flicker_ = box(0, 20, 0.5, 1, params.Flicker);
    form->addRow(QStringLiteral("Время до окна Ланге, с:"), lange_);
    form->addRow(QStringLiteral("Шум матрицы, уровней:"), noise_);
    form->addRow(QStringLiteral("Мерцание света, %:"), flicker_);
    layout->addLayout(form);
    layout->addWidget(new QLabel(
        QStringLiteral("Изменения действуют сразу; отсчёт времени идёт от включения камеры."),
        this));
    status_ = ErrorLabel(this);
    layout->addWidget(status_);
    layout->addWidget(CloseButton(this));
    // Connected after the boxes hold their starting values and status_ exists, so opening the
    // dialog applies nothing.
    for (QDoubleSpinBox* b : { lange_, noise_, flicker_ })
        connect(b, &QDoubleSpinBox::valueChanged, this, &DemoSceneDialog::Changed);
}

QString DemoSceneDialog::StatusText() const
{
    return !status_->isHidden() ? status_->text() : QString();
}

// Sends all three values together whichever box changed. A successful apply returns an empty text,
// which also hides an earlier error.
void DemoSceneDialog::Changed()
{
    DemoParams p;
    p.LangeSeconds = lange_->value();
    p.Noise = noise_->value();
    p.Flicker = flicker_->value();
    ShowError(status_, apply_ ? apply_(p) : QString());
}
