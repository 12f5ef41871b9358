/*
 * Gives tests a base class that runs a worker against a local Modbus device and keeps what both
 * sides did. A test calls start_rig first, posts work with run, then waits with settle or
 * wait_write before it looks at the results. Requests are gathered in the device's hook under the
 * mutex, while worker signals come back through the rig's own event loop into events, payloads and
 * writes. Those three lists therefore gain nothing until the test lets events be processed.
 * stop_rig ends the thread and empties the lists for the next start.
 */
#pragma once
// A four- or eight-channel analog input worker in its own thread against a
// loopback device: every request the device sees, every signal the worker
// sends (in order, with its payload) and every write result.

#include "support/loopback_device.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_4ch_20ma_worker.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace orlune::test {

using W = Ai4_20maWorker;

struct Request {
    int fc;
    int address;
    bool operator==(const Request &) const = default;
};

// Only for a v that encode_float_words accepts, since the result is used without asking whether
// there is one.
inline QVector<quint16> float_pair(double v)
{
    const auto p = encode_float_words(v);
    return {(*p)[0], (*p)[1]};
}

class AiWorkerRig : public QObject {
protected:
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
    // The empty blocking call returns once the worker has run everything posted before it;
    // processEvents then delivers the signals those calls queued for this thread. Calling it from
    // the worker's own thread would deadlock.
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
            // The code is set anew for every request, 4 or 0, so a refusal does not carry over to
            // the next one.
            device->set_exception(refuse && refuse(f, a) ? 4 : 0);
        });
    }
    QPair<bool, QString> wait_write(int timeout_ms = 10000)
    {
        // Only a result delivered after this point counts, so call this straight after run, with
        // no event processing in between.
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
        // events and payloads grow in step, so one index serves both; the newest match wins.
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i] == name)
                return payloads[i].value<T>();
        return T{};
    }

    // Starts device, client and the worker `w` (not yet moved) in its own thread.
    void start_rig(W *made, int channels)
    {
        device = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device->start());
        client = make_modbus_client(device->link(0.25, 0));
        QVERIFY(client && client->connect());
        hook();
        thread = new QThread;
        worker = made;
        QCOMPARE(worker->channel_count(), channels);
        worker->moveToThread(thread);
        // Copied into each connection, because the lambda must outlive this function. With the rig
        // as context the slots run in its thread and need no lock.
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
    void stop_rig()
    {
        // Called directly, so it does not wait behind calls still in the worker's queue. The
        // worker and the thread object are deleted only after wait has seen the thread end.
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
};

} // namespace orlune::test
