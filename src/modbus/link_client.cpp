#include "modbus/link_client.h"

#include "core/scramble.h"

#include <cstdint>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QModbusRequest>
#include <QModbusResponse>
#include <QPointer>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <limits>

namespace orlune {

namespace {

// Some drivers take a frame setting without complaint and run without it (a
// pseudo-terminal drops the parity bit): read back what the port runs and
// name the first setting that differs from the one asked for.
QString frame_not_in_force(QSerialPort *port, int data_bits, QSerialPort::Parity parity, bool two_stop)
{
#ifdef Q_OS_UNIX
    termios tio{};
    if (::tcgetattr(static_cast<int>(port->handle()), &tio) != 0)
        return QString();
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if ((tio.c_cflag & CSIZE) != sizes[data_bits - 5])
        return SL("data bits %1").arg(data_bits);
    const bool want_parity = parity != QSerialPort::NoParity;
    const bool odd = parity == QSerialPort::OddParity || parity == QSerialPort::MarkParity;
    if (bool(tio.c_cflag & PARENB) != want_parity || (want_parity && bool(tio.c_cflag & PARODD) != odd)) {
        const char letter = parity == QSerialPort::EvenParity ? 'E' : parity == QSerialPort::OddParity ? 'O'
                          : parity == QSerialPort::MarkParity ? 'M' : parity == QSerialPort::SpaceParity ? 'S' : 'N';
        return SL("parity %1").arg(QLatin1Char(letter));
    }
    if (bool(tio.c_cflag & CSTOPB) != two_stop)
        return SL("stop bits %1").arg(two_stop ? 2 : 1);
#else
    Q_UNUSED(port);
    Q_UNUSED(data_bits);
    Q_UNUSED(parity);
    Q_UNUSED(two_stop);
#endif
    return QString();
}

} // namespace

bool LinkCall::complete(ModbusResult r, const QModbusResponse &pdu)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (done)
            return false;
        done = true;
        result = std::move(r);
        // A request whose frame was written and whose link then ended may
        // have reached the module: the caller tells it apart from one the
        // link never carried.
        if (result.is_link_failure() && went_out.load())
            result.went_out = true;
        response = pdu;
    }
    cv.notify_all();
    return true;
}

bool LinkCall::is_done()
{
    std::lock_guard<std::mutex> lock(mutex);
    return done;
}

ModbusClient::LinkClosedSubscription LinkClosedListeners::add(ModbusClient::LinkClosedHandler handler)
{
    if (!handler)
        return {};
    auto held = std::make_shared<ModbusClient::LinkClosedHandler>(std::move(handler));
    std::lock_guard<std::mutex> lock(_mutex);
    std::erase_if(_handlers, [](const auto &weak) { return weak.expired(); });
    _handlers.push_back(held);
    return held;
}

void LinkClosedListeners::tell(const QString &why)
{
    std::vector<std::shared_ptr<ModbusClient::LinkClosedHandler>> live;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::erase_if(_handlers, [](const auto &weak) { return weak.expired(); });
        for (const auto &weak : _handlers)
            if (auto handler = weak.lock())
                live.push_back(std::move(handler));
    }
    for (const auto &handler : live) {
        // The I/O thread goes on serving the link whatever a listener does.
        try {
            (*handler)(why);
        } catch (...) {
        }
    }
}

namespace {

// RTU over a raw socket has no character timing to go by; a gateway passes a
// late answer on within a few tens of milliseconds.
constexpr int kTcpQuietMs = 100;

// How long an RTU line must stay silent before the next request after a failed
// attempt: 3.5 character times on a serial line (a fixed 1.75 ms above 19200
// baud, as RTU timing asks), never below what a timer can resolve.
int rtu_quiet_ms(const LinkDescription &link)
{
    if (link.kind != LinkKind::SerialRtu)
        return kTcpQuietMs;
    const int baud = qMax(1, link.baud_rate);
    const int bits = 1 + qBound(5, link.data_bits, 8) + (link.parity == 'N' ? 0 : 1) + (link.stop_bits == 2 ? 2 : 1);
    const double us = baud > 19200 ? 1750.0 : 3.5 * bits * 1e6 / baud;
    return qMax(2, static_cast<int>(std::ceil(us / 1000.0)));
}

} // namespace

