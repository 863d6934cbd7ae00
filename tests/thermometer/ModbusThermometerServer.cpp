// A Modbus TCP thermometer on 127.0.0.1 for trying the program as an operator does:
//   modbus_thermometer_server PORT START [STEP]
// serves START + STEP × n °C as float-abcd in holding registers 24–25 of unit 1, n counting the
// seconds since it started, and prints each value it serves ("20.30") when it changes.
#include "common/ModbusServers.h"

#include "thermometer/RegisterValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool portOk = false;
    bool startOk = false;
    const int port = args.value(1).toInt(&portOk);
    const double start = args.value(2).toDouble(&startOk);
    const double step = args.size() > 3 ? args.value(3).toDouble() : 0;
    if (!portOk || !startOk || port < 1 || port > 65535) {
        QTextStream(stderr) << "usage: modbus_thermometer_server PORT START [STEP]\n";
        return 2;
    }
    TcpRegisterServer server { quint16(port) };
    QElapsedTimer clock;
    clock.start();
    double served = std::nan("");
    const auto serve = [&] {
        const double value = start + step * double(clock.elapsed() / 1000);
        if (value == served)
            return;
        served = value;
        server.Serve(QModbusDataUnit::HoldingRegisters, 24,
            EncodeRegisters(RegisterFormat::FloatAbcd, value, 1));
        QTextStream(stdout) << QString::number(value, 'f', 2) << Qt::endl;
    };
    serve();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, serve);
    tick.start(50);
    return app.exec();
}
