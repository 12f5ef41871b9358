// Field monitor channel record, summaries, decoding and scaling, the interval
// spin box and the window's pure sizing rules, as tables.

#include "tools/field_monitor_model.h"
#include "tools/slave_sim_convert.h"
#include "tools/field_monitor_widgets.h"
#include "tools/field_monitor_worker.h"
#include "tools/panel_field_monitor.h"

#include <QLineEdit>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace orlune;
using namespace orlune::field_monitor;

namespace {

// Splits the float's 32-bit pattern into two registers, high word first, the order the plain
// 32-bit float type expects. For example 1.5f has the bits 0x3FC00000 and gives {0x3FC0, 0x0000}.
QVector<quint16> words_of_float(float f)
{
    quint32 b;
    // The bytes are copied because reading a float through an integer pointer would be undefined
    // behaviour.
    std::memcpy(&b, &f, 4);
    return {quint16(b >> 16), quint16(b & 0xFFFF)};
}

// Same split for a double: four registers, most significant word first. -2.25 has the bits
// 0xC002000000000000 and gives {0xC002, 0, 0, 0}.
QVector<quint16> words_of_double(double d)
{
    quint64 b;
    std::memcpy(&b, &d, 8);
    return {quint16(b >> 48), quint16((b >> 32) & 0xFFFF), quint16((b >> 16) & 0xFFFF), quint16(b & 0xFFFF)};
}

} // namespace

// Qt Test runs each private slot as a test and pairs it by name with the slot of the same name
// ending in _data, which fills its table first. A table slot must therefore be renamed together
// with its test, and the column names must match the QFETCH variables in spelling and type.
class TestFieldMonitorModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void record_defaults_and_dictionary();
    void dictionary_build_rules_data();
    void dictionary_build_rules();
    void keys_and_summaries_data();
    void keys_and_summaries();
    void typed_ports_and_hosts_stay_as_typed_data();
    void typed_ports_and_hosts_stay_as_typed();
    void register_counts_data();
    void register_counts();
    void decode_raw_data();
    void decode_raw();
    void decode_word_orders();
    void apply_scaling_data();
    void apply_scaling();
    void interval_display_data();
    void interval_display();
    void interval_reading_data();
    void interval_reading();
    void interval_box_clamps_and_steps();
    void window_geometry_data();
    void window_geometry();
    void column_widths_data();
    void column_widths();
    void simulator_types_read_back_data();
    void simulator_types_read_back();
    void block_grouping_data();
    void block_grouping();
};

void TestFieldMonitorModel::record_defaults_and_dictionary()
{
    const ChannelConfig c(7);
    QCOMPARE(c.row_id, 7);
    QCOMPARE(c.enabled, false);
    QVERIFY(c.label.isEmpty());
    QCOMPARE(c.conn_type, MODE_RTU_SERIAL());
    QVERIFY(c.com_port.isEmpty());
    QCOMPARE(c.baud, 19200);
    QCOMPARE(c.parity_index, 0);
    QCOMPARE(c.ip, DEFAULT_IP());
    QCOMPARE(c.tcp_port, 502);
    QCOMPARE(c.device_id, 1);
    QCOMPARE(c.reg_type, 3);
    QCOMPARE(c.reg_addr, 1);
    QCOMPARE(c.data_type, DTYPE_S16());
    QCOMPARE(c.multiplier, 1.0);
    QCOMPARE(c.decimals, 2);
    QCOMPARE(c.timeout_ms, 1000);
    QCOMPARE(c.offline_threshold, 0);
    // Row ids count from 0 but the default names count from 1, so row 7 with an empty label is
    // shown under the name for 8.
    QCOMPARE(c.display_name(), default_channel_name(8));

    const auto d = c.to_dict();
    QStringList keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys << QString::fromStdString(it.key());
    // Comparing string lists is sensitive to order, so the written record must hold the same
    // fields as channel_field_names in the same sequence. A new field has to be added in both
    // places and in the count below.
    QCOMPARE(keys, channel_field_names());
    QCOMPARE(keys.size(), 20);
    // Reals stay reals in the written form: 1.0 does not become 1.
    QVERIFY(d.at("multiplier").is_number_float());
    QCOMPARE(QString::fromStdString(d.dump()).contains(QStringLiteral("\"multiplier\":1.0")), true);

    // The round trip uses values unlike the defaults, so a field dropped by either direction would
    // come back as its default and fail the comparison. The accented label also checks text
    // outside ASCII.
    ChannelConfig edited(3);
    edited.enabled = true;
    edited.label = QStringLiteral("Tank \u00e9");
    edited.conn_type = MODE_SOCKET_TELNET();
    edited.multiplier = 0.125;
    edited.offset = -4.5;
    edited.unit = QStringLiteral("bar");
    QCOMPARE(ChannelConfig::from_dict(edited.to_dict()), edited);

    QCOMPARE(BAUD_VALUES().size(), 14);
    QCOMPARE(PARITY_MODES().size(), 6);
    QCOMPARE(DATA_TYPES().size(), 10);
    QCOMPARE(CONNECTION_MODES().size(), 3);
}