// Lives in the client's I/O thread; owns the transport. Only ever touched
// from that thread, so it needs no locks of its own.
//
// RTU frames carry no transaction id, so an answer that comes after its
// time-out looks like the answer to whatever was asked next. After a failed
// attempt the link therefore drains its input and waits for a quiet line
// before it sends again, and while it waits for an answer it drops frames of
// another unit or function.
class LinkIo : public QObject {
public:
    LinkIo(const LinkDescription &link, std::shared_ptr<std::atomic<bool>> connected,
           std::shared_ptr<LinkClosedListeners> closed_listeners)
        : _link(link), _framer(make_framer(link.kind == LinkKind::ModbusTcp ? Framer::Kind::Mbap : Framer::Kind::Rtu)),
          _connected(std::move(connected)), _closed_listeners(std::move(closed_listeners)),
          _quiet_ms(rtu_quiet_ms(link))
    {
        _settle_timer = new QTimer(this);
        _settle_timer->setSingleShot(true);
        _settle_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_settle_timer, &QTimer::timeout, this, [this] { on_settle_timer(); });
        _reply_timer = new QTimer(this);
        _reply_timer->setSingleShot(true);
        _reply_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_reply_timer, &QTimer::timeout, this, [this] { on_reply_timeout(); });
        _connect_timer = new QTimer(this);
        _connect_timer->setSingleShot(true);
        QObject::connect(_connect_timer, &QTimer::timeout, this, [this] { on_connect_timeout(); });
    }

    ~LinkIo() override { shut_transport(); }

    void start(const std::shared_ptr<LinkCall> &call)
    {
        switch (call->op) {
        case LinkCall::Op::Connect: do_connect(call); break;
        case LinkCall::Op::Close: do_close(call); break;
        case LinkCall::Op::Flush: do_flush(call); break;
        case LinkCall::Op::Transaction: do_transaction(call); break;
        }
    }

