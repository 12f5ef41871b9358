// The field monitor's polling worker against a real Modbus peer on loopback:
// block reads on the wire, row updates, offline thresholds, what happens to
// the pooled connection after an exception reply or a dropped link, and a
// stop in the middle of a pass.

#include "loopback_device.h"
#include "window_fixture.h"

#include "panels/common/panel_common.h"
#include "tools/field_monitor_worker.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <mutex>

using namespace orlune;
using namespace orlune::field_monitor;
using orlune::test::LoopbackDevice;

namespace {

ChannelConfig tcp_row(int row, const LoopbackDevice &dev, int device_id, int reg_type, int addr,
                      const QString &dt = DTYPE_S16())
{
    ChannelConfig c(row);
    c.enabled = true;
    c.conn_type = dev.framing() == LoopbackDevice::Framing::Tcp ? MODE_MODBUS_TCP() : MODE_SOCKET_TELNET();
    c.ip = QStringLiteral("127.0.0.1");
    c.tcp_port = dev.port();
    c.device_id = device_id;
    c.reg_type = reg_type;
    c.reg_addr = addr;
    c.data_type = dt;
    c.timeout_ms = 300;
    return c;
}

struct Update {
    int row;
    QString value, raw, badge, color;
    double dt;
    bool err;
};

QList<Update> updates(const QSignalSpy &spy)
{
    QList<Update> out;
    for (const auto &a : spy)
        out.append({a[0].toInt(), a[1].toString(), a[2].toString(), a[3].toString(), a[4].toString(), a[5].toDouble(),
                    a[6].toBool()});
    return out;
}

} // namespace

class TestFieldMonitorWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(home.activate());  // the diagnostics log goes to a private folder
        monitor_diag::set_enabled(true);
    }
    void worked_example_requests_data();
    void worked_example_requests();
    void bits_and_short_replies();
    void a_short_block_answer_fills_the_rows_it_covers_data();
    void a_short_block_answer_fills_the_rows_it_covers();
    void offline_threshold_data();
    void offline_threshold();
    void exception_keeps_client_dropped_link_reconnects();
    void no_client_for_closed_port();
    void stop_mid_pass_still_completes();
    void stop_ends_a_long_gap_at_once();
    void link_failure_texts_classified_data();
    void link_failure_texts_classified();
    void failed_block_keeps_typed_labels_data();
    void failed_block_keeps_typed_labels();
    void diagnosis_names_the_link_as_typed_data();
    void diagnosis_names_the_link_as_typed();

private:
    orlune::test::TestHome home;
};

void TestFieldMonitorWorker::worked_example_requests_data()
{
    QTest::addColumn<bool>("rtu_framing");
    QTest::newRow("modbus tcp") << false;
    QTest::newRow("rtu over tcp") << true;
}

void TestFieldMonitorWorker::worked_example_requests()
{
    QFETCH(bool, rtu_framing);
    LoopbackDevice dev(rtu_framing ? LoopbackDevice::Framing::RtuOverTcp : LoopbackDevice::Framing::Tcp, 1);
    QVERIFY(dev.start());
    // Holding 0..5: A=7, B=int32 0x00010002, C=-3, then E=11 at 4, F=12 at 5; input 4: D=99.
    dev.set_holding(0, {7, 0x0001, 0x0002, 0xFFFD, 11, 12});
    dev.set_input(4, {99});
    std::mutex m;
    QList<QPair<int, int>> requests;
    dev.set_request_hook([&](int fc, int addr) {
        std::lock_guard<std::mutex> g(m);
        requests.append({fc, addr});
    });
    // RTU frames name their unit and one loopback device answers one unit, so over
    // RTU framing the last row stays on unit 1 (and then joins the row before it).
    const int f_unit = rtu_framing ? 1 : 2;
    QList<ChannelConfig> rows{
        tcp_row(0, dev, 1, 3, 1),
        tcp_row(1, dev, 1, 3, 2, DTYPE_INT32()),
        tcp_row(2, dev, 1, 3, 4),
        tcp_row(3, dev, 1, 4, 5),
        tcp_row(4, dev, 1, 3, 5),
        tcp_row(5, dev, f_unit, 3, 6),
    };
    FieldMonitorWorker w;
    QSignalSpy upd(&w, &FieldMonitorWorker::channel_updated);
    QSignalSpy done(&w, &FieldMonitorWorker::cycle_completed);
    w.poll_cycle(rows, 0);

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(1).toInt(), 6);
    QCOMPARE(done.at(0).at(2).toInt(), rtu_framing ? 3 : 4);  // tx: over RTU the last row joins E's block
    {
        std::lock_guard<std::mutex> g(m);
        const QList<QPair<int, int>> expected = rtu_framing
                                                    ? QList<QPair<int, int>>{{3, 0}, {4, 4}, {3, 4}}
                                                    : QList<QPair<int, int>>{{3, 0}, {4, 4}, {3, 4}, {3, 5}};
        QCOMPARE(requests, expected);
    }
    const auto u = updates(upd);
    QCOMPARE(u.size(), 6);
    const QStringList values{u[0].value, u[1].value, u[2].value, u[3].value, u[4].value, u[5].value};
    QCOMPARE(values, (QStringList{"7.00", "65538.00", "-3.00", "99.00", "11.00", "12.00"}));
    QVERIFY(u[0].dt > 0.0);
    QCOMPARE(u[1].dt, 0.0);
    QVERIFY(u[1].raw.startsWith(QStringLiteral("65538 ")));
    QVERIFY(u[1].raw.contains(QStringLiteral("row 1")));
    QCOMPARE(u[0].raw, QStringLiteral("7"));
    for (const auto &x : u) {
        QVERIFY(!x.err);
        QCOMPARE(x.color, theme().ONLINE_COLOR);
    }
}

