#pragma once

#include "scan/SamplePassport.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// "Сведения о пробе": the sample's passport as the operator fills it in. OK is refused, with the
// reason under the fields, while the temperature is no number with at most one decimal.
class PassportDialog : public QDialog
{
    Q_OBJECT
public:
    PassportDialog(const SamplePassport& passport, QWidget* parent);

    // What the fields hold; the temperature is none unless it reads as a number.
    SamplePassport Passport() const;

    void accept() override;

    QLineEdit* Id = nullptr;
    QLineEdit* Batch = nullptr;
    QLineEdit* Operator = nullptr;
    QLineEdit* Temperature = nullptr;
    QLineEdit* Laboratory = nullptr;
    QLineEdit* Method = nullptr;
    QLabel* Error = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

inline constexpr char kTemperatureError[]
    = "Температура пробы должна быть числом с одним знаком после запятой, например 20,5, "
      "или пустой.";

// Shows the passport kept in iniPath (photocolorimeter.ini) in the dialog, run through run, and
// keeps what OK leaves there. True when kept. Throws IniWriteError when the file refuses it.
bool EditSamplePassport(
    const QString& iniPath, QWidget* parent, const std::function<int(QDialog&)>& run);