private:
    QIODevice *device() const
    {
        if (_socket)
            return _socket;
        return _serial;
    }

    bool transport_open() const
    {
        if (_socket)
            return _socket->state() == QAbstractSocket::ConnectedState;
        return _serial && _serial->isOpen();
    }

    bool is_rtu() const { return _framer->kind() == Framer::Kind::Rtu; }

    void shut_transport()
    {
        _connect_timer->stop();
        _reply_timer->stop();
        _settle_timer->stop();
        _awaiting_reply = false;
        _settle_due = false;
        if (_socket) {
            _socket->disconnect(this);
            _socket->abort();
            _socket->deleteLater();
            _socket = nullptr;
        }
        if (_serial) {
            _serial->disconnect(this);
            if (_serial->isOpen())
                _serial->close();
            _serial->deleteLater();
            _serial = nullptr;
        }
        _rx.clear();
        _connected->store(false);
    }

    // The open link has ended without a close() of ours: the listeners hear
    // it once. Only the first notice finds _connected still set (the socket's
    // error and its disconnected both come, a failed write may follow), and
    // close() clears it before its step reaches this thread, so our own
    // close is never taken for the far end's.
    void link_ended(const QString &why)
    {
        if (_connected->exchange(false))
            _closed_listeners->tell(why);
    }

    // The transport failed or ended: whoever waits on it hears a link
    // failure, and the listeners hear of the loss as link_ended() tells it.
    void lose_link(const QString &why)
    {
        const bool was_up = _connected->exchange(false);
        if (_current) {
            _current->complete(ModbusResult::link_failure(why));
            _current.reset();
        }
        _awaiting_reply = false;
        _reply_timer->stop();
        _settle_timer->stop();
        if (_connecting) {
            _connect_timer->stop();
            _connecting->complete(ModbusResult::link_failure(why));
            _connecting.reset();
        }
        if (was_up)
            _closed_listeners->tell(why);
    }

    // Closes a serial port that has ended once its own signal has returned,
    // so it stops waking this thread with the same error; a port opened
    // anew meanwhile is left alone.
    void close_ended_port()
    {
        const QPointer<QSerialPort> port = _serial;
        QMetaObject::invokeMethod(
            this,
            [this, port] {
                if (port && port == _serial && !_connected->load() && port->isOpen())
                    port->close();
            },
            Qt::QueuedConnection);
    }

    void do_connect(const std::shared_ptr<LinkCall> &call)
    {
        if (call->is_done())
            return;
        shut_transport();
        if (_link.kind == LinkKind::SerialRtu) {
            _serial = new QSerialPort(this);
            _serial->setPortName(_link.port_name);
            if (!_serial->open(QIODevice::ReadWrite)) {
                const QString why = SL("Cannot open %1: %2").arg(_link.port_name, _serial->errorString());
                shut_transport();
                call->complete(ModbusResult::link_failure(why));
                return;
            }
            // A port that refuses a setting would talk at another frame than the
            // one shown: the connect fails and names what was refused.
            QSerialPort::Parity parity = QSerialPort::NoParity;
            switch (_link.parity) {
            case 'E': parity = QSerialPort::EvenParity; break;
            case 'O': parity = QSerialPort::OddParity; break;
            case 'M': parity = QSerialPort::MarkParity; break;
            case 'S': parity = QSerialPort::SpaceParity; break;
            default: break;
            }
            const int data_bits = qBound(5, _link.data_bits, 8);
            const QString refused = !_serial->setBaudRate(_link.baud_rate)
                ? SL("baud rate %1").arg(_link.baud_rate)
                : !_serial->setDataBits(static_cast<QSerialPort::DataBits>(data_bits))
                ? SL("data bits %1").arg(data_bits)
                : !_serial->setParity(parity)
                ? SL("parity %1").arg(QLatin1Char(parity == QSerialPort::NoParity ? 'N' : _link.parity))
                : !_serial->setStopBits(_link.stop_bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
                ? SL("stop bits %1").arg(_link.stop_bits == 2 ? 2 : 1)
                : !_serial->setFlowControl(QSerialPort::NoFlowControl)
                ? SL("flow control off")
                : frame_not_in_force(_serial, data_bits, parity, _link.stop_bits == 2);
            if (!refused.isEmpty()) {
                const QString why = SL("Cannot set %1 on %2: %3").arg(refused, _link.port_name, _serial->errorString());
                shut_transport();
                call->complete(ModbusResult::link_failure(why));
                return;
            }
            _serial->clear(QSerialPort::AllDirections);
            QObject::connect(_serial, &QSerialPort::readyRead, this, [this] { on_ready_read(); });
            QObject::connect(_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
                if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError)
                    return;
                // A port pulled out or taken away, or whose far end hung up
                // (the port then reads nothing but reports a failed read, again
                // and again): it carries nothing more.
                if (e == QSerialPort::ResourceError || e == QSerialPort::PermissionError
                    || e == QSerialPort::DeviceNotFoundError || e == QSerialPort::ReadError) {
                    const QString why = e == QSerialPort::ReadError
                        ? SL("Serial port error: reading %1 failed").arg(_link.port_name)
                        : SL("Serial port error: %1").arg(_serial ? _serial->errorString() : QString());
                    lose_link(why);
                    close_ended_port();
                }
            });
            _connected->store(true);
            call->complete(ModbusResult::ok());
            return;
        }

        // A port number outside what TCP can carry would be cut to 16 bits
        // and reach another service, or another device.
        if (_link.tcp_port < 1 || _link.tcp_port > 65535) {
            call->complete(ModbusResult::link_failure(
                SL("TCP port %1 is outside 1-65535").arg(_link.tcp_port)));
            return;
        }
        _socket = new QTcpSocket(this);
        _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _connecting = call;
        QObject::connect(_socket, &QTcpSocket::connected, this, [this] {
            _connect_timer->stop();
            if (!_connecting || _connecting->is_done()) {
                // Its caller gave up or a close overtook it: the link stays down
                // rather than coming up behind everybody's back.
                _connecting.reset();
                _socket->abort();
                return;
            }
            _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            _connected->store(true);
            if (_connecting) {
                _connecting->complete(ModbusResult::ok());
                _connecting.reset();
            }
        });
        QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] { on_ready_read(); });
        QObject::connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            const QString why = _socket ? _socket->errorString() : SL("Socket error");
            lose_link(why);
        });
        QObject::connect(_socket, &QTcpSocket::disconnected, this, [this] {
            lose_link(SL("Connection closed by the remote side"));
        });
        _connect_timer->start(qMax(50, call->timeout_ms));
        _socket->connectToHost(_link.host, static_cast<quint16>(_link.tcp_port));
    }

    void on_connect_timeout()
    {
        if (!_connecting)
            return;
        auto call = std::move(_connecting);
        _connecting.reset();
        if (_socket)
            _socket->abort();
        _connected->store(false);
        call->complete(ModbusResult::link_failure(
            SL("Connection to %1:%2 timed out").arg(_link.host, QString::number(_link.tcp_port))));
    }

    void do_close(const std::shared_ptr<LinkCall> &call)
    {
        if (_current) {
            _current->complete(ModbusResult::link_failure(SL("Link closed")));
            _current.reset();
        }
        _awaiting_reply = false;
        if (_connecting) {
            _connecting->complete(ModbusResult::link_failure(SL("Link closed")));
            _connecting.reset();
        }
        shut_transport();
        call->complete(ModbusResult::ok());
    }

    // True when the port still held bytes nobody had read.
    bool drain_input()
    {
        _rx.clear();
        bool discarded = false;
        if (QIODevice *dev = device()) {
            if (_serial) {
                discarded = _serial->bytesAvailable() > 0;
                _serial->clear(QSerialPort::Input);
            }
            if (dev->isOpen())
                discarded = !dev->readAll().isEmpty() || discarded;
        }
        return discarded;
    }

    void do_flush(const std::shared_ptr<LinkCall> &call)
    {
        if (!_current)
            drain_input();
        call->complete(ModbusResult::ok());
    }

    void do_transaction(const std::shared_ptr<LinkCall> &call)
    {
        if (call->is_done())
            return;   // abandoned by close() or by the caller's own bound
        if (!transport_open()) {
            // A transport that ended before its notice came.
            link_ended(SL("Not connected"));
            call->complete(ModbusResult::link_failure(SL("Not connected")));
            return;
        }
        if (_current)
            abandon_current();   // left behind by a caller that gave up waiting
        _current = call;
        _attempts_left = qMax(0, call->retries) + 1;
        send_attempt();
    }

    void abandon_current()
    {
        _reply_timer->stop();
        _settle_timer->stop();
        if (_awaiting_reply)
            note_failed_attempt();
        _awaiting_reply = false;
        _current.reset();
    }

    // An RTU answer may still be on its way; the next frame waits for a quiet line.
    void note_failed_attempt()
    {
        if (!is_rtu())
            return;
        _settle_due = true;
        _line_activity.start();
    }

    void send_attempt()
    {
        --_attempts_left;
        if (_settle_due) {
            _settle_started.start();
            wait_for_quiet_line();
            return;
        }
        transmit();
    }

    void wait_for_quiet_line()
    {
        if (drain_input())
            _line_activity.start();
        if (!_current)
            return;
        const qint64 quiet = _line_activity.isValid() ? _line_activity.elapsed() : _quiet_ms;
        if (quiet >= _quiet_ms) {
            _settle_due = false;
            transmit();
            return;
        }
        // A line that keeps talking for a whole time-out is as good as no answer.
        if (_settle_started.elapsed() >= qMax<qint64>(_quiet_ms, _current->timeout_ms)) {
            attempt_failed(ModbusResult::timeout(SL("The line did not fall quiet")));
            return;
        }
        _settle_timer->start(static_cast<int>(_quiet_ms - quiet));
    }

    void on_settle_timer()
    {
        if (!_current || _awaiting_reply)
            return;
        if (_current->is_done()) {   // the caller already gave up
            _current.reset();
            return;
        }
        wait_for_quiet_line();
    }

    void transmit()
    {
        drain_input();   // a late reply to an earlier attempt must not be taken for this one
        if (!_current)   // the port failed while it was drained
            return;
        if (!_tid_answered) {
            _unanswered_tids.append(_tid);
            if (_unanswered_tids.size() > 32)
                _unanswered_tids.removeFirst();
        }
        _tid = static_cast<quint16>(_tid + 1);
        _tid_answered = false;
        _foreign_reply.clear();
        const QByteArray frame = _framer->encode(_current->unit, _tid, _current->request);
        QIODevice *dev = device();
        const qint64 written = dev->write(frame);
        if (written > 0)
            _current->went_out.store(true);
        if (written != frame.size()) {
            const QString why = SL("Write failed: %1").arg(dev->errorString());
            lose_link(why);
            return;
        }
        if (_socket)
            _socket->flush();
        // Writing may report a peer that has gone at once (its error and
        // disconnected signals run inside the write), which ends the call.
        if (!_current)
            return;
        if (_framer->kind() == Framer::Kind::Rtu && _current->unit == 0) {
            // A broadcast gets no answer on a shared line.
            auto call = std::move(_current);
            _current.reset();
            call->complete(ModbusResult::ok(), QModbusResponse());
            return;
        }
        _awaiting_reply = true;
        _reply_timer->start(qMax(1, _current->timeout_ms));
    }

    void on_ready_read()
    {
        QIODevice *dev = device();
        if (!dev)
            return;
        const QByteArray bytes = dev->readAll();
        if (bytes.isEmpty())
            return;
        _line_activity.start();
        if (!_current || !_awaiting_reply) {
            _rx.clear();   // nobody asked (or the line is settling): stale bytes
            return;
        }
        _rx.append(bytes);
        while (_current && !_rx.isEmpty()) {
            Frame f = _framer->decode_response(_rx);
            if (f.status == Frame::Status::NeedMore)
                return;
            _rx.remove(0, f.consumed);
            if (f.status == Frame::Status::Invalid) {
                if (_framer->kind() == Framer::Kind::Mbap && f.transaction_id != 0 && f.transaction_id != _tid)
                    continue;   // garbage belonging to an earlier transaction
                attempt_failed(ModbusResult::bad_response(f.reason));
                return;
            }
            if (_framer->kind() == Framer::Kind::Mbap && f.transaction_id != _tid) {
                // A late answer to an earlier, timed-out request is passed
                // over; an answer for a transaction nobody waits for is no
                // answer to anything asked.
                if (!_unanswered_tids.removeOne(f.transaction_id))
                    _foreign_reply = SL("Reply for transaction %1 while transaction %2 was asked")
                                         .arg(f.transaction_id)
                                         .arg(_tid);
                continue;
            }
            if (is_rtu()
                && (f.unit != _current->unit || (f.function_code & 0x7F) != _current->request.functionCode()))
                continue;   // a late answer to an earlier request, or another station's
            if (f.unit != _current->unit) {
                attempt_failed(ModbusResult::bad_response(
                    SL("Reply from unit %1 while unit %2 was asked").arg(f.unit).arg(_current->unit)));
                return;
            }
            _reply_timer->stop();
            _awaiting_reply = false;
            _tid_answered = true;
            auto call = std::move(_current);
            _current.reset();
            _rx.clear();
            call->complete(ModbusResult::ok(), QModbusResponse(static_cast<QModbusPdu::FunctionCode>(f.function_code), f.data));
            return;
        }
    }

    void attempt_failed(ModbusResult why)
    {
        _reply_timer->stop();
        if (_awaiting_reply)
            note_failed_attempt();
        _awaiting_reply = false;
        if (_attempts_left > 0) {
            send_attempt();
            return;
        }
        auto call = std::move(_current);
        _current.reset();
        _rx.clear();
        call->complete(std::move(why));
    }

    void on_reply_timeout()
    {
        if (!_current || !_awaiting_reply)
            return;
        if (_current->is_done()) {   // the caller already gave up
            abandon_current();
            return;
        }
        // Answered, only never for this request: the device is there and
        // its answers are not valid, which no time-out may hide.
        attempt_failed(_foreign_reply.isEmpty() ? ModbusResult::timeout() : ModbusResult::bad_response(_foreign_reply));
    }

    LinkDescription _link;
    std::unique_ptr<Framer> _framer;
    std::shared_ptr<std::atomic<bool>> _connected;
    std::shared_ptr<LinkClosedListeners> _closed_listeners;
    QTcpSocket *_socket = nullptr;
    QSerialPort *_serial = nullptr;
    QTimer *_reply_timer = nullptr;
    QTimer *_connect_timer = nullptr;
    QTimer *_settle_timer = nullptr;
    QByteArray _rx;
    std::shared_ptr<LinkCall> _current;
    std::shared_ptr<LinkCall> _connecting;
    int _attempts_left = 0;
    quint16 _tid = 0;
    // Whether the frame of _tid was answered; the transactions sent since
    // the link opened whose answer never came (the latest 32): a frame for
    // one of them is a late answer.
    bool _tid_answered = true;
    QVector<quint16> _unanswered_tids;
    // This attempt heard a frame for a transaction nobody waits for.
    QString _foreign_reply;
    const int _quiet_ms;
    bool _awaiting_reply = false;    // _current's frame is on the wire and its answer is due
    bool _settle_due = false;        // an RTU attempt failed: wait for a quiet line first
    QElapsedTimer _line_activity;    // since the last byte received or the last failed attempt
    QElapsedTimer _settle_started;
};

