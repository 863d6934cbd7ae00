#pragma once

#include "thermometer/ThermometerConfig.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Thermometer;

// "Термометр": [Thermometer] of photocolorimeter.ini as the operator edits it, the value the
// program's thermometer gives now, and "Проверить", which reads the instrument once with the
// settings as typed (without keeping them). OK is refused, with the reason under the fields,
// while the place, the scale or the date cannot be taken.
class ThermometerDialog : public QDialog
{
    Q_OBJECT
public:
    // live: the program's thermometer, whose value is shown; may be null.
    ThermometerDialog(const ThermometerConfig& config, Thermometer* live, QWidget* parent);
    ~ThermometerDialog() override;

    // The settings as the fields hold them; none while they cannot be taken (why in *error).
    std::optional<ThermometerConfig> Config(QString* error = nullptr) const;

    void accept() override;

    QComboBox* Kind = nullptr;
    QLineEdit* Place = nullptr; // the port, HOST:PORT or the file
    QSpinBox* Baud = nullptr;
    QComboBox* Parity = nullptr;
    QComboBox* StopBits = nullptr;
    QSpinBox* Address = nullptr;
    QSpinBox* Register = nullptr;
    QComboBox* Function = nullptr;
    QComboBox* Format = nullptr;
    QLineEdit* Scale = nullptr;
    QLineEdit* Name = nullptr;
    QLineEdit* ValidUntil = nullptr; // дд.мм.гггг, may be empty
    QSpinBox* Period = nullptr;
    QLabel* Live = nullptr; // "Сейчас: 20,3 °C"
    QPushButton* CheckButton = nullptr; // "Проверить"
    QLabel* CheckResult = nullptr;
    QLabel* Error = nullptr;

private:
    void ShowLive();
    void Check();
    void KindChanged();

    QPointer<Thermometer> live_;
    std::unique_ptr<Thermometer> probe_; // "Проверить"'s own reader
};

// "20,3 °C" for a value, "— °C" for none: the status bar's and the dialog's text.
QString TemperatureLabelText(std::optional<double> celsius);
