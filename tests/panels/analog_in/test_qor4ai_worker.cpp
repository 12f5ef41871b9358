// The Qor four-channel 4-20 mA worker (uid 26) in its own thread against a
// loopback device holding the module's map: its poll and write order, a
// failed alarm register named by its reference number, the counter-reset
// pulse that succeeds only when the coil is released, and an outage that
// outlives a re-attach.

#include "support/loopback_device.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"

#include <QElapsedTimer>
#include <QMutex>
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

struct Request {
    int fc;
    int address;
    bool operator==(const Request &) const = default;
};

QVector<quint16> float_pair(double v)
{
    const auto p = encode_float_words(v);
    return {(*p)[0], (*p)[1]};
}

} // namespace

class TestQor4AiWorker : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackDevice> device;
    ModbusClientPtr client;
    QThread *thread = nullptr;
    W *worker = nullptr;
    QMutex mutex;
    QList<Request> requests;
    QStringList events;
    QList<QVariant> payloads;
    QList<QPair<bool, QString>> writes;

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
    QList<Request> take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(requests, {});
    }
    // Record every request; refuse those `refuse` says yes to.
    void hook(std::function<bool(int fc, int address)> refuse = {})
    {
        device->set_request_hook([this, refuse](int f, int a) {
            {
                QMutexLocker lock(&mutex);
                requests.append({f, a});
            }
            device->set_exception(refuse && refuse(f, a) ? 4 : 0);
        });
    }
    QPair<bool, QString> wait_write(int timeout_ms = 10000)
    {
        const qsizetype before = writes.size();
        QElapsedTimer t;
        t.start();
        while (writes.size() == before && t.elapsed() < timeout_ms)
            QTest::qWait(10);
        return writes.size() > before ? writes.last() : QPair<bool, QString>{false, QStringLiteral("(no answer)")};
    }
    template <class T>
    T last(const QString &name) const
    {
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i] == name)
                return payloads[i].value<T>();
        return T{};
    }

private Q_SLOTS:
    void init()
    {
        device = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device->start());
        client = make_modbus_client(device->link(0.25, 0));
        QVERIFY(client && client->connect());
        hook();
        thread = new QThread;
        worker = new Qor4AiWorker;
        QCOMPARE(worker->channel_count(), 4);
        worker->moveToThread(thread);
        auto add = [this](const char *name, const QVariant &v) {
            events.append(QString::fromLatin1(name));
            payloads.append(v);
        };
        connect(worker, &W::analog_ready, this, [add](const QList<double> &v) { add("analog", QVariant::fromValue(v)); });
        connect(worker, &W::sensor_ready, this, [add](const QList<bool> &v) { add("sensor", QVariant::fromValue(v)); });
        connect(worker, &W::ai_alarm_ready, this, [add](const QList<bool> &v) { add("alarm", QVariant::fromValue(v)); });
        connect(worker, &W::holding_ready, this, [add](const QList<int> &v) { add("offsets", QVariant::fromValue(v)); });
        connect(worker, &W::gain_ready, this, [add](const QList<double> &v) { add("gains", QVariant::fromValue(v)); });
        connect(worker, &W::alarm_ready, this,
                [add](const QList<AlarmChannelConfig> &v) { add("alarm_config", QVariant::fromValue(v)); });
        connect(worker, &W::ai_alarm_latched_ready, this,
                [add](const QList<bool> &v) { add("latched", QVariant::fromValue(v)); });
        connect(worker, &W::ai_alarm_counter_ready, this,
                [add](const QList<int> &v) { add("counters", QVariant::fromValue(v)); });
        connect(worker, &W::comm_error, this, [add](const QString &m) { add("comm_error", m); });
        connect(worker, &W::comm_recovered, this, [add] { add("comm_recovered", QVariant()); });
        connect(worker, &W::write_done, this,
                [this](int, bool ok, const QString &m) { writes.append({ok, m}); });
        thread->start();
        ModbusClientPtr c = client;
        W *w = worker;
        run([w, c] { w->configure(c, 1, 1); });
        settle();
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
    }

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

    void counter_reset_needs_the_coil_released_data()
    {
        QTest::addColumn<int>("refused_step");  // 0: none, 1: on, 2: off
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("requests");
        QTest::newRow("both good") << 0 << true << 2;
        QTest::newRow("on refused") << 1 << false << 1;
        QTest::newRow("off refused") << 2 << false << 2;
    }
    void counter_reset_needs_the_coil_released()
    {
        QFETCH(int, refused_step);
        QFETCH(bool, ok);
        QFETCH(int, requests);
        auto coil_writes = std::make_shared<std::atomic_int>(0);
        hook([coil_writes, refused_step](int f, int) { return f == 5 && ++*coil_writes == refused_step; });
        run([this] { worker->reset_ai_alarm_counter(3); });
        const auto result = wait_write();
        QCOMPARE(result.first, ok);
        if (!ok)
            QVERIFY2(result.second.contains(QStringLiteral("channel 4")), qPrintable(result.second));
        QCOMPARE(take(), QList<Request>(requests, Request{5, 603}));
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
