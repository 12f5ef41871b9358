// The 4DI/4DO worker against a loopback device emulating the module. The
// slots run in the test thread (the device serves from its own), so each
// call's requests and signals have happened when it returns. Addresses 0,
// 250, 800 and 810 recur in several tables, so every request is checked
// with its function code.

#include "loopback_device.h"

#include "panels/digital/panel_4di4do_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Request = QPair<int, int>;

namespace {

constexpr int UNIT = 6;
// Modbus function codes: 1 and 2 read coils and discrete inputs, 3 and 4 holding and input
// registers, 5 and 6 write a single coil or register, 15 several coils.
constexpr int FC1 = 1, FC2 = 2, FC3 = 3, FC4 = 4, FC5 = 5, FC6 = 6, FC15 = 15;

// The order of the members matters. They are destroyed in reverse, so the worker and client go
// before the device, and the device before the mutex, list and callback that its hook uses.
struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    std::function<void(int, int)> extra;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Di4DoWorker worker;

    // The client is still null when open() failed at starting the device.
    ~Rig()
    {
        if (client)
            client->close();
    }
    // The tests rely on the values seeded here. The worker is configured last, with a client that
    // is already connected, so a test may call its slots as soon as this returns true.
    bool open()
    {
        if (!device.start())
            return false;
        device.set_discrete(0, {true, false, false, true});
        device.set_coils(0, {false, true, true, false});
        device.set_discrete(200, {false, true, false, true});
        device.set_input(250, {7, 0, 65535, 3});
        // The modes of inputs 1 and 2: with 1 the details test expects a speed, with 2 a count.
        device.set_holding(800, {1, 2});
        device.set_holding(810, {60, 1});
        // Negative speeds are stored as two's complement: -5 becomes 65531 and must come back from
        // the worker as -5, not as 65531.
        device.set_input(800, {quint16(-5), 0});
        device.set_input(810, {quint16(-300), 0});
        // Two registers per input, low word first. Input 2 has 1 and 2 at 822 and 823, which makes
        // 2 * 65536 + 1 = 131073.
        device.set_input(820, {0, 0, 1, 2});
        device.set_holding(400, {1, 2, 3, 4});
        device.set_holding(450, {5, 6, 7, 8});
        // Runs in the device's thread with the mutex held, so extra must not call take() or
        // set_extra(): the mutex is not recursive and would deadlock. A fault that extra sets
        // applies to the request being reported, which the tests with refused writes depend on.
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
            if (extra)
                extra(fc, addr);
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        worker.configure(client, UNIT, 1);
        return true;
    }
    // Takes the mutex because the device's thread may be reading the callback at the same moment.
    void set_extra(std::function<void(int, int)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        extra = std::move(fn);
    }
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
};

} // namespace

