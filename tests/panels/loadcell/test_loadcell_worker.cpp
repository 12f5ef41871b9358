// The load-cell worker against a loopback device that answers like the
// module: the poll cycle of both modes and every data type, the link-state
// rules, the gain, alarm and coil writes.

#include "loopback_device.h"

#include "app/counting_modbus_client.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/common/heard_client.h"
#include "panels/loadcell/panel_1ld_map.h"
#include "panels/loadcell/panel_1ld_worker.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orlune;
using namespace orlune::ld1;
using orlune::test::LoopbackDevice;

namespace {

using Req = QPair<int, int>;  // function code, address
constexpr int FC_DI = 2, FC_HR = 3, FC_IR = 4, FC_COIL = 5, FC_REG = 6;

QVector<quint16> float_words(double v)
{
    const auto w = encode_float_words(v);
    return {(*w)[0], (*w)[1]};
}

QVector<quint16> s32(qint64 v)
{
    const auto w = s32_words_checked(v);
    return {(*w)[0], (*w)[1]};
}

} // namespace

Q_DECLARE_METATYPE(QList<QList<Req>>)

class TestLoadcellWorker : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackDevice> device;
    ModbusClientPtr client;
    QThread *thread = nullptr;
    Ai1ldWorker *worker = nullptr;
    QMutex mutex;
    QList<Req> requests;
    QStringList events;
    QList<QVariant> payloads;
    QList<QPair<int, bool>> writes;
    QStringList write_texts;
    // What each comm_error told of the link, in order.
    QList<CommFailureKind> error_kinds;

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
    QList<Req> take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(requests, {});
    }
    QStringList take_events()
    {
        payloads.clear();
        return std::exchange(events, {});
    }
    void poll()
    {
        run([w = worker] { w->poll(); });
        settle();
    }
    template <class T>
    T last(const QString &name) const
    {
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i] == name)
                return payloads[i].value<T>();
        return T{};
    }
    // Refuse (exception 4) the requests `refuse` picks.
    void refuse(std::function<bool(int, int)> pick)
    {
        device->set_refusal([pick](int fc, int a) { return pick && pick(fc, a) ? 4 : 0; });
    }

