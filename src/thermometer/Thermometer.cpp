/*
 * Polls one configured thermometer on a timer and keeps the last plausible value with the time it
 * came. Each Tick makes a demo value, hands a sysfs read to the worker thread, or takes the Modbus
 * link one step further: connect, then read. Finished reads end in Take or Fail, which update the
 * state and send the signals. busy_ marks a connection or read under way, and generation_ tells
 * current answers from abandoned ones. This state is used on the object's own thread only; the
 * worker gets copies and answers by signal.
 */
#include "thermometer/Thermometer.h"

#include "thermometer/RegisterValue.h"
#include "thermometer/SysfsSensor.h"

#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>

// Reads a sysfs file on the thermometer's own thread: a 1-Wire read holds its caller for most
// of a second.
class SysfsWorker : public QObject
{
    Q_OBJECT
public:
    void Read(const QString& path, quint64 generation)
    {
        const SysfsValue v = ReadSysfsTemperature(path);
        // The optional is split into a number and a flag, plain types that a queued signal can
        // carry; the 0 means nothing when the flag is false.
        Q_EMIT Done(generation, v.Celsius.value_or(0), v.Celsius.has_value(), v.Cause);
    }

Q_SIGNALS:
    void Done(quint64 generation, double celsius, bool read, const QString& cause);
};

namespace {

// The steady clock does not follow changes of the system time, so ages cannot jump with them.
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString ExceptionText(QModbusPdu::ExceptionCode code)
{
    switch (code) {
    case QModbusPdu::IllegalFunction:
        return QStringLiteral("недопустимая функция");
    case QModbusPdu::IllegalDataAddress:
        return QStringLiteral("недопустимый адрес регистра");
    case QModbusPdu::IllegalDataValue:
        return QStringLiteral("недопустимое значение");
    case QModbusPdu::ServerDeviceFailure:
        return QStringLiteral("сбой устройства");
    case QModbusPdu::ServerDeviceBusy:
        return QStringLiteral("устройство занято");
    default:
        return QStringLiteral("код %1").arg(int(code));
    }
}

QSerialPort::Parity SerialParityOf(SerialParity p)
{
    switch (p) {
    case SerialParity::Even:
        return QSerialPort::EvenParity;
    case SerialParity::Odd:
        return QSerialPort::OddParity;
    default:
        return QSerialPort::NoParity;
    }
}

} // namespace

double DemoTemperature(int64_t elapsedMs, double drift, int32_t langeSeconds, uint32_t seed)
{
    // At least one second, so that the division below is never by zero.
    const double span = std::max(1, langeSeconds) * 1000.0;
    // A small, repeatable noise: the lab's probe wanders by a few hundredths.
    const uint32_t h = (seed + 1) * 2654435761u;
    // The hash's upper 16 bits are mapped to -0.02..0.02 °C. With drift 0.2 over 90 s, 45 s gives
    // 20.1 give or take that noise; the drift goes on past langeSeconds, to 20.4 at 180 s.
    const double noise = (double(h >> 16 & 0xffff) / 65535.0 - 0.5) * 0.04;
    return 20.0 + drift * double(elapsedMs) / span + noise;
}

Thermometer::Thermometer(QObject* parent, std::function<int64_t()> clock)
    : QObject(parent)
    , clock_(std::move(clock))
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    // Created without a parent because Qt does not move an object with a parent to another thread;
    // the finished connection below deletes it instead.
    sysfs_ = new SysfsWorker;
    sysfs_->moveToThread(&sysfsThread_);
    connect(&sysfsThread_, &QThread::finished, sysfs_, &QObject::deleteLater);
    // Done is sent from the worker's thread, and with this as the context the lambda runs on the
    // thermometer's thread, so generation_ and busy_ need no lock.
    connect(sysfs_, &SysfsWorker::Done, this,
        [this](quint64 generation, double celsius, bool read, const QString& cause) {
            // A dropped answer must leave busy_ alone, since it may by now belong to a newer read.
            if (generation != generation_)
                return;
            SysfsDone(read ? std::optional(celsius) : std::nullopt, cause);
        });
    sysfsThread_.start();
}

