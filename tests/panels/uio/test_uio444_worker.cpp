// The universal I/O worker against a loopback device emulating the module.
// The slots run in the test thread (the device serves from its own), so each
// call's requests and signals have happened when it returns. Addresses 0,
// 250, 600, 620 and 800 recur in several tables, so every request is checked
// with its function code.

#include "loopback_device.h"

#include "app/counting_modbus_client.h"
#include "core/word_convert.h"
#include "modbus/link_door.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Request = QPair<int, int>;

namespace {

// The device is created for this unit and the workers are configured with the same one, so both
// ends follow this constant.
constexpr int UNIT = 18;
// Modbus function codes: 1 reads coils, 2 discrete inputs, 3 holding registers, 4 input registers;
// 5 writes one coil, 6 one register, 15 several coils.
constexpr int FC1 = 1, FC2 = 2, FC3 = 3, FC4 = 4, FC5 = 5, FC6 = 6, FC15 = 15;

// One device, client and worker for one test. The request hook runs in the device's thread while
// the test thread reads the results, so requests and refuse are touched only under the mutex. The
// mutex, the list and refuse are declared before the device, so the device is destroyed before the
// things its hook uses.
struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    // Asked once per request, in the device's thread and with the mutex held, so it must not call
    // take() or set_refuse(). An empty function lets the device answer everything.
    std::function<int(int, int)> refuse;  // exception code for (fc, address), 0 to answer
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Uio444Worker worker;

    // The client is still null when open() failed before creating it.
    ~Rig()
    {
        if (client)
            client->close();
    }
    // Returns false as soon as the device or the client fails to start, so callers wrap it in
    // QVERIFY. With configure false the rig's own worker never gets the link: for tests that drive
    // another worker or need an unconfigured one.
    bool open(bool configure = true)
    {
        if (!device.start())
            return false;
        // The four bit tables the poll reads hold four different patterns, so a result taken from
        // the wrong table or address cannot pass for the right one.
        device.set_discrete(0, {true, false, false, true});
        device.set_discrete(620, {false, true, false, false});
        device.set_discrete(600, {false, false, true, false});
        device.set_coils(0, {false, true, true, false});
        // Analog inputs as raw words in thousandths, read as signed: 4000 is 4.0, 65535 is -1 and
        // so -0.001, 32768 is -32768 and so -32.768.
        device.set_input(0, {4000, 65535, 32768, 20000});
        device.set_discrete(200, {false, true, false, true});
        device.set_input(250, {7, 0, 65535, 3});
        device.set_discrete(640, {true, false, false, true});
        device.set_input(600, {1, 2, 65535, 4});
        device.set_holding(400, {1, 2, 3, 4});
        device.set_holding(450, {5, 6, 7, 8});
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before the refusal is decided, so refused requests appear in take() as
            // well.
            requests.append({fc, addr});
            // Set anew at every request, with 0 when there is nothing to refuse; otherwise the
            // exception for one address would carry over to the next request.
            device.set_exception(refuse ? refuse(fc, addr) : 0);
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        if (configure)
            worker.configure(client, UNIT, 1);
        return true;
    }
    // Replaces the rule under the lock, since the device's thread may be about to call the old
    // one. An empty pair of braces lifts all refusals.
    void set_refuse(std::function<int(int, int)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        refuse = std::move(fn);
    }
    // Hands over the requests seen so far and empties the list, so each check covers just what was
    // sent since the previous take().
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(requests, {});
    }
};

// Builds the expected list for single-register writes: fc6({810, 811}) gives {6, 810}, {6, 811}.
QList<Request> fc6(std::initializer_list<int> addresses)
{
    QList<Request> out;
    for (int a : addresses)
        out.append({FC6, a});
    return out;
}

} // namespace