namespace {

constexpr int kMaxReadBits = 2000;
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxWriteBits = 1968;
constexpr int kMaxWriteRegisters = 123;

ModbusResult invalid_request(const QString &why)
{
    ModbusResult r;
    r.kind = ModbusResultKind::InvalidRequest;
    r.message = why;
    return r;
}

bool address_range_ok(int address, int count)
{
    // In 64 bits: an address near the top of int plus a count must not wrap
    // round into a range that looks valid.
    return address >= 0 && count >= 1 && std::int64_t(address) + count - 1 <= 0xFFFF;
}

QByteArray be16(int v)
{
    QByteArray b;
    b.append(static_cast<char>((v >> 8) & 0xFF));
    b.append(static_cast<char>(v & 0xFF));
    return b;
}

} // namespace

ModbusLinkClient::ModbusLinkClient(const LinkDescription &link)
    : _link(link),
      _timeout_ms(static_cast<int>(std::lround(qBound(0.001, link.timeout_s, 600.0) * 1000.0))),
      _retries(qMax(0, link.retries)),
      _connected(std::make_shared<std::atomic<bool>>(false)),
      _closed_listeners(std::make_shared<LinkClosedListeners>())
{
    _thread = new QThread();
    _thread->setObjectName(SL("modbus-io"));
    _io = new LinkIo(_link, _connected, _closed_listeners);
    _io->moveToThread(_thread);
    QObject::connect(_thread, &QThread::finished, _io, &QObject::deleteLater);
    _thread->start();
}

