#include "loopback_device.h"
#include "pty_pair.h"
#include "thread_host.h"

#include "modbus/link_client.h"
#include "modbus/link_description.h"

#include <QElapsedTimer>
#include <QModbusDataUnitMap>
#include <QModbusRtuSerialServer>
#include <QModbusTcpServer>
#include <QTcpServer>
#include <QtTest>

#include <thread>

using namespace orlune;
using orlune::test::LoopbackDevice;
using orlune::test::PtyPair;
using orlune::test::connect_serial_server;
using orlune::test::ThreadHost;

Q_DECLARE_METATYPE(LoopbackDevice::Framing)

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

} // namespace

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
    void reply_from_another_unit_is_an_error();
    void requests_out_of_range_are_refused();
    void close_from_another_thread_ends_pending_request_data() { framing_data(); }
    void close_from_another_thread_ends_pending_request();
    void tcp_client_against_qt_tcp_server();
    void serial_rtu_against_qt_serial_server();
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

void TestLinkClient::reply_from_another_unit_is_an_error()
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
    d.timeout_s = 0.5;
    auto client = make_modbus_client(d);
    QVERIFY(client->connect());
    const auto r = client->read_holding_registers(0, 1, 3);
    QCOMPARE(r.kind, ModbusResultKind::BadResponse);
    QVERIFY(r.registers.isEmpty());
    client->close();
    host.run([&] { delete server; });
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
    const QString socat = PtyPair::socat();
    if (socat.isEmpty())
        QSKIP("socat is not installed: no pseudo-terminal pair for the serial test");

    PtyPair pair;
    QVERIFY(pair.start_process(socat));
    const QStringList ptys = pair.wait_for_ends();
    QCOMPARE(ptys.size(), 2);

    ThreadHost host;
    QModbusRtuSerialServer *server = nullptr;
    bool up = false;
    host.run([&] {
        server = new QModbusRtuSerialServer();
        server->setMap(full_map());
        server->setServerAddress(5);
        up = connect_serial_server(server, ptys[0]);
        server->setData(QModbusDataUnit::HoldingRegisters, 10, 1234);
        server->setData(QModbusDataUnit::Coils, 3, 1);
    });
    QVERIFY(up);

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

    client->close();
    host.run([&] {
        server->disconnectDevice();
        delete server;
    });
    pair.stop();
}

QTEST_GUILESS_MAIN(TestLinkClient)
#include "test_link_client.moc"
