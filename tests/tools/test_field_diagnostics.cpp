// Field diagnostics without a link: address scopes, the kernel tables, the
// conflict tracker, exception advice, the event's CSV row and export, and
// the manager's buffer, drop counts, probe cache and log records.

#include "core/csv.h"
#include "modbus/modbus_result.h"
#include "platform/net_tables.h"
#include "tools/field_diagnostics.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <spdlog/logger.h>

using namespace orlune;
using namespace orlune::fdiag;

namespace {

// The tests call the diagnostics functions and a FieldDiagnosticsManager directly and compare what
// they return, keep in memory or write to disk. Slots ending in _data supply rows to the slot of
// the same name, which runs once per row; the others walk through one scenario in which the order
// of calls matters. Scenarios about drops, caching and conflicts use ProbedManager, whose fake
// probes and settable clock stand in for the network and the time. Log text is read back through
// this helper, which turns a file that cannot be opened into an empty string.
QString read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Leaves every optional field unset. The CSV rows for an absent MAC, latency, warning or block
// detail rely on that, so filling one in here would break them.
DiagnosticEvent base_event()
{
    return DiagnosticEvent("2026-01-02 03:04:05.006", 0, "Boiler", "10.0.0.5:502", MODE_MODBUS_TCP(), 3,
                           "Timeout", "ERROR", "no answer", "check cable");
}

// A manager logging into its own folder, with probes that count their calls.
struct ProbedManager {
    // Declared before mgr because mgr is built from dir.path() and members are built in
    // declaration order. Destruction runs the other way, so the manager is gone before its folder
    // is removed.
    QTemporaryDir dir;
    FieldDiagnosticsManager mgr{dir.path()};
    int mac_calls = 0;
    int host_calls = 0;
    // Fake time in seconds. The clock probe reads it at each call, so a test moves time forward by
    // adding to it.
    double now = 1000.0;
    // An address that is missing from a map stands for a device whose probe finds nothing.
    QHash<QString, QString> macs;
    QHash<QString, QString> hosts;

    ProbedManager()
    {
        // The lambdas capture `this`, so the object has to stay where it was built while the
        // manager can still call them.
        FieldDiagnosticsManager::Probes p;
        p.mac = [this](const QString &ip) -> std::optional<QString> {
            // Counted before the lookup, so a probe that finds nothing counts too.
            ++mac_calls;
            return macs.contains(ip) ? std::optional<QString>(macs.value(ip)) : std::nullopt;
        };
        p.hostname = [this](const QString &ip, double timeout) -> std::optional<QString> {
            ++host_calls;
            // The manager is expected to pass 0.2. Any other value comes back as an odd host name,
            // which makes the host name comparisons in the tests fail.
            if (timeout != 0.2)
                return QStringLiteral("wrong-timeout");
            return hosts.contains(ip) ? std::optional<QString>(hosts.value(ip)) : std::nullopt;
        };
        p.wall_clock = [this] { return now; };
        mgr.set_probes(p);
    }
    DiagnosticEvent fail(int ch, const QString &mode, const QString &ip = QString(),
                         const QString &endpoint = QStringLiteral("x"))
    {
        // With an empty ip the manager has to work out the address from the endpoint text, which
        // the endpoint test below depends on.
        return mgr.record_error(ch, "tag", endpoint, mode, 1, "Timeout", "cause", "advice", "raw", QString(),
                                std::nullopt, 12.5, ip);
    }
    QString log() { return read_all(mgr.log_file_path()); }
};

} // namespace


// QTest pairs a slot with its rows by name, so scope_classes needs scope_classes_data; rename both
// together. The class has no members, so no state passes from one slot to the next.
class TestFieldDiagnostics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scope_classes_data();
    void scope_classes();
    void routing_hop_of_the_local_host();
    void route_table_data();
    void route_table();
    void arp_table();
    void mac_probe_without_a_network();
    void vendor_lookup_data();
    void vendor_lookup();
    void tracker_warnings_data();
    void tracker_warnings();
    void exception_code_data();
    void exception_code();
    void exception_code_from_a_result();
    void exception_advice_data();
    void exception_advice();
    void csv_cells_data();
    void csv_cells();
    void export_file();
    void export_to_a_missing_folder();
    void info_events_and_the_buffer_cap();
    void log_switch_and_details();
    void drop_counts();
    void probe_cache_and_conflicts();
    void probe_address_from_the_endpoint_data();
    void probe_address_from_the_endpoint();
    void error_record_lines();
    void log_setup_failure();
};

void TestFieldDiagnostics::scope_classes_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("scope");
    const QString L = SCOPE_LOOPBACK(), P = SCOPE_PRIVATE(), U = SCOPE_PUBLIC();
    for (const auto &[ip, scope] : std::initializer_list<std::pair<const char *, QString>>{
             {"127.0.0.5", L}, {"::1", L}, {"", L}, {"LocalHost", L}, {"127.0.0.1", L},
             {"::ffff:127.0.0.1", P}, {"10.1.2.3", P}, {"172.31.255.254", P}, {"192.168.0.10", P},
             {"169.254.7.7", P}, {"0.0.0.0", P}, {"255.255.255.255", P}, {"fe80::1", P}, {"fd12::5", P},
             {"::ffff:192.168.1.1", P}, {"fe80::1%eth0", P}, {"2001:db8::1", P}, {"192.0.2.200", P},
             {"172.32.0.1", U}, {"100.64.0.1", U}, {"224.0.0.1", U}, {"11.0.0.1", U}, {"::ffff:11.0.0.1", U},
             {"2a00:1450::1", U}, {"192.168.01.1", U}, {"10.0.0.256", U}, {"10.0.0.1/24", U}, {" 10.0.0.1", U},
             {"fe80::1%", U}, {"fe80::1%a%b", U}, {"::", P}, {"1::", U}, {"1:2:3:4:5:6:11.0.0.1", U},
             {"::1.2.3.04", U}, {"12345::1", U}, {"plc.example", U}, {"1::2::3", U}, {"10.0.0", U}, {"1:2:3:4:5:6:7:8:9", U}}) {
        // The address doubles as the row name, so the empty one needs a readable name of its own.
        QTest::newRow(*ip ? ip : "(empty)") << QString::fromLatin1(ip) << scope;
    }
}

