/*
 * Runs one simulated slave in a worker object: checks the link parameters, builds a TCP or serial
 * Modbus server and lets it answer from the shared register image. run() goes through parameters,
 * checks, server and listening, and ends in started or in error and stopped; requests then come in
 * through the event loop of the worker's thread. DatastoreServer is the bridge that turns the
 * protocol code's read and write calls into datastore calls. A stop and a failed listen both pass
 * through _close_server() and _finish(), which keep the order of lost clients, error and stopped.
 */
#include "tools/slave_sim_server.h"

#include "core/coerce.h"
#include "core/scramble.h"
#include "modbus/socket_modbus_server.h"

#include <QHostAddress>
#include <QModbusDataUnit>
#include <QModbusRtuSerialServer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace orlune::slave_sim {

namespace simkey {
// The same keys are written by ConnectionDialog::get_params() and read by run(), so changing a
// text makes entries stored under the old one count as absent.
QString mode() { return SL("mode"); }
QString host() { return SL("host"); }
QString tcp_port() { return SL("tcp_port"); }
QString serial_port() { return SL("serial_port"); }
QString baud() { return SL("baud"); }
QString parity() { return SL("parity"); }
QString parity_index() { return SL("parity_index"); }
QString stopbits() { return SL("stopbits"); }
QString device_id() { return SL("device_id"); }
QString timeout_ms() { return SL("timeout_ms"); }
QString request_gap_ms() { return SL("request_gap_ms"); }
} // namespace simkey

QString MODE_SERIAL_RTU() { return SL("serial_rtu"); }
QString MODE_TCP() { return SL("tcp"); }
QString MODE_RTU_OVER_TCP() { return SL("rtu_over_tcp"); }
bool is_tcp_mode(const QString &mode) { return mode == MODE_TCP() || mode == MODE_RTU_OVER_TCP(); }

QString DEFAULT_BIND_HOST() { return SL("127.0.0.1"); }
QString ALL_INTERFACES_HOST() { return SL("0.0.0.0"); }
QString LOCAL_IP_FALLBACK() { return SL("127.0.0.1"); }
QString DEFAULT_SERVER_SERIAL_PORT() { return SL("/dev/ttyS0"); }

// A JSON null counts as absent, so callers fall back to their default for it. The object test
// comes first because at() throws on other kinds.
bool has_param(const SimLinkParams &params, const QString &key)
{
    return params.is_object() && params.contains(key.toStdString()) && !params.at(key.toStdString()).is_null();
}

// Texts come back without quotes and whole numbers in decimal; other kinds come as their JSON
// text, so a boolean gives "true" or "false". An absent entry gives an empty string, so a caller
// that must tell absent from empty asks has_param() first.
QString param_text(const SimLinkParams &params, const QString &key)
{
    if (!has_param(params, key))
        return QString();
    const auto &v = params.at(key.toStdString());
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    return QString::fromStdString(v.dump());
}

namespace {

// 0 is no table id, so readData() and writeData() can test the result as a flag and refuse the
// request.
int fc_of(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::Coils: return FC_COIL;
    case QModbusDataUnit::DiscreteInputs: return FC_DI;
    case QModbusDataUnit::HoldingRegisters: return FC_HR;
    case QModbusDataUnit::InputRegisters: return FC_IR;
    default: return 0;
    }
}

// One of the server classes answering from the shared image. Qt's request
// processing reads and writes through readData/writeData; reads on behalf of
// a request that only writes (15, 16) are its own range checks and are not
// reported as reads.
template <typename Base>
class DatastoreServer : public Base {
public:
    template <typename... Args>
    explicit DatastoreServer(std::shared_ptr<SimDatastore> ds, Args &&...args)
        : Base(std::forward<Args>(args)...), _ds(std::move(ds))
    {
    }

protected:
    QModbusResponse processRequest(const QModbusPdu &request) override
    {
        const auto fc = request.functionCode();
        // Set for the length of one request. The base class calls readData() from inside
        // processRequest(), in the same thread, so a plain flag is enough to tell it what kind of
        // request it serves.
        _count_reads = fc != QModbusPdu::WriteMultipleCoils && fc != QModbusPdu::WriteMultipleRegisters;
        QModbusResponse response = Base::processRequest(request);
        _count_reads = true;
        return response;
    }

    bool readData(QModbusDataUnit *unit) const override
    {
        const int fc = fc_of(unit->registerType());
        if (!fc)
            return false;
        QVector<quint16> values;
        bool ok = false;
        if (_count_reads) {
            ok = _ds->server_read(fc, unit->startAddress(), int(unit->valueCount()), &values);
        } else {
            // get_values() leaves the access hook alone but cuts the run at the table's end, so
            // the size tells whether it fitted: start 64998 and count 5 in a table of 65000 give 2
            // values and the read is refused.
            values = _ds->get_values(fc, unit->startAddress(), int(unit->valueCount()));
            ok = unit->startAddress() >= 0 && values.size() == qsizetype(unit->valueCount());
        }
        if (!ok)
            return false;
        unit->setValues(QList<quint16>(values.begin(), values.end()));
        return true;
    }

