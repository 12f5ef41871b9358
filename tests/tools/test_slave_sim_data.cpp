// The simulator's register image, value conversion, value readers and
// preferences file, as tables.

#include "support/window_fixture.h"
#include "tools/slave_sim_convert.h"
#include "tools/slave_sim_datastore.h"
#include "tools/slave_sim_prefs.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <limits>

using namespace orlune;
using namespace orlune::slave_sim;

// Lets a QVector<qint64> travel through QTest's data tables, where addColumn and QFETCH pass each
// cell through Qt's metatype system. The convert_value table keeps its registers in such a column.
Q_DECLARE_METATYPE(QVector<qint64>)
Q_DECLARE_METATYPE(QVector<quint16>)

namespace {
// The converter takes the data type as its text key, so the tables store this text instead of the
// enum value. That also lets a row hold a key no type has, such as "no_such_type".
QString key(SimDataType t) { return data_type_key(t); }
} // namespace

// Each slot named with the suffix _data fills the table for the slot of the same name without it,
// and QTest runs that slot once per row. The slots share the test home and nothing else: every
// datastore here is a local object, so no register value carries over from one row to the next.
class TestSlaveSimData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls initTestCase before the first test slot, and a failed check here ends the run.
    // No slot that reads or writes the preferences file therefore runs without an activated test
    // home.
    void initTestCase() { QVERIFY(_home.activate()); }

    void get_values_cuts_at_table_end_data();
    void get_values_cuts_at_table_end();
    void runs_are_written_whole_or_not_at_all();
    void reset_zeroes_in_place_and_keeps_the_hook();
    void server_reads_report_and_panel_reads_do_not();

    void convert_value_data();
    void convert_value();
    void pack_round_trips_data();
    void pack_round_trips();
    void pack_refuses_what_the_type_cannot_hold_data();
    void pack_refuses_what_the_type_cannot_hold();

    void user_int_data();
    void user_int();
    void user_float_data();
    void user_float();

    void view_settings_acceptance_data();
    void view_settings_acceptance();
    void prefs_file_round_trip_and_damage();

private:
    // Held as a member so that it lives as long as the test object, through all slots, and not
    // just through initTestCase.
    test::TestHome _home;
};

// The expected column is the number of values returned, which may be smaller than the count asked
// for. A read over the end is cut, while a start outside the table gives an empty list.
void TestSlaveSimData::get_values_cuts_at_table_end_data()
{
    QTest::addColumn<int>("fc");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::newRow("fresh holding") << FC_HR << 0 << 3 << 3;
    // The start leaves two registers before the end, so a request for 5 returns 2 and the other
    // three are left out without an error.
    QTest::newRow("last two registers") << FC_HR << NUM_REGS_REG - 2 << 5 << 2;
    QTest::newRow("past the coils") << FC_COIL << NUM_REGS_BIT << 1 << 0;
    QTest::newRow("last coil") << FC_COIL << NUM_REGS_BIT - 1 << 1 << 1;
    QTest::newRow("count 0") << FC_IR << 5 << 0 << 0;
    // A negative start is not clipped to the table. Offsets -1 to 1 would overlap registers 0 and
    // 1, yet the result is empty.
    QTest::newRow("negative start") << FC_IR << -1 << 3 << 0;
    // 7 is none of the four tables, so the lookup itself yields an empty list.
    QTest::newRow("unknown table") << 7 << 0 << 3 << 0;
}

void TestSlaveSimData::get_values_cuts_at_table_end()
{
    QFETCH(int, fc);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, expected);
    SimDatastore ds;
    const QVector<quint16> v = ds.get_values(fc, start, count);
    QCOMPARE(v.size(), expected);
    // A new datastore holds zeros throughout. For the rows that expect no values the loop has
    // nothing to check, and the size comparison above is the whole test.
    for (quint16 x : v)
        QCOMPARE(x, quint16(0));
}

