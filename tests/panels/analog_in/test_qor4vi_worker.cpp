// The Qor four-channel 0-10 V worker (uid 27) in its own thread against a
// loopback device holding the module's map: the poll order and value
// scaling, what each write puts where and in which order, and the write
// faults that must not pass as success (a gain pair broken between its
// words, a refused alarm record). A counter coil left on is a row of the
// family's table in test_analog_input_worker.cpp.

#include "ai_worker_rig.h"

#include "panels/analog_in/panel_qor_4ai_10v_worker.h"

#include <QTest>

#include <atomic>
#include <memory>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::qor_4ai_10v;

namespace {
quint16 s16(int v) { return quint16(qint16(v)); }
} // namespace

class TestQor4ViWorker : public AiWorkerRig {
    Q_OBJECT

private Q_SLOTS:
    void init() { start_rig(new Qor4ViWorker, 4); }
    void cleanup() { stop_rig(); }

    void polls_inputs_then_values_in_volts_data()
    {
        QTest::addColumn<bool>("use_float");
        QTest::addColumn<int>("value_block");
        QTest::newRow("raw mV") << false << AI_RAW_ADDR;
        QTest::newRow("float V") << true << AI_FLOAT_ADDR;
    }
    void polls_inputs_then_values_in_volts()
    {
        QFETCH(bool, use_float);
        QFETCH(int, value_block);
        device->set_input(AI_RAW_ADDR, {10000, s16(-1), 32767, 2500});
        QVector<quint16> floats;
        for (double v : {10.0, -0.001, 32.767, 2.5})
            floats << float_pair(v);
        device->set_input(AI_FLOAT_ADDR, floats);
        device->set_discrete(DI_SENSOR_OPEN_ADDR, {false, true, false, false});
        run([this, use_float] { worker->set_float_mode(use_float); });
        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(take(), (QList<Request>{{2, DI_SENSOR_OPEN_ADDR}, {2, DI_AI_ALARM_STATUS_ADDR}, {4, value_block}}));
        QCOMPARE(last<QList<bool>>(QStringLiteral("sensor")), (QList<bool>{false, true, false, false}));
        const QList<double> v = last<QList<double>>(QStringLiteral("analog"));
        QCOMPARE(v.size(), 4);
        const QList<double> want{10.0, -0.001, 32.767, 2.5};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(qAbs(v[i] - want[i]) < 1e-5, qPrintable(QString::number(v[i])));
    }

    void offsets_go_one_register_per_channel_in_order()
    {
        run([this] { worker->write_holdings({5, -5, 0, -32768}); });
        QVERIFY(wait_write().first);
        QCOMPARE(take(), (QList<Request>{{6, 600}, {6, 601}, {6, 602}, {6, 603}}));
        QCOMPARE(device->holding(AI_OFFSET_ADDR, 4), (QVector<quint16>{5, s16(-5), 0, 32768}));
    }

    void gains_go_low_word_first()
    {
        run([this] { worker->write_gains({1.0, 1.0, 1.5, 1.0}); });
        QVERIFY(wait_write().first);
        QList<Request> expect;
        for (int a = 620; a < 628; ++a)
            expect << Request{6, a};
        QCOMPARE(take(), expect);
        QCOMPARE(device->holding(AI_GAIN_ADDR + 4, 2), float_pair(1.5));
        QCOMPARE(device->holding(AI_GAIN_ADDR + 4, 2), (QVector<quint16>{0x0000, 0x3FC0}));
    }

    // The module refuses the high word of channel 3's gain: the low word is
    // in, so the channel may hold a gain nobody wrote. The failure says so
    // (the panel then reads the gains again) and nothing follows it.
    void a_gain_broken_between_its_words_is_reported()
    {
        hook([](int f, int a) { return f == 6 && a == 625; });
        run([this] { worker->write_gains({1.0, 1.0, 1.5, 1.0}); });
        const auto result = wait_write();
        QVERIFY(!result.first);
        QVERIFY2(result.second.contains(QStringLiteral("channel 3")) && result.second.contains(QStringLiteral("half")),
                 qPrintable(result.second));
        settle();
        const QList<Request> seen = take();
        QVERIFY(seen.contains(Request{6, 624}));
        QVERIFY(!seen.contains(Request{6, 626}));
        QCOMPARE(device->holding(AI_GAIN_ADDR + 4, 1), (QVector<quint16>{float_pair(1.5)[0]}));
    }

    void alarm_records_are_all_checked_before_the_first_write_data()
    {
        QTest::addColumn<int>("channel");  // 0-based channel holding the bad record
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("mode 5 on channel 4") << 3 << 5 << 0 << 0;
        QTest::newRow("low -32769 on channel 2") << 1 << 1 << -32769 << 0;
        QTest::newRow("high 40000 on channel 3") << 2 << 2 << 0 << 40000;
    }
    void alarm_records_are_all_checked_before_the_first_write()
    {
        QFETCH(int, channel);
        QFETCH(int, mode);
        QFETCH(int, low);
        QFETCH(int, high);
        QList<AlarmChannelConfig> configs(4, AlarmChannelConfig{1, -10, 10, 0});
        configs[channel] = AlarmChannelConfig{mode, low, high, 0};
        run([this, configs] { worker->write_alarm_config(configs); });
        const auto result = wait_write();
        QVERIFY(!result.first);
        QVERIFY2(result.second.contains(QStringLiteral("%1").arg(channel + 1)), qPrintable(result.second));
        settle();
        QCOMPARE(take(), QList<Request>{});
        QCOMPARE(device->holding(AI_ALARM_MODE_ADDR, 4), (QVector<quint16>{0, 0, 0, 0}));
    }

    void alarm_config_goes_mode_low_high_per_channel()
    {
        QList<AlarmChannelConfig> configs;
        for (int i = 0; i < 4; ++i)
            configs << AlarmChannelConfig{i, -100 * (i + 1), 1000 * (i + 1), 0};
        run([this, configs] { worker->write_alarm_config(configs); });
        QVERIFY(wait_write().first);
        QList<Request> expect;
        for (int i = 0; i < 4; ++i)
            expect << Request{6, 660 + i} << Request{6, 680 + i} << Request{6, 700 + i};
        QCOMPARE(take(), expect);
        QCOMPARE(device->holding(AI_ALARM_MIN_ADDR, 4), (QVector<quint16>{s16(-100), s16(-200), s16(-300), s16(-400)}));
    }
};

QTEST_GUILESS_MAIN(TestQor4ViWorker)
#include "test_qor4vi_worker.moc"
