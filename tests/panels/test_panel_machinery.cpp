// The shared panel machinery against a real Modbus peer on loopback: worker
// lifecycle, poll gating, sessions, refresh, outage reports, writes.

#include "panel_test_kit.h"
#include "support/loopback_device.h"

#include "modbus/link_description.h"
#include "panels/common/heard_client.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace orlune;
using namespace orlune::test;

namespace {
// The host's client a worker polls with. The panel hands it over wrapped, so
// that the module's answers reach the panel's count: a client handed over
// bare is none of the host's.
// The client under the one the panel handed its worker: the worker's
// requests go through its own yield point in front of that one.
ModbusClient *polled_client(const ModbusClientPtr &handed)
{
    // Walks from the outermost wrapper inwards. It ends at the counting wrapper and returns what
    // that one holds, or null when the chain runs out without one, so a client handed over bare
    // never compares equal to the host's.
    for (ModbusClientPtr c = handed; c;) {
        // Tested before the general forwarding type, so that the walk stops here even if this
        // wrapper is a forwarding client as well.
        if (const auto *heard = dynamic_cast<const HeardModbusClient *>(c.get()))
            return heard->inner().get();
        const auto *in_front = dynamic_cast<const ForwardingModbusClient *>(c.get());
        c = in_front ? in_front->inner() : nullptr;
    }
    return nullptr;
}

// The short default time-out keeps the outage tests quick. Reply delays in the tests have to be
// seen against it: 280 ms still gets an answer, 400 ms does not.
ModbusClientPtr connect_to(LoopbackDevice &device, double timeout_s = 0.3)
{
    ModbusClientPtr client = make_modbus_client(device.link(timeout_s));
    if (!client || !client->connect())
        return nullptr;
    return client;
}

} // namespace