void TestSlaveSimData::runs_are_written_whole_or_not_at_all()
{
    SimDatastore ds;
    // Two values from the last register need one place too many. The run is dropped as a whole, so
    // the first value, which would have fitted, is not stored either and the register still reads
    // 0.
    ds.set_values(FC_HR, NUM_REGS_REG - 1, {1, 2});
    QCOMPARE(ds.get_values(FC_HR, NUM_REGS_REG - 1, 1), QVector<quint16>{0});
    // One register lower the same run ends exactly on the last one and is stored in full.
    ds.set_values(FC_HR, NUM_REGS_REG - 2, {1, 2});
    QCOMPARE(ds.get_values(FC_HR, NUM_REGS_REG - 2, 2), (QVector<quint16>{1, 2}));
    ds.set_value(FC_HR, 10, -1);   // low 16 bits
    QCOMPARE(ds.get_values(FC_HR, 10, 1), QVector<quint16>{65535});
    ds.set_value(FC_COIL, 64999, 5);   // any non-zero is on
    QCOMPARE(ds.get_values(FC_COIL, 64999, 1), QVector<quint16>{1});
    // server_write reports the refusal through its result. The coil table ends at offset 64999, so
    // two coils from there would need offset 65000.
    QVERIFY(!ds.server_write(FC_COIL, 64999, {1, 1}));
    QCOMPARE(ds.get_values(FC_COIL, 64998, 1), QVector<quint16>{0});
}

void TestSlaveSimData::reset_zeroes_in_place_and_keeps_the_hook()
{
    SimDatastore ds;
    int calls = 0;
    // The hook counts its own calls, which makes it visible both whether reset() drops it and
    // which accesses call it.
    ds.set_on_access([&calls] { ++calls; });
    ds.set_server_reading(true);
    ds.set_values(FC_IR, 0, {7, 8});
    ds.set_value(FC_DI, 3, 1);
    ds.reset();
    QCOMPARE(ds.get_values(FC_IR, 0, 2), (QVector<quint16>{0, 0}));
    QCOMPARE(ds.get_values(FC_DI, 3, 1), QVector<quint16>{0});
    // reset() clears the values in the tables but leaves the tracking flag set, so a server that
    // is running keeps reporting after it.
    QVERIFY(ds.server_reading());
    QVector<quint16> out;
    QVERIFY(ds.server_read(FC_IR, 0, 2, &out));
    // The single call comes from server_read. The writes, the reset and the get_values calls
    // before it ran with the hook set and tracking on, and added nothing.
    QCOMPARE(calls, 1);
}

void TestSlaveSimData::server_reads_report_and_panel_reads_do_not()
{
    SimDatastore ds;
    int calls = 0;
    // The hook counts before it throws, so the counter still shows each call although the
    // exception is swallowed by the read.
    ds.set_on_access([&calls] {
        ++calls;
        throw std::runtime_error("hook failure");   // must not change the read
    });
    QVector<quint16> out;
    QVERIFY(ds.server_read(FC_HR, 0, 2, &out));
    QCOMPARE(calls, 0);   // tracking off
    ds.set_server_reading(true);
    ds.set_value(FC_HR, 1, 42);
    QVERIFY(ds.server_read(FC_HR, 0, 2, &out));
    QCOMPARE(out, (QVector<quint16>{0, 42}));
    QCOMPARE(calls, 1);
    QVERIFY(!ds.server_read(FC_COIL, 64999, 2, &out));   // out of range, counted before the check
    QCOMPARE(calls, 2);
    // get_values is the panel's way to read. It returns the same registers as server_read but
    // leaves the counter at 2, so refreshing a view does not look like client traffic.
    QCOMPARE(ds.get_values(FC_HR, 0, 2).size(), 2);
    QCOMPARE(calls, 2);
    // The exceptions thrown by the hook have not switched tracking off.
    QVERIFY(ds.server_reading());
}

