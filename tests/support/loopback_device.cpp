#include "loopback_device.h"

#include "modbus/socket_modbus_server.h"

#include <QModbusDataUnitMap>
#include <QModbusExceptionResponse>
#include <QDeadlineTimer>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWaitCondition>

#include <sys/ioctl.h>

namespace orlune::test {

// Puts the faults around the normal server: processRequest() decides whether and how to answer,
// and about_to_send() changes the finished frame.
class FixtureServer : public SocketModbusServer {
public:
    void filter_units(bool on) { set_mbap_unit_filter(on); }
    using SocketModbusServer::SocketModbusServer;

    // These switches are written from the test's thread and read on the device's thread while it
    // handles a request, hence the atomics. The initial values leave answers unchanged.
    std::atomic<int> exception_code{0};
    std::atomic<bool> silent{false};
    std::atomic<bool> corrupt_crc{false};
    std::atomic<int> reply_delay_ms{0};
    std::atomic<int> requests{0};
    std::atomic<int> echo_fault{0};
    std::atomic<bool> all_units{false};
    std::atomic<bool> short_reply{false};
    std::atomic<bool> long_reply{false};
    std::atomic<int> word_limit{0};
    // Off is -1 here, not 0 as for words, because a limit of 0 bits is a valid setting that leaves
    // only the byte count.
    std::atomic<int> bit_limit{-1};
    std::atomic<bool> inconsistent{false};
    std::atomic<int> reply_function{0};
    std::atomic<int> transaction_shift{0};
    // Guards the four functions below. It is held while they run, so a function that sets or
    // clears one of them from inside its own call would deadlock.
    QMutex hook_mutex;
    std::function<void(int, int)> hook;
    std::function<void(int, int, int)> count_hook;
    std::function<int(int, int, int)> refuse;  // function, address, count
    std::function<bool(int, int)> drop;        // function, address
    // The held write (hold_next_write): armed, then held until released or
    // its longest hold is over.
    QMutex hold_mutex;
    // Used with hold_mutex. Waiting on it gives the mutex up, which is what lets release_hold()
    // get in while a write is held.
    QWaitCondition hold_released;
    bool hold_armed = false;
    bool holding = false;
    int hold_max_ms = 0;
    // Atomic, so that a test can poll it without taking hold_mutex.
    std::atomic<bool> write_held{false};

    // Ends a hold in progress and also cancels one that is armed but has not yet met a write.
    void release_hold()
    {
        QMutexLocker lock(&hold_mutex);
        hold_armed = false;
        holding = false;
        hold_released.wakeAll();
    }