void TestFieldMonitorWorker::bits_and_short_replies()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_coils(9, {true, false, true, true, true});
    FieldMonitorWorker w;
    QSignalSpy upd(&w, &FieldMonitorWorker::channel_updated);
    std::mutex m;
    QList<QPair<int, int>> requests;
    dev.set_request_hook([&](int fc, int addr) {
        std::lock_guard<std::mutex> g(m);
        requests.append({fc, addr});
    });
    w.poll_cycle({tcp_row(0, dev, 1, 1, 10), tcp_row(1, dev, 1, 1, 11), tcp_row(2, dev, 1, 1, 12)}, 0);
    {
        std::lock_guard<std::mutex> g(m);
        QCOMPARE(requests, (QList<QPair<int, int>>{{1, 9}}));
    }
    const auto u = updates(upd);
    QCOMPARE(u.size(), 3);
    QCOMPARE((QStringList{u[0].raw, u[1].raw.left(1), u[2].raw.left(1)}), (QStringList{"1", "0", "1"}));
    QCOMPARE(u[0].value, QStringLiteral("ON"));
    QCOMPARE(u[1].value, QStringLiteral("OFF"));

    // A good reply shorter than the rows asked: rows past its end show the placeholder.
    ModbusResult shortreply = ModbusResult::short_registers({5}, 2);
    QList<ChannelConfig> block{tcp_row(0, dev, 1, 3, 1), tcp_row(1, dev, 1, 3, 2)};
    upd.clear();
    w._handle_block_success(block, shortreply, 3.0);
    const auto s = updates(upd);
    QCOMPARE(s[0].value, QStringLiteral("5.00"));
    QCOMPARE(s[1].value, VALUE_PLACEHOLDER());
    QVERIFY(!s[1].err);
    ModbusResult fewbits = ModbusResult::short_bits({true}, 2);
    QList<ChannelConfig> bits{tcp_row(0, dev, 1, 2, 1), tcp_row(1, dev, 1, 2, 2)};
    upd.clear();
    w._handle_block_success(bits, fewbits, 1.0);
    QCOMPARE(updates(upd)[1].value, QStringLiteral("OFF"));
}

