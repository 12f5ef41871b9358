#include "loopback_device.h"
#include "pty_pair.h"
#include "thread_host.h"

#include "modbus/framer.h"
#include "modbus/link_client.h"
#include "modbus/link_description.h"
#include "tools/field_diagnostics.h"

#include <QElapsedTimer>
#include <QModbusDataUnitMap>
#include <QModbusRtuSerialServer>
#include <QModbusTcpServer>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace orlune;
using orlune::test::LoopbackDevice;
using orlune::test::PtyPair;
using orlune::test::connect_serial_server;
using orlune::test::ThreadHost;

Q_DECLARE_METATYPE(LoopbackDevice::Framing)
Q_DECLARE_METATYPE(LoopbackDevice::EchoFault)
Q_DECLARE_METATYPE(ModbusResultKind)

namespace {

// One request of the tables below, applied to a client.
struct Request {
    enum Kind { ReadHolding, ReadInput, CoilOn, CoilOff, Register, Coils, Registers };
    Kind kind = ReadHolding;
    int address = 0;
    int unit = 1;

    ModbusResult send(ModbusClient &c) const
    {
        switch (kind) {
        case ReadHolding: return c.read_holding_registers(address, 1, unit);
        case ReadInput: return c.read_input_registers(address, 1, unit);
        case CoilOn: return c.write_coil(address, true, unit);
        case CoilOff: return c.write_coil(address, false, unit);
        case Register: return c.write_register(address, 0x1234, unit);
        case Coils: return c.write_coils(address, {true, false, true}, unit);
        case Registers: return c.write_registers(address, {7, 8, 9}, unit);
        }
        return {};
    }
};

} // namespace

Q_DECLARE_METATYPE(Request)

namespace {

QModbusDataUnitMap full_map()
{
    QModbusDataUnitMap map;
    for (auto t : {QModbusDataUnit::Coils, QModbusDataUnit::DiscreteInputs, QModbusDataUnit::HoldingRegisters,
                   QModbusDataUnit::InputRegisters})
        map.insert(t, QModbusDataUnit(t, 0, 10000));
    return map;
}

QVector<quint16> ramp(int n, int start)
{
    QVector<quint16> v;
    for (int i = 0; i < n; ++i)
        v.append(static_cast<quint16>(start + i * 7));
    return v;
}

QVector<bool> pattern(int n)
{
    QVector<bool> v;
    for (int i = 0; i < n; ++i)
        v.append((i % 3) == 0 || (i % 7) == 1);
    return v;
}

// All eight requests against one client/server pair; the server image is read
// back through `server_holding` / `server_coils` to prove the writes landed.
template <typename HoldingFn, typename CoilFn>
void exercise_all_requests(ModbusClient &c, int unit, HoldingFn server_holding, CoilFn server_coils)
{
    auto r = c.read_holding_registers(0, 125, unit);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.registers, ramp(125, 100));

    r = c.read_input_registers(10, 125, unit);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.registers, ramp(125, 5000));

    r = c.read_coils(0, 2000, unit);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.bits, pattern(2000));

    r = c.read_discrete_inputs(3, 2000, unit);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.bits, pattern(2000));

    QVERIFY(c.write_register(200, 0xBEEF, unit).is_ok());
    QVERIFY(c.write_registers(300, {1, 2, 65535}, unit).is_ok());
    QVERIFY(c.write_coil(2100, true, unit).is_ok());
    QVERIFY(c.write_coils(2200, {true, false, true, true, false, false, false, false, true}, unit).is_ok());

    QCOMPARE(server_holding(200, 1), QVector<quint16>({0xBEEF}));
    QCOMPARE(server_holding(300, 3), QVector<quint16>({1, 2, 65535}));
    QCOMPARE(server_coils(2100, 1), QVector<bool>({true}));
    QCOMPARE(server_coils(2200, 9), QVector<bool>({true, false, true, true, false, false, false, false, true}));

    r = c.read_holding_registers(300, 3, unit);
    QCOMPARE(r.registers, QVector<quint16>({1, 2, 65535}));
}

// One failure the link reports, produced by the real client or framer.
using Failure = std::function<ModbusResult()>;

// A request to a loopback device that `fault` has set up; an Ok result
// when the device or the link cannot even start (the test then fails).
Failure from_device(LoopbackDevice::Framing framing, std::function<void(LoopbackDevice &)> fault,
                    std::function<ModbusResult(ModbusClient &)> call, bool connect = true)
{
    return [=] {
        LoopbackDevice dev(framing);
        if (!dev.start())
            return ModbusResult::ok();
        auto client = make_modbus_client(dev.link(0.3, 0));
        if (connect && !client->connect())
            return ModbusResult::ok();
        fault(dev);
        return call(*client);
    };
}

// What the client makes of bytes its framer refuses.
Failure from_framer(Framer::Kind kind, const char *hex)
{
    return [=] {
        const Frame f = make_framer(kind)->decode_response(QByteArray::fromHex(hex));
        return f.status == Frame::Status::Invalid ? ModbusResult::bad_response(f.reason) : ModbusResult::ok();
    };
}

// What the far-end closure notices of one client told: how many, the last
// one's words, and whether the client still counted as connected when one
// came. Declared before the client it watches, so it outlives it.
struct ClosureNotices {
    std::mutex mutex;
    int count = 0;
    QString why;
    bool connected_when_told = false;

    ModbusClient::LinkClosedSubscription watch(ModbusClient &client)
    {
        return client.on_link_closed([this, &client](const QString &words) {
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
            why = words;
            connected_when_told = connected_when_told || client.is_connected();
        });
    }
    int told()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

} // namespace

Q_DECLARE_METATYPE(Failure)

class TestLinkClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framing_data();
    void all_requests_round_trip_data() { framing_data(); }
    void all_requests_round_trip();
    void exception_responses_data() { framing_data(); }
    void exception_responses();
    void silent_device_times_out_after_retries_data() { framing_data(); }
    void silent_device_times_out_after_retries();
    void nothing_listening_is_a_link_failure();
    void corrupt_crc_never_gives_values();
    void reply_from_another_unit_is_never_taken();
    void consistent_short_reply_keeps_what_came_data();
    void consistent_short_reply_keeps_what_came();
    void inconsistent_reply_carries_nothing_data();
    void inconsistent_reply_carries_nothing();
    void write_echoes_data();
    void write_echoes();
    void late_rtu_reply_is_never_the_next_answer_data();
    void late_rtu_reply_is_never_the_next_answer();
    void mbap_answer_for_another_transaction_data();
    void mbap_answer_for_another_transaction();
    void connect_after_close_stays_connected_data();
    void connect_after_close_stays_connected();
    void requests_out_of_range_are_refused();
    void close_from_another_thread_ends_pending_request_data() { framing_data(); }
    void close_from_another_thread_ends_pending_request();
    void tcp_client_against_qt_tcp_server();
    void serial_rtu_against_qt_serial_server();
    void serial_frame_the_port_refuses_data();
    void serial_frame_the_port_refuses();
    void link_names_stay_as_typed_data();
    void link_names_stay_as_typed();
    void own_failure_texts_name_no_exception_code_data();
    void own_failure_texts_name_no_exception_code();
    void exception_replies_keep_their_code_data();
    void exception_replies_keep_their_code();
    void far_end_closing_is_told_once_data() { framing_data(); }
    void far_end_closing_is_told_once();
    void own_close_and_a_dropped_watch_hear_nothing_data() { framing_data(); }
    void own_close_and_a_dropped_watch_hear_nothing();
    void serial_port_that_goes_away_is_told();
};

void TestLinkClient::framing_data()
{
    QTest::addColumn<LoopbackDevice::Framing>("framing");
    QTest::newRow("modbus-tcp") << LoopbackDevice::Framing::Tcp;
    QTest::newRow("rtu-over-tcp") << LoopbackDevice::Framing::RtuOverTcp;
}

void TestLinkClient::all_requests_round_trip()
{
    QFETCH(LoopbackDevice::Framing, framing);
    LoopbackDevice dev(framing, 7);
    QVERIFY(dev.start());
    dev.set_holding(0, ramp(125, 100));
    dev.set_input(10, ramp(125, 5000));
    dev.set_coils(0, pattern(2000));
    dev.set_discrete(3, pattern(2000));

    auto client = make_modbus_client(dev.link());
    QVERIFY(client->connect());
    QVERIFY(client->is_connected());
    exercise_all_requests(*client, 7,
                          [&](int a, int n) { return dev.holding(a, n); },
                          [&](int a, int n) { return dev.coils(a, n); });
    client->close();
    QVERIFY(!client->is_connected());
}

void TestLinkClient::exception_responses()
{
    QFETCH(LoopbackDevice::Framing, framing);
    LoopbackDevice dev(framing);
    QVERIFY(dev.start());
    auto client = make_modbus_client(dev.link());
    QVERIFY(client->connect());

    // A read past the end of the device's map is refused by the device itself.
    auto r = client->read_holding_registers(65534, 2, 1);
    QCOMPARE(r.kind, ModbusResultKind::Exception);
    QCOMPARE(r.exception_code, 2);
    QVERIFY(r.registers.isEmpty());

    dev.set_exception(1);
    r = client->write_register(5, 1, 1);
    QCOMPARE(r.kind, ModbusResultKind::Exception);
    QCOMPARE(r.exception_code, 1);
    QVERIFY(r.is_error());
    QVERIFY(!r.is_link_failure());

    dev.set_exception(0);
    QVERIFY(client->read_holding_registers(0, 1, 1).is_ok());   // the link survives an exception
}

void TestLinkClient::silent_device_times_out_after_retries()
{
    QFETCH(LoopbackDevice::Framing, framing);
    LoopbackDevice dev(framing);
    QVERIFY(dev.start());
    dev.set_silent(true);
    auto client = make_modbus_client(dev.link(0.2, 2));
    QVERIFY(client->connect());

    QElapsedTimer t;
    t.start();
    const auto r = client->read_holding_registers(0, 4, 1);
    const qint64 ms = t.elapsed();
    QCOMPARE(r.kind, ModbusResultKind::Timeout);
    QVERIFY2(ms >= 550, qPrintable(QString::number(ms)));
    QVERIFY2(ms < 600 + 1000, qPrintable(QString::number(ms)));
    QCOMPARE(dev.request_count(), 3);   // one try and two retries

    dev.set_silent(false);
    QVERIFY(client->read_holding_registers(0, 4, 1).is_ok());
}

void TestLinkClient::nothing_listening_is_a_link_failure()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    for (LinkKind kind : {LinkKind::ModbusTcp, LinkKind::RtuOverTcp}) {
        LinkDescription d;
        d.kind = kind;
        d.host = QStringLiteral("127.0.0.1");
        d.tcp_port = port;
        d.timeout_s = 2.0;
        auto client = make_modbus_client(d);
        QElapsedTimer t;
        t.start();
        QVERIFY(!client->connect());
        QVERIFY(t.elapsed() < 1500);
        const auto r = client->read_coils(0, 1, 1);
        QCOMPARE(r.kind, ModbusResultKind::LinkFailure);
        QVERIFY(t.elapsed() < 1500);
    }
}

void TestLinkClient::corrupt_crc_never_gives_values()
{
    LoopbackDevice dev(LoopbackDevice::Framing::RtuOverTcp);
    QVERIFY(dev.start());
    dev.set_holding(0, {11, 22});
    dev.set_corrupt_crc(true);
    auto client = make_modbus_client(dev.link(0.3, 1));
    QVERIFY(client->connect());
    const auto r = client->read_holding_registers(0, 2, 1);
    QCOMPARE(r.kind, ModbusResultKind::BadResponse);
    QVERIFY(r.registers.isEmpty());
    QCOMPARE(dev.request_count(), 2);   // the retry was used too

    dev.set_corrupt_crc(false);
    QCOMPARE(client->read_holding_registers(0, 2, 1).registers, QVector<quint16>({11, 22}));
}

void TestLinkClient::reply_from_another_unit_is_never_taken()
{
    // A raw peer that answers every RTU frame as if it were unit 9.
    ThreadHost host;
    QTcpServer *server = nullptr;
    quint16 port = 0;
    host.run([&] {
        server = new QTcpServer();
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [server] {
            QTcpSocket *s = server->nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                QByteArray frame = QByteArray::fromHex("0903020001");
                const quint16 crc = crc16_modbus(frame);
                frame.append(static_cast<char>(crc & 0xFF));
                frame.append(static_cast<char>(crc >> 8));
                s->write(frame);
            });
        });
    });
    LinkDescription d;
    d.kind = LinkKind::RtuOverTcp;
    d.host = QStringLiteral("127.0.0.1");
    d.tcp_port = port;
    d.timeout_s = 0.3;
    auto client = make_modbus_client(d);
    QVERIFY(client->connect());
    // Another station's frame on the line is no answer to us: it is dropped.
    const auto r = client->read_holding_registers(0, 1, 3);
    QCOMPARE(r.kind, ModbusResultKind::Timeout);
    QVERIFY(r.registers.isEmpty());
    client->close();
    host.run([&] { delete server; });
}