    // Has to run on the server's own thread, as start() arranges, because the sockets belong to
    // that thread. False means that the server could not listen.
    bool start_listening(quint16 port)
    {
        setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
        setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
        return connectDevice();
    }

protected:
    // The order of the steps is part of the behaviour: hold, hooks, drop, delay, silence, refusal,
    // fixed exception, and only then the real work. A request stopped at an earlier step never
    // reaches the stored values.
    QModbusResponse processRequest(const QModbusPdu &request) override
    {
        // Counted before anything else, so requests that are dropped, refused or left unanswered
        // count as well.
        ++requests;
        hold_if_armed(request.functionCode());
        {
            QMutexLocker lock(&hook_mutex);
            if (hook) {
                const QByteArray d = request.data();
                // The address is sent high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000. The
                // casts to quint8 keep bytes above 0x7F from turning negative. A request too short
                // to hold an address is reported as -1.
                const int address = d.size() >= 2 ? (static_cast<quint8>(d.at(0)) << 8) | static_cast<quint8>(d.at(1)) : -1;
                hook(request.functionCode(), address);
            }
            if (count_hook) {
                const QByteArray d = request.data();
                const int address = d.size() >= 2 ? (static_cast<quint8>(d.at(0)) << 8) | static_cast<quint8>(d.at(1)) : -1;
                // For reads and multiple writes this is the number of items. In a single write the
                // same two bytes are the value being written, so the hook gets that instead.
                const int count = d.size() >= 4 ? (static_cast<quint8>(d.at(2)) << 8) | static_cast<quint8>(d.at(3)) : -1;
                count_hook(request.functionCode(), address, count);
            }
        }
        // Comes after the hooks, so they still see a request whose connection is about to be
        // ended.
        if (drops(request)) {
            // The frame has arrived: the link ends under its sender, with
            // no answer on its way.
            for (QTcpSocket *socket : findChildren<QTcpSocket *>())
                socket->abort();
            return QModbusResponse();
        }
        // Sleeping here blocks the whole device thread, so requests on other connections wait as
        // well.
        if (const int delay = reply_delay_ms.load(); delay > 0)
            QThread::msleep(static_cast<unsigned long>(delay));
        // A silent device leaves a write undone, too: the stored values are not touched.
        if (silent.load())
            return QModbusResponse();
        {
            QMutexLocker lock(&hook_mutex);
            // Asked before the fixed exception code below, so its answer wins where both are set.
            // A result of 0 lets the request go on.
            if (refuse) {
                const QByteArray d = request.data();
                const int address = d.size() >= 2 ? (static_cast<quint8>(d.at(0)) << 8) | static_cast<quint8>(d.at(1)) : -1;
                const int count = d.size() >= 4 ? (static_cast<quint8>(d.at(2)) << 8) | static_cast<quint8>(d.at(3)) : -1;
                if (const int code = refuse(request.functionCode(), address, count); code != 0)
                    return QModbusExceptionResponse(request.functionCode(),
                                                    static_cast<QModbusExceptionResponse::ExceptionCode>(code));
            }
        }
        if (const int code = exception_code.load(); code != 0)
            return QModbusExceptionResponse(request.functionCode(), static_cast<QModbusExceptionResponse::ExceptionCode>(code));
        // The write is carried out here, before the answer is altered. A test with a damaged echo
        // will therefore still find the new value in the device.
        QModbusResponse response = SocketModbusServer::processRequest(request);
        if (echo_fault.load() != 0 && !response.isException())
            damage_echo(response);
        // The changes build on each other in this order. A register answer that is both shortened
        // and lengthened ends at its old length, with a zero as its last word.
        if (short_reply.load() && !response.isException())
            shorten(response);
        if (long_reply.load() && !response.isException())
            lengthen(response);
        if (word_limit.load() > 0 && !response.isException())
            limit_words(response, word_limit.load());
        if (bit_limit.load() >= 0 && !response.isException())
            limit_bits(response, bit_limit.load());
        // After the changes of length, since each of those sets the byte count anew and would undo
        // this one.
        if (inconsistent.load() && !response.isException())
            miscount(response);
        // Last, because the steps above pick the answers they apply to by the function code.
        if (const int fc = reply_function.load(); fc != 0 && !response.isException())
            response.setFunctionCode(static_cast<QModbusPdu::FunctionCode>(fc));
        return response;
    }

    // Takes hook_mutex itself, so it must be called outside the locked blocks of processRequest().
    bool drops(const QModbusPdu &request)
    {
        QMutexLocker lock(&hook_mutex);
        if (!drop)
            return false;
        const QByteArray d = request.data();
        const int address = d.size() >= 2 ? (static_cast<quint8>(d.at(0)) << 8) | static_cast<quint8>(d.at(1)) : -1;
        return drop(request.functionCode(), address);
    }

    // Reads pass through without using up the armed hold, so a panel that keeps polling does not
    // trigger it.
    void hold_if_armed(int function)
    {
        const bool write = function == QModbusPdu::WriteSingleCoil || function == QModbusPdu::WriteSingleRegister ||
                           function == QModbusPdu::WriteMultipleCoils ||
                           function == QModbusPdu::WriteMultipleRegisters;
        if (!write)
            return;
        QMutexLocker lock(&hold_mutex);
        if (!hold_armed)
            return;
        // Disarmed before the wait, so one arming holds one write and the next goes straight
        // through.
        hold_armed = false;
        holding = true;
        write_held = true;
        QDeadlineTimer deadline(hold_max_ms);
        // A wait may end without a release, so the flag is checked again each time. The deadline
        // is fixed before the loop, so such wake-ups do not lengthen the hold.
        while (holding && !deadline.hasExpired())
            hold_released.wait(&hold_mutex, deadline);
        // Needed when the time ran out; after a release the flag is already false.
        holding = false;
        write_held = false;
    }