void TestFieldMonitorModel::dictionary_build_rules_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("builds");
    QTest::addColumn<QString>("unit");
    // Only row_id is required; a field left out keeps its default, here an empty unit. Unknown
    // keys and values of the wrong type are refused, not skipped.
    QTest::newRow("missing unit takes default") << R"({"row_id": 4, "enabled": true})" << true << QString();
    QTest::newRow("unit given") << R"({"row_id": 4, "unit": "mA"})" << true << QStringLiteral("mA");
    QTest::newRow("unknown key") << R"({"row_id": 4, "colour": "red"})" << false << QString();
    QTest::newRow("no row_id") << R"({"enabled": true})" << false << QString();
    QTest::newRow("text for a number") << R"({"row_id": 4, "baud": "fast"})" << false << QString();
}

void TestFieldMonitorModel::dictionary_build_rules()
{
    QFETCH(QString, json);
    QFETCH(bool, builds);
    QFETCH(QString, unit);
    const auto d = nlohmann::ordered_json::parse(json.toStdString());
    if (!builds) {
        // The exception type matters: the JSON library's own type errors do not derive from
        // std::invalid_argument, so a text baud rate must be reported by from_dict as
        // invalid_argument to pass.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ChannelConfig::from_dict(d));
        // Leaves before the second from_dict call, which would throw outside the checking macro
        // for these rows.
        return;
    }
    const ChannelConfig c = ChannelConfig::from_dict(d);
    QCOMPARE(c.row_id, 4);
    QCOMPARE(c.unit, unit);
}

void TestFieldMonitorModel::keys_and_summaries_data()
{
    // Two records differing as the row says: are their link keys equal?
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<bool>("same_key");
    // There are six parity modes, so the valid indexes are 0 to 5. Both 6 and -1 lie just outside
    // and must act like index 0, in the key as well as in the summary.
    QTest::newRow("parity 6 vs 0") << "parity_index" << QVariant(6) << QVariant(0) << true;
    QTest::newRow("parity -1 vs 0") << "parity_index" << QVariant(-1) << QVariant(0) << true;
    QTest::newRow("baud 9600 vs 19200") << "baud" << QVariant(9600) << QVariant(19200) << false;
    // Device id and time-out are not part of the link key, so channels that differ only in these
    // count as being on the same link. Baud rate and port name do separate links.
    QTest::newRow("device id") << "device_id" << QVariant(1) << QVariant(5) << true;
    QTest::newRow("time-out") << "timeout_ms" << QVariant(100) << QVariant(2000) << true;
    QTest::newRow("port") << "com_port" << QVariant("ttyS0") << QVariant("ttyS1") << false;
}

void TestFieldMonitorModel::keys_and_summaries()
{
    QFETCH(QString, field);
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(bool, same_key);
    // Builds a record from the full default dictionary with one field replaced. The port is set
    // before the replacement so that the row testing com_port can override it, while the other
    // rows share ttyUSB0.
    auto make = [&](const QVariant &v) {
        auto d = ChannelConfig(0).to_dict();
        d["com_port"] = "ttyUSB0";
        // The JSON type has to follow the variant's type, since from_dict refuses text where it
        // wants a number.
        if (v.typeId() == QMetaType::QString)
            d[field.toStdString()] = v.toString().toStdString();
        else
            d[field.toStdString()] = v.toInt();
        return ChannelConfig::from_dict(d);
    };
    const ChannelConfig ca = make(a), cb = make(b);
    QCOMPARE(ca.get_connection_key() == cb.get_connection_key(), same_key);
    if (field == QLatin1String("parity_index"))
        QCOMPARE(ca.get_summary_conn(), cb.get_summary_conn());

    // Fixed cases that need no table of their own.
    ChannelConfig tcp(0), sock(0);
    tcp.conn_type = MODE_MODBUS_TCP();
    sock.conn_type = MODE_SOCKET_TELNET();
    // Both records have the same default address and TCP port, so only the connection type can
    // make the keys differ.
    QVERIFY(tcp.get_connection_key() != sock.get_connection_key());
    ChannelConfig noport(0);
    // An empty port stays in the key as an empty part between two bars, as in "rtu||19200|8N1", so
    // the later parts keep their places.
    QVERIFY(noport.get_connection_key().contains(QStringLiteral("||")));
    QVERIFY(noport.get_summary_conn().contains(QStringLiteral("no port")));
    ChannelConfig other(0);
    other.conn_type = QStringLiteral("carrier pigeon");
    QCOMPARE(other.get_summary_conn(), VALUE_PLACEHOLDER());

    struct RegCase { int type; int addr; const char *expected; };
    // The number shown is the address plus a base for the register type: 40000 + 1 is 40001 and
    // 30000 + 100 is 30100. It is a plain sum, so address 65536 gives 105536 with six digits.
    // Coils and unknown types show the bare address.
    for (const RegCase rc : {RegCase{3, 1, "HR 40001"}, RegCase{4, 100, "IR 30100"}, RegCase{2, 1, "DI 10001"},
                             RegCase{1, 17, "Coil 17"}, RegCase{3, 65536, "HR 105536"}, RegCase{9, 5, "REG 5"}}) {
        ChannelConfig c(0);
        c.reg_type = rc.type;
        c.reg_addr = rc.addr;
        QCOMPARE(c.get_summary_reg(), QString::fromLatin1(rc.expected));
    }
    ChannelConfig coil(0);
    coil.reg_type = 1;
    // Scaling is switched on to show that a coil's format text ignores it.
    coil.scale_enabled = true;
    QCOMPARE(coil.get_summary_format(), QStringLiteral("Bit (0/1)"));
    ChannelConfig alias(0);
    alias.data_type = DTYPE_S16_ALIAS();
    // The alias keeps its own name in the summary and is not turned into the plain signed type,
    // even though both decode alike.
    QCOMPARE(alias.get_summary_format(), DTYPE_S16_ALIAS());
    alias.scale_enabled = true;
    QVERIFY(alias.get_summary_format().contains(DTYPE_S16_ALIAS()));
    QVERIFY(alias.get_summary_format() != DTYPE_S16_ALIAS());
}