ModbusLinkClient::~ModbusLinkClient()
{
    close();
    QThread *thread = _thread;
    thread->quit();
    if (thread->wait(3000)) {
        delete thread;
    } else {
        // Never destroy a running thread: let it end and clean up on its own.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

void ModbusLinkClient::post(const std::shared_ptr<LinkCall> &call)
{
    LinkIo *io = _io;
    QMetaObject::invokeMethod(io, [io, call] { io->start(call); }, Qt::QueuedConnection);
}

void ModbusLinkClient::enqueue(const std::shared_ptr<LinkCall> &call)
{
    {
        std::lock_guard<std::mutex> lock(_calls_mutex);
        _pending.insert(call);
    }
    post(call);
}

ModbusResult ModbusLinkClient::run(const std::shared_ptr<LinkCall> &call, int wait_ms)
{
    if (QThread::currentThread() == _thread)
        return ModbusResult::link_failure(SL("Request from the link's own thread"));
    enqueue(call);
    return await(call, wait_ms);
}

ModbusResult ModbusLinkClient::await(const std::shared_ptr<LinkCall> &call, int wait_ms)
{
    {
        std::unique_lock<std::mutex> lock(call->mutex);
        if (!call->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return call->done; })) {
            lock.unlock();
            call->complete(ModbusResult::timeout(SL("No answer from the link in time")));
        }
    }
    {
        std::lock_guard<std::mutex> lock(_calls_mutex);
        _pending.erase(call);
    }
    std::lock_guard<std::mutex> lock(call->mutex);
    return call->result;
}