// A running thread must not be destroyed, so this waits for it; a sysfs read already under way
// holds the destructor until the driver returns.
Thermometer::~Thermometer()
{
    Stop();
    sysfsThread_.quit();
    sysfsThread_.wait();
}

int64_t Thermometer::Clock() const
{
    return clock_ ? clock_() : SteadyMs();
}

QString Thermometer::FaultText(const QString& cause)
{
    return QStringLiteral("Термометр не отвечает: %1").arg(cause);
}

// Takes effect at the next demo read without restarting the demo's clock, so the value may step.
void Thermometer::SetDemo(double drift, int32_t langeSeconds)
{
    demoDrift_ = drift;
    demoLangeSeconds_ = langeSeconds;
}

void Thermometer::RestartDemo()
{
    demoStartMs_ = Clock();
}

void Thermometer::Start(const ThermometerConfig& config)
{
    Stop();
    config_ = config;
    if (!config_.Set())
        return;
    demoStartMs_ = Clock();
    const int period
        = std::clamp(config_.PeriodSeconds, kMinThermometerPeriod, kMaxThermometerPeriod);
    // The clamped period is written back because the reply timeout, the staleness limit and the
    // fault texts all work from config_.
    config_.PeriodSeconds = period;
    if (config_.Kind == ThermometerKind::ModbusTcp || config_.Kind == ThermometerKind::ModbusRtu) {
        if (config_.Kind == ThermometerKind::ModbusTcp) {
            modbus_ = std::make_unique<QModbusTcpClient>();
            modbus_->setConnectionParameter(QModbusDevice::NetworkAddressParameter, config_.Host);
            modbus_->setConnectionParameter(QModbusDevice::NetworkPortParameter, config_.Port);
        } else {
            modbus_ = std::make_unique<QModbusRtuSerialClient>();
            modbus_->setConnectionParameter(QModbusDevice::SerialPortNameParameter, config_.Device);
            modbus_->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, config_.Baud);
            modbus_->setConnectionParameter(
                QModbusDevice::SerialParityParameter, SerialParityOf(config_.Parity));
            modbus_->setConnectionParameter(
                QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
            modbus_->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                config_.StopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        }
        modbus_->setTimeout(ReplyTimeoutMs());
        // No retries: the next period is the retry, and a reply then ends within a single timeout,
        // which the overdue check in Tick counts on.
        modbus_->setNumberOfRetries(0);
        connect(modbus_.get(), &QModbusDevice::stateChanged, this, [this](QModbusDevice::State s) {
            // busy_ here stands for the connection being made. It is cleared and ReadModbus sets
            // it again for the read itself, so the first value need not wait for the next Tick.
            if (s == QModbusDevice::ConnectedState && busy_) {
                busy_ = false;
                ReadModbus();
            }
        });
        connect(modbus_.get(), &QModbusDevice::errorOccurred, this, [this](QModbusDevice::Error e) {
            // A lost link (a stopped server, an unplugged adapter) ends any read under way.
            if (e == QModbusDevice::ConnectionError && modbus_) {
                const QString cause = LinkCause();
                // An error with the link still up leaves busy_ as it is; if the read is then never
                // answered, Tick gives it up as overdue.
                if (modbus_->state() != QModbusDevice::ConnectedState) {
                    busy_ = false;
                    Fail(cause);
                }
            }
        });
    }
    timer_.start(period * 1000);
    Tick();
}

void Thermometer::Stop()
{
    timer_.stop();
    // Answers still on their way carry the old number and are dropped when they arrive.
    ++generation_;
    busy_ = false;
    if (modbus_) {
        // Cut off before the link is closed, so that closing it does not come back here as a
        // failure. The client is deleted later because Stop may be running inside one of its own
        // signals.
        modbus_->disconnect(this);
        modbus_->disconnectDevice();
        // Its replies still queued are parented to it and go with it.
        modbus_.release()->deleteLater();
    }
    config_ = ThermometerConfig {};
    latest_.reset();
    problem_.clear();
}

QString Thermometer::LinkCause() const
{
    // In words of its own, not the driver's, so that one cause is said once whatever it says.
    if (config_.Kind == ThermometerKind::ModbusTcp)
        return QStringLiteral("нет связи с %1:%2").arg(config_.Host).arg(config_.Port);
    return QStringLiteral("порт «%1» не открывается").arg(config_.Device);
}

