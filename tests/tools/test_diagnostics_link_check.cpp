// The single-channel link check against a real Modbus server on loopback:
// a working link ends with the success summary, a closed port and an
// exception reply are explained, and links with nothing to connect to stop
// early. The check never throws, whatever the settings.

#include "loopback_device.h"
#include "pty_pair.h"
#include "thread_host.h"
#include "window_fixture.h"

#include "tools/field_diagnostics.h"

#include <QDir>
#include <QElapsedTimer>
#include <QModbusDataUnitMap>
#include <QModbusRtuSerialServer>
#include <QFileInfo>
#include <QHostInfo>
#include <QTcpServer>
#include <QtTest>

using namespace orlune;
using namespace orlune::fdiag;
using orlune::test::LoopbackDevice;

Q_DECLARE_METATYPE(LoopbackDevice::Framing)

namespace {

const QString SUCCESS_MARKER = link_check_success_marker();

// A record shaped like the monitor's channel row.
struct FakeChannel {
    QString conn_type;
    QString ip;
    int tcp_port = 502;
    int device_id = 1;
    QString com_port;
    int baud = 19200;
    int parity_index = 0;
    int reg_addr = 1;
    int reg_type = 3;
    int count = 1;
    int get_reg_count() const { return reg_type <= 2 ? 1 : count; }
};

quint16 closed_port()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

QStringList lines_of(const QString &report) { return report.split('\n'); }

} // namespace

class TestDiagnosticsLinkCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void process_manager_logs_in_the_config_folder();
    void working_link_data();
    void working_link();
    void exception_reply_is_explained();
    void silent_device_times_out();
    void closed_port_gives_the_refused_rows();
    void a_host_name_is_resolved_first_data();
    void a_host_name_is_resolved_first();
    void nothing_to_connect_to_data();
    void nothing_to_connect_to();
    void missing_serial_port_is_a_finding();
    void impossible_settings_give_a_report();
    void serial_link_over_a_pseudo_terminal();

private:
    test::TestHome _home;
};

void TestDiagnosticsLinkCheck::initTestCase()
{
    QVERIFY(_home.activate());
}

void TestDiagnosticsLinkCheck::process_manager_logs_in_the_config_folder()
{
    FieldDiagnosticsManager &mgr = FieldDiagnosticsManager::instance();
    QCOMPARE(&diagnostics_manager(), &mgr);
    const QString path = mgr.log_file_path();
    QVERIFY2(path.startsWith(_home.path()), qPrintable(path));
    QCOMPARE(QFileInfo(path).dir().dirName(), QStringLiteral("logs"));
    QVERIFY(QFileInfo(path).isFile());
    const QString marker = QStringLiteral("process manager %1").arg(QCoreApplication::applicationPid());
    mgr.log_info(marker);
    mgr.flush_log();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(marker.toUtf8()));
}

void TestDiagnosticsLinkCheck::working_link_data()
{
    QTest::addColumn<LoopbackDevice::Framing>("framing");
    QTest::addColumn<int>("reg_type");
    QTest::addColumn<int>("reg_addr");
    QTest::addColumn<QString>("values");
    QTest::newRow("TCP holding, two registers") << LoopbackDevice::Framing::Tcp << 3 << 10 << "[1234, 5678]";
    QTest::newRow("TCP input registers") << LoopbackDevice::Framing::Tcp << 4 << 1 << "[42, 43]";
    QTest::newRow("TCP coil reads one bit") << LoopbackDevice::Framing::Tcp << 1 << 3 << "[1]";
    QTest::newRow("RTU over TCP discrete input") << LoopbackDevice::Framing::RtuOverTcp << 2 << 0 << "[1]";
    QTest::newRow("RTU over TCP unknown type reads holding") << LoopbackDevice::Framing::RtuOverTcp << 7 << 10
                                                             << "[1234, 5678]";
}