// A device that answers a block with fewer values than the rows asked (in
// good order: the byte count matches) gives a good read: rows inside the
// answer get their values, rows past its end read off (bits) or show the
// placeholder (registers), all with the good-read badge; nothing counts as
// an error and earlier failure counts are cleared.
void TestFieldMonitorWorker::a_short_block_answer_fills_the_rows_it_covers_data()
{
    QTest::addColumn<int>("reg_type");
    QTest::addColumn<QStringList>("types");  // one per row, addresses following on
    QTest::addColumn<int>("word_limit");
    QTest::addColumn<int>("bit_limit");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("raws");  // the raw text each row's own value starts with
    const QString ph = VALUE_PLACEHOLDER();
    const QString s16 = DTYPE_S16();
    const QString i32 = DTYPE_INT32();
    QTest::newRow("holding, the last row cut in half")
        << 3 << QStringList{s16, i32, s16, i32} << 5 << -1
        << QStringList{"7.00", "65538.00", "-3.00", ph} << QStringList{"7", "65538", "-3", ph};
    QTest::newRow("input, one word of three")
        << 4 << QStringList{s16, s16, s16} << 1 << -1 << QStringList{"99.00", ph, ph} << QStringList{"99", ph, ph};
    // Bits come in whole bytes: one byte of two brings 8 states (the
    // device's first 3, then clear ones); the rows past the byte read off.
    QTest::newRow("coils, one byte of two")
        << 1 << QStringList(10, QString()) << 0 << 3
        << QStringList{"ON", "ON", "ON", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF"}
        << QStringList{"1", "1", "1", "0", "0", "0", "0", "0", "0", "0"};
    QTest::newRow("discrete inputs, no bits at all")
        << 2 << QStringList(3, QString()) << 0 << 0 << QStringList{"OFF", "OFF", "OFF"} << QStringList{"0", "0", "0"};
}

void TestFieldMonitorWorker::a_short_block_answer_fills_the_rows_it_covers()
{
    QFETCH(int, reg_type);
    QFETCH(QStringList, types);
    QFETCH(int, word_limit);
    QFETCH(int, bit_limit);
    QFETCH(QStringList, values);
    QFETCH(QStringList, raws);
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_holding(0, {7, 0x0001, 0x0002, 0xFFFD, 0x0001, 0x0002});
    dev.set_input(0, {99, 1, 2});
    dev.set_coils(0, QVector<bool>(16, true));
    dev.set_discrete(0, QVector<bool>(8, true));
    std::mutex m;
    QList<QPair<int, int>> requests;  // (function code, count)
    dev.set_request_count_hook([&](int fc, int, int count) {
        std::lock_guard<std::mutex> g(m);
        requests.append({fc, count});
    });
    QList<ChannelConfig> rows;
    int addr = 1;
    for (int i = 0; i < types.size(); ++i) {
        // Bit rows have no data type of their own; the table leaves theirs empty.
        rows.append(tcp_row(i, dev, 1, reg_type, addr, types[i].isEmpty() ? DTYPE_S16() : types[i]));
        addr += rows.last().get_reg_count();
    }
    FieldMonitorWorker w;
    QSignalSpy upd(&w, &FieldMonitorWorker::channel_updated);
    QSignalSpy done(&w, &FieldMonitorWorker::cycle_completed);

    // A failed pass first, so the short answer has failure counts to clear.
    dev.set_exception(2);
    w.poll_cycle(rows, 0);
    for (const auto &c : rows)
        QCOMPARE(w._fail_counts.value(c.row_id), 1);
    dev.set_exception(0);
    dev.set_reply_word_limit(word_limit);
    dev.set_reply_bit_limit(bit_limit);
    upd.clear();
    done.clear();
    {
        std::lock_guard<std::mutex> g(m);
        requests.clear();
    }
    w.poll_cycle(rows, 0);

    {
        std::lock_guard<std::mutex> g(m);
        QCOMPARE(requests, (QList<QPair<int, int>>{{reg_type, addr - 1}}));  // one request for the whole block
    }
    QCOMPARE(done.count(), 1);
    const auto totals = done.at(0);
    QCOMPARE(totals.at(2).toInt(), 2);                                // tx: both passes
    QCOMPARE(totals.at(3).toInt(), 1);                                // rx: the short answer
    QCOMPARE(totals.at(4).toInt(), int(rows.size()));                 // errs: only the failed pass
    const auto u = updates(upd);
    QCOMPARE(u.size(), rows.size());
    QStringList shown;
    for (int i = 0; i < u.size(); ++i) {
        QCOMPARE(u[i].row, i);
        shown << u[i].value;
        QVERIFY2(u[i].raw == raws[i] || u[i].raw.startsWith(raws[i] + QLatin1Char(' ')), qPrintable(u[i].raw));
        QVERIFY(!u[i].err);
        QCOMPARE(u[i].color, theme().ONLINE_COLOR);
        QVERIFY2(u[i].badge.startsWith(QStringLiteral("OK ")), qPrintable(u[i].badge));
        QCOMPARE(u[i].dt > 0.0, i == 0);
        QCOMPARE(w._fail_counts.value(i), 0);
        QCOMPARE(w._last_values.value(i), u[i].value);
    }
    QCOMPARE(shown, values);
}

void TestFieldMonitorWorker::offline_threshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QStringList>("badges");  // after one good read, four failures, one good read, one failure
    QTest::newRow("0 never offline") << 0 << QStringList{"ERROR", "ERROR", "ERROR", "ERROR", "ERROR"};
    QTest::newRow("1") << 1 << QStringList{"OFFLINE", "OFFLINE", "OFFLINE", "OFFLINE", "OFFLINE"};
    QTest::newRow("3") << 3 << QStringList{"STALE 1/3", "STALE 2/3", "OFFLINE", "OFFLINE", "STALE 1/3"};
}