    bool serves_unit(int unit) const override { return all_units.load() || SocketModbusServer::serves_unit(unit); }

    // A register read answered with one word less than asked, the byte
    // count telling the same (a consistent but short answer).
    static void shorten(QModbusResponse &response)
    {
        const auto fc = response.functionCode();
        if (fc != QModbusPdu::ReadHoldingRegisters && fc != QModbusPdu::ReadInputRegisters)
            return;
        QByteArray d = response.data();
        // Needs the byte count and at least one register.
        if (d.size() < 3)
            return;
        // Two registers are 5 bytes, the count and four data bytes. Cutting one word leaves 3
        // bytes and a count of 2. A single register shrinks to a count of 0.
        d.chop(2);
        d[0] = static_cast<char>(d.size() - 1);
        response.setData(d);
    }

    // A read answered with one register word, or one byte of bits, more
    // than asked, the byte count telling the same.
    static void lengthen(QModbusResponse &response)
    {
        const auto fc = response.functionCode();
        const bool words = fc == QModbusPdu::ReadHoldingRegisters || fc == QModbusPdu::ReadInputRegisters;
        const bool bits = fc == QModbusPdu::ReadCoils || fc == QModbusPdu::ReadDiscreteInputs;
        if (!words && !bits)
            return;
        QByteArray d = response.data();
        if (d.isEmpty())
            return;
        // The added data is zero. Eight coils come as 2 bytes, a count of 1 and one data byte, and
        // leave as 3 bytes with a count of 2.
        d.append(QByteArray(words ? 2 : 1, '\0'));
        d[0] = static_cast<char>(d.size() - 1);
        response.setData(d);
    }

    // Cuts a register answer down to `words` registers and leaves shorter ones alone. With a limit
    // of 2, an answer of four registers goes from 9 bytes to 5, and its count from 8 to 4.
    static void limit_words(QModbusResponse &response, int words)
    {
        const auto fc = response.functionCode();
        if (fc != QModbusPdu::ReadHoldingRegisters && fc != QModbusPdu::ReadInputRegisters)
            return;
        QByteArray d = response.data();
        if (d.size() <= 1 + 2 * words)
            return;
        d.truncate(1 + 2 * words);
        d[0] = static_cast<char>(2 * words);
        response.setData(d);
    }

    static void limit_bits(QModbusResponse &response, int bits)
    {
        const auto fc = response.functionCode();
        if (fc != QModbusPdu::ReadCoils && fc != QModbusPdu::ReadDiscreteInputs)
            return;
        QByteArray d = response.data();
        // Rounded up to whole bytes: a limit of 10 bits needs (10 + 7) / 8 = 2 bytes.
        const int bytes = (bits + 7) / 8;
        if (d.size() <= 1 + bytes)
            return;
        d.truncate(1 + bytes);
        d[0] = static_cast<char>(bytes);
        // Clears the bits past the limit in the last byte kept. For 10 bits, 10 % 8 = 2 gives the
        // mask 0b11. d[bytes] is that last byte, since d[0] holds the count.
        if (bits % 8 != 0)
            d[bytes] = static_cast<char>(static_cast<quint8>(d.at(bytes)) & ((1u << (bits % 8)) - 1));
        response.setData(d);
    }

    // The byte count of a read answer tells one byte more than follows.
    static void miscount(QModbusResponse &response)
    {
        const auto fc = response.functionCode();
        if (fc != QModbusPdu::ReadHoldingRegisters && fc != QModbusPdu::ReadInputRegisters
            && fc != QModbusPdu::ReadCoils && fc != QModbusPdu::ReadDiscreteInputs)
            return;
        QByteArray d = response.data();
        if (d.isEmpty())
            return;
        // Only the count changes, from 4 to 5 for two registers, and the data stays as it was.
        d[0] = static_cast<char>(static_cast<quint8>(d.at(0)) + 1);
        response.setData(d);
    }