void TestDiagnosticsLinkCheck::working_link()
{
    QFETCH(LoopbackDevice::Framing, framing);
    QFETCH(int, reg_type);
    QFETCH(int, reg_addr);
    QFETCH(QString, values);
    LoopbackDevice dev(framing, 7);
    QVERIFY(dev.start());
    dev.set_holding(9, {1234, 5678});
    dev.set_input(0, {42, 43});
    dev.set_coils(2, {true});
    dev.set_discrete(0, {true});

    FakeChannel ch;
    ch.conn_type = framing == LoopbackDevice::Framing::Tcp ? MODE_MODBUS_TCP() : MODE_SOCKET_TELNET();
    ch.ip = QStringLiteral(" 127.0.0.1 ");
    ch.tcp_port = dev.port();
    ch.device_id = 7;
    ch.reg_addr = reg_addr;
    ch.reg_type = reg_type;
    ch.count = 2;
    const QString report = run_single_channel_diagnostic(ch);
    const QStringList lines = lines_of(report);
    QVERIFY2(report.contains(SUCCESS_MARKER), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("127.0.0.1:%1").arg(dev.port())), qPrintable(report));
    QVERIFY(report.contains(LOCALHOST_MAC()));
    QVERIFY(report.contains("TCP handshake succeeded"));
    QVERIFY2(report.contains("Values read: " + values), qPrintable(report));
    QVERIFY(lines[lines.size() - 2].contains(SUCCESS_MARKER));   // summary, then the network hint
    QVERIFY(lines[lines.size() - 2].startsWith(QStringLiteral("\u2713 ")));  // the report's own check mark
    QCOMPARE(report.contains("RTU over TCP"), framing == LoopbackDevice::Framing::RtuOverTcp);
}

void TestDiagnosticsLinkCheck::exception_reply_is_explained()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_exception(2);
    LinkCheckSettings s;
    s.conn_type = MODE_MODBUS_TCP();
    s.ip = "127.0.0.1";
    s.tcp_port = dev.port();
    s.reg_addr = 40;
    const QStringList lines = lines_of(run_single_channel_diagnostic(s));
    QVERIFY(!lines.join('\n').contains(SUCCESS_MARKER));
    const ModbusDiagnosis d = format_modbus_exception_diagnosis(2, "", 1, 40);
    QVERIFY2(lines.last().contains(d.advice), qPrintable(lines.join('\n')));
    QVERIFY(lines[lines.size() - 2].contains(QStringLiteral("Root cause: ") + d.root_cause));
    QVERIFY(lines[lines.size() - 3].contains("Modbus read failed"));
}

void TestDiagnosticsLinkCheck::silent_device_times_out()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_silent(true);
    LinkCheckSettings s;
    s.conn_type = MODE_MODBUS_TCP();
    s.ip = "127.0.0.1";
    s.tcp_port = dev.port();
    QElapsedTimer t;
    t.start();
    const QStringList lines = lines_of(run_single_channel_diagnostic(s));
    // The client's 2.0 s time-out bounds the read; the probes add little on loopback.
    QVERIFY2(t.elapsed() >= 1800 && t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(lines[lines.size() - 3].contains("Modbus read failed"));
    QVERIFY(lines[lines.size() - 2].startsWith("Root cause: "));
}

void TestDiagnosticsLinkCheck::closed_port_gives_the_refused_rows()
{
    const quint16 port = closed_port();
    LinkCheckSettings s;
    s.conn_type = MODE_MODBUS_TCP();
    s.ip = "127.0.0.1";
    s.tcp_port = port;
    const QString report = run_single_channel_diagnostic(s);
    const QStringList lines = lines_of(report);
    QVERIFY2(lines[lines.size() - 3].contains("TCP handshake failed"), qPrintable(report));
    QVERIFY(lines[lines.size() - 2].contains(QStringLiteral("connection refused on %1").arg(port)));
    QVERIFY(lines.last().contains(QStringLiteral("port %1").arg(port)));
    QVERIFY(!report.contains(SUCCESS_MARKER));
    QVERIFY(!report.contains("Modbus read"));
}