void TestFieldMonitorWorker::offline_threshold()
{
    QFETCH(int, threshold);
    QFETCH(QStringList, badges);
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_holding(0, {42});
    ChannelConfig row = tcp_row(0, dev, 1, 3, 1);
    row.offline_threshold = threshold;
    FieldMonitorWorker w;
    QSignalSpy upd(&w, &FieldMonitorWorker::channel_updated);

    QStringList got;
    QStringList shown;
    auto pass = [&](bool fail) {
        dev.set_exception(fail ? 2 : 0);
        upd.clear();
        w.poll_cycle({row}, 0);
        QCOMPARE(upd.count(), 1);
        const Update u = updates(upd).first();
        if (fail) {
            got << u.badge;
            shown << u.value;
            QVERIFY(u.err);
            QCOMPARE(u.raw, VALUE_PLACEHOLDER());
            const bool stale = u.badge.startsWith(QStringLiteral("STALE"));
            QCOMPARE(u.color, stale ? STALE_COLOR() : theme().ERROR_COLOR);
        }
    };
    pass(false);
    for (int i = 0; i < 4; ++i)
        pass(true);
    pass(false);
    pass(true);
    QCOMPARE(got, badges);
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(shown[i], got[i] == QLatin1String("OFFLINE") ? VALUE_PLACEHOLDER() : QStringLiteral("42.00"));
    QCOMPARE(w._err_count.load(), 5);
}

void TestFieldMonitorWorker::exception_keeps_client_dropped_link_reconnects()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_holding(0, {1});
    const ChannelConfig row = tcp_row(0, dev, 1, 3, 1);
    const QString key = row.get_connection_key();
    FieldMonitorWorker w;
    QSignalSpy upd(&w, &FieldMonitorWorker::channel_updated);
    QSignalSpy events(&w, &FieldMonitorWorker::diagnostic_event_logged);

    w.poll_cycle({row}, 0);
    const ModbusClientPtr first = w.pooled_client(key);
    QVERIFY(first);

    dev.set_exception(2);
    w.poll_cycle({row}, 0);
    QCOMPARE(w.pooled_client(key), first);  // exception reply: same connection kept
    QVERIFY(first->is_connected());
    QCOMPARE(w._tx_count.load(), 2);
    QCOMPARE(w._rx_count.load(), 1);
    QCOMPARE(events.count(), 1);
    const auto evt = events.at(0).at(0).value<DiagEventPtr>();
    QVERIFY(evt);
    // The exception path, not a keyword rule: the diagnosis of exception code 2.
    QCOMPARE(evt->category, orlune::format_modbus_exception_diagnosis(2, QStringLiteral("x"), 1).category);
    QVERIFY(evt->endpoint.contains(QStringLiteral("127.0.0.1")));

    // Drop the connection: the device goes away and comes back on the same port.
    dev.set_exception(0);
    const quint16 port = dev.port();
    dev.stop();
    w.poll_cycle({row}, 0);
    QVERIFY(!w.pooled_client(key) || w.pooled_client(key) != first);
    QVERIFY(dev.start(port));
    dev.set_holding(0, {1});
    w.poll_cycle({row}, 0);
    const ModbusClientPtr second = w.pooled_client(key);
    QVERIFY(second);
    QVERIFY(second != first);
    QCOMPARE(updates(upd).last().value, QStringLiteral("1.00"));
    QVERIFY(!updates(upd).last().err);
}