// A port or host name is shown and keyed as typed: a "%1" in a device path
// or the zone of an IPv6 link-local address ("fe80::1%2") is never filled
// with the baud rate or the TCP port.
void TestFieldMonitorModel::typed_ports_and_hosts_stay_as_typed_data()
{
    QTest::addColumn<QString>("conn_type");
    QTest::addColumn<QString>("place");  // serial port or host, as typed
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("key");
    // Chained QString::arg calls would break this row: once the port is put in, the text reads
    // "/dev/tty%1 @ %2 %3", and the next call fills the lowest marker left, giving "/dev/tty19200
    // @ %2 %3".
    QTest::newRow("serial port holding %1") << MODE_RTU_SERIAL() << "/dev/tty%1" << "/dev/tty%1 @ 19200 8N1"
                                            << "rtu|/dev/tty%1|19200|8N1";
    QTest::newRow("serial port holding %2 and %3") << MODE_RTU_SERIAL() << "COM%3%2" << "COM%3%2 @ 19200 8N1"
                                                   << "rtu|COM%3%2|19200|8N1";
    QTest::newRow("tcp host with a zone") << MODE_MODBUS_TCP() << "fe80::1%2" << "TCP fe80::1%2:502"
                                          << "tcp|fe80::1%2:502";
    QTest::newRow("rtu over tcp host with a zone") << MODE_SOCKET_TELNET() << "fe80::1%1" << "RTU/TCP fe80::1%1:502"
                                                   << "rtutcp|fe80::1%1:502";
    QTest::newRow("host name holding %1%2") << MODE_MODBUS_TCP() << "plc%1%2.local" << "TCP plc%1%2.local:502"
                                            << "tcp|plc%1%2.local:502";
}

void TestFieldMonitorModel::typed_ports_and_hosts_stay_as_typed()
{
    QFETCH(QString, conn_type);
    QFETCH(QString, place);
    QFETCH(QString, summary);
    QFETCH(QString, key);
    ChannelConfig c(0);
    // The typed place goes into com_port for a serial link and into ip for both network kinds. The
    // baud rate, parity and TCP port in the expected texts are the record's defaults.
    c.conn_type = conn_type;
    (conn_type == MODE_RTU_SERIAL() ? c.com_port : c.ip) = place;
    QCOMPARE(c.get_summary_conn(), summary);
    QCOMPARE(c.get_connection_key(), key);
}

