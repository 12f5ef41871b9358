// The 4-20 mA input worker in its own thread against a loopback device that
// holds the module's register map: the poll cycle, the configuration reads,
// the checked and retried writes, the counter-reset pulse and the link
// reports.

#include "support/loopback_device.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_4ch_20ma_worker.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::ch4_20ma;

namespace {

using W = Ai4_20maWorker;

// Equality by function code and address lets QCOMPARE check a whole list of requests, order
// included. Payloads are not kept, so tests look at the device's tables for the values.
struct Request {
    int fc;
    int address;
    bool operator==(const Request &) const = default;
};

// What the worker said, in the order it said it (received in the test thread).
struct Event {
    QString name;
    QVariant value;
    // What the number means depends on name: an AiBlock for read_refused and unanswered, a W::Op
    // value for write_done, and 0 for the rest.
    int op = 0;
    bool ok = false;
};

// Turns each worker signal into an Event, so tests can check the order across different signals,
// which one spy per signal could not show. It must live in the test thread: being the context of
// every connection, it makes Qt queue the slots there, and events needs no lock.
class Recorder : public QObject {
public:
    QList<Event> events;

    void listen(W *w)
    {
        auto add = [this](const QString &name, const QVariant &v) { events.append({name, v}); };
        connect(w, &W::analog_ready, this, [add](const QList<double> &v) { add("analog", QVariant::fromValue(v)); });
        connect(w, &W::sensor_ready, this, [add](const QList<bool> &v) { add("sensor", QVariant::fromValue(v)); });
        connect(w, &W::ai_alarm_ready, this, [add](const QList<bool> &v) { add("alarm", QVariant::fromValue(v)); });
        connect(w, &W::ai_alarm_latched_ready, this,
                [add](const QList<bool> &v) { add("latched", QVariant::fromValue(v)); });
        connect(w, &W::ai_alarm_counter_ready, this,
                [add](const QList<int> &v) { add("counters", QVariant::fromValue(v)); });
        connect(w, &W::holding_ready, this, [add](const QList<int> &v) { add("offsets", QVariant::fromValue(v)); });
        connect(w, &W::gain_ready, this, [add](const QList<double> &v) { add("gains", QVariant::fromValue(v)); });
        connect(w, &W::alarm_ready, this,
                [add](const QList<AlarmChannelConfig> &v) { add("alarm_config", QVariant::fromValue(v)); });
        connect(w, &W::timing_ready, this, [add](double ms) { add("timing", ms); });
        connect(w, &W::comm_error, this, [add](const QString &m) { add("comm_error", m); });
        connect(w, &W::comm_recovered, this, [add] { add("comm_recovered", QVariant()); });
        connect(w, &W::read_refused, this, [this](int block, const QString &m) {
            events.append({QStringLiteral("read_refused"), m, block, false});
        });
        connect(w, &W::request_unanswered, this, [this](int block, const QString &m) {
            events.append({QStringLiteral("unanswered"), m, block, false});
        });
        connect(w, &W::write_done, this, [this](int op, bool ok, const QString &m) {
            events.append({QStringLiteral("write_done"), m, op, ok});
        });
    }
    QStringList names() const
    {
        QStringList out;
        for (const Event &e : events)
            out.append(e.name);
        return out;
    }
    int count(const QString &name) const { return names().count(name); }
    // Searches from the newest back. With no match it returns a blank Event, whose value converts
    // to an empty list or string, so a comparison with real data fails instead of crashing.
    Event last(const QString &name) const
    {
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (it->name == name)
                return *it;
        return {};
    }
};

// Words in register order, low word first: 1.0 is 0x3F800000 and gives {0, 16256}. A value that
// cannot be encoded gives an empty vector.
QVector<quint16> float_pair(double v)
{
    const auto p = encode_float_words(v);
    return p ? QVector<quint16>{(*p)[0], (*p)[1]} : QVector<quint16>{};
}

} // namespace