    // Alters the confirmation of a write. Its four bytes are the address and then the value or,
    // for multiple writes, the count.
    void damage_echo(QModbusResponse &response) const
    {
        const auto fc = response.functionCode();
        if (fc != QModbusPdu::WriteSingleCoil && fc != QModbusPdu::WriteSingleRegister
            && fc != QModbusPdu::WriteMultipleCoils && fc != QModbusPdu::WriteMultipleRegisters)
            return;
        QByteArray d = response.data();
        if (d.size() != 4)
            return;
        // Flipping the lowest bit always gives a neighbouring address, 10 to 11 or 11 to 10. The
        // other fault alters the second word instead: a coil's 0xFF00 becomes 0x0000 and back, and
        // a count of 4 becomes 5.
        if (echo_fault.load() == static_cast<int>(LoopbackDevice::EchoFault::Address))
            d[1] = static_cast<char>(d.at(1) ^ 0x01);
        else if (fc == QModbusPdu::WriteSingleCoil)
            d[2] = static_cast<char>(d.at(2) ^ 0xFF);   // on <-> off
        else
            d[3] = static_cast<char>(d.at(3) ^ 0x01);
        response.setData(d);
    }

    // Works on the complete frame, where the checksum and the transaction number are present;
    // processRequest() sees neither of them.
    void about_to_send(QByteArray &frame) override
    {
        if (corrupt_crc.load() && framing() == Framer::Kind::Rtu && !frame.isEmpty())
            frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0x5A);
        if (const int shift = transaction_shift.load(); shift != 0 && framing() == Framer::Kind::Mbap
                                                         && frame.size() >= 2) {
            // The transaction number is the first two bytes, high byte first. The masks below let
            // it wrap: 0xFFFF with a shift of 1 goes out as 0x0000.
            const int tid = ((static_cast<quint8>(frame.at(0)) << 8) | static_cast<quint8>(frame.at(1))) + shift;
            frame[0] = static_cast<char>((tid >> 8) & 0xFF);
            frame[1] = static_cast<char>(tid & 0xFF);
        }
    }
};

// Only keeps the settings; no thread or server exists until start().
LoopbackDevice::LoopbackDevice(Framing framing, int unit_id) : _framing(framing), _unit(unit_id) {}

LoopbackDevice::~LoopbackDevice() { stop(); }

// Runs `f` on the server's thread and waits for it, so `f` may capture the caller's locals by
// reference. Calling it from a request hook would deadlock, as that thread would wait for itself.
// Without a server `f` is not run at all.
template <typename F>
void LoopbackDevice::in_thread(F &&f) const
{
    if (!_server)
        return;
    QMetaObject::invokeMethod(_server, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

bool LoopbackDevice::start(quint16 port)
{
    // A running device keeps its port, and the `port` given here is ignored.
    if (_server)
        return true;
    _thread = new QThread();
    _thread->setObjectName(QStringLiteral("loopback-device"));
    _thread->start();
    bool ok = false;
    FixtureServer *server = nullptr;
    const Framer::Kind kind = _framing == Framing::Tcp ? Framer::Kind::Mbap : Framer::Kind::Rtu;
    const int unit = _unit;
    const quint16 listen_port = port;
    // A plain object placed in the new thread, so that the call below runs there. The server and
    // its sockets then belong to the thread that uses them.
    auto *anchor = new QObject();
    anchor->moveToThread(_thread);
    QObject::connect(_thread, &QThread::finished, anchor, &QObject::deleteLater);
    // The call blocks until the lambda is done, so the captured locals stay valid and `server` and
    // `ok` are set afterwards.
    QMetaObject::invokeMethod(anchor, [&] {
        server = new FixtureServer(kind);
        QModbusDataUnitMap map;
        // Each table has 65535 entries from address 0, so the last usable address is 65534.
        map.insert(QModbusDataUnit::Coils, QModbusDataUnit(QModbusDataUnit::Coils, 0, 65535));
        map.insert(QModbusDataUnit::DiscreteInputs, QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 0, 65535));
        map.insert(QModbusDataUnit::HoldingRegisters, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 65535));
        map.insert(QModbusDataUnit::InputRegisters, QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 65535));
        server->setMap(map);
        server->setServerAddress(unit);
        ok = server->start_listening(listen_port);
        if (ok)
            _port = server->server_port();
    }, Qt::BlockingQueuedConnection);
    // Kept even when listening failed, so that stop() can delete the server on its own thread.
    _server = server;
    if (!ok) {
        stop();
        return false;
    }
    return true;
}