void TestFieldMonitorModel::register_counts_data()
{
    QTest::addColumn<int>("reg_type");
    QTest::addColumn<QString>("data_type");
    QTest::addColumn<int>("count");
    // Coils and discrete inputs are single bits, so their count is 1 whatever data type the record
    // still holds.
    QTest::newRow("coil ignores f64") << 1 << DTYPE_F64() << 1;
    QTest::newRow("discrete ignores f32") << 2 << DTYPE_F32() << 1;
    QTest::newRow("f64") << 3 << DTYPE_F64() << 4;
    QTest::newRow("f64 reversed") << 4 << DTYPE_F64_REVERSED() << 4;
    QTest::newRow("f32") << 3 << DTYPE_F32() << 2;
    QTest::newRow("f32 swapped") << 3 << DTYPE_F32_SWAPPED() << 2;
    QTest::newRow("int32") << 3 << DTYPE_INT32() << 2;
    QTest::newRow("int32 swapped") << 4 << DTYPE_INT32_SWAPPED() << 2;
    QTest::newRow("alias") << 3 << DTYPE_S16_ALIAS() << 1;
    // An unknown data type counts as one register, which agrees with decode_raw reading just the
    // first word for such a key.
    QTest::newRow("unknown key") << 3 << QStringLiteral("nonsense") << 1;
}

void TestFieldMonitorModel::register_counts()
{
    QFETCH(int, reg_type);
    QFETCH(QString, data_type);
    QFETCH(int, count);
    ChannelConfig c(0);
    c.reg_type = reg_type;
    c.data_type = data_type;
    // group_blocks is tested with rows laid out by this count, so a wrong count here would also
    // show up as wrongly joined or split blocks.
    QCOMPARE(c.get_reg_count(), count);
}

void TestFieldMonitorModel::decode_raw_data()
{
    QTest::addColumn<QVector<quint16>>("regs");
    QTest::addColumn<QString>("data_type");
    QTest::addColumn<bool>("has_value");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("raw");
    const QString ph = VALUE_PLACEHOLDER();
    // With too few words there is no value and the raw text is the placeholder. The 0.0 in such
    // rows only fills the column and is not compared.
    QTest::newRow("empty s16") << QVector<quint16>{} << DTYPE_S16() << false << 0.0 << ph;
    QTest::newRow("empty unknown") << QVector<quint16>{} << QStringLiteral("zzz") << false << 0.0 << ph;
    QTest::newRow("ffff s16") << QVector<quint16>{0xFFFF} << DTYPE_S16() << true << -1.0 << "-1";
    QTest::newRow("ffff alias") << QVector<quint16>{0xFFFF} << DTYPE_S16_ALIAS() << true << -1.0 << "-1";
    QTest::newRow("ffff u16") << QVector<quint16>{0xFFFF} << DTYPE_U16() << true << 65535.0 << "65535";
    QTest::newRow("8000 s16") << QVector<quint16>{0x8000} << DTYPE_S16() << true << -32768.0 << "-32768";
    QTest::newRow("7fff s16") << QVector<quint16>{0x7FFF} << DTYPE_S16() << true << 32767.0 << "32767";
    // The hexadecimal and binary types change the raw text only: 0x00AB still yields the number
    // 171, and both texts are padded to the full 16 bits.
    QTest::newRow("hex") << QVector<quint16>{0x00AB} << DTYPE_U16_FMT_A() << true << 171.0 << "0x00AB";
    QTest::newRow("binary") << QVector<quint16>{5} << DTYPE_U16_FMT_B() << true << 5.0 << "0b0000000000000101";
    QTest::newRow("unknown key, 2nd word ignored") << QVector<quint16>{5, 9} << QStringLiteral("zzz") << true << 5.0 << "5";
    QTest::newRow("f32 one word") << QVector<quint16>{1} << DTYPE_F32() << false << 0.0 << ph;
    QTest::newRow("int32 one word") << QVector<quint16>{1} << DTYPE_INT32() << false << 0.0 << ph;
    QTest::newRow("f64 three words") << QVector<quint16>{1, 2, 3} << DTYPE_F64() << false << 0.0 << ph;
    QTest::newRow("int32 signed") << QVector<quint16>{0xFFFF, 0xFFFE} << DTYPE_INT32() << true << -2.0 << "-2";
    // The same two words mean different numbers by word order. Swapped, 0x0001 is the low word and
    // the result is 1; in the plain order of the next row it is the high word and gives
    // 0x00010000, or 65536. The next row's third word is ignored.
    QTest::newRow("int32 swapped") << QVector<quint16>{0x0001, 0x0000} << DTYPE_INT32_SWAPPED() << true << 1.0 << "1";
    QTest::newRow("int32 big") << QVector<quint16>{0x0001, 0x0000, 0x7777} << DTYPE_INT32() << true << 65536.0 << "65536";
    QTest::newRow("f32 1.5") << words_of_float(1.5f) << DTYPE_F32() << true << 1.5 << "1.500000";
    // The expected value is the float widened to double, about 0.10000000149. Plain 0.1 would
    // differ by more than the comparison allows. The raw text has six decimals for a float and
    // eight for a double.
    QTest::newRow("f32 rounded raw") << words_of_float(0.1f) << DTYPE_F32() << true << double(0.1f) << "0.100000";
    QTest::newRow("f64 -2.25") << words_of_double(-2.25) << DTYPE_F64() << true << -2.25 << "-2.25000000";
}

