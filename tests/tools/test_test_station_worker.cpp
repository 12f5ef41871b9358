// The test station's bus worker against a loopback device: reads of the four
// tables at 1-based addresses, the four writes, and how each request ends
// (result, failure, refusal) so the panel is never left waiting.

#include "loopback_device.h"

#include "modbus/link_client.h"
#include "modbus/link_description.h"
#include "tools/test_station_convert.h"
#include "tools/test_station_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <mutex>
#include <thread>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

// Drives the bus worker against a Modbus TCP device in the same process and checks how each
// request ends, by counting the worker's signals and looking at what the device received. Bench
// holds the device, the client, the worker and one spy per signal; open() must succeed before the
// client is handed to configure(), and a poll or write follows. The slots run on the calling
// thread, so their signals are already in the spies when they return. The device's request log,
// filled from its own thread under a mutex, tells a request that failed on the way from one that
// was never sent.
constexpr int UNIT = 3;

// The worker's slots called directly from the test thread: the client is
// synchronous and the device answers from a thread of its own.
struct Bench {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    TestStationWorker worker;
    // The spies are built from the worker's address, so they must stay declared after it: members
    // are constructed in the order of declaration.
    QSignalSpy data{&worker, &TestStationWorker::data_ready};
    QSignalSpy errors{&worker, &TestStationWorker::comm_error};
    QSignalSpy timing{&worker, &TestStationWorker::timing_ready};
    QSignalSpy written{&worker, &TestStationWorker::write_success};
    QSignalSpy refused{&worker, &TestStationWorker::request_refused};
    QSignalSpy not_sent{&worker, &TestStationWorker::write_not_sent};
    // Guards requests, which the hook appends to on the device's thread while the test thread
    // reads it through seen().
    std::mutex hook_mutex;
    QList<QPair<int, int>> requests;  // (function code, protocol address)

    // Starts the device, then connects a client to it; false means that one of the two failed. The
    // timeout is in seconds, and tests with a silent or slow device choose their own.
    bool open(double timeout_s = 0.5)
    {
        if (!device.start())
            return false;
        // Set before the client connects, so that the log holds requests from the very first one.
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> g(hook_mutex);
            requests.append({fc, addr});
        });
        client = make_modbus_client(device.link(timeout_s, 0));
        return client->connect();
    }
    // Returns a copy made under the lock, so the caller can compare it while the device thread
    // goes on appending.
    QList<QPair<int, int>> seen()
    {
        std::lock_guard<std::mutex> g(hook_mutex);
        return requests;
    }
    // The sum over all six spies. Compared with an expected count, it shows that no signal of
    // another kind came along with the one under test.
    int signals_total() const
    {
        return int(data.size() + errors.size() + timing.size() + written.size() + refused.size() + not_sent.size());
    }
};

// Builds lists of mixed kinds, such as a number beside a text or 0 and 2 beside true and false,
// which the write rows need.
QVariantList list(std::initializer_list<QVariant> v) { return QVariantList(v); }

} // namespace

class TestTestStationWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void user_addresses_become_protocol_addresses_data()
    {
        QTest::addColumn<QVariant>("ref");
        QTest::addColumn<int>("protocol");
        QTest::newRow("1") << QVariant(1) << 0;
        QTest::newRow("2") << QVariant(2) << 1;
        // The highest 1-based address gives 65535, the last one a 16-bit protocol address can
        // hold.
        QTest::newRow("65536") << QVariant(65536) << 65535;
        // Zero and negative numbers are held at 0 and do not wrap, so 0 and 1 name the same
        // register. Text that is no number ends at 0 as well.
        QTest::newRow("0") << QVariant(0) << 0;
        QTest::newRow("-5") << QVariant(-5) << 0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << 0;
    }
    void user_addresses_become_protocol_addresses()
    {
        QFETCH(QVariant, ref);
        QFETCH(int, protocol);
        QCOMPARE(TestStationWorker::_to_client_addr(ref), protocol);
    }

    void a_poll_reads_the_configured_table_data()
    {
        QTest::addColumn<int>("func_code");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("wire_function");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("discrete inputs") << 2 << 1 << 3 << 2 << list({true, false, true});
        // Address 5 is protocol address 4. Coils travel packed eight to a byte, so an answer for
        // three still brings a whole byte, and the worker must drop the surplus bits.
        QTest::newRow("coils, cut to the length") << 1 << 5 << 3 << 1 << list({false, true, true});
        QTest::newRow("input registers") << 4 << 10 << 2 << 4 << list({7, 65535});
        QTest::newRow("holding registers") << 3 << 100 << 2 << 3 << list({1234, 0});
        // Codes 0 and 5 name none of the four tables; the worker falls back to holding registers,
        // function 3 on the wire.
        QTest::newRow("code 0 reads holding") << 0 << 100 << 1 << 3 << list({1234});
        QTest::newRow("code 5 reads holding") << 5 << 100 << 1 << 3 << list({1234});
        QTest::newRow("address 0 goes out as 0") << 3 << 0 << 1 << 3 << list({42});
    }
    // Loads all four tables on each run, each with its own pattern, so a read from the wrong table
    // or one address off returns other values.
    void a_poll_reads_the_configured_table()
    {
        QFETCH(int, func_code);
        QFETCH(int, address);
        QFETCH(int, length);
        QFETCH(int, wire_function);
        QFETCH(QVariantList, values);
        Bench b;
        QVERIFY(b.open());
        // The device takes protocol addresses: 0 here is user address 1, and 99 below is user
        // address 100.
        b.device.set_discrete(0, {true, false, true, true});
        b.device.set_coils(4, {false, true, true, true, true, true, true, true});
        b.device.set_input(9, {7, 65535});
        b.device.set_holding(99, {1234, 0});
        b.device.set_holding(0, {42});

        b.worker.configure(b.client, UNIT, func_code, address, length);
        // No display type was passed, so the signed one is the default. The poll still hands out
        // raw words: the input register row expects 65535, not -1.
        QCOMPARE(b.worker.settings().data_type, test_station::key_signed_decimal());
        b.worker.poll();
        QCOMPARE(b.data.size(), 1);
        QCOMPARE(b.data.at(0).at(0).toList(), values);
        QCOMPARE(b.timing.size(), 1);
        QVERIFY(b.timing.at(0).at(0).toDouble() > 0.0);
        QCOMPARE(b.errors.size(), 0);
        // Comparing the whole log also proves that a poll sends a single request. Address 100 must
        // show as 99, and address 0 stays 0.
        QCOMPARE(b.seen(), (QList<QPair<int, int>>{{wire_function, std::max(0, address - 1)}}));
        QVERIFY(!b.worker.busy());
    }

    void a_failed_read_reports_once_and_the_next_poll_runs_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text_starts");
        QTest::newRow("exception response") << "exception" << "Read failed";
        QTest::newRow("no answer") << "silent" << "Read failed";
        // A link that is already closed is worded as an error, while an exception or a missing
        // answer is a failed read.
        QTest::newRow("link closed") << "closed" << "Read error";
    }
    // Breaks one poll in the chosen way, then removes the fault and polls again on the same
    // configuration, to show that a failure leaves nothing locked.
    void a_failed_read_reports_once_and_the_next_poll_runs()
    {
        QFETCH(QString, failure);
        QFETCH(QString, text_starts);
        Bench b;
        // The short timeout limits how long the silent row waits for its answer.
        QVERIFY(b.open(0.2));
        b.device.set_holding(0, {5});
        b.worker.configure(b.client, UNIT, 3, 1, 1);
        if (failure == "exception")
            b.device.set_exception(2);
        else if (failure == "silent")
            b.device.set_silent(true);
        else
            b.client->close();
        b.worker.poll();
        QCOMPARE(b.errors.size(), 1);
        QVERIFY2(b.errors.at(0).at(0).toString().startsWith(text_starts), qPrintable(b.errors.at(0).at(0).toString()));
        // A failed read gives neither values nor a duration, so old numbers cannot pass for a new
        // result.
        QCOMPARE(b.data.size() + b.timing.size(), 0);
        QVERIFY(!b.worker.busy());

        b.device.set_exception(0);
        b.device.set_silent(false);
        // Of the three faults, this one alone ended the connection. The worker holds the same
        // client, so connecting it again is enough and no new configure() is needed.
        if (failure == "closed")
            QVERIFY(b.client->connect());
        b.worker.poll();
        QCOMPARE(b.data.size(), 1);
        QCOMPARE(b.data.at(0).at(0).toList(), list({5}));
    }

    // A refused request says so: the panel's pending flags must not wait for
    // an answer that never comes.
    void a_stopped_worker_or_one_without_client_refuses_out_loud()
    {
        Bench b;
        QVERIFY(b.open());
        b.worker.poll();  // no client yet
        QCOMPARE(b.refused.size(), 1);
        // The flag in the signal tells which kind of request was refused: false for this poll,
        // true for the writes further down.
        QCOMPARE(b.refused.at(0).at(0).toBool(), false);

        b.worker.configure(b.client, UNIT, 3, 1, 1);
        // After stop() all five requests are refused, although a client is configured and
        // connected.
        b.worker.stop();
        b.worker.poll();
        b.worker.write_single_register(1, 1);
        b.worker.write_multiple_registers(1, list({1}));
        b.worker.write_single_coil(1, true);
        b.worker.write_multiple_coils(1, list({true}));
        QCOMPARE(b.refused.size(), 6);
        // Entry 0 is the poll without a client and entry 1 the poll after the stop; 2 to 5 are the
        // four writes, in the order called.
        for (int i = 2; i < 6; ++i)
            QCOMPARE(b.refused.at(i).at(0).toBool(), true);
        // The total equals the number of refusals, so no refusal was also reported as an error or
        // as a write not sent.
        QCOMPARE(b.signals_total(), 6);
        QVERIFY(b.seen().isEmpty());

        // reset() lifts the stop and keeps the configuration: the poll below reads without another
        // configure().
        b.worker.reset();
        QVERIFY(!b.worker.stopped() && !b.worker.busy());
        b.worker.poll();
        QCOMPARE(b.data.size(), 1);
    }

    void writes_reach_the_device_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("address");
        QTest::addColumn<QVariant>("payload");
        QTest::addColumn<QVariantList>("device_after");   // from the protocol address
        QTest::addColumn<QStringList>("text_holds");
        QTest::newRow("single register") << "reg" << 5 << QVariant(1234) << list({1234}) << QStringList{"5", "1234"};
        // -1 becomes 65535 and -32768 becomes 32768, while 65535 passes unchanged, so signed and
        // unsigned entries can be mixed. Four registers from 10 are reported as 10-13.
        QTest::newRow("registers, signed words as two's complement") << "regs" << 10 << QVariant(list({-1, 65535, -32768, 3}))
                                                     << list({65535, 65535, 32768, 3}) << QStringList{"10-13"};
        QTest::newRow("single coil") << "coil" << 7 << QVariant(true) << list({true}) << QStringList{"7", "ON"};
        // Any non-zero number counts as on, so 2 sets its coil. The text names the state of the
        // first coil, here 0 and therefore OFF.
        QTest::newRow("coils, state of the first") << "coils" << 1 << QVariant(list({0, 2, true, false}))
                                                   << list({false, true, true, false}) << QStringList{"1-4", "OFF"};
        // The address is held at 0 for the wire, but the text repeats what the user entered and
        // does not turn it into 1.
        QTest::newRow("address 0 goes to 0, reported as 0") << "reg" << 0 << QVariant(9) << list({9})
                                                            << QStringList{"Register 0"};
    }
    // Sends one write, then reads the device's own memory instead of polling, so the check does
    // not lean on the worker's read path.
    void writes_reach_the_device()
    {
        QFETCH(QString, op);
        QFETCH(int, address);
        QFETCH(QVariant, payload);
        QFETCH(QVariantList, device_after);
        QFETCH(QStringList, text_holds);
        Bench b;
        QVERIFY(b.open());
        // These are the opposite of what the four-coil row writes, so all four must change; a
        // write that did nothing could not pass.
        b.device.set_coils(0, {true, false, false, true});
        b.worker.configure(b.client, UNIT, 3, 1, 1);
        // The same mapping as the worker's, worked out here separately: user address 10 is
        // protocol address 9.
        const int proto = std::max(0, address - 1);
        QVariantList got;
        if (op == "reg") {
            b.worker.write_single_register(address, payload.toInt());
            for (quint16 w : b.device.holding(proto, 1))
                got << int(w);
        } else if (op == "regs") {
            b.worker.write_multiple_registers(address, payload.toList());
            for (quint16 w : b.device.holding(proto, int(device_after.size())))
                got << int(w);
        } else if (op == "coil") {
            b.worker.write_single_coil(address, payload.toBool());
            for (bool c : b.device.coils(proto, 1))
                got << c;
        } else {
            b.worker.write_multiple_coils(address, payload.toList());
            for (bool c : b.device.coils(proto, int(device_after.size())))
                got << c;
        }
        // Checked first, so that a failed write shows up as its error and not as a puzzling
        // difference in memory.
        QCOMPARE(b.errors.size(), 0);
        QCOMPARE(got, device_after);
        QCOMPARE(b.written.size(), 1);
        const QString text = b.written.at(0).at(0).toString();
        for (const QString &part : text_holds)
            QVERIFY2(text.contains(part), qPrintable(text));
        QCOMPARE(b.timing.size(), 1);
        // The success text carries the same duration as the timing signal.
        QVERIFY2(text.contains(QString::number(b.timing.at(0).at(0).toDouble(), 'f', 1)), qPrintable(text));
        // One write makes one request: several registers or coils travel together and are not sent
        // one by one.
        QCOMPARE(b.seen().size(), 1);
        QVERIFY(!b.worker.busy());
    }

    void writes_that_cannot_go_out_report_without_sending_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QVariant>("payload");
        QTest::addColumn<QString>("text_holds");
        QTest::newRow("no registers") << "regs" << QVariant(QVariantList{}) << "nothing to write";
        QTest::newRow("no coils") << "coils" << QVariant(QVariantList{}) << "nothing to write";
        QTest::newRow("register value too large") << "reg" << QVariant(70000) << "does not fit";
        // The single write refuses -1, while the list write above accepts it as 65535. A caller
        // with a signed value must convert it before a single write.
        QTest::newRow("register value negative") << "reg" << QVariant(-1) << "does not fit";
        // One bad entry stops the whole list, so the valid 1 before it must not reach the device
        // either.
        QTest::newRow("register value not a number") << "regs" << QVariant(list({1, QStringLiteral("x")}))
                                                     << "does not fit one register";
        // 65536 is the first number too large for a word; cut to 16 bits it would be written as 0.
        QTest::newRow("registers beyond a word, never cut") << "regs" << QVariant(list({1, 65536}))
                                                            << "does not fit one register";
        // The client turns it down before sending: more coils than one write carries.
        QTest::newRow("more coils than one write carries") << "coils" << QVariant(QVariantList(1969, true))
                                                           << "out of range";
    }
    // Tries a write that must be stopped on this side of the link, then a valid one on the same
    // worker to show that the refusal released it.
    void writes_that_cannot_go_out_report_without_sending()
    {
        QFETCH(QString, op);
        QFETCH(QVariant, payload);
        QFETCH(QString, text_holds);
        Bench b;
        QVERIFY(b.open());
        b.worker.configure(b.client, UNIT, 3, 1, 1);
        if (op == "reg")
            b.worker.write_single_register(4, payload.toInt());
        else if (op == "regs")
            b.worker.write_multiple_registers(4, payload.toList());
        else
            b.worker.write_multiple_coils(4, payload.toList());
        // Told as not sent, with its reason: no report of the link or the
        // module, which never saw it.
        QCOMPARE(b.signals_total(), 1);
        QCOMPARE(b.not_sent.size(), 1);
        const QString text = b.not_sent.at(0).at(0).toString();
        QVERIFY2(text.contains(QStringLiteral("was not sent: ")) && text.contains(text_holds), qPrintable(text));
        // The device's log is the proof of "not sent": the wording alone could be wrong.
        QVERIFY(b.seen().isEmpty());
        QVERIFY(!b.worker.busy());
        // Nothing is stuck: the next write goes out.
        b.worker.write_single_register(4, 1);
        QCOMPARE(b.written.size(), 1);
    }

    // A write that went out and did not go through is a failure in that
    // write's words: refused, or one the module may have taken (no answer,
    // one that is not valid, a link the module dropped as the frame reached
    // it); the kind it carries reads as the same outcome.
    void a_refused_write_is_a_failure_without_timing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("outcome");  // WriteOutcome
        // The code given to the device, 2, must come back in the text. An answered refusal is
        // certain, so the outcome is Refused; the other rows cannot tell whether the write took
        // effect.
        QTest::newRow("refused") << "exception" << "was refused: Modbus exception 2" << int(WriteOutcome::Refused);
        QTest::newRow("unanswered") << "silent" << "so it may have taken it." << int(WriteOutcome::MayHaveTaken);
        QTest::newRow("answer of another transaction")
            << "transaction" << "so it may have taken it." << int(WriteOutcome::MayHaveTaken);
        QTest::newRow("link closed after the frame went out")
            << "dropped" << "so it may have taken it." << int(WriteOutcome::MayHaveTaken);
    }
    // Puts each fault under two kinds of write, a single coil and a group of registers, so both
    // must report it with the same words and outcome.
    void a_refused_write_is_a_failure_without_timing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        QFETCH(int, outcome);
        Bench b;
        QVERIFY(b.open());
        b.worker.configure(b.client, UNIT, 3, 1, 1);
        // The drop hook picks functions 5 and 16, the two writes used below. The last branch
        // shifts the transaction number, so an answer does arrive but belongs to no request of
        // this client.
        if (fault == "exception")
            b.device.set_exception(2);
        else if (fault == "silent")
            b.device.set_silent(true);
        else if (fault == "dropped")
            b.device.set_drop_on_request([](int fc, int) { return fc == 5 || fc == 16; });
        else
            b.device.set_reply_transaction_shift(1);
        b.worker.write_single_coil(3, true);
        // The module dropped the link: the next write goes out on a new one.
        if (fault == "dropped")
            QVERIFY(b.client->connect());
        // Sent while the fault is still on, so it fails as well; that it is tried at all shows
        // that the first failure freed the worker.
        b.worker.write_multiple_registers(3, list({1, 2}));
        QCOMPARE(b.errors.size(), 2);
        QVERIFY(b.errors.at(0).at(0).toString().contains(QStringLiteral("coil 3")));
        QVERIFY(b.errors.at(1).at(0).toString().contains(QStringLiteral("from 3")));
        // The error signal carries three things: the text, the kind of failure and whether a read
        // or a write failed. The panel can thus act on the kind without reading the text.
        for (const auto &e : std::as_const(b.errors)) {
            QVERIFY2(e.at(0).toString().contains(words), qPrintable(e.at(0).toString()));
            // The kind is turned back into an outcome, which must agree with the words: a text
            // saying "may have taken it" with a kind meaning refused would fail here.
            QCOMPARE(int(write_outcome(e.at(1).value<CommFailureKind>())), outcome);
            QCOMPARE(e.at(2).value<FailedRequest>(), FailedRequest::Write);
        }
        if (fault == "dropped")
            QVERIFY2(b.errors.at(0).at(0).toString().startsWith(
                         QStringLiteral("The link ended before the module answered writing coil 3 (")),
                     qPrintable(b.errors.at(0).at(0).toString()));
        // No duration is given for a failed write, even when the device did answer with an
        // exception.
        QCOMPARE(b.written.size() + b.timing.size(), 0);
        QVERIFY(!b.worker.busy());
    }

    void a_poll_while_another_request_runs_is_dropped_and_a_write_told_busy()
    {
        Bench b;
        // The timeout must stay well above the 400 ms delay, or the slow poll would end as an
        // error and not as data.
        QVERIFY(b.open(2.0));
        b.device.set_reply_delay_ms(400);
        b.worker.configure(b.client, UNIT, 3, 1, 1);
        // A second thread starts a slow poll; the test thread asks meanwhile.
        std::thread slow([&] { b.worker.poll(); });
        // Waits until the other thread's poll holds the worker. Without this, the poll below could
        // come first and run as a normal request.
        QTRY_VERIFY_WITH_TIMEOUT(b.worker.busy(), 2000);
        const int before = b.signals_total();
        b.worker.poll();
        // The dropped poll is silent: no refusal and no error, since the poll under way will bring
        // fresh values anyway.
        QCOMPARE(b.signals_total(), before);
        b.worker.write_single_register(1, 1);
        // The turned-away write must not clear the flag, which belongs to the poll still running
        // on the other thread.
        QVERIFY(b.worker.busy());
        // The slow poll emits from its own thread, so its result is counted only after that thread
        // has ended.
        slow.join();
        QCOMPARE(b.data.size(), 1);
        // The write never went out: not sent, no report of the link.
        QCOMPARE(b.errors.size(), 0);
        // A write is not dropped in silence like a poll, because the user would otherwise believe
        // that the value had gone out.
        QCOMPARE(b.not_sent.size(), 1);
        const QString text = b.not_sent.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QStringLiteral("Busy")) && text.contains(QStringLiteral("not sent")), qPrintable(text));
        QVERIFY(!b.worker.busy());
    }
};

// Runs with a core application and no display, so the tests also work on a machine without a
// screen.
QTEST_GUILESS_MAIN(TestTestStationWorker)
#include "test_test_station_worker.moc"