// Connect and close steps reach the I/O thread in the order their callers
// made them: each is queued under _order_mutex, and the I/O thread runs its
// queue in order. A connect made after a close has queued its step therefore
// runs after that step and is never undone by it; a connect still under way
// when a close begins is ended by that close.
bool ModbusLinkClient::connect()
{
    if (QThread::currentThread() == _thread)
        return false;
    auto call = std::make_shared<LinkCall>();
    call->op = LinkCall::Op::Connect;
    call->timeout_ms = _timeout_ms.load();
    {
        std::lock_guard<std::mutex> order(_order_mutex);
        if (_connected->load())
            return true;
        enqueue(call);
    }
    const ModbusResult r = await(call, call->timeout_ms + 3000);
    const bool ok = r.is_ok() && _connected->load();
    {
        std::lock_guard<std::mutex> lock(_error_mutex);
        _last_connect_error = ok ? QString() : r.is_ok() ? SL("The link closed while it was being opened.") : r.message;
    }
    return ok;
}

QString ModbusLinkClient::last_connect_error() const
{
    std::lock_guard<std::mutex> lock(_error_mutex);
    return _last_connect_error;
}

void ModbusLinkClient::close()
{
    auto call = std::make_shared<LinkCall>();
    call->op = LinkCall::Op::Close;
    {
        std::lock_guard<std::mutex> order(_order_mutex);
        _connected->store(false);
        {
            // Whoever waits inside a request gets a link failure now, not after its time-out.
            std::lock_guard<std::mutex> lock(_calls_mutex);
            for (const auto &pending : _pending)
                pending->complete(ModbusResult::link_failure(SL("Link closed")));
        }
        if (QThread::currentThread() == _thread)
            return;
        post(call);
    }
    std::unique_lock<std::mutex> lock(call->mutex);
    call->cv.wait_for(lock, std::chrono::milliseconds(2000), [&] { return call->done; });
}

bool ModbusLinkClient::is_connected() const { return _connected->load(); }

ModbusClient::LinkClosedSubscription ModbusLinkClient::on_link_closed(LinkClosedHandler handler)
{
    return _closed_listeners->add(std::move(handler));
}

double ModbusLinkClient::timeout_s() const { return _timeout_ms.load() / 1000.0; }

void ModbusLinkClient::set_timeout_s(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    _timeout_ms.store(static_cast<int>(std::lround(qMin(seconds, 600.0) * 1000.0)));
}

int ModbusLinkClient::retries() const { return _retries.load(); }
void ModbusLinkClient::set_retries(int retries) { _retries.store(qMax(0, retries)); }