// A period of 1 s gives 950 ms, so the timeout comes before the next Tick; from 2 s upwards it is
// 1000 ms.
int Thermometer::ReplyTimeoutMs() const
{
    // A reply later than a second (or the period) is as good as none: the next read is due.
    return std::min(1000, config_.PeriodSeconds * 1000 - 50);
}

TemperatureNow Thermometer::Now() const
{
    if (!latest_ || !config_.Set())
        return {};
    // An age below zero, from a clock that stepped back, counts as fresh.
    const int64_t age = std::max<int64_t>(0, Clock() - latest_->ReadAtMs);
    // A stale value is withheld but its age is still given, which sets it apart from having no
    // value at all, where the age is 0. An age of exactly the limit still passes.
    if (age > int64_t(kStalePeriods) * config_.PeriodSeconds * 1000)
        return { std::nullopt, age };
    return { latest_->Celsius, age };
}

// The timer keeps its rhythm, so the next regular read comes when it would have anyway.
void Thermometer::ReadNow()
{
    if (config_.Set())
        Tick();
}

void Thermometer::Tick()
{
    switch (config_.Kind) {
    case ThermometerKind::None:
        return;
    case ThermometerKind::Demo:
        // The read counter is the seed, so successive reads get different noise.
        Take(DemoTemperature(Clock() - demoStartMs_, demoDrift_, demoLangeSeconds_, demoReads_++));
        return;
    case ThermometerKind::Sysfs:
        if (busy_) {
            // A driver that holds its file: the value grows stale, and that is said.
            Fail(QStringLiteral("датчик не ответил за %1 с").arg(config_.PeriodSeconds));
            // busy_ stays set, so no further reads pile up behind a stuck one; its late answer
            // clears it in SysfsDone.
            return;
        }
        busy_ = true;
        // The lambda runs on the thread of its context object, the worker. Path and generation are
        // copied because config_ and generation_ may change here meanwhile.
        QMetaObject::invokeMethod(
            sysfs_, [w = sysfs_, path = config_.Device, g = generation_] { w->Read(path, g); });
        return;
    case ThermometerKind::ModbusRtu:
    case ThermometerKind::ModbusTcp:
        if (busy_) {
            // Still connecting a period later: the device is not there.
            if (modbus_->state() == QModbusDevice::ConnectingState) {
                // Only this attempt is given up: a later Tick that finds the link unconnected
                // opens it again.
                busy_ = false;
                modbus_->disconnectDevice();
                Fail(QStringLiteral("нет соединения"));
                return;
            }
            // A port that fails under a read (an adapter pulled out) may leave it unanswered for
            // good: past its time the read is given up and the port opened afresh.
            const bool overdue = Clock() - readStartedMs_ > ReplyTimeoutMs() + 500;
            if (modbus_->state() != QModbusDevice::UnconnectedState && !overdue)
                return;
            // A link that is already down has nothing to close, so control goes on to the
            // reconnection below within the same Tick.
            busy_ = false;
            if (modbus_->state() != QModbusDevice::UnconnectedState) {
                // Raised before the link is closed, so that a reply ended by the closing is only
                // deleted and does not report a second failure.
                ++generation_;
                modbus_->disconnectDevice();
                Fail(QStringLiteral("связь с устройством потеряна"));
                return;
            }
        }
        if (modbus_->state() == QModbusDevice::UnconnectedState) {
            // Set before connecting, because the state handler starts the first read only when it
            // finds busy_ set.
            busy_ = true;
            if (!modbus_->connectDevice()) {
                busy_ = false;
                // The error handler may report the same failure, but both use LinkCause, so Fault
                // is sent once.
                Fail(LinkCause());
            }
            return;
        }
        if (modbus_->state() == QModbusDevice::ConnectedState)
            ReadModbus();
        return;
    }
}

