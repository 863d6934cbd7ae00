#pragma once

#include "capture/CameraControls.h"
#include "capture/CameraIni.h"
#include "capture/CameraSources.h"
#include "capture/SourceChoices.h"

#include <QDialog>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;

// "Формат...": the sources and, for the chosen one, its formats. OK hands the choice
// to commit, which stores it and reconnects; a commit that fails keeps the dialog open
// with the reason shown.
class VideoFormatDialog : public QDialog
{
    Q_OBJECT
public:
    // Returns an empty text on success, else the reason in words.
    using Commit
        = std::function<QString(const QString& source, const std::optional<VideoFormat>& format)>;

    VideoFormatDialog(std::vector<SourceChoice> choices, int currentChoice,
        const std::optional<VideoFormat>& currentFormat, Commit commit, QWidget* parent);

    QComboBox* SourceBox() const { return sources_; }
    QListWidget* FormatList() const { return formats_; }
    QString ErrorText() const;
    // What OK would store now.
    QString ChosenSource() const;
    std::optional<VideoFormat> ChosenFormat() const;

    void accept() override;

private:
    void FillFormats(const std::optional<VideoFormat>& select);

    std::vector<SourceChoice> choices_;
    Commit commit_;
    QComboBox* sources_;
    QListWidget* formats_;
    QLabel* error_;
};

// "Опции..." for a camera with controls: sliders, check boxes and lists, applied to
// the camera at once; each value the camera then holds goes to store.
class CameraControlsDialog : public QDialog
{
    Q_OBJECT
public:
    // value empty: forget the stored value. Returns an empty text on success.
    using Store = std::function<QString(const QString& key, std::optional<int32_t> value)>;

    CameraControlsDialog(
        ControlDevice& device, const QString& cameraName, Store store, QWidget* parent);

    // The widget of a control (QSlider, QCheckBox or QComboBox), or null.
    QWidget* WidgetOf(uint32_t id) const;
    QString StatusText() const;
    // Every control back to the camera's default, the stored values forgotten.
    void ResetToDefaults();

private:
    struct Row
    {
        ControlInfo Info;
        QWidget* Widget = nullptr;
        QLabel* Number = nullptr;
    };
    void Apply(uint32_t id, int32_t value, bool store);
    void Refresh();
    void Show(Row& row, int32_t value);

    ControlDevice& device_;
    Store store_;
    std::map<uint32_t, Row> rows_;
    std::vector<uint32_t> order_; // the dialog's order, automatic modes first
    QLabel* status_;
};

// "Опции..." for the demo camera: its scene parameters, applied at once.
class DemoSceneDialog : public QDialog
{
    Q_OBJECT
public:
    using Apply = std::function<QString(const DemoParams&)>;

    DemoSceneDialog(const DemoParams& params, Apply apply, QWidget* parent);

    QDoubleSpinBox* LangeSecondsBox() const { return lange_; }
    QDoubleSpinBox* FlickerBox() const { return flicker_; }
    QString StatusText() const;

private:
    void Changed();

    Apply apply_;
    QDoubleSpinBox* lange_;
    QDoubleSpinBox* noise_;
    QDoubleSpinBox* flicker_;
    QLabel* status_;
};