void TestFieldMonitorModel::decode_raw()
{
    QFETCH(QVector<quint16>, regs);
    QFETCH(QString, data_type);
    QFETCH(bool, has_value);
    QFETCH(double, value);
    QFETCH(QString, raw);
    const DecodedValue d = DataConverter::decode_raw(regs, data_type);
    QCOMPARE(d.value.has_value(), has_value);
    // An empty optional must not be dereferenced, so the number is compared only where the row
    // promises one.
    if (has_value)
        QCOMPARE(*d.value, value);
    QCOMPARE(d.raw_text, raw);
}

void TestFieldMonitorModel::decode_word_orders()
{
    // The bit patterns are read both as float and as integer. 0x7F800000 is positive infinity and
    // 0xFFFF0001 is a NaN, which is not equal to itself, so the raw texts are compared instead of
    // the values.
    const QVector<QVector<quint16>> samples{{0x3FC0, 0x0000}, {0x1234, 0xABCD}, {0xFFFF, 0x0001}, {0x7F80, 0x0000}};
    for (const auto &w : samples) {
        const QVector<quint16> rev{w[1], w[0]};
        const auto a = DataConverter::decode_raw(w, DTYPE_F32());
        const auto b = DataConverter::decode_raw(rev, DTYPE_F32_SWAPPED());
        QCOMPARE(a.raw_text, b.raw_text);
        QCOMPARE(DataConverter::decode_raw(w, DTYPE_INT32()).raw_text, DataConverter::decode_raw(rev, DTYPE_INT32_SWAPPED()).raw_text);
    }
    const QVector<quint16> w4{0x4009, 0x21FB, 0x5444, 0x2D18};
    // The reversed 64-bit type turns round all four words, not just each pair. The words above
    // hold the double nearest to pi.
    const QVector<quint16> r4{0x2D18, 0x5444, 0x21FB, 0x4009};
    const auto pi = DataConverter::decode_raw(w4, DTYPE_F64());
    QCOMPARE(pi.raw_text, DataConverter::decode_raw(r4, DTYPE_F64_REVERSED()).raw_text);
    QCOMPARE(*pi.value, 3.141592653589793);
    QCOMPARE(pi.raw_text, QStringLiteral("3.14159265"));
    // An infinity has no integer form: it is shown as text, never as a number.
    ChannelConfig c(0);
    c.decimals = 0;
    QCOMPARE(DataConverter::apply_scaling(DataConverter::decode_raw({0x7F80, 0}, DTYPE_F32()).value, c), QStringLiteral("inf"));
    QCOMPARE(DataConverter::apply_scaling(std::numeric_limits<double>::quiet_NaN(), c), QStringLiteral("nan"));
}

void TestFieldMonitorModel::apply_scaling_data()
{
    QTest::addColumn<bool>("has");
    QTest::addColumn<double>("raw");
    QTest::addColumn<bool>("scale");
    QTest::addColumn<double>("mult");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("expected");
    // An absent value gives the placeholder alone, without the unit and without applying the
    // factor.
    QTest::newRow("absent with unit") << false << 0.0 << true << 2.0 << 1.0 << 2 << "bar" << VALUE_PLACEHOLDER();
    // The factor is applied before the offset: 1234 * 0.1 - 5 = 118.4.
    QTest::newRow("scaled 2 dec") << true << 1234.0 << true << 0.1 << -5.0 << 2 << "" << "118.40";
    // Decimals are held within 0 to 6: 9 is treated as 6, and -3 further down is treated as 0.
    QTest::newRow("scaled 9 dec clamps to 6") << true << 1234.0 << true << 0.1 << -5.0 << 9 << "" << "118.400000";
    QTest::newRow("scaled 0 dec") << true << 1234.0 << true << 0.1 << -5.0 << 0 << "" << "118";
    QTest::newRow("scaled -3 dec") << true << 1234.0 << true << 0.1 << -5.0 << -3 << "" << "118";
    QTest::newRow("unscaled ignores factor") << true << 1234.0 << false << 0.1 << 0.0 << 1 << "" << "1234.0";
    // With no decimals, ties go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. Rounding
    // halves away from zero would give 3 for the first.
    QTest::newRow("tie 2.5 to even") << true << 2.5 << false << 1.0 << 0.0 << 0 << "" << "2";
    QTest::newRow("tie 3.5 to even") << true << 3.5 << false << 1.0 << 0.0 << 0 << "" << "4";
    QTest::newRow("tie -2.5 to even") << true << -2.5 << false << 1.0 << 0.0 << 0 << "" << "-2";
    // With no decimals the result is shown as an integer, which has no negative zero, so -0.4
    // becomes "0". With two decimals the sign survives, as the next row shows.
    QTest::newRow("-0.4 no minus") << true << -0.4 << false << 1.0 << 0.0 << 0 << "" << "0";
    QTest::newRow("-0.001 keeps minus") << true << -0.001 << false << 1.0 << 0.0 << 2 << "" << "-0.00";
    QTest::newRow("unit joined") << true << 12.0 << false << 1.0 << 0.0 << 1 << "mA" << "12.0 mA";
}

