#pragma once
// A Modbus server on accepted TCP connections with a framer of choice. With
// the RTU framer it is the RTU-over-TCP server (a gateway-like device on a raw
// socket); request processing is QModbusServer's own.

#include "modbus/framer.h"

#include <QHash>
#include <QModbusServer>
#include <QPointer>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace orlune {

class SocketModbusServer : public QModbusServer {
    Q_OBJECT
public:
    explicit SocketModbusServer(Framer::Kind framing, QObject *parent = nullptr);
    ~SocketModbusServer() override;

    // The port actually listened on (useful after binding port 0).
    quint16 server_port() const;
    Framer::Kind framing() const { return _framer->kind(); }

Q_SIGNALS:
    // A client connection was accepted / has ended (also when close() ends
    // it), with the peer's address and port as read when it was accepted.
    void peer_connected(const QString &host, int port);
    void peer_disconnected(const QString &host, int port);

protected:
    bool open() override;
    void close() override;

    // Whether an RTU frame to `unit` is ours to answer (a device on a shared
    // line answers its own address only).
    virtual bool serves_unit(int unit) const { return unit == serverAddress(); }
    // Last look at an outgoing frame (tests use it to damage a frame on purpose).
    virtual void about_to_send(QByteArray &frame) { Q_UNUSED(frame); }

private:
    void on_new_connection();
    void on_ready_read(QTcpSocket *socket);

    std::unique_ptr<Framer> _framer;
    QTcpServer *_tcp = nullptr;
    QHash<QTcpSocket *, QByteArray> _buffers;
    QHash<QTcpSocket *, QPair<QString, int>> _peers;
};

class RtuOverTcpServer : public SocketModbusServer {
    Q_OBJECT
public:
    explicit RtuOverTcpServer(QObject *parent = nullptr) : SocketModbusServer(Framer::Kind::Rtu, parent) {}
};

} // namespace orlune
