#pragma once

#include "thermometer/ThermometerConfig.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QModbusClient;
class QModbusReply;
class SysfsWorker;

// A temperature as the thermometer gave it, with the steady clock's time it was read.
struct TemperatureSample
{
    double Celsius = 0;
    int64_t ReadAtMs = 0;
};

// What a reading takes: the value and its age, or nothing when there is none or it is stale.
struct TemperatureNow
{
    std::optional<double> Celsius;
    int64_t AgeMs = 0;
};

// The demo thermometer's value at elapsedMs after its start: 20 °C drifting by drift over
// langeSeconds, with a little noise of the given seed.
double DemoTemperature(int64_t elapsedMs, double drift, int32_t langeSeconds, uint32_t seed);

// The lab thermometer read beside the readings: every period on the window's event loop (Modbus
// through Qt's asynchronous clients, sysfs on a thread of its own), so nothing that asks for the
// value ever waits for the instrument. A read that fails, answers late (past a period, at most a
// second), or gives no plausible temperature is said once per cause (Fault) and tried again at
// the next period; the last good value stays until it is stale.
class Thermometer : public QObject
{
    Q_OBJECT
public:
    // clock: the steady milliseconds the values are stamped with (tests drive their own).
    explicit Thermometer(QObject* parent = nullptr, std::function<int64_t()> clock = {});
    ~Thermometer() override;

    // Starts reading by config (stops what ran before); None stops. The first read is at once.
    void Start(const ThermometerConfig& config);
    void Stop();
    const ThermometerConfig& Config() const { return config_; }
    bool Running() const { return config_.Set(); }

    // The demo's drift (°C over langeSeconds), from [Demo]; its clock starts again at Restart.
    void SetDemo(double drift, int32_t langeSeconds);
    void RestartDemo();

    // The latest value and its age; none when there is none or it is older than three periods.
    TemperatureNow Now() const;
    std::optional<TemperatureSample> Latest() const { return latest_; }
    // The fault said last, empty since a good read.
    const QString& Problem() const { return problem_; }

    // Reads once now (as "Проверить" does), unless a read is under way.
    void ReadNow();

    // "Термометр не отвечает: <cause>".
    static QString FaultText(const QString& cause);

Q_SIGNALS:
    void ValueRead(double celsius);
    // A new cause, once; again only after a good read or another cause.
    void Fault(const QString& text);
    // A good read after a fault.
    void Recovered();
    // Every read that gave no value, with its cause, said or not.
    void ReadFailed(const QString& cause);

private:
    void Tick();
    void ReadModbus();
    void ModbusFinished(QModbusReply* reply);
    void ConnectModbus();
    void Take(double celsius);
    void Fail(const QString& cause);
    void SysfsDone(std::optional<double> celsius, const QString& cause);
    int64_t Clock() const;
    int ReplyTimeoutMs() const;
    QString LinkCause() const;

    std::function<int64_t()> clock_;
    ThermometerConfig config_;
    QTimer timer_;
    std::optional<TemperatureSample> latest_;
    QString problem_;
    QSet<QString> saidCauses_; // since the last good read
    bool busy_ = false;
    int64_t readStartedMs_ = 0; // of the Modbus read under way
    uint64_t generation_ = 0; // a read answered after Start was called again is dropped
    std::unique_ptr<QModbusClient> modbus_;
    QThread sysfsThread_;
    SysfsWorker* sysfs_ = nullptr;
    double demoDrift_ = 0.2;
    int32_t demoLangeSeconds_ = 90;
    int64_t demoStartMs_ = 0;
    uint32_t demoReads_ = 0;
};