// Registers are listed with the highest address first, the order convert_value expects. A 32-bit
// type needs two words and a 64-bit type four; with fewer the result is the no-value text and not
// an error.
void TestSlaveSimData::convert_value_data()
{
    QTest::addColumn<QVector<qint64>>("regs");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    const QString none = no_value_text();
    QTest::newRow("empty") << QVector<qint64>{} << key(SimDataType::Int16) << none;
    QTest::newRow("int32 short") << QVector<qint64>{5} << key(SimDataType::Int32) << none;
    QTest::newRow("float64 short") << QVector<qint64>{1, 2, 3} << key(SimDataType::Float64) << none;
    QTest::newRow("int16 max") << QVector<qint64>{32767} << key(SimDataType::Int16) << "32767";
    // 32768 is 0x8000, the sign bit alone, which reads as -32768 in two's complement.
    QTest::newRow("int16 min") << QVector<qint64>{32768} << key(SimDataType::Int16) << "-32768";
    QTest::newRow("int16 -1") << QVector<qint64>{65535} << key(SimDataType::Int16Alt) << "-1";
    QTest::newRow("uint16") << QVector<qint64>{65535} << key(SimDataType::UInt16) << "65535";
    QTest::newRow("hex") << QVector<qint64>{255} << key(SimDataType::UInt16FormatA) << "0x00FF";
    QTest::newRow("binary") << QVector<qint64>{5} << key(SimDataType::UInt16FormatB) << "0b0000_0000_0000_0101";
    QTest::newRow("int32 -1") << QVector<qint64>{65535, 65535} << key(SimDataType::Int32) << "-1";
    QTest::newRow("int32 swap -1") << QVector<qint64>{65535, 65535} << key(SimDataType::Int32WordSwap) << "-1";
    // registers highest address first: [R1, R0]; Int32 keeps the high word at R0
    QTest::newRow("int32 high word first") << QVector<qint64>{0x86A0, 0x0001} << key(SimDataType::Int32) << "100000";
    // 100000 is 0x000186A0, so its high word is 0x0001 and its low word 0x86A0. The swapped type
    // takes the high word from R1, which stands first in the list, so the two words change places
    // against the row before.
    QTest::newRow("int32 low word first") << QVector<qint64>{0x0001, 0x86A0} << key(SimDataType::Int32WordSwap) << "100000";
    QTest::newRow("float32 zero") << QVector<qint64>{0, 0} << key(SimDataType::Float32) << "0";
    // 1.5 as a 32-bit float is 0x3FC00000. The high word 0x3FC0 belongs to R0 and therefore stands
    // last.
    QTest::newRow("float32 1.5") << QVector<qint64>{0x0000, 0x3FC0} << key(SimDataType::Float32) << "1.5";
    QTest::newRow("float64 zero") << QVector<qint64>{0, 0, 0, 0} << key(SimDataType::Float64WordSwap) << "0";
    // An unknown key falls back to an unsigned 16-bit reading of the low bits: 70000 - 65536 =
    // 4464.
    QTest::newRow("unknown key") << QVector<qint64>{70000} << "no_such_type" << "4464";
    // A two-word type does not wrap a word above 65535 as the row before does; it gives an error
    // text. The comparison is exact, so the text really ends after 22 characters, in the middle of
    // a word.
    QTest::newRow("word out of range") << QVector<qint64>{70000, 0} << key(SimDataType::Int32) << "error: word out of ran";
}

void TestSlaveSimData::convert_value()
{
    QFETCH(QVector<qint64>, regs);
    QFETCH(QString, type);
    QFETCH(QString, text);
    QCOMPARE(DataTypeConverter::convert_value(regs, type), text);
}