    bool writeData(const QModbusDataUnit &unit) override
    {
        const int fc = fc_of(unit.registerType());
        const QList<quint16> values = unit.values();
        return fc && _ds->server_write(fc, unit.startAddress(), QVector<quint16>(values.begin(), values.end()));
    }

private:
    std::shared_ptr<SimDatastore> _ds;
    mutable bool _count_reads = true;
};

// Modbus TCP over the same bounded connection handling as RTU over TCP (a
// client that never reads its answers holds up nobody), answering the one
// unit id of the image.
class ModbusTcpImageServer : public SocketModbusServer {
public:
    explicit ModbusTcpImageServer(QObject *parent) : SocketModbusServer(Framer::Kind::Mbap, parent)
    {
        set_mbap_unit_filter(true);
    }
};

using SimTcpServer = DatastoreServer<ModbusTcpImageServer>;
using SimRtuOverTcpServer = DatastoreServer<RtuOverTcpServer>;
using SimSerialServer = DatastoreServer<QModbusRtuSerialServer>;

QString plain_ip(const QHostAddress &address)
{
    // An IPv4-mapped IPv6 peer is written in plain dotted form. Arrival and departure both go
    // through here, so _on_peer_lost() compares texts made in the same way as those
    // _on_peer_connected() stored.
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : address.toString();
}

QSerialPort::Parity parity_of(const QString &letter)
{
    // Case and surrounding blanks do not matter; an empty or unknown letter means no parity.
    const QString l = letter.trimmed().toUpper();
    if (l == QLatin1String("E"))
        return QSerialPort::EvenParity;
    if (l == QLatin1String("O"))
        return QSerialPort::OddParity;
    if (l == QLatin1String("M"))
        return QSerialPort::MarkParity;
    if (l == QLatin1String("S"))
        return QSerialPort::SpaceParity;
    return QSerialPort::NoParity;
}

} // namespace

ServerWorker::ServerWorker(std::shared_ptr<SimDatastore> datastore, SimLinkParams params)
    : _ds(std::move(datastore)), _params(params.is_object() ? std::move(params) : SimLinkParams::object())
{
}

ServerWorker::~ServerWorker()
{
    // Destroyed in its own thread (or after that thread ended): the server
    // goes first, without reporting to a half-destroyed worker.
    if (_server) {
        _server->disconnect(this);
        delete _server;
        _server = nullptr;
    }
}

void ServerWorker::stop()
{
    // The queued call moves the closing into the worker's own thread, where the server lives. The
    // flag covers a stop that arrives before run() has finished starting.
    _stop_requested = true;
    QMetaObject::invokeMethod(this, [this] { _do_stop(); }, Qt::QueuedConnection);
}