void TestLinkClient::consistent_short_reply_keeps_what_came_data()
{
    QTest::addColumn<LoopbackDevice::Framing>("framing");
    QTest::addColumn<int>("function");   // 1, 2, 3 or 4
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("limit");      // words (registers) or bits the device answers
    QTest::addColumn<int>("came");       // values in the result
    const struct {
        const char *name;
        int function, asked, limit, came;
    } rows[] = {
        {"holding 3 of 5", 3, 5, 3, 3},
        {"input 14 of 15", 4, 15, 14, 14},
        {"input none of 1", 4, 1, 0, 0},
        {"coils 1 byte of 20", 1, 20, 3, 8},     // whole bytes: the rest of the byte comes too
        {"discrete 2 bytes of 20", 2, 20, 16, 16},
        {"discrete none of 4", 2, 4, 0, 0},
    };
    for (auto framing : {LoopbackDevice::Framing::Tcp, LoopbackDevice::Framing::RtuOverTcp})
        for (const auto &r : rows)
            QTest::addRow("%s, %s", framing == LoopbackDevice::Framing::Tcp ? "tcp" : "rtu", r.name)
                << framing << r.function << r.asked << r.limit << r.came;
}

// A reply whose byte count agrees with its length but is smaller than the
// request's is the device's answer: it carries what came, is told apart from
// a complete one, and leaves the link in working order.
void TestLinkClient::consistent_short_reply_keeps_what_came()
{
    QFETCH(LoopbackDevice::Framing, framing);
    QFETCH(int, function);
    QFETCH(int, asked);
    QFETCH(int, limit);
    QFETCH(int, came);
    LoopbackDevice dev(framing);
    QVERIFY(dev.start());
    dev.set_holding(0, ramp(20, 300));
    dev.set_input(0, ramp(20, 900));
    dev.set_coils(0, QVector<bool>(20, true));
    dev.set_discrete(0, QVector<bool>(20, true));
    auto client = make_modbus_client(dev.link(0.5, 0));
    QVERIFY(client->connect());
    const bool words = function >= 3;
    auto read = [&] {
        switch (function) {
        case 1: return client->read_coils(0, asked, 1);
        case 2: return client->read_discrete_inputs(0, asked, 1);
        case 3: return client->read_holding_registers(0, asked, 1);
        default: return client->read_input_registers(0, asked, 1);
        }
    };
    if (words) {
        if (limit == 0)
            dev.set_short_reply(true);   // one word less than the one asked
        else
            dev.set_reply_word_limit(limit);
    } else {
        dev.set_reply_bit_limit(limit);
    }

    const ModbusResult r = read();
    QCOMPARE(r.kind, ModbusResultKind::ShortReply);
    QVERIFY(!r.is_ok());
    QVERIFY(r.is_ok_or_short());
    QVERIFY(!r.is_link_failure());
    if (words) {
        const QVector<quint16> expected = ramp(came, function == 3 ? 300 : 900);
        QCOMPARE(r.registers, expected);
        QVERIFY(r.bits.isEmpty());
    } else {
        QVector<bool> expected(came, false);
        for (int i = 0; i < qMin(came, limit); ++i)
            expected[i] = true;
        QCOMPARE(r.bits, expected);
        QVERIFY(r.registers.isEmpty());
    }
    QVERIFY(client->is_connected());

    // The full answer again is a complete one.
    dev.set_short_reply(false);
    dev.set_reply_word_limit(0);
    dev.set_reply_bit_limit(-1);
    const ModbusResult full = read();
    QCOMPARE(full.kind, ModbusResultKind::Ok);
    QCOMPARE(words ? full.registers.size() : qMin<qsizetype>(full.bits.size(), asked), asked);
}

void TestLinkClient::inconsistent_reply_carries_nothing_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QByteArray>("reply");   // the PDU after the function code
    QTest::addColumn<ModbusResultKind>("kind");
    QTest::addColumn<int>("came");
    // Controls: the same peer, consistent answers.
    QTest::newRow("registers complete") << 3 << 2 << QByteArray::fromHex("0400010002") << ModbusResultKind::Ok << 2;
    QTest::newRow("registers short") << 3 << 2 << QByteArray::fromHex("020001") << ModbusResultKind::ShortReply << 1;
    QTest::newRow("bits short") << 1 << 12 << QByteArray::fromHex("01ff") << ModbusResultKind::ShortReply << 8;
    // The byte count and the length disagree, or the count is odd, or the
    // answer is longer than the request: none of it is taken.
    QTest::newRow("count says more than came") << 3 << 2 << QByteArray::fromHex("040001") << ModbusResultKind::BadResponse << 0;
    QTest::newRow("count says less than came") << 4 << 3 << QByteArray::fromHex("0200010002") << ModbusResultKind::BadResponse << 0;
    QTest::newRow("odd byte count") << 3 << 2 << QByteArray::fromHex("03000100") << ModbusResultKind::BadResponse << 0;
    QTest::newRow("more words than asked") << 3 << 1 << QByteArray::fromHex("0400010002") << ModbusResultKind::BadResponse << 0;
    QTest::newRow("no byte count") << 3 << 1 << QByteArray() << ModbusResultKind::BadResponse << 0;
    QTest::newRow("bit count says more than came") << 2 << 12 << QByteArray::fromHex("02ff") << ModbusResultKind::BadResponse << 0;
    QTest::newRow("more bit bytes than asked") << 1 << 4 << QByteArray::fromHex("020f00") << ModbusResultKind::BadResponse << 0;
}

// A raw Modbus TCP peer that answers every request with the given PDU data,
// so the reply can be made inconsistent in ways a real server never is.
void TestLinkClient::inconsistent_reply_carries_nothing()
{
    QFETCH(int, function);
    QFETCH(int, asked);
    QFETCH(QByteArray, reply);
    QFETCH(ModbusResultKind, kind);
    QFETCH(int, came);
    ThreadHost host;
    QTcpServer *server = nullptr;
    quint16 port = 0;
    host.run([&] {
        server = new QTcpServer();
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [server, reply] {
            QTcpSocket *s = server->nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, reply] {
                const QByteArray req = s->readAll();
                if (req.size() < 8)
                    return;
                QByteArray frame = req.left(4);   // transaction id, protocol 0
                const int length = 2 + reply.size();
                frame.append(static_cast<char>(length >> 8));
                frame.append(static_cast<char>(length & 0xFF));
                frame.append(req.at(6));   // unit
                frame.append(req.at(7));   // function
                frame.append(reply);
                s->write(frame);
            });
        });
    });
    LinkDescription d;
    d.kind = LinkKind::ModbusTcp;
    d.host = QStringLiteral("127.0.0.1");
    d.tcp_port = port;
    d.timeout_s = 0.5;
    auto client = make_modbus_client(d);
    QVERIFY(client->connect());
    ModbusResult r;
    switch (function) {
    case 1: r = client->read_coils(0, asked, 1); break;
    case 2: r = client->read_discrete_inputs(0, asked, 1); break;
    case 3: r = client->read_holding_registers(0, asked, 1); break;
    default: r = client->read_input_registers(0, asked, 1); break;
    }
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.is_ok_or_short(), kind != ModbusResultKind::BadResponse);
    QCOMPARE(int(function >= 3 ? r.registers.size() : r.bits.size()), came);
    client->close();
    host.run([&] { delete server; });
}