class TestDi4DoWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The signal spies keep these argument types as QVariants, so they are registered before any
    // test creates a spy.
    void initTestCase()
    {
        qRegisterMetaType<QList<ChannelDelay>>();
        qRegisterMetaType<DiDetails>();
    }

    void the_poll_alternates_inputs_and_relays_and_recovers_once()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy di(&rig.worker, &DigitalInputWorker::di_status_ready);
        QSignalSpy relays(&rig.worker, &Di4DoWorker::relay_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        QSignalSpy recovered(&rig.worker, &PanelWorkerBase::comm_recovered);
        rig.worker.poll();
        rig.worker.poll();
        rig.worker.poll();
        QCOMPARE(rig.take(), (QList<Request>{{FC2, 0}, {FC1, 0}, {FC2, 0}}));
        QCOMPARE(di[0][0].value<QList<bool>>(), (QList<bool>{true, false, false, true}));
        QCOMPARE(relays[0][0].value<QList<bool>>(), (QList<bool>{false, true, true, false}));
        // Two refused reads, then a good one: two errors, one recovery.
        rig.device.set_exception(2);
        // A refused read still advances the alternation: the three polls before ended on the
        // inputs, so these four go relays, inputs, relays, inputs. The third succeeds and reports
        // the recovery; the fourth succeeds too and must not report it again.
        rig.worker.poll();
        rig.worker.poll();
        rig.device.set_exception(0);
        rig.worker.poll();
        rig.worker.poll();
        QCOMPARE(errors.count(), 2);
        QCOMPARE(recovered.count(), 1);
        QCOMPARE(rig.take(), (QList<Request>{{FC1, 0}, {FC2, 0}, {FC1, 0}, {FC2, 0}}));
    }

    void relays_are_written_singly_and_together()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.write_relay(2, false);
        rig.worker.write_all_relays(true);
        QCOMPARE(rig.take(), (QList<Request>{{FC5, 2}, {FC15, 0}}));  // no read-back
        // Relay 3 was switched off on its own just before, so four coils that are on show that the
        // joint write covered it as well.
        QCOMPARE(rig.device.coils(0, 4), QVector<bool>(4, true));
        QCOMPARE(done.count(), 2);
        QVERIFY(done[0][1].toBool() && done[1][1].toBool());
        rig.device.set_exception(4);
        rig.worker.write_relay(0, false);
        QCOMPARE(errors.count(), 1);
        // A refused write is reported twice over: as a communication error and as a write_done
        // carrying false, so whoever waits for the write hears its end.
        QCOMPARE(done.count(), 3);
        QVERIFY(!done[2][1].toBool());
        rig.device.set_exception(0);
        // Relay indexes count from 0, so 4 is out of range. The one request in the list below is
        // the refused write to relay 1; this call ends in a failed write_done without sending
        // anything.
        rig.worker.write_relay(4, true);  // no relay 5
        QCOMPARE(rig.take(), (QList<Request>{{FC5, 0}}));
        QVERIFY(!done[3][1].toBool());
    }

    // A reset is two writes to the same coil, on and then off. It counts as done only if both are
    // accepted, and a refused first write must keep the second from being sent.
    void latches_are_read_and_reset_only_when_both_writes_land_data()
    {
        QTest::addColumn<int>("refuse_write");  // which coil-250+i write is refused: 0 none, 1 on, 2 off
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<Request>>("writes");
        QTest::newRow("reset") << 0 << true << QList<Request>{{FC5, 252}, {FC5, 252}};
        QTest::newRow("on refused: no off") << 1 << false << QList<Request>{{FC5, 252}};
        QTest::newRow("off refused: a failure") << 2 << false << QList<Request>{{FC5, 252}, {FC5, 252}};
    }

    void latches_are_read_and_reset_only_when_both_writes_land()
    {
        QFETCH(int, refuse_write);
        QFETCH(bool, ok);
        QFETCH(QList<Request>, writes);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy latches(&rig.worker, &DigitalInputWorker::latch_ready);
        QSignalSpy counters(&rig.worker, &DigitalInputWorker::latch_counter_ready);
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        rig.worker.read_latch_inputs();
        rig.worker.read_latch_counters();
        QCOMPARE(rig.take(), (QList<Request>{{FC2, 200}, {FC4, 250}}));
        QCOMPARE(latches[0][0].value<QList<bool>>(), (QList<bool>{false, true, false, true}));
        QCOMPARE(counters[0][0].value<QList<int>>(), (QList<int>{7, 0, 65535, 3}));
        int coil_writes = 0;
        // Counts the coil writes and refuses the one whose number matches. With refuse_write 2 the
        // first write passes and the second gets exception 4; with 0 none matches, since the count
        // is already 1 at the first write. Other requests clear the exception.
        rig.set_extra([&rig, &coil_writes, refuse_write](int fc, int) {
            if (fc == FC5)
                ++coil_writes;
            rig.device.set_exception(fc == FC5 && coil_writes == refuse_write ? 4 : 0);
        });
        rig.worker.reset_latch_counter(2);
        QCOMPARE(rig.take(), writes);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), ok);
        // The text names the coil counted from 1, so address 252 appears as 253. It is required
        // only where the reset failed.
        QVERIFY2(done[0][2].toString().contains(QStringLiteral("253")) || ok, qPrintable(done[0][2].toString()));
        rig.worker.reset_latch_counter(4);  // no input 5: nothing sent
        QCOMPARE(rig.take(), QList<Request>{});
        QVERIFY(!done[1][1].toBool());
    }

    // Offsets count from 0, so input 2's mode is at 800 + 1 = 801. An empty request list also
    // marks a row as refused: the value must be turned down before anything is sent. The rows sit
    // at the edges, with 10000 pulses accepted and 0 and 10001 not.
    void mode_and_pulses_per_revolution_writes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<Request>>("expected");
        QTest::newRow("mode of input 2") << "mode" << 1 << 2 << QList<Request>{{FC6, 801}};
        QTest::newRow("ppr of input 1") << "ppr" << 0 << 10000 << QList<Request>{{FC6, 810}};
        QTest::newRow("ppr 0 refused") << "ppr" << 0 << 0 << QList<Request>{};
        QTest::newRow("ppr 10001 refused") << "ppr" << 1 << 10001 << QList<Request>{};
        QTest::newRow("mode 3 refused") << "mode" << 0 << 3 << QList<Request>{};
    }

    void mode_and_pulses_per_revolution_writes()
    {
        QFETCH(QString, what);
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(QList<Request>, expected);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        if (what == QLatin1String("mode"))
            rig.worker.write_di_mode(offset, value);
        else
            rig.worker.write_di_ppr(offset, value);
        QCOMPARE(rig.take(), expected);
        // A value refused locally must still give exactly one write_done, with false.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(rig.device.holding(expected[0].second, 1).value(0), quint16(value));
    }

    void details_read_modes_and_ppr_then_speed_or_count_by_mode()
    {
        Rig rig;
        QVERIFY(rig.open());  // input 1 in speed mode, input 2 counting
        QSignalSpy details(&rig.worker, &DigitalInputWorker::details_ready);
        rig.worker.poll_details();
        // Modes and pulses per revolution are read first, one register per request, because the
        // mode decides what follows. Input 1 is in speed mode and has 800 and 810 read; input 2
        // counts, and its pair starts at 820 + 2 * 1 = 822.
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 800}, {FC3, 801}, {FC3, 810}, {FC3, 811}, {FC4, 800}, {FC4, 810},
                                             {FC4, 822}}));
        QCOMPARE(details.count(), 1);
        // The details are keyed by the input's number counted from 1, unlike the offsets the write
        // slots take.
        const auto d = details[0][0].value<DiDetails>();
        QCOMPARE(d.value(1).rps, std::optional<double>(-5.0));
        QCOMPARE(d.value(1).rpm, std::optional<double>(-300.0));
        QCOMPARE(d.value(1).ppr, std::optional<int>(60));
        QCOMPARE(d.value(2).counter, std::optional<qint64>(0x20001));
        QCOMPARE(d.value(2).ppr, std::optional<int>(1));
    }

    void four_delay_pairs_are_read_and_written_with_retry()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy delays(&rig.worker, &Di4DoWorker::relay_delay_ready);
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        rig.worker.read_relay_delay();
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 400}, {FC3, 450}}));
        // Each pair joins one register from the block at 400 with the one at the same offset from
        // the block at 450: relay 1 has 1 from 400 and 5 from 450.
        QCOMPARE(delays[0][0].value<QList<ChannelDelay>>(),
                 (QList<ChannelDelay>{{1, 5}, {2, 6}, {3, 7}, {4, 8}}));
        rig.worker.write_relay_delay({{10, 20}, {11, 21}, {12, 22}, {13, 23}});
        QList<int> sent;
        for (const Request &r : rig.take()) {
            QCOMPARE(r.first, FC6);
            sent.append(r.second);
        }
        // The writes go relay by relay, both registers of one before the next, and not block by
        // block.
        QCOMPARE(sent, (QList<int>{400, 450, 401, 451, 402, 452, 403, 453}));
        QVERIFY(done[0][1].toBool());
        // A value that does not fit at relay 4: nothing is written.
        rig.worker.write_relay_delay({{10, 20}, {11, 21}, {12, 22}, {13, 70000}});
        // 70000 exceeds the 65535 a register can hold. The whole list is checked before the first
        // write, so the valid values for relays 1 to 3 are not sent either.
        QCOMPARE(rig.take(), QList<Request>{});
        QVERIFY(done[1][2].toString().contains(QStringLiteral("relay 4")));
        // A register that refuses every attempt is tried three times and named.
        rig.set_extra([&rig](int fc, int addr) { rig.device.set_exception(fc == FC6 && addr == 451 ? 4 : 0); });
        rig.worker.write_single_relay_delay(1, 30, 40);
        sent.clear();
        for (const Request &r : rig.take())
            sent.append(r.second);
        // Index 1 means registers 401 and 451. The retry repeats just the refused register: 401
        // was accepted and is not written again.
        QCOMPARE(sent, (QList<int>{401, 451, 451, 451}));
        QVERIFY(!done[2][1].toBool());
        // The failure names the register in 4xxxx notation, counted from 40001: address 451
        // becomes 40452.
        QVERIFY(done[2][2].toString().contains(QStringLiteral("40452")));
    }
};

QTEST_MAIN(TestDi4DoWorker)
#include "test_di4do_worker.moc"