void TestFieldDiagnostics::scope_classes()
{
    QFETCH(QString, ip);
    QFETCH(QString, scope);
    QCOMPARE(classify_ip_scope(ip), scope);
}

void TestFieldDiagnostics::routing_hop_of_the_local_host()
{
    for (const QString &host : {QString(), QStringLiteral("LOCALHOST"), QStringLiteral("127.0.0.1")}) {
        const auto [gw, local] = get_routing_hop(host);
        QCOMPARE(gw, std::optional<QString>(LOOPBACK_HOST_2()));
        QCOMPARE(local, std::optional<QString>(LOOPBACK_HOST_2()));
    }
}

void TestFieldDiagnostics::route_table_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("gateway");   // empty: no route
    QTest::addColumn<QString>("iface");
    QTest::newRow("on-link subnet") << "192.168.1.20" << "0.0.0.0" << "eth0";
    QTest::newRow("longer prefix wins") << "10.8.1.2" << "10.8.0.254" << "tun0";
    QTest::newRow("lower metric among equals") << "172.16.5.5" << "192.168.1.2" << "eth0";
    QTest::newRow("default route") << "8.8.8.8" << "192.168.1.1" << "eth0";
}

void TestFieldDiagnostics::route_table()
{
    QFETCH(QString, ip);
    QFETCH(QString, gateway);
    QFETCH(QString, iface);
    // Little-endian words as /proc/net/route writes them; one route is down.
    const QString table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "eth0\t0000000A\t0101A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
        "tun0\t0000080A\tFE00080A\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "eth0\t000010AC\t0201A8C0\t0003\t0\t0\t10\t0000F0FF\t0\t0\t0\n"
        "wlan0\t000010AC\t0301A8C0\t0003\t0\t0\t50\t0000F0FF\t0\t0\t0\n"
        "eth1\t000008AC\t0901A8C0\t0002\t0\t0\t0\t0000FFFF\t0\t0\t0\n";
    const auto ip_value = parse_ipv4_strict(ip);
    QVERIFY(ip_value);
    const auto hop = route_table_lookup(table, *ip_value);
    QVERIFY(hop);
    QCOMPARE(ipv4_text(hop->gateway), gateway);
    QCOMPARE(hop->interface_name, iface);
}

void TestFieldDiagnostics::arp_table()
{
    const QString table = "IP address       HW type     Flags       HW address            Mask     Device\n"
                          "192.168.1.1      0x1         0x2         f0:9f:c2:aa:bb:cc     *        eth0\n"
                          "192.168.1.7      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
                          "192.168.1.70     0x1         0x6         00:30:de:01:02:03     *        eth0\n";
    QCOMPARE(arp_table_lookup(table, *parse_ipv4_strict("192.168.1.1")), std::optional<QString>("f0:9f:c2:aa:bb:cc"));
    // Flags 0x6 still contain the 0x2 bit that marks a complete entry, so the comparison has to
    // test the bit and not the whole value.
    QCOMPARE(arp_table_lookup(table, *parse_ipv4_strict("192.168.1.70")), std::optional<QString>("00:30:de:01:02:03"));
    QCOMPARE(arp_table_lookup(table, *parse_ipv4_strict("192.168.1.7")), std::nullopt);   // incomplete
    QCOMPARE(arp_table_lookup(table, *parse_ipv4_strict("192.168.1.2")), std::nullopt);
}

void TestFieldDiagnostics::mac_probe_without_a_network()
{
    QCOMPARE(resolve_mac_address(QString()), std::optional<QString>(LOCALHOST_MAC()));
    QCOMPARE(resolve_mac_address("LocalHost"), std::optional<QString>(LOCALHOST_MAC()));
    QCOMPARE(resolve_mac_address("127.0.0.1"), std::optional<QString>(LOCALHOST_MAC()));
    // Text that is no address and an IPv6 address both give no MAC.
    QCOMPARE(resolve_mac_address("abc"), std::nullopt);
    QCOMPARE(resolve_mac_address("fe80::1"), std::nullopt);
    QCOMPARE(resolve_mac_address("127.0.0.9"), std::nullopt);
    QCOMPARE(resolve_hostname(QString(), 5.0), std::nullopt);
}