void TestLinkClient::write_echoes_data()
{
    QTest::addColumn<LoopbackDevice::Framing>("framing");
    QTest::addColumn<Request>("write");
    QTest::addColumn<LoopbackDevice::EchoFault>("fault");
    QTest::addColumn<ModbusResultKind>("expected");
    using Fault = LoopbackDevice::EchoFault;
    const struct {
        const char *name;
        Request::Kind kind;
        const char *second_word;
    } writes[] = {
        {"single coil", Request::CoilOn, "value"},
        {"single register", Request::Register, "value"},
        {"multiple coils", Request::Coils, "quantity"},
        {"multiple registers", Request::Registers, "quantity"},
    };
    for (const auto &[framing, fname] : {std::pair{LoopbackDevice::Framing::Tcp, "tcp"},
                                         std::pair{LoopbackDevice::Framing::RtuOverTcp, "rtu"}}) {
        for (const auto &w : writes) {
            const Request req{w.kind, 40, 1};
            QTest::addRow("%s, %s, right echo", fname, w.name) << framing << req << Fault::None << ModbusResultKind::Ok;
            QTest::addRow("%s, %s, wrong %s", fname, w.name, w.second_word)
                << framing << req << Fault::ValueOrQuantity << ModbusResultKind::BadResponse;
            QTest::addRow("%s, %s, wrong address", fname, w.name)
                << framing << req << Fault::Address << ModbusResultKind::BadResponse;
        }
    }
}

void TestLinkClient::write_echoes()
{
    QFETCH(LoopbackDevice::Framing, framing);
    QFETCH(Request, write);
    QFETCH(LoopbackDevice::EchoFault, fault);
    QFETCH(ModbusResultKind, expected);
    LoopbackDevice dev(framing);
    QVERIFY(dev.start());
    dev.set_echo_fault(fault);
    auto client = make_modbus_client(dev.link());
    QVERIFY(client->connect());
    const ModbusResult r = write.send(*client);
    QVERIFY2(r.kind == expected, qPrintable(r.describe()));
    QCOMPARE(dev.request_count(), 1);
}

// The first request's answer is held back until after its time-out; the
// second request must get its own answer or an error, never the late one.
void TestLinkClient::late_rtu_reply_is_never_the_next_answer_data()
{
    QTest::addColumn<Request>("first");
    QTest::addColumn<Request>("second");
    // When the first answer comes after its time-out: 20 ms later, while the
    // link waits for a quiet line; or once the second request has reached
    // the device, while the second request waits for its answer.
    QTest::addColumn<bool>("during_next");
    QTest::addColumn<ModbusResultKind>("expected");
    QTest::addColumn<int>("value");        // the register read, or the coil's state at the end
    QTest::newRow("same read, late within the quiet wait")
        << Request{Request::ReadHolding, 100, 1} << Request{Request::ReadHolding, 200, 1} << false
        << ModbusResultKind::Ok << 2222;
    QTest::newRow("another function, late during the next request")
        << Request{Request::ReadInput, 100, 1} << Request{Request::ReadHolding, 200, 1} << true
        << ModbusResultKind::Ok << 2222;
    QTest::newRow("another unit, late during the next request")
        << Request{Request::ReadHolding, 100, 2} << Request{Request::ReadHolding, 200, 1} << true
        << ModbusResultKind::Ok << 2222;
    QTest::newRow("on echo, late within the quiet wait")
        << Request{Request::CoilOn, 5, 1} << Request{Request::CoilOff, 5, 1} << false << ModbusResultKind::Ok << 0;
    QTest::newRow("on echo, late during the off write")
        << Request{Request::CoilOn, 5, 1} << Request{Request::CoilOff, 5, 1} << true
        << ModbusResultKind::BadResponse << 0;
}

void TestLinkClient::late_rtu_reply_is_never_the_next_answer()
{
    QFETCH(Request, first);
    QFETCH(Request, second);
    QFETCH(bool, during_next);
    QFETCH(ModbusResultKind, expected);
    QFETCH(int, value);
    constexpr int timeout_ms = 200;
    LoopbackDevice dev(LoopbackDevice::Framing::RtuOverTcp, 1);
    QVERIFY(dev.start());
    dev.set_answer_all_units(true);
    dev.set_holding(100, {1111});
    dev.set_holding(200, {2222});
    dev.set_input(100, {3333});
    // The first answer is held until its request has timed out at the
    // client, however late a loaded machine runs the client's timer, and
    // then until the moment the row asks for.
    std::atomic<bool> hold_first{true};
    std::atomic<bool> first_timed_out{false};
    std::atomic<bool> next_came{false};
    dev.set_request_hook([&](int, int) {
        if (!hold_first.exchange(false))
            return;
        QDeadlineTimer bound(10000);
        while (!first_timed_out && !bound.hasExpired())
            QThread::msleep(1);
        if (during_next)
            next_came = dev.wait_for_next_request(10000);
        else
            QThread::msleep(20);
    });
    auto client = make_modbus_client(dev.link(timeout_ms / 1000.0, 0));
    QVERIFY(client->connect());

    const ModbusResultKind first_kind = first.send(*client).kind;
    first_timed_out = true;
    QCOMPARE(first_kind, ModbusResultKind::Timeout);
    client->set_timeout_s(2.0);
    const ModbusResult r = second.send(*client);
    QVERIFY2(r.kind == expected, qPrintable(r.describe()));
    QCOMPARE(next_came.load(), during_next);
    if (second.kind == Request::CoilOff)
        QCOMPARE(dev.coils(5, 1), QVector<bool>({value != 0}));
    else
        QCOMPARE(r.registers, QVector<quint16>({static_cast<quint16>(value)}));
    // Whatever came late, the link goes on answering correctly.
    QCOMPARE(client->read_holding_registers(100, 1, 1).registers, QVector<quint16>({1111}));
    client->set_timeout_s(timeout_ms / 1000.0);
}

