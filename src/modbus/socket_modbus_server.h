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

    // A client that sends requests and never reads its answers must not grow
    // the server's memory or hold up other clients: a connection whose unsent
    // answers exceed MAX_UNSENT_BYTES is not read (TCP flow control then stops
    // its sender) until they drain to RESUME_UNSENT_BYTES; at most
    // MAX_REQUESTS_PER_WAKE requests of one connection are answered before
    // the others get their turn.
    static constexpr qint64 MAX_UNSENT_BYTES = 64 * 1024;
    static constexpr qint64 RESUME_UNSENT_BYTES = 16 * 1024;
    static constexpr qint64 MAX_BUFFERED_REQUEST_BYTES = 16 * 1024;
    static constexpr int MAX_REQUESTS_PER_WAKE = 32;

Q_SIGNALS:
    // A client connection was accepted / has ended (also when close() ends
    // it), with the peer's address and port as read when it was accepted.
    void peer_connected(const QString &host, int port);
    void peer_disconnected(const QString &host, int port);

protected:
    bool open() override;
    void close() override;

    // Whether a frame to `unit` is ours to answer (a device on a shared line
    // answers its own address only). Modbus TCP frames are filtered by it only
    // after set_mbap_unit_filter(true), and then unit 0 is no broadcast.
    virtual bool serves_unit(int unit) const { return unit == serverAddress(); }
    void set_mbap_unit_filter(bool on) { _mbap_unit_filter = on; }
    // Last look at an outgoing frame (tests use it to damage a frame on purpose).
    virtual void about_to_send(QByteArray &frame) { Q_UNUSED(frame); }

private:
    struct Connection {
        QByteArray buffer;            // received, not yet answered
        QPair<QString, int> peer;     // address and port as accepted
        bool turn_queued = false;     // a later turn of serve() is posted
    };

    void on_new_connection();
    // Answers what `socket` has sent, within the bounds above.
    void serve(QTcpSocket *socket);
    void queue_turn(QTcpSocket *socket);
    void drop(QTcpSocket *socket);

    std::unique_ptr<Framer> _framer;
    QTcpServer *_tcp = nullptr;
    QHash<QTcpSocket *, Connection> _connections;
    bool _mbap_unit_filter = false;
};

class RtuOverTcpServer : public SocketModbusServer {
    Q_OBJECT
public:
    explicit RtuOverTcpServer(QObject *parent = nullptr) : SocketModbusServer(Framer::Kind::Rtu, parent) {}
};

} // namespace orlune
