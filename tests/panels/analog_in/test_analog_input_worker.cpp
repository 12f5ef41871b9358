// The shared analog-input worker as each module sets it up, in its own
// thread against a loopback device holding the module's register blocks:
// which blocks the poll reads, how raw values scale, which values a write
// refuses before anything is sent, the counter-reset pulse and how many good
// reads end an outage, where a silent module ends a step, on which side of
// the data an outage ends, how writes are paced and how a gain goes out.
// One table row per module.

#include "support/loopback_device.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi_worker.h"
#include "panels/analog_in/panel_4ch_10v_worker.h"
#include "panels/analog_in/panel_4ch_20ma_worker.h"
#include "panels/analog_in/panel_8ch_20ma_worker.h"
#include "panels/analog_in/panel_qor_4ai_10v_worker.h"
#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"
#include "panels/analog_out/panel_1ao_300ma_worker.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace orlune;
using namespace orlune::test;

namespace {

using W = AnalogInputWorker;
using Factory = std::function<W *()>;

struct Request {
    int fc;
    int address;
    bool operator==(const Request &) const = default;
};

QVector<quint16> float_pair(double v)
{
    const auto p = encode_float_words(v);
    return p ? QVector<quint16>{(*p)[0], (*p)[1]} : QVector<quint16>{};
}

struct WriteDone {
    int op = 0;
    bool ok = false;
    QString message;
};

} // namespace

Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(Request)

class TestAnalogInputWorker : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackDevice> device;
    ModbusClientPtr client;
    QThread *thread = nullptr;
    W *worker = nullptr;
    QObject *rec = nullptr;
    QMutex requests_mutex;
    QList<Request> requests;
    QStringList events;
    QList<QList<double>> analog;
    QList<WriteDone> writes_done;
    // What each unanswered read on request said: its block tag and text.
    QList<std::pair<int, QString>> unanswered;
    std::function<void(int, int)> extra_hook;

    template <class F>
    void run(F f)
    {
        QMetaObject::invokeMethod(worker, std::move(f), Qt::QueuedConnection);
    }
    void settle()
    {
        QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QList<Request> take_requests()
    {
        QMutexLocker lock(&requests_mutex);
        QList<Request> out = requests;
        requests.clear();
        return out;
    }
    int count_fc(const QList<Request> &all, int fc) const
    {
        return static_cast<int>(std::count_if(all.begin(), all.end(), [fc](const Request &r) { return r.fc == fc; }));
    }
    WriteDone wait_write_done(int timeout_ms = 8000)
    {
        const qsizetype before = writes_done.size();
        QElapsedTimer t;
        t.start();
        while (writes_done.size() == before && t.elapsed() < timeout_ms)
            QTest::qWait(10);
        return writes_done.size() > before ? writes_done.last() : WriteDone{-1, false, QString()};
    }

    void start(const Factory &make)
    {
        device = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device->start());
        client = make_modbus_client(device->link(0.25, 0));
        QVERIFY(client && client->connect());
        device->set_request_hook([this](int f, int a) {
            {
                QMutexLocker lock(&requests_mutex);
                requests.append({f, a});
            }
            if (extra_hook)
                extra_hook(f, a);
        });
        thread = new QThread;
        worker = make();
        worker->moveToThread(thread);
        rec = new QObject;
        connect(worker, &W::analog_ready, rec, [this](const QList<double> &v) {
            analog.append(v);
            events.append(QStringLiteral("analog"));
        });
        connect(worker, &W::sensor_ready, rec, [this] { events.append(QStringLiteral("sensor")); });
        connect(worker, &W::ai_alarm_ready, rec, [this] { events.append(QStringLiteral("alarm")); });
        connect(worker, &W::alarm_ready, rec, [this] { events.append(QStringLiteral("alarm_config")); });
        connect(worker, &W::holding_ready, rec, [this] { events.append(QStringLiteral("offsets")); });
        connect(worker, &W::gain_ready, rec, [this] { events.append(QStringLiteral("gains")); });
        connect(worker, &W::ai_alarm_latched_ready, rec, [this] { events.append(QStringLiteral("latched")); });
        connect(worker, &W::ai_alarm_counter_ready, rec, [this] { events.append(QStringLiteral("counters")); });
        connect(worker, &W::comm_error, rec, [this] { events.append(QStringLiteral("comm_error")); });
        connect(worker, &W::comm_recovered, rec, [this] { events.append(QStringLiteral("comm_recovered")); });
        connect(worker, &W::read_refused, rec, [this] { events.append(QStringLiteral("read_refused")); });
        connect(worker, &W::request_unanswered, rec, [this](int block, const QString &m) {
            unanswered.append({block, m});
            events.append(QStringLiteral("unanswered"));
        });
        connect(worker, &W::write_done, rec,
                [this](int op, bool ok, const QString &m) { writes_done.append({op, ok, m}); });
        thread->start();
        ModbusClientPtr c = client;
        W *w = worker;
        run([w, c] { w->configure(c, 1, 1); });
        settle();
        take_requests();
    }

    static QList<std::pair<const char *, Factory>> modules()
    {
        return {{"4-20 mA", Factory([] { return new Ai4_20maWorker; })},
                {"0-10 V", Factory([] { return new Ai4_10vWorker; })},
                {"V/I", Factory([] { return new Ai2viWorker; })}};
    }
    // The modules of the family beyond the plain input modules: the 300 mA
    // output module's inputs and the universal module's analog side.
    static QList<std::pair<const char *, Factory>> all_modules()
    {
        QList<std::pair<const char *, Factory>> all = modules();
        all.append({"300 mA", Factory([] { return new AO1AI2Worker; })});
        all.append({"universal", Factory([] { return new Uio444Worker; })});
        return all;
    }
    // The modules with alarm counters that one coil pulse resets.
    static QList<std::pair<const char *, Factory>> counter_reset_modules()
    {
        QList<std::pair<const char *, Factory>> all = modules();
        all.append({"Qor 4-20 mA", Factory([] { return new Qor4AiWorker; })});
        all.append({"Qor 0-10 V", Factory([] { return new Qor4ViWorker; })});
        all.append({"8-channel 4-20 mA", Factory([] { return new Ai8_20maWorker; })});
        all.append({"8-channel V/I", Factory([] { return new Ai8viWorker; })});
        return all;
    }
    // Every module on this worker.
    static QList<std::pair<const char *, Factory>> every_module()
    {
        QList<std::pair<const char *, Factory>> all = counter_reset_modules();
        all.append({"300 mA", Factory([] { return new AO1AI2Worker; })});
        all.append({"universal", Factory([] { return new Uio444Worker; })});
        return all;
    }
    static Factory module(const char *name)
    {
        for (const auto &[n, make] : all_modules())
            if (qstrcmp(n, name) == 0)
                return make;
        return {};
    }
    static void add_modules()
    {
        for (const auto &[name, make] : modules())
            QTest::newRow(name) << make;
    }

