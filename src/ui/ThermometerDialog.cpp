/*
 * Edits a thermometer's settings in a form, checks them and can try them out before they are
 * accepted. The constructor fills the controls from a given configuration, and Config builds a new
 * one from the controls, so the two must agree on the combo boxes' item order. Both accept and
 * Check go through Config, which stops at the first bad field and gives its message. Check polls
 * with a temporary thermometer of its own, while the live one passed in is only observed, to show
 * its current value.
 */
#include "ui/ThermometerDialog.h"

#include "thermometer/Thermometer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// One choice of source. Prefix followed by the typed place makes the string that
// ParseThermometerSource reads.
struct KindChoice
{
    const char* Title;
    ThermometerKind Kind;
    const char* Prefix; // of Source=
    const char* Hint; // the place's placeholder
};

// The combo box is filled in this order and its index is used directly as an index here, so a row
// can be moved or added without touching other code.
constexpr KindChoice kKinds[] = {
    { "нет", ThermometerKind::None, "none", "" },
    { "демо-термометр", ThermometerKind::Demo, "demo", "" },
    { "Modbus RTU (RS-485)", ThermometerKind::ModbusRtu, "modbus-rtu:", "/dev/ttyUSB0" },
    { "Modbus TCP", ThermometerKind::ModbusTcp, "modbus-tcp:", "192.168.1.50:502" },
    { "датчик ядра (sysfs)", ThermometerKind::Sysfs,
        "sysfs:", "/sys/class/hwmon/hwmon0/temp1_input" },
};

// Paired by index with kFormats below: a title and its format must stay at the same position in
// both arrays.
const char* const kFormatTitles[] = { "float ABCD", "float CDAB", "float BADC", "float DCBA",
    "int16 × масштаб", "uint16 × масштаб" };
constexpr RegisterFormat kFormats[]
    = { RegisterFormat::FloatAbcd, RegisterFormat::FloatCdab, RegisterFormat::FloatBadc,
          RegisterFormat::FloatDcba, RegisterFormat::Int16, RegisterFormat::UInt16 };

// The range is set before the value because QSpinBox clamps a value to the range in force, which
// is 0 to 99 by default.
QSpinBox* Spin(int low, int high, int value, QWidget* parent)
{
    auto* s = new QSpinBox(parent);
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

// The inverse of what Config does with the place: gives the text without the source prefix, empty
// for kinds that have no place.
QString PlaceOf(const ThermometerConfig& c)
{
    switch (c.Kind) {
    case ThermometerKind::ModbusTcp:
        // An IPv6 host has colons of its own, so it is bracketed to keep the port apart: "::1"
        // with port 502 becomes "[::1]:502".
        return (c.Host.contains(u':') ? u'[' + c.Host + u']' : c.Host) + u':'
            + QString::number(c.Port);
    case ThermometerKind::ModbusRtu:
    case ThermometerKind::Sysfs:
        return c.Device;
    default:
        return {};
    }
}

} // namespace

// One decimal with the Russian decimal comma, so 21.46 gives "21,5 °C"; a dash stands for a
// missing value.
QString TemperatureLabelText(std::optional<double> celsius)
{
    return celsius ? QLocale(QLocale::Russian).toString(*celsius, 'f', 1) + QStringLiteral(" °C")
                   : QStringLiteral("— °C");
}