void TestFieldMonitorWorker::no_client_for_closed_port()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    const ChannelConfig row = tcp_row(0, dev, 1, 3, 1);
    const ChannelConfig next = tcp_row(1, dev, 1, 3, 2);
    dev.stop();
    FieldMonitorWorker w;
    QSignalSpy upd(&w, &FieldMonitorWorker::channel_updated);
    QSignalSpy events(&w, &FieldMonitorWorker::diagnostic_event_logged);
    w.poll_cycle({row, next}, 0);
    QCOMPARE(w._tx_count.load(), 0);
    QCOMPARE(w.pool_size(), 0);
    const auto u = updates(upd);
    QCOMPARE(u.size(), 2);
    QCOMPARE(u[0].dt, 0.0);
    QVERIFY(u[0].err && u[1].err);
    QCOMPARE(events.count(), 1);  // one event for the block, not one per row
    const auto evt = events.at(0).at(0).value<DiagEventPtr>();
    QCOMPARE(evt->channel_span, QStringLiteral("CH 1-2"));
    QVERIFY(!evt->block_details.isEmpty());

    // Logging off: rows still fail and count, but nothing is classified or emitted.
    monitor_diag::set_enabled(false);
    events.clear();
    w.poll_cycle({row}, 0);
    monitor_diag::set_enabled(true);
    QCOMPARE(events.count(), 0);
    QCOMPARE(w._err_count.load(), 3);

    // A serial row without a port never creates a client.
    ChannelConfig serial(2);
    serial.enabled = true;
    auto [client, why] = w._get_or_create_client(serial);
    QVERIFY(!client);
    QVERIFY(!why.isEmpty());
}

void TestFieldMonitorWorker::stop_mid_pass_still_completes()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_holding(0, {1, 2, 3});
    dev.set_reply_delay_ms(2500);
    QThread thread;
    auto *w = new FieldMonitorWorker;
    w->moveToThread(&thread);
    connect(&thread, &QThread::finished, w, &QObject::deleteLater);
    thread.start();
    QSignalSpy done(w, &FieldMonitorWorker::cycle_completed);
    QSignalSpy upd(w, &FieldMonitorWorker::channel_updated);
    // Three blocks (three devices); the stop lands while the first is in flight.
    QList<ChannelConfig> rows{tcp_row(0, dev, 1, 3, 1), tcp_row(1, dev, 2, 3, 2), tcp_row(2, dev, 3, 3, 3)};
    for (auto &r : rows)
        r.timeout_ms = 2000;  // the stop lands well inside the first block's wait
    QMetaObject::invokeMethod(w, [w, rows] { w->poll_cycle(rows, 50); }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() >= 1, 3000);
    w->stop();
    QVERIFY(done.wait(8000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(1).toInt(), 3);  // every enabled row counts, read or not
    QCOMPARE(upd.count(), 1);               // only the block in flight reported
    QCOMPARE(dev.request_count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(w->pool_size(), 0, 2000);

    // A pass handed over while the stop is still set is refused without a signal.
    done.clear();
    QMetaObject::invokeMethod(w, [w, rows] { w->poll_cycle(rows, 0); }, Qt::BlockingQueuedConnection);
    QCOMPARE(done.count(), 0);
    thread.quit();
    QVERIFY(thread.wait(5000));
}

void TestFieldMonitorWorker::stop_ends_a_long_gap_at_once()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    QThread thread;
    auto *w = new FieldMonitorWorker;
    w->moveToThread(&thread);
    connect(&thread, &QThread::finished, w, &QObject::deleteLater);
    thread.start();
    QSignalSpy done(w, &FieldMonitorWorker::cycle_completed);
    // Two blocks with a gap of a minute between them: the stop must not wait it out.
    QList<ChannelConfig> rows{tcp_row(0, dev, 1, 3, 1), tcp_row(1, dev, 2, 3, 2)};
    QMetaObject::invokeMethod(w, [w, rows] { w->poll_cycle(rows, 60000); }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() >= 1, 3000);
    QTest::qWait(100);
    QElapsedTimer t;
    t.start();
    w->stop();
    QVERIFY(done.wait(3000));
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(dev.request_count(), 1);   // the second block was never read
    thread.quit();
    QVERIFY(thread.wait(5000));
}