private Q_SLOTS:
    void init()
    {
        device = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device->start());
        device->set_request_hook([this](int fc, int a) {
            QMutexLocker lock(&mutex);
            requests.append({fc, a});
        });
        client = make_modbus_client(device->link(0.25, 0));
        QVERIFY(client && client->connect());
        thread = new QThread;
        worker = new Ai1ldWorker;
        worker->moveToThread(thread);
        auto add = [this](const char *name, const QVariant &v) {
            events.append(QString::fromLatin1(name));
            payloads.append(v);
        };
        using W = Ai1ldWorker;
        connect(worker, &W::analog_ready, this, [add](const QList<double> &v) { add("analog", QVariant::fromValue(v)); });
        connect(worker, &W::sensor_ready, this, [add](const QList<bool> &v) { add("sensor", QVariant::fromValue(v)); });
        connect(worker, &W::stable_ready, this, [add](const QList<bool> &v) { add("stable", QVariant::fromValue(v)); });
        connect(worker, &W::gain_ready, this, [add](const QList<double> &v) { add("gain", QVariant::fromValue(v)); });
        connect(worker, &W::peak_captured_ready, this,
                [add](const QList<bool> &v) { add("captured", QVariant::fromValue(v)); });
        connect(worker, &W::peak_ready, this, [add](const LoadcellPeakBlock &p) { add("peak", QVariant::fromValue(p)); });
        connect(worker, &W::ai_alarm_config_ready, this,
                [add](const LoadcellAlarmConfig &c) { add("alarm_config", QVariant::fromValue(c)); });
        connect(worker, &W::ai_alarm_latched_ready, this, [add](bool b) { add("latched", b); });
        connect(worker, &W::ai_alarm_counter_ready, this, [add](qint64 c) { add("counter", c); });
        connect(worker, &W::timing_ready, this, [add](double ms) { add("timing", ms); });
        connect(worker, &W::comm_error, this, [this, add](const QString &m, CommFailureKind kind) {
            error_kinds.append(kind);
            add("comm_error", m);
        });
        connect(worker, &W::read_refused, this, [add](int, const QString &m) { add("read_refused", m); });
        connect(worker, &W::comm_recovered, this, [add] { add("comm_recovered", QVariant()); });
        connect(worker, &W::write_done, this, [this](int op, bool ok, const QString &m) {
            writes.append({op, ok});
            write_texts.append(m);
        });
        thread->start();
        run([w = worker, c = client] { w->configure(c, 1, 1); });
        settle();
        take();
    }

    void cleanup()
    {
        worker->request_stop();
        client->close();
        thread->quit();
        QVERIFY(thread->wait(5000));
        delete worker;
        delete thread;
        client.reset();
        device.reset();
        requests.clear();
        events.clear();
        payloads.clear();
        writes.clear();
        write_texts.clear();
    }

    // Which requests each poll makes, by mode and data type.
    void poll_cycle_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<QList<Req>>>("polls");
        const QList<Req> flags{{FC_DI, DI_SENSOR_OPEN_ADDR}, {FC_DI, DI_STABLE_FLAG_ADDR}};
        const QList<Req> peak{{FC_DI, DI_PEAK_CAPTURED_ADDR}, {FC_IR, AI_FORCE_BLOCK_ADDR}};
        QTest::newRow("scale, 32-bit") << false << 2
                                       << QList<QList<Req>>{flags, {{FC_IR, AI_RAW_ADDR}}, flags, {{FC_IR, AI_RAW_ADDR}}};
        QTest::newRow("scale, type 7 reads 32-bit") << false << 7 << QList<QList<Req>>{flags, {{FC_IR, 40}}};
        QTest::newRow("scale, 16-bit") << false << 0 << QList<QList<Req>>{flags, {{FC_IR, AI_INT16_ADDR}}};
        QTest::newRow("scale, float") << false << 1 << QList<QList<Req>>{flags, {{FC_IR, AI_FLOAT_ADDR}}};
        QTest::newRow("force") << true << 2 << QList<QList<Req>>{flags, {{FC_IR, AI_RAW_ADDR}}, peak, flags};
    }
    void poll_cycle()
    {
        QFETCH(bool, force);
        QFETCH(int, type);
        QFETCH(QList<QList<Req>>, polls);
        run([w = worker, force, type] {
            w->set_force_mode(force);
            w->set_data_type(type);
        });
        for (const auto &expected : polls) {
            poll();
            QCOMPARE(take(), expected);
        }
        QVERIFY(!events.contains(QStringLiteral("comm_error")));
        QCOMPARE(events.contains(QStringLiteral("peak")), force);
    }

    void value_forms_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("address");
        QTest::addColumn<QVector<quint16>>("words");
        QTest::addColumn<double>("value");
        QTest::newRow("16-bit 0xFFFF") << 0 << AI_INT16_ADDR << QVector<quint16>{0xFFFF} << -1.0;
        QTest::newRow("float 12.5") << 1 << AI_FLOAT_ADDR << float_words(12.5) << 12.5;
        QTest::newRow("float above 99999: no value") << 1 << AI_FLOAT_ADDR << QVector<quint16>{0x5000, 0x47C3}
                                                     << std::nan("");
        QTest::newRow("32-bit -2") << 2 << AI_RAW_ADDR << QVector<quint16>{0xFFFE, 0xFFFF} << -2.0;
        QTest::newRow("32-bit 250000") << 2 << AI_RAW_ADDR << s32(250000) << 250000.0;
    }
    void value_forms()
    {
        QFETCH(int, type);
        QFETCH(int, address);
        QFETCH(QVector<quint16>, words);
        QFETCH(double, value);
        device->set_input(address, words);
        run([w = worker, type] { w->set_data_type(type); });
        poll();
        poll();
        QCOMPARE(take_events(), (QStringList{"sensor", "stable", "analog", "timing"}));
        // payloads were cleared by take_events; read the value again.
        poll();
        poll();
        const QList<double> got = last<QList<double>>(QStringLiteral("analog"));
        QCOMPARE(got.size(), 1);
        if (std::isnan(value))
            QVERIFY(std::isnan(got[0]));
        else
            QCOMPARE(got[0], value);
    }

    // An answer one word shorter than asked is a failed read, for the value
    // as for the force block: one comm_error naming the registers and how
    // many words came, as the module's answer that cannot be used (not a
    // silence), no value (never a weight of 0) and no poll time. Either way
    // the cycle moves on.
    void short_answer_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("good_polls");   // polls before the short one
        QTest::addColumn<QString>("named");    // in the comm_error text
        QTest::newRow("32-bit value, 1 of 2 words")
            << false << 2 << 1 << "(IR 30041) is not valid: The device answered 1 of 2 registers";
        QTest::newRow("float value, 1 of 2 words")
            << false << 1 << 1 << "(IR 30021) is not valid: The device answered 1 of 2 registers";
        QTest::newRow("16-bit value, no word")
            << false << 0 << 1 << "(IR 30001) is not valid: The device answered 0 of 1 registers";
        QTest::newRow("force block, 7 of 8 words")
            << true << 2 << 2 << "(IR 30045-30052) is not valid: The device answered 7 of 8 registers";
    }
    void short_answer()
    {
        QFETCH(bool, force);
        QFETCH(int, type);
        QFETCH(int, good_polls);
        QFETCH(QString, named);
        device->set_input(AI_RAW_ADDR, s32(1234));
        device->set_input(AI_FLOAT_ADDR, float_words(12.5));
        device->set_input(AI_INT16_ADDR, {77});
        run([w = worker, force, type] {
            w->set_force_mode(force);
            w->set_data_type(type);
        });
        for (int i = 0; i < good_polls; ++i)
            poll();
        take_events();
        device->set_short_reply(true);
        poll();
        QCOMPARE(events, QStringList{"comm_error"});
        QVERIFY2(last<QString>(QStringLiteral("comm_error")).contains(named),
                 qPrintable(last<QString>(QStringLiteral("comm_error"))));
        QCOMPARE(error_kinds.last(), CommFailureKind::InvalidAnswer);
        take_events();
        device->set_short_reply(false);
        poll();
        QCOMPARE(take_events(), (QStringList{"sensor", "stable"}));
    }

    // In an outage, two good reads in a row end it; a short value answer
    // between them is a failed read and starts the count again.
    void short_value_answer_is_no_step_to_recovery_data()
    {
        QTest::addColumn<bool>("short_values");
        QTest::addColumn<QStringList>("value_polls");  // what each value poll emits
        QTest::addColumn<int>("recovered");
        QTest::newRow("whole value answers") << false << QStringList{"analog", "analog"} << 1;
        QTest::newRow("short value answers") << true << QStringList{"comm_error", "comm_error"} << 0;
    }
    void short_value_answer_is_no_step_to_recovery()
    {
        QFETCH(bool, short_values);
        QFETCH(QStringList, value_polls);
        QFETCH(int, recovered);
        device->set_input(AI_RAW_ADDR, s32(1234));
        run([w = worker] { w->set_data_type(2); });
        // The flag poll fails: the outage begins.
        refuse([](int, int) { return true; });
        poll();
        refuse(nullptr);
        QCOMPARE(take_events(), QStringList{"comm_error"});
        // Value, flags, value, flags: good flag reads around the value reads.
        QStringList values;
        int recoveries = 0;
        for (int i = 0; i < 2; ++i) {
            device->set_short_reply(short_values);
            poll();
            QStringList got = take_events();
            values.append(got.value(0));
            recoveries += int(got.count(QStringLiteral("comm_recovered")));
            device->set_short_reply(false);
            poll();
            got = take_events();
            recoveries += int(got.count(QStringLiteral("comm_recovered")));
        }
        QCOMPARE(values, value_polls);
        QCOMPARE(recoveries, recovered);
    }

    void force_block_decodes()
    {
        device->set_input(AI_FORCE_BLOCK_ADDR, {0xFFFF, 0xFFFF, 1, 2, 9, 9, 37, 0xFFFF});
        device->set_discrete(DI_PEAK_CAPTURED_ADDR, {true});
        run([w = worker] { w->set_force_mode(true); });
        poll();
        poll();
        take_events();
        poll();
        QCOMPARE(events, (QStringList{"captured", "peak"}));
        LoadcellPeakBlock expected{-1, 131073, 37, 65535};
        QCOMPARE(last<LoadcellPeakBlock>(QStringLiteral("peak")), expected);
        QCOMPARE(last<QList<bool>>(QStringLiteral("captured")), QList<bool>{true});
    }

    // set_force_mode restarts the cycle at the flag phase.
    void mode_change_restarts_cycle()
    {
        poll();
        take();
        run([w = worker] { w->set_force_mode(true); });
        poll();
        QCOMPARE(take().value(0), Req(FC_DI, DI_SENSOR_OPEN_ADDR));
    }

    // A poll phase ends at its first request the module does not answer:
    // the phase's second read never reaches the wire, and the loss is told
    // one time-out after the poll began, with the link's door closed (what
    // the host's counting client holds back for every other request). A
    // refused first read is the module's answer: the second read still
    // goes out, and the door stays open.
    void a_poll_phase_ends_at_its_first_unanswered_read_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("answered_polls");  // before the phase under test
        QTest::addColumn<bool>("silent");         // else the first read is refused
        QTest::addColumn<QList<Req>>("sent");
        const Req sensor{FC_DI, DI_SENSOR_OPEN_ADDR}, stable{FC_DI, DI_STABLE_FLAG_ADDR};
        const Req captured{FC_DI, DI_PEAK_CAPTURED_ADDR}, block{FC_IR, AI_FORCE_BLOCK_ADDR};
        QTest::newRow("flags, the sensor-open flag unanswered") << false << 0 << true << QList<Req>{sensor};
        QTest::newRow("peak, the captured flag unanswered") << true << 2 << true << QList<Req>{captured};
        QTest::newRow("flags, the sensor-open flag refused") << false << 0 << false << QList<Req>{sensor, stable};
        QTest::newRow("peak, the captured flag refused") << true << 2 << false << QList<Req>{captured, block};
    }
    void a_poll_phase_ends_at_its_first_unanswered_read()
    {
        QFETCH(bool, force);
        QFETCH(int, answered_polls);
        QFETCH(bool, silent);
        QFETCH(QList<Req>, sent);
        // The host's way to the link: its counting client with the link's
        // turn, a time-out long enough to tell one from two.
        constexpr double time_out_s = 1.0;
        const ModbusClientPtr link = make_modbus_client(device->link(time_out_s, 0));
        QVERIFY(link && link->connect());
        const auto counting =
            std::make_shared<CountingModbusClient>(link, [] { return 0; }, CountingModbusClient::Report{},
                                                   CountingModbusClient::Report{}, std::make_shared<LinkTurn>());
        run([w = worker, counting, force] {
            w->configure(counting, 1, 2);
            w->set_force_mode(force);
        });
        for (int i = 0; i < answered_polls; ++i)
            poll();
        take();
        take_events();
        const int first_address = sent.first().second;
        if (silent)
            device->set_silent(true);
        else
            refuse([first_address](int fc, int a) { return fc == FC_DI && a == first_address; });
        QElapsedTimer clock;
        clock.start();
        run([w = worker] { w->poll(); });
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("comm_error")), 10000);
        const qint64 told_ms = clock.elapsed();
        settle();
        QCOMPARE(take(), sent);
        QCOMPARE(int(events.count(QStringLiteral("comm_error"))), 1);
        QCOMPARE(counting->link_door()->closed(), silent);
        if (silent) {
            QCOMPARE(error_kinds.last(), CommFailureKind::Silence);
            // One time-out and the report, not a second time-out behind it.
            QVERIFY2(told_ms < qint64(1800 * time_out_s), qPrintable(QString::number(told_ms)));
        }
        device->set_silent(false);
        link->close();
    }

    // Every failure is reported; two good reads in a row end the outage.
    void link_state_data()
    {
        QTest::addColumn<QString>("script");  // f: failing poll, s: good poll
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("recovered");
        QTest::newRow("one good read is not enough") << "fs" << 1 << 0;
        QTest::newRow("two good reads recover once") << "ffss" << 2 << 1;
        QTest::newRow("a failure restarts the streak") << "fsfs" << 2 << 0;
        QTest::newRow("good reads without failure") << "ssss" << 0 << 0;
        QTest::newRow("recovery, then a new outage") << "fssfss" << 2 << 2;
    }
    void link_state()
    {
        QFETCH(QString, script);
        QFETCH(int, errors);
        QFETCH(int, recovered);
        for (QChar step : script) {
            refuse(step == QLatin1Char('f') ? std::function<bool(int, int)>([](int, int) { return true; }) : nullptr);
            poll();
        }
        QCOMPARE(int(events.count(QStringLiteral("comm_error"))), errors);
        QCOMPARE(int(events.count(QStringLiteral("comm_recovered"))), recovered);
    }

    void reads_on_request()
    {
        device->set_holding(LOADCELL_ALARM_MODE_ADDR, {32768});
        device->set_holding(LOADCELL_ALARM_MIN_ADDR, {65336});
        device->set_holding(LOADCELL_ALARM_MAX_ADDR, {1000});
        device->set_discrete(DI_LOADCELL_ALARM_LATCHED_ADDR, {true});
        device->set_input(AI_LOADCELL_ALARM_COUNTER_ADDR, {4464, 1});
        device->set_holding(AI_GAIN_ADDR, float_words(0.004));
        run([w = worker] {
            w->read_ai_alarm_config();
            w->read_ai_alarm_latched_status();
            w->read_ai_alarm_counter();
            w->read_gains();
        });
        settle();
        QCOMPARE(events, (QStringList{"alarm_config", "latched", "counter", "gain"}));
        QCOMPARE(last<LoadcellAlarmConfig>(QStringLiteral("alarm_config")), (LoadcellAlarmConfig{32768, -200, 1000}));
        QCOMPARE(last<bool>(QStringLiteral("latched")), true);
        QCOMPARE(last<qint64>(QStringLiteral("counter")), qint64(70000));
        QCOMPARE(float(last<QList<double>>(QStringLiteral("gain")).value(0)), 0.004f);
        QCOMPARE(take(), (QList<Req>{{FC_HR, 660}, {FC_HR, 680}, {FC_HR, 700}, {FC_DI, 640}, {FC_IR, 600}, {FC_HR, 620}}));
        // A refused read is a refusal, not a lost link; the three alarm
        // registers are all asked.
        refuse([](int fc, int a) { return fc == FC_HR && a == LOADCELL_ALARM_MIN_ADDR; });
        take_events();
        run([w = worker] { w->read_ai_alarm_config(); });
        settle();
        QCOMPARE(events, QStringList{"read_refused"});
        QVERIFY(last<QString>(QStringLiteral("read_refused")).contains(QStringLiteral("alarm settings")));
        QCOMPARE(take().size(), 3);
    }

    void gain_write()
    {
        run([w = worker] { w->write_gains({1.5}); });
        settle();
        QCOMPARE(writes, (QList<QPair<int, bool>>{{Ai1ldWorker::OpWriteGains, true}}));
        QCOMPARE(take(), (QList<Req>{{FC_REG, 620}, {FC_REG, 621}}));
        QCOMPARE(device->holding(AI_GAIN_ADDR, 2), float_words(1.5));
        QVERIFY(!events.contains(QStringLiteral("comm_error")));
    }

    void gain_write_refusals_data()
    {
        QTest::addColumn<QList<double>>("gains");
        QTest::newRow("none") << QList<double>{};
        QTest::newRow("two") << QList<double>{1.0, 2.0};
        QTest::newRow("above 99999") << QList<double>{100000.0};
        QTest::newRow("nan") << QList<double>{std::nan("")};
    }
    void gain_write_refusals()
    {
        QFETCH(QList<double>, gains);
        run([w = worker, gains] { w->write_gains(gains); });
        settle();
        QCOMPARE(writes, (QList<QPair<int, bool>>{{Ai1ldWorker::OpWriteGains, false}}));
        QVERIFY(take().isEmpty());
    }

    // The second word failing leaves the gain half-written: the message
    // says so and the gain is read again. No write feeds the link state.
    void gain_second_word_failure_rereads()
    {
        refuse([](int fc, int a) { return fc == FC_REG && a == AI_GAIN_ADDR + 1; });
        run([w = worker] { w->write_gains({2.0}); });
        settle();
        QCOMPARE(writes.size(), 1);
        QVERIFY(!writes[0].second);
        QVERIFY2(write_texts[0].contains(QStringLiteral("40622")) && write_texts[0].contains(QStringLiteral("half-written")),
                 qPrintable(write_texts[0]));
        const auto seen = take();
        QCOMPARE(seen.count(Req(FC_REG, 621)), Ai1ldWorker::WRITE_ATTEMPTS);
        QCOMPARE(seen.last(), Req(FC_HR, 620));
        QCOMPARE(events, QStringList{"gain"});
    }

    void gain_first_word_failure_writes_nothing_more()
    {
        refuse([](int fc, int) { return fc == FC_REG; });
        run([w = worker] { w->write_gains({2.0}); });
        settle();
        QVERIFY(write_texts.value(0).contains(QStringLiteral("40621")));
        QVERIFY(!write_texts.value(0).contains(QStringLiteral("corrupt")));
        QVERIFY(!take().contains(Req(FC_REG, 621)));
        QVERIFY(events.isEmpty());
    }

    void alarm_write_data()
    {
        QTest::addColumn<LoadcellAlarmConfig>("cfg");
        QTest::addColumn<int>("fail_at");  // register refused, -1 none
        QTest::addColumn<bool>("drop");    // the link ends at that register instead, once its frame is in
        QTest::addColumn<QList<Req>>("expected_writes");
        QTest::addColumn<QString>("text");
        const QList<Req> all{{FC_REG, 660}, {FC_REG, 680}, {FC_REG, 700}};
        QTest::newRow("1, -100, 500") << LoadcellAlarmConfig{1, -100, 500} << -1 << false << all << QString();
        // The second register refused: the first is named as in, the third
        // as never sent.
        QTest::newRow("failure at 680")
            << LoadcellAlarmConfig{3, -100, 2500} << 680 << false
            << QList<Req>{{FC_REG, 660}, {FC_REG, 680}, {FC_REG, 680}, {FC_REG, 680}}
            << QStringLiteral("Writing the lower alarm limit (register 40681) was refused at each of 3 attempts: "
                              "Modbus exception 4: Server device failure. The alarm mode (register 40661) went in "
                              "before it; the upper alarm limit (register 40701) was not written.");
        // The link ends under the second register's frame: no time-out, and
        // the module may have taken it; no later attempt reaches it.
        QTest::newRow("link ended after 680 went out")
            << LoadcellAlarmConfig{3, -100, 2500} << 680 << true << QList<Req>{{FC_REG, 660}, {FC_REG, 680}}
            << QStringLiteral("The link ended before the module answered writing the lower alarm limit (register "
                              "40681: The remote host closed the connection), so it may have taken it. The alarm mode "
                              "(register 40661) went in "
                              "before it; the upper alarm limit (register 40701) was not written.");
        QTest::newRow("limit 70000 refused") << LoadcellAlarmConfig{1, 0, 70000} << -1 << false << QList<Req>{}
                                             << QStringLiteral("70000");
    }
    void alarm_write()
    {
        QFETCH(LoadcellAlarmConfig, cfg);
        QFETCH(int, fail_at);
        QFETCH(bool, drop);
        QFETCH(QList<Req>, expected_writes);
        QFETCH(QString, text);
        device->set_holding(700, {7});
        const auto at = [fail_at](int fc, int a) { return fc == FC_REG && a == fail_at; };
        if (drop)
            device->set_drop_on_request(at);
        else
            refuse(at);
        run([w = worker, cfg] { w->write_ai_alarm_config(cfg); });
        settle();
        QCOMPARE(take(), expected_writes);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0].second, text.isEmpty());
        QVERIFY2(write_texts[0].contains(text), qPrintable(write_texts[0]));
        if (text.isEmpty())
            QCOMPARE(device->holding(660, 1) + device->holding(680, 1) + device->holding(700, 1),
                     (QVector<quint16>{1, 65436, 500}));
        else
            QCOMPARE(device->holding(700, 1), QVector<quint16>{7});
        if (!drop)
            QVERIFY(!events.contains(QStringLiteral("comm_error")));
    }

    // A gain or alarm-settings write whose request the worker's door holds
    // back at the loss sent nothing of it: the write is not heard as one
    // that went unanswered. Held back before anything of it went out, it is
    // told as the outage's held write (write_held, the lost-link words);
    // held back after a register went in, its text names that register and
    // says the one held back was not sent.
    void a_write_held_back_at_the_loss_is_told_as_not_sent_data()
    {
        QTest::addColumn<bool>("gain");
        QTest::addColumn<int>("held_from");  // the request from which the door holds back
        QTest::addColumn<QList<Req>>("sent");
        QTest::addColumn<QString>("text");   // empty: the lost-link words
        QTest::newRow("gain, at its first word") << true << 0 << QList<Req>{} << QString();
        QTest::newRow("alarm settings, at the first register") << false << 0 << QList<Req>{} << QString();
        QTest::newRow("alarm settings, at the second register")
            << false << 1 << QList<Req>{{FC_REG, 660}}
            << QStringLiteral("Writing the lower alarm limit (register 40681) was not sent: ");
    }
    void a_write_held_back_at_the_loss_is_told_as_not_sent()
    {
        QFETCH(bool, gain);
        QFETCH(int, held_from);
        QFETCH(QList<Req>, sent);
        QFETCH(QString, text);
        // The panel's door over the host's counting client: it holds back
        // every request once the panel's count stands at the loss.
        const auto requests_out = std::make_shared<std::atomic_int>(0);
        auto counting = std::make_shared<CountingModbusClient>(client, [] { return 0; });
        auto door = std::make_shared<HeardModbusClient>(
            counting, [] {}, [](const ModbusResult &) {},
            [requests_out, held_from] { return requests_out->load() >= held_from; });
        device->set_request_hook([this, requests_out](int fc, int a) {
            ++*requests_out;
            QMutexLocker lock(&mutex);
            requests.append({fc, a});
        });
        run([w = worker, door] { w->configure(door, 1, 1); });
        settle();
        take();
        QList<bool> heard;
        QList<int> held;
        connect(worker, &Ai1ldWorker::write_heard, this, [&heard](int, bool answered, const QString &) { heard << answered; });
        connect(worker, &Ai1ldWorker::write_held, this, [&held](int op) { held << op; });
        const int op = gain ? int(Ai1ldWorker::OpWriteGains) : int(Ai1ldWorker::OpWriteAlarmConfig);
        // Asked for while the panel counted the link down: the worker lets
        // it go to the door.
        if (gain)
            run([w = worker] { w->write_gains({2.0}, true); });
        else
            run([w = worker] { w->write_ai_alarm_config({1, -100, 500}, true); });
        settle();
        QCOMPARE(writes, (QList<QPair<int, bool>>{{op, false}}));
        QCOMPARE(take(), sent);
        QCOMPARE(heard, QList<bool>{});
        if (text.isEmpty()) {
            QCOMPARE(held, QList<int>{op});
            QCOMPARE(write_texts[0], Ai1ldWorker::held_text());
        } else {
            QCOMPARE(held, QList<int>{});
            QVERIFY2(write_texts[0].startsWith(text), qPrintable(write_texts[0]));
            QVERIFY2(write_texts[0].endsWith(QStringLiteral(" The alarm mode (register 40661) went in before it; the "
                                                            "upper alarm limit (register 40701) was not written.")),
                     qPrintable(write_texts[0]));
            for (const QString &never : {QStringLiteral("refused"), QStringLiteral("may have taken"),
                                         QStringLiteral("did not answer")})
                QVERIFY2(!write_texts[0].contains(never), qPrintable(write_texts[0]));
        }
    }

    // Tare, clear tare and the counter reset write ON once, never OFF.
    void command_coils_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("coil");
        QTest::newRow("tare") << int(Ai1ldWorker::OpTare) << TARE_NOW_COIL_ADDR;
        QTest::newRow("clear tare") << int(Ai1ldWorker::OpClearTare) << CLEAR_TARE_COIL_ADDR;
        QTest::newRow("counter reset") << int(Ai1ldWorker::OpResetAlarmCounter) << LOADCELL_ALARM_COUNTER_RESET_COIL_ADDR;
    }
    void command_coils()
    {
        QFETCH(int, op);
        QFETCH(int, coil);
        auto send = [this, op] {
            run([w = worker, op] {
                if (op == Ai1ldWorker::OpTare)
                    w->write_tare_coil();
                else if (op == Ai1ldWorker::OpClearTare)
                    w->write_clear_tare_coil();
                else
                    w->reset_ai_alarm_counter();
            });
            settle();
        };
        send();
        QCOMPARE(take(), QList<Req>{Req(FC_COIL, coil)});
        QCOMPARE(device->coils(coil, 1), QVector<bool>{true});
        QCOMPARE(writes, (QList<QPair<int, bool>>{{op, true}}));
        // A refused write names the coil and its reason, says it was
        // refused, and is no link failure.
        refuse([](int fc, int) { return fc == FC_COIL; });
        send();
        QCOMPARE(writes.last(), qMakePair(op, false));
        QVERIFY2(write_texts.last().contains(QString::number(coil + 1)), qPrintable(write_texts.last()));
        QVERIFY2(write_texts.last().contains(QStringLiteral("was refused")), qPrintable(write_texts.last()));
        QVERIFY2(write_texts.last().contains(QStringLiteral("exception 4")), qPrintable(write_texts.last()));
        QVERIFY(events.isEmpty());
        // Taken, but answered under another transaction: an answer that is
        // not valid is no proof that it did not go in.
        refuse(nullptr);
        device->set_reply_transaction_shift(5);
        send();
        device->set_reply_transaction_shift(0);
        QCOMPARE(writes.last(), qMakePair(op, false));
        QVERIFY2(write_texts.last().contains(QStringLiteral("was not valid")), qPrintable(write_texts.last()));
        QVERIFY2(write_texts.last().contains(QStringLiteral("so it may have taken it")), qPrintable(write_texts.last()));
        QVERIFY2(!write_texts.last().contains(QStringLiteral("failed")), qPrintable(write_texts.last()));
        // Never sent (turned down by the client, or no link): it says so,
        // with the reason, and no failure of the module's.
        take();
        const Ai1ldWorker::CommandOutcome invalid = Ai1ldWorker::send_command(*client, 300, op);
        QVERIFY2(invalid.text.contains(QStringLiteral("was not sent: Unit id 300")), qPrintable(invalid.text));
        QVERIFY2(!invalid.text.contains(QStringLiteral("failed")), qPrintable(invalid.text));
        const ModbusClientPtr closed = make_modbus_client(device->link(0.3));
        const Ai1ldWorker::CommandOutcome unlinked = Ai1ldWorker::send_command(*closed, 1, op);
        QVERIFY2(unlinked.text.contains(QStringLiteral("was not sent: Not connected")), qPrintable(unlinked.text));
        QVERIFY2(unlinked.text.contains(QString::number(coil + 1)), qPrintable(unlinked.text));
        QVERIFY(take().isEmpty());
        // Stopped: refused without touching the bus.
        refuse(nullptr);
        take();
        worker->request_stop();
        send();
        QCOMPARE(writes.last(), qMakePair(op, false));
        QVERIFY(take().isEmpty());
    }

    void stopped_worker_reads_nothing()
    {
        worker->request_stop();
        poll();
        run([w = worker] { w->read_gains(); });
        settle();
        QVERIFY(take().isEmpty());
        QVERIFY(events.isEmpty());
        run([w = worker, c = client] { w->configure(c, 1, 2); });
        poll();
        QCOMPARE(take().value(0), Req(FC_DI, DI_SENSOR_OPEN_ADDR));
    }
};

QTEST_GUILESS_MAIN(TestLoadcellWorker)
#include "test_loadcell_worker.moc"