void TestFieldMonitorModel::apply_scaling()
{
    QFETCH(bool, has);
    QFETCH(double, raw);
    QFETCH(bool, scale);
    QFETCH(double, mult);
    QFETCH(double, offset);
    QFETCH(int, decimals);
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    ChannelConfig c(0);
    c.scale_enabled = scale;
    c.multiplier = mult;
    c.offset = offset;
    c.decimals = decimals;
    c.unit = unit;
    QCOMPARE(DataConverter::apply_scaling(has ? std::optional<double>(raw) : std::nullopt, c), expected);
}

void TestFieldMonitorModel::interval_display_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "1 s";
    // A whole number of one unit is written with a space before the unit, such as "1 min". Mixed
    // times use the short form, such as "1m 30s" for 90.
    QTest::newRow("59") << 59 << "59 s";
    QTest::newRow("60") << 60 << "1 min";
    QTest::newRow("90") << 90 << "1m 30s";
    QTest::newRow("3599") << 3599 << "59m 59s";
    QTest::newRow("3600") << 3600 << "1 h";
    // A zero between two parts is kept, so 3601 reads "1h 0m 1s", but trailing zero seconds are
    // dropped, so 3660 reads "1h 1m".
    QTest::newRow("3601") << 3601 << "1h 0m 1s";
    QTest::newRow("3660") << 3660 << "1h 1m";
    QTest::newRow("7265") << 7265 << "2h 1m 5s";
    QTest::newRow("86400") << 86400 << "24 h";
}

void TestFieldMonitorModel::interval_display()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(HumanIntervalSpinBox::format_seconds(value), text);
    // Every shown text reads back as its own value.
    QCOMPARE(HumanIntervalSpinBox::parse_seconds(text), value);
}

void TestFieldMonitorModel::interval_reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    // Text without a usable number reads as 1 second, the smallest interval, and not as an error.
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("spaces") << "   " << 1;
    QTest::newRow("90") << "90" << 90;
    QTest::newRow("2.5 to even") << "2.5" << 2;
    QTest::newRow("3.5 to even") << "3.5" << 4;
    // 0.4 rounds to 0 and is then raised to 1, the lower limit.
    QTest::newRow("0.4") << "0.4" << 1;
    QTest::newRow("0") << "0" << 1;
    QTest::newRow("1.5 H upper") << " 1.5 H " << 5400;
    QTest::newRow("0.75 min") << "0.75 min" << 45;
    // The unit is applied before rounding: 0.01 * 3600 is 36. Rounding first would lose the
    // fraction and give the minimum.
    QTest::newRow("0.01 hours") << "0.01 hours" << 36;
    // Reading keeps the lower limit but not the upper one, so 100000 passes through here. The box
    // itself brings it down to 86400.
    QTest::newRow("100000") << "100000" << 100000;
    QTest::newRow("1h 30m") << "1h 30m" << 5400;
    QTest::newRow("2m 5s") << "2m 5s" << 125;
    QTest::newRow("5s 2m any order") << "5s 2m" << 125;
    QTest::newRow("0h alone") << "0h" << 1;
    // Characters that do not belong to a number are stripped when the text as a whole cannot be
    // read, leaving 12.5, which rounds to the even 12.
    QTest::newRow("strip rest 12.5") << "about 12.5?" << 12;
    QTest::newRow("nothing readable") << "soon" << 1;
    // Only hours, minutes and seconds have meaning, so "days" is dropped and 7 is taken as
    // seconds.
    QTest::newRow("unit other than h/m") << "7 days" << 7;
}

void TestFieldMonitorModel::interval_reading()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QCOMPARE(HumanIntervalSpinBox::parse_seconds(text), seconds);
}

void TestFieldMonitorModel::interval_box_clamps_and_steps()
{
    HumanIntervalSpinBox box;
    QCOMPARE(box.minimum(), 1);
    QCOMPARE(box.maximum(), 86400);
    QString t = QStringLiteral("anything at all");
    int pos = 0;
    // Any text is acceptable while typing, so unfinished input is never blocked; its meaning is
    // settled when the text is interpreted.
    QCOMPARE(box.validate(t, pos), QValidator::Acceptable);
    box.setValue(59);
    // A step is one second even across a unit boundary: 59 goes to 60, shown as "1 min", and 3600
    // goes down to 3599, shown as "59m 59s".
    box.stepUp();
    QCOMPARE(box.text(), QStringLiteral("1 min"));
    box.setValue(3600);
    box.stepDown();
    QCOMPARE(box.text(), QStringLiteral("59m 59s"));
    // The spin box's lineEdit accessor is protected, so the editor is found as a child object.
    auto *edit = box.findChild<QLineEdit *>();
    QVERIFY(edit);
    edit->setText(QStringLiteral("100000"));
    // Setting the editor's text by code does not commit it as Enter or losing focus would, so the
    // reading is forced here before the value is checked.
    box.interpretText();
    QCOMPARE(box.value(), 86400);
}