void TestFieldMonitorWorker::link_failure_texts_classified_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("network_category");
    QTest::addColumn<QString>("serial_category");
    QTest::newRow("silent peer") << "silent" << "RESPONSE TIMEOUT" << "SERIAL TIMEOUT";
    QTest::newRow("damaged frame") << "crc" << "PROTOCOL ERROR" << "FRAME / NOISE ERROR";
    QTest::newRow("peer went away") << "dropped" << "NO CONNECTION" << QString();
    // The peer left before the request went out, and the link already knows.
    QTest::newRow("request on a link already down") << "down" << "NO CONNECTION" << QString();
}

void TestFieldMonitorWorker::link_failure_texts_classified()
{
    QFETCH(QString, fault);
    QFETCH(QString, network_category);
    QFETCH(QString, serial_category);
    // The failure text comes from the link layer itself, read from a real peer,
    // so the keyword rules are checked against what the link really says.
    LoopbackDevice dev(LoopbackDevice::Framing::RtuOverTcp);
    QVERIFY(dev.start());
    dev.set_holding(0, {1});
    const ChannelConfig row = tcp_row(0, dev, 1, 3, 1);
    FieldMonitorWorker w;
    QString reason;
    if (fault == QLatin1String("down")) {
        ModbusClientPtr client = make_modbus_client(dev.link(0.3));
        QVERIFY(client->connect());
        QVERIFY(client->read_holding_registers(0, 1, 1).is_ok());
        dev.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!client->is_connected(), 5000);
        const ModbusResult r = client->read_holding_registers(0, 1, 1);
        QVERIFY(r.is_link_failure());
        reason = r.describe();
        client->close();
    } else {
        QSignalSpy events(&w, &FieldMonitorWorker::diagnostic_event_logged);
        w.poll_cycle({row}, 0);
        QCOMPARE(events.count(), 0);
        if (fault == QLatin1String("silent"))
            dev.set_silent(true);
        else if (fault == QLatin1String("crc"))
            dev.set_corrupt_crc(true);
        else
            dev.stop();
        w.poll_cycle({row}, 0);
        QCOMPARE(events.count(), 1);
        reason = events.at(0).at(0).value<DiagEventPtr>()->raw_details;
    }
    QVERIFY(!reason.isEmpty());

    QCOMPARE(std::get<0>(w._classify_error(row, reason, 300.0)), network_category);
    if (!serial_category.isEmpty()) {
        ChannelConfig serial(0);
        serial.com_port = QStringLiteral("/dev/ttyUSB0");
        // A short serial time-out: the text alone, not the read time, must name the fault.
        QCOMPARE(std::get<0>(w._classify_error(serial, reason, 300.0)), serial_category);
    }
}

// The tag and details of a failed block quote the rows' labels as typed: a
// "%1" or "%2" in a label is text, never a place for the row count or an address.
void TestFieldMonitorWorker::failed_block_keeps_typed_labels_data()
{
    QTest::addColumn<QStringList>("labels");  // one row each, addresses following on
    QTest::addColumn<QString>("data_type");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("details");  // empty for a one-row block
    QTest::newRow("one row holding %2") << QStringList{"Pump %2"} << DTYPE_S16() << "Pump %2" << QString();
    QTest::newRow("first label holds %2")
        << QStringList{"Pump %2", "Valve"} << DTYPE_S16() << "Pump %2 (+1 more)"
        << "CH1 Pump %2 (Holding reg 1); CH2 Valve (Holding reg 2) | Holding reg 1-2, FC3";
    QTest::newRow("every label holds placeholders")
        << QStringList{"%1", "Tank %1 level", "%5%4%3"} << DTYPE_S16() << "%1 (+2 more)"
        << "CH1 %1 (Holding reg 1); CH2 Tank %1 level (Holding reg 2); CH3 %5%4%3 (Holding reg 3)"
           " | Holding reg 1-3, FC3";
    QTest::newRow("unnamed first row, a bare percent after it")
        << QStringList{"", "50% %9"} << DTYPE_S16() << "Channel 1 (+1 more)"
        << "CH1 Channel 1 (Holding reg 1); CH2 50% %9 (Holding reg 2) | Holding reg 1-2, FC3";
    QTest::newRow("two-register rows")
        << QStringList{"Flow %1", "Flow %2"} << DTYPE_INT32() << "Flow %1 (+1 more)"
        << "CH1 Flow %1 (Holding reg 1-2); CH2 Flow %2 (Holding reg 3-4) | Holding reg 1-4, FC3";
}