void TestFieldDiagnostics::vendor_lookup_data()
{
    QTest::addColumn<QString>("mac");   // "(none)": absent
    QTest::addColumn<QString>("vendor");
    QTest::newRow("absent") << "(none)" << NO_MAC_VENDOR();
    QTest::newRow("empty") << "" << NO_MAC_VENDOR();
    QTest::newRow("local host") << LOCALHOST_MAC() << NO_MAC_VENDOR();
    // The expected text comes from the vendor table itself, so rewording a vendor there does not
    // break the test. The table's keys are upper case, so the lookup has to convert the MAC first.
    QTest::newRow("lower case") << "00:30:de:01:02:03" << OUI_VENDORS().value("00:30:DE");
    QTest::newRow("upper case") << "00:30:DE:01:02:03" << OUI_VENDORS().value("00:30:DE");
    // A first octet of 02 marks a locally administered address, which carries no vendor's assigned
    // prefix.
    QTest::newRow("unlisted") << "02:00:00:00:00:01" << UNKNOWN_VENDOR();
    // Eight characters are exactly one prefix, so a text without the device half still finds its
    // vendor.
    QTest::newRow("short text looked up whole") << "00:30:de" << OUI_VENDORS().value("00:30:DE");
}

void TestFieldDiagnostics::vendor_lookup()
{
    QFETCH(QString, mac);
    QFETCH(QString, vendor);
    // value() returns an empty string for a key the table lacks. Without this check, a removed
    // 00:30:DE entry would leave the rows expecting an empty vendor.
    QVERIFY(!vendor.isEmpty());
    QCOMPARE(lookup_mac_vendor(mac == "(none)" ? std::nullopt : std::optional<QString>(mac)), vendor);
    // Pins the size of the table: adding or removing a vendor means changing this number as well.
    QCOMPARE(OUI_VENDORS().size(), 41);
}

void TestFieldDiagnostics::tracker_warnings_data()
{
    // Each step "ip|mac|host" ("-" for absent); counts: warnings per step;
    // last: texts the last step's warnings hold, in this order.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QStringList>("last");
    QTest::newRow("first and same MAC") << QStringList{"10.0.0.5|aa:01|-", "10.0.0.5|aa:01|-"} << QList<int>{0, 0}
                                        << QStringList{};
    QTest::newRow("MAC change, old then new") << QStringList{"10.0.0.5|aa:01|-", "10.0.0.5|aa:02|-"}
                                              << QList<int>{0, 1} << QStringList{"10.0.0.5", "aa:01", "aa:02"};
    // A warning also stores the new MAC. That is why the third step, aa:02 again, is silent, and
    // the return to aa:01 warns with aa:02 as the old value.
    QTest::newRow("back to the old MAC warns swapped")
        << QStringList{"10.0.0.5|aa:01|-", "10.0.0.5|aa:02|-", "10.0.0.5|aa:02|-", "10.0.0.5|aa:01|-"}
        << QList<int>{0, 1, 0, 1} << QStringList{"aa:02", "aa:01"};
    // An empty, absent or local host MAC neither warns nor replaces the stored one, so the last
    // aa:01 still matches the first.
    QTest::newRow("unusable MACs are not stored")
        << QStringList{"10.0.0.5|aa:01|-", "10.0.0.5||-", "10.0.0.5|-|-", "10.0.0.5|" + LOCALHOST_MAC() + "|-",
                       "10.0.0.5|aa:01|-"}
        << QList<int>{0, 0, 0, 0, 0} << QStringList{};
    // MACs are compared with their letter case, unlike the host names in the next row.
    QTest::newRow("MAC case counts") << QStringList{"10.0.0.5|aa:01|-", "10.0.0.5|AA:01|-"} << QList<int>{0, 1}
                                     << QStringList{"aa:01", "AA:01"};
    // Names are trimmed and compared without regard to case, so " plc-7 " and "PLC-7" are one
    // name. The warning shows the current spelling and the address that used the name before.
    QTest::newRow("host name claimed twice") << QStringList{"10.0.0.5|-| plc-7 ", "10.0.0.6|-|PLC-7"}
                                             << QList<int>{0, 1} << QStringList{"PLC-7", "10.0.0.5"};
    QTest::newRow("three addresses, plain text order")
        << QStringList{"10.0.0.9|-|pump", "10.0.0.10|-|pump", "10.0.0.2|-|pump", "10.0.0.9|-|pump"}
        << QList<int>{0, 1, 1, 1} << QStringList{"10.0.0.10, 10.0.0.2"};
    QTest::newRow("same address repeats") << QStringList{"10.0.0.5|-|plc", "10.0.0.5|-|plc", "10.0.0.5|-|plc"}
                                          << QList<int>{0, 0, 0} << QStringList{};
    // Blank names, localhost and unknown are ignored in any letter case, since unrelated devices
    // can share them.
    QTest::newRow("ignored host names") << QStringList{"10.0.0.5|-|  ", "10.0.0.6|-|  ", "10.0.0.5|-|localhost",
                                                       "10.0.0.6|-|LocalHost", "10.0.0.7|-|unknown",
                                                       "10.0.0.8|-|Unknown"}
                                        << QList<int>{0, 0, 0, 0, 0, 0} << QStringList{};
    QTest::newRow("renamed address stays under the old name")
        << QStringList{"10.0.0.5|-|old", "10.0.0.5|-|new", "10.0.0.6|-|old"} << QList<int>{0, 0, 1}
        << QStringList{"10.0.0.5"};
    // The third step raises both kinds of warning at once. The order of the texts requires the MAC
    // change to come first.
    QTest::newRow("MAC change before name conflict")
        << QStringList{"10.0.0.5|aa:01|plc", "10.0.0.6|bb:01|plc", "10.0.0.6|bb:02|plc"} << QList<int>{0, 1, 2}
        << QStringList{"bb:01", "bb:02", "plc", "10.0.0.5"};
}