ThermometerDialog::ThermometerDialog(const ThermometerConfig& c, Thermometer* live, QWidget* parent)
    : QDialog(parent)
    , live_(live)
{
    setWindowTitle(QStringLiteral("Термометр"));
    Kind = new QComboBox(this);
    for (const KindChoice& k : kKinds)
        Kind->addItem(QString::fromUtf8(k.Title));
    // A kind that is not in the table leaves the first item selected, "нет".
    for (int i = 0; i < int(std::size(kKinds)); ++i)
        if (kKinds[i].Kind == c.Kind)
            Kind->setCurrentIndex(i);
    Place = new QLineEdit(PlaceOf(c), this);
    Baud = Spin(300, 4000000, c.Baud, this);
    Parity = new QComboBox(this);
    Parity->addItems(
        { QStringLiteral("нет"), QStringLiteral("чёт (even)"), QStringLiteral("нечёт (odd)") });
    // The index is the enumerator's own value, and Config casts it back, so the items above must
    // follow the order of SerialParity.
    Parity->setCurrentIndex(int(c.Parity));
    StopBits = new QComboBox(this);
    StopBits->addItems({ QStringLiteral("1"), QStringLiteral("2") });
    StopBits->setCurrentIndex(c.StopBits == 2 ? 1 : 0);
    Address = Spin(1, 247, c.Address, this);
    Register = Spin(0, 65535, c.Register, this);
    Function = new QComboBox(this);
    Function->addItems({ QStringLiteral("holding (03)"), QStringLiteral("input (04)") });
    Function->setCurrentIndex(c.Table == RegisterTable::Input ? 1 : 0);
    Format = new QComboBox(this);
    for (const char* title : kFormatTitles)
        Format->addItem(QString::fromUtf8(title));
    for (int i = 0; i < int(std::size(kFormats)); ++i)
        if (kFormats[i] == c.Format)
            Format->setCurrentIndex(i);
    Scale = new QLineEdit(QLocale(QLocale::Russian).toString(c.Scale), this);
    Name = new QLineEdit(c.Name, this);
    Name->setPlaceholderText(QStringLiteral("тип и заводской номер"));
    ValidUntil = new QLineEdit(
        c.ValidUntil.isValid() ? c.ValidUntil.toString(QStringLiteral("dd.MM.yyyy")) : QString(),
        this);
    ValidUntil->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
    Period = Spin(kMinThermometerPeriod, kMaxThermometerPeriod, c.PeriodSeconds, this);
    Period->setSuffix(QStringLiteral(" с"));
    Live = new QLabel(this);
    Live->setWordWrap(true);
    CheckButton = new QPushButton(QStringLiteral("Проверить"), this);
    CheckResult = new QLabel(this);
    CheckResult->setWordWrap(true);
    Error = new QLabel(this);
    Error->setStyleSheet(QStringLiteral("color: #c00000"));
    Error->setWordWrap(true);
    Error->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Источник:"), Kind);
    form->addRow(QStringLiteral("Порт, адрес или файл:"), Place);
    form->addRow(QStringLiteral("Скорость, бод:"), Baud);
    form->addRow(QStringLiteral("Чётность:"), Parity);
    form->addRow(QStringLiteral("Стоп-биты:"), StopBits);
    form->addRow(QStringLiteral("Адрес устройства:"), Address);
    form->addRow(QStringLiteral("Регистр:"), Register);
    form->addRow(QStringLiteral("Функция:"), Function);
    form->addRow(QStringLiteral("Формат:"), Format);
    form->addRow(QStringLiteral("Масштаб:"), Scale);
    form->addRow(QStringLiteral("Термометр:"), Name);
    form->addRow(QStringLiteral("Поверка до:"), ValidUntil);
    form->addRow(QStringLiteral("Период опроса:"), Period);
    form->addRow(QStringLiteral("Сейчас:"), Live);
    auto* check = new QHBoxLayout;
    check->addWidget(CheckButton);
    check->addWidget(CheckResult, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(check);
    layout->addWidget(Error);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ThermometerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ThermometerDialog::reject);
    connect(CheckButton, &QPushButton::clicked, this, [this] { Check(); });
    connect(Kind, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
    // live_ may be null; ShowLive then says that no thermometer is set.
    if (live_) {
        connect(live_, &Thermometer::ValueRead, this, [this] { ShowLive(); });
        connect(live_, &Thermometer::Fault, this, [this] { ShowLive(); });
    }
    // The kind was selected before its signal was connected, so the enabled states and the
    // placeholder have to be set once by hand.
    KindChanged();
    ShowLive();
}

// Defined here, where Thermometer is a complete type, as the unique_ptr in probe_ needs in order
// to delete it.
ThermometerDialog::~ThermometerDialog() = default;

void ThermometerDialog::KindChanged()
{
    // An empty selection has index -1, which is taken as the first row.
    const KindChoice& k = kKinds[size_t(std::max(0, Kind->currentIndex()))];
    const bool modbus
        = k.Kind == ThermometerKind::ModbusRtu || k.Kind == ThermometerKind::ModbusTcp;
    // Disabling a field keeps its contents, so switching the kind back and forth loses nothing
    // typed.
    Place->setEnabled(modbus || k.Kind == ThermometerKind::Sysfs);
    Place->setPlaceholderText(QString::fromUtf8(k.Hint));
    for (QWidget* w : { static_cast<QWidget*>(Baud), static_cast<QWidget*>(Parity),
             static_cast<QWidget*>(StopBits) })
        w->setEnabled(k.Kind == ThermometerKind::ModbusRtu);
    for (QWidget* w : { static_cast<QWidget*>(Address), static_cast<QWidget*>(Register),
             static_cast<QWidget*>(Function), static_cast<QWidget*>(Format),
             static_cast<QWidget*>(Scale) })
        w->setEnabled(modbus);
    CheckButton->setEnabled(k.Kind != ThermometerKind::None);
}

// Returns nothing at the first field that fails, with the reason in error when that is not null.
// The controls are left untouched, so it can be called repeatedly.
std::optional<ThermometerConfig> ThermometerDialog::Config(QString* error) const
{
    const auto refuse = [&](const char* why) {
        if (error)
            *error = QString::fromUtf8(why);
        return std::nullopt;
    };
    ThermometerConfig c;
    const KindChoice& k = kKinds[size_t(std::max(0, Kind->currentIndex()))];
    const QString place = Place->text().trimmed();
    // For the other kinds the place is neither required nor passed on, so text left over from an
    // earlier choice has no effect.
    const bool placed = k.Kind == ThermometerKind::ModbusRtu || k.Kind == ThermometerKind::ModbusTcp
        || k.Kind == ThermometerKind::Sysfs;
    if (placed && place.isEmpty())
        return refuse("Укажите порт, адрес или файл термометра.");
    // The parser fills in the kind and the place; the assignments below add the rest to the same
    // configuration.
    if (!ParseThermometerSource(QString::fromLatin1(k.Prefix) + (placed ? place : QString()), &c))
        return refuse("Адрес Modbus TCP пишется как ХОСТ:ПОРТ, порт от 1 до 65535.");
    c.Baud = Baud->value();
    c.Parity = SerialParity(Parity->currentIndex());
    c.StopBits = StopBits->currentIndex() == 1 ? 2 : 1;
    c.Address = Address->value();
    c.Register = Register->value();
    c.Table = Function->currentIndex() == 1 ? RegisterTable::Input : RegisterTable::Holding;
    c.Format = kFormats[size_t(std::max(0, Format->currentIndex()))];
    bool ok = false;
    const double scale = QString(Scale->text().trimmed()).replace(u',', u'.').toDouble(&ok);
    if (!ok || scale == 0 || !std::isfinite(scale))
        return refuse("Масштаб должен быть числом, не равным нулю.");
    c.Scale = scale;
    c.Name = Name->text().trimmed();
    // A blank date is allowed and leaves ValidUntil at its default; only text that does not parse
    // is refused.
    if (const QString until = ValidUntil->text().trimmed(); !until.isEmpty()) {
        c.ValidUntil = QDate::fromString(until, QStringLiteral("dd.MM.yyyy"));
        if (!c.ValidUntil.isValid())
            return refuse("Дата поверки пишется как дд.мм.гггг.");
    }
    c.PeriodSeconds = Period->value();
    return c;
}

// The dialog closes only once Config succeeds; otherwise it stays open with the reason shown in
// red above the buttons.
void ThermometerDialog::accept()
{
    QString why;
    if (!Config(&why)) {
        Error->setText(why);
        Error->show();
        return;
    }
    QDialog::accept();
}

void ThermometerDialog::ShowLive()
{
    if (!live_ || !live_->Running()) {
        Live->setText(QStringLiteral("термометр не задан"));
        return;
    }
    QString text = TemperatureLabelText(live_->Now().Celsius);
    // The problem is added after the value rather than replacing it, so both can be seen together.
    if (!live_->Problem().isEmpty())
        text += QStringLiteral(" (") + live_->Problem() + u')';
    Live->setText(text);
}

// Tries the settings as they stand in the form, without accepting them or touching the live
// thermometer's settings. The result arrives later through the probe's signals.
void ThermometerDialog::Check()
{
    QString why;
    const std::optional<ThermometerConfig> c = Config(&why);
    if (!c) {
        CheckResult->setText(why);
        return;
    }
    CheckResult->setText(QStringLiteral("Опрос…"));
    // Replacing the probe destroys the one from an earlier check along with its connections, so a
    // late answer to old settings cannot overwrite this result.
    probe_ = std::make_unique<Thermometer>();
    connect(probe_.get(), &Thermometer::ValueRead, this, [this](double celsius) {
        CheckResult->setText(QStringLiteral("Ответ: %1 °C")
                                 .arg(QLocale(QLocale::Russian).toString(celsius, 'f', 2)));
        // One answer is enough: stopping here, as on a fault below, ends the polling.
        probe_->Stop();
    });
    connect(probe_.get(), &Thermometer::Fault, this, [this](const QString& text) {
        CheckResult->setText(text);
        probe_->Stop();
    });
    // Started only after both signals are connected, so that a result reported during Start is not
    // missed.
    probe_->Start(*c);
}