void TestFieldMonitorModel::window_geometry_data()
{
    QTest::addColumn<bool>("screen");
    QTest::addColumn<QSize>("avail");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::newRow("no screen") << false << QSize() << QSize(1140, 720) << QSize(900, 520);
    QTest::newRow("1920x1040") << true << QSize(1920, 1040) << QSize(1140, 740) << QSize(900, 520);
    QTest::newRow("1280x720") << true << QSize(1280, 720) << QSize(1140, 670) << QSize(900, 520);
    // On a narrow screen the minimum width gives way, from 900 to 780, whereas the minimum height
    // is 520 in every row.
    QTest::newRow("800x560") << true << QSize(800, 560) << QSize(880, 520) << QSize(780, 520);
}

void TestFieldMonitorModel::window_geometry()
{
    QFETCH(bool, screen);
    QFETCH(QSize, avail);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    // The missing screen is passed as an empty optional, so that row's invalid QSize is not used.
    const auto g = FieldMonitorWindow::initial_geometry(screen ? std::optional<QSize>(avail) : std::nullopt);
    QCOMPARE(g.size, size);
    QCOMPARE(g.minimum, minimum);
}

void TestFieldMonitorModel::column_widths_data()
{
    QTest::addColumn<int>("viewport");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("900") << 900 << QList<int>{48, 165, 190, 65, 95, 145, 170, 125, 75};
    // The base widths add up to 1078. At or below that the columns keep their base widths and are
    // not shrunk, as the row for 900 shows.
    QTest::newRow("1078") << 1078 << QList<int>{48, 165, 190, 65, 95, 145, 170, 125, 75};
    QTest::newRow("1079") << 1079 << QList<int>{48, 166, 190, 65, 95, 145, 170, 125, 75};
    QTest::newRow("1080") << 1080 << QList<int>{48, 166, 191, 65, 95, 145, 170, 125, 75};
    QTest::newRow("1081") << 1081 << QList<int>{48, 166, 191, 65, 95, 145, 171, 125, 75};
    // Extra space goes to the columns at indexes 1, 2 and 6 in near-equal shares, with leftover
    // pixels given to the earlier ones. Here 1500 - 1078 = 422 splits into 141, 141 and 140,
    // giving 306, 331 and 310.
    QTest::newRow("1500") << 1500 << QList<int>{48, 306, 331, 65, 95, 145, 310, 125, 75};
}

void TestFieldMonitorModel::column_widths()
{
    QFETCH(int, viewport);
    QFETCH(QList<int>, widths);
    const QList<int> base{48, 165, 190, 65, 95, 145, 170, 125, 75};
    QCOMPARE(FieldMonitorWindow::column_widths_for(viewport, base), widths);
}

void TestFieldMonitorModel::block_grouping_data()
{
    // Rows as "device:type:address:data type", table order; expected block sizes.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("blocks");
    // The first three rows join because each starts where the last one ended: address 1 takes one
    // register, 2 takes two, and 4 follows. Row four has another register type. Row five would
    // continue the first block, but only the row just before counts, so it starts anew. Row six is
    // another device.
    QTest::newRow("worked example") << QStringList{"1:3:1:s", "1:3:2:i", "1:3:4:s", "1:4:5:s", "1:3:5:s", "2:3:6:s"}
                                    << QList<int>{3, 1, 1, 1};
    // Rows are not sorted by address, so a falling pair stays as two blocks in table order.
    QTest::newRow("falling addresses") << QStringList{"1:3:11:s", "1:3:10:s"} << QList<int>{1, 1};
    // A repeated address does not continue the run, because the next row would have to start at
    // 11.
    QTest::newRow("same address") << QStringList{"1:3:10:s", "1:3:10:s"} << QList<int>{1, 1};
    QTest::newRow("other link") << QStringList{"1:3:1:s", "1:3:2:s@tcp"} << QList<int>{1, 1};
    // The middle row has a four-register data type, but a coil takes one place, so 10, 11 and 12
    // still follow each other.
    QTest::newRow("coils run") << QStringList{"1:1:10:s", "1:1:11:f", "1:1:12:s"} << QList<int>{3};
}