void ServerWorker::run()
{
    // A number entry that is not a number fails the start at once, whatever
    // the link kind, before any server is built.
    auto number = [this](const QString &key, int fallback, QString *bad) -> int {
        if (!has_param(_params, key))
            return fallback;
        const auto v = loose_int(_params.at(key.toStdString()));
        if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
            if (bad->isEmpty())
                *bad = SL("The setting \"%1\" is not a number: %2").arg(key, param_text(_params, key));
            return fallback;
        }
        return int(*v);
    };
    const QString mode = has_param(_params, simkey::mode()) ? param_text(_params, simkey::mode()) : MODE_TCP();
    const QString host = has_param(_params, simkey::host()) ? param_text(_params, simkey::host()) : DEFAULT_BIND_HOST();
    QString bad;
    const int tcp_port = number(simkey::tcp_port(), DEFAULT_SERVER_TCP_PORT, &bad);
    const QString serial_port = has_param(_params, simkey::serial_port()) ? param_text(_params, simkey::serial_port())
                                                                           : DEFAULT_SERVER_SERIAL_PORT();
    const int baud = number(simkey::baud(), DEFAULT_SERVER_BAUD, &bad);
    const QString parity = has_param(_params, simkey::parity()) ? param_text(_params, simkey::parity()) : SL("N");
    const int stop_bits = number(simkey::stopbits(), 1, &bad);
    if (!bad.isEmpty()) {
        // No server exists yet, so the error goes out at once and without the delay of _finish().
        // With _finished set, a stop that is still queued does nothing.
        _finished = true;
        Q_EMIT error(bad);
        Q_EMIT stopped();
        return;
    }

    QString why;
    if (mode == MODE_TCP() || mode == MODE_RTU_OVER_TCP()) {
        // QHostAddress takes numeric addresses only, so a host name ends here as null instead of
        // starting a look-up.
        const QHostAddress address(host);
        if (address.isNull())
            why = SL("\"%1\" is not an address of this computer.").arg(host);
        else if (tcp_port < 0 || tcp_port > 65535)
            why = SL("%1 is not a TCP port.").arg(tcp_port);
    } else if (serial_port.trimmed().isEmpty()) {
        why = SL("No serial port was chosen.");
    }
    if (!why.isEmpty()) {
        _finished = true;
        Q_EMIT error(why);
        Q_EMIT stopped();
        return;
    }

    // The peer handlers and the link parameters are in place before connectDevice() is called, so
    // the first client is not missed.
    if (is_tcp_mode(mode)) {
        SocketModbusServer *server = nullptr;
        if (mode == MODE_TCP())
            server = new SimTcpServer(_ds, this);
        else
            server = new SimRtuOverTcpServer(_ds, this);
        // A peer without an address is reported neither when it comes nor when it goes.
        QObject::connect(server, &SocketModbusServer::peer_connected, this, [this](const QString &h, int p) {
            if (!h.isEmpty())
                _on_peer_connected(plain_ip(QHostAddress(h)), p);
        });
        QObject::connect(server, &SocketModbusServer::peer_disconnected, this, [this](const QString &h, int p) {
            if (!h.isEmpty())
                _on_peer_lost(plain_ip(QHostAddress(h)), p);
        });
        server->setConnectionParameter(QModbusDevice::NetworkAddressParameter, host);
        server->setConnectionParameter(QModbusDevice::NetworkPortParameter, tcp_port);
        _server = server;
    } else {
        auto *server = new SimSerialServer(_ds, this);
        server->setConnectionParameter(QModbusDevice::SerialPortNameParameter, serial_port);
        server->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
        server->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        server->setConnectionParameter(QModbusDevice::SerialParityParameter, parity_of(parity));
        server->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                       stop_bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        _server = server;
    }
    _server->setServerAddress(_ds->device_id());

    if (!_server->connectDevice() || _server->state() != QModbusDevice::ConnectedState) {
        // Read before _close_server(), which deletes the server and its message with it.
        const QString detail = _server->errorString();
        _close_server();
        _finish(SL("The server could not listen on the chosen link.")
                + (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail));
        return;
    }
    // The port is asked back from the listener because port 0 passes the check above and lets the
    // system choose one; the configured number is the last resort.
    if (mode != MODE_SERIAL_RTU() && is_tcp_mode(mode)) {
        if (auto *tcp = qobject_cast<SocketModbusServer *>(_server))
            _listening_port = tcp->server_port();
        else if (auto *listener = _server->findChild<QTcpServer *>())
            _listening_port = listener->serverPort();
        else
            _listening_port = tcp_port;
    }
    _serving = true;
    Q_EMIT started();
    // A stop asked for before or during the start may have had its queued call run already, when
    // _do_stop() returned because nothing was being served; this check catches it. If the queued
    // call is still waiting, it later finds _finished set and does nothing.
    if (_stop_requested)
        _do_stop();
}

void ServerWorker::_on_peer_connected(const QString &host, int port)
{
    _peers.append({host, port});
    Q_EMIT client_connected(host, port);
}

void ServerWorker::_on_peer_lost(const QString &host, int port)
{
    const int i = _peers.indexOf(QPair<QString, int>(host, port));
    if (i < 0)
        return;
    _peers.removeAt(i);
    Q_EMIT client_lost(host, port);
}

void ServerWorker::_close_server()
{
    // Every open connection is reported as lost before the server goes.
    const auto peers = _peers;
    // Copied and emptied first, so that nothing called during the loop can report a peer a second
    // time.
    _peers.clear();
    for (const auto &p : peers)
        Q_EMIT client_lost(p.first, p.second);
    if (!_server)
        return;
    // Cut off before disconnectDevice(), so that the closing of the connections does not come back
    // into this worker through the peer signals.
    _server->disconnect(this);
    _server->disconnectDevice();
    delete _server;
    _server = nullptr;
}

void ServerWorker::_do_stop()
{
    if (!_serving || _finished)
        return;   // not started yet: run() stops right after it has started
    _serving = false;
    _close_server();
    _finish(QString());
}

void ServerWorker::_finish(const QString &error_message)
{
    if (_finished)
        return;
    _finished = true;
    // The timer is tied to this object: it needs a running event loop in the worker's thread, and
    // if the worker is destroyed first, neither signal is sent. The message is copied into the
    // lambda, and error goes out before stopped.
    QTimer::singleShot(SETTLE_MS, this, [this, error_message] {
        if (!error_message.isEmpty())
            Q_EMIT error(error_message);
        Q_EMIT stopped();
    });
}

} // namespace orlune::slave_sim