private Q_SLOTS:
    void cleanup()
    {
        if (worker)
            worker->request_stop();
        if (client)
            client->close();
        if (thread) {
            thread->quit();
            QVERIFY(thread->wait(5000));
        }
        delete worker;
        delete thread;
        delete rec;
        worker = nullptr;
        thread = nullptr;
        rec = nullptr;
        client.reset();
        device.reset();
        requests.clear();
        events.clear();
        analog.clear();
        writes_done.clear();
        unanswered.clear();
        extra_hook = {};
    }

    // The poll reads the sensor and alarm bits, then the raw or the float
    // block, each with one entry per channel; raw words are signed and
    // scaled by a thousand.
    void poll_reads_the_module_blocks_data() { QTest::addColumn<Factory>("make"); add_modules(); }
    void poll_reads_the_module_blocks()
    {
        QFETCH(Factory, make);
        start(make);
        const int n = worker->channels();
        const AiRegisterBlocks b = worker->traits().blocks;
        QVector<quint16> raw(n, 0);
        raw[0] = 0x8000;
        raw[n - 1] = 1234;
        device->set_input(b.raw, raw);
        QVector<quint16> floats;
        for (int ch = 0; ch < n; ++ch)
            floats += float_pair(ch + 0.5);
        device->set_input(b.flt, floats);

        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(take_requests(), (QList<Request>{{2, b.di_sensor_open}, {2, b.di_alarm_status}, {4, b.raw}}));
        QCOMPARE(events, (QStringList{"sensor", "alarm", "analog"}));
        QCOMPARE(analog.last().size(), n);
        QCOMPARE(analog.last().first(), -32.768);
        QCOMPARE(analog.last().last(), 1.234);

        run([this] { worker->set_float_mode(true); });
        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(take_requests(), (QList<Request>{{2, b.di_sensor_open}, {2, b.di_alarm_status}, {4, b.flt}}));
        QCOMPARE(analog.last().size(), n);
        QCOMPARE(analog.last().last(), n - 0.5);
    }

    // An alarm Write pressed while an alarm read nobody pressed (an
    // attach's, a re-read's) is on the wire waits for the read's whole
    // record: every block (the universal module's sixteen registers one by
    // one) goes out back to back, the record reaches the panel as it was
    // before the Write, and the Write follows it.
    void an_alarm_write_waits_for_the_alarm_record_data()
    {
        QTest::addColumn<Factory>("make");
        for (const auto &[name, make] : every_module())
            if (qstrcmp(name, "4-20 mA") == 0 || qstrcmp(name, "8-channel 4-20 mA") == 0 || qstrcmp(name, "universal") == 0)
                QTest::newRow(name) << make;
    }
    void an_alarm_write_waits_for_the_alarm_record()
    {
        QFETCH(Factory, make);
        start(make);
        const int n = worker->channels();
        const AiRegisterBlocks b = worker->traits().blocks;
        const int blocks = b.alarm_outsel >= 0 ? 4 : 3;
        const int record = worker->traits().alarm_reads_per_register ? n * blocks : blocks;
        QList<AlarmChannelConfig> configs;
        for (int ch = 0; ch < n; ++ch)
            configs.append({1, -10 - ch, 10 + ch, 0});
        device->set_reply_delay_ms(40);
        W *w = worker;
        const int mode_block = b.alarm_mode;
        // Pressed as the record's first read reaches the module.
        auto pressed = std::make_shared<std::atomic_bool>(false);
        extra_hook = [w, configs, mode_block, pressed](int f, int a) {
            if (f == 3 && a == mode_block && !pressed->exchange(true))
                w->post_click(1, ClickKind::Write, [w, configs] { w->write_alarm_config(configs); });
        };
        w->post_click(1, ClickKind::Read, [w] { w->read_alarm_config(); });
        const WriteDone done = wait_write_done(20000);
        QVERIFY2(done.ok, qPrintable(done.message));
        settle();
        const QList<Request> seen = take_requests();
        const auto is_write = [](const Request &r) { return r.fc == 5 || r.fc == 6 || r.fc == 15 || r.fc == 16; };
        const int first_write = int(std::find_if(seen.cbegin(), seen.cend(), is_write) - seen.cbegin());
        QCOMPARE(first_write, record);
        for (int i = 0; i < record; ++i)
            QCOMPARE(seen[i].fc, 3);
        // The record as it stood before the Write, then the Write's outcome.
        QCOMPARE(events.count(QStringLiteral("alarm_config")), 1);
        QCOMPARE(device->holding(b.alarm_max + n - 1, 1).value(0), quint16(10 + n - 1));
    }

    // Values that the module could not hold, or that are no numbers, are
    // refused with one failed write_done and nothing on the bus.
    void refused_values_write_nothing_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("value");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        for (const auto &[name, make] : modules()) {
            QTest::addRow("%s gain NaN", name) << make << "gain" << nan;
            QTest::addRow("%s gain +inf", name) << make << "gain" << inf;
            QTest::addRow("%s gain -inf", name) << make << "gain" << -inf;
            QTest::addRow("%s gain 1e6", name) << make << "gain" << 1e6;
            QTest::addRow("%s offset 32768", name) << make << "offset" << 32768.0;
            QTest::addRow("%s offset -32769", name) << make << "offset" << -32769.0;
            QTest::addRow("%s alarm limit 32768", name) << make << "limit" << 32768.0;
            QTest::addRow("%s alarm mode 5", name) << make << "mode" << 5.0;
        }
    }
    void refused_values_write_nothing()
    {
        QFETCH(Factory, make);
        QFETCH(QString, what);
        QFETCH(double, value);
        start(make);
        const int n = worker->channels();
        // The bad value sits in the last channel, so a batch that wrote as it
        // checked would already have sent the others.
        if (what == QLatin1String("gain")) {
            QList<double> gains(n, 1.0);
            gains[n - 1] = value;
            run([this, gains] { worker->write_gains(gains); });
        } else if (what == QLatin1String("offset")) {
            QList<int> offsets(n, 0);
            offsets[n - 1] = static_cast<int>(value);
            run([this, offsets] { worker->write_holdings(offsets); });
        } else {
            QList<AlarmChannelConfig> configs(n);
            if (what == QLatin1String("limit"))
                configs[n - 1].alarm_max = static_cast<int>(value);
            else
                configs[n - 1].alarm_mode = static_cast<int>(value);
            run([this, configs] { worker->write_alarm_config(configs); });
        }
        const WriteDone done = wait_write_done();
        QVERIFY(!done.ok);
        QVERIFY2(done.message.contains(QStringLiteral("channel %1").arg(n)), qPrintable(done.message));
        settle();
        QCOMPARE(writes_done.size(), 1);
        QVERIFY(take_requests().isEmpty());
    }

    // An offset register the module refuses ends the write with a message
    // that names the register by its reference number, or, on the universal
    // module, the channel. The refused register is the last channel's, after
    // the others were written.
    void offset_write_failure_names_per_module_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<bool>("names_channel");
        for (const auto &[name, make] : every_module())
            QTest::newRow(name) << make << (qstrcmp(name, "universal") == 0);
    }
    void offset_write_failure_names_per_module()
    {
        QFETCH(Factory, make);
        QFETCH(bool, names_channel);
        start(make);
        const int n = worker->channels();
        const int refused = worker->traits().blocks.offset + n - 1;
        device->set_refusal([refused](int fc, int address) { return fc == 6 && address == refused ? 4 : 0; });
        const QList<int> offsets(n, -7);
        run([this, offsets] { worker->write_holdings(offsets); });
        const WriteDone done = wait_write_done();
        QCOMPARE(done.op, int(W::OpWriteOffsets));
        QVERIFY(!done.ok);
        const QString reference = QString::number(40001 + refused);
        const QString channel = QStringLiteral("channel %1").arg(n);
        QVERIFY2(done.message.contains(names_channel ? channel : reference), qPrintable(done.message));
        QVERIFY2(!done.message.contains(names_channel ? reference : channel), qPrintable(done.message));
        QCOMPARE(device->holding(worker->traits().blocks.offset, n - 1), QVector<quint16>(n - 1, quint16(-7)));
    }

    // A counter reset is done only when its coil went on and off again; a
    // refused on write sends no off write. An on write the module did not
    // answer may have gone in: its release still goes out, and the words say
    // the module may have reset it. The channels differ by row, so the
    // coil's address is checked at the first, a middle and the last.
    void counter_reset_needs_both_writes_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QString>("channel");  // first, middle or last
        QTest::addColumn<int>("refused_write");  // 0: none, 1: the on write, 2: the off write
        QTest::addColumn<bool>("on_silent");     // the on write goes unanswered
        QTest::addColumn<bool>("ok");
        for (const auto &[name, make] : counter_reset_modules()) {
            QTest::addRow("%s first channel, both taken", name) << make << "first" << 0 << false << true;
            QTest::addRow("%s middle channel, on refused", name) << make << "middle" << 1 << false << false;
            QTest::addRow("%s last channel, off refused", name) << make << "last" << 2 << false << false;
            QTest::addRow("%s first channel, on unanswered", name) << make << "first" << 0 << true << false;
        }
    }
    void counter_reset_needs_both_writes()
    {
        QFETCH(Factory, make);
        QFETCH(QString, channel);
        QFETCH(int, refused_write);
        QFETCH(bool, on_silent);
        QFETCH(bool, ok);
        start(make);
        const int n = worker->channels();
        const int index = channel == QLatin1String("first") ? 0 : channel == QLatin1String("middle") ? n / 2 : n - 1;
        const int coil = worker->traits().blocks.counter_reset_coil + index;
        std::atomic<int> coil_writes{0};
        extra_hook = [this, refused_write, on_silent, &coil_writes](int fc, int) {
            const int nth = fc == 5 ? ++coil_writes : 0;
            device->set_exception(nth != 0 && nth == refused_write ? 4 : 0);
            device->set_silent(on_silent && nth == 1);
        };
        run([this, index] { worker->reset_ai_alarm_counter(index); });
        const WriteDone done = wait_write_done();
        QCOMPARE(done.ok, ok);
        QCOMPARE(done.op, int(W::OpResetAlarmCounter));
        if (!ok) {
            QVERIFY2(done.message.contains(QStringLiteral("channel %1").arg(index + 1)), qPrintable(done.message));
            QVERIFY2(done.message.contains(QString::number(coil + 1)), qPrintable(done.message));
        }
        if (on_silent)
            QCOMPARE(done.message,
                     QStringLiteral("The module did not answer the reset command for the alarm counter of channel %1 "
                                    "(coil %2), so it may have taken it. The reset was released (coil %2 switched "
                                    "off), so the alarm counter is not held at zero. Look at the alarm counters to "
                                    "see whether it was reset: they show \"--\" while the link is lost and come "
                                    "back once the module answers again.")
                         .arg(index + 1)
                         .arg(coil + 1));
        // A good on write cleared the counter: a release refused after it
        // says so, and that the coil may still hold it.
        if (refused_write == 2)
            QCOMPARE(done.message,
                     QStringLiteral("The alarm counter of channel %1 was reset, but switching coil %2 off failed "
                                    "(Modbus exception 4: Server device failure). The coil may still be set; reset "
                                    "the alarm counter again.")
                         .arg(index + 1)
                         .arg(coil + 1));
        QCOMPARE(take_requests(), QList<Request>(refused_write == 1 ? 1 : 2, Request{5, coil}));
        if (ok || on_silent)
            QCOMPARE(device->coils(coil, 1).value(0), false);
        // A reset answer counts for the link neither way.
        QVERIFY(!events.contains(QStringLiteral("comm_error")));
        // An index past the last channel sends nothing.
        run([this, n] { worker->reset_ai_alarm_counter(n); });
        QVERIFY(!wait_write_done().ok);
        QVERIFY(take_requests().isEmpty());
    }

    // Every failed read reaches the panel; the outage ends after the
    // module's number of consecutive good reads, a failure in between
    // starting the count again.
    void outage_reports_and_recovery_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QString>("answers");  // f: no answer, g: good; one per poll
        QTest::addColumn<QStringList>("expected");
        const QString e = QStringLiteral("comm_error"), r = QStringLiteral("comm_recovered");
        const QString v = QStringLiteral("analog"), s = QStringLiteral("sensor"), a = QStringLiteral("alarm");
        const auto [name20, make20] = modules()[0];
        const auto [name10, make10] = modules()[1];
        const auto [name_vi, make_vi] = modules()[2];
        // Steps alternate whatever their outcome: inputs, values, inputs, ...
        for (const auto &[name, make] : {std::pair{name20, make20}, std::pair{name10, make10}}) {
            QTest::addRow("%s fff", name) << make << "fff" << QStringList{e, e, e};
            QTest::addRow("%s fg", name) << make << "fg" << QStringList{e, v, r};
            QTest::addRow("%s fgfg", name) << make << "fgfg" << QStringList{e, v, r, e, v, r};
        }
        QTest::addRow("%s fff", name_vi) << make_vi << "fff" << QStringList{e, e, e};
        QTest::addRow("%s fg", name_vi) << make_vi << "fg" << QStringList{e, v};
        QTest::addRow("%s fgg", name_vi) << make_vi << "fgg" << QStringList{e, v, s, a, r};
        QTest::addRow("%s fgfg", name_vi) << make_vi << "fgfg" << QStringList{e, v, e, v};
        QTest::addRow("%s fgfgg", name_vi) << make_vi << "fgfgg" << QStringList{e, v, e, v, s, a, r};
        QTest::addRow("%s gg", name_vi) << make_vi << "gg" << QStringList{s, a, v};
    }
    void outage_reports_and_recovery()
    {
        QFETCH(Factory, make);
        QFETCH(QString, answers);
        QFETCH(QStringList, expected);
        start(make);
        for (QChar a : answers) {
            device->set_silent(a == QLatin1Char('f'));
            run([this] { worker->poll(); });
            settle();
        }
        QCOMPARE(events, expected);
    }

    // Whether a new configuration (a refresh at the same unit id) keeps an
    // outage that is still open: a module that keeps it reports the end of
    // the outage at the first good read after it.
    void configure_and_an_open_outage_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<int>("recoveries");
        QTest::newRow("4-20 mA forgets") << module("4-20 mA") << 0;
        QTest::newRow("0-10 V keeps") << module("0-10 V") << 1;
        QTest::newRow("V/I forgets") << module("V/I") << 0;
    }
    void configure_and_an_open_outage()
    {
        QFETCH(Factory, make);
        QFETCH(int, recoveries);
        start(make);
        device->set_silent(true);
        run([this] { worker->poll(); });
        settle();
        device->set_silent(false);
        ModbusClientPtr c = client;
        run([this, c] { worker->configure(c, 1, 2); });
        for (int i = 0; i < 4; ++i)
            run([this] { worker->poll(); });
        settle();
        QCOMPARE(events.count(QStringLiteral("comm_error")), 1);
        QCOMPARE(events.count(QStringLiteral("comm_recovered")), recoveries);
    }

    // A module that does not answer ends the step or read at its first
    // request (one time-out, not one per request); an error answer does not
    // end it. Module x step x reply -> requests, signals.
    void silent_module_ends_the_step_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QString>("what");   // inputs, values, alarms
        QTest::addColumn<QString>("reply");  // silent, refused
        QTest::addColumn<QList<Request>>("expected");
        for (const char *name : {"4-20 mA", "0-10 V", "V/I", "300 mA"}) {
            QTest::addRow("%s inputs silent", name) << module(name) << "inputs" << "silent" << QList<Request>{{2, 620}};
            QTest::addRow("%s inputs refused", name)
                << module(name) << "inputs" << "refused" << QList<Request>{{2, 620}, {2, 600}};
            QTest::addRow("%s alarms silent", name) << module(name) << "alarms" << "silent" << QList<Request>{{3, 660}};
            QTest::addRow("%s alarms refused", name)
                << module(name) << "alarms" << "refused" << QList<Request>{{3, 660}, {3, 680}, {3, 700}};
        }
        // The output read-back of the value step is not sent after a
        // value read that got no answer.
        QTest::addRow("300 mA values silent") << module("300 mA") << "values" << "silent" << QList<Request>{{4, 0}};
        QTest::addRow("300 mA values refused")
            << module("300 mA") << "values" << "refused" << QList<Request>{{4, 0}, {3, 0}};
        QTest::addRow("universal values silent") << module("universal") << "values" << "silent" << QList<Request>{{4, 0}};
    }
    void silent_module_ends_the_step()
    {
        QFETCH(Factory, make);
        QFETCH(QString, what);
        QFETCH(QString, reply);
        QFETCH(QList<Request>, expected);
        start(make);
        if (what == QLatin1String("values")) {
            // Bring the cycle to its value step with good answers.
            const int before_values = dynamic_cast<Uio444Worker *>(worker) ? 2 : 1;
            for (int i = 0; i < before_values; ++i)
                run([this] { worker->poll(); });
            settle();
            take_requests();
            events.clear();
        }
        if (reply == QLatin1String("silent"))
            device->set_silent(true);
        else
            device->set_exception(4);
        if (what == QLatin1String("alarms"))
            run([this] { worker->read_alarm_config(); });
        else
            run([this] { worker->poll(); });
        settle();
        QCOMPARE(take_requests(), expected);
        // Alarm settings asked for on request are the panel's to judge: a
        // module that turns them down refuses them, and one that is silent
        // leaves them unanswered for the panel's count of its requests,
        // which no outage of the worker's precedes. A poll that fails is
        // the worker's lost link.
        const bool on_request = what == QLatin1String("alarms");
        const QString told = !on_request ? QStringLiteral("comm_error")
                             : reply == QLatin1String("refused") ? QStringLiteral("read_refused")
                                                                 : QStringLiteral("unanswered");
        QCOMPARE(events, QStringList{told});
        if (told == QLatin1String("unanswered")) {
            QCOMPARE(unanswered.size(), 1);
            QCOMPARE(unanswered[0].first, int(AiBlock::AlarmConfig));
            QVERIFY2(unanswered[0].second.contains(QStringLiteral("the alarm configuration")),
                     qPrintable(unanswered[0].second));
            QVERIFY(!worker->in_outage());
        }
    }

    // The read that ends an outage: on which side of its data each module
    // reports the end, read by read. The universal module reports it ahead
    // of the poll's data and of the alarm settings, after the offsets, gains,
    // latched alarms and counters; the others after the data (and after the
    // poll time). f: a poll without answer, p: a good poll, then a good read
    // of c: the alarm settings, o: the offsets, g: the gains, l: the latched
    // alarms, n: the alarm counters.
    void recovery_and_data_order_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("expected");
        const QString e = QStringLiteral("comm_error"), r = QStringLiteral("comm_recovered");
        const QString v = QStringLiteral("analog"), s = QStringLiteral("sensor"), a = QStringLiteral("alarm");
        const QString c = QStringLiteral("alarm_config"), o = QStringLiteral("offsets"), g = QStringLiteral("gains");
        const QString l = QStringLiteral("latched"), n = QStringLiteral("counters");
        QTest::newRow("4-20 mA poll") << module("4-20 mA") << "fp" << QStringList{e, v, r};
        QTest::newRow("4-20 mA alarm read") << module("4-20 mA") << "fc" << QStringList{e, c, r};
        QTest::newRow("4-20 mA offsets") << module("4-20 mA") << "fo" << QStringList{e, o, r};
        QTest::newRow("0-10 V poll") << module("0-10 V") << "fp" << QStringList{e, v, r};
        QTest::newRow("300 mA poll") << module("300 mA") << "fpp" << QStringList{e, v, s, a, r};
        QTest::newRow("300 mA alarm read") << module("300 mA") << "fcc" << QStringList{e, c, c, r};
        // Its relay step emits nothing recorded here; two good reads end it.
        QTest::newRow("universal poll") << module("universal") << "fpp" << QStringList{e, r, v};
        QTest::newRow("universal alarm read") << module("universal") << "fcc" << QStringList{e, c, r, c};
        QTest::newRow("universal offsets") << module("universal") << "foo" << QStringList{e, o, o, r};
        QTest::newRow("universal gains") << module("universal") << "fgg" << QStringList{e, g, g, r};
        QTest::newRow("universal latched alarms") << module("universal") << "fll" << QStringList{e, l, l, r};
        QTest::newRow("universal alarm counters") << module("universal") << "fnn" << QStringList{e, n, n, r};
    }
    void recovery_and_data_order()
    {
        QFETCH(Factory, make);
        QFETCH(QString, steps);
        QFETCH(QStringList, expected);
        start(make);
        for (QChar step : steps) {
            device->set_silent(step == QLatin1Char('f'));
            switch (step.toLatin1()) {
            case 'c': run([this] { worker->read_alarm_config(); }); break;
            case 'o': run([this] { worker->read_holdings(); }); break;
            case 'g': run([this] { worker->read_gains(); }); break;
            case 'l': run([this] { worker->read_ai_alarm_latched_status(); }); break;
            case 'n': run([this] { worker->read_ai_alarm_counters(); }); break;
            default: run([this] { worker->poll(); }); break;
            }
            settle();
        }
        QCOMPARE(events, expected);
    }

    // Write pacing and the gain request per module: the requests the module
    // sees for a good gain write and for one it refuses, and the pauses.
    void gain_write_per_module_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<bool>("one_request");  // FC16 of both words, else two FC06
        QTest::addColumn<int>("write_pause_ms");
        QTest::addColumn<int>("retry_pause_ms");
        QTest::addColumn<int>("attempts");
        QTest::newRow("4-20 mA") << module("4-20 mA") << false << 100 << 150 << 3;
        QTest::newRow("0-10 V") << module("0-10 V") << false << 100 << 150 << 3;
        QTest::newRow("V/I") << module("V/I") << false << 100 << 150 << 3;
        QTest::newRow("universal") << module("universal") << false << 100 << 150 << 3;
        QTest::newRow("300 mA") << module("300 mA") << true << 50 << 100 << 3;
    }
    void gain_write_per_module()
    {
        QFETCH(Factory, make);
        QFETCH(bool, one_request);
        QFETCH(int, write_pause_ms);
        QFETCH(int, retry_pause_ms);
        QFETCH(int, attempts);
        start(make);
        const int n = worker->channels();
        const int g = worker->traits().blocks.gain;
        QCOMPARE(worker->traits().write_pause_ms, write_pause_ms);
        QCOMPARE(worker->traits().retry_pause_ms, retry_pause_ms);
        QCOMPARE(worker->traits().write_attempts, attempts);

        QList<double> gains;
        for (int ch = 0; ch < n; ++ch)
            gains.append(1.5 + ch);
        QElapsedTimer t;
        t.start();
        run([this, gains] { worker->write_gains(gains); });
        QVERIFY(wait_write_done().ok);
        QVERIFY(t.elapsed() >= n * write_pause_ms - 20);
        QList<Request> expected;
        for (int ch = 0; ch < n; ++ch) {
            if (one_request)
                expected.append({16, g + 2 * ch});
            else
                expected += QList<Request>{{6, g + 2 * ch}, {6, g + 2 * ch + 1}};
        }
        QCOMPARE(take_requests(), expected);
        for (int ch = 0; ch < n; ++ch)
            QCOMPARE(device->holding(g + 2 * ch, 2), float_pair(1.5 + ch));

        // A refused gain: one request for the one-request module, the
        // register's attempts otherwise; nothing of a later channel.
        device->set_exception(4);
        t.restart();
        run([this, gains] { worker->write_gains(gains); });
        const WriteDone done = wait_write_done();
        QVERIFY(!done.ok);
        if (one_request) {
            QCOMPARE(take_requests(), (QList<Request>{{16, g}}));
            QVERIFY2(done.message.contains(QStringLiteral("%1-%2").arg(40001 + g).arg(40002 + g)),
                     qPrintable(done.message));
        } else {
            QCOMPARE(take_requests(), QList<Request>(attempts, Request{6, g}));
            QVERIFY(t.elapsed() >= attempts * retry_pause_ms - 20);
        }
        QVERIFY(!events.contains(QStringLiteral("comm_error")));
    }

    // The float bound of each module: a value the module can hold reads
    // back as it is and can be written; past the bound it is no value.
    void float_bound_per_module_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("plausible");
        QTest::newRow("4-20 mA 99999") << module("4-20 mA") << 99999.0 << true;
        QTest::newRow("4-20 mA 500000") << module("4-20 mA") << 500000.0 << false;
        QTest::newRow("300 mA 500000") << module("300 mA") << 500000.0 << true;
        QTest::newRow("300 mA -999999") << module("300 mA") << -999999.0 << true;
    }
    void float_bound_per_module()
    {
        QFETCH(Factory, make);
        QFETCH(double, value);
        QFETCH(bool, plausible);
        start(make);
        const int n = worker->channels();
        const AiRegisterBlocks b = worker->traits().blocks;
        QVector<quint16> floats;
        for (int ch = 0; ch < n; ++ch)
            floats += float_pair(ch == 0 ? value : 1.0);
        device->set_input(b.flt, floats);
        run([this] { worker->set_float_mode(true); });
        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        settle();
        QVERIFY(!analog.isEmpty());
        QCOMPARE(analog.last().size(), n);
        if (plausible)
            QCOMPARE(analog.last().first(), value);
        else
            QVERIFY(analog.last().first() != value);
        QCOMPARE(analog.last().last(), 1.0);

        QList<double> gains(n, 1.0);
        gains[0] = value;
        run([this, gains] { worker->write_gains(gains); });
        QCOMPARE(wait_write_done().ok, plausible);
    }

    // Alarm limits a write accepts, per module and channel.
    void alarm_limits_follow_the_channel_range_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<bool>("accepted");
        const auto [name10, make10] = modules()[1];
        const auto [name_vi, make_vi] = modules()[2];
        QTest::addRow("%s signed range", name10) << make10 << 0 << -32768 << 32767 << true;
        QTest::addRow("%s ch1 10000", name_vi) << make_vi << 0 << 0 << 10000 << true;
        QTest::addRow("%s ch1 10001", name_vi) << make_vi << 0 << 0 << 10001 << false;
        QTest::addRow("%s ch2 10001", name_vi) << make_vi << 1 << 0 << 10001 << true;
        QTest::addRow("%s ch2 20000", name_vi) << make_vi << 1 << 0 << 20000 << true;
        QTest::addRow("%s ch2 20001", name_vi) << make_vi << 1 << 0 << 20001 << false;
        QTest::addRow("%s low -1", name_vi) << make_vi << 0 << -1 << 100 << false;
    }
    void alarm_limits_follow_the_channel_range()
    {
        QFETCH(Factory, make);
        QFETCH(int, channel);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(bool, accepted);
        start(make);
        const AiRegisterBlocks b = worker->traits().blocks;
        QList<AlarmChannelConfig> configs(worker->channels());
        configs[channel] = AlarmChannelConfig{1, low, high, 0};
        run([this, configs] { worker->write_alarm_config(configs); });
        const WriteDone done = wait_write_done(15000);
        QCOMPARE(done.ok, accepted);
        QCOMPARE(done.op, int(W::OpWriteAlarmConfig));
        if (accepted) {
            QCOMPARE(device->holding(b.alarm_min + channel, 1).value(0), quint16(qint16(low)));
            QCOMPARE(device->holding(b.alarm_max + channel, 1).value(0), quint16(qint16(high)));
        } else {
            QVERIFY2(done.message.contains(QStringLiteral("channel %1").arg(channel + 1)), qPrintable(done.message));
            QCOMPARE(count_fc(take_requests(), 6), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestAnalogInputWorker)
#include "test_analog_input_worker.moc"