class TestPanelMachinery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each test and each data row, so every one starts with a new device
    // at unit 1 and an open client.
    void init()
    {
        device = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device->start());
        device->set_holding(0, {11, 12});
        device->set_holding(10, {21, 22});
        client = connect_to(*device);
        QVERIFY(client);
    }
    // Runs after failed tests too, and also when init() stopped halfway, hence the null check. The
    // client is closed while its device still exists.
    void cleanup()
    {
        if (client)
            client->close();
        client.reset();
        device.reset();
    }

    // What the worker's client tells the panel's count: every answer of the
    // module's (values, a short reply, a refusal, a corrupt answer), never a
    // time-out, a request that met no link or one refused before it was sent.
    void the_worker_s_client_hears_every_answer_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("heard");
        QTest::newRow("values") << "ok" << 0 << true;
        QTest::newRow("a short reply") << "short" << 0 << true;
        QTest::newRow("a refusal") << "exception" << 0 << true;
        QTest::newRow("a corrupt answer") << "corrupt" << 0 << true;
        QTest::newRow("a time-out") << "silent" << 0 << false;
        QTest::newRow("no link") << "closed" << 0 << false;
        // 70000 is above the highest Modbus address, 65535. The module would answer, but the
        // request never leaves the client, so there is nothing to hear.
        QTest::newRow("refused before sending") << "ok" << 70000 << false;
    }
    void the_worker_s_client_hears_every_answer()
    {
        QFETCH(QString, module);
        QFETCH(int, address);
        QFETCH(bool, heard);
        // A separate device with RTU framing, because only that framing carries a checksum that
        // can be corrupted; Modbus TCP has none.
        LoopbackDevice rtu(LoopbackDevice::Framing::RtuOverTcp, 1);
        QVERIFY(rtu.start());
        ModbusClientPtr inner = connect_to(rtu, 0.3);
        QVERIFY(inner);
        // At most one of these faults is switched on per row; for "ok" and "closed" they all stay
        // off.
        rtu.set_short_reply(module == QLatin1String("short"));
        rtu.set_exception(module == QLatin1String("exception") ? 2 : 0);
        rtu.set_corrupt_crc(module == QLatin1String("corrupt"));
        rtu.set_silent(module == QLatin1String("silent"));
        if (module == QLatin1String("closed"))
            inner->close();
        int answers = 0;
        // The callback must have run by the time the read returns, since the count is compared
        // straight afterwards.
        HeardModbusClient wrapped(inner, [&answers] { ++answers; });
        const ModbusResult r = wrapped.read_holding_registers(address, 2, 1);
        QCOMPARE(answers, heard ? 1 : 0);
        // The static check on the result has to agree with the callback, so either can be used to
        // tell an answer from silence.
        QCOMPARE(HeardModbusClient::answered(r), heard);
        inner->close();
    }

    void attach_polls_in_a_live_worker_and_shows_online()
    {
        TestDigitalPanel panel(8, QStringLiteral("8DO test"));
        client->set_retries(3);
        panel.attach_client(client, 1, QStringLiteral("tcp"), 20);
        QCOMPARE(client->retries(), 0);  // the panel's worker does its own retrying
        QVERIFY(panel.worker_thread() && panel.worker_thread()->isRunning());
        // The QTRY macros keep the event loop running while they wait. Results from the worker
        // thread arrive through that loop, so a plain sleep would never see them.
        QTRY_VERIFY_WITH_TIMEOUT(panel.timing_calls >= 4, 3000);
        QVERIFY(panel.status_label->text().contains(theme().STATUS_TEXT_ONLINE));
        QVERIFY(panel.timing_label->text().contains(QStringLiteral(" ms")));
        QVERIFY(!panel.timing_label->text().contains(QStringLiteral("--")));
        QVERIFY(panel.title_widget->text().contains(theme().TITLE_ONLINE_PREFIX.trimmed().toHtmlEscaped()));

        QVERIFY(panel.is_polling());
        // The soft detach: the panel drops its client at once, but the worker does so in its own
        // thread, which is why that check has to wait.
        panel.forget_client();
        QVERIFY(!panel.client);
        QVERIFY(!panel.is_polling());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.test_worker()->client(), 2000);
        QVERIFY(panel.refresh(client));  // a soft detach is undone by a refresh
        QVERIFY(panel.is_polling());
        // The worker holds a wrapped client, so its pointer is never the host's own; the wrappers
        // have to be taken off before comparing.
        QTRY_VERIFY_WITH_TIMEOUT(polled_client(panel.test_worker()->client()) == client.get(), 2000);

        // The full detach also resets the status text and stops the timer, and all of that is done
        // when the call returns. Only the worker's side follows later.
        panel.detach_client();
        QVERIFY(!panel.client);
        QVERIFY(!panel.connected);
        QCOMPARE(panel.status_label->text(), theme().STATUS_TEXT_OFFLINE);
        QVERIFY(!panel.timer->isActive());
        // The worker let go of the client too.
        QTRY_VERIFY_WITH_TIMEOUT(!panel.test_worker()->client(), 2000);
    }

    void polls_never_pile_up_on_a_slow_link_data()
    {
        QTest::addColumn<bool>("analog");
        QTest::newRow("digital") << false;
        QTest::newRow("analog") << true;
    }
    void polls_never_pile_up_on_a_slow_link()
    {
        QFETCH(bool, analog);
        device->set_reply_delay_ms(40);
        std::unique_ptr<PanelStatusBase> owner;
        TestWorker *worker = nullptr;
        int emitted = 0;
        if (analog) {
            auto *p = new TestAnalogPanel(23, QStringLiteral("4AO test"));
            // The panel is owned before anything else happens, and the counter is connected before
            // the attach, so that the very first poll is counted too.
            owner.reset(p);
            connect(p, &PanelStatusBase::_sig_poll, this, [&] { ++emitted; });
            p->attach_client(client, 1, QStringLiteral("tcp"), 0);
            worker = p->test_worker();
        } else {
            auto *p = new TestDigitalPanel(8, QStringLiteral("8DO test"));
            owner.reset(p);
            connect(p, &PanelStatusBase::_sig_poll, this, [&] { ++emitted; });
            p->attach_client(client, 1, QStringLiteral("tcp"), 0);
            worker = p->test_worker();
        }
        // With 40 ms per reply no more than about 25 reads fit into this second. The limits below,
        // at least 5 and under 60, leave room for a slow machine but not for polls sent at timer
        // speed.
        QTest::qWait(1000);
        owner->stop_polling();
        // A 0 ms timer ticks thousands of times a second; the link answers
        // every 40 ms. Only one poll may be on its way at any time.
        QVERIFY2(emitted <= worker->steps.load() + 1,
                 qPrintable(QStringLiteral("emitted %1, ran %2").arg(emitted).arg(worker->steps.load())));
        QVERIFY(worker->steps.load() >= 5);
        QVERIFY(emitted < 60);
        QCOMPARE(worker->max_running.load(), 1);
    }

    void results_of_an_earlier_session_are_dropped()
    {
        TestDigitalPanel panel(8, QStringLiteral("8DO test"));
        // The interval of 100 s keeps the timer from firing during the test, so the only poll is
        // the one sent by hand below.
        panel.attach_client(client, 1, QStringLiteral("tcp"), 100000);
        QTRY_VERIFY_WITH_TIMEOUT(panel.worker_thread()->isRunning(), 1000);
        QTest::qWait(100);  // let the configure run
        // Slowed down only after the worker has been configured, so that the delay falls on the
        // poll under test.
        device->set_reply_delay_ms(400);
        const int before = panel.timing_calls;
        QVERIFY(panel.emit_poll());
        // Waits until the worker is inside its read. Detaching earlier could stop the poll before
        // it began, and no late result would be there to drop.
        QTRY_COMPARE_WITH_TIMEOUT(panel.test_worker()->running.load(), 1, 2000);  // inside the slow read
        panel.detach_client();
        // Longer than the 400 ms delay, so a late result has had time to arrive; the unchanged
        // count then shows that it was dropped and not just still on its way.
        QTest::qWait(800);
        QCOMPARE(panel.timing_calls, before);
        QCOMPARE(panel.timing_label->text(), QStringLiteral("Last: -- ms"));
        QCOMPARE(panel.status_label->text(), theme().STATUS_TEXT_OFFLINE);
    }

    void every_attach_gets_a_live_worker()
    {
        TestDigitalPanel panel(8, QStringLiteral("8DO test"));
        panel.attach_client(client, 1, QStringLiteral("tcp"), 20);
        QTRY_VERIFY_WITH_TIMEOUT(panel.timing_calls >= 1, 2000);
        // True means that the thread ended within the time given. The panel then has no worker
        // thread, and the next attach has to build one.
        QVERIFY(panel.fast_shutdown(2000));
        QVERIFY(!panel.worker_thread());
        QVERIFY(!panel.timer->isActive());

        panel.detach_client();
        panel.attach_client(client, 1, QStringLiteral("tcp"), 20);
        // One worker from the first attach and one from the second; the detach in between must not
        // create any.
        QCOMPARE(panel.workers_created, 2);
        QVERIFY(panel.worker_thread() && panel.worker_thread()->isRunning());
        const int before = panel.timing_calls;
        QTRY_VERIFY_WITH_TIMEOUT(panel.timing_calls > before + 2, 2000);

        // A worker stopped without its thread ending is configured afresh.
        panel.test_worker()->request_stop();
        QVERIFY(panel.refresh(client));
        // More than two further results are asked for, so that a single late one from before the
        // refresh cannot pass for a working worker.
        const int again = panel.timing_calls;
        QTRY_VERIFY_WITH_TIMEOUT(panel.timing_calls > again + 2, 2000);
    }

    void refresh_hands_over_client_and_unit_id_data()
    {
        QTest::addColumn<bool>("analog");
        QTest::newRow("digital") << false;
        QTest::newRow("analog") << true;
    }
    void refresh_hands_over_client_and_unit_id()
    {
        QFETCH(bool, analog);
        std::unique_ptr<PanelStatusBase> panel;
        if (analog)
            panel.reset(new TestAnalogPanel(11, QStringLiteral("2AO test")));
        else
            panel.reset(new TestDigitalPanel(8, QStringLiteral("8DO test")));
        // test_worker() belongs to the two test classes and not to their common base, so the cast
        // follows the row. Asking each time also avoids keeping a pointer to a worker that may be
        // replaced.
        auto worker_of = [&] {
            return analog ? static_cast<TestAnalogPanel *>(panel.get())->test_worker()
                          : static_cast<TestDigitalPanel *>(panel.get())->test_worker();
        };

        // Detached: nothing to poll with, the host must attach afresh.
        QVERIFY(!panel->refresh(nullptr, 7));
        QCOMPARE(panel->unit_id, 7);
        QVERIFY(!panel->connected);

        panel->attach_client(client, 1, QStringLiteral("tcp"), 50);
        QTRY_VERIFY_WITH_TIMEOUT(worker_of()->last_unit.load() == 1, 2000);

        // The module moved to unit 5 and the link was rebuilt.
        device->set_unit_id(5);
        client->close();
        ModbusClientPtr fresh = connect_to(*device);
        QVERIFY(fresh);
        // The outage is set by hand, so the test need not wait for time-outs. A successful refresh
        // has to clear it, as polls are held back while it lasts.
        panel->_comm_down = true;
        panel->connected = false;
        QVERIFY(panel->refresh(fresh, 5));
        QVERIFY(panel->connected);
        QVERIFY(!panel->_comm_down);
        QCOMPARE(panel->client, fresh);
        // Client and unit id are awaited together: with the new client but old unit 1, the worker
        // would be asking for a module that now answers as unit 5.
        QTRY_VERIFY_WITH_TIMEOUT(polled_client(worker_of()->client()) == fresh.get() && worker_of()->last_unit.load() == 5, 2000);
        const int steps = worker_of()->steps.load();
        QTRY_VERIFY_WITH_TIMEOUT(worker_of()->steps.load() > steps + 2, 2000);
        // Exactly one call: the refused refresh at the start must not have reached this hook, and
        // the successful one must reach it once.
        if (analog)
            QCOMPARE(static_cast<TestAnalogPanel *>(panel.get())->holding_refresh_calls, 1);
        else
            QCOMPARE(static_cast<TestDigitalPanel *>(panel.get())->before_refresh_calls, 1);
        fresh->close();
    }

    void refresh_is_false_without_a_worker()
    {
        TestDigitalPanel panel(8, QStringLiteral("8DO test"));
        panel.make_workers = false;
        panel.attach_client(client, 1, QStringLiteral("tcp"), 50);
        QVERIFY(!panel.refresh(client));
        // The refusal comes before the hook, so a panel without a worker prepares nothing for a
        // refresh that will not happen.
        QCOMPARE(panel.before_refresh_calls, 0);
    }

    void refresh_is_false_with_a_closed_client()
    {
        TestDigitalPanel panel(8, QStringLiteral("8DO test"));
        panel.attach_client(client, 1, QStringLiteral("tcp"), 50);
        // Closed after the attach, so the panel still holds a client that is not null. The refresh
        // has to look at the link itself and not just at the pointer.
        client->close();
        QVERIFY(!panel.refresh(client));
    }

    void outage_is_reported_and_shown()
    {
        TestAnalogPanel panel(23, QStringLiteral("4AO test"));
        // Connected before the attach so that no report can be missed. The count must be 1 after
        // the outage and still 1 after the recovery: one outage, one report.
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        panel.attach_client(client, 1, QStringLiteral("tcp"), 30);
        QTRY_VERIFY_WITH_TIMEOUT(panel.timing_calls >= 1, 2000);
        device->set_silent(true);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QVERIFY(panel._comm_down);
        QVERIFY(panel.comm_down());
        QVERIFY(!panel.connected);
        QVERIFY(panel.status_label->text().contains(theme().STATUS_TEXT_TIMEOUT));
        QVERIFY(panel.title_label()->styleSheet().contains(theme().TITLE_BG_ERROR));
        // No poll goes out during the outage, although the timer runs.
        const int steps = panel.test_worker()->steps.load();
        QTest::qWait(300);
        QCOMPARE(panel.test_worker()->steps.load(), steps);

        device->set_silent(false);
        // Without arguments the refresh goes on with the client and unit id the panel already has.
        // Polling does not resume by itself once the module answers again; this call ends the
        // outage.
        QVERIFY(panel.refresh());
        QVERIFY(panel.connected);
        QTRY_VERIFY_WITH_TIMEOUT(panel.test_worker()->steps.load() > steps + 2, 2000);
        QCOMPARE(lost.count(), 1);
        // Good results of the new session bring the online look back.
        QTRY_VERIFY_WITH_TIMEOUT(panel.status_label->text().contains(theme().STATUS_TEXT_ONLINE), 2000);
        QVERIFY(panel.title_label()->styleSheet().contains(theme().TITLE_BG_ONLINE));
    }

    void a_thread_inside_a_bus_call_is_never_destroyed_running()
    {
        // QPointer turns null when the thread object is deleted, so it can be followed after the
        // panel has let go of it and even after the panel is gone.
        QPointer<QThread> thread;
        {
            TestDigitalPanel panel(8, QStringLiteral("8DO test"));
            panel.attach_client(client, 1, QStringLiteral("tcp"), 100000);
            QTest::qWait(100);
            thread = panel.worker_thread();
            device->set_reply_delay_ms(280);  // within the 0.3 s time-out
            QVERIFY(panel.emit_poll());
            QTRY_COMPARE_WITH_TIMEOUT(panel.test_worker()->running.load(), 1, 2000);
            // The read takes about 280 ms and the shutdown waits only 20, so it reports false. The
            // panel gives up the thread without destroying it, since deleting a running QThread
            // ends the program.
            QVERIFY(!panel.fast_shutdown(20));  // still reading
            QVERIFY(!panel.worker_thread());
            QVERIFY(thread);                    // left alone, still running
            // A new attach builds a new worker at once.
            panel.attach_client(client, 1, QStringLiteral("tcp"), 100000);
            QVERIFY(panel.worker_thread() && panel.worker_thread() != thread);
        }  // the panel dies while the old thread may still be running
        // With the panel gone, the old thread has to finish its read, end and be deleted with
        // nobody waiting for it.
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 3000);
    }

    void two_step_write_succeeds_only_when_both_steps_do()
    {
        TestDigitalPanel panel(8, QStringLiteral("8DO test"));
        panel.attach_client(client, 1, QStringLiteral("tcp"), 100000);
        QTest::qWait(100);
        TestWorker *w = panel.test_worker();

        std::atomic<int> coil_writes{0};
        // Function code 5 writes a single coil. The first such request, "on", passes; at the
        // second the device starts to refuse, so the reset fails halfway.
        device->set_request_hook([&](int fc, int) {
            if (fc == 5 && ++coil_writes == 2)
                device->set_exception(4);  // the "off" step is refused
        });
        // The call is handed to the worker's thread, and its outcome comes back later as an entry
        // in panel.writes, hence the wait.
        w->invoke([w] { w->latch_reset(3); });
        QTRY_COMPARE_WITH_TIMEOUT(panel.writes.size(), 1, 3000);
        QCOMPARE(panel.writes[0].op, int(TestWorker::OpLatchReset));
        QVERIFY(!panel.writes[0].ok);
        QCOMPARE(coil_writes.load(), 2);

        device->set_exception(0);
        // The hook refers to the local counter, while the device lives on until cleanup(), so it
        // must be taken out before this function ends.
        device->set_request_hook({});
        w->invoke([w] { w->latch_reset(3); });
        QTRY_COMPARE_WITH_TIMEOUT(panel.writes.size(), 2, 3000);
        QVERIFY(panel.writes[1].ok);
        // Both steps went through, so the coil has been switched on and off again and must read as
        // off.
        QCOMPARE(device->coils(3, 1).value(0), false);
    }

    void a_batch_checks_every_value_before_writing()
    {
        TestDigitalPanel panel(8, QStringLiteral("8DO test"));
        panel.attach_client(client, 1, QStringLiteral("tcp"), 100000);
        QTest::qWait(100);
        TestWorker *w = panel.test_worker();
        device->set_holding(200, {1, 2, 3});

        // The bad value stands last on purpose: checking and writing one by one would already have
        // stored 7 and 8. The registers must still hold 1, 2, 3 afterwards.
        w->invoke([w] { w->write_setpoints({{200, 7}, {201, 8}, {202, 70000}}); });
        QTRY_COMPARE_WITH_TIMEOUT(panel.writes.size(), 1, 3000);
        QCOMPARE(panel.writes[0].op, int(TestWorker::OpSetpoints));
        QVERIFY(!panel.writes[0].ok);
        QVERIFY(panel.writes[0].message.contains(QStringLiteral("70000")));
        QCOMPARE(device->holding(200, 3), (QVector<quint16>{1, 2, 3}));

        // The same batch with 65535, the largest value a register holds, so the limit itself is
        // allowed.
        w->invoke([w] { w->write_setpoints({{200, 7}, {201, 8}, {202, 65535}}); });
        QTRY_COMPARE_WITH_TIMEOUT(panel.writes.size(), 2, 3000);
        QVERIFY(panel.writes[1].ok);
        QCOMPARE(device->holding(200, 3), (QVector<quint16>{7, 8, 65535}));
    }

    void register_values_are_range_checked_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("fits_u16");
        QTest::addColumn<bool>("fits_i16");
        QTest::newRow("zero") << 0.0 << true << true;
        QTest::newRow("max u16") << 65535.0 << true << false;
        QTest::newRow("above u16") << 65536.0 << false << false;
        QTest::newRow("negative") << -1.0 << false << true;
        QTest::newRow("min i16") << -32768.0 << false << true;
        QTest::newRow("below i16") << -32769.0 << false << false;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false << false;
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << false << false;
        // The range is checked after rounding: 65534.6 becomes 65535 and fits, while 65535.5 in
        // the next row becomes 65536 and does not.
        QTest::newRow("rounds up") << 65534.6 << true << false;
        QTest::newRow("rounds past") << 65535.5 << false << false;
    }
    void register_values_are_range_checked()
    {
        QFETCH(double, value);
        QFETCH(bool, fits_u16);
        QFETCH(bool, fits_i16);
        QCOMPARE(register_u16(value).has_value(), fits_u16);
        QCOMPARE(register_i16(value).has_value(), fits_i16);
        // Negative values are stored in two's complement, as 65536 plus the value: -1 is sent as
        // 65535 and -32768 as 32768.
        if (fits_i16 && value < 0)
            QCOMPARE(int(*register_i16(value)), int(65536 + value));
        // This is 2 to the power of 32, one more than two registers can hold, so no pair is
        // returned.
        QVERIFY(!register_pair_u32(qint64(0x1'0000'0000)).has_value());
        // The first of the pair is the high word: 0x12345678 splits into 0x1234 and then 0x5678.
        // Swapping them would change the number that is written.
        QCOMPARE(register_pair_u32(qint64(0x12345678))->first, quint16(0x1234));
    }

private:
    // Both are replaced by init() before each test or data row. Tests that close the client or
    // change the device therefore leave nothing behind for the next one.
    std::unique_ptr<LoopbackDevice> device;
    ModbusClientPtr client;
};

QTEST_MAIN(TestPanelMachinery)
#include "test_panel_machinery.moc"
