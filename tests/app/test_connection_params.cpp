#include "app/connection_params.h"

#include <QtTest>

using namespace orlune;

namespace {

enum class Err { None, NoParams, SerialPort, Baud, HostEmpty, HostInvalid, TcpPort, Mode, UnitId, Gap };

QString text_of(Err e)
{
    switch (e) {
    case Err::None: return QString();
    case Err::NoParams: return QStringLiteral("No connection parameters were given.");
    case Err::SerialPort: return QStringLiteral("Please select a serial port.");
    case Err::Baud: return QStringLiteral("The selected baud rate is not supported.");
    case Err::HostEmpty: return QStringLiteral("Please enter the host name or IP address of the device.");
    case Err::HostInvalid: return QStringLiteral("The host is neither a valid IP address nor a valid host name.");
    case Err::TcpPort: return QStringLiteral("The TCP port must lie between 1 and 65535.");
    case Err::Mode: return QStringLiteral("The connection mode is not supported.");
    case Err::UnitId: return QStringLiteral("The unit ID must lie between 1 and 247.");
    case Err::Gap: return QStringLiteral("The request gap must lie between 0 and 10000 ms.");
    }
    return QStringLiteral("?");
}

QVariantMap serial_ok()
{
    return {{conn_key::mode(), MODE_RTU_SERIAL()}, {conn_key::com_port(), QStringLiteral("ttyUSB0")},
            {conn_key::baudrate(), 19200},         {conn_key::unit_id(), 1},
            {conn_key::request_gap_ms(), 20}};
}

QVariantMap net_ok(const QString &mode)
{
    return {{conn_key::mode(), mode}, {conn_key::host(), QStringLiteral("192.168.1.10")},
            {conn_key::tcp_port(), 502}, {conn_key::unit_id(), 1}};
}

QVariantMap with(QVariantMap m, const QString &key, const QVariant &v)
{
    if (v.isValid())
        m.insert(key, v);
    else
        m.remove(key);
    return m;
}

} // namespace

Q_DECLARE_METATYPE(Err)
Q_DECLARE_METATYPE(std::optional<QVariantMap>)

class TestConnectionParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mode_values_are_fixed()
    {
        // Stored in preference files: changing one loses every user's choice.
        QCOMPARE(MODE_RTU_SERIAL(), QStringLiteral("rtu_serial"));
        QCOMPARE(MODE_MODBUS_TCP(), QStringLiteral("modbus_tcp"));
        QCOMPARE(MODE_SOCKET_TELNET(), QStringLiteral("rtu_over_tcp"));
        QCOMPARE(DEFAULT_CONNECTION_MODE(), MODE_RTU_SERIAL());
        QCOMPARE(CONNECTION_MODES().size(), 3);
        QCOMPARE(CONNECTION_MODES().at(0).first, MODE_RTU_SERIAL());
        QCOMPARE(CONNECTION_MODES().at(1).first, MODE_MODBUS_TCP());
        QCOMPARE(CONNECTION_MODES().at(2).first, MODE_SOCKET_TELNET());
    }

    void normalize_data()
    {
        QTest::addColumn<QVariant>("mode");
        QTest::addColumn<QString>("plain");        // without a default
        QTest::addColumn<QString>("with_default"); // default = serial
        const QString s = MODE_RTU_SERIAL(), t = MODE_MODBUS_TCP(), k = MODE_SOCKET_TELNET();
        QTest::newRow("tcp") << QVariant(t) << t << t;
        QTest::newRow("socket") << QVariant(k) << k << k;
        QTest::newRow("tcp padded") << QVariant(QStringLiteral("  modbus_tcp\t")) << t << t;
        QTest::newRow("other case") << QVariant(QStringLiteral("MODBUS_TCP")) << QString() << s;
        QTest::newRow("label") << QVariant(connection_mode_label(t)) << QString() << s;
        QTest::newRow("empty") << QVariant(QString()) << QString() << s;
        QTest::newRow("none") << QVariant() << QString() << s;
        QTest::newRow("zero") << QVariant(0) << QString() << s;
        QTest::newRow("number") << QVariant(7) << QString() << s;
    }
    void normalize()
    {
        QFETCH(QVariant, mode);
        QFETCH(QString, plain);
        QFETCH(QString, with_default);
        QCOMPARE(normalize_connection_mode(mode), plain);
        QCOMPARE(normalize_connection_mode(mode, DEFAULT_CONNECTION_MODE()), with_default);
        QCOMPARE(connection_mode_label(mode), connection_mode_label(with_default));
    }

    void predicates_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<bool>("socket");
        QTest::addColumn<bool>("network");
        QTest::newRow("serial") << MODE_RTU_SERIAL() << true << false << false << false;
        QTest::newRow("tcp") << MODE_MODBUS_TCP() << false << true << false << true;
        QTest::newRow("socket") << MODE_SOCKET_TELNET() << false << false << true << true;
        QTest::newRow("unknown") << QStringLiteral("telnet") << false << false << false << false;
        QTest::newRow("empty") << QString() << false << false << false << false;
    }
    void predicates()
    {
        QFETCH(QString, mode);
        QFETCH(bool, serial);
        QFETCH(bool, tcp);
        QFETCH(bool, socket);
        QFETCH(bool, network);
        QCOMPARE(is_serial_connection_mode(mode), serial);
        QCOMPARE(is_tcp_connection_mode(mode), tcp);
        QCOMPARE(is_socket_connection_mode(mode), socket);
        QCOMPARE(is_network_connection_mode(mode), network);
    }

    void labels_are_distinct()
    {
        QSet<QString> labels;
        for (const auto &e : CONNECTION_MODES())
            labels.insert(connection_mode_label(e.first));
        QCOMPARE(labels.size(), 3);
        QCOMPARE(connection_mode_label(QStringLiteral("bogus")), CONNECTION_MODES().at(0).second);
    }

    void validate_data()
    {
        QTest::addColumn<std::optional<QVariantMap>>("record");
        QTest::addColumn<Err>("expected");
        using R = std::optional<QVariantMap>;
        const QString T = MODE_MODBUS_TCP(), K = MODE_SOCKET_TELNET();
        const QVariant absent;

        QTest::newRow("absent record") << R() << Err::NoParams;
        QTest::newRow("empty record") << R(QVariantMap()) << Err::NoParams;
        QTest::newRow("serial ok") << R(serial_ok()) << Err::None;
        QTest::newRow("tcp ok") << R(net_ok(T)) << Err::None;
        QTest::newRow("socket ok") << R(net_ok(K)) << Err::None;
        QTest::newRow("no mode") << R(with(serial_ok(), conn_key::mode(), absent)) << Err::Mode;
        QTest::newRow("unknown mode") << R(with(serial_ok(), conn_key::mode(), "RTU_SERIAL")) << Err::Mode;
        QTest::newRow("mode with blanks") << R(with(net_ok(T), conn_key::mode(), " modbus_tcp ")) << Err::None;

        QTest::newRow("placeholder port") << R(with(serial_ok(), conn_key::com_port(), no_ports_placeholder()))
                                          << Err::SerialPort;
        QTest::newRow("blank port") << R(with(serial_ok(), conn_key::com_port(), "   ")) << Err::SerialPort;
        QTest::newRow("no port") << R(with(serial_ok(), conn_key::com_port(), absent)) << Err::SerialPort;
        QTest::newRow("port checked before unit id")
            << R(with(with(serial_ok(), conn_key::com_port(), ""), conn_key::unit_id(), 0)) << Err::SerialPort;
        QTest::newRow("baud as text") << R(with(serial_ok(), conn_key::baudrate(), " 9600 ")) << Err::None;
        QTest::newRow("baud text not a number") << R(with(serial_ok(), conn_key::baudrate(), "fast")) << Err::Baud;
        QTest::newRow("baud not offered") << R(with(serial_ok(), conn_key::baudrate(), 12345)) << Err::Baud;
        QTest::newRow("baud real truncated") << R(with(serial_ok(), conn_key::baudrate(), 9600.7)) << Err::None;
        QTest::newRow("serial ignores host and port")
            << R(with(with(serial_ok(), conn_key::host(), "#"), conn_key::tcp_port(), 0)) << Err::None;

        QTest::newRow("host empty") << R(with(net_ok(T), conn_key::host(), "")) << Err::HostEmpty;
        QTest::newRow("host blanks") << R(with(net_ok(K), conn_key::host(), "   ")) << Err::HostEmpty;
        QTest::newRow("host absent") << R(with(net_ok(T), conn_key::host(), absent)) << Err::HostEmpty;
        QTest::newRow("host ipv6") << R(with(net_ok(T), conn_key::host(), "fe80::1")) << Err::None;
        QTest::newRow("host ipv6 loopback") << R(with(net_ok(K), conn_key::host(), "::1")) << Err::None;
        QTest::newRow("host name") << R(with(net_ok(T), conn_key::host(), "plc7")) << Err::None;
        QTest::newRow("host dotted name") << R(with(net_ok(T), conn_key::host(), "io-rack.plant_a.local"))
                                          << Err::None;
        QTest::newRow("host unicode name") << R(with(net_ok(T), conn_key::host(), QString::fromUtf8("gerät1")))
                                           << Err::None;
        QTest::newRow("host with blank inside") << R(with(net_ok(T), conn_key::host(), "plc 7")) << Err::HostInvalid;
        QTest::newRow("host with slash") << R(with(net_ok(T), conn_key::host(), "10.0.0.1/24")) << Err::HostInvalid;
        QTest::newRow("host with port") << R(with(net_ok(T), conn_key::host(), "10.0.0.1:502")) << Err::HostInvalid;
        QTest::newRow("net ignores serial")
            << R(with(with(net_ok(T), conn_key::com_port(), ""), conn_key::baudrate(), 1)) << Err::None;

        QTest::newRow("port 1") << R(with(net_ok(T), conn_key::tcp_port(), 1)) << Err::None;
        QTest::newRow("port 65535") << R(with(net_ok(T), conn_key::tcp_port(), 65535)) << Err::None;
        QTest::newRow("port 0") << R(with(net_ok(T), conn_key::tcp_port(), 0)) << Err::TcpPort;
        QTest::newRow("port 65536") << R(with(net_ok(K), conn_key::tcp_port(), 65536)) << Err::TcpPort;
        QTest::newRow("port absent") << R(with(net_ok(T), conn_key::tcp_port(), absent)) << Err::TcpPort;
        QTest::newRow("port text") << R(with(net_ok(T), conn_key::tcp_port(), "+502")) << Err::None;
        QTest::newRow("port huge text") << R(with(net_ok(T), conn_key::tcp_port(), "99999999999999999999999"))
                                        << Err::TcpPort;

        QTest::newRow("unit 1") << R(with(serial_ok(), conn_key::unit_id(), 1)) << Err::None;
        QTest::newRow("unit 247") << R(with(net_ok(T), conn_key::unit_id(), 247)) << Err::None;
        QTest::newRow("unit 0") << R(with(serial_ok(), conn_key::unit_id(), 0)) << Err::UnitId;
        QTest::newRow("unit 248") << R(with(net_ok(T), conn_key::unit_id(), 248)) << Err::UnitId;
        QTest::newRow("unit absent") << R(with(serial_ok(), conn_key::unit_id(), absent)) << Err::UnitId;
        QTest::newRow("unit text") << R(with(serial_ok(), conn_key::unit_id(), "-3")) << Err::UnitId;

        QTest::newRow("gap absent is 20") << R(with(serial_ok(), conn_key::request_gap_ms(), absent)) << Err::None;
        QTest::newRow("gap garbage is 20") << R(with(serial_ok(), conn_key::request_gap_ms(), "x")) << Err::None;
        QTest::newRow("gap 0") << R(with(serial_ok(), conn_key::request_gap_ms(), 0)) << Err::None;
        QTest::newRow("gap 10000") << R(with(serial_ok(), conn_key::request_gap_ms(), 10000)) << Err::None;
        QTest::newRow("gap -1") << R(with(serial_ok(), conn_key::request_gap_ms(), -1)) << Err::Gap;
        QTest::newRow("gap 10001") << R(with(net_ok(K), conn_key::request_gap_ms(), 10001)) << Err::Gap;

        QTest::newRow("timeout and poll not examined")
            << R(with(with(serial_ok(), conn_key::timeout_ms(), 0), conn_key::poll_ms(), -5)) << Err::None;
    }
    void validate()
    {
        QFETCH(std::optional<QVariantMap>, record);
        QFETCH(Err, expected);
        QCOMPARE(validate_connection_params(record, BAUD_VALUES()), text_of(expected));
    }

    void all_error_texts_are_distinct()
    {
        QSet<QString> texts;
        for (Err e : {Err::NoParams, Err::SerialPort, Err::Baud, Err::HostEmpty, Err::HostInvalid, Err::TcpPort,
                      Err::Mode, Err::UnitId, Err::Gap})
            texts.insert(text_of(e));
        QCOMPARE(texts.size(), 9);
    }

    void loose_int_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("int") << QVariant(42) << true << qint64(42);
        QTest::newRow("negative real") << QVariant(-7.9) << true << qint64(-7);
        QTest::newRow("real") << QVariant(7.9) << true << qint64(7);
        QTest::newRow("text") << QVariant(QStringLiteral(" 12 ")) << true << qint64(12);
        QTest::newRow("signed text") << QVariant(QStringLiteral("-12")) << true << qint64(-12);
        QTest::newRow("plus text") << QVariant(QStringLiteral("+12")) << true << qint64(12);
        QTest::newRow("real text") << QVariant(QStringLiteral("12.5")) << false << qint64(0);
        QTest::newRow("hex text") << QVariant(QStringLiteral("0x10")) << false << qint64(0);
        QTest::newRow("sign only") << QVariant(QStringLiteral("-")) << false << qint64(0);
        QTest::newRow("empty") << QVariant(QString()) << false << qint64(0);
        QTest::newRow("absent") << QVariant() << false << qint64(0);
        QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << false << qint64(0);
        QTest::newRow("bool") << QVariant(true) << true << qint64(1);
        QTest::newRow("list") << QVariant(QVariantList{1}) << false << qint64(0);
    }
    void loose_int()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, ok);
        QFETCH(qint64, expected);
        const auto got = orlune::loose_int(value);
        QCOMPARE(got.has_value(), ok);
        if (ok)
            QCOMPARE(*got, expected);
    }

    void loose_flag_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("text true") << QVariant(QStringLiteral(" True ")) << true;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false;
        QTest::newRow("absent") << QVariant() << false;
    }
    void loose_flag()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        QCOMPARE(orlune::loose_flag(value), expected);
    }

    void record_round_trip()
    {
        ConnectionParams p;
        p.mode = MODE_SOCKET_TELNET();
        p.unit_id = 17;
        p.com_port = QStringLiteral("ttyUSB3");
        p.baudrate = 57600;
        p.host = QStringLiteral("plc7");
        p.tcp_port = 4001;
        p.poll_ms = 500;
        p.timeout_ms = 750;
        p.request_gap_ms = 0;
        p.keep_panel_connected = true;
        p.parity_index = 3;
        const QVariantMap m = p.to_variant_map();
        QCOMPARE(m.size(), 11);
        const QStringList keys = ConnectionParams::keys();
        QCOMPARE(QSet<QString>(m.keyBegin(), m.keyEnd()), QSet<QString>(keys.begin(), keys.end()));
        QCOMPARE(ConnectionParams::from_record(m), p);
        QVERIFY(validate_connection_params(p, BAUD_VALUES()).isEmpty());
    }

    void from_loose_record()
    {
        // Values as an older or hand-edited preferences file may hold them.
        const QVariantMap stored{{conn_key::mode(), QStringLiteral(" modbus_tcp ")},
                                 {conn_key::unit_id(), QStringLiteral("12")},
                                 {conn_key::poll_ms(), 999999},
                                 {conn_key::timeout_ms(), QStringLiteral("abc")},
                                 {conn_key::keep_panel_connected(), QStringLiteral("false")},
                                 {conn_key::parity_index(), 9}};
        const ConnectionParams p = ConnectionParams::from_record(stored);
        QCOMPARE(p.mode, MODE_MODBUS_TCP());
        QCOMPARE(p.unit_id, 12);
        QCOMPARE(p.tcp_port, 502); // Modbus TCP's own port when none was stored
        QCOMPARE(p.poll_ms, 250);
        QCOMPARE(p.timeout_ms, 2000);
        QCOMPARE(p.keep_panel_connected, false);
        QCOMPARE(p.parity_index, 0);
        QCOMPARE(p.host, default_host());
        QCOMPARE(ConnectionParams::from_record({{conn_key::mode(), MODE_SOCKET_TELNET()}}).tcp_port, 23);
        QCOMPARE(ConnectionParams::from_record({}).mode, MODE_RTU_SERIAL());
    }

    void link_description_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("parity_index");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("data_bits");
        QTest::addColumn<QChar>("parity");
        QTest::addColumn<int>("stop_bits");
        QTest::newRow("serial 8N1") << MODE_RTU_SERIAL() << 0 << int(LinkKind::SerialRtu) << 8 << QChar('N') << 1;
        QTest::newRow("serial 8E1") << MODE_RTU_SERIAL() << 1 << int(LinkKind::SerialRtu) << 8 << QChar('E') << 1;
        QTest::newRow("serial 8N2") << MODE_RTU_SERIAL() << 3 << int(LinkKind::SerialRtu) << 8 << QChar('N') << 2;
        QTest::newRow("serial 8E2") << MODE_RTU_SERIAL() << 4 << int(LinkKind::SerialRtu) << 8 << QChar('E') << 2;
        QTest::newRow("serial 8O2") << MODE_RTU_SERIAL() << 5 << int(LinkKind::SerialRtu) << 8 << QChar('O') << 2;
        QTest::newRow("serial bad index") << MODE_RTU_SERIAL() << 42 << int(LinkKind::SerialRtu) << 8 << QChar('N')
                                          << 1;
        QTest::newRow("tcp") << MODE_MODBUS_TCP() << 0 << int(LinkKind::ModbusTcp) << 8 << QChar('N') << 1;
        QTest::newRow("socket") << MODE_SOCKET_TELNET() << 0 << int(LinkKind::RtuOverTcp) << 8 << QChar('N') << 1;
        QTest::newRow("unknown mode is serial") << QStringLiteral("x") << 0 << int(LinkKind::SerialRtu) << 8
                                                << QChar('N') << 1;
    }
    void link_description()
    {
        QFETCH(QString, mode);
        QFETCH(int, parity_index);
        QFETCH(int, kind);
        QFETCH(int, data_bits);
        QFETCH(QChar, parity);
        QFETCH(int, stop_bits);
        ConnectionParams p;
        p.mode = mode;
        p.parity_index = parity_index;
        p.com_port = QStringLiteral("ttyUSB1");
        p.baudrate = 9600;
        p.host = QStringLiteral("10.0.0.5");
        p.tcp_port = 1502;
        p.timeout_ms = 250;
        const LinkDescription d = to_link_description(p);
        QCOMPARE(int(d.kind), kind);
        QCOMPARE(d.port_name, QStringLiteral("ttyUSB1"));
        QCOMPARE(d.baud_rate, 9600);
        QCOMPARE(d.data_bits, data_bits);
        QCOMPARE(QChar(d.parity), parity);
        QCOMPARE(d.stop_bits, stop_bits);
        QCOMPARE(d.host, QStringLiteral("10.0.0.5"));
        QCOMPARE(d.tcp_port, 1502);
        QCOMPARE(d.timeout_s, 0.25);
        QCOMPARE(d.retries, 0);
    }

    void frame_codes()
    {
        QCOMPARE(PARITY_MODES().size(), 6);
        QCOMPARE(QSet<QString>(PARITY_MODES().begin(), PARITY_MODES().end()).size(), 6);
        for (const QString &code : PARITY_MODES())
            QVERIFY2(parse_frame_code(code, nullptr, nullptr, nullptr), qPrintable(code));
        int bits = 0;
        QVERIFY(!parse_frame_code(QStringLiteral("8X1"), &bits, nullptr, nullptr));
        QVERIFY(!parse_frame_code(QStringLiteral("81"), &bits, nullptr, nullptr));
        QCOMPARE(bits, 0);
        // The explicit frame code wins over the record's index.
        ConnectionParams p;
        p.parity_index = 0;
        const LinkDescription d = to_link_description(p, QStringLiteral("7E2"));
        QCOMPARE(d.data_bits, 7);
        QCOMPARE(d.parity, 'E');
        QCOMPARE(d.stop_bits, 2);
        QVERIFY(BAUD_VALUES().contains(19200));
        QCOMPARE(BAUD_VALUES().size(), 14);
    }
};

QTEST_GUILESS_MAIN(TestConnectionParams)
#include "test_connection_params.moc"