void Thermometer::ReadModbus()
{
    const QModbusDataUnit unit(config_.Table == RegisterTable::Input
            ? QModbusDataUnit::InputRegisters
            : QModbusDataUnit::HoldingRegisters,
        config_.Register, quint16(RegisterCount(config_.Format)));
    QModbusReply* reply = modbus_->sendReadRequest(unit, config_.Address);
    // Nothing was sent and busy_ is still false, so the next Tick simply tries again.
    if (!reply) {
        Fail(QStringLiteral("запрос не отправлен: %1").arg(modbus_->errorString()));
        return;
    }
    // A reply that is already finished will not signal again, so it is handled here; waiting for
    // it would leave busy_ set.
    if (reply->isFinished()) {
        ModbusFinished(reply);
        return;
    }
    busy_ = true;
    readStartedMs_ = Clock();
    // The reply is compared with the generation it was sent under. A stale one must still be
    // deleted, since after an overdue read the client that owns it lives on.
    connect(reply, &QModbusReply::finished, this, [this, reply, g = generation_] {
        if (g == generation_)
            ModbusFinished(reply);
        else
            reply->deleteLater();
    });
}

void Thermometer::ModbusFinished(QModbusReply* reply)
{
    // Scheduled first so that each return below frees the reply; it stays valid until control is
    // back in the event loop.
    reply->deleteLater();
    busy_ = false;
    switch (reply->error()) {
    case QModbusDevice::NoError: {
        const QModbusDataUnit unit = reply->result();
        std::vector<uint16_t> regs;
        for (qsizetype i = 0; i < unit.valueCount(); ++i)
            regs.push_back(unit.value(i));
        // A float format answered with one register decodes to nothing and is reported as 1 of 2.
        const std::optional<double> v = DecodeRegisters(config_.Format, regs, config_.Scale);
        if (!v)
            Fail(QStringLiteral("в ответе %1 регистров из %2")
                     .arg(regs.size())
                     .arg(RegisterCount(config_.Format)));
        else
            Take(*v);
        return;
    }
    case QModbusDevice::ProtocolError:
        // the code is the answer's first byte: QModbusPdu's own accessors load the function code
        // 0x8N as an enumeration that has no such value
        Fail(QStringLiteral("исключение Modbus: %1")
                 .arg(ExceptionText(QModbusPdu::ExceptionCode(reply->rawResult().data().isEmpty()
                         ? 0
                         : quint8(reply->rawResult().data()[0])))));
        return;
    case QModbusDevice::TimeoutError:
        // A garbled answer also ends as a timeout; the errors met on the way tell it from silence.
        if (reply->intermediateErrors().contains(QModbusDevice::ResponseCrcError))
            Fail(QStringLiteral("ошибка CRC в ответе"));
        else
            Fail(QStringLiteral("нет ответа за %1 мс").arg(ReplyTimeoutMs()));
        return;
    case QModbusDevice::ConnectionError:
        Fail(LinkCause());
        return;
    default:
        Fail(reply->errorString());
        return;
    }
}

void Thermometer::SysfsDone(std::optional<double> celsius, const QString& cause)
{
    busy_ = false;
    if (celsius)
        Take(*celsius);
    else
        Fail(cause);
}

// The one way in for values of all kinds. An implausible one counts as a failed read and leaves
// latest_ as it was.
void Thermometer::Take(double celsius)
{
    if (const QString cause = ImplausibleCause(celsius); !cause.isEmpty()) {
        Fail(cause);
        return;
    }
    latest_ = TemperatureSample { celsius, Clock() };
    // problem_ is emptied before Recovered is sent, so its receivers already see no fault.
    if (!problem_.isEmpty()) {
        problem_.clear();
        saidCauses_.clear();
        Q_EMIT Recovered();
    }
    Q_EMIT ValueRead(celsius);
}

// latest_ is left alone, so Now goes on giving the last good value until it is stale. ReadFailed
// goes out each time with the bare cause, Fault only for a text not yet in saidCauses_: causes A,
// B, A give three ReadFailed and two Fault.
void Thermometer::Fail(const QString& cause)
{
    const QString text = FaultText(cause);
    problem_ = text;
    Q_EMIT ReadFailed(cause);
    if (saidCauses_.contains(text))
        return;
    saidCauses_.insert(text);
    Q_EMIT Fault(text);
}

#include "Thermometer.moc"