// Over Modbus TCP an answer names its transaction. One for a request that
// timed out before is that request's late answer: passed over, whatever the
// request now waiting then hears. One for no transaction the client is owed
// an answer for belongs to no request: a request that hears nothing else
// ends with it as an invalid answer (the device answered), not as a silence.
void TestLinkClient::mbap_answer_for_another_transaction_data()
{
    QTest::addColumn<QString>("case_");
    QTest::addColumn<ModbusResultKind>("expected");
    QTest::newRow("a late answer, then the request's own") << "late, answered" << ModbusResultKind::Ok;
    QTest::newRow("a late answer, then silence") << "late, silent" << ModbusResultKind::Timeout;
    QTest::newRow("answers under another transaction id") << "foreign" << ModbusResultKind::BadResponse;
}

void TestLinkClient::mbap_answer_for_another_transaction()
{
    QFETCH(QString, case_);
    QFETCH(ModbusResultKind, expected);
    constexpr int timeout_ms = 200;
    LoopbackDevice dev(LoopbackDevice::Framing::Tcp, 1);
    QVERIFY(dev.start());
    dev.set_holding(100, {1111});
    dev.set_holding(200, {2222});
    // Requests to unit 2 go unanswered.
    dev.set_tcp_unit_filter(true);
    auto client = make_modbus_client(dev.link(timeout_ms / 1000.0, 0));
    QVERIFY(client->connect());
    ModbusResult r;
    if (case_ == QLatin1String("foreign")) {
        dev.set_reply_transaction_shift(0x4000);
        r = client->read_holding_registers(200, 1, 1);
        QVERIFY2(r.describe().contains(QStringLiteral("transaction")), qPrintable(r.describe()));
        dev.set_reply_transaction_shift(0);
    } else {
        // The first answer is held until its request has timed out at the
        // client and the next request has reached the device, so it comes
        // while the next one waits.
        // The hook runs on the device's thread for every request until the
        // device is gone, the row's last read too: what it uses lives as
        // long as the hook, not as long as this block.
        struct Held {
            std::atomic<bool> hold_first{true};
            std::atomic<bool> first_timed_out{false};
            std::atomic<bool> next_came{false};
        };
        const auto held = std::make_shared<Held>();
        LoopbackDevice *device = &dev;
        dev.set_request_hook([held, device](int, int) {
            if (!held->hold_first.exchange(false))
                return;
            QDeadlineTimer bound(10000);
            while (!held->first_timed_out && !bound.hasExpired())
                QThread::msleep(1);
            held->next_came = device->wait_for_next_request(10000);
        });
        QCOMPARE(client->read_holding_registers(100, 1, 1).kind, ModbusResultKind::Timeout);
        held->first_timed_out = true;
        client->set_timeout_s(case_ == QLatin1String("late, silent") ? 0.5 : 2.0);
        r = client->read_holding_registers(200, 1, case_ == QLatin1String("late, silent") ? 2 : 1);
        QVERIFY(held->next_came.load());
        client->set_timeout_s(timeout_ms / 1000.0);
    }
    QVERIFY2(r.kind == expected, qPrintable(r.describe()));
    if (expected == ModbusResultKind::Ok)
        QCOMPARE(r.registers, QVector<quint16>({2222}));
    // Whatever came before, the link goes on answering correctly.
    QCOMPARE(client->read_holding_registers(100, 1, 1).registers, QVector<quint16>({1111}));
}

void TestLinkClient::connect_after_close_stays_connected_data()
{
    QTest::addColumn<bool>("serial");
    QTest::newRow("rtu over tcp") << false;
    QTest::newRow("serial rtu") << true;
}

// A connect made while a close from another thread is under way runs after
// that close and is never undone by it.
void TestLinkClient::connect_after_close_stays_connected()
{
    QFETCH(bool, serial);
    LoopbackDevice dev(LoopbackDevice::Framing::RtuOverTcp);
    PtyPair pair;
    LinkDescription d;
    if (serial) {
        const QString socat = PtyPair::socat();
        if (socat.isEmpty())
            QSKIP("socat is not installed: no pseudo-terminal pair for the serial test");
        QVERIFY(pair.start_process(socat));
        const QStringList ptys = pair.wait_for_ends();
        QCOMPARE(ptys.size(), 2);
        d.kind = LinkKind::SerialRtu;
        d.port_name = ptys[1];
        d.timeout_s = 0.5;
    } else {
        QVERIFY(dev.start());
        d = dev.link();
    }
    auto client = make_modbus_client(d);
    QVERIFY(client->connect());
    for (int i = 0; i < 60; ++i) {
        std::thread closer([&] { client->close(); });
        while (client->is_connected())
            std::this_thread::yield();
        const bool ok = client->connect();
        closer.join();
        QVERIFY2(ok, qPrintable(QStringLiteral("round %1").arg(i)));
        QVERIFY2(client->is_connected(), qPrintable(QStringLiteral("round %1").arg(i)));
    }
    if (!serial)
        QVERIFY(client->read_holding_registers(0, 1, 1).is_ok());
    client->close();
    pair.stop();
}

void TestLinkClient::requests_out_of_range_are_refused()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    auto client = make_modbus_client(dev.link());
    QVERIFY(client->connect());
    QCOMPARE(client->read_holding_registers(0, 126, 1).kind, ModbusResultKind::InvalidRequest);
    QCOMPARE(client->read_coils(0, 2001, 1).kind, ModbusResultKind::InvalidRequest);
    QCOMPARE(client->read_input_registers(65535, 2, 1).kind, ModbusResultKind::InvalidRequest);
    QCOMPARE(client->write_registers(0, QVector<quint16>(124, 1), 1).kind, ModbusResultKind::InvalidRequest);
    QCOMPARE(client->read_holding_registers(0, 1, 256).kind, ModbusResultKind::InvalidRequest);
    // An address near the top of int plus a count must not wrap round into a valid-looking range.
    QCOMPARE(client->read_holding_registers(2147483647, 2, 1).kind, ModbusResultKind::InvalidRequest);
    QCOMPARE(client->write_register(2147483647, 1, 1).kind, ModbusResultKind::InvalidRequest);
    QCOMPARE(client->read_coils(65535, 2147483647, 1).kind, ModbusResultKind::InvalidRequest);
    QCOMPARE(dev.request_count(), 0);

    // A port TCP cannot carry is refused, not cut to 16 bits (70000 would reach 4464).
    for (int port : {0, 70000, -1, 65536 + int(dev.link().tcp_port)}) {
        LinkDescription d = dev.link();
        d.tcp_port = port;
        auto other = make_modbus_client(d);
        QVERIFY(!other->connect());
        QVERIFY2(other->last_connect_error().contains(QStringLiteral("outside 1-65535")), qPrintable(other->last_connect_error()));
    }
    QCOMPARE(dev.request_count(), 0);
}

