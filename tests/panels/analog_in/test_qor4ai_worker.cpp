// The Qor four-channel 4-20 mA worker (uid 26) in its own thread against a
// loopback device holding the module's map: its poll and write order, a
// failed alarm register named by its reference number, and an outage that
// outlives a re-attach. Its counter-reset pulse is a row of the family's
// table in test_analog_input_worker.cpp.

#include "ai_worker_rig.h"

#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"

#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::ch4_20ma;

class TestQor4AiWorker : public AiWorkerRig {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        W *made = new Qor4AiWorker;
        start_rig(made, 4);
    }
    void cleanup() { stop_rig(); }

    void polls_and_writes_follow_the_four_channel_map()
    {
        device->set_input(AI_RAW_ADDR, {4000, 0, 0, 20000});
        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        run([this] { worker->set_float_mode(true); });
        run([this] { worker->poll(); });
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(take(), (QList<Request>{{2, 620}, {2, 600}, {4, 0}, {2, 620}, {2, 600}, {4, 20}}));
        const int raw_at = static_cast<int>(events.indexOf(QStringLiteral("analog")));
        QCOMPARE(payloads[raw_at].value<QList<double>>(), (QList<double>{4.0, 0, 0, 20.0}));

        QList<AlarmChannelConfig> configs(4, AlarmChannelConfig{1, -5, 5, 0});
        run([this, configs] { worker->write_alarm_config(configs); });
        QVERIFY(wait_write().first);
        QList<Request> expect;
        for (int i = 0; i < 4; ++i)
            expect << Request{6, 660 + i} << Request{6, 680 + i} << Request{6, 700 + i};
        QCOMPARE(take(), expect);
    }

    void a_refused_alarm_register_is_named_and_ends_the_write()
    {
        hook([](int f, int a) { return f == 6 && a == 681; });
        QList<AlarmChannelConfig> configs(4, AlarmChannelConfig{2, -7, 7, 0});
        run([this, configs] { worker->write_alarm_config(configs); });
        const auto result = wait_write();
        QVERIFY(!result.first);
        QVERIFY2(result.second.contains(QStringLiteral("40682")), qPrintable(result.second));
        // Retried, then nothing after it.
        QList<Request> seen = take();
        QCOMPARE(seen.first(), (Request{6, 660}));
        QCOMPARE(seen.last(), (Request{6, 681}));
        QVERIFY(!seen.contains(Request{6, 701}));
        QCOMPARE(device->holding(AI_ALARM_MODE_ADDR, 2), (QVector<quint16>{2, 2}));
    }

    void an_outage_outlives_a_reattach()
    {
        device->set_silent(true);
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(events, (QStringList{"comm_error"}));
        device->set_silent(false);
        ModbusClientPtr c = client;
        W *w = worker;
        run([w, c] { w->configure(c, 1, 2); });
        run([this] { worker->poll(); });
        settle();
        QCOMPARE(events, (QStringList{"comm_error", "sensor", "alarm", "comm_recovered"}));
    }
};

QTEST_GUILESS_MAIN(TestQor4AiWorker)
#include "test_qor4ai_worker.moc"
