#pragma once

#include "method/MethodProfile.h"
#include "scan/SamplePassport.h"
#include "scan/Tubes.h"
#include "settings/ProtocolSettings.h"

#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// What the passport offers beside the kept passport: the method profiles to choose from and
// their file's refusals, the parallels, the reagent's lead as typed, the instrument.
struct PassportChoices
{
    std::vector<MethodProfile> Methods; // the built-ins, then methods.ini's
    QStringList MethodRefusals;
    int Parallels = 1;
    std::optional<int32_t> ReagentLeadSeconds;
    InstrumentSettings Instrument; // as kept; an empty name shows ProposedInstrument
    QString ProposedInstrument; // the station and the camera
};

// "Сведения о пробе": the sample's passport as the operator fills it in. OK is refused, with the
// reason under the fields, while the temperature is no number with at most one decimal or lies
// outside kMinPassportTenths…kMaxPassportTenths, a date is no date, or the reagent's lead is no
// whole number of seconds. "Методика" offers the profiles (the operator's own text still
// possible), "Сорт (марка)" the chosen method's named grades. With further tubes, a row for
// each further sample (its tubes grouped in order by "Параллельных определений") gives its own
// code and batch; the operator, temperature, laboratory, method and particulars stay the scan's.
class PassportDialog : public QDialog
{
    Q_OBJECT
public:
    // tubes: tubes 2…N as kept (their Id and Batch are shown); none: the dialog of one tube.
    PassportDialog(const SamplePassport& passport, QWidget* parent,
        const std::vector<ExtraTube>& tubes = {}, const PassportChoices& choices = {});

    // What the fields hold; the temperature is none unless it reads as a number, a date none
    // unless it reads as one (kept as "yyyy-MM-dd").
    SamplePassport Passport() const;
    // Tubes 2…N as given, with their code and batch as the rows hold them, trimmed (only the
    // first tube of each sample has a row shown; the others are as kept).
    std::vector<ExtraTube> Tubes() const;
    int ParallelsChosen() const;
    std::optional<int32_t> ReagentLeadSeconds() const;
    // The instrument as given: an unchanged proposal is kept as none, so it follows the camera.
    InstrumentSettings Instrument() const;

    void accept() override;

    QLineEdit* Id = nullptr;
    QLineEdit* Batch = nullptr;
    QLineEdit* Operator = nullptr;
    QLineEdit* Temperature = nullptr;
    QLineEdit* Laboratory = nullptr;
    QComboBox* Method = nullptr; // editable
    QLabel* MethodNotice = nullptr; // methods.ini's refusals
    QLineEdit* Product = nullptr;
    QComboBox* Grade = nullptr; // "" first, then the method's named grades
    QLabel* GradeNorm = nullptr; // "норма не менее 15 мин"
    QSpinBox* Parallels = nullptr;
    QLineEdit* ProtocolNumber = nullptr;
    QLineEdit* SampleReceived = nullptr;
    QLineEdit* Permanganate = nullptr;
    QLineEdit* StandardSolution = nullptr;
    QLineEdit* ReagentLead = nullptr;
    QLineEdit* InstrumentName = nullptr;
    QLineEdit* ValidUntil = nullptr;
    QLabel* Error = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    // Tube n's row: TubeIds[n - 2] and TubeBatches[n - 2]; shown for a sample's first tube.
    std::vector<QLineEdit*> TubeIds;
    std::vector<QLineEdit*> TubeBatches;
    std::vector<QLabel*> TubeNames; // "Проба 2 (пробирки 3–4)"

private:
    // The reason under the fields, the field selected to be typed again.
    void Refuse(const QString& why, QLineEdit* field);
    // The chosen method's grades, keep chosen among them (or shown beside them when
    // keepUnlisted), else none.
    void FillGrades(const QString& keep, bool keepUnlisted);
    void ShowSamples();
    const MethodProfile* ChosenMethod() const;

    std::vector<ExtraTube> tubes_;
    PassportChoices choices_;
    std::vector<QLabel*> heads_; // the rows' titles, shown with a further sample
};

// A sample's temperature as a lab measures it: colder is frozen, hotter a typing slip.
inline constexpr int32_t kMinPassportTenths = -100;
inline constexpr int32_t kMaxPassportTenths = 600;
inline constexpr char kTemperatureRangeError[] = "Температура пробы должна быть от −10 до 60 °C.";

inline constexpr char kTemperatureError[]
    = "Температура пробы должна быть числом с одним знаком после запятой, например 20,5, "
      "или пустой.";
inline constexpr char kDateError[] = "«%1» должна быть датой вида 03.01.2027 или пустой.";
inline constexpr char kReagentLeadError[]
    = "Время от добавления реактива до начала сканирования — целое число секунд от 0 до 600 "
      "или пусто.";
// A lead longer than the stamp is taken for is no lead this test has.
inline constexpr int32_t kMaxTypedLeadSeconds = 600;

// Where a passport is edited: the lab's methods file and the instrument as the station and the
// camera name it now.
struct PassportPlace
{
    QString MethodsIni;
    QString ProposedInstrument;
    QDate Today = QDate::currentDate();
};

// Shows the passport kept in iniPath (photocolorimeter.ini) in the dialog, run through run, and
// keeps what OK leaves there: the passport and its particulars in [Sample] (the protocol's
// number proposed as the year's next), the parallels in [Tubes], further samples' codes and
// batches in [Tube N] of their first tubes, the instrument in [Instrument]. True when kept.
// Throws IniWriteError when the file refuses it.
bool EditSamplePassport(const QString& iniPath, QWidget* parent,
    const std::function<int(QDialog&)>& run, const PassportPlace& place = {});

// The norm the passport's method and grade set (a grade's, or a method's one norm with no
// grade chosen); none where no listed method and grade give one, and the typed norm stands.
std::optional<int32_t> PassportNorm(const SamplePassport& passport, const QString& methodsIni);