// May be called again or without a start, since each part is skipped once its pointer is null.
void LoopbackDevice::stop()
{
    if (_server) {
        FixtureServer *server = _server;
        // A held write would keep the device's thread from the stop below.
        server->release_hold();
        // Sockets must be closed and deleted on the thread they live in, and this has to be over
        // before the thread's event loop is told to quit.
        QMetaObject::invokeMethod(server, [server] {
            server->disconnectDevice();
            delete server;
        }, Qt::BlockingQueuedConnection);
        _server = nullptr;
    }
    if (_thread) {
        _thread->quit();
        _thread->wait(5000);
        delete _thread;
        _thread = nullptr;
    }
    _port = 0;
}

// Call after start(): the port is only known then, and it is 0 again after stop().
LinkDescription LoopbackDevice::link(double timeout_s, int retries) const
{
    LinkDescription d;
    d.kind = _framing == Framing::Tcp ? LinkKind::ModbusTcp : LinkKind::RtuOverTcp;
    d.host = QStringLiteral("127.0.0.1");
    d.tcp_port = _port;
    d.timeout_s = timeout_s;
    d.retries = retries;
    return d;
}

// The number is stored first, so it also holds for a later start(); a running server takes it over
// at once.
void LoopbackDevice::set_unit_id(int unit)
{
    _unit = unit;
    in_thread([this, unit] { _server->setServerAddress(unit); });
}

namespace {
// Must run on the server's thread. Values become 16-bit words, so a true bit is stored as 1.
template <typename T>
void put(QModbusServer *s, QModbusDataUnit::RegisterType type, int address, const QVector<T> &values)
{
    QModbusDataUnit unit(type, address, static_cast<quint16>(values.size()));
    for (int i = 0; i < values.size(); ++i)
        unit.setValue(i, static_cast<quint16>(values[i]));
    s->setData(unit);
}

// Gives `count` words, also for coils and discrete inputs, where each word stands for one bit;
// to_bits() turns those into bools.
QVector<quint16> get(const QModbusServer *s, QModbusDataUnit::RegisterType type, int address, int count)
{
    QModbusDataUnit unit(type, address, static_cast<quint16>(count));
    s->data(&unit);
    QVector<quint16> out;
    for (int i = 0; i < count; ++i)
        out.append(unit.value(i));
    return out;
}

QVector<bool> to_bits(const QVector<quint16> &v)
{
    QVector<bool> out;
    for (quint16 x : v)
        out.append(x != 0);
    return out;
}
} // namespace