void TestFieldMonitorModel::block_grouping()
{
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, blocks);
    QList<ChannelConfig> enabled;
    for (const QString &r : rows) {
        // The link mark after "@" is cut off before the fields are split, otherwise it would stick
        // to the data type letter.
        const QStringList parts = r.split(QLatin1Char('@')).first().split(QLatin1Char(':'));
        ChannelConfig c(int(enabled.size()));
        c.enabled = true;
        // All rows share one port, so their link keys agree unless a row is marked as TCP.
        c.com_port = QStringLiteral("ttyS9");
        c.device_id = parts[0].toInt();
        c.reg_type = parts[1].toInt();
        c.reg_addr = parts[2].toInt();
        c.data_type = parts[3] == QLatin1String("i") ? DTYPE_INT32() : parts[3] == QLatin1String("f") ? DTYPE_F64() : DTYPE_S16();
        if (r.contains(QLatin1Char('@')))
            c.conn_type = MODE_MODBUS_TCP();
        enabled.append(c);
    }
    QList<int> sizes;
    for (const auto &b : FieldMonitorWorker::group_blocks(enabled))
        sizes << int(b.size());
    QCOMPARE(sizes, blocks);

    // The register limit: 50 one-register rows make one block, a 51st starts another;
    // 25 two-register rows fit, a 26th does not.
    for (const auto &[dt, n, expect] : {std::tuple{DTYPE_S16(), 51, QList<int>{50, 1}}, std::tuple{DTYPE_INT32(), 26, QList<int>{25, 1}}}) {
        QList<ChannelConfig> run;
        int addr = 1;
        for (int i = 0; i < n; ++i) {
            ChannelConfig c(i);
            c.enabled = true;
            c.data_type = dt;
            c.reg_addr = addr;
            // Moving on by the row's own register count leaves no gaps, so only the size limit can
            // split the run. Both cases fill it at 50 registers: 50 * 1 and 25 * 2.
            addr += c.get_reg_count();
            run.append(c);
        }
        QList<int> got;
        for (const auto &b : FieldMonitorWorker::group_blocks(run))
            got << int(b.size());
        QCOMPARE(got, expect);
    }
}

void TestFieldMonitorModel::simulator_types_read_back_data()
{
    // Which simulator type each multi-register monitor type reads back: a value the
    // simulator packs into its registers is the value the monitor shows.
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<int>("sim");
    QTest::addColumn<double>("value");
    using ST = slave_sim::SimDataType;
    // The sample values for the 32-bit floats, -12.5 and 3.25, are exact in binary, so packing
    // them loses nothing.
    QTest::newRow("float32") << DTYPE_F32() << int(ST::Float32) << -12.5;
    QTest::newRow("float32 swapped") << DTYPE_F32_SWAPPED() << int(ST::Float32WordSwap) << 3.25;
    QTest::newRow("int32") << DTYPE_INT32() << int(ST::Int32) << -100000.0;
    QTest::newRow("int32 swapped") << DTYPE_INT32_SWAPPED() << int(ST::Int32WordSwap) << 123456.0;
    QTest::newRow("float64") << DTYPE_F64() << int(ST::Float64) << 3.141592653589793;
    QTest::newRow("float64 reversed") << DTYPE_F64_REVERSED() << int(ST::Float64WordSwap) << -2.0e-3;
}

void TestFieldMonitorModel::simulator_types_read_back()
{
    QFETCH(QString, monitor);
    QFETCH(int, sim);
    QFETCH(double, value);
    // The enum travels through the table as an int and is cast back here to look up the
    // simulator's type key.
    const QString sim_key = slave_sim::data_type_key(static_cast<slave_sim::SimDataType>(sim));
    const bool integer = monitor == DTYPE_INT32() || monitor == DTYPE_INT32_SWAPPED();
    // The integer types are packed from a qint64 and the rest from a double, so the variant holds
    // the kind of number that fits the type.
    const slave_sim::SimValue v = integer ? slave_sim::SimValue(qint64(value)) : slave_sim::SimValue(value);
    const auto words = slave_sim::DataTypeConverter::pack_value(v, sim_key);
    // QVERIFY returns from the test on failure, so the dereference below is reached only when
    // packing produced words.
    QVERIFY(words);
    const DecodedValue d = DataConverter::decode_raw(*words, monitor);
    QVERIFY(d.value);
    // The 32-bit float types are compared as floats, because the decoded value carries only float
    // precision even though it is stored in a double.
    if (monitor == DTYPE_F32() || monitor == DTYPE_F32_SWAPPED())
        QCOMPARE(float(*d.value), float(value));
    else
        QCOMPARE(*d.value, value);
}

// The interval box is a widget and needs an application object, which the main function generated
// here creates. The moc file is included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TestFieldMonitorModel)
#include "test_field_monitor_model.moc"