void TestLinkClient::close_from_another_thread_ends_pending_request()
{
    QFETCH(LoopbackDevice::Framing, framing);
    LoopbackDevice dev(framing);
    QVERIFY(dev.start());
    dev.set_silent(true);
    auto client = make_modbus_client(dev.link(10.0, 0));
    QVERIFY(client->connect());

    ModbusResult result;
    QElapsedTimer t;
    t.start();
    std::thread requester([&] { result = client->read_holding_registers(0, 1, 1); });
    QTRY_COMPARE_WITH_TIMEOUT(dev.request_count(), 1, 3000);
    client->close();
    requester.join();
    QCOMPARE(result.kind, ModbusResultKind::LinkFailure);
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));

    dev.set_silent(false);
    dev.set_holding(0, {42});
    QVERIFY(client->connect());
    QCOMPARE(client->read_holding_registers(0, 1, 1).registers, QVector<quint16>({42}));
}

void TestLinkClient::tcp_client_against_qt_tcp_server()
{
    ThreadHost host;
    QModbusTcpServer *server = nullptr;
    quint16 port = 0;
    bool up = false;
    for (int attempt = 0; attempt < 5 && !up; ++attempt) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        host.run([&] {
            delete server;
            server = new QModbusTcpServer();
            server->setMap(full_map());
            server->setServerAddress(1);
            server->setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
            server->setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
            up = server->connectDevice();
            QModbusDataUnit h(QModbusDataUnit::HoldingRegisters, 0, 125);
            const auto vals = ramp(125, 100);
            for (int i = 0; i < 125; ++i)
                h.setValue(i, vals[i]);
            server->setData(h);
            QModbusDataUnit in(QModbusDataUnit::InputRegisters, 10, 125);
            const auto ivals = ramp(125, 5000);
            for (int i = 0; i < 125; ++i)
                in.setValue(i, ivals[i]);
            server->setData(in);
            const auto bits = pattern(2000);
            QModbusDataUnit co(QModbusDataUnit::Coils, 0, 2000);
            QModbusDataUnit di(QModbusDataUnit::DiscreteInputs, 3, 2000);
            for (int i = 0; i < 2000; ++i) {
                co.setValue(i, bits[i]);
                di.setValue(i, bits[i]);
            }
            server->setData(co);
            server->setData(di);
        });
    }
    QVERIFY(up);

    LinkDescription d;
    d.kind = LinkKind::ModbusTcp;
    d.host = QStringLiteral("127.0.0.1");
    d.tcp_port = port;
    d.timeout_s = 1.0;
    auto client = make_modbus_client(d);
    QVERIFY(client->connect());
    auto server_words = [&](int a, int n) {
        QVector<quint16> out;
        host.run([&] {
            for (int i = 0; i < n; ++i) {
                quint16 v = 0;
                server->data(QModbusDataUnit::HoldingRegisters, static_cast<quint16>(a + i), &v);
                out.append(v);
            }
        });
        return out;
    };
    auto server_bits = [&](int a, int n) {
        QVector<bool> out;
        host.run([&] {
            for (int i = 0; i < n; ++i) {
                quint16 v = 0;
                server->data(QModbusDataUnit::Coils, static_cast<quint16>(a + i), &v);
                out.append(v != 0);
            }
        });
        return out;
    };
    exercise_all_requests(*client, 1, server_words, server_bits);
    client->close();
    host.run([&] { delete server; });
}

void TestLinkClient::serial_rtu_against_qt_serial_server()
{
    orlune::test::SerialServerOnPty pty;
    if (!pty.start(5, full_map(), [](QModbusRtuSerialServer *server) {
            server->setData(QModbusDataUnit::HoldingRegisters, 10, 1234);
            server->setData(QModbusDataUnit::Coils, 3, 1);
        }))
        QSKIP(qPrintable(pty.skip_reason()));
    const QStringList ptys{pty.server_port, pty.client_port};

    LinkDescription d;
    d.kind = LinkKind::SerialRtu;
    d.port_name = ptys[1];
    d.baud_rate = 19200;
    d.timeout_s = 1.0;
    auto client = make_modbus_client(d);
    QVERIFY(client->connect());
    QVERIFY(client->has_serial_port());
    client->flush_input();

    auto r = client->read_holding_registers(10, 2, 5);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.registers, QVector<quint16>({1234, 0}));
    QVERIFY(client->write_registers(20, {7, 8, 9}, 5).is_ok());
    r = client->read_holding_registers(20, 3, 5);
    QCOMPARE(r.registers, QVector<quint16>({7, 8, 9}));
    auto b = client->read_coils(0, 5, 5);
    QCOMPARE(b.bits, QVector<bool>({false, false, false, true, false}));
    QVERIFY(client->write_coil(4, true, 5).is_ok());

    // A unit that is not on the line stays silent: a time-out, not data.
    client->set_timeout_s(0.2);
    QCOMPARE(client->read_holding_registers(10, 1, 6).kind, ModbusResultKind::Timeout);
    // After the quiet-line wait the next request goes out and is answered.
    QCOMPARE(client->read_holding_registers(10, 1, 5).registers, QVector<quint16>({1234}));

    client->close();
}

void TestLinkClient::serial_frame_the_port_refuses_data()
{
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stop_bits");
    QTest::addColumn<QString>("refused");  // empty: the port runs this frame
    QTest::newRow("8N1 runs") << 'N' << 1 << QString();
    // A pseudo-terminal has no parity bit to set.
    QTest::newRow("8E1 refused") << 'E' << 1 << QStringLiteral("Cannot set parity E on ");
    QTest::newRow("8O1 refused") << 'O' << 1 << QStringLiteral("Cannot set parity O on ");
}

