#pragma once

// Modbus servers on this machine for the thermometer's tests and the outside check: Qt's own TCP
// server on the loopback, a TCP server that answers late, and an RTU server on the master side of
// a pseudo-terminal pair, whose slave side the thermometer opens as its serial port.
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QModbusDataUnit>
#include <QModbusTcpServer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// A free TCP port on the loopback, as the kernel hands one out.
inline quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Holding and input registers 0…99, served by Qt's QModbusTcpServer at unit id 1.
class TcpRegisterServer
{
public:
    explicit TcpRegisterServer(quint16 port = 0)
        : port_(port ? port : FreeLoopbackPort())
    {
        Start();
    }

    bool Start()
    {
        server_ = std::make_unique<QModbusTcpServer>();
        QModbusDataUnitMap map;
        map.insert(
            QModbusDataUnit::HoldingRegisters, { QModbusDataUnit::HoldingRegisters, 0, 100 });
        map.insert(QModbusDataUnit::InputRegisters, { QModbusDataUnit::InputRegisters, 0, 100 });
        server_->setMap(map);
        server_->setServerAddress(1);
        server_->setConnectionParameter(QModbusDevice::NetworkAddressParameter, "127.0.0.1");
        server_->setConnectionParameter(QModbusDevice::NetworkPortParameter, port_);
        for (const auto& [table, start, values] : served_)
            Put(table, start, values);
        return server_->connectDevice();
    }
    // Qt's server frees a connection's buffer only when its socket goes, which a server deleted
    // with clients connected never lets happen: they are disconnected and deleted first.
    void Stop()
    {
        if (server_)
            server_->disconnectDevice();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        server_.reset();
    }
    ~TcpRegisterServer() { Stop(); }

    void Serve(QModbusDataUnit::RegisterType table, int start, const std::vector<uint16_t>& values)
    {
        served_.push_back({ table, start, values });
        Put(table, start, values);
    }
    quint16 Port() const { return port_; }

private:
    struct Served
    {
        QModbusDataUnit::RegisterType Table;
        int Start;
        std::vector<uint16_t> Values;
    };
    void Put(QModbusDataUnit::RegisterType table, int start, const std::vector<uint16_t>& values)
    {
        if (!server_)
            return;
        QModbusDataUnit unit(table, start, quint16(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            unit.setValue(qsizetype(i), values[i]);
        server_->setData(unit);
    }

    quint16 port_;
    std::unique_ptr<QModbusTcpServer> server_;
    std::vector<Served> served_;
};

// A Modbus TCP server that answers every read with the given registers, delayMs after it came.
class LateTcpServer
{
public:
    LateTcpServer(int delayMs, std::vector<uint16_t> registers)
        : delayMs_(delayMs)
        , registers_(std::move(registers))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Answer(s); });
        });
    }
    quint16 Port() const { return server_.serverPort(); }

private:
    void Answer(QTcpSocket* s)
    {
        const QByteArray request = s->readAll();
        if (request.size() < 12)
            return;
        QByteArray reply = request.left(4); // transaction and protocol ids
        const int length = 3 + int(registers_.size()) * 2;
        reply.append(char(length >> 8)).append(char(length & 0xff));
        reply.append(request[6]).append(request[7]).append(char(registers_.size() * 2));
        for (uint16_t r : registers_)
            reply.append(char(r >> 8)).append(char(r & 0xff));
        QTimer::singleShot(delayMs_, s, [s, reply] { s->write(reply); });
    }

    QTcpServer server_;
    int delayMs_;
    std::vector<uint16_t> registers_;
};

// The Modbus RTU CRC of bytes, low byte first on the wire.
inline uint16_t ModbusCrc(const QByteArray& bytes)
{
    uint16_t crc = 0xffff;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xa001 : crc >> 1;
    }
    return crc;
}

// A Modbus RTU thermometer at unit id 1 on the master side of a pseudo-terminal pair: the slave's
// name is the serial port to open. It answers each read as its mode says.
class PtyRtuServer
{
public:
    enum class Mode { Answer, BadCrc, Exception, Silent };

    PtyRtuServer()
    {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        termios raw {};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        name_ = QString::fromLocal8Bit(name);
        notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
    }
    ~PtyRtuServer() { Unplug(); }
    PtyRtuServer(const PtyRtuServer&) = delete;
    PtyRtuServer& operator=(const PtyRtuServer&) = delete;

    const QString& Device() const { return name_; }
    void SetMode(Mode mode) { mode_ = mode; }
    void SetRegisters(std::vector<uint16_t> registers) { registers_ = std::move(registers); }
    int Requests() const { return requests_; }
    // The adapter pulled out: both ends closed, the device gone.
    void Unplug()
    {
        notifier_.reset();
        for (int* fd : { &master_, &slave_ })
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

private:
    void Read()
    {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending_.append(buffer, n);
        }
        while (pending_.size() >= 8) {
            const QByteArray request = pending_.left(8);
            pending_.remove(0, 8);
            ++requests_;
            Reply(request);
        }
    }

    void Reply(const QByteArray& request)
    {
        QByteArray reply;
        reply.append(request[0]);
        if (mode_ == Mode::Silent)
            return;
        if (mode_ == Mode::Exception) {
            reply.append(char(uint8_t(request[1]) | 0x80)).append(char(0x02));
        } else {
            reply.append(request[1]).append(char(registers_.size() * 2));
            for (uint16_t r : registers_)
                reply.append(char(r >> 8)).append(char(r & 0xff));
        }
        uint16_t crc = ModbusCrc(reply);
        if (mode_ == Mode::BadCrc)
            crc ^= 0x5a5a;
        reply.append(char(crc & 0xff)).append(char(crc >> 8));
        [[maybe_unused]] const ssize_t written
            = ::write(master_, reply.constData(), size_t(reply.size()));
    }

    int master_ = -1;
    int slave_ = -1;
    QString name_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray pending_;
    Mode mode_ = Mode::Answer;
    std::vector<uint16_t> registers_;
    int requests_ = 0;
};
