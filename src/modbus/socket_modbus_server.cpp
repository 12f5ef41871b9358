#include "modbus/socket_modbus_server.h"

#include <QHostAddress>
#include <QModbusRequest>
#include <QModbusResponse>
#include <QTcpServer>
#include <QTcpSocket>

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
    const auto sockets = _buffers.keys();
    _buffers.clear();
    for (QTcpSocket *s : sockets) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
        const auto peer = _peers.take(s);
        Q_EMIT peer_disconnected(peer.first, peer.second);
    }
    _peers.clear();
    if (state() != QModbusDevice::UnconnectedState)
        setState(QModbusDevice::UnconnectedState);
}

void SocketModbusServer::on_new_connection()
{
    while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _buffers.insert(socket, QByteArray());
        const QPair<QString, int> peer(socket->peerAddress().toString(), socket->peerPort());
        _peers.insert(socket, peer);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_ready_read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
            if (_peers.contains(socket)) {
                const auto peer = _peers.take(socket);
                Q_EMIT peer_disconnected(peer.first, peer.second);
            }
        });
        Q_EMIT peer_connected(peer.first, peer.second);
    }
}

void SocketModbusServer::on_ready_read(QTcpSocket *socket)
{
    auto it = _buffers.find(socket);
    if (it == _buffers.end())
        return;
    it->append(socket->readAll());
    const bool rtu = _framer->kind() == Framer::Kind::Rtu;
    while (!it->isEmpty()) {
        const Frame f = _framer->decode_request(*it);
        if (f.status == Frame::Status::NeedMore)
            return;
        if (f.status == Frame::Status::Invalid) {
            // Like a device on a shared line: a damaged frame is dropped unanswered.
            it->clear();
            return;
        }
        it->remove(0, f.consumed);
        if (rtu && f.unit != 0 && !serves_unit(f.unit))
            continue;   // addressed to another device on the line
        const QModbusRequest request(static_cast<QModbusPdu::FunctionCode>(f.function_code), f.data);
        const QModbusResponse response = processRequest(request);
        if (!response.isValid() || (rtu && f.unit == 0))
            continue;   // no answer wanted (silent device, or an RTU broadcast)
        QByteArray frame = _framer->encode(f.unit, f.transaction_id, response);
        about_to_send(frame);
        socket->write(frame);
        // the socket may have been closed by a handler meanwhile
        it = _buffers.find(socket);
        if (it == _buffers.end())
            return;
    }
}

} // namespace orlune