void LoopbackDevice::set_holding(int address, const QVector<quint16> &values)
{
    in_thread([&] { put(_server, QModbusDataUnit::HoldingRegisters, address, values); });
}
void LoopbackDevice::set_input(int address, const QVector<quint16> &values)
{
    in_thread([&] { put(_server, QModbusDataUnit::InputRegisters, address, values); });
}
void LoopbackDevice::set_coils(int address, const QVector<bool> &values)
{
    in_thread([&] { put(_server, QModbusDataUnit::Coils, address, values); });
}
void LoopbackDevice::set_discrete(int address, const QVector<bool> &values)
{
    in_thread([&] { put(_server, QModbusDataUnit::DiscreteInputs, address, values); });
}
// Waits for the device's thread, so a request in progress is finished first. The list is empty
// when the device is not running. The other three readers work the same way.
QVector<quint16> LoopbackDevice::holding(int address, int count) const
{
    QVector<quint16> out;
    in_thread([&] { out = get(_server, QModbusDataUnit::HoldingRegisters, address, count); });
    return out;
}
QVector<quint16> LoopbackDevice::input(int address, int count) const
{
    QVector<quint16> out;
    in_thread([&] { out = get(_server, QModbusDataUnit::InputRegisters, address, count); });
    return out;
}
QVector<bool> LoopbackDevice::coils(int address, int count) const
{
    QVector<quint16> out;
    in_thread([&] { out = get(_server, QModbusDataUnit::Coils, address, count); });
    return to_bits(out);
}
QVector<bool> LoopbackDevice::discrete(int address, int count) const
{
    QVector<quint16> out;
    in_thread([&] { out = get(_server, QModbusDataUnit::DiscreteInputs, address, count); });
    return to_bits(out);
}

// Arm this before the write is sent. Both fields are set under the mutex, so the server cannot see
// an armed hold with an old time limit.
void LoopbackDevice::hold_next_write(int max_hold_ms)
{
    if (!_server)
        return;
    QMutexLocker lock(&_server->hold_mutex);
    _server->hold_armed = true;
    _server->hold_max_ms = max_hold_ms;
}

bool LoopbackDevice::write_held() const { return _server && _server->write_held.load(); }

// Called directly and not through in_thread(): the device's thread is stuck in the hold and could
// not take a queued call.
void LoopbackDevice::release_held_write()
{
    if (_server)
        _server->release_hold();
}

// This and the similar setters below write the switch directly, so they return at once even while
// the server is busy with a request.
void LoopbackDevice::set_exception(int code) { if (_server) _server->exception_code = code; }
void LoopbackDevice::set_silent(bool silent) { if (_server) _server->silent = silent; }
void LoopbackDevice::drop_connections()
{
    in_thread([this] {
        // A client whose connect() has returned holds a connection that the
        // kernel may still keep in the listen queue, not yet taken by the
        // server: take those first, or that connection survives the drop.
        if (auto *listener = _server->findChild<QTcpServer *>()) {
            // A timeout of 0 only looks and does not wait. The loop ends when no connection is
            // pending, and after 64 at the latest.
            for (int i = 0; i < 64 && listener->waitForNewConnection(0); ++i) {
            }
        }
        for (QTcpSocket *socket : _server->findChildren<QTcpSocket *>())
            socket->abort();
    });
}
// Meant for a hook, which runs on the device's thread; from any other thread it returns false at
// once. It lets a test prove that a second request was sent before the first was answered.
bool LoopbackDevice::wait_for_next_request(int max_ms) const
{
    if (!_server || QThread::currentThread() != _server->thread())
        return false;
    // The kernel's count: the server does not read its sockets while it is
    // inside a request, so the later request waits there.
    QDeadlineTimer deadline(max_ms);
    // The sockets are looked at before the deadline is, so even a `max_ms` of 0 makes one check.
    do {
        for (QTcpSocket *socket : _server->findChildren<QTcpSocket *>()) {
            int pending = 0;
            if (socket->bytesAvailable() > 0
                || (::ioctl(static_cast<int>(socket->socketDescriptor()), FIONREAD, &pending) == 0 && pending > 0))
                return true;
        }
        QThread::msleep(1);
    } while (!deadline.hasExpired());
    return false;
}

