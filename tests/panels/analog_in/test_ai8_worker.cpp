// The eight-channel analog input workers (4-20 mA, uid 19, and V/I, uid 24)
// in their own thread against a loopback device holding the module's map:
// the blocks span eight channels (channel 8 at the end of each), writes are
// checked before the first register, and an outage outlives a re-attach.
// The counter-reset pulse is a row of the family's table in
// test_analog_input_worker.cpp.

#include "ai_worker_rig.h"

#include "app/counting_modbus_client.h"
#include "panels/analog_in/panel_8ch_20ma_worker.h"
#include "panels/common/heard_client.h"
#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"

#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::ch8_20ma;

class TestAi8Worker : public AiWorkerRig {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Every other test runs on the V/I worker: the same class, its own name.
        static int n = 0;
        W *made = (n++ % 2) ? static_cast<W *>(new Ai8viWorker) : static_cast<W *>(new Ai8_20maWorker);
        start_rig(made, 8);
    }
    void cleanup() { stop_rig(); }

    // Channel 8 sits at the end of every block: DI 607/627/647, IR 7 and
    // 34-35, HR 607, 634-635, 667, 687, 707.
    void every_block_spans_eight_channels()
    {
        device->set_discrete(DI_SENSOR_OPEN_ADDR, {false, false, false, false, false, false, false, true});
        device->set_discrete(DI_AI_ALARM_STATUS_ADDR, {true, false, false, false, false, false, false, true});
        device->set_discrete(DI_AI_ALARM_LATCH_STATUS_ADDR, {false, false, false, false, false, false, false, true});
        device->set_input(AI_RAW_ADDR, {4000, 0, 0, 0, 0, 0, 0, 20000});
        device->set_input(AI_FLOAT_ADDR + 14, float_pair(19.5));
        device->set_input(AI_ALARM_COUNTER_ADDR + 7, {65535});
        device->set_holding(AI_OFFSET_ADDR + 7, {65535});
        device->set_holding(AI_GAIN_ADDR, float_pair(1.0) + float_pair(1.0) + float_pair(1.0) + float_pair(1.0) +
                                              float_pair(1.0) + float_pair(1.0) + float_pair(1.0) + float_pair(0.75));
        device->set_holding(AI_ALARM_MODE_ADDR + 7, {3});
        device->set_holding(AI_ALARM_MIN_ADDR + 7, {65535});
        device->set_holding(AI_ALARM_MAX_ADDR + 7, {32767});

        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        run([this] { worker->set_float_mode(true); });
        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        run([this] { worker->read_holdings(); });
        run([this] { worker->read_gains(); });
        run([this] { worker->read_alarm_config(); });
        run([this] { worker->read_ai_alarm_latched_status(); });
        run([this] { worker->read_ai_alarm_counters(); });
        settle();

        QCOMPARE(take(), (QList<Request>{{2, 620}, {2, 600}, {4, 0}, {2, 620}, {2, 600}, {4, 20}, {3, 600}, {3, 620},
                                         {3, 660}, {3, 680}, {3, 700}, {2, 640}, {4, 600}}));
        QCOMPARE(last<QList<bool>>("sensor").size(), 8);
        QVERIFY(last<QList<bool>>("sensor")[7]);
        QCOMPARE(last<QList<bool>>("alarm"), (QList<bool>{true, false, false, false, false, false, false, true}));
        const auto floats = last<QList<double>>("analog");
        QCOMPARE(floats.size(), 8);
        QCOMPARE(floats[7], 19.5);
        const int raw_at = static_cast<int>(events.indexOf(QStringLiteral("analog")));
        QCOMPARE(payloads[raw_at].value<QList<double>>(), (QList<double>{4.0, 0, 0, 0, 0, 0, 0, 20.0}));
        QCOMPARE(last<QList<int>>("offsets").value(7), -1);
        QCOMPARE(last<QList<double>>("gains").size(), 8);
        QCOMPARE(last<QList<double>>("gains")[7], 0.75);
        const auto alarms = last<QList<AlarmChannelConfig>>("alarm_config");
        QCOMPARE(alarms.size(), 8);
        QCOMPARE(alarms[7].alarm_mode, 3);
        QCOMPARE(alarms[7].alarm_min, -1);
        QCOMPARE(alarms[7].alarm_max, 32767);
        QCOMPARE(last<QList<bool>>("latched").value(7), true);
        QCOMPARE(last<QList<int>>("counters").value(7), 65535);
        QCOMPARE(events.count(QStringLiteral("comm_error")), 0);
    }

    void writes_go_out_channel_by_channel()
    {
        // Offsets: 600..607 in order.
        run([this] { worker->write_holdings({1, 2, 3, 4, 5, 6, 7, -8}); });
        QVERIFY(wait_write().first);
        QList<Request> expect;
        for (int i = 0; i < 8; ++i)
            expect.append({6, 600 + i});
        QCOMPARE(take(), expect);
        QCOMPARE(device->holding(AI_OFFSET_ADDR + 7, 1), (QVector<quint16>{65528}));

        // Alarm settings: mode, low, high of channel 1, then of channel 2, ...
        QList<AlarmChannelConfig> configs;
        for (int i = 0; i < 8; ++i)
            configs.append({i % 5, -100 - i, 100 + i, 0});
        run([this, configs] { worker->write_alarm_config(configs); });
        QVERIFY(wait_write(15000).first);
        expect.clear();
        for (int i = 0; i < 8; ++i)
            expect << Request{6, 660 + i} << Request{6, 680 + i} << Request{6, 700 + i};
        QCOMPARE(take(), expect);
        QCOMPARE(device->holding(AI_ALARM_MAX_ADDR + 7, 1), (QVector<quint16>{107}));

        // Counter reset of channel 8: coil 607 on, then off.
        device->set_coils(AI_ALARM_COUNTER_RESET_COIL_ADDR, QVector<bool>(8, false));
        run([this] { worker->reset_ai_alarm_counter(7); });
        QVERIFY(wait_write().first);
        QCOMPARE(take(), (QList<Request>{{5, 607}, {5, 607}}));
        QCOMPARE(device->coils(AI_ALARM_COUNTER_RESET_COIL_ADDR + 7, 1), (QVector<bool>{false}));
    }

    // The eight channels' alarm settings written while the panel counts the
    // link lost: the write is held back at the link's door before its first
    // register, and says so and that nothing was written, naming none of the
    // 23 registers that would have followed.
    void an_alarm_write_held_back_at_the_loss_names_nothing_after_it()
    {
        W *w = worker;
        auto door = std::make_shared<HeardModbusClient>(
            std::make_shared<CountingModbusClient>(client, [] { return 0; }), [] {}, [](const ModbusResult &) {},
            [w] { return w->holds_back_unasked(); });
        run([w, door] {
            w->configure(door, 1, 1);
            w->set_panel_loss(true);
        });
        settle();
        take();
        QList<AlarmChannelConfig> configs;
        for (int i = 0; i < 8; ++i)
            configs.append({1, -10, 10, 0});
        run([this, configs] { worker->write_alarm_config(configs); });
        const auto result = wait_write();
        QVERIFY(!result.first);
        const QString said = result.second;
        QVERIFY2(said.startsWith(QStringLiteral("Writing the alarm mode of channel 1 (register 40661) was not sent: ")) &&
                     said.endsWith(QStringLiteral(". Nothing was written.")),
                 qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("channel 2")) && !said.contains(QStringLiteral("40681")) &&
                     !said.contains(QStringLiteral("were not written")),
                 qPrintable(said));
        settle();
        QCOMPARE(take(), QList<Request>{});
    }

    void refused_values_write_nothing_data()
    {
        QTest::addColumn<int>("kind");  // 0 offsets, 1 gains
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QString>("names");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("offset 32768 on channel 5") << 0 << QList<double>{0, 0, 0, 0, 32768, 0, 0, 0} << "channel 5";
        QTest::newRow("offset -32769 on channel 8") << 0 << QList<double>{0, 0, 0, 0, 0, 0, 0, -32769} << "channel 8";
        QTest::newRow("seven offsets") << 0 << QList<double>{0, 0, 0, 0, 0, 0, 0} << "8 offsets";
        QTest::newRow("NaN gain on channel 6") << 1 << QList<double>{1, 1, 1, 1, 1, nan, 1, 1} << "channel 6";
        QTest::newRow("infinite gain on channel 8") << 1 << QList<double>{1, 1, 1, 1, 1, 1, 1, inf} << "channel 8";
        QTest::newRow("-infinite gain on channel 1") << 1 << QList<double>{-inf, 1, 1, 1, 1, 1, 1, 1} << "channel 1";
        QTest::newRow("nine gains") << 1 << QList<double>(9, 1.0) << "8 gains";
    }
    void refused_values_write_nothing()
    {
        QFETCH(int, kind);
        QFETCH(QList<double>, values);
        QFETCH(QString, names);
        if (kind == 0) {
            QList<int> offsets;
            for (double v : values)
                offsets.append(static_cast<int>(v));
            run([this, offsets] { worker->write_holdings(offsets); });
        } else {
            run([this, values] { worker->write_gains(values); });
        }
        const auto result = wait_write();
        QVERIFY(!result.first);
        QVERIFY2(result.second.contains(names), qPrintable(result.second));
        settle();
        QVERIFY(take().isEmpty());
    }

    void an_outage_outlives_a_reattach()
    {
        device->set_silent(true);
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(events, (QStringList{"comm_error"}));
        // Refresh at the same unit id: configure again, then a good read ends
        // the outage, so the panel shows its online look again.
        device->set_silent(false);
        ModbusClientPtr c = client;
        W *w = worker;
        run([w, c] { w->configure(c, 1, 2); });
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(events, (QStringList{"comm_error", "sensor", "alarm", "comm_recovered"}));
    }
};

QTEST_GUILESS_MAIN(TestAi8Worker)
#include "test_ai8_worker.moc"