void TestFieldMonitorWorker::failed_block_keeps_typed_labels()
{
    QFETCH(QStringList, labels);
    QFETCH(QString, data_type);
    QFETCH(QString, tag);
    QFETCH(QString, details);
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_exception(2);  // the whole block is refused
    QList<ChannelConfig> rows;
    int addr = 1;
    for (int i = 0; i < labels.size(); ++i) {
        rows.append(tcp_row(i, dev, 1, 3, addr, data_type));
        rows.last().label = labels[i];
        addr += rows.last().get_reg_count();
    }
    FieldMonitorWorker w;
    QSignalSpy events(&w, &FieldMonitorWorker::diagnostic_event_logged);
    w.poll_cycle(rows, 0);
    QCOMPARE(dev.request_count(), 1);  // one block on the wire
    QCOMPARE(events.count(), 1);
    const auto evt = events.at(0).at(0).value<DiagEventPtr>();
    QVERIFY(evt);
    QCOMPARE(evt->channel_tag, tag);
    QCOMPARE(evt->block_details, details);
    QCOMPARE(evt->channel_span,
             labels.size() > 1 ? QStringLiteral("CH 1-%1").arg(labels.size()) : QString());
}

// The diagnosis of a failed read names the port or host as typed: the zone
// of an IPv6 link-local address or a "%1" in a device path stays as it is.
void TestFieldMonitorWorker::diagnosis_names_the_link_as_typed_data()
{
    QTest::addColumn<QString>("conn_type");
    QTest::addColumn<QString>("place");  // serial port or host, as typed
    QTest::addColumn<QString>("reason");
    QTest::addColumn<double>("dt_ms");
    QTest::addColumn<QString>("root_cause");
    QTest::addColumn<QString>("advice");  // empty: not looked at
    const QString tcp = MODE_MODBUS_TCP();
    const QString serial = MODE_RTU_SERIAL();
    QTest::newRow("refused, host with a zone")
        << tcp << "fe80::1%2" << "Connection refused" << 5.0
        << "fe80::1%2:502 did not accept the Modbus TCP connection."
        << "Check that the device or gateway listens on TCP port 502 and accepts another client.";
    QTest::newRow("unknown host holding %1")
        << tcp << "plc%1.local" << "Host not found" << 5.0
        << "The host name plc%1.local (port 502, Modbus TCP) is unknown."
        << "Check the spelling of plc%1.local or enter the device's IP address instead of port 502's host name.";
    QTest::newRow("no route over rtu over tcp")
        << MODE_SOCKET_TELNET() << "fe80::1%2" << "Network unreachable" << 5.0
        << "No network route to fe80::1%2 (RTU over TCP)." << QString();
    QTest::newRow("no answer, host with a zone")
        << tcp << "fe80::1%2" << "Response timed out" << 300.0
        << "Device 1 did not answer in 300.0 ms at fe80::1%2:502 (Modbus TCP)." << QString();
    QTest::newRow("gateway exception, host with a zone")
        << tcp << "fe80::1%2" << "Modbus exception 10" << 5.0
        << "The gateway at fe80::1%2:502 could not set up a path to the target device: it is misconfigured or "
           "overloaded."
        << QString();
    QTest::newRow("serial silence, port holding %1")
        << serial << "/dev/tty%1" << "Response timed out" << 300.0 << "No answer on /dev/tty%1 from device 1."
        << QString();
    QTest::newRow("serial failure, port holding %2")
        << serial << "COM%2" << "something odd" << 5.0 << "Device 1 on COM%2 failed to answer." << QString();
}

void TestFieldMonitorWorker::diagnosis_names_the_link_as_typed()
{
    QFETCH(QString, conn_type);
    QFETCH(QString, place);
    QFETCH(QString, reason);
    QFETCH(double, dt_ms);
    QFETCH(QString, root_cause);
    QFETCH(QString, advice);
    ChannelConfig c(0);
    c.conn_type = conn_type;
    (conn_type == MODE_RTU_SERIAL() ? c.com_port : c.ip) = place;
    FieldMonitorWorker w;
    const auto [cat, cause, how] = w._classify_error(c, reason, dt_ms);
    QVERIFY(!cat.isEmpty());
    QCOMPARE(cause, root_cause);
    if (!advice.isEmpty())
        QCOMPARE(how, advice);
}

QTEST_MAIN(TestFieldMonitorWorker)
#include "test_field_monitor_worker.moc"
