#include "modbus/socket_modbus_server.h"

#include <QHostAddress>
#include <QModbusRequest>
#include <QModbusResponse>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

namespace orlune {

SocketModbusServer::SocketModbusServer(Framer::Kind framing, QObject *parent)
    : QModbusServer(parent), _framer(make_framer(framing))
{
}

SocketModbusServer::~SocketModbusServer()
{
    close();
}

quint16 SocketModbusServer::server_port() const
{
    return _tcp ? _tcp->serverPort() : 0;
}

bool SocketModbusServer::open()
{
    if (state() == QModbusDevice::ConnectedState)
        return true;
    if (!_tcp) {
        _tcp = new QTcpServer(this);
        QObject::connect(_tcp, &QTcpServer::newConnection, this, &SocketModbusServer::on_new_connection);
    }
    const QString host = connectionParameter(QModbusDevice::NetworkAddressParameter).toString();
    const int port = connectionParameter(QModbusDevice::NetworkPortParameter).toInt();
    QHostAddress address = host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(host);
    if (address.isNull())
        address = QHostAddress(QHostAddress::Any);
    if (!_tcp->listen(address, static_cast<quint16>(qBound(0, port, 65535)))) {
        setError(_tcp->errorString(), QModbusDevice::ConnectionError);
        return false;
    }
    setState(QModbusDevice::ConnectedState);
    return true;
}

void SocketModbusServer::close()
{
    if (_tcp)
        _tcp->close();
    const auto connections = std::exchange(_connections, {});
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        QTcpSocket *s = it.key();
        s->disconnect(this);
        s->abort();
        s->deleteLater();
        Q_EMIT peer_disconnected(it->peer.first, it->peer.second);
    }
    if (state() != QModbusDevice::UnconnectedState)
        setState(QModbusDevice::UnconnectedState);
}

void SocketModbusServer::drop(QTcpSocket *socket)
{
    const auto it = _connections.find(socket);
    if (it == _connections.end())
        return;
    const auto peer = it->peer;
    _connections.erase(it);
    socket->deleteLater();
    Q_EMIT peer_disconnected(peer.first, peer.second);
}

void SocketModbusServer::on_new_connection()
{
    while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // What the server has not taken yet stays in the kernel, where TCP
        // flow control holds the sender back.
        socket->setReadBufferSize(MAX_BUFFERED_REQUEST_BYTES);
        Connection c;
        c.peer = QPair<QString, int>(socket->peerAddress().toString(), socket->peerPort());
        const auto peer = c.peer;
        _connections.insert(socket, c);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            // Answers drained: a connection held back for them goes on.
            if (socket->bytesToWrite() <= RESUME_UNSENT_BYTES)
                queue_turn(socket);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        Q_EMIT peer_connected(peer.first, peer.second);
    }
}

void SocketModbusServer::queue_turn(QTcpSocket *socket)
{
    const auto it = _connections.find(socket);
    if (it == _connections.end() || it->turn_queued)
        return;
    it->turn_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this, guard = QPointer<QTcpSocket>(socket)] {
            if (!guard)
                return;
            const auto again = _connections.find(guard.data());
            if (again == _connections.end())
                return;
            again->turn_queued = false;
            serve(guard.data());
        },
        Qt::QueuedConnection);
}

void SocketModbusServer::serve(QTcpSocket *socket)
{
    const bool rtu = _framer->kind() == Framer::Kind::Rtu;
    for (int answered = 0;;) {
        auto it = _connections.find(socket);
        if (it == _connections.end())
            return;
        if (socket->bytesToWrite() > MAX_UNSENT_BYTES)
            return;   // bytesWritten resumes it once the client reads
        if (answered >= MAX_REQUESTS_PER_WAKE) {
            queue_turn(socket);   // the others first; this one goes on after them
            return;
        }
        const qint64 room = MAX_BUFFERED_REQUEST_BYTES - it->buffer.size();
        if (room > 0 && socket->bytesAvailable() > 0)
            it->buffer.append(socket->read(room));
        if (it->buffer.isEmpty())
            return;
        const Frame f = _framer->decode_request(it->buffer);
        if (f.status == Frame::Status::NeedMore) {
            if (it->buffer.size() >= MAX_BUFFERED_REQUEST_BYTES)
                it->buffer.clear();   // no request is this long: noise
            return;
        }
        if (f.status == Frame::Status::Invalid) {
            // Like a device on a shared line: a damaged frame is dropped
            // unanswered. A Modbus TCP header says where the next frame
            // starts; after damaged RTU bytes nothing does.
            if (!rtu && f.consumed > 0 && f.consumed < it->buffer.size())
                it->buffer.remove(0, f.consumed);
            else
                it->buffer.clear();
            continue;
        }
        it->buffer.remove(0, f.consumed);
        ++answered;
        // On a line, unit 0 is the broadcast every device takes (and answers
        // nothing). A Modbus TCP server with one unit id answers that id only:
        // 0 and 255 are other devices to it, read from nothing and counted
        // nowhere.
        const bool for_another = rtu ? (f.unit != 0 && !serves_unit(f.unit))
                                     : (_mbap_unit_filter && !serves_unit(f.unit));
        if (for_another)
            continue;
        // The code as the byte on the wire: codes 0x80-0xFF are answered with
        // "illegal function" like any other code the server does not serve.
        const QModbusRequest request(QModbusPdu::FunctionCode(quint8(f.function_code)), f.data);
        const QModbusResponse response = processRequest(request);
        if (!response.isValid() || (rtu && f.unit == 0))
            continue;   // no answer wanted (silent device, or an RTU broadcast)
        QByteArray frame = _framer->encode(f.unit, f.transaction_id, response);
        about_to_send(frame);
        // A handler may have closed the socket meanwhile.
        if (!_connections.contains(socket))
            return;
        socket->write(frame);
    }
}

} // namespace orlune