// The private slots, apart from init, cleanup and those ending in _data, each run as a test
// between init and cleanup, which build and tear down a fresh device, client, worker and recorder.
// A test queues calls with run, waits with settle or wait_write_done, and then compares three
// views: the signals in rec, the requests the device saw and the device's own tables. A slot
// ending in _data feeds rows to the test of the same name.
class TestAi4_20maWorker : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackDevice> device;
    ModbusClientPtr client;
    QThread *thread = nullptr;
    W *worker = nullptr;
    Recorder *rec = nullptr;
    QMutex requests_mutex;
    QList<Request> requests;

    // Queue a call into the worker thread.
    template <class F>
    void run(F f)
    {
        QMetaObject::invokeMethod(worker, std::move(f), Qt::QueuedConnection);
    }
    // Everything queued so far has run, and its signals have arrived here.
    void settle()
    {
        // Blocks until the worker reaches this empty call; as queued calls run in order, those
        // posted earlier are then done. Must not be called from the worker's thread, which would
        // wait for itself.
        QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void configure(int unit = 1)
    {
        ModbusClientPtr c = client;
        W *w = worker;
        run([w, c, unit] { w->configure(c, unit, 1); });
    }
    // Hands over the requests seen since the last call and empties the list, so each check covers
    // one step of a test. Wait for the worker first, or a request still on its way lands in the
    // next batch.
    QList<Request> take_requests()
    {
        QMutexLocker lock(&requests_mutex);
        QList<Request> out = requests;
        requests.clear();
        return out;
    }
    // Function 6 writes one register and is the default. Other codes, reads included, are left
    // out, so a write sent with another function shows up as missing.
    QList<Request> writes_of(const QList<Request> &all, int fc = 6)
    {
        QList<Request> out;
        for (const Request &r : all)
            if (r.fc == fc)
                out.append(r);
        return out;
    }
    // Answer requests of function fc at address with an exception, others normally.
    void refuse(int fc, int address, int code = 4)
    {
        // Replaces the hook set before, so only one refusal rule holds at a time. The code is set
        // again for every request: after one address was refused, the next request to another gets
        // 0 and a normal answer.
        device->set_request_hook([this, fc, address, code](int f, int a) {
            {
                QMutexLocker lock(&requests_mutex);
                requests.append({f, a});
            }
            device->set_exception(f == fc && a == address ? code : 0);
        });
    }
    void record_only()
    {
        // Clears a code that the last refused request may have left behind; the hook set next only
        // records and would never reset it.
        device->set_exception(0);
        device->set_request_hook([this](int f, int a) {
            QMutexLocker lock(&requests_mutex);
            requests.append({f, a});
        });
    }
    Event wait_write_done(int timeout_ms = 8000)
    {
        // The count is taken on entry, so an earlier result is not mistaken for the new one. The
        // answer reaches the recorder only when this thread processes events, so calling this
        // right after run misses nothing.
        const int before = rec->count(QStringLiteral("write_done"));
        QElapsedTimer t;
        t.start();
        while (rec->count(QStringLiteral("write_done")) == before && t.elapsed() < timeout_ms)
            QTest::qWait(10);
        // If time runs out this is the latest result already recorded, or a blank Event with ok
        // false when there was none.
        return rec->last(QStringLiteral("write_done"));
    }

private Q_SLOTS:
    void init()
    {
        device = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device->start());
        client = make_modbus_client(device->link(0.25, 0));
        QVERIFY(client && client->connect());
        record_only();

        thread = new QThread;
        worker = new W;
        worker->moveToThread(thread);
        rec = new Recorder;
        // Connected before the thread starts, so no signal can be emitted unheard.
        rec->listen(worker);
        thread->start();
        configure();
        settle();
        // Drops what configuring may have sent, so a test starts with an empty request list. The
        // events are not cleared, and some tests compare rec->names() at once, so configuring must
        // raise no recorded signal.
        take_requests();
    }
    void cleanup()
    {
        worker->request_stop();
        if (client)
            client->close();
        thread->quit();
        // The worker, the recorder and the client are let go only after the thread has ended,
        // since a running call could still use them.
        QVERIFY(thread->wait(5000));
        delete worker;
        delete thread;
        delete rec;
        client.reset();
        device.reset();
        requests.clear();
    }

    // ---------------------------------------------------------------- poll

    void poll_alternates_inputs_and_values()
    {
        device->set_discrete(DI_SENSOR_OPEN_ADDR, {true, false, false, true});
        device->set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, true, false, false});
        // Raw counts are signed 16-bit thousandths: 65535 is -1 and reads as -0.001, 32768 is
        // -32768 and reads as -32.768, 20000 reads as 20.0.
        device->set_input(AI_RAW_ADDR, {1000, 65535, 32768, 20000});

        run([this] { worker->poll(); });
        settle();
        QCOMPARE(rec->names(), (QStringList{"sensor", "alarm"}));  // no poll time for the input step
        QCOMPARE(rec->last("sensor").value.value<QList<bool>>(), (QList<bool>{true, false, false, true}));
        QCOMPARE(rec->last("alarm").value.value<QList<bool>>(), (QList<bool>{false, true, false, false}));
        QCOMPARE(take_requests(), (QList<Request>{{2, DI_SENSOR_OPEN_ADDR}, {2, DI_AI_ALARM_STATUS_ADDR}}));

        rec->events.clear();
        run([this] { worker->poll(); });
        settle();
        // One poll does half a cycle: the first call read the two discrete input blocks, this
        // second one reads the raw values and so completes it.
        QCOMPARE(rec->names(), (QStringList{"analog", "timing"}));
        QCOMPARE(rec->last("analog").value.value<QList<double>>(), (QList<double>{1.0, -0.001, -32.768, 20.0}));
        QVERIFY(rec->last("timing").value.toDouble() >= 0.0);
        QCOMPARE(take_requests(), (QList<Request>{{4, AI_RAW_ADDR}}));

        // Float mode from the next value step on; an unreadable pair is no value.
        QVector<quint16> floats = float_pair(4.0) + float_pair(12.5) + QVector<quint16>{0x7fc0, 0x7fc0} + float_pair(-0.25);
        // The third pair, 0x7fc0 twice, forms 0x7fc07fc0, a quiet NaN in either word order, so the
        // check does not depend on which word comes first.
        device->set_input(AI_FLOAT_ADDR, floats);
        rec->events.clear();
        run([this] { worker->set_float_mode(true); });
        // Two polls are needed, since the cycle stands at the input step again: the mode shows
        // only in the second, which reads AI_FLOAT_ADDR in place of AI_RAW_ADDR.
        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(take_requests(), (QList<Request>{{2, DI_SENSOR_OPEN_ADDR}, {2, DI_AI_ALARM_STATUS_ADDR}, {4, AI_FLOAT_ADDR}}));
        const auto values = rec->last("analog").value.value<QList<double>>();
        QCOMPARE(values.size(), 4);
        QCOMPARE(values[0], 4.0);
        QCOMPARE(values[1], 12.5);
        QVERIFY(std::isnan(values[2]));
        QCOMPARE(values[3], -0.25);

        // A new configuration starts the cycle with the inputs again.
        run([this] { worker->poll(); });
        // The poll before this left the value step next. Without the reset the following poll
        // would read AI_FLOAT_ADDR; with it, both input reads are sent a second time.
        configure();
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(take_requests(), (QList<Request>{{2, DI_SENSOR_OPEN_ADDR}, {2, DI_AI_ALARM_STATUS_ADDR},
                                                  {2, DI_SENSOR_OPEN_ADDR}, {2, DI_AI_ALARM_STATUS_ADDR}}));
    }

    void every_failed_read_is_reported_and_recovery_once()
    {
        device->set_input(AI_RAW_ADDR, {4000, 4000, 4000, 4000});
        device->set_silent(true);
        // The cycle advances even when a step fails: three polls go inputs, values, inputs, and
        // each reports one comm_error.
        for (int i = 0; i < 3; ++i)
            run([this] { worker->poll(); });
        settle();
        QCOMPARE(rec->names(), (QStringList{"comm_error", "comm_error", "comm_error"}));
        // A time-out ends the step: the alarm read is not sent after a
        // sensor read that got no answer, so a silent module costs one
        // time-out per step.
        QCOMPARE(take_requests(), (QList<Request>{{2, DI_SENSOR_OPEN_ADDR}, {4, AI_RAW_ADDR}, {2, DI_SENSOR_OPEN_ADDR}}));

        // Phase 1 now; the first good step reports its data, then its time,
        // then the end of the outage.
        device->set_silent(false);
        rec->events.clear();
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(rec->names(), (QStringList{"analog", "timing", "comm_recovered"}));
        // The outage is over, so a further good poll must bring no second comm_recovered.
        rec->events.clear();
        run([this] { worker->poll(); });
        run([this] { worker->read_holdings(); });
        settle();
        QCOMPARE(rec->names(), (QStringList{"sensor", "alarm", "offsets"}));

        // A configuration read the module refuses is no failure of the link:
        // it is told apart, counts nothing, and leaves no outage to end.
        rec->events.clear();
        // Exception 2 is Modbus for an illegal data address. Two refused reads are sent in a row,
        // to show that refusals do not add up to an outage either.
        refuse(3, AI_OFFSET_ADDR, 2);
        run([this] { worker->read_holdings(); });
        run([this] { worker->read_holdings(); });
        settle();
        QCOMPARE(rec->names(), (QStringList{"read_refused", "read_refused"}));
        QVERIFY(rec->last("read_refused").value.toString().contains(QStringLiteral("offsets")));
        QCOMPARE(rec->last("read_refused").op, int(AiBlock::Offsets));
        // Lifts the refusal. The next good read then yields only its data: a comm_recovered here
        // would mean the refusals had been counted as an outage.
        record_only();
        rec->events.clear();
        run([this] { worker->read_ai_alarm_counters(); });
        settle();
        QCOMPARE(rec->names(), (QStringList{"counters"}));

        // One the module leaves unanswered is the panel's to count, naming
        // the block: no failed read of the worker's, so the next good read
        // has no outage to end.
        rec->events.clear();
        device->set_silent(true);
        run([this] { worker->read_holdings(); });
        settle();
        // Switched back only after settle has waited out the read; earlier, the device might still
        // answer it.
        device->set_silent(false);
        QCOMPARE(rec->names(), (QStringList{"unanswered"}));
        QCOMPARE(rec->last("unanswered").op, int(AiBlock::Offsets));
        QVERIFY2(rec->last("unanswered").value.toString().contains(QStringLiteral("the channel offsets")),
                 qPrintable(rec->last("unanswered").value.toString()));
        rec->events.clear();
        run([this] { worker->read_holdings(); });
        settle();
        QCOMPARE(rec->names(), (QStringList{"offsets"}));

        // Without a link every read fails with the link's reason: the poll's
        // as the worker's outage, the read on request as the panel's to count.
        take_requests();
        client->close();
        rec->events.clear();
        run([this] { worker->read_gains(); });
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(rec->names(), (QStringList{"unanswered", "comm_error"}));
        QCOMPARE(rec->events[0].op, int(AiBlock::Gains));
        QVERIFY2(rec->events[0].value.toString().contains(QStringLiteral("the channel gains")),
                 qPrintable(rec->events[0].value.toString()));
        QVERIFY(!rec->events[1].value.toString().isEmpty());
        QVERIFY(take_requests().isEmpty());
    }

    // ---------------------------------------------------------------- reads

    void configuration_reads_decode_the_register_map()
    {
        // Offsets are signed: 65535 is reported as -1 and 32768 as -32768. The counters further
        // down are unsigned, so there 65535 stays 65535.
        device->set_holding(AI_OFFSET_ADDR, {0, 1, 65535, 32768});
        device->set_holding(AI_GAIN_ADDR, float_pair(1.0) + QVector<quint16>{0x7fc0, 0x7fc0} + float_pair(0.5) + float_pair(2.25));
        // Reading passes mode 7 on as the module holds it, whereas the write test further down has
        // mode 5 turned away before it is sent.
        device->set_holding(AI_ALARM_MODE_ADDR, {0, 1, 4, 7});
        device->set_holding(AI_ALARM_MIN_ADDR, {0x8000, 0xFFFF, 100, 0});
        device->set_holding(AI_ALARM_MAX_ADDR, {32767, 50, 200, 0});
        device->set_discrete(DI_AI_ALARM_LATCH_STATUS_ADDR, {true, false, false, true});
        device->set_input(AI_ALARM_COUNTER_ADDR, {5, 0, 65535, 12});
        // Same numbers in other tables must not be read instead.
        device->set_input(AI_OFFSET_ADDR + 100, {9});
        device->set_coils(AI_ALARM_COUNTER_RESET_COIL_ADDR, {true, true, true, true});

        run([this] { worker->read_holdings(); });
        run([this] { worker->read_gains(); });
        run([this] { worker->read_alarm_config(); });
        run([this] { worker->read_ai_alarm_latched_status(); });
        run([this] { worker->read_ai_alarm_counters(); });
        settle();

        QCOMPARE(rec->names(), (QStringList{"offsets", "gains", "alarm_config", "latched", "counters"}));
        QCOMPARE(rec->last("offsets").value.value<QList<int>>(), (QList<int>{0, 1, -1, -32768}));
        const auto gains = rec->last("gains").value.value<QList<double>>();
        QCOMPARE(gains.size(), 4);
        QCOMPARE(gains[0], 1.0);
        QVERIFY(std::isnan(gains[1]));
        QCOMPARE(gains[2], 0.5);
        QCOMPARE(gains[3], 2.25);
        QCOMPARE(rec->last("alarm_config").value.value<QList<AlarmChannelConfig>>(),
                 (QList<AlarmChannelConfig>{{0, -32768, 32767}, {1, -1, 50}, {4, 100, 200}, {7, 0, 0}}));
        QCOMPARE(rec->last("latched").value.value<QList<bool>>(), (QList<bool>{true, false, false, true}));
        QCOMPARE(rec->last("counters").value.value<QList<int>>(), (QList<int>{5, 0, 65535, 12}));
        // The list pins the table of each block: function 3 for holding registers, 2 for discrete
        // inputs, 4 for input registers. The alarm configuration takes three reads, for mode,
        // lower and upper limits, yet gives one signal.
        QCOMPARE(take_requests(), (QList<Request>{{3, AI_OFFSET_ADDR}, {3, AI_GAIN_ADDR}, {3, AI_ALARM_MODE_ADDR},
                                                  {3, AI_ALARM_MIN_ADDR}, {3, AI_ALARM_MAX_ADDR},
                                                  {2, DI_AI_ALARM_LATCH_STATUS_ADDR}, {4, AI_ALARM_COUNTER_ADDR}}));
    }

    void alarm_read_sends_all_blocks_and_fails_once()
    {
        // The first of the three blocks is refused and the other two are still asked for, unlike
        // the poll, which ends a step at a time-out. The three answers lead to a single
        // read_refused for the whole configuration.
        refuse(3, AI_ALARM_MODE_ADDR, 2);
        run([this] { worker->read_alarm_config(); });
        settle();
        QCOMPARE(take_requests(), (QList<Request>{{3, AI_ALARM_MODE_ADDR}, {3, AI_ALARM_MIN_ADDR}, {3, AI_ALARM_MAX_ADDR}}));
        QCOMPARE(rec->names(), (QStringList{"read_refused"}));
        QVERIFY(rec->last("read_refused").value.toString().contains(QStringLiteral("alarm configuration")));
    }

    // ---------------------------------------------------------------- writes

    void offsets_are_checked_then_written_in_channel_order()
    {
        // None of the lists refused below holds a 7, so a single stray write would change the
        // block.
        device->set_holding(AI_OFFSET_ADDR, {7, 7, 7, 7});

        // A value that does not fit refuses the whole block, nothing written.
        run([this] { worker->write_holdings({0, -1, 32768, 5}); });
        // 32768 is one above the signed 16-bit maximum of 32767. It sits at index 2 and the
        // message counts channels from 1, hence channel 3.
        Event e = wait_write_done();
        QCOMPARE(e.op, int(W::OpWriteOffsets));
        QVERIFY(!e.ok);
        QVERIFY(e.value.toString().contains(QStringLiteral("channel 3")));
        run([this] { worker->write_holdings({1, 2, 3}); });
        e = wait_write_done();
        QVERIFY(!e.ok);
        // write_done can arrive first; settle makes sure the worker's call has finished before the
        // absence of writes is checked.
        settle();
        QVERIFY(writes_of(take_requests()).isEmpty());
        QCOMPARE(device->holding(AI_OFFSET_ADDR, 4), (QVector<quint16>{7, 7, 7, 7}));

        QElapsedTimer t;
        t.start();
        // Both ends of the signed range are covered: on the wire -1 becomes 65535 and -32768
        // becomes 32768.
        run([this] { worker->write_holdings({0, -1, 32767, -32768}); });
        e = wait_write_done();
        QVERIFY2(e.ok, qPrintable(e.value.toString()));
        QVERIFY(t.elapsed() >= 4 * worker->traits().write_pause_ms - 20);  // a pause after every register
        QCOMPARE(device->holding(AI_OFFSET_ADDR, 4), (QVector<quint16>{0, 65535, 32767, 32768}));
        // Addresses are written out here, which fixes the first offset at 600. The worker's
        // messages call it register 40601, that is 40001 plus the address.
        QCOMPARE(writes_of(take_requests()), (QList<Request>{{6, 600}, {6, 601}, {6, 602}, {6, 603}}));

        // Read back through the worker.
        run([this] { worker->read_holdings(); });
        settle();
        QCOMPARE(rec->last("offsets").value.value<QList<int>>(), (QList<int>{0, -1, 32767, -32768}));
        QCOMPARE(rec->count("comm_error"), 0);
    }

    void gains_refuse_unknown_or_unwritable_values_data()
    {
        QTest::addColumn<QList<double>>("gains");
        // A piece of text the refusal must contain: the channel, counted from 1, or the number of
        // gains wanted.
        QTest::addColumn<QString>("names");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("unknown gain") << QList<double>{1.0, nan, 1.0, 1.0} << QStringLiteral("channel 2");
        QTest::newRow("infinite") << QList<double>{1.0, 1.0, std::numeric_limits<double>::infinity(), 1.0}
                                  << QStringLiteral("channel 3");
        // 250000.0 is finite and still refused, while 99999.0 is written and read back in a later
        // test; the bound lies somewhere between them.
        QTest::newRow("cannot be read back") << QList<double>{1.0, 1.0, 1.0, 250000.0} << QStringLiteral("channel 4");
        QTest::newRow("three gains") << QList<double>{1.0, 1.0, 1.0} << QStringLiteral("4 gains");
        QTest::newRow("five gains") << QList<double>{1.0, 1.0, 1.0, 1.0, 1.0} << QStringLiteral("4 gains");
    }

    void gains_refuse_unknown_or_unwritable_values()
    {
        QFETCH(QList<double>, gains);
        QFETCH(QString, names);
        // The gains start at 3.0, a value no row offers, so a gain that went in would be seen.
        const QVector<quint16> before = float_pair(3.0) + float_pair(3.0) + float_pair(3.0) + float_pair(3.0);
        device->set_holding(AI_GAIN_ADDR, before);
        run([this, gains] { worker->write_gains(gains); });
        const Event e = wait_write_done();
        QCOMPARE(e.op, int(W::OpWriteGains));
        QVERIFY(!e.ok);
        QVERIFY2(e.value.toString().contains(names), qPrintable(e.value.toString()));
        settle();
        QVERIFY(writes_of(take_requests()).isEmpty());
        QCOMPARE(device->holding(AI_GAIN_ADDR, 8), before);
    }

    void gains_are_written_low_word_first_and_read_back()
    {
        // All four are exact in a 32-bit float, so the trip through the registers loses nothing
        // and the list read back can be compared for equality.
        const QList<double> gains{1.0, 0.5, -2.75, 99999.0};
        run([this, gains] { worker->write_gains(gains); });
        const Event e = wait_write_done();
        QVERIFY2(e.ok, qPrintable(e.value.toString()));
        // 1.0 is 0x3F800000: the low word 0 goes to address 620 and the high word 0x3F80, which is
        // 16256, to 621.
        QCOMPARE(device->holding(620, 2), (QVector<quint16>{0, 16256}));
        QCOMPARE(device->holding(AI_GAIN_ADDR, 8), float_pair(1.0) + float_pair(0.5) + float_pair(-2.75) + float_pair(99999.0));
        QList<Request> expected;
        // Eight single writes with function 6, one per word and in rising address order. One
        // function 16 write of the whole block would be filtered out by writes_of and fail the
        // comparison.
        for (int a = 620; a <= 627; ++a)
            expected.append({6, a});
        QCOMPARE(writes_of(take_requests()), expected);

        run([this] { worker->read_gains(); });
        settle();
        QCOMPARE(rec->last("gains").value.value<QList<double>>(), gains);
    }

    void alarm_config_is_checked_then_written_channel_by_channel()
    {
        const QVector<quint16> modes{1, 1, 1, 1};
        device->set_holding(AI_ALARM_MODE_ADDR, modes);

        // Mode 5 on channel 3 or a limit beyond 16 bits: nothing is written.
        run([this] { worker->write_alarm_config({{1, 0, 10}, {2, 0, 10}, {5, 0, 10}, {0, 0, 0}}); });
        Event e = wait_write_done();
        QCOMPARE(e.op, int(W::OpWriteAlarmConfig));
        QVERIFY(!e.ok);
        QVERIFY(e.value.toString().contains(QStringLiteral("channel 3")));
        // -32769 here and 32768 in the next call are each one step outside the signed 16-bit
        // range, so the test holds both edges; the message says which limit it was.
        run([this] { worker->write_alarm_config({{1, 0, 10}, {2, -32769, 10}, {0, 0, 0}, {0, 0, 0}}); });
        e = wait_write_done();
        QVERIFY(!e.ok);
        QVERIFY(e.value.toString().contains(QStringLiteral("lower")));
        run([this] { worker->write_alarm_config({{1, 0, 10}, {2, 0, 32768}, {0, 0, 0}, {0, 0, 0}}); });
        e = wait_write_done();
        QVERIFY(!e.ok);
        QVERIFY(e.value.toString().contains(QStringLiteral("upper")));
        run([this] { worker->write_alarm_config({}); });
        e = wait_write_done();
        QVERIFY(!e.ok);
        settle();
        QVERIFY(writes_of(take_requests()).isEmpty());
        QCOMPARE(device->holding(AI_ALARM_MODE_ADDR, 4), modes);

        // A lower limit above the upper one is the module's business.
        const QList<AlarmChannelConfig> configs{{0, -32768, 32767}, {1, -1, 0}, {4, 100, 50}, {2, 0, 0}};
        run([this, configs] { worker->write_alarm_config(configs); });
        e = wait_write_done();
        QVERIFY2(e.ok, qPrintable(e.value.toString()));
        // Each channel is finished before the next begins: mode at 660 plus the channel index,
        // lower limit at 680 plus it, upper limit at 700 plus it.
        QCOMPARE(writes_of(take_requests()),
                 (QList<Request>{{6, 660}, {6, 680}, {6, 700}, {6, 661}, {6, 681}, {6, 701},
                                 {6, 662}, {6, 682}, {6, 702}, {6, 663}, {6, 683}, {6, 703}}));
        QCOMPARE(device->holding(AI_ALARM_MIN_ADDR, 4), (QVector<quint16>{32768, 65535, 100, 0}));
        run([this] { worker->read_alarm_config(); });
        settle();
        QCOMPARE(rec->last("alarm_config").value.value<QList<AlarmChannelConfig>>(), configs);
    }

    // A register that fails is tried three times, then ends the batch. The
    // text is judged by the last attempt and names how many went out:
    // refused every time, it was refused at each of them; refused last
    // after a silence, at the last of them; refused twice, then unanswered
    // or cut off by the link's end after the frame went out, the module may
    // have taken it, and no refusal stands beside that. All name what of the
    // batch went in and what was not written. `attempts`: what each attempt
    // drew (R refused, S silent, D the link ended under it).
    void a_refused_register_is_retried_then_ends_the_batch_data()
    {
        QTest::addColumn<QString>("attempts");
        QTest::addColumn<QString>("said");
        // The ending shared by the rows shows how registers are grouped: a channel whose three
        // registers share one fate is named as its alarm settings, while a channel split by the
        // failure has its registers named singly. Channel 2 is split here, with its mode at
        // address 661 written and its upper limit at 701 never sent.
        const QString around =
            QStringLiteral(" The alarm settings of channel 1 and the alarm mode of channel 2 (register 40662) went in "
                           "before it; the upper alarm limit of channel 2 (register 40702), the alarm settings of "
                           "channel 3 and the alarm settings of channel 4 were not written.");
        QTest::newRow("refused three times")
            << "RRR"
            << "Writing the lower alarm limit of channel 2 (register 40682) was refused at each of 3 attempts: Modbus "
                   "exception 4: Server device failure." + around;
        QTest::newRow("unanswered, then refused twice")
            << "SRR"
            << "Writing the lower alarm limit of channel 2 (register 40682) was refused at the last of 3 attempts: "
                   "Modbus exception 4: Server device failure." + around;
        QTest::newRow("refused twice, then unanswered")
            << "RRS"
            << "The module did not answer writing the lower alarm limit of channel 2 (register 40682) after 3 "
                   "attempts, so it may have taken it." + around;
        // The link's own reason stands inside the register's brackets, and the wording keeps the
        // doubt, since the frame had gone out.
        QTest::newRow("refused twice, then the link ended after the frame went out")
            << "RRD"
            << "The link ended before the module answered writing the lower alarm limit of channel 2 (register "
                   "40682: The remote host closed the connection) after 3 attempts, so it may have taken it." + around;
    }
    void a_refused_register_is_retried_then_ends_the_batch()
    {
        QFETCH(QString, attempts);
        QFETCH(QString, said);
        std::atomic_int tries{0};
        // Each attempt at the register draws what its letter says; the
        // device's state is set as the request arrives.
        const auto drawn = [&tries, attempts](int f, int a) -> QChar {
            // Requests other than a write to 681, the lower limit of channel 2, draw a null
            // character and so meet neither silence nor refusal.
            if (f != 6 || a != 681)
                return QChar();
            // Clamped to the last letter, so a fourth attempt would not read past the end of the
            // string; it would show up in the request list instead.
            return attempts.at(std::min<int>(tries.load(), int(attempts.size()) - 1));
        };
        device->set_request_hook([this, &tries, drawn](int f, int a) {
            {
                QMutexLocker lock(&requests_mutex);
                requests.append({f, a});
            }
            const QChar what = drawn(f, a);
            // Both states are set for every request, so one attempt's state does not leak into the
            // next. In SRR the second attempt switches silence off and the exception on.
            device->set_silent(what == QLatin1Char('S'));
            device->set_exception(what == QLatin1Char('R') ? 4 : 0);
            if (!what.isNull())
                ++tries;
        });
        std::atomic_int dropped{0};
        // In RRD the third attempt arrives here with tries at 3, and index 3 - 1 = 2 gives the D.
        // The device must call this after the request hook, or the index would be one behind.
        device->set_drop_on_request([&tries, &dropped, attempts](int f, int a) {
            // The hook has counted this attempt already.
            const bool drop = f == 6 && a == 681 && attempts.at(std::max(0, tries.load() - 1)) == QLatin1Char('D');
            if (drop)
                ++dropped;
            return drop;
        });
        QElapsedTimer t;
        t.start();
        run([this] { worker->write_alarm_config({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}); });
        const Event e = wait_write_done();
        // The last attempt's silence or exception is still in force here and would spoil the read
        // further down.
        device->set_silent(false);
        device->set_exception(0);
        device->set_drop_on_request({});
        QVERIFY(!e.ok);
        QCOMPARE(e.value.toString(), said);
        QCOMPARE(dropped.load(), int(attempts.count(QLatin1Char('D'))));
        // Three attempts with a pause after each failed one.
        QVERIFY(t.elapsed() >= 3 * worker->traits().retry_pause_ms);
        // 681 appears three times and 701 not at all: the batch ends at the failed register, so
        // channel 2 is left with its new mode but without its new limits.
        QCOMPARE(writes_of(take_requests()),
                 (QList<Request>{{6, 660}, {6, 680}, {6, 700}, {6, 661}, {6, 681}, {6, 681}, {6, 681}}));
        QCOMPARE(device->holding(AI_ALARM_MODE_ADDR, 2), (QVector<quint16>{1, 2}));
        QCOMPARE(device->holding(AI_ALARM_MIN_ADDR, 2), (QVector<quint16>{1, 0}));
        // A write failure is not a link failure.
        QCOMPARE(rec->count("comm_error"), 0);
        // A link that ended leaves nothing to read on.
        if (attempts.contains(QLatin1Char('D')))
            return;

        // The worker is free again afterwards.
        record_only();
        run([this] { worker->read_holdings(); });
        settle();
        QCOMPARE(rec->count("offsets"), 1);
    }

    // A calibration with no link: the offsets and the gains behind them
    // send nothing. Each says so in its own words, with its link's reason
    // and that nothing was written, naming no register of the run beyond
    // its own; write_sent says nothing of either went out.
    void a_write_without_a_link_fails_with_its_reason()
    {
        client->close();
        // write_sent carries the operation and whether anything of it went out; the checks at the
        // end expect false for both writes.
        QSignalSpy sent(worker, &PanelWorkerBase::write_sent);
        QElapsedTimer t;
        t.start();
        run([this] { worker->write_holdings({1, 2, 3, 4}); });
        const Event e = wait_write_done();
        QVERIFY(!e.ok);
        // The link's reason, not a refusal and no doubt: nothing went out.
        const QString said = e.value.toString();
        QVERIFY2(said.startsWith(QStringLiteral("Writing register 40601 was not sent: ")) &&
                     said.endsWith(QStringLiteral(". Nothing was written.")),
                 qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("40602")) && !said.contains(QStringLiteral("were not written")),
                 qPrintable(said));
        QVERIFY(!said.contains(QStringLiteral("attempt")));
        // The retries still run without a link and cost their three pauses, though the text does
        // not speak of attempts.
        QVERIFY(t.elapsed() >= 3 * worker->traits().retry_pause_ms);

        // As no offset went out, the gains are reported by themselves: the text starts with
        // Writing, not with Then as in the tests further down.
        run([this] { worker->write_gains_after_offsets({1.5, 1.5, 1.5, 1.5}); });
        const Event gains = wait_write_done();
        QCOMPARE(gains.op, int(W::OpWriteGains));
        QVERIFY(!gains.ok);
        const QString gains_said = gains.value.toString();
        QVERIFY2(gains_said.startsWith(
                     QStringLiteral("Writing the first word of the gain of channel 1 (register 40621) was not sent: ")) &&
                     gains_said.endsWith(QStringLiteral(". Nothing was written.")),
                 qPrintable(gains_said));
        QVERIFY2(!gains_said.contains(QStringLiteral("40623")), qPrintable(gains_said));
        settle();
        QCOMPARE(rec->count("comm_error"), 0);
        QCOMPARE(sent.count(), 2);
        QCOMPARE(sent[0][0].toInt(), int(W::OpWriteOffsets));
        QCOMPARE(sent[0][1].toBool(), false);
        QCOMPARE(sent[1][0].toInt(), int(W::OpWriteGains));
        QCOMPARE(sent[1][1].toBool(), false);
    }

    // Write all channels with channel 1's offset refused: the offset write
    // stops there and the gains behind it still go out. The gains' outcome
    // is worded as what they did after that refusal, each gain named as the
    // offsets are: went in, refused, unanswered (the module may have taken
    // it), or not sent (the link gone in between). write_sent says what of
    // each went out.
    void the_gains_after_a_refused_first_offset_say_what_they_did_data()
    {
        QTest::addColumn<QString>("gains");  // what the gain writes meet: taken, refused, unanswered, unlinked
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("went_out");
        const QString names =
            QStringLiteral("the gain of channel 1 (registers 40621-40622), the gain of channel 2 (registers "
                           "40623-40624), the gain of channel 3 (registers 40625-40626) and the gain of channel 4 "
                           "(registers 40627-40628)");
        const QString around =
            QStringLiteral(" Nothing went in before it; the second word of the gain of channel 1 (register 40622), "
                           "the gain of channel 2 (registers 40623-40624), the gain of channel 3 (registers "
                           "40625-40626) and the gain of channel 4 (registers 40627-40628) were not written.");
        // mid(4) cuts the leading "the " so that the sentence can begin with a capital The.
        QTest::newRow("gains taken") << "taken" << QStringLiteral("The %1 went in after it.").arg(names.mid(4))
                                     << true;
        QTest::newRow("gains refused")
            << "refused"
            << QStringLiteral("Then writing the first word of the gain of channel 1 (register 40621) was refused at "
                              "each of 3 attempts: Modbus exception 4: Server device failure.") + around
            << true;
        QTest::newRow("gains unanswered")
            << "unanswered"
            << QStringLiteral("Then the module did not answer writing the first word of the gain of channel 1 "
                              "(register 40621) after 3 attempts, so it may have taken it.") + around
            << true;
        QTest::newRow("gains not sent, the link gone after the offsets")
            << "unlinked" << QStringLiteral("The %1 were not sent.").arg(names.mid(4)) << false;
    }
    void the_gains_after_a_refused_first_offset_say_what_they_did()
    {
        QFETCH(QString, gains);
        QFETCH(QString, said);
        QFETCH(bool, went_out);
        // Old gains of 1.0 differ from the 1.5 written later, so the final comparison tells
        // whether the new ones went in.
        device->set_holding(AI_GAIN_ADDR, float_pair(1.0) + float_pair(1.0) + float_pair(1.0) + float_pair(1.0));
        device->set_request_hook([this, gains](int f, int a) {
            {
                QMutexLocker lock(&requests_mutex);
                requests.append({f, a});
            }
            // Covers the eight gain registers for both write functions, so the condition holds
            // whether the gains are sent singly or as a block.
            const bool gain_write = (f == 6 || f == 16) && a >= AI_GAIN_ADDR && a < AI_GAIN_ADDR + 8;
            // The first offset is refused in every row; the gains meet a refusal only in the
            // refused row.
            const bool refused = (f == 6 && a == AI_OFFSET_ADDR) || (gain_write && gains == QLatin1String("refused"));
            device->set_exception(refused ? 4 : 0);
            device->set_silent(gain_write && gains == QLatin1String("unanswered"));
        });
        QSignalSpy sent(worker, &PanelWorkerBase::write_sent);
        run([this] { worker->write_holdings({1, 2, 3, 4}); });
        const Event offsets = wait_write_done();
        QCOMPARE(offsets.op, int(W::OpWriteOffsets));
        QVERIFY(!offsets.ok);
        QCOMPARE(offsets.value.toString(),
                 QStringLiteral("Writing register 40601 was refused at each of 3 attempts: Modbus exception 4: Server "
                                "device failure. Nothing went in before it; the offset of channel 2 (register 40602), "
                                "the offset of channel 3 (register 40603) and the offset of channel 4 (register "
                                "40604) were not written."));
        // The link goes only after the offset write has ended, so that write still counts as sent
        // while the gains behind it do not.
        if (gains == QLatin1String("unlinked"))
            client->close();
        run([this] { worker->write_gains_after_offsets({1.5, 1.5, 1.5, 1.5}); });
        const Event after = wait_write_done();
        device->set_silent(false);
        QCOMPARE(after.op, int(W::OpWriteGains));
        QCOMPARE(after.ok, gains == QLatin1String("taken"));
        QCOMPARE(after.value.toString(), said);
        settle();
        QCOMPARE(sent.count(), 2);
        // A refused write did go out: true here means that frames were sent, not that anything was
        // stored.
        QCOMPARE(sent[0][1].toBool(), true);
        QCOMPARE(sent[1][0].toInt(), int(W::OpWriteGains));
        QCOMPARE(sent[1][1].toBool(), went_out);
        const QVector<quint16> new_gains = float_pair(1.5) + float_pair(1.5) + float_pair(1.5) + float_pair(1.5);
        // The equality itself is compared with the row: the new gains must be there when taken and
        // must not be there in the other three cases.
        QCOMPARE(device->holding(AI_GAIN_ADDR, 8) == new_gains, gains == QLatin1String("taken"));
        QCOMPARE(device->holding(AI_OFFSET_ADDR, 1), QVector<quint16>{0});
    }

    // The offsets go one register at a time: one that is refused ends the
    // write, and its text names the offset that went in before it and those
    // never sent. The calibration's gains behind it, turned down too, are
    // told as what followed that failure ("Then ...") and name that offset
    // as what went in before them.
    void an_offset_write_that_stops_names_the_offsets_around_it()
    {
        // Address 601 is channel 2's offset, so one register goes in before the refusal and two
        // are left after it.
        refuse(6, 601, 4);
        run([this] { worker->write_holdings({1, 2, 3, 4}); });
        const Event e = wait_write_done();
        QCOMPARE(e.op, int(W::OpWriteOffsets));
        QVERIFY(!e.ok);
        QCOMPARE(e.value.toString(),
                 QStringLiteral("Writing register 40602 was refused at each of 3 attempts: Modbus exception 4: Server "
                                "device failure. The offset of channel 1 (register 40601) went in before it; "
                                "the offset of channel 3 (register 40603) and the offset of channel 4 (register 40604) "
                                "were not written."));
        QCOMPARE(writes_of(take_requests()), (QList<Request>{{6, 600}, {6, 601}, {6, 601}, {6, 601}}));
        QCOMPARE(device->holding(600, 1), QVector<quint16>{1});

        // This replaces the refusal of 601; only the first word of channel 1's gain is refused
        // now.
        refuse(6, 620, 4);
        run([this] { worker->write_gains_after_offsets({1.5, 1.5, 1.5, 1.5}); });
        const Event gains = wait_write_done();
        QCOMPARE(gains.op, int(W::OpWriteGains));
        QVERIFY(!gains.ok);
        // What went in before is carried over from the offset write: the gain batch itself stored
        // nothing, yet the text names the offset of channel 1.
        QCOMPARE(gains.value.toString(),
                 QStringLiteral("Then writing the first word of the gain of channel 1 (register 40621) was refused at "
                                "each of 3 attempts: Modbus exception 4: Server device failure. The offset of "
                                "channel 1 (register 40601) went in before it; the second word of the gain of channel "
                                "1 (register 40622), the gain of channel 2 (registers 40623-40624), the gain of channel "
                                "3 (registers 40625-40626) and the gain of channel 4 (registers 40627-40628) were not "
                                "written."));
        record_only();
    }

    void counter_reset_pulses_one_coil()
    {
        device->set_coils(AI_ALARM_COUNTER_RESET_COIL_ADDR, {false, false, false, false});
        // Channels count from 0 in this call: 3 is the last one and its coil is 600 + 3 = 603.
        run([this] { worker->reset_ai_alarm_counter(3); });
        Event e = wait_write_done();
        QCOMPARE(e.op, int(W::OpResetAlarmCounter));
        QVERIFY2(e.ok, qPrintable(e.value.toString()));
        // One write sets the coil and one releases it. A request holds no value, so the coil
        // states checked next show that the coil ends up released.
        QCOMPARE(take_requests(), (QList<Request>{{5, 603}, {5, 603}}));
        QCOMPARE(device->coils(AI_ALARM_COUNTER_RESET_COIL_ADDR, 4), (QVector<bool>{false, false, false, false}));

        // 4 and -1 lie just outside 0 to 3; both are refused before anything is sent.
        for (int bad : {4, -1}) {
            run([this, bad] { worker->reset_ai_alarm_counter(bad); });
            e = wait_write_done();
            QVERIFY(!e.ok);
        }
        settle();
        QVERIFY(take_requests().isEmpty());

        // A refused on step sends no off step and names the coil.
        refuse(5, 600, 4);
        run([this] { worker->reset_ai_alarm_counter(0); });
        e = wait_write_done();
        QVERIFY(!e.ok);
        QVERIFY2(e.value.toString().contains(QStringLiteral("601")), qPrintable(e.value.toString()));
        // One request only: the on step is not repeated, whereas a refused register write is tried
        // three times.
        QCOMPARE(take_requests(), (QList<Request>{{5, 600}}));
    }

    void counter_reset_fails_when_the_coil_is_not_released()
    {
        // Shared with the hook, which keeps the counter alive for as long as the device holds on
        // to it.
        auto coil_writes = std::make_shared<std::atomic_int>(0);
        device->set_request_hook([this, coil_writes](int f, int a) {
            {
                QMutexLocker lock(&requests_mutex);
                requests.append({f, a});
            }
            // The && stops at other function codes, so only coil writes raise the counter.
            device->set_exception(f == 5 && ++*coil_writes == 2 ? 4 : 0);  // the off step is refused
        });
        QElapsedTimer t;
        t.start();
        run([this] { worker->reset_ai_alarm_counter(1); });
        const Event e = wait_write_done();
        // The hold time between on and off passes before the release is tried, so even this failed
        // reset takes at least that long.
        QVERIFY(t.elapsed() >= W::COIL_HOLD_MS);
        QVERIFY(!e.ok);
        QCOMPARE(take_requests(), (QList<Request>{{5, 601}, {5, 601}}));
        QCOMPARE(rec->count("comm_error"), 0);
        record_only();
    }

    // ---------------------------------------------------------------- stop

    void a_stopped_worker_leaves_the_bus_alone_until_configured()
    {
        // Called directly from the test thread, so the worker is stopped before the first of the
        // queued calls below can run.
        worker->stop();
        run([this] { worker->poll(); });
        run([this] { worker->read_holdings(); });
        run([this] { worker->read_alarm_config(); });
        run([this] { worker->write_holdings({1, 2, 3, 4}); });
        run([this] { worker->reset_ai_alarm_counter(0); });
        settle();
        QVERIFY(take_requests().isEmpty());
        // The poll and the two reads end without a signal, but both writes still answer, with ok
        // false, so a caller waiting for write_done is not left hanging.
        QCOMPARE(rec->names(), (QStringList{"write_done", "write_done"}));
        for (const Event &e : rec->events)
            QVERIFY(!e.ok);

        configure();
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(take_requests(), (QList<Request>{{2, DI_SENSOR_OPEN_ADDR}, {2, DI_AI_ALARM_STATUS_ADDR}}));
    }

    void requests_carry_the_configured_unit()
    {
        // RTU framing: the device answers only its own unit.
        LoopbackDevice rtu(LoopbackDevice::Framing::RtuOverTcp, 7);
        QVERIFY(rtu.start());
        rtu.set_input(AI_ALARM_COUNTER_ADDR, {1, 2, 3, 4});
        ModbusClientPtr c = make_modbus_client(rtu.link(0.25, 0));
        QVERIFY(c && c->connect());
        // Each read uses the configuration queued just before it: unit 7, which the device
        // answers, and then unit 1, which it does not.
        run([this, c] { worker->configure(c, 7, 2); });
        run([this] { worker->read_ai_alarm_counters(); });
        run([this, c] { worker->configure(c, 1, 3); });
        run([this] { worker->read_ai_alarm_counters(); });
        settle();
        // The other unit's silence is the panel's to count: no loss from the
        // worker for one read on request.
        QCOMPARE(rec->names(), (QStringList{"counters", "unanswered"}));
        QCOMPARE(rec->last("counters").value.value<QList<int>>(), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(rec->last("unanswered").op, int(AiBlock::AlarmCounters));
        QVERIFY2(rec->last("unanswered").value.toString().contains(QStringLiteral("the alarm counters")),
                 qPrintable(rec->last("unanswered").value.toString()));
        // Points the worker back at the fixture's client, and settle waits until that has
        // happened, before c is closed and the local device goes away.
        configure();
        settle();
        c->close();
    }
};

// Makes the application object that settle and the queued signals depend on, then runs the slots
// of the class. The generated moc file is included below because a class with Q_OBJECT is defined
// in this source file.
QTEST_MAIN(TestAi4_20maWorker)
#include "test_ai4_20ma_worker.moc"