// The monitor polls a channel named by host name; its link check and route
// look-up go on with the address the name resolves to, within a bounded wait.
void TestDiagnosticsLinkCheck::a_host_name_is_resolved_first_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("works");
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("upper-case, with spaces") << " LOCALHOST " << true;
    QTest::newRow("literal address") << "127.0.0.1" << true;
    QTest::newRow("a name that cannot resolve") << "no-such-device.invalid" << false;
}

void TestDiagnosticsLinkCheck::a_host_name_is_resolved_first()
{
    QFETCH(QString, host);
    QFETCH(bool, works);
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_holding(0, {77});
    LinkCheckSettings s;
    s.conn_type = MODE_MODBUS_TCP();
    s.ip = host;
    s.tcp_port = dev.port();
    QElapsedTimer t;
    t.start();
    const QString report = run_single_channel_diagnostic(s);
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!report.contains("Not an IPv4 address"));
    QCOMPARE(report.contains(SUCCESS_MARKER), works);
    if (works) {
        QVERIFY2(report.contains("Values read: [77]"), qPrintable(report));
        QCOMPARE(report.contains(QStringLiteral("resolves to 127.0.0.1")), host.trimmed() != QLatin1String("127.0.0.1"));
        // The route look-up's local-address step, with a name that is no
        // loopback text: this machine's own name, where it resolves.
        const QString me = QHostInfo::localHostName();
        if (const auto address = resolve_host_address(me, HOST_LOOKUP_TIMEOUT_S)) {
            const auto [gateway, local] = get_routing_hop(me);
            QVERIFY2(local.has_value(), qPrintable(me + QLatin1Char(' ') + *address));
        }
    } else {
        const QStringList lines = lines_of(report);
        QVERIFY2(lines.last().contains("could not be resolved") && lines.last().contains(host), qPrintable(report));
        QVERIFY(!report.contains("TCP handshake"));
    }
}

void TestDiagnosticsLinkCheck::nothing_to_connect_to_data()
{
    QTest::addColumn<QString>("conn_type");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("com_port");
    QTest::addColumn<int>("parity_index");
    QTest::addColumn<QString>("second_line");
    QTest::addColumn<QString>("last_line");
    QTest::newRow("serial without a port") << MODE_RTU_SERIAL() << "10.0.0.1" << "  " << 1
                                           << "Serial: , 19200 baud, 8E1" << "No serial port";
    QTest::newRow("unknown link kind is serial") << "CAN_BUS" << "" << "" << 6 << "Serial: , 19200 baud, 8N1"
                                                 << "No serial port";
    QTest::newRow("frame index below range") << MODE_RTU_SERIAL() << "" << "" << -1 << "Serial: , 19200 baud, 8N1"
                                             << "No serial port";
    QTest::newRow("network without an address") << MODE_MODBUS_TCP() << "   " << "" << 0
                                                << "Endpoint: :502 (Modbus TCP)" << "No IP address";
    QTest::newRow("raw socket label") << MODE_SOCKET_TELNET() << "" << "" << 0
                                      << "Endpoint: :502 (RTU over TCP (raw socket))" << "No IP address";
}

void TestDiagnosticsLinkCheck::nothing_to_connect_to()
{
    QFETCH(QString, conn_type);
    QFETCH(QString, ip);
    QFETCH(QString, com_port);
    QFETCH(int, parity_index);
    QFETCH(QString, second_line);
    QFETCH(QString, last_line);
    LinkCheckSettings s;
    s.conn_type = conn_type;
    s.ip = ip;
    s.com_port = com_port;
    s.tcp_port = 0;
    s.baud = 0;
    s.parity_index = parity_index;
    s.device_id = 9;
    const QStringList lines = lines_of(run_single_channel_diagnostic(s));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[1], second_line);
    QCOMPARE(lines[2], QStringLiteral("Unit ID: 9"));
    QVERIFY2(lines[3].contains(last_line), qPrintable(lines[3]));
}

