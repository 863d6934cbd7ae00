#pragma once

#include "scan/SamplePassport.h"
#include "scan/Tubes.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

// "Сведения о пробе": the sample's passport as the operator fills it in. OK is refused, with the
// reason under the fields, while the temperature is no number with at most one decimal or lies
// outside kMinPassportTenths…kMaxPassportTenths. With
// further tubes, a row for each under the fields gives its own sample code and batch; the
// operator, temperature, laboratory and method stay the scan's.
class PassportDialog : public QDialog
{
    Q_OBJECT
public:
    // tubes: tubes 2…N as kept (their Id and Batch are shown); none: the dialog of one tube.
    PassportDialog(
        const SamplePassport& passport, QWidget* parent, const std::vector<ExtraTube>& tubes = {});

    // What the fields hold; the temperature is none unless it reads as a number.
    SamplePassport Passport() const;
    // Tubes 2…N as given, with their code and batch as the rows hold them, trimmed.
    std::vector<ExtraTube> Tubes() const;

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
    // Tube n's row: TubeIds[n - 2] and TubeBatches[n - 2].
    std::vector<QLineEdit*> TubeIds;
    std::vector<QLineEdit*> TubeBatches;

private:
    // The reason under the fields, the temperature selected to be typed again.
    void Refuse(const QString& why);

    std::vector<ExtraTube> tubes_;
};

// A sample's temperature as a lab measures it: colder is frozen, hotter a typing slip.
inline constexpr int32_t kMinPassportTenths = -100;
inline constexpr int32_t kMaxPassportTenths = 600;
inline constexpr char kTemperatureRangeError[] = "Температура пробы должна быть от −10 до 60 °C.";

inline constexpr char kTemperatureError[]
    = "Температура пробы должна быть числом с одним знаком после запятой, например 20,5, "
      "или пустой.";

// Shows the passport kept in iniPath (photocolorimeter.ini) in the dialog, run through run, and
// keeps what OK leaves there, with tubes 2…[Tubes] Count's codes and batches in [Tube N]. True
// when kept. Throws IniWriteError when the file refuses it.
bool EditSamplePassport(
    const QString& iniPath, QWidget* parent, const std::function<int(QDialog&)>& run);