void TestFieldDiagnostics::tracker_warnings()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, counts);
    QFETCH(QStringList, last);
    // One tracker serves all steps of a row, because each step is judged against what the earlier
    // ones stored.
    NetworkConflictTracker tracker;
    QStringList warnings;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QStringList p = steps[i].split('|');
        // Only "-" becomes an absent value. Nothing between two bars stays a present but empty
        // string, which is a separate case for the tracker.
        const auto opt = [](const QString &v) { return v == "-" ? std::nullopt : std::optional<QString>(v); };
        warnings = tracker.check_and_update(p[0], opt(p[1]), opt(p[2]));
        // Each step needs its own entry in counts, so both lists in a row must have the same
        // length.
        QVERIFY2(warnings.size() == counts[i], qPrintable(QStringLiteral("step %1: %2").arg(i).arg(warnings.join(" / "))));
    }
    const QString joined = warnings.join(" / ");
    qsizetype at = 0;
    for (const QString &t : last) {
        // The search goes on behind the previous hit, so the texts must appear in the listed
        // order: "aa:02" then "aa:01" fails if the warning names them the other way round.
        const qsizetype found = joined.indexOf(t, at);
        QVERIFY2(found >= 0, qPrintable(t + " in " + joined));
        at = found + t.size();
    }
}

void TestFieldDiagnostics::exception_code_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");   // -1: none
    // Takes the text from describe() instead of a literal, so a change in the client's wording
    // that the parser cannot read shows up here.
    QTest::newRow("our own client's words") << ModbusResult::exception(2).describe() << 2;
    QTest::newRow("first pattern hex") << "Exception code 0x0B from gateway" << 11;
    QTest::newRow("first pattern upper-case hex prefix") << "exception 0X0A" << 10;
    QTest::newRow("second pattern, any case") << "EXC_CODE=3" << 3;
    QTest::newRow("zero returned unchanged") << "Modbus exception 0" << 0;
    // A captured number is returned without a check against 1 to 12: 0x20 gives 32.
    QTest::newRow("above 12 unchanged") << "exception code 0x20" << 32;
    // The number does not fit an int, so the capture is dropped and the words "illegal data value"
    // give 3.
    QTest::newRow("capture too large, keywords decide") << "exception 99999999999999 illegal data value" << 3;
    QTest::newRow("keyword") << "reply: Illegal Data Address" << 2;
    // The text holds the keywords of both 4 and 11. The gateway code has to win, so the order in
    // which keywords are tried matters.
    QTest::newRow("keywords of 4 and 11 give 11") << "server device failure / gateway target device failed" << 11;
    QTest::newRow("hex keyword") << "got 0x06 back" << 6;
    // "Negative Acknowledge" contains "acknowledge", so 7 must be tried before 5 or it would never
    // be found.
    QTest::newRow("negative acknowledge before acknowledge") << "Negative Acknowledge" << 7;
    QTest::newRow("acknowledge") << "acknowledge received" << 5;
    // A number after "error" alone must not be read as an exception code.
    QTest::newRow("socket error numbers are no exception") << "Connection refused (error 111)" << -1;
    QTest::newRow("time-out") << ModbusResult::timeout().describe() << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestFieldDiagnostics::exception_code()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QCOMPARE(parse_modbus_exception_code(text), code < 0 ? std::nullopt : std::optional<int>(code));
}

void TestFieldDiagnostics::exception_code_from_a_result()
{
    // The cast selects the overload that takes a pointer; a null result gives no code.
    QCOMPARE(parse_modbus_exception_code(static_cast<const ModbusResult *>(nullptr)), std::nullopt);
    // The result's own code wins over a keyword of another code in its text.
    ModbusResult r = ModbusResult::exception(2);
    r.message = QStringLiteral("gateway path unavailable");
    QCOMPARE(parse_modbus_exception_code(r), std::optional<int>(2));
    // No code of its own: judged by its text.
    QCOMPARE(parse_modbus_exception_code(ModbusResult::bad_response("Illegal function")), std::optional<int>(1));
    QCOMPARE(parse_modbus_exception_code(ModbusResult::link_failure("Connection refused")), std::nullopt);
}

void TestFieldDiagnostics::exception_advice_data()
{
    QTest::addColumn<int>("code");        // -1: none
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QStringList>("in_cause");
    QTest::addColumn<QStringList>("in_advice");
    // endpoint "gw:502", device 17, register 40, type 4, count 6
    QTest::newRow("1 names the register type") << 1 << "" << QStringList{"17", "type 4"} << QStringList{};
    QTest::newRow("2 names the address") << 2 << "" << QStringList{"17", "40"} << QStringList{};
    // The blank after the 6 keeps it from matching inside a longer number such as 60.
    QTest::newRow("3 names the count") << 3 << "" << QStringList{"17", "6 "} << QStringList{};
    for (int c = 4; c <= 9; ++c)
        QTest::newRow(qPrintable(QString::number(c))) << c << "" << QStringList{"17"} << QStringList{};
    QTest::newRow("10 names the endpoint") << 10 << "" << QStringList{"gw:502"} << QStringList{};
    QTest::newRow("11 endpoint and device") << 11 << "" << QStringList{"gw:502", "17"} << QStringList{"17"};
    QTest::newRow("12 endpoint, advice the device") << 12 << "" << QStringList{"gw:502"} << QStringList{"17"};
    QTest::newRow("none with raw text") << -1 << "strange reply" << QStringList{"strange reply"} << QStringList{};
    // With neither a known code nor raw text, the cause has to state the number itself so that the
    // reader has something to go on.
    QTest::newRow("0 without raw text") << 0 << "" << QStringList{"code 0"} << QStringList{};
    QTest::newRow("99 with raw text") << 99 << "raw 99" << QStringList{"raw 99"} << QStringList{};
}