void TestLinkClient::serial_frame_the_port_refuses()
{
    QFETCH(char, parity);
    QFETCH(int, stop_bits);
    QFETCH(QString, refused);
    orlune::test::SerialServerOnPty pty;
    if (!pty.start(1, full_map(), [](QModbusRtuSerialServer *server) {
            server->setData(QModbusDataUnit::HoldingRegisters, 100, 7);
        }))
        QSKIP(qPrintable(pty.skip_reason()));
    const QStringList ptys{pty.server_port, pty.client_port};

    LinkDescription d;
    d.kind = LinkKind::SerialRtu;
    d.port_name = ptys[1];
    d.parity = parity;
    d.stop_bits = stop_bits;
    d.timeout_s = 1.0;
    auto client = make_modbus_client(d);
    const bool ok = client->connect();
    if (refused.isEmpty()) {
        QVERIFY2(ok, qPrintable(client->last_connect_error()));
        QVERIFY(client->last_connect_error().isEmpty());
        QCOMPARE(client->read_holding_registers(100, 1, 1).registers, QVector<quint16>({7}));
    } else {
        QVERIFY(!ok);
        QVERIFY2(client->last_connect_error().startsWith(refused + ptys[1]), qPrintable(client->last_connect_error()));
        QVERIFY(!client->is_connected());
        // Nothing went out at the wrong frame.
        QCOMPARE(client->read_holding_registers(100, 1, 1).kind, ModbusResultKind::LinkFailure);
    }
    client->close();
}

// A link is described with its port or host as typed: a "%1" in a device
// path or the zone of an IPv6 link-local address is never filled with the
// baud rate or the TCP port.
void TestLinkClient::link_names_stay_as_typed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("place");  // serial port or host
    QTest::addColumn<QString>("described");
    QTest::newRow("serial port holding %1") << int(LinkKind::SerialRtu) << "/dev/orlune-none%1"
                                            << "/dev/orlune-none%1 9600 8E2";
    QTest::newRow("serial port holding %2 and %1") << int(LinkKind::SerialRtu) << "/dev/orlune-none%2%1"
                                                   << "/dev/orlune-none%2%1 9600 8E2";
    QTest::newRow("tcp host with a zone") << int(LinkKind::ModbusTcp) << "fe80::1%2" << "fe80::1%2:1502";
    QTest::newRow("rtu over tcp host with a zone") << int(LinkKind::RtuOverTcp) << "fe80::1%1"
                                                   << "fe80::1%1:1502 (RTU)";
}

void TestLinkClient::link_names_stay_as_typed()
{
    QFETCH(int, kind);
    QFETCH(QString, place);
    QFETCH(QString, described);
    LinkDescription d;
    d.kind = LinkKind(kind);
    (d.kind == LinkKind::SerialRtu ? d.port_name : d.host) = place;
    d.baud_rate = 9600;
    d.parity = 'E';
    d.stop_bits = 2;
    d.tcp_port = 1502;
    d.timeout_s = 0.3;
    const auto client = make_modbus_client(d);
    QCOMPARE(client->describe(), described);
    if (d.kind == LinkKind::SerialRtu) {
        // No such port: the reason names it as typed too.
        QVERIFY(!client->connect());
        const QString why = client->last_connect_error();
        QVERIFY2(why.startsWith(QStringLiteral("Cannot open %1: ").arg(place)), qPrintable(why));
    }
}

// The field monitor and the link check look for an exception code in a
// failure's text ("0x04", "acknowledge", ...): none of the link's own
// failures may read as one, whichever route the caller takes.
void TestLinkClient::own_failure_texts_name_no_exception_code_data()
{
    using F = LoopbackDevice::Framing;
    const auto read_one = [](ModbusClient &c) { return c.read_holding_registers(0, 1, 1); };
    const auto none = [](LoopbackDevice &) {};
    QTest::addColumn<Failure>("failure");
    QTest::newRow("tcp: reply to another function")
        << from_device(F::Tcp, [](LoopbackDevice &d) { d.set_reply_function(4); }, read_one);
    QTest::newRow("tcp: reply for another transaction")
        << from_device(F::Tcp, [](LoopbackDevice &d) { d.set_reply_transaction_shift(0x4000); }, read_one);
    QTest::newRow("tcp: reply under an unknown function")
        << from_device(F::Tcp, [](LoopbackDevice &d) { d.set_reply_function(9); }, read_one);
    QTest::newRow("rtu: unknown function 9")
        << from_device(F::RtuOverTcp, [](LoopbackDevice &d) { d.set_reply_function(9); }, read_one);
    QTest::newRow("rtu: unknown function 10")
        << from_device(F::RtuOverTcp, [](LoopbackDevice &d) { d.set_reply_function(10); }, read_one);
    QTest::newRow("rtu: damaged crc")
        << from_device(F::RtuOverTcp, [](LoopbackDevice &d) { d.set_corrupt_crc(true); }, read_one);
    QTest::newRow("tcp: write echo of another address")
        << from_device(F::Tcp, [](LoopbackDevice &d) { d.set_echo_fault(LoopbackDevice::EchoFault::Address); },
                       [](ModbusClient &c) { return c.write_register(4, 7, 1); });
    QTest::newRow("tcp: register count disagrees")
        << from_device(F::Tcp, [](LoopbackDevice &d) { d.set_inconsistent_reply(true); }, read_one);
    QTest::newRow("tcp: bit count disagrees")
        << from_device(F::Tcp, [](LoopbackDevice &d) { d.set_inconsistent_reply(true); },
                       [](ModbusClient &c) { return c.read_coils(0, 4, 1); });
    QTest::newRow("tcp: short reply")
        << from_device(F::Tcp, [](LoopbackDevice &d) { d.set_short_reply(true); }, read_one);
    QTest::newRow("tcp: silent device")
        << from_device(F::Tcp, [](LoopbackDevice &d) { d.set_silent(true); }, read_one);
    QTest::newRow("rtu: silent device")
        << from_device(F::RtuOverTcp, [](LoopbackDevice &d) { d.set_silent(true); }, read_one);
    QTest::newRow("not connected") << from_device(F::Tcp, none, read_one, false);
    QTest::newRow("device gone") << from_device(F::Tcp, [](LoopbackDevice &d) { d.stop(); }, read_one);
    QTest::newRow("read out of range")
        << from_device(F::Tcp, none, [](ModbusClient &c) { return c.read_holding_registers(0, 126, 1); });
    QTest::newRow("coil write out of range")
        << from_device(F::Tcp, none, [](ModbusClient &c) { return c.write_coils(65535, {true, true}, 1); });
    QTest::newRow("unit out of range")
        << from_device(F::Tcp, none, [](ModbusClient &c) { return c.read_holding_registers(0, 1, 256); });
    QTest::newRow("framer: rtu unknown function 13") << from_framer(Framer::Kind::Rtu, "010d000000");
    QTest::newRow("framer: rtu longer than a frame") << from_framer(Framer::Kind::Rtu, "0103ff");
    QTest::newRow("framer: mbap header") << from_framer(Framer::Kind::Mbap, "00010001000401030200");
    QTest::newRow("framer: mbap length") << from_framer(Framer::Kind::Mbap, "00010000000401030200");
}