// Each value is packed to registers and converted back to text. The words column fixes how many
// registers the type takes, and the text shows what survived: 3.9 comes back as 3 for an integer
// type, and 70000 wraps to 4464 in 16 bits.
void TestSlaveSimData::pack_round_trips_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::newRow("int32 100000") << key(SimDataType::Int32) << 100000.0 << "100000" << 2;
    QTest::newRow("int32 swap -100000") << key(SimDataType::Int32WordSwap) << -100000.0 << "-100000" << 2;
    QTest::newRow("int32 cuts 3.9") << key(SimDataType::Int32) << 3.9 << "3" << 2;
    QTest::newRow("float32 1.5") << key(SimDataType::Float32) << 1.5 << "1.5" << 2;
    QTest::newRow("float32 swap 0.1") << key(SimDataType::Float32WordSwap) << 0.1 << "0.1" << 2;
    QTest::newRow("float64 swap 1.5") << key(SimDataType::Float64WordSwap) << 1.5 << "1.5" << 4;
    // 1e39 lies above the largest 32-bit float, about 3.4e38, but fits a 64-bit one. The refusal
    // table has the same number for Float32.
    QTest::newRow("float64 1e39") << key(SimDataType::Float64) << 1e39 << "1e+39" << 4;
    QTest::newRow("int16 -1") << key(SimDataType::Int16) << -1.0 << "-1" << 1;
    QTest::newRow("unsigned 70000 wraps") << key(SimDataType::UInt16) << 70000.0 << "4464" << 1;
}

void TestSlaveSimData::pack_round_trips()
{
    QFETCH(QString, type);
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(int, words);
    // Float types get the value as a double and integer types as a qint64, so both kinds of
    // SimValue pass through pack_value.
    const SimValue v = is_float_key(type) ? SimValue(value) : SimValue(qint64(value));
    // A value with a fraction goes in as a double even for an integer type. Cast to qint64 first,
    // 3.9 would already be 3 here and pack_value's own cut would go untested.
    const auto packed = DataTypeConverter::pack_value(std::trunc(value) == value ? v : SimValue(value), type);
    QVERIFY(packed);
    QCOMPARE(packed->size(), words);
    // pack_value returns the words in address order, lowest first, while convert_value wants the
    // highest first. Without the reversal, Int32 would read its two words the wrong way round.
    QVector<quint16> reversed(packed->rbegin(), packed->rend());
    QCOMPARE(DataTypeConverter::convert_value(reversed, type), text);
}

void TestSlaveSimData::pack_refuses_what_the_type_cannot_hold_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("value");
    // 2147483648 is 2^31, one more than the largest signed 32-bit value. Here the type refuses,
    // whereas the unsigned 16-bit type in the round-trip table wraps.
    QTest::newRow("int32 above range") << key(SimDataType::Int32WordSwap) << 2147483648.0;
    QTest::newRow("float32 1e39") << key(SimDataType::Float32) << 1e39;
    QTest::newRow("int16 nan") << key(SimDataType::Int16) << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("int32 inf") << key(SimDataType::Int32) << std::numeric_limits<double>::infinity();
}

void TestSlaveSimData::pack_refuses_what_the_type_cannot_hold()
{
    QFETCH(QString, type);
    QFETCH(double, value);
    QString error;
    // A refusal is an empty result together with a reason in the error text, and both halves are
    // checked.
    QVERIFY(!DataTypeConverter::pack_value(SimValue(value), type, &error));
    QVERIFY(!error.isEmpty());
}

// The rules are those of an integer literal with a base prefix: single underscores between digits
// or after the prefix, and no leading zeros unless the number is zero. Rows with ok false carry 0
// as a filler that is not compared.
void TestSlaveSimData::user_int_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("decimal") << " 12 " << true << qint64(12);
    QTest::newRow("hex") << "0x1F" << true << qint64(31);
    QTest::newRow("binary") << "0b101" << true << qint64(5);
    QTest::newRow("octal") << "0o17" << true << qint64(15);
    QTest::newRow("underscores") << "1_000" << true << qint64(1000);
    QTest::newRow("underscore after prefix") << "0x_ff" << true << qint64(255);
    QTest::newRow("negative") << "-5" << true << qint64(-5);
    QTest::newRow("zeros") << "00" << true << qint64(0);
    // Forty digits do not fit 64 bits. The reader accepts the text and returns the largest qint64,
    // so a caller that needs a smaller range has to check it afterwards.
    QTest::newRow("huge saturates") << "1234567890123456789012345678901234567890" << true
                                    << std::numeric_limits<qint64>::max();
    QTest::newRow("leading zero") << "007" << false << qint64(0);
    QTest::newRow("fraction") << "1.5" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("double underscore") << "1__0" << false << qint64(0);
    QTest::newRow("trailing underscore") << "10_" << false << qint64(0);
    QTest::newRow("inner space") << "1 0" << false << qint64(0);
    QTest::newRow("bad hex digit") << "0xG" << false << qint64(0);
}