bool ModbusLinkClient::has_serial_port() const { return _link.kind == LinkKind::SerialRtu; }

void ModbusLinkClient::flush_input()
{
    if (!_connected->load())
        return;
    auto call = std::make_shared<LinkCall>();
    call->op = LinkCall::Op::Flush;
    run(call, 1000);
}

QString ModbusLinkClient::describe() const
{
    switch (_link.kind) {
    case LinkKind::SerialRtu:
        return SL("%1 %2 %3%4%5")
            .arg(_link.port_name, QString::number(_link.baud_rate), QString::number(_link.data_bits),
                 QString(QLatin1Char(_link.parity)), QString::number(_link.stop_bits));
    case LinkKind::ModbusTcp:
        return SL("%1:%2").arg(_link.host, QString::number(_link.tcp_port));
    case LinkKind::RtuOverTcp:
        return SL("%1:%2 (RTU)").arg(_link.host, QString::number(_link.tcp_port));
    }
    return QString();
}

ModbusResult ModbusLinkClient::transact(int unit, const QModbusRequest &request, int expected_count)
{
    if (unit < 0 || unit > 255)
        return invalid_request(SL("Unit id %1 is outside 0-255").arg(unit));
    if (!_connected->load())
        return ModbusResult::link_failure(SL("Not connected"));
    std::unique_lock<std::mutex> txn(_txn_mutex);
    if (!_connected->load())
        return ModbusResult::link_failure(SL("Not connected"));

    auto call = std::make_shared<LinkCall>();
    call->op = LinkCall::Op::Transaction;
    call->unit = unit;
    call->request = request;
    call->timeout_ms = _timeout_ms.load();
    call->retries = _retries.load();
    // Each attempt may first wait up to one time-out for a quiet line.
    const qint64 bound = 2 * qint64(call->timeout_ms) * (qint64(call->retries) + 1) + 2000;
    ModbusResult r = run(call, static_cast<int>(qMin<qint64>(bound, std::numeric_limits<int>::max())));
    if (!r.is_ok())
        return r;

    QModbusResponse pdu;
    {
        std::lock_guard<std::mutex> lock(call->mutex);
        pdu = call->response;
    }
    if (unit == 0 && !pdu.isValid())
        return ModbusResult::ok();   // broadcast: nothing comes back
    // The failure texts below name function codes in decimal and no
    // exception's words: the field monitor's advice reads "0x04" or
    // "acknowledge" in a text as an exception the device sent.
    if (pdu.functionCode() != request.functionCode())
        return ModbusResult::bad_response(SL("Reply to function %1 while function %2 was asked")
                                              .arg(int(pdu.functionCode()))
                                              .arg(int(request.functionCode())));
    if (pdu.isException())
        return ModbusResult::exception(pdu.data().isEmpty() ? 0 : static_cast<quint8>(pdu.data().at(0)));

    const QByteArray data = pdu.data();
    switch (request.functionCode()) {
    case QModbusPdu::ReadCoils:
    case QModbusPdu::ReadDiscreteInputs: {
        const int bytes = (expected_count + 7) / 8;
        const int byte_count = data.isEmpty() ? -1 : static_cast<quint8>(data.at(0));
        // Consistent: the byte count tells the length of what follows.
        // Fewer bytes than asked is a short reply and keeps the bits that
        // came (whole bytes: the device cannot send fewer); anything else is
        // no answer to this request.
        if (byte_count < 0 || data.size() != 1 + byte_count || byte_count > bytes)
            return ModbusResult::bad_response(SL("Reply has the wrong number of bits"));
        const int got = byte_count == bytes ? expected_count : 8 * byte_count;
        QVector<bool> bits;
        bits.reserve(got);
        for (int i = 0; i < got; ++i)
            bits.append((static_cast<quint8>(data.at(1 + i / 8)) >> (i % 8)) & 1);
        if (byte_count < bytes)
            return ModbusResult::short_bits(std::move(bits), expected_count);
        return ModbusResult::coils(std::move(bits));
    }
    case QModbusPdu::ReadHoldingRegisters:
    case QModbusPdu::ReadInputRegisters: {
        // Consistent: an even byte count that tells the length of what
        // follows. One that ends early is a short reply with the words that
        // came; a longer or inconsistent one is no answer to this request.
        const int byte_count = data.isEmpty() ? -1 : static_cast<quint8>(data.at(0));
        if (byte_count < 0 || byte_count % 2 != 0 || data.size() != 1 + byte_count
            || byte_count > 2 * expected_count)
            return ModbusResult::bad_response(SL("Reply has the wrong number of registers"));
        QVector<quint16> words;
        words.reserve(byte_count / 2);
        for (int i = 0; i < byte_count / 2; ++i)
            words.append(static_cast<quint16>((static_cast<quint8>(data.at(1 + 2 * i)) << 8)
                                              | static_cast<quint8>(data.at(2 + 2 * i))));
        if (words.size() < expected_count)
            return ModbusResult::short_registers(std::move(words), expected_count);
        return ModbusResult::words(std::move(words));
    }
    default:
        // The whole echo: address and value of a single write, address and
        // quantity of a multiple one. A stale echo of another write must not
        // confirm this one.
        if (data.size() != 4 || data != request.data().left(4))
            return ModbusResult::bad_response(SL("Reply to the write does not match the request"));
        return ModbusResult::ok();
    }
}