void TestLinkClient::own_failure_texts_name_no_exception_code()
{
    QFETCH(Failure, failure);
    const ModbusResult r = failure();
    QVERIFY2(!r.is_ok() && r.kind != ModbusResultKind::Exception, qPrintable(r.describe()));
    QVERIFY(!r.describe().isEmpty());
    QVERIFY2(!parse_modbus_exception_code(r.describe()).has_value(), qPrintable(r.describe()));
    QVERIFY2(!parse_modbus_exception_code(r).has_value(), qPrintable(r.describe()));
}

void TestLinkClient::exception_replies_keep_their_code_data()
{
    QTest::addColumn<LoopbackDevice::Framing>("framing");
    QTest::addColumn<int>("code");
    for (const auto &[framing, name] : {std::pair{LoopbackDevice::Framing::Tcp, "tcp"},
                                        std::pair{LoopbackDevice::Framing::RtuOverTcp, "rtu"}})
        for (int code = 1; code <= 12; ++code)
            QTest::addRow("%s, exception %d", name, code) << framing << code;
}

void TestLinkClient::exception_replies_keep_their_code()
{
    QFETCH(LoopbackDevice::Framing, framing);
    QFETCH(int, code);
    LoopbackDevice dev(framing);
    QVERIFY(dev.start());
    dev.set_exception(code);
    auto client = make_modbus_client(dev.link());
    QVERIFY(client->connect());
    const ModbusResult r = client->read_holding_registers(0, 1, 1);
    QCOMPARE(r.kind, ModbusResultKind::Exception);
    QCOMPARE(parse_modbus_exception_code(r), std::optional<int>(code));
    QCOMPARE(parse_modbus_exception_code(r.describe()), std::optional<int>(code));
}

// The module ends its TCP connection while nobody asks anything: the client
// notices from the socket alone, tells once, and counts as not connected.
// A connect() that opens the link again watches it again.
void TestLinkClient::far_end_closing_is_told_once()
{
    QFETCH(LoopbackDevice::Framing, framing);
    LoopbackDevice dev(framing);
    QVERIFY(dev.start());
    dev.set_holding(0, {42});
    ClosureNotices notices;
    auto client = make_modbus_client(dev.link(0.5, 0));
    const auto watch = notices.watch(*client);
    QVERIFY(watch);
    QVERIFY(client->connect());
    QCOMPARE(client->read_holding_registers(0, 1, 1).registers, QVector<quint16>({42}));
    const int asked = dev.request_count();

    dev.drop_connections();
    QTRY_COMPARE_WITH_TIMEOUT(notices.told(), 1, 5000);
    QVERIFY(!client->is_connected());
    QVERIFY(!notices.connected_when_told);
    QVERIFY(!notices.why.isEmpty());
    // Nothing was sent to find out.
    QCOMPARE(dev.request_count(), asked);
    // A request now meets no link, and the loss is told no second time: the
    // connect's step runs behind whatever else the socket reported.
    QCOMPARE(client->read_holding_registers(0, 1, 1).kind, ModbusResultKind::LinkFailure);
    QVERIFY(client->connect());
    QCOMPARE(notices.told(), 1);

    QCOMPARE(client->read_holding_registers(0, 1, 1).registers, QVector<quint16>({42}));
    dev.drop_connections();
    QTRY_COMPARE_WITH_TIMEOUT(notices.told(), 2, 5000);
    QVERIFY(!client->is_connected());
    client->close();
}

// Our own close() is no closure of the far end, also when it ends a request
// under way; and a watch let go of hears nothing more.
void TestLinkClient::own_close_and_a_dropped_watch_hear_nothing()
{
    QFETCH(LoopbackDevice::Framing, framing);
    LoopbackDevice dev(framing);
    QVERIFY(dev.start());
    ClosureNotices kept, dropped;
    auto client = make_modbus_client(dev.link(10.0, 0));
    const auto keep = kept.watch(*client);
    auto drop = dropped.watch(*client);
    QVERIFY(client->connect());
    QVERIFY(client->read_holding_registers(0, 1, 1).is_ok());

    client->close();
    QVERIFY(!client->is_connected());
    // Queued behind the close's step and whatever the socket made of it.
    QVERIFY(client->connect());
    QCOMPARE(kept.told(), 0);

    dev.set_silent(true);
    ModbusResult waiting;
    std::thread requester([&] { waiting = client->read_holding_registers(0, 1, 1); });
    QTRY_COMPARE_WITH_TIMEOUT(dev.request_count(), 2, 3000);
    client->close();
    requester.join();
    QCOMPARE(waiting.kind, ModbusResultKind::LinkFailure);
    QVERIFY(client->connect());
    QCOMPARE(kept.told(), 0);
    QCOMPARE(dropped.told(), 0);

    drop.reset();
    dev.set_silent(false);
    dev.drop_connections();
    QTRY_COMPARE_WITH_TIMEOUT(kept.told(), 1, 5000);
    QVERIFY(client->connect());
    QCOMPARE(dropped.told(), 0);
    client->close();
}

// A serial port that goes away under the client (the far end of the
// pseudo-terminal pair ends, as an adapter pulled out) is told without a
// request.
void TestLinkClient::serial_port_that_goes_away_is_told()
{
    const QString socat = PtyPair::socat();
    if (socat.isEmpty())
        QSKIP("socat is not installed: no pseudo-terminal pair for the serial test");
    PtyPair pair;
    QVERIFY(pair.start_process(socat));
    const QStringList ptys = pair.wait_for_ends();
    QCOMPARE(ptys.size(), 2);
    LinkDescription d;
    d.kind = LinkKind::SerialRtu;
    d.port_name = ptys[1];
    d.timeout_s = 0.5;
    ClosureNotices notices;
    auto client = make_modbus_client(d);
    const auto watch = notices.watch(*client);
    QVERIFY(client->connect());
    QVERIFY(client->is_connected());

    pair.stop();
    QTRY_COMPARE_WITH_TIMEOUT(notices.told(), 1, 5000);
    QVERIFY(!client->is_connected());
    QVERIFY(!notices.connected_when_told);
    QVERIFY2(notices.why.startsWith(QStringLiteral("Serial port error")), qPrintable(notices.why));
    client->close();
    QCOMPARE(notices.told(), 1);
}

QTEST_GUILESS_MAIN(TestLinkClient)
#include "test_link_client.moc"