void TestSlaveSimData::user_int()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    const auto v = parse_user_int(text);
    QCOMPARE(bool(v), ok);
    if (ok)
        QCOMPARE(*v, value);
}

void TestSlaveSimData::user_float_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("negative") << "-0.5" << true << -0.5;
    QTest::newRow("point only") << ".5" << true << 0.5;
    QTest::newRow("underscores") << "1_000.5" << true << 1000.5;
    // A number too large for a double is accepted as infinity, and one too small as 0, so a parsed
    // result is not necessarily finite.
    QTest::newRow("overflow") << "1e999" << true << inf;
    QTest::newRow("underflow") << "1e-999" << true << 0.0;
    QTest::newRow("inf word") << "-Infinity" << true << -inf;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void TestSlaveSimData::user_float()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto v = parse_user_float(text);
    QCOMPARE(bool(v), ok);
    if (ok)
        QCOMPARE(*v, value);
    // NaN is not equal to itself, so it is checked with isnan instead of a table row. The
    // condition ties this extra check to a single row.
    if (text == "1e3")
        QVERIFY(std::isnan(*parse_user_float("nan")));
}

// An entry is [address, length, type]. Address 0 is refused and 65000 accepted for the coils, so
// view addresses count from 1 although coil offsets in the datastore run from 0 to 64999. Only the
// start is held against the table: 10 points from 65000 pass, although they reach beyond the end.
void TestSlaveSimData::view_settings_acceptance_data()
{
    QTest::addColumn<int>("fc");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("coils at the last address") << FC_COIL << R"([65000, 1, "int32"])" << true;
    QTest::newRow("coils one past") << FC_COIL << R"([65001, 1, "int32"])" << false;
    QTest::newRow("holding beyond the bit bound") << FC_HR << R"([65001, 1, "int32"])" << true;
    QTest::newRow("holding length 128000") << FC_HR << R"([1, 128000, "int32"])" << true;
    QTest::newRow("holding length 128001") << FC_HR << R"([1, 128001, "int32"])" << false;
    QTest::newRow("view past the end") << FC_DI << R"([65000, 10, "int32"])" << true;
    QTest::newRow("address 0") << FC_COIL << R"([0, 10, "int32"])" << false;
    QTest::newRow("length 0") << FC_IR << R"([1, 0, "int32"])" << false;
    QTest::newRow("two elements") << FC_IR << R"([1, 10])" << false;
    QTest::newRow("four elements") << FC_IR << R"([1, 10, "int32", 1])" << false;
    // 10.0 is a JSON float. The reader goes by the JSON type, so even a float with a whole value
    // is refused as a length.
    QTest::newRow("float length") << FC_IR << R"([1, 10.0, "int32"])" << false;
    QTest::newRow("address as text") << FC_IR << R"(["1", 10, "int32"])" << false;
    QTest::newRow("type not a text") << FC_IR << R"([1, 10, 5])" << false;
    QTest::newRow("unknown type kept") << FC_IR << R"([3, 4, "no_such_type"])" << true;
}

void TestSlaveSimData::view_settings_acceptance()
{
    QFETCH(int, fc);
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    SimLinkParams prefs = SimLinkParams::object();
    SimLinkParams views = SimLinkParams::object();
    views[std::to_string(fc)] = SimLinkParams::parse(entry.toStdString());
    // A second table gets a good entry, which shows that one bad entry costs just its own table
    // its settings. The choice keeps the two keys different for every row.
    const int other = fc == FC_COIL ? FC_HR : FC_COIL;
    views[std::to_string(other)] = SimLinkParams::array({7, 3, "float32"});
    prefs[PREFS_VIEWS_MEMBER().toStdString()] = views;
    const auto settings = view_settings_from_prefs(prefs);
    // All four tables are present in the result although the preferences name two; the others hold
    // defaults.
    QCOMPARE(settings.size(), 4);
    const auto parsed = SimLinkParams::parse(entry.toStdString());
    if (accepted)
        QCOMPARE(settings[fc], (FcViewSettings{parsed[0].get<int>(), parsed[1].get<int>(),
                                               QString::fromStdString(parsed[2].get<std::string>())}));
    else
        QCOMPARE(settings[fc], default_view_settings());
    QCOMPARE(settings[other], (FcViewSettings{7, 3, QStringLiteral("float32")}));   // untouched by the bad entry
}

