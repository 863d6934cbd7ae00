// The lab thermometer in the window, against Qt's Modbus TCP server on the loopback: its value
// in the status bar against the tolerance, the passport's temperature taken at the start, every
// reading's temperature in the records, and a server stopped mid-scan said on the chart window's
// line while the readings go on.
#include "ScanTestSupport.h"
#include "common/ModbusServers.h"
#include "common/Waits.h"
#include "thermometer/RegisterValue.h"
#include "thermometer/Thermometer.h"
#include "ui/ChartWindow.h"
#include "ui/PassportDialog.h"

#include <QLabel>
#include <QLineEdit>

using namespace std::chrono_literals;

namespace {

// A scan whose temperature comes from a register server inside the test. Serve() sets the value,
// Configure() points the form at the server, and Shows() waits until the form has polled it. The
// scan's readings are taken by hand through Reading(), so the number of rows in the records is
// known.
class ThermometerScan : public ScanTest
{
protected:
    void Serve(double celsius)
    {
        server.Serve(QModbusDataUnit::HoldingRegisters, 24,
            EncodeRegisters(RegisterFormat::FloatAbcd, celsius, 1));
    }

    void Configure()
    {
        // Truncating replaces the whole settings file, so anything a test wrote there before is
        // lost. The typed 18.0 differs from the served values on purpose of the checks: a record
        // shows which of the two was used.
        QFile ini(dir.filePath(QStringLiteral("photocolorimeter.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Thermometer]\nSource=modbus-tcp:127.0.0.1:%1\nName=ТМ-2 № 4471\n"
                                 "Period=1\n[Sample]\nTemperature=18.0\n")
                      .arg(server.Port())
                      .toUtf8());
        ini.close();
        form->StartThermometer();
    }

    // A reading as its timer runs it, the timers held so that waiting takes none of its own.
    void Reading()
    {
        Tick();
        for (QTimer* timer : { form->Timer1, form->Timer2, form->Timer3 })
            timer->stop();
    }

    bool Shows(const QString& text)
    {
        // The label changes when a poll's answer arrives through the event loop, hence a wait and
        // not a plain comparison; it gives false after 10 s.
        return WaitUntil([&] { return form->TemperatureLabel->text() == text; }, 10s);
    }

    TcpRegisterServer server;
};

} // namespace

TEST_F(ThermometerScan, ShownJudgedAndRecordedThroughAStoppedServer)
{
    EXPECT_TRUE(form->TemperatureLabel->isHidden()) << "nothing without a thermometer";
    Serve(20.5);
    Configure();
    ASSERT_TRUE(Shows(QStringLiteral("20,5 °C"))) << form->Thermo->Problem().toStdString();
    EXPECT_FALSE(form->TemperatureLabel->isHidden());
    EXPECT_TRUE(form->TemperatureLabel->styleSheet().contains(QStringLiteral("#007000")));

    Start();
    // Start() leaves the timers running, and the waits below would let them add readings of their
    // own.
    for (QTimer* timer : { form->Timer1, form->Timer2, form->Timer3 })
        timer->stop();
    for (int i = 0; i < 2; ++i)
        Reading();
    // 21.25 is past the upper bound of 21, so the colour turns red. The label rounds it to 21,3,
    // while the records keep 21.25.
    Serve(21.25);
    ASSERT_TRUE(Shows(QStringLiteral("21,3 °C")));
    EXPECT_TRUE(form->TemperatureLabel->styleSheet().contains(QStringLiteral("#c00000")))
        << "outside 20 ± 1 °C";
    Reading();
    server.Stop();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return form->ChartView->Notice().startsWith(QStringLiteral("Термометр не отвечает: "));
        },
        10s));
    // The last value outlives the lost connection for a while. Waiting for the dash makes sure
    // that the next reading falls after it went stale.
    ASSERT_TRUE(Shows(QStringLiteral("— °C"))) << "stale after three periods";
    Reading();
    form->btnStartClick();

    const QList<QByteArray> rows = Slurp(InScan(QStringLiteral("readings.csv"))).split('\n');
    // Six pieces are the header, four readings and the empty piece after the last line break.
    ASSERT_EQ(rows.size(), 6) << Slurp(InScan(QStringLiteral("readings.csv"))).toStdString();
    EXPECT_TRUE(rows[0].endsWith(",temperature_c,temperature_age_ms"));
    // Columns count from 0: 29 is the temperature and 30 its age in milliseconds. value() gives an
    // empty array for a missing column, where indexing would not be allowed.
    const auto temperature = [&](int row) { return rows[row].split(',').value(29); };
    EXPECT_EQ(temperature(1), "20.50");
    EXPECT_EQ(temperature(2), "20.50");
    EXPECT_EQ(temperature(3), "21.25");
    EXPECT_EQ(temperature(4), "") << "the stale value is not recorded";
    // The age is written even when the temperature is left out, and after three periods of 1 s it
    // has to exceed 3000.
    EXPECT_GT(rows[4].split(',').value(30).toLongLong(), 3000);

    const QByteArray ini = Slurp(InScan(QStringLiteral("scan.ini")));
    // The sample's temperature is the 20.5 measured at the start, not the 18.0 typed in the
    // settings; the maximum comes from the third reading.
    for (const char* line : { "Temperature=20.5\r\n", "TemperatureStart=20.50\r\n",
             "Thermometer=modbus-tcp:127.0.0.1:", "TemperatureMax=21.25\r\n",
             "TemperatureOut=00:00:00, 1\r\n" })
        EXPECT_TRUE(ini.contains(line)) << line << "\n" << ini.toStdString();
}

TEST_F(ThermometerScan, ThePassportsTemperatureIsTheThermometersWhileOneIsSet)
{
    Serve(20.5);
    Configure();
    // Stays empty if the dialog never opens, so the comparison below then fails too.
    std::optional<QString> shown;
    form->RunDialog = [&](QDialog& dialog) {
        auto& passport = dynamic_cast<PassportDialog&>(dialog);
        shown = passport.Temperature->isReadOnly() ? passport.Temperature->placeholderText()
                                                   : passport.Temperature->text();
        // Accepting makes the form take the passport's fields, the path on which the typed
        // temperature could be overwritten.
        return int(QDialog::Accepted);
    };
    form->OpenPassport();
    EXPECT_EQ(shown, QStringLiteral("по термометру при старте"));
    EXPECT_TRUE(
        Slurp(dir.filePath(QStringLiteral("photocolorimeter.ini"))).contains("Temperature=18.0"))
        << "the typed value stays for later";
}