void TestFieldDiagnostics::exception_advice()
{
    QFETCH(int, code);
    QFETCH(QString, raw);
    QFETCH(QStringList, in_cause);
    QFETCH(QStringList, in_advice);
    // The -1 of the data rows becomes an absent code, while 0 stays a present one.
    const auto exc = code < 0 ? std::nullopt : std::optional<int>(code);
    const ModbusDiagnosis d = format_modbus_exception_diagnosis(exc, "gw:502", 17, 40, 4, 6, raw);
    QVERIFY(!d.category.isEmpty() && !d.root_cause.isEmpty() && !d.advice.isEmpty());
    for (const QString &t : in_cause)
        QVERIFY2(d.root_cause.contains(t, Qt::CaseInsensitive), qPrintable(d.root_cause));
    for (const QString &t : in_advice)
        QVERIFY2(d.advice.contains(t), qPrintable(d.advice));
    // Codes 1-12 each have their own category; every other code shares the generic one.
    const QString generic = format_modbus_exception_diagnosis(std::nullopt, "", 1).category;
    // There is a row for each code from 1 to 12, so over all rows every pair of categories is
    // compared.
    if (code >= 1 && code <= 12) {
        QVERIFY(d.category != generic);
        for (int other = 1; other <= 12; ++other)
            if (other != code)
                QVERIFY(format_modbus_exception_diagnosis(other, "", 1).category != d.category);
    } else {
        // The rows without a code and those with 0 and 99 end here.
        QCOMPARE(d.category, generic);
    }
}

void TestFieldDiagnostics::csv_cells_data()
{
    QTest::addColumn<DiagnosticEvent>("event");
    QTest::addColumn<int>("cell");   // 1-based, as the columns count
    QTest::addColumn<QString>("text");
    const QString PH = PLACEHOLDER();
    // Each row stores a copy of the event. The variants below are copies too, so a change to one
    // leaves the rows already added as they were.
    DiagnosticEvent e = base_event();
    QTest::newRow("time as held") << e << 1 << "2026-01-02 03:04:05.006";
    QTest::newRow("index 0 is channel 1") << e << 2 << channel_label(1);
    DiagnosticEvent info = e;
    // Index 0 is a real channel, so "no channel" is -1 and a test for zero would hide channel 1.
    info.channel_index = -1;
    info.device_id = 0;
    QTest::newRow("no channel") << info << 2 << PH;
    QTest::newRow("device 0") << info << 5 << PH;
    DiagnosticEvent span = e;
    // The index is -1 as well, which alone would give the placeholder; a span has to be looked at
    // before the index.
    span.channel_index = -1;
    span.channel_span = "CH3-CH5";
    QTest::newRow("span wins") << span << 2 << "CH3-CH5";
    QTest::newRow("tag") << e << 3 << "Boiler";
    QTest::newRow("endpoint") << e << 4 << "10.0.0.5:502";
    QTest::newRow("device 3") << e << 5 << "3";
    QTest::newRow("category") << e << 6 << "Timeout";
    QTest::newRow("severity") << e << 7 << "ERROR";
    QTest::newRow("MAC absent") << e << 8 << PH;
    DiagnosticEvent probed = e;
    // Present but empty, unlike the absent MAC of the base event; both have to show the
    // placeholder.
    probed.mac_address = "";
    probed.mac_vendor = "WAGO";
    probed.hostname = "plc1";
    // A measured zero is a value and prints as "0.0 ms"; only an absent latency gives the
    // placeholder. The code therefore has to ask whether there is a value, not whether it is
    // non-zero.
    probed.tcp_latency_ms = 0.0;
    probed.modbus_latency_ms = 12.26;
    probed.consecutive_drops = 4;
    probed.warnings = QStringList{"w1", "w2"};
    probed.raw_details = "a, \"b\"\nc";
    probed.block_details = "3 registers";
    QTest::newRow("MAC empty") << probed << 8 << PH;
    QTest::newRow("vendor") << probed << 9 << "WAGO";
    QTest::newRow("host name") << probed << 10 << "plc1";
    QTest::newRow("TCP latency absent") << e << 11 << PH;
    QTest::newRow("TCP latency 0 is formatted") << probed << 11 << "0.0 ms";
    // One decimal place: 12.26 becomes 12.3.
    QTest::newRow("Modbus latency") << probed << 12 << "12.3 ms";
    QTest::newRow("drops default") << e << 13 << "1";
    QTest::newRow("drops") << probed << 13 << "4";
    QTest::newRow("root cause") << e << 14 << "no answer";
    QTest::newRow("advice") << e << 15 << "check cable";
    // Missing warnings and raw details leave the cell empty, whereas a missing MAC or latency
    // shows the placeholder.
    QTest::newRow("no warnings") << e << 16 << "";
    QTest::newRow("two warnings") << probed << 16 << "w1; w2";
    QTest::newRow("raw details alone") << e << 17 << "";
    QTest::newRow("raw and block details") << probed << 17 << "a, \"b\"\nc | Block: 3 registers";
}

