#include "ui/PassportDialog.h"

#include "settings/ChartSettings.h"
#include "settings/ThermometerSettings.h"
#include "settings/TubeSettings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* Field(const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setMinimumWidth(260);
    return edit;
}

} // namespace

PassportDialog::PassportDialog(
    const SamplePassport& p, QWidget* parent, const std::vector<ExtraTube>& tubes)
    : QDialog(parent)
    , tubes_(tubes)
{
    setWindowTitle(QStringLiteral("Сведения о пробе"));
    Id = Field(p.Id, this);
    Batch = Field(p.Batch, this);
    Operator = Field(p.Operator, this);
    Temperature = Field(
        p.TemperatureTenths ? TemperatureText(*p.TemperatureTenths, QLocale()) : QString(), this);
    Laboratory = Field(p.Laboratory, this);
    Method = Field(p.Method, this);
    Error = new QLabel(this);
    Error->setWordWrap(true);
    Error->setStyleSheet(QStringLiteral("color: #b00000"));
    Error->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Шифр пробы:"), Id);
    form->addRow(QStringLiteral("Партия:"), Batch);
    form->addRow(QStringLiteral("Оператор:"), Operator);
    form->addRow(QStringLiteral("Температура, °C:"), Temperature);
    form->addRow(QStringLiteral("Лаборатория:"), Laboratory);
    form->addRow(QStringLiteral("Метод:"), Method);

    QGridLayout* rows = nullptr;
    if (!tubes_.empty()) {
        rows = new QGridLayout;
        rows->addWidget(new QLabel(QStringLiteral("Проба"), this), 0, 0);
        rows->addWidget(new QLabel(QStringLiteral("Шифр пробы"), this), 0, 1);
        rows->addWidget(new QLabel(QStringLiteral("Партия"), this), 0, 2);
        for (size_t i = 0; i < tubes_.size(); ++i) {
            const int row = int(i) + 1;
            rows->addWidget(new QLabel(QString::number(i + 2), this), row, 0, Qt::AlignCenter);
            TubeIds.push_back(new QLineEdit(tubes_[i].Id, this));
            TubeBatches.push_back(new QLineEdit(tubes_[i].Batch, this));
            rows->addWidget(TubeIds.back(), row, 1);
            rows->addWidget(TubeBatches.back(), row, 2);
        }
    }

    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    OkButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Temperature, &QLineEdit::textEdited, Error, &QLabel::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (rows)
        layout->addLayout(rows);
    layout->addWidget(Error);
    layout->addWidget(buttons);
}

SamplePassport PassportDialog::Passport() const
{
    SamplePassport p;
    p.Id = Id->text().trimmed();
    p.Batch = Batch->text().trimmed();
    p.Operator = Operator->text().trimmed();
    std::optional<int32_t> tenths;
    if (ParseTemperature(Temperature->text(), &tenths))
        p.TemperatureTenths = tenths;
    p.Laboratory = Laboratory->text().trimmed();
    p.Method = Method->text().trimmed();
    return p;
}

std::vector<ExtraTube> PassportDialog::Tubes() const
{
    std::vector<ExtraTube> tubes = tubes_;
    for (size_t i = 0; i < tubes.size(); ++i) {
        tubes[i].Id = TubeIds[i]->text().trimmed();
        tubes[i].Batch = TubeBatches[i]->text().trimmed();
    }
    return tubes;
}

void PassportDialog::Refuse(const QString& why)
{
    Error->setText(why);
    Error->show();
    Temperature->setFocus();
    Temperature->selectAll();
}

void PassportDialog::accept()
{
    std::optional<int32_t> tenths;
    if (!ParseTemperature(Temperature->text(), &tenths)) {
        Refuse(QString::fromUtf8(kTemperatureError));
        return;
    }
    if (tenths && (*tenths < kMinPassportTenths || *tenths > kMaxPassportTenths)) {
        Refuse(QString::fromUtf8(kTemperatureRangeError));
        return;
    }
    QDialog::accept();
}

bool EditSamplePassport(
    const QString& iniPath, QWidget* parent, const std::function<int(QDialog&)>& run)
{
    const TubeSettings kept = ReadTubeSettings(iniPath);
    const SamplePassport stored = ReadSamplePassport(iniPath);
    PassportDialog dialog(stored, parent,
        std::vector<ExtraTube>(kept.Tubes.begin(), kept.Tubes.begin() + (kept.Count - 1)));
    const bool measured = ReadThermometerConfig(iniPath).Set();
    if (measured) {
        // Measured, not typed: each scan takes the thermometer's value at its start.
        dialog.Temperature->setReadOnly(true);
        dialog.Temperature->clear();
        dialog.Temperature->setPlaceholderText(QStringLiteral("по термометру при старте"));
        dialog.Temperature->setToolTip(
            QStringLiteral("Температуру берёт термометр при старте сканирования"));
    }
    if (run(dialog) != QDialog::Accepted)
        return false;
    SamplePassport passport = dialog.Passport();
    // The value typed before stays for the scans after the thermometer is taken away.
    if (measured)
        passport.TemperatureTenths = stored.TemperatureTenths;
    WriteSamplePassport(iniPath, passport);
    const std::vector<ExtraTube> tubes = dialog.Tubes();
    for (size_t i = 0; i < tubes.size(); ++i)
        WriteTubePassport(iniPath, int(i) + 2, tubes[i].Id, tubes[i].Batch);
    return true;
}