void TestSlaveSimData::prefs_file_round_trip_and_damage()
{
    const QString path = _get_sim_prefs_file();
    QVERIFY(!path.isEmpty());
    QVERIFY(path.endsWith("slave_simulator.json"));
    // Removes what an earlier run may have left, so the next load meets a missing file, which
    // counts as empty preferences.
    QFile::remove(path);
    QVERIFY(_load_sim_prefs().empty());

    SimLinkParams link = SimLinkParams::object();
    link["mode"] = "tcp";
    link["tcp_port"] = 1502;
    // An empty object yields the defaults for all four tables. Changing one of them gives a map
    // that can be compared as a whole after the round trip.
    QMap<int, FcViewSettings> views = view_settings_from_prefs(SimLinkParams::object());
    views[FC_HR] = FcViewSettings{100000, 20, key(SimDataType::Float32)};
    _save_sim_prefs(prefs_record(link, views));
    const SimLinkParams back = _load_sim_prefs();
    QVERIFY(link_params_from_prefs(back) == link);
    QCOMPARE(view_settings_from_prefs(back), views);
    // written with an indent of 2, link first, tables "1" to "4" in order
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    f.close();
    QVERIFY(text.startsWith("{\n  \"link\": {"));
    QVERIFY(text.indexOf("\"1\"") < text.indexOf("\"2\"") && text.indexOf("\"3\"") < text.indexOf("\"4\""));

    // Each damaged file starts the simulator on its defaults, the log names
    // the file and the reason, and a copy beside it keeps what it held (the
    // next save replaces the file itself).
    const QList<QPair<QByteArray, QString>> damaged_files{
        {"[1, 2]", "not hold a JSON object"},
        {"{\"link\": {\"mo", "not valid JSON"},
        {"\xff\xfe", "not valid JSON"},
        {"{\"link\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}", "nested deeper than 64"},
        {"{\"x\": \"" + QByteArray(1100 * 1024, 'a') + "\"}", "larger than 1 MB"},
    };
    // The files differ in how they fail. The bracket file has about 200000 bytes and so stays
    // under the size limit and fails on depth, while the last one, with 1100 * 1024 = 1126400
    // letters, is over 1 MB.
    for (const auto &[damaged, reason] : damaged_files) {
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        f.close();
        const QString copy = path + ".bad";
        // A copy left by the previous round would hide a load that makes none.
        QFile::remove(copy);
        // Has to be registered before the load that logs it. QTest also fails the test if the
        // message does not come, so this line is the check that the log names the file, the reason
        // and the copy, in that order.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(QDir::toNativeSeparators(path))
                                                              + ".*" + reason + ".*kept as "
                                                              + QRegularExpression::escape(QDir::toNativeSeparators(copy))));
        QVERIFY(_load_sim_prefs().empty());
        QFile kept(copy);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy must match byte for byte, including the bytes that are no valid UTF-8.
        QCOMPARE(kept.readAll(), damaged);
    }
    QFile::remove(path + ".bad");
    // a member of the wrong kind counts as absent
    const auto odd = SimLinkParams::parse(R"({"link": [1], "table_views": [1]})");
    QVERIFY(link_params_from_prefs(odd).empty());
    QCOMPARE(view_settings_from_prefs(odd)[FC_DI], default_view_settings());
}

QTEST_GUILESS_MAIN(TestSlaveSimData)
#include "test_slave_sim_data.moc"