void LoopbackDevice::set_corrupt_crc(bool corrupt) { if (_server) _server->corrupt_crc = corrupt; }
void LoopbackDevice::set_reply_delay_ms(int ms) { if (_server) _server->reply_delay_ms = ms; }
void LoopbackDevice::set_echo_fault(EchoFault fault) { if (_server) _server->echo_fault = static_cast<int>(fault); }
void LoopbackDevice::set_answer_all_units(bool all) { if (_server) _server->all_units = all; }
// Changes the server itself and not an atomic switch, so it goes through the device's thread.
void LoopbackDevice::set_tcp_unit_filter(bool on)
{
    if (_server)
        in_thread([this, on] { _server->filter_units(on); });
}
void LoopbackDevice::set_short_reply(bool short_reply) { if (_server) _server->short_reply = short_reply; }
void LoopbackDevice::set_long_reply(bool long_reply) { if (_server) _server->long_reply = long_reply; }
void LoopbackDevice::set_reply_word_limit(int words) { if (_server) _server->word_limit = words; }
void LoopbackDevice::set_reply_bit_limit(int bits) { if (_server) _server->bit_limit = bits; }
void LoopbackDevice::set_inconsistent_reply(bool inconsistent) { if (_server) _server->inconsistent = inconsistent; }
void LoopbackDevice::set_reply_function(int function_code) { if (_server) _server->reply_function = function_code; }
void LoopbackDevice::set_reply_transaction_shift(int shift) { if (_server) _server->transaction_shift = shift; }
// The hook runs on the device's thread, so whatever it shares with the test needs its own
// protection. An empty function removes it.
void LoopbackDevice::set_request_hook(std::function<void(int, int)> hook)
{
    if (!_server)
        return;
    QMutexLocker lock(&_server->hook_mutex);
    _server->hook = std::move(hook);
}
void LoopbackDevice::set_request_count_hook(std::function<void(int, int, int)> hook)
{
    if (!_server)
        return;
    QMutexLocker lock(&_server->hook_mutex);
    _server->count_hook = std::move(hook);
}
void LoopbackDevice::set_refusal(std::function<int(int, int)> refuse)
{
    // An empty function is passed on as empty. Wrapped in the lambda below it would look set, and
    // calling it would throw std::bad_function_call.
    if (!refuse) {
        set_counted_refusal({});
        return;
    }
    set_counted_refusal([refuse = std::move(refuse)](int function, int address, int) { return refuse(function, address); });
}
// Shares one slot with set_refusal(), so the later call of the two replaces the earlier.
void LoopbackDevice::set_counted_refusal(std::function<int(int, int, int)> refuse)
{
    if (!_server)
        return;
    QMutexLocker lock(&_server->hook_mutex);
    _server->refuse = std::move(refuse);
}

// When `drop` returns true, every connection of the device is ended, not just the one the request
// came from.
void LoopbackDevice::set_drop_on_request(std::function<bool(int, int)> drop)
{
    if (!_server)
        return;
    QMutexLocker lock(&_server->hook_mutex);
    _server->drop = std::move(drop);
}

// Counts from the last start(), as each start makes a new server.
int LoopbackDevice::request_count() const { return _server ? _server->requests.load() : 0; }

// Builds 15 words from 30 bytes: 26 of text and one for each of the four numbers, which keep only
// their low 8 bits.
QVector<quint16> LoopbackDevice::identification_words(const QString &text, int uid, int hw_version, int fw_version, int build)
{
    // Cutting to 26 first keeps the number of padding blanks below from going negative.
    QByteArray bytes = text.toLatin1().left(26);
    bytes.append(QByteArray(26 - bytes.size(), ' '));
    bytes.append(static_cast<char>(uid & 0xFF));
    bytes.append(static_cast<char>(hw_version & 0xFF));
    bytes.append(static_cast<char>(fw_version & 0xFF));
    bytes.append(static_cast<char>(build & 0xFF));
    QVector<quint16> words;
    // Two bytes make a word, the first in the high half: "AB" becomes 0x4142.
    for (int i = 0; i < 30; i += 2)
        words.append(static_cast<quint16>((static_cast<quint8>(bytes.at(i)) << 8) | static_cast<quint8>(bytes.at(i + 1))));
    return words;
}

// Fills input registers 1000 to 1014. Like the other value setters it does nothing before start().
void LoopbackDevice::write_identification(const QString &text, int uid, int hw_version, int fw_version, int build)
{
    set_input(1000, identification_words(text, uid, hw_version, fw_version, build));
}

} // namespace orlune::test
