// The lab thermometer beside the scan: its reader, the status bar's temperature, its faults,
// its dialog, and what a scan takes of it.
#include "ui/Unit1.h"

#include "app/AppNames.h"
#include "capture/CameraIni.h"
#include "ini/IniDocument.h"
#include "method/TemperatureTolerance.h"
#include "platform/Console.h"
#include "scan/ScanResult.h"
#include "settings/ChartSettings.h"
#include "settings/ThermometerSettings.h"
#include "thermometer/Thermometer.h"
#include "ui/ChartWindow.h"
#include "ui/ThermometerDialog.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

namespace {

// Thermometer faults go to both places: the notice in the chart window is replaced by the next
// one, while the line on stderr stays.
void Say(ChartWindow& chart, const QString& text)
{
    chart.SetNotice(text);
    WriteConsole(stderr, CommandMessage(text));
}

} // namespace

// Wires the reader to the label. ChartView must already exist, since its signal is connected here
// and faults are shown in it. StartThermometer comes last because it ends in ShowTemperature,
// which needs both Thermo and TemperatureLabel.
void TMainForm::BuildThermometer()
{
    Thermo = std::make_unique<Thermometer>();
    TemperatureLabel = new QLabel(StatusBar1);
    TemperatureLabel->setObjectName(QStringLiteral("TemperatureLabel"));
    TemperatureLabel->setToolTip(QStringLiteral("Температура пробы по термометру"));
    // Left of the links, which keep their places.
    StatusBar1->insertPermanentWidget(1, TemperatureLabel);
    TemperatureLabel->hide();
    connect(Thermo.get(), &Thermometer::ValueRead, this, [this] { ShowTemperature(); });
    connect(Thermo.get(), &Thermometer::Fault, this, [this](const QString& text) {
        ShowTemperature();
        Say(*ChartView, text);
    });
    connect(Thermo.get(), &Thermometer::Recovered, this, [this] {
        // FaultText of an empty string is the part that faults' notices begin with. Only such a
        // notice is cleared, so one about anything else stays when the thermometer recovers.
        if (ChartView->Notice().startsWith(Thermometer::FaultText(QString())))
            ChartView->SetNotice(QString());
    });
    // A value that grows stale between reads shows so without waiting for the next fault.
    auto* stale = new QTimer(this);
    stale->setInterval(1000);
    connect(stale, &QTimer::timeout, this, [this] { ShowTemperature(); });
    stale->start();
    connect(ChartView.get(), &ChartWindow::ThermometerClicked, this,
        [this] { Entry([this] { OpenThermometer(); }); });
    StartThermometer();
}

// Runs at startup and again after the dialog is accepted, so it takes everything afresh from the
// ini files. Warnings about the configuration go to stderr and do not stop the start.
void TMainForm::StartThermometer()
{
    QStringList warnings;
    const ThermometerConfig config = ReadThermometerConfig(ChartIniPath(), &warnings);
    for (const QString& w : warnings)
        WriteConsole(stderr, CommandMessage(w));
    IniDocument camera;
    camera.Load(CameraIniPath(), nullptr);
    const DemoParams demo = ReadCameraSettings(camera).Demo;
    // The demo's drift and end point are given before Start. Seconds are rounded to a whole
    // number, so 7.5 becomes 8.
    Thermo->SetDemo(demo.TemperatureDrift, int32_t(std::lround(demo.LangeSeconds)));
    Thermo->Start(config);
    JudgeTemperatureBy(ScanDescription {});
}

// Takes the description by value because the lookup fills in its passport and method, which must
// not reach the caller's copy. The result is kept in tolerance_ for each later ShowTemperature.
void TMainForm::JudgeTemperatureBy(ScanDescription d)
{
    // The method the next scan takes: the passport's, by the data folder's methods.ini; a
    // running scan's own once it has taken it.
    if (!d.Method) {
        d.Passport = ReadSamplePassport(ChartIniPath());
        FindScanMethod(d, MethodsIniPath(AppDir));
    }
    tolerance_ = ToleranceOf(MethodOf(d));
    ShowTemperature();
}

void TMainForm::OpenThermometer()
{
    ThermometerDialog dialog(ReadThermometerConfig(ChartIniPath()), Thermo.get(), this);
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    // Written first, then read back by StartThermometer, so the running reader and the ini file
    // agree.
    WriteThermometerConfig(ChartIniPath(), *dialog.Config());
    StartThermometer();
}

void TMainForm::ShowTemperature()
{
    if (!Thermo->Running()) {
        TemperatureLabel->hide();
        return;
    }
    const std::optional<double> c = Thermo->Now().Celsius;
    TemperatureLabel->setText(TemperatureLabelText(c));
    // False also when there is no value, so the style below tests for a missing value first: grey
    // for none, green within the tolerance, bold red outside it.
    const bool within
        = c && TemperatureWithin(*c, tolerance_.TargetTenths, tolerance_.ToleranceTenths);
    TemperatureLabel->setStyleSheet(!c ? QStringLiteral("color: #808080")
            : within                   ? QStringLiteral("color: #007000")
                                       : QStringLiteral("color: #c00000; font-weight: bold"));
    TemperatureLabel->show();
}

void TMainForm::DescribeThermometer(ScanDescription& d) const
{
    // Without a running thermometer the passport keeps its typed temperature.
    if (!Thermo->Running())
        return;
    const ThermometerConfig& c = Thermo->Config();
    ScanThermometer t;
    t.Source = c.Source;
    t.Name = c.Name;
    t.ValidUntil = c.ValidUntil;
    // Kept to hundredths, then rounded to tenths for the passport: 36.678 is stored as 36.68 and
    // gives 367 tenths. A running thermometer without a value empties the passport's temperature.
    if (const std::optional<double> now = Thermo->Now().Celsius)
        t.StartCelsius = std::round(*now * 100) / 100;
    // Measured, not typed: the passport's temperature is the thermometer's at the start.
    d.Passport.TemperatureTenths
        = t.StartCelsius ? std::optional(int32_t(std::lround(*t.StartCelsius * 10))) : std::nullopt;
    d.Thermometer = t;
}

ReadingTemperature TMainForm::TemperatureNow() const
{
    // The leading colons pick the type, which this method's own name hides.
    const ::TemperatureNow now = Thermo->Now();
    ReadingTemperature r;
    r.Celsius = now.Celsius;
    // The age is filled in only once there is a latest reading to measure it from, even if that
    // reading no longer gives a temperature.
    if (Thermo->Latest())
        r.AgeMs = now.AgeMs;
    return r;
}

void TMainForm::RestartDemoThermometer()
{
    Thermo->RestartDemo();
}