// Each test builds a Rig of its own, so no register, refusal or outage carries over. A function
// ending in _data fills the rows for the test of the same name, which Qt Test then runs once per
// row, each time with a new Rig.
class TestUio444Worker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariants, so these types must be known to the
        // meta-type system before the first spy listens for them.
        qRegisterMetaType<QList<ChannelDelay>>();
        qRegisterMetaType<DiDetails>();
        qRegisterMetaType<QList<AlarmChannelConfig>>();
    }

    // A poll runs one step of a cycle of three: inputs, relays, values. The rest of the test
    // depends on knowing which step the next poll() is at, so a poll added or removed in the
    // middle shifts everything after it.
    void the_poll_runs_inputs_relays_values_and_recovers_after_two_good_reads()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy di(&rig.worker, &Uio444Worker::di_ready);
        QSignalSpy sensor(&rig.worker, &AnalogInputWorker::sensor_ready);
        QSignalSpy alarm(&rig.worker, &AnalogInputWorker::ai_alarm_ready);
        QSignalSpy relays(&rig.worker, &Uio444Worker::relay_ready);
        QSignalSpy values(&rig.worker, &AnalogInputWorker::analog_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        QSignalSpy recovered(&rig.worker, &PanelWorkerBase::comm_recovered);
        // Three polls make a full cycle and the fourth starts the next, hence eight requests: 3
        // for the inputs, 1 for the relays, 1 for the values and 3 for the inputs again.
        for (int i = 0; i < 4; ++i)
            rig.worker.poll();
        QCOMPARE(rig.take(), (QList<Request>{{FC2, 0}, {FC2, 620}, {FC2, 600}, {FC1, 0}, {FC4, 0}, {FC2, 0}, {FC2, 620}, {FC2, 600}}));
        QCOMPARE(di[0][0].value<QList<bool>>(), (QList<bool>{true, false, false, true}));
        QCOMPARE(sensor[0][0].value<QList<bool>>(), (QList<bool>{false, true, false, false}));
        QCOMPARE(alarm[0][0].value<QList<bool>>(), (QList<bool>{false, false, true, false}));
        QCOMPARE(relays[0][0].value<QList<bool>>(), (QList<bool>{false, true, true, false}));
        QCOMPARE(values[0][0].value<QList<double>>(), (QList<double>{4.0, -0.001, -32.768, 20.0}));

        // Float mode reads eight registers from 20, low word first.
        const auto w = encode_float_words(12.5);
        // Two registers per value, so four channels fill eight. 12.5 sits in channels 1 and 3 with
        // zeros between, so a wrong stride or word order would change the result.
        rig.device.set_input(20, {(*w)[0], (*w)[1], 0, 0, (*w)[0], (*w)[1], 0, 0});
        // Switching the mode does not restart the cycle: the last poll read the inputs, so the
        // next one reads the relays and only the one after it the values.
        rig.worker.set_float_mode(true);
        rig.worker.poll();  // relays
        rig.worker.poll();  // values
        QCOMPARE(rig.take(), (QList<Request>{{FC1, 0}, {FC4, 20}}));
        QCOMPARE(values.last()[0].value<QList<double>>(), (QList<double>{12.5, 0.0, 12.5, 0.0}));

        // Only the sensor-open read refused: no data of the step, one error.
        rig.set_refuse([](int fc, int a) { return fc == FC2 && a == 620 ? 2 : 0; });
        rig.worker.poll();
        // A refusal does not cut the step short: the read at 600 still goes out after the refused
        // one at 620. Silence does, as the door test below shows.
        QCOMPARE(rig.take(), (QList<Request>{{FC2, 0}, {FC2, 620}, {FC2, 600}}));
        QCOMPARE(errors.count(), 1);
        // The two come from the first and the fourth poll. This step adds none, although its own
        // read at 0 was answered.
        QCOMPARE(di.count(), 2);
        // One good read is not yet a recovery; the second is.
        rig.set_refuse({});
        rig.worker.poll();
        QCOMPARE(recovered.count(), 0);
        rig.worker.poll();
        QCOMPARE(recovered.count(), 1);
        // A failure between two good reads starts the count again.
        rig.set_refuse([](int fc, int) { return fc == FC2 ? 4 : 0; });
        // The cycle moves on after a failed step too, so this poll is at the inputs and meets the
        // FC2 refusal, and the one refused on FC4 below is at the values. At any other step the
        // refusal would hit nothing and the poll would count as good.
        rig.worker.poll();
        rig.set_refuse({});
        rig.worker.poll();
        rig.set_refuse([](int fc, int) { return fc == FC4 ? 4 : 0; });
        rig.worker.poll();
        rig.set_refuse({});
        rig.worker.poll();
        // Still one: the good polls before and after the FC4 failure do not add up to two. The
        // next poll is the second good one in a row.
        QCOMPARE(recovered.count(), 1);
        rig.worker.poll();
        QCOMPARE(recovered.count(), 2);
    }

    // The poll's silence closes the link's door, and it stays closed
    // through every slot of the digital-input part, which is handed the
    // link again before it runs: the slot sends nothing, and a request of
    // the window thread is held back at the door, so nothing more goes out
    // to the silent module. The worker runs in a thread of its own behind
    // the host's counting client, as in the program.
    void the_poll_s_silence_keeps_the_door_closed_through_the_digital_part_data()
    {
        // The text picks the slot in the if chain of the test. "ppr" has no test of its own there
        // and takes the final else, so a new row needs a branch before that else.
        QTest::addColumn<QString>("slot");
        QTest::newRow("details poll") << "details";
        QTest::newRow("latched inputs read") << "latches";
        QTest::newRow("latch counters read") << "counters";
        QTest::newRow("latch reset") << "reset";
        QTest::newRow("input mode write") << "mode";
        QTest::newRow("pulses per revolution write") << "ppr";
    }

    // Silences the device, lets one poll run into it, then runs the row's slot and a read from the
    // test thread. Both must leave the device's request list empty.
    void the_poll_s_silence_keeps_the_door_closed_through_the_digital_part()
    {
        QFETCH(QString, slot);
        Rig rig;
        // The rig's own worker stays unconfigured; the one under test is created below and lives
        // in another thread.
        QVERIFY(rig.open(false));
        // The worker and the test thread send through this one wrapper, so both meet the same
        // door. A request made on rig.client directly would go around it.
        const auto counting =
            std::make_shared<CountingModbusClient>(rig.client, [] { return 0; }, CountingModbusClient::Report{},
                                                   CountingModbusClient::Report{}, std::make_shared<LinkTurn>());
        QThread thread;
        // On the heap and without a parent: it is moved to the thread, and must be deleted only
        // after that thread has ended.
        auto *worker = new Uio444Worker;
        worker->moveToThread(&thread);
        thread.start();
        // Runs f in the worker's thread and blocks until it has finished, so its requests and its
        // effect on the door can be checked on the next line. Calling it from the worker's own
        // thread would deadlock.
        const auto in_worker = [worker](std::function<void()> f) {
            QMetaObject::invokeMethod(worker, std::move(f), Qt::BlockingQueuedConnection);
        };
        // QVERIFY and QCOMPARE return from the function when they fail, so the clean-up sits in a
        // guard: destroying a QThread that still runs aborts the program. The worker is stopped
        // and the link closed first so that the thread gets free to quit, and the worker is
        // deleted once the thread has been waited for.
        const auto end = qScopeGuard([&] {
            worker->stop();
            rig.client->close();
            thread.quit();
            thread.wait(5000);
            delete worker;
        });
        in_worker([worker, counting] { worker->configure(counting, UNIT, 1); });
        // Only now, after connecting and configuring, so that the poll is what meets the silence.
        rig.device.set_silent(true);
        in_worker([worker] { worker->poll(); });
        // The step ended at its first read, whose silence closed the door.
        QCOMPARE(rig.take(), (QList<Request>{{FC2, 0}}));
        const std::shared_ptr<LinkDoor> door = counting->link_door();
        QVERIFY(door->closed());

        in_worker([worker, slot] {
            if (slot == QLatin1String("details"))
                worker->poll_details();
            else if (slot == QLatin1String("latches"))
                worker->read_latch_inputs();
            else if (slot == QLatin1String("counters"))
                worker->read_latch_counters();
            else if (slot == QLatin1String("reset"))
                worker->reset_latch_counter(0);
            else if (slot == QLatin1String("mode"))
                worker->write_di_mode(0, 1);
            else
                worker->write_di_ppr(0, 100);
        });
        QVERIFY(door->closed());
        // Stands for the window thread: the request comes from the test thread through the same
        // wrapper, and must come back marked as held back instead of waiting for an answer.
        const ModbusResult window = counting->read_coils(0, 4, UNIT);
        QVERIFY2(window.held_back, qPrintable(window.describe()));
        // Covers both the slot and the read above, as the list was last emptied after the poll.
        QCOMPARE(rig.take(), QList<Request>{});
    }

    void details_follow_each_input_mode_data()
    {
        // modes and pprs are the holding registers from 800 and 810, one per input. value_reads
        // are the requests expected after those four registers have been read, since the mode
        // decides which values an input has.
        QTest::addColumn<QVector<quint16>>("modes");
        QTest::addColumn<QVector<quint16>>("pprs");
        QTest::addColumn<QList<Request>>("value_reads");
        QTest::addColumn<QString>("expected");  // per input: mode/ppr/state/rps/rpm/counter, "-" when absent
        const QVector<quint16> pprs{60, 1};
        // Mode 0 reads the input's state, mode 2 its counter. DI2's counter is the register pair
        // at 822, low word first: 5 + 2 * 65536 = 131077.
        QTest::newRow("DI1 input, DI2 counter")
            << QVector<quint16>{0, 2} << pprs << QList<Request>{{FC2, 0}, {FC4, 822}}
            << QStringLiteral("0/60/1/-/-/- 2/1/-/-/-/131077");
        // Mode 1 reads two speeds, from 800 and 810, both signed. DI2 as a plain input is read at
        // discrete address 1, which the rig leaves off, hence the 0.
        QTest::newRow("DI1 speed, DI2 input")
            << QVector<quint16>{1, 0} << pprs << QList<Request>{{FC4, 800}, {FC4, 810}, {FC2, 1}}
            << QStringLiteral("1/60/-/-1/-300/- 0/1/0/-/-/-");
        QTest::newRow("mode 3 reads nothing more")
            << QVector<quint16>{3, 2} << pprs << QList<Request>{{FC4, 822}}
            << QStringLiteral("3/60/-/-/-/- 2/1/-/-/-/131077");
        // Pulses per revolution are signed words: 0x8000 is -32768, not 32768.
        QTest::newRow("pulses per revolution are signed")
            << QVector<quint16>{3, 3} << QVector<quint16>{0x8000, 0xFFFF} << QList<Request>{}
            << QStringLiteral("3/-32768/-/-/-/- 3/-1/-/-/-/-");
    }

    // Turns the emitted details into one line of text per input, so that values that must be
    // absent are checked as strictly as those that must be there.
    void details_follow_each_input_mode()
    {
        QFETCH(QVector<quint16>, modes);
        QFETCH(QVector<quint16>, pprs);
        QFETCH(QList<Request>, value_reads);
        QFETCH(QString, expected);
        Rig rig;
        QVERIFY(rig.open());
        rig.device.set_holding(800, modes);
        rig.device.set_holding(810, pprs);
        // Input registers, a table apart from the holding registers just set at the same
        // addresses. The casts store the negative speeds as words: -1 as 65535 and -300 as 65236.
        rig.device.set_input(800, {quint16(-1), 0});
        rig.device.set_input(810, {quint16(-300), 0});
        // Two words per counter: DI1's pair at 820 is zero and DI2's at 822 is {5, 2}.
        rig.device.set_input(820, {0, 0, 5, 2});
        DiDetails got;
        int emitted = 0;
        connect(&rig.worker, &Uio444Worker::details_ready, this, [&](const DiDetails &d) {
            got = d;
            ++emitted;
        });
        rig.worker.poll_details();
        QCOMPARE(emitted, 1);
        // Modes and pulses per revolution are read first for both inputs, one register per
        // request, whatever the modes are; the reads that depend on the mode follow.
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 800}, {FC3, 801}, {FC3, 810}, {FC3, 811}} + value_reads));
        // An absent value prints as "-", so it differs from a present 0. A state goes through
        // double and prints as 1 or 0.
        auto text = [](const auto &v) { return v ? QString::number(double(*v)) : QStringLiteral("-"); };
        QStringList inputs;
        // The details are keyed by input number from 1, while the write slots take an offset from
        // 0.
        for (int n = 1; n <= 2; ++n) {
            const DiDetail d = got.value(n);
            inputs << QStringList{text(d.mode), text(d.ppr), text(d.discrete), text(d.rps), text(d.rpm), text(d.counter)}.join(u'/');
        }
        QCOMPARE(inputs.join(u' '), expected);

        // A refused mode read: no details at all.
        rig.set_refuse([](int fc, int a) { return fc == FC3 && a == 801 ? 2 : 0; });
        rig.worker.poll_details();
        // The count has not moved: the second poll sent out nothing, not even a part of the
        // details.
        QCOMPARE(emitted, 1);
    }

    void a_stop_from_the_panel_ends_a_details_poll_between_requests()
    {
        // The panel's scan, close and detach paths stop the worker through
        // the plain request_stop(); the counting-input part must hear of it
        // too, or the link stays held for the rest of the details poll.
        Rig rig;
        QVERIFY(rig.open());
        // DI1 as speed and DI2 as counter, so a full details poll has value reads after the four
        // settings.
        rig.device.set_holding(800, {1, 2});
        int emitted = 0;
        connect(&rig.worker, &Uio444Worker::details_ready, this, [&emitted] { ++emitted; });
        // Takes the place of the rig's hook, so set_refuse() has no effect from here on.
        rig.device.set_request_hook([&rig](int fc, int addr) {
            std::lock_guard<std::mutex> lock(rig.mutex);
            rig.requests.append({fc, addr});
            // Called from the device's thread while the worker waits for the answer to its first
            // request: that request completes and no further one may follow.
            if (fc == FC3 && addr == 800)
                rig.worker.request_stop();
        });
        rig.worker.poll_details();
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 800}}));
        QCOMPARE(emitted, 0);
        // A new session polls the details in full again.
        rig.device.set_request_hook([&rig](int fc, int addr) {
            std::lock_guard<std::mutex> lock(rig.mutex);
            rig.requests.append({fc, addr});
        });
        rig.worker.configure(rig.client, UNIT, 2);
        rig.worker.poll_details();
        QCOMPARE(emitted, 1);
        // Four reads of modes and pulses, two for DI1's speeds in mode 1 and one for DI2's counter
        // in mode 2.
        QCOMPARE(rig.take().size(), 7);
    }

    void counting_input_writes_data()
    {
        // offset counts inputs from 0, so DI1 is 0: its mode is at 800 + offset and its pulses per
        // revolution at 810 + offset. An empty expected list means the worker must refuse before
        // sending.
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<Request>>("expected");
        QTest::addColumn<bool>("ok");
        QTest::newRow("ppr 1 of DI1") << "ppr" << 0 << 1 << fc6({810}) << true;
        QTest::newRow("ppr 10000 of DI2") << "ppr" << 1 << 10000 << fc6({811}) << true;
        // This row and the next sit just outside the accepted range of 1 to 10000, whose ends are
        // the two rows above.
        QTest::newRow("ppr 0 refused") << "ppr" << 0 << 0 << QList<Request>{} << false;
        QTest::newRow("ppr 10001 refused") << "ppr" << 1 << 10001 << QList<Request>{} << false;
        QTest::newRow("mode 2 of DI2") << "mode" << 1 << 2 << fc6({801}) << true;
        QTest::newRow("no DI3 mode") << "mode" << 2 << 1 << QList<Request>{} << false;
    }

    // Three parts on one rig: the row's write, then a write refused by the module, then good polls
    // that must not be taken for a recovery.
    void counting_input_writes()
    {
        QFETCH(QString, what);
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(QList<Request>, expected);
        QFETCH(bool, ok);
        Rig rig;
        QVERIFY(rig.open());
        // The arguments of write_done are the operation, whether it succeeded, and the text for
        // the user.
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        if (what == QLatin1String("ppr"))
            rig.worker.write_di_ppr(offset, value);
        else
            rig.worker.write_di_mode(offset, value);
        QCOMPARE(rig.take(), expected);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), ok);
        QCOMPARE(errors.count(), 0);  // a refusal before the bus is no link failure
        // Reads the register back at the address the write was expected to use. Only rows that
        // succeed have an entry in expected to take it from.
        if (ok)
            QCOMPARE(int(rig.device.holding(expected[0].second, 1)[0]), value);
        // Refused by the module: the link is reported, then the write.
        rig.set_refuse([](int fc, int) { return fc == FC6 ? 4 : 0; });
        // Two separate spies could not show which signal came first, so both append to one list.
        QStringList order;
        connect(&rig.worker, &PanelWorkerBase::comm_error, this, [&order] { order << QStringLiteral("comm_error"); });
        connect(&rig.worker, &PanelWorkerBase::write_done, this,
                [&order](int, bool ok) { order << (ok ? QStringLiteral("done") : QStringLiteral("failed")); });
        rig.worker.write_di_mode(0, 1);
        QCOMPARE(order, (QStringList{QStringLiteral("comm_error"), QStringLiteral("failed")}));
        // ... but no failed read: good reads after it announce no recovery.
        QSignalSpy recovered(&rig.worker, &PanelWorkerBase::comm_recovered);
        rig.set_refuse({});
        // Two good polls would be enough to announce a recovery if the refused write had counted
        // as a failed read; the third leaves a margin.
        rig.worker.poll();
        rig.worker.poll();
        rig.worker.poll();
        QCOMPARE(recovered.count(), 0);
    }

    void every_write_refused_at_entry_answers_one_text_data()
    {
        QTest::addColumn<bool>("stopped");  // else never configured
        QTest::newRow("not configured") << false;
        QTest::newRow("stopped") << true;
    }

    void every_write_refused_at_entry_answers_one_text()
    {
        QFETCH(bool, stopped);
        Rig rig;
        // The row value doubles as the configure flag: the rig's worker is configured only when it
        // is about to be stopped. In the other row the test uses fresh, which never had a link.
        QVERIFY(rig.open(stopped));
        Uio444Worker fresh;
        Uio444Worker &w = stopped ? rig.worker : fresh;
        if (stopped)
            w.stop();
        QSignalSpy done(&w, &PanelWorkerBase::write_done);
        QSignalSpy errors(&w, &PanelWorkerBase::comm_error);
        // The eleven writes, each run by another part of the worker.
        w.write_relay(0, true);
        w.write_all_relays(false);
        w.write_di_mode(0, 1);
        w.write_di_ppr(0, 100);
        w.reset_latch_counter(0);
        w.write_holdings({1, 2, 3, 4});
        w.write_gains({1.0, 1.0, 1.0, 1.0});
        w.write_alarm_config(QList<AlarmChannelConfig>(4));
        w.reset_ai_alarm_counter(0);
        w.write_alarm_delay({{1, 2}, {1, 2}, {1, 2}, {1, 2}});
        w.write_alarm_delay_single(0, 1, 2);
        QCOMPARE(done.count(), 11);
        // A set keeps equal texts once, so a size of one proves that all the answers read the
        // same.
        QSet<QString> texts;
        for (const auto &answer : done) {
            QVERIFY(!answer[1].toBool());
            texts.insert(answer[2].toString());
        }
        QCOMPARE(texts.size(), 1);
        QVERIFY(!texts.begin()->isEmpty());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(rig.take(), QList<Request>{});
    }

    void relays_are_switched_singly_or_together()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.write_relay(2, true);
        rig.worker.write_all_relays(false);
        rig.worker.write_relay(3, true);
        QCOMPARE(rig.take(), (QList<Request>{{FC5, 2}, {FC15, 0}, {FC5, 3}}));  // no read-back
        // The coils start as off, on, on, off. Relay 2 is set, all are cleared, relay 3 is set:
        // just the last stays on, and the cleared relay 1 shows that the middle write reached more
        // than relay 2.
        QCOMPARE(rig.device.coils(0, 4), (QVector<bool>{false, false, false, true}));
        QCOMPARE(done.count(), 3);
        QCOMPARE(done[0][0].toInt(), int(Uio444Worker::OpWriteRelay));
        QCOMPARE(done[1][0].toInt(), int(Uio444Worker::OpWriteAllRelays));
        QCOMPARE(errors.count(), 0);
        rig.set_refuse([](int fc, int) { return fc == FC15 ? 4 : 0; });
        rig.worker.write_all_relays(true);
        QCOMPARE(errors.count(), 1);
        QVERIFY(!done.last()[1].toBool());
        // For all relays the lost link and the failed write share one text; a single relay has
        // two, as the test below checks.
        QCOMPARE(done.last()[2].toString(), errors.last()[0].toString());
        // Not configured or stopped: refused with an answer, nothing sent.
        rig.worker.stop();
        rig.worker.write_relay(0, true);
        Uio444Worker fresh;
        QSignalSpy fresh_done(&fresh, &PanelWorkerBase::write_done);
        fresh.write_all_relays(true);
        fresh.write_alarm_delay_single(0, 1, 2);
        // The one request is the refused switch above; the stopped worker and the unconfigured one
        // have sent nothing.
        QCOMPARE(rig.take(), (QList<Request>{{FC15, 0}}));
        QVERIFY(!done.last()[1].toBool());
        QCOMPARE(fresh_done.count(), 2);
        QVERIFY(!fresh_done[0][1].toBool() && !fresh_done[1][1].toBool());
    }

    // A relay write that fails tells of it twice, comm_error first: for one
    // relay the lost link and the failed write have texts of their own, for
    // all relays one text serves both; a link that is gone gives one text
    // with the link's reason to both. The failed write names what the module
    // did (its refusal, no answer), or that the switch was not sent, as
    // every switch does. No text names the relay or the state: two
    // different writes that fail alike answer the same texts.
    void a_failed_relay_write_answers_the_texts_of_its_kind_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("failure");  // refused, silent, closed
        // Whether comm_error and write_done must differ in their text. When the link is gone they
        // are the same even for a single relay.
        QTest::addColumn<bool>("two_texts");
        // A piece of the failed write's text: what the module did (a link
        // that is gone names the link's reason, checked below).
        QTest::addColumn<QString>("said");
        QTest::newRow("one relay, refused") << false << "refused" << true
                                            << "Switching the relay was refused: Modbus exception 4";
        QTest::newRow("one relay, no answer")
            << false << "silent" << true << "did not answer switching the relay, so it may have taken it";
        QTest::newRow("one relay, link gone") << false << "closed" << false << "Switching the relay was not sent: ";
        QTest::newRow("all relays, refused") << true << "refused" << false
                                             << "Switching all relays was refused: Modbus exception 4";
        QTest::newRow("all relays, no answer")
            << true << "silent" << false << "did not answer switching all relays, so it may have taken it";
        QTest::newRow("all relays, link gone") << true << "closed" << false << "Switching all relays was not sent: ";
    }

    void a_failed_relay_write_answers_the_texts_of_its_kind()
    {
        QFETCH(bool, all);
        QFETCH(QString, failure);
        QFETCH(bool, two_texts);
        QFETCH(QString, said);
        Rig rig;
        QVERIFY(rig.open());
        QString reason;  // of a link that is gone, as the client tells it
        if (failure == QLatin1String("refused")) {
            rig.set_refuse([](int fc, int) { return fc == FC5 || fc == FC15 ? 4 : 0; });
        } else if (failure == QLatin1String("silent")) {
            rig.device.set_silent(true);
        } else {
            rig.client->close();
            // Asked of the client directly, before the spies exist, just to learn the reason it
            // gives for a closed link. The worker's texts are compared with it below.
            const ModbusResult gone = rig.client->write_coil(0, true, UNIT);
            QVERIFY(gone.is_link_failure());
            reason = gone.describe();
        }
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        // Holds the address of the spy whose signal fired, so the sequence of both signals can be
        // compared in one go.
        QList<QSignalSpy *> order;
        connect(&rig.worker, &PanelWorkerBase::comm_error, this, [&order, &errors] { order.append(&errors); });
        connect(&rig.worker, &PanelWorkerBase::write_done, this, [&order, &done] { order.append(&done); });
        // Two writes that differ in state, and for single relays also in relay, so a text naming
        // either would differ between the two answers.
        if (all) {
            rig.worker.write_all_relays(true);
            rig.worker.write_all_relays(false);
        } else {
            rig.worker.write_relay(2, true);
            rig.worker.write_relay(0, false);
        }
        // Each failed write gives its pair before the next begins: lost link, failed write, and
        // the same again.
        QCOMPARE(order, (QList<QSignalSpy *>{&errors, &done, &errors, &done}));
        const int op = all ? Uio444Worker::OpWriteAllRelays : Uio444Worker::OpWriteRelay;
        for (const auto &answer : done) {
            QCOMPARE(answer[0].toInt(), op);
            QVERIFY(!answer[1].toBool());
        }
        const QString lost_text = errors[0][0].toString();
        const QString failed_text = done[0][2].toString();
        QVERIFY(!lost_text.isEmpty() && !failed_text.isEmpty());
        QCOMPARE(lost_text != failed_text, two_texts);
        QCOMPARE(errors[1][0].toString(), lost_text);
        QCOMPARE(done[1][2].toString(), failed_text);
        // reason is filled only for the closed link; in the other rows there is nothing to look
        // for.
        if (!reason.isEmpty())
            QVERIFY2(lost_text.contains(reason), qPrintable(lost_text));
        QVERIFY2(failed_text.contains(said), qPrintable(failed_text));
        // Each write went out once, unless there was no link to send on.
        const QList<Request> writes = all ? QList<Request>{{FC15, 0}, {FC15, 0}} : QList<Request>{{FC5, 2}, {FC5, 0}};
        QCOMPARE(rig.take(), failure == QLatin1String("closed") ? QList<Request>{} : writes);
        rig.device.set_silent(false);
    }

    void resets_are_done_only_when_the_coil_went_off_again_data()
    {
        QTest::addColumn<bool>("alarm_counter");  // else a latch
        QTest::addColumn<int>("index");
        // Counts coil writes from 1. A reset sends two to the same coil, on and then off, so 1
        // refuses the first and 2 the second.
        QTest::addColumn<int>("refuse_write");    // 0 none, 1 the on write, 2 the off write
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<Request>>("writes");
        // Latch resets use coil 250 + index and alarm counter resets 600 + index, so index 3 means
        // coils 253 and 603.
        QTest::newRow("latch 1") << false << 0 << 0 << true << QList<Request>{{FC5, 250}, {FC5, 250}};
        QTest::newRow("latch 4, off refused") << false << 3 << 2 << false << QList<Request>{{FC5, 253}, {FC5, 253}};
        // A refused on write ends the reset: no off write follows, so just one request is
        // expected.
        QTest::newRow("latch 2, on refused") << false << 1 << 1 << false << QList<Request>{{FC5, 251}};
        QTest::newRow("alarm counter 4") << true << 3 << 0 << true << QList<Request>{{FC5, 603}, {FC5, 603}};
        QTest::newRow("alarm counter 1, off refused") << true << 0 << 2 << false << QList<Request>{{FC5, 600}, {FC5, 600}};
        // Index 4 and index -1 lie just outside the four channels; both must be answered without a
        // request.
        QTest::newRow("no alarm counter 5") << true << 4 << 0 << false << QList<Request>{};
        QTest::newRow("no latch 0") << false << -1 << 0 << false << QList<Request>{};
    }

    void resets_are_done_only_when_the_coil_went_off_again()
    {
        QFETCH(bool, alarm_counter);
        QFETCH(int, index);
        QFETCH(int, refuse_write);
        QFETCH(bool, ok);
        QFETCH(QList<Request>, writes);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        // Atomic because it is counted in the device's thread, where the refusal rule runs.
        std::atomic_int coil_writes{0};
        // The counter advances for FC5 only, as && stops at any other code. It is 1 at the first
        // write, so a refuse_write of 0 never matches and nothing is refused.
        rig.set_refuse([&coil_writes, refuse_write](int fc, int) {
            return fc == FC5 && ++coil_writes == refuse_write ? 4 : 0;
        });
        if (alarm_counter)
            rig.worker.reset_ai_alarm_counter(index);
        else
            rig.worker.reset_latch_counter(index);
        QCOMPARE(rig.take(), writes);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), ok);
        QCOMPARE(done[0][0].toInt(), alarm_counter ? int(ai::OpResetAlarmCounter) : int(Uio444Worker::OpLatchReset));
        // A refused reset is not reported as a link error, unlike a refused relay write.
        QCOMPARE(errors.count(), 0);
        // The text names the coil counted from 1, one above the address on the wire: coil 253 must
        // appear as 254.
        if (!writes.isEmpty() && !ok)
            QVERIFY2(done[0][2].toString().contains(QString::number(writes[0].second + 1)), qPrintable(done[0][2].toString()));
    }

    void latched_states_and_counters_are_read()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy latches(&rig.worker, &Uio444Worker::latch_ready);
        QSignalSpy counters(&rig.worker, &Uio444Worker::latch_counter_ready);
        QSignalSpy ai_latched(&rig.worker, &AnalogInputWorker::ai_alarm_latched_ready);
        QSignalSpy ai_counters(&rig.worker, &AnalogInputWorker::ai_alarm_counter_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        QSignalSpy recovered(&rig.worker, &PanelWorkerBase::comm_recovered);
        rig.worker.read_latch_inputs();
        rig.worker.read_latch_counters();
        rig.worker.read_ai_alarm_latched_status();
        rig.worker.read_ai_alarm_counters();
        QCOMPARE(rig.take(), (QList<Request>{{FC2, 200}, {FC4, 250}, {FC2, 640}, {FC4, 600}}));
        QCOMPARE(latches[0][0].value<QList<bool>>(), (QList<bool>{false, true, false, true}));
        // Counters are unsigned words: 65535 stays 65535, where the analog values would turn it
        // into -1.
        QCOMPARE(counters[0][0].value<QList<int>>(), (QList<int>{7, 0, 65535, 3}));
        QCOMPARE(ai_latched[0][0].value<QList<bool>>(), (QList<bool>{true, false, false, true}));
        QCOMPARE(ai_counters[0][0].value<QList<int>>(), (QList<int>{1, 2, 65535, 4}));
        // A refused latch read is named through this worker, with the shared
        // part's tag, and is no failure of the link.
        QSignalSpy refusals(&rig.worker, &PanelWorkerBase::read_refused);
        // Refuses everything; the one read that follows is the only request it meets.
        rig.set_refuse([](int, int) { return 2; });
        rig.worker.read_latch_inputs();
        rig.set_refuse({});
        QCOMPARE(errors.count(), 0);
        QCOMPARE(refusals.count(), 1);
        QCOMPARE(refusals[0][0].toInt(), int(DigitalRead::LatchedStates));
        // An unanswered one goes to the panel's count with the shared part's
        // tag, and starts no outage of this worker's.
        QSignalSpy unanswered(&rig.worker, &PanelWorkerBase::request_unanswered);
        rig.device.set_silent(true);
        rig.worker.read_latch_inputs();
        rig.device.set_silent(false);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(unanswered.count(), 1);
        QCOMPARE(unanswered[0][0].toInt(), int(DigitalRead::LatchedStates));
        // Two good reads in a row after the silence. They would announce a recovery if the
        // unanswered read had opened an outage here.
        rig.worker.read_latch_counters();
        rig.worker.read_latch_inputs();
        // The first read and the last; the refused and the unanswered one gave no data.
        QCOMPARE(latches.count(), 2);
        QCOMPARE(recovered.count(), 0);
    }

    void offsets_and_gains_are_written_whole()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        // An empty list and one entry too many: the write needs exactly four offsets and sends
        // none otherwise.
        rig.worker.write_holdings({});
        rig.worker.write_holdings({1, 2, 3, 4, 5});
        QCOMPARE(rig.take(), QList<Request>{});
        QCOMPARE(done.count(), 2);
        QVERIFY(!done[0][1].toBool() && !done[1][1].toBool());
        rig.worker.write_holdings({-1, -32768, 32767, 0});
        QCOMPARE(rig.take(), fc6({600, 601, 602, 603}));
        QVERIFY(done.last()[1].toBool());
        // Negative offsets are stored as two's complement words: -1 as 65535 and -32768 as 32768.
        QCOMPARE(rig.device.holding(600, 4), (QVector<quint16>{65535, 32768, 32767, 0}));

        // Channel 2's second gain word refused three times: the rest of the
        // gains are left alone and the answer says the gain may be corrupt.
        rig.set_refuse([](int fc, int a) { return fc == FC6 && a == 623 ? 4 : 0; });
        rig.worker.write_gains({1.0, 2.0, 3.0, 4.0});
        QCOMPARE(rig.take(), fc6({620, 621, 622, 623, 623, 623}));
        QVERIFY(!done.last()[1].toBool());
        const QString text = done.last()[2].toString();
        // The text gives the register in the 4xxxx notation, which counts from 40001: address 623
        // is 40624.
        QVERIFY2(text.contains(QStringLiteral("40624")) && text.contains(QStringLiteral("half-written")), qPrintable(text));
    }

    void alarm_settings_are_checked_in_full_then_written_data()
    {
        // Each bad row changes one field of one channel in a set that is otherwise accepted.
        // Limits may reach -32000 and 32000, so -32001 and 32001 are the first values beyond.
        QTest::addColumn<int>("bad_channel");  // -1: all good
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::newRow("all good, limits at +-32000") << -1 << QString() << 0;
        QTest::newRow("mode 5 on channel 3") << 2 << "mode" << 5;
        QTest::newRow("lower limit -32001 on channel 4") << 3 << "min" << -32001;
        QTest::newRow("upper limit 32001 on channel 2") << 1 << "max" << 32001;
        QTest::newRow("output 5 on channel 4") << 3 << "output" << 5;
    }

    // Bad rows must stop before the first request; the good row goes on to check the order of the
    // writes and to read the settings back.
    void alarm_settings_are_checked_in_full_then_written()
    {
        QFETCH(int, bad_channel);
        QFETCH(QString, field);
        QFETCH(int, value);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QList<AlarmChannelConfig> configs;
        // Each channel gets values of its own, {0, -32000, 32000, 4} for the first and {3, -31997,
        // 31997, 1} for the last, so swapped channels or fields would show in the read-back.
        for (int ch = 0; ch < 4; ++ch)
            configs.append({ch, -32000 + ch, 32000 - ch, 4 - ch});
        if (bad_channel >= 0) {
            // The conditional chain yields the chosen field itself and not a copy, so the
            // assignment at its end changes the entry in configs.
            AlarmChannelConfig &c = configs[bad_channel];
            (field == QLatin1String("mode") ? c.alarm_mode
             : field == QLatin1String("min") ? c.alarm_min
             : field == QLatin1String("max") ? c.alarm_max
                                              : c.output) = value;
        }
        rig.worker.write_alarm_config(configs);
        QCOMPARE(done.count(), 1);
        if (bad_channel >= 0) {
            QCOMPARE(rig.take(), QList<Request>{});  // not even the good channels
            QVERIFY(!done[0][1].toBool());
            // Channels are counted from 1 in the text: bad_channel 3 must be named as 4.
            QVERIFY2(done[0][2].toString().contains(QString::number(bad_channel + 1)), qPrintable(done[0][2].toString()));
            return;
        }
        QVERIFY(done[0][1].toBool());
        // Channel by channel, each with mode, lower limit, upper limit and output at 660, 680, 700
        // and 720 plus the channel.
        QCOMPARE(rig.take(), fc6({660, 680, 700, 720, 661, 681, 701, 721, 662, 682, 702, 722, 663, 683, 703, 723}));
        // As a word, -32000 is 65536 - 32000 = 33536.
        QCOMPARE(rig.device.holding(680, 1)[0], quint16(33536));  // -32000
        QSignalSpy read(&rig.worker, &AnalogInputWorker::alarm_ready);
        rig.worker.read_alarm_config();
        QCOMPARE(read.count(), 1);
        QCOMPARE(read[0][0].value<QList<AlarmChannelConfig>>(), configs);
    }

    void alarm_settings_are_read_one_register_at_a_time()
    {
        // A module that refuses block reads of its alarm settings must still
        // give them: mode, lower limit, upper limit and output of channel 1,
        // then of channel 2 and so on, one register per request.
        Rig rig;
        QVERIFY(rig.open());
        // The 9 must come through in the result: reading passes on what the module holds, though
        // writing refuses a mode of 5.
        rig.device.set_holding(660, {1, 2, 9, 4});
        // Limits are signed: these words read as -1, -32768, 32767 and 0.
        rig.device.set_holding(680, {0xFFFF, 0x8000, 0x7FFF, 0});
        rig.device.set_holding(700, {100, 200, 300, 400});
        rig.device.set_holding(720, {0, 1, 2, 3});
        QSignalSpy read(&rig.worker, &AnalogInputWorker::alarm_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.read_alarm_config();
        QList<Request> expected;
        // Sixteen reads in all, the four settings of one channel before those of the next.
        for (int ch = 0; ch < 4; ++ch)
            expected << Request{FC3, 660 + ch} << Request{FC3, 680 + ch} << Request{FC3, 700 + ch} << Request{FC3, 720 + ch};
        QCOMPARE(rig.take(), expected);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(read.count(), 1);
        QCOMPARE(read[0][0].value<QList<AlarmChannelConfig>>(),
                 (QList<AlarmChannelConfig>{{1, -1, 100, 0}, {2, -32768, 200, 1}, {9, 32767, 300, 2}, {4, 0, 400, 3}}));

        // Channel 2's output refused: the read ends there, one refusal of
        // the alarm settings and no failure of the link.
        QSignalSpy refusals(&rig.worker, &PanelWorkerBase::read_refused);
        rig.set_refuse([](int fc, int a) { return fc == FC3 && a == 721 ? 2 : 0; });
        rig.worker.read_alarm_config();
        // Four reads for channel 1 and four for channel 2, the last being the refused one at 721.
        QCOMPARE(rig.take(), expected.mid(0, 8));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(refusals.count(), 1);
        QCOMPARE(refusals[0][0].toInt(), int(AiBlock::AlarmConfig));
        // No second alarm_ready: the settings already read for channel 1 are not sent out on their
        // own.
        QCOMPARE(read.count(), 1);
        // The worker is free again.
        rig.set_refuse({});
        rig.worker.read_alarm_config();
        QCOMPARE(read.count(), 2);
    }

    void alarm_delays_are_checked_in_full_then_written()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy read(&rig.worker, &Uio444Worker::alarm_delay_ready);
        rig.worker.read_alarm_delay();
        // The delays come in two block reads, unlike the alarm settings. Channel n pairs word n of
        // the block at 400 with word n of the block at 450.
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 400}, {FC3, 450}}));
        QCOMPARE(read[0][0].value<QList<ChannelDelay>>(),
                 (QList<ChannelDelay>{{1, 5}, {2, 6}, {3, 7}, {4, 8}}));

        // 70000 does not fit a 16-bit register. It is in the third channel, so an empty request
        // list proves that the first two were not written before the check. The next call has one
        // channel too few.
        rig.worker.write_alarm_delay({{10, 20}, {0, 65535}, {70000, 1}, {3, 4}});
        rig.worker.write_alarm_delay({{10, 20}, {0, 65535}, {5, 6}});
        QCOMPARE(rig.take(), QList<Request>{});
        QCOMPARE(done.count(), 2);
        QVERIFY(!done[0][1].toBool() && !done[1][1].toBool());

        rig.worker.write_alarm_delay({{10, 20}, {0, 65535}, {5, 6}, {3, 4}});
        // Written in pairs, the two words of a channel before the next channel.
        QCOMPARE(rig.take(), fc6({400, 450, 401, 451, 402, 452, 403, 453}));
        QVERIFY(done.last()[1].toBool());
        QCOMPARE(done.last()[0].toInt(), int(Uio444Worker::OpWriteAlarmDelays));
        QCOMPARE(rig.device.holding(450, 4), (QVector<quint16>{20, 65535, 6, 4}));

        rig.worker.write_alarm_delay_single(3, 11, 22);
        // Channel 4 does not exist, and 65536 below is one more than a register holds; only the
        // call for channel 3 reaches the module.
        rig.worker.write_alarm_delay_single(4, 11, 22);
        rig.worker.write_alarm_delay_single(0, 65536, 1);
        QCOMPARE(rig.take(), fc6({403, 453}));
        // Two refused lists, one written list and three single writes, so the single ones are
        // answers 3 to 5.
        QCOMPARE(done.count(), 6);
        QVERIFY(done[3][1].toBool() && !done[4][1].toBool() && !done[5][1].toBool());
        QCOMPARE(rig.device.holding(403, 1)[0], quint16(11));
    }
};

// The class carries Q_OBJECT inside a .cpp file, so its moc output has to be included here, after
// the class, for the test slots to be found.
QTEST_GUILESS_MAIN(TestUio444Worker)
#include "test_uio444_worker.moc"