void TestDiagnosticsLinkCheck::missing_serial_port_is_a_finding()
{
    LinkCheckSettings s;
    s.conn_type = MODE_RTU_SERIAL();
    s.com_port = "/dev/orlune-no-such-port";
    const QStringList lines = lines_of(run_single_channel_diagnostic(s));
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[3].contains("not in the system's list"));
    QVERIFY(lines[4].contains("could not be opened"));
}

void TestDiagnosticsLinkCheck::impossible_settings_give_a_report()
{
    // Out-of-range values never escape as an error: each is a finding.
    LinkCheckSettings s;
    s.conn_type = MODE_MODBUS_TCP();
    s.ip = "127.0.0.1";
    s.tcp_port = 70000;
    QStringList lines = lines_of(run_single_channel_diagnostic(s));
    QVERIFY2(lines.last().startsWith("Cause: the connection failed: "), qPrintable(lines.join('\n')));
    QVERIFY(lines.last().contains("70000"));

    LoopbackDevice dev;
    QVERIFY(dev.start());
    s.tcp_port = dev.port();
    s.device_id = 300;
    s.reg_count = 0;
    lines = lines_of(run_single_channel_diagnostic(s));
    QVERIFY2(lines[lines.size() - 3].contains("Modbus read failed"), qPrintable(lines.join('\n')));
    QVERIFY(!lines.join('\n').contains(SUCCESS_MARKER));
}

void TestDiagnosticsLinkCheck::serial_link_over_a_pseudo_terminal()
{
    const QString socat = test::PtyPair::socat();
    if (socat.isEmpty())
        QSKIP("socat is not installed: no pseudo-terminal pair for the serial test");
    test::PtyPair pair;
    QVERIFY(pair.start_process(socat));
    const QStringList ptys = pair.wait_for_ends();
    QCOMPARE(ptys.size(), 2);

    test::ThreadHost host;
    QModbusRtuSerialServer *server = nullptr;
    bool up = false;
    host.run([&] {
        server = new QModbusRtuSerialServer();
        QModbusDataUnitMap map;
        map.insert(QModbusDataUnit::InputRegisters, QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 100));
        server->setMap(map);
        server->setServerAddress(5);
        up = test::connect_serial_server(server, ptys[0]);
        server->setData(QModbusDataUnit::InputRegisters, 19, 321);
    });
    QVERIFY(up);

    FakeChannel ch;
    ch.conn_type = MODE_RTU_SERIAL();
    ch.com_port = ptys[1];
    ch.device_id = 5;
    ch.reg_type = 4;
    ch.reg_addr = 20;
    const QString ok_report = run_single_channel_diagnostic(ch);
    // Pseudo-terminals are not in the system's port list: a finding, and the check still opens the port.
    QVERIFY2(ok_report.contains("not in the system's list"), qPrintable(ok_report));
    QVERIFY(ok_report.contains(QStringLiteral("Port %1 opened.").arg(ptys[1])));
    QVERIFY(ok_report.contains("Values read: [321]"));
    QVERIFY(ok_report.contains(SUCCESS_MARKER));
    QVERIFY(lines_of(ok_report).last().startsWith("Serial link"));

    // A unit that is not on the line: the read times out and is explained.
    ch.device_id = 6;
    const QStringList lines = lines_of(run_single_channel_diagnostic(ch));
    QVERIFY2(lines[lines.size() - 3].contains("Modbus read failed"), qPrintable(lines.join('\n')));

    host.run([&] {
        server->disconnectDevice();
        delete server;
    });
    pair.stop();
}

QTEST_GUILESS_MAIN(TestDiagnosticsLinkCheck)
#include "test_diagnostics_link_check.moc"
