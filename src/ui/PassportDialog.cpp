#include "ui/PassportDialog.h"

#include "ui/ChartSettings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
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

PassportDialog::PassportDialog(const SamplePassport& p, QWidget* parent)
    : QDialog(parent)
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

    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    OkButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Temperature, &QLineEdit::textEdited, Error, &QLabel::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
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

void PassportDialog::accept()
{
    std::optional<int32_t> tenths;
    if (!ParseTemperature(Temperature->text(), &tenths)) {
        Error->setText(QString::fromUtf8(kTemperatureError));
        Error->show();
        Temperature->setFocus();
        Temperature->selectAll();
        return;
    }
    QDialog::accept();
}

bool EditSamplePassport(
    const QString& iniPath, QWidget* parent, const std::function<int(QDialog&)>& run)
{
    PassportDialog dialog(ReadSamplePassport(iniPath), parent);
    if (run(dialog) != QDialog::Accepted)
        return false;
    WriteSamplePassport(iniPath, dialog.Passport());
    return true;
}