ModbusResult ModbusLinkClient::read_coils(int address, int count, int unit)
{
    if (!address_range_ok(address, count) || count > kMaxReadBits)
        return invalid_request(SL("Coil read of %1 at %2 is out of range").arg(count).arg(address));
    return transact(unit, QModbusRequest(QModbusPdu::ReadCoils, be16(address) + be16(count)), count);
}

ModbusResult ModbusLinkClient::read_discrete_inputs(int address, int count, int unit)
{
    if (!address_range_ok(address, count) || count > kMaxReadBits)
        return invalid_request(SL("Input read of %1 at %2 is out of range").arg(count).arg(address));
    return transact(unit, QModbusRequest(QModbusPdu::ReadDiscreteInputs, be16(address) + be16(count)), count);
}

ModbusResult ModbusLinkClient::read_holding_registers(int address, int count, int unit)
{
    if (!address_range_ok(address, count) || count > kMaxReadRegisters)
        return invalid_request(SL("Register read of %1 at %2 is out of range").arg(count).arg(address));
    return transact(unit, QModbusRequest(QModbusPdu::ReadHoldingRegisters, be16(address) + be16(count)), count);
}

ModbusResult ModbusLinkClient::read_input_registers(int address, int count, int unit)
{
    if (!address_range_ok(address, count) || count > kMaxReadRegisters)
        return invalid_request(SL("Register read of %1 at %2 is out of range").arg(count).arg(address));
    return transact(unit, QModbusRequest(QModbusPdu::ReadInputRegisters, be16(address) + be16(count)), count);
}

ModbusResult ModbusLinkClient::write_coil(int address, bool value, int unit)
{
    if (!address_range_ok(address, 1))
        return invalid_request(SL("Coil address %1 is out of range").arg(address));
    return transact(unit, QModbusRequest(QModbusPdu::WriteSingleCoil, be16(address) + be16(value ? 0xFF00 : 0x0000)), 1);
}

ModbusResult ModbusLinkClient::write_coils(int address, const QVector<bool> &values, int unit)
{
    const int count = static_cast<int>(values.size());
    if (!address_range_ok(address, count) || count > kMaxWriteBits)
        return invalid_request(SL("Coil write of %1 at %2 is out of range").arg(count).arg(address));
    QByteArray packed((count + 7) / 8, '\0');
    for (int i = 0; i < count; ++i)
        if (values[i])
            packed[i / 8] = static_cast<char>(static_cast<quint8>(packed[i / 8]) | (1 << (i % 8)));
    QByteArray data = be16(address) + be16(count);
    data.append(static_cast<char>(packed.size()));
    data.append(packed);
    return transact(unit, QModbusRequest(QModbusPdu::WriteMultipleCoils, data), count);
}

ModbusResult ModbusLinkClient::write_register(int address, quint16 value, int unit)
{
    if (!address_range_ok(address, 1))
        return invalid_request(SL("Register address %1 is out of range").arg(address));
    return transact(unit, QModbusRequest(QModbusPdu::WriteSingleRegister, be16(address) + be16(value)), 1);
}

ModbusResult ModbusLinkClient::write_registers(int address, const QVector<quint16> &values, int unit)
{
    const int count = static_cast<int>(values.size());
    if (!address_range_ok(address, count) || count > kMaxWriteRegisters)
        return invalid_request(SL("Register write of %1 at %2 is out of range").arg(count).arg(address));
    QByteArray data = be16(address) + be16(count);
    data.append(static_cast<char>(2 * count));
    for (quint16 v : values)
        data.append(be16(v));
    return transact(unit, QModbusRequest(QModbusPdu::WriteMultipleRegisters, data), count);
}

std::shared_ptr<ModbusClient> make_modbus_client(const LinkDescription &link)
{
    return std::make_shared<ModbusLinkClient>(link);
}

} // namespace orlune