void TestFieldDiagnostics::csv_cells()
{
    QFETCH(DiagnosticEvent, event);
    QFETCH(int, cell);
    QFETCH(QString, text);
    const QStringList row = event.to_csv_row();
    QCOMPARE(row.size(), 17);
    // The data rows count cells from 1, the list from 0.
    QCOMPARE(row[cell - 1], text);
}

void TestFieldDiagnostics::export_file()
{
    QTemporaryDir dir;
    FieldDiagnosticsManager mgr(dir.filePath("logs"));
    const QString path = dir.filePath("events.csv");
    // Exporting with no events still succeeds and writes the header alone.
    QVERIFY(mgr.export_csv(path));
    // A byte-order mark first, so spreadsheets take the file as UTF-8.
    QFile header_only(path);
    QVERIFY(header_only.open(QIODevice::ReadOnly));
    QCOMPARE(header_only.readAll(), QByteArray("\xEF\xBB\xBF") + csv_row(DiagnosticEvent::csv_header()).toUtf8());

    // The text begins with '=', which a spreadsheet would run as a formula. The export has to put
    // an apostrophe in front of it.
    mgr.log_info("=cmd|' /C calc'!A0");
    // The comma, the quotes and the line break inside one cell test the quoting; the parser below
    // must give them back unchanged.
    mgr.record_error(2, "Tank, level", "COM3", MODE_RTU_SERIAL(), 4, "CRC error", "bad frame", "check wiring",
                     "line 1, \"quoted\"\r\nline 2");
    QVERIFY(mgr.export_csv(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    const CsvParseResult back = csv_parse_utf8(bytes);
    QVERIFY(back.ok);
    QCOMPARE(back.rows.size(), 3);   // header and one row per event, oldest first
    for (const QStringList &row : back.rows)
        QCOMPARE(row.size(), 17);
    // Index 13 is column 14, the root cause, which is where log_info puts its message.
    QCOMPARE(back.rows[1][13], QStringLiteral("'=cmd|' /C calc'!A0"));   // guarded formula
    // An info event has no channel, so this cell holds the placeholder, and the placeholder gets
    // the apostrophe as well.
    QCOMPARE(back.rows[1][1], QStringLiteral("'") + PLACEHOLDER());
    QCOMPARE(back.rows[2][2], QStringLiteral("Tank, level"));
    QCOMPARE(back.rows[2][16], QStringLiteral("line 1, \"quoted\"\r\nline 2"));
    QCOMPARE(mgr.get_events().size(), 2);   // exporting changes nothing
}

void TestFieldDiagnostics::export_to_a_missing_folder()
{
    QTemporaryDir dir;
    FieldDiagnosticsManager mgr(dir.filePath("logs"));
    const QString path = dir.filePath("missing/events.csv");
    QVERIFY(!mgr.export_csv(path));
    QVERIFY(!QFile::exists(path));
    // The export must not create the folder on its own; it only reports failure.
    QVERIFY(!QFile::exists(dir.filePath("missing")));
}

void TestFieldDiagnostics::info_events_and_the_buffer_cap()
{
    QTemporaryDir dir;
    FieldDiagnosticsManager mgr(dir.path());
    const DiagnosticEvent first = mgr.log_info("message 0");
    QCOMPARE(first.channel_index, -1);
    QCOMPARE(first.device_id, 0);
    QCOMPARE(first.severity, INFO_SEVERITY());
    QCOMPARE(first.category, INFO_CATEGORY());
    QCOMPARE(first.action_advice, PLACEHOLDER());
    QCOMPARE(first.consecutive_drops, 1);
    QVERIFY(!first.mac_address && !first.tcp_latency_ms && first.warnings.isEmpty());
    QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)").match(first.timestamp).hasMatch());

    // Starts at 1 because message 0 is already stored, so the loop fills the buffer exactly to its
    // cap and drops nothing yet.
    for (int i = 1; i < MAX_BUFFER_EVENTS; ++i)
        mgr.log_info(QStringLiteral("message %1").arg(i));
    const QList<DiagnosticEvent> full = mgr.get_events();
    QCOMPARE(full.size(), MAX_BUFFER_EVENTS);
    QCOMPARE(full.first().root_cause, QStringLiteral("message 0"));
    // One event beyond the cap pushes out the oldest, so message 1 becomes the first and the size
    // stays the same.
    mgr.log_info("newest");
    const QList<DiagnosticEvent> after = mgr.get_events();
    QCOMPARE(after.size(), MAX_BUFFER_EVENTS);
    QCOMPARE(after.first().root_cause, QStringLiteral("message 1"));
    QCOMPARE(after.last().root_cause, QStringLiteral("newest"));
    // An earlier copy is unaffected by later changes.
    QCOMPARE(full.first().root_cause, QStringLiteral("message 0"));
    mgr.clear_events();
    QVERIFY(mgr.get_events().isEmpty());
    QCOMPARE(full.size(), MAX_BUFFER_EVENTS);
}

void TestFieldDiagnostics::log_switch_and_details()
{
    QTemporaryDir dir;
    FieldDiagnosticsManager mgr(dir.path());
    QVERIFY(mgr.is_enabled());
    mgr.log_info("plain");
    const DiagnosticEvent d = mgr.log_info("with", "extra");
    QCOMPARE(d.action_advice, QStringLiteral("extra"));
    // The switch silences the log file only. Both events recorded after it still reach the buffer,
    // which makes four.
    mgr.set_enabled(false);
    QVERIFY(!mgr.is_enabled());
    mgr.log_info("silent");
    mgr.record_error(0, "t", "COM1", MODE_RTU_SERIAL(), 1, "c", "r", "a");
    QCOMPARE(mgr.get_events().size(), 4);
    const QString log = read_all(mgr.log_file_path());
    QVERIFY2(log.contains(" - INFO - plain\n"), qPrintable(log));
    QVERIFY(log.contains(" - INFO - with | extra\n"));
    QVERIFY(!log.contains("silent"));
    QVERIFY(!log.contains("ERROR"));
    // Two newlines are the two records written before the switch, one line each.
    QCOMPARE(log.count('\n'), 2);
}

void TestFieldDiagnostics::drop_counts()
{
    ProbedManager p;
    QCOMPARE(p.fail(4, MODE_RTU_SERIAL()).consecutive_drops, 1);
    QCOMPARE(p.fail(4, MODE_RTU_SERIAL()).consecutive_drops, 2);
    // Each channel counts for itself: two failures on channel 4 leave channel 5 at its first.
    QCOMPARE(p.fail(5, MODE_RTU_SERIAL()).consecutive_drops, 1);
    p.mgr.record_channel_success(4);
    p.mgr.record_channel_success(9);   // no entry: stays without one
    QCOMPARE(p.fail(4, MODE_RTU_SERIAL()).consecutive_drops, 1);
    QCOMPARE(p.fail(5, MODE_RTU_SERIAL()).consecutive_drops, 2);
    // Clearing the events also resets the drop counts: channel 5 stood at 2 and starts again at 1.
    p.mgr.clear_events();
    QCOMPARE(p.fail(5, MODE_RTU_SERIAL()).consecutive_drops, 1);
    // Had the earlier success created a count for channel 9, this first failure might not read 1.
    QCOMPARE(p.fail(9, MODE_RTU_SERIAL()).consecutive_drops, 1);
    // Serial links cost no probing, even with an address given.
    const DiagnosticEvent s = p.fail(1, MODE_RTU_SERIAL(), "10.0.0.5");
    QVERIFY(!s.mac_address && !s.mac_vendor && !s.hostname && s.warnings.isEmpty());
    // The counters cover the whole test, so none of the serial failures above probed either.
    QCOMPARE(p.mac_calls, 0);
    QCOMPARE(p.host_calls, 0);
}

void TestFieldDiagnostics::probe_cache_and_conflicts()
{
    ProbedManager p;
    p.macs["10.0.0.5"] = "00:30:de:00:00:01";
    p.hosts["10.0.0.5"] = "plc-a";
    p.hosts["10.0.0.6"] = "PLC-A";
    DiagnosticEvent e = p.fail(0, MODE_MODBUS_TCP(), "10.0.0.5");
    QCOMPARE(e.mac_address, std::optional<QString>("00:30:de:00:00:01"));
    QCOMPARE(e.mac_vendor, std::optional<QString>(OUI_VENDORS().value("00:30:DE")));
    QCOMPARE(e.hostname, std::optional<QString>("plc-a"));
    QCOMPARE(p.mac_calls, 1);

    // Within 30 s (30.0 included) the cache answers, even after the device changed.
    p.macs["10.0.0.5"] = "00:30:de:00:00:02";
    // The probe ran at 1000.0 and the clock now reads 1030.0. An age of exactly 30 is still valid,
    // so only a greater age may expire the entry.
    p.now += 30.0;
    // Another channel and another mode, yet no new probe: the cache goes by address.
    e = p.fail(1, MODE_SOCKET_TELNET(), "10.0.0.5");
    QCOMPARE(p.mac_calls, 1);
    QCOMPARE(e.mac_address, std::optional<QString>("00:30:de:00:00:01"));
    // The tracker was given the cached MAC, so the change made above stays unnoticed until the
    // next probe.
    QVERIFY(e.warnings.isEmpty());

    // Past 30 s it probes again and the tracker sees the new MAC.
    p.now += 0.5;
    e = p.fail(1, MODE_MODBUS_TCP(), "10.0.0.5");
    QCOMPARE(p.mac_calls, 2);
    QCOMPARE(e.warnings.size(), 1);
    QVERIFY(e.warnings[0].contains("00:30:de:00:00:01") && e.warnings[0].contains("00:30:de:00:00:02"));

    // A second address with the same name: a name conflict on every failure,
    // cached probe or not; the device without a MAC keeps the no-MAC vendor.
    e = p.fail(2, MODE_MODBUS_TCP(), "10.0.0.6");
    QCOMPARE(e.mac_address, std::nullopt);
    QCOMPARE(e.mac_vendor, std::optional<QString>(NO_MAC_VENDOR()));
    QCOMPARE(e.hostname, std::optional<QString>("PLC-A"));
    // "PLC-A" and "plc-a" are the same name for the tracker, so the second address conflicts with
    // 10.0.0.5.
    QCOMPARE(e.warnings.size(), 1);
    QVERIFY(e.warnings[0].contains("10.0.0.5"));
    e = p.fail(2, MODE_MODBUS_TCP(), "10.0.0.6");
    QCOMPARE(p.mac_calls, 3);
    QCOMPARE(e.warnings.size(), 1);
    // The events hold the conflicts; the log writes one line per warning and no
    // device line for the device without a MAC.
    const QString log = p.log();
    // One MAC change and two name conflicts, one for each failure of 10.0.0.6.
    QCOMPARE(log.count("WARNING:"), 3);
    // One device line for each of the three failures of 10.0.0.5.
    QCOMPARE(log.count("MAC 00:30:de"), 3);
    // Clearing the events keeps the probe cache.
    p.mgr.clear_events();
    p.fail(0, MODE_MODBUS_TCP(), "10.0.0.6");
    QCOMPARE(p.mac_calls, 3);
}

void TestFieldDiagnostics::probe_address_from_the_endpoint_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("probed");   // empty: nothing probed
    QTest::newRow("address and port") << "10.0.0.7:502" << "10.0.0.7";
    // The leading labels, the blanks and the port all have to go before the address is probed.
    QTest::newRow("prefixes and blanks") << "Socket: IP:  10.0.0.8 :4001" << "10.0.0.8";
    QTest::newRow("no colon") << "Modbus  10.0.0.9  " << "10.0.0.9";
    QTest::newRow("empty") << "" << "";
}

void TestFieldDiagnostics::probe_address_from_the_endpoint()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, probed);
    ProbedManager p;
    QString seen;
    FieldDiagnosticsManager::Probes probes;
    // Stores the address it was asked about. If no probe runs, `seen` stays empty, which is what
    // the row with an empty endpoint expects.
    probes.mac = [&seen](const QString &ip) -> std::optional<QString> {
        seen = ip;
        return std::nullopt;
    };
    probes.hostname = [](const QString &, double) -> std::optional<QString> { return std::nullopt; };
    p.mgr.set_probes(probes);
    const DiagnosticEvent e = p.fail(0, MODE_MODBUS_TCP(), QString(), endpoint);
    QCOMPARE(seen, probed);
    QCOMPARE(e.endpoint, endpoint);
    // A vendor is set whenever a probe ran, even one that found no MAC, because the no-MAC text
    // then fills it. It is absent only if nothing was probed.
    QCOMPARE(e.mac_vendor.has_value(), !probed.isEmpty());
}

void TestFieldDiagnostics::error_record_lines()
{
    ProbedManager p;
    p.macs["10.0.0.5"] = "00:30:de:00:00:01";
    // The TCP latency of 0.0 is a present value, so its line is expected in the log like that of
    // any other measurement.
    p.mgr.record_error(6, "Flow", "10.0.0.5:502", MODE_MODBUS_TCP(), 2, "Timeout", "no reply", "check it",
                       "raw text", QString(), 0.0, 15.0, "10.0.0.5", "CH7-CH9", "3 registers at 100");
    const QString first = p.log();
    // The span takes the place of the label that index 6 would give.
    QVERIFY(first.contains(" - ERROR - CH7-CH9 [Flow] Timeout - unit 2 @ 10.0.0.5:502\n"));
    const QStringList expected_order{"Block:", "Root cause:", "Advice:", "Device:", "TCP latency:",
                                     "Modbus latency:", "Raw error:"};
    qsizetype at = 0;
    for (const QString &t : expected_order) {
        const qsizetype found = first.indexOf(t, at);
        QVERIFY2(found >= 0, qPrintable(t));
        at = found;
    }
    // The hosts map is empty, so the device line shows the placeholder for the name.
    QVERIFY(first.contains(QStringLiteral("host ") + PLACEHOLDER()));
    // The line about repeated failures is left out at a count of 1.
    QVERIFY(!first.contains("Consecutive"));
    // Texts with place markers of their own come through as they are.
    p.mgr.record_error(6, "Flow %1", "10.0.0.5:502", MODE_MODBUS_TCP(), 2, "Timeout", "no reply", "check it");
    // The log is appended to, so skipping the length of the first text leaves only the second
    // record.
    const QString second = p.log().mid(first.size());
    // The tag contains "%1". If the line were built by chained arg() calls, a later value would
    // replace that marker inside the tag.
    QVERIFY2(second.contains(channel_label(7) + " [Flow %1] Timeout - unit 2 @ 10.0.0.5:502"), qPrintable(second));
    // Both records are for channel index 6 with no success between them, so the count reaches 2.
    QVERIFY(second.contains("Consecutive failed reads of this channel: 2"));
    // Values that were not passed must leave no line behind, not even one with a placeholder.
    QVERIFY(!second.contains("Block:") && !second.contains("latency") && !second.contains("Raw error"));
}

void TestFieldDiagnostics::log_setup_failure()
{
    QTemporaryDir dir;
    // An ordinary file takes the name that the log path needs as a folder, so creating the folder
    // fails.
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FieldDiagnosticsManager mgr(dir.filePath("file/logs"));   // a folder below a file cannot exist
    QVERIFY(!mgr.logger());
    QVERIFY(mgr.log_file_path().isEmpty());  // no log file: callers fall back to the configuration log folder
    const DiagnosticEvent e = mgr.log_info("still buffered");
    // Events go to the buffer without a logger, so a failed log setup costs only the file.
    QCOMPARE(mgr.get_events().size(), 1);
    QCOMPARE(e.root_cause, QStringLiteral("still buffered"));
}

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestFieldDiagnostics)
#include "test_field_diagnostics.moc"
