// Digital input modules (2DI, 8DI, 24DI, 48DI) that turn down one of the
// blocks their panel reads on request (the counting inputs' details every
// poll of them, the latched inputs and counters of the 2DI's dialog): the
// input states keep coming at a healthy pace, the refusal is named once on
// the link line, the details it fed show unknown, the dialog shows its
// block unknown; no outage starts. A module that stops answering still
// goes offline. One read of the latched-input dialog that goes unanswered
// is the module's silence of the moment, no loss: the window keeps showing
// the link good, and the dialog tells the time-out until the outcome that
// ends it; the second time-out in a row is the panel's loss.

#include "refused_read_digital.h"
#include "worker_drain.h"

#include "modbus/wire_ledger.h"
#include "panels/common/class_com_mgr.h"
#include "panels/common/panel_common.h"
#include "panels/common/read_fields.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

Q_DECLARE_METATYPE(orlune::test::refused::Check)
Q_DECLARE_METATYPE(orlune::test::refused::RowOptions)

class TestRefusedReadsDigitalInputs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_refused_block_is_no_lost_link_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Check>("dialog");
        QTest::addColumn<RowOptions>("options");

        const Check no_dialog;
        // Mode and pulses per revolution of the first counting input, then
        // the speed and count registers where the image has an input in
        // those modes.
        struct Module {
            const char *name;
            int uid;
            int first;  // the first counting input
        };
        for (const Module &m : {Module{"2DI", 14, 1}, Module{"8DI", 7, 1}, Module{"24DI", 3, 1},
                                Module{"48DI", 2, 25}}) {
            QTest::addRow("%s first mode", m.name) << m.uid << Request{FC_HOLDING, 800}
                                                   << QStringLiteral("mode of input %1 (40801)").arg(m.first)
                                                   << details_unknown(m.first, DetailCell::All) << RowOptions{};
            QTest::addRow("%s first pulses per revolution", m.name)
                << m.uid << Request{FC_HOLDING, 810}
                << QStringLiteral("pulses per revolution of input %1 (40811)").arg(m.first) << no_dialog
                << RowOptions{};
        }
        QTest::newRow("8DI DI1 speed") << 7 << Request{FC_INPUT, 800} << QStringLiteral("speed of input 1 (30801)")
                                       << details_unknown(1, DetailCell::Rps) << RowOptions{};
        QTest::newRow("8DI DI2 pulse count") << 7 << Request{FC_INPUT, 822}
                                             << QStringLiteral("pulse count of input 2 (30823-30824)")
                                             << details_unknown(2, DetailCell::Counter) << RowOptions{};
        QTest::newRow("24DI DI2 speed per minute") << 3 << Request{FC_INPUT, 811}
                                                   << QStringLiteral("speed of input 2 (30812)")
                                                   << details_unknown(2, DetailCell::Rpm) << RowOptions{};
        QTest::newRow("24DI DI5 pulse count") << 3 << Request{FC_INPUT, 824}
                                              << QStringLiteral("pulse count of input 5 (30825-30826)")
                                              << details_unknown(5, DetailCell::Counter) << RowOptions{};
        QTest::newRow("48DI DI26 speed") << 2 << Request{FC_INPUT, 801} << QStringLiteral("speed of input 26 (30802)")
                                         << details_unknown(26, DetailCell::Rps) << RowOptions{};
        QTest::newRow("48DI DI29 pulse count") << 2 << Request{FC_INPUT, 824}
                                               << QStringLiteral("pulse count of input 29 (30825-30826)")
                                               << details_unknown(29, DetailCell::Counter) << RowOptions{};
        // A pulse count answered with one word of its two.
        QTest::newRow("8DI details answered short")
            << 7 << Request{0, -1} << QStringLiteral("pulse count of input 2 (30823-30824) failed")
            << details_unknown(2, DetailCell::Counter)
            << RowOptions{short_answer_at({FC_INPUT, 822}, 1), {}};
        // The 2DI reads its latches only for its dialog.
        QTest::newRow("2DI latched inputs") << 14 << Request{FC_DISCRETE, 200}
                                            << QStringLiteral("latched inputs 10201-10202")
                                            << latch_dialog_unknown(true) << provoke(open_latch_dialog());
        QTest::newRow("2DI latch counters") << 14 << Request{FC_INPUT, 250}
                                            << QStringLiteral("latch counters 30251-30252")
                                            << latch_dialog_unknown(false) << provoke(open_latch_dialog());
        // Answered with what cannot be used: that read's answer, named as a
        // refusal is, never the poll's.
        QTest::newRow("2DI latched inputs answered with the wrong count")
            << 14 << Request{0, -1}
            << QStringLiteral("The module's answer to the read of the latched inputs 10201-10202 is not valid")
            << latch_dialog_unknown(true)
            << RowOptions{long_answer_at({FC_DISCRETE, 200}), open_latch_dialog()};
        QTest::newRow("8DI latch counters answered with the wrong count")
            << 7 << Request{0, -1}
            << QStringLiteral("The module's answer to the read of the latch counters 30251-30258 is not valid")
            << latch_dialog_unknown(false) << RowOptions{long_answer_at({FC_INPUT, 250}), open_latch_dialog()};
    }
    void a_refused_block_is_no_lost_link()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(QString, named);
        QFETCH(Check, dialog);
        QFETCH(RowOptions, options);
        check_refused_block(uid, 0, refused, input_states(), named, dialog, options);
    }

    void a_silent_module_goes_offline_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("8DI") << 7;
        QTest::newRow("2DI") << 14;
    }
    void a_silent_module_goes_offline()
    {
        QFETCH(int, uid);
        check_silent_goes_offline(uid, 0, input_states());
    }

    // One read of the latched-input dialog goes unanswered and the module
    // answers everything else; the automatic reconnect is off. One time-out
    // is no loss: the panel stays up, its polls go on and the window keeps
    // "Communication OK" while the counters update; the answers after it
    // reset the panel's count. The time-out of the user's Read stays told
    // until a Read answers; one of the counters' own timed read goes with
    // their next answer.
    void a_latch_dialog_time_out_ends_with_the_answers_after_it_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("own_read");  // the Read's states read; else a timed counter read
        for (const auto &[name, uid] : {std::pair{"8DI", 7}, std::pair{"2DI", 14}, std::pair{"4DI/4DO", 6}}) {
            QTest::addRow("%s Read", name) << uid << true;
            QTest::addRow("%s counters", name) << uid << false;
        }
    }
    void a_latch_dialog_time_out_ends_with_the_answers_after_it()
    {
        QFETCH(int, uid);
        QFETCH(bool, own_read);
        RecordedBoxes boxes;
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        MainWindow *window = run->rig->window.get();
        auto *inputs = dynamic_cast<digital_input_panel *>(run->panel);
        auto *panel = qobject_cast<PanelStatusBase *>(run->panel);
        QVERIFY(inputs && panel);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(input_states()) >= 2, 8000);
        inputs->_open_latch_input_dialog();
        LatchedTableDialog *dialog = inputs->_latch_dialog;
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->_status_labels.first()->text().endsWith(QStringLiteral("--")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->_counter_labels.first()->text().endsWith(QStringLiteral("--")), 5000);
        QCOMPARE(latch_line(dialog), QString());
        QPushButton *read = latch_read_button(dialog);
        QVERIFY(read);

        // The counters' timed reads wait until the time-out is seen, so no
        // answer of theirs can come before it.
        dialog->_counter_timer->stop();
        const Request counters = latch_counters_of(*inputs);
        const auto unanswered =
            leave_next_unanswered(run->rig->device, own_read ? latched_states_of(*inputs) : counters);
        const int lost = run->lost->count();
        if (own_read)
            read->click();
        else
            inputs->request_latch_counter_refresh();
        // A poll right behind it, as the poll timer queues one meanwhile.
        Q_EMIT panel->_sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), ReadFields::silence_text(), 8000);
        QVERIFY(!unanswered->load());
        dialog->_counter_timer->start();

        // The panel polls on; the window never counted the link lost.
        const int polls = run->log.reads_of(input_states());
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(input_states()) >= polls + 3, 5000);
        QCOMPARE(run->lost->count(), lost);
        QVERIFY(!window->_comm_lost_state && !panel->comm_down() && panel->is_polling());
        QVERIFY2(link_line(*run).startsWith(QStringLiteral("Communication OK")), qPrintable(link_line(*run)));
        QCOMPARE(window->_refresh_attempts, 0);

        // The counters' reads of every second answer and update the row.
        run->rig->device.set_input(counters.address, {7});
        QTRY_VERIFY_WITH_TIMEOUT(dialog->_counter_labels.first()->text().endsWith(QStringLiteral(": 7")), 5000);
        if (own_read) {
            QCOMPARE(latch_line(dialog), ReadFields::silence_text());
            read->click();
            QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), QString(), 5000);
        } else {
            QCOMPARE(latch_line(dialog), QString());
        }
        QCOMPARE(run->panel->silences(), 0);
        QCOMPARE(run->lost->count(), lost);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        dialog->close();
    }

    // The dialog opened on a module that has just stopped answering (the
    // panel's polls rest, so only the dialog asks): the opening's read went
    // out while the link held, so the dialog tells a time-out, as every
    // other dialog does, not a lost link; its other request is the same
    // silence to the dialog. The wire holds the two silences, though: the
    // counters' next timed read is held back at the link's door and the
    // panel's loss is declared, exactly one, with no counter read after it;
    // the line says the link is lost and the cells show no state. A Read
    // pressed then still goes out, and its answer draws the states again.
    void a_first_latch_read_on_a_silent_module_is_a_time_out_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("8DI") << 7;
        QTest::newRow("4DI/4DO") << 6;
    }
    void a_first_latch_read_on_a_silent_module_is_a_time_out()
    {
        QFETCH(int, uid);
        RecordedBoxes boxes;
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        auto *inputs = dynamic_cast<digital_input_panel *>(run->panel);
        QVERIFY(inputs);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(input_states()) >= 2, 8000);
        QVERIFY(!run->panel->comm_down());
        run->rig->window->_auto_refresh_timer->stop();
        run->panel->stop_polling();
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QCoreApplication::processEvents();
        const int lost = run->lost->count();
        run->rig->device.set_silent(true);
        inputs->_open_latch_input_dialog();
        LatchedTableDialog *dialog = inputs->_latch_dialog;
        QVERIFY(dialog);
        // The timed reads wait until the opening's outcome is seen.
        dialog->_counter_timer->stop();
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(latched_states_of(*inputs)) >= 1, 10000);
        QVERIFY(drain_worker(run->panel->worker(), 20000));
        QCoreApplication::processEvents();
        QCOMPARE(latch_line(dialog), ReadFields::silence_text());
        QCOMPARE(run->lost->count(), lost);
        QCOMPARE(run->panel->silences(), 1);

        const int counter_reads = run->log.reads_of(latch_counters_of(*inputs));
        dialog->_counter_timer->start();
        QTRY_VERIFY_WITH_TIMEOUT(run->lost->count() > lost, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(latch_line(dialog).contains(QStringLiteral("link to the module is lost")),
                                  qPrintable(latch_line(dialog)), 5000);
        // Exactly one loss, and nothing unasked after it.
        QVERIFY(drain_worker(run->panel->worker(), 20000));
        QCoreApplication::processEvents();
        QCOMPARE(run->lost->count(), lost + 1);
        QCOMPARE(run->log.reads_of(latch_counters_of(*inputs)), counter_reads);
        for (QLabel *cell : dialog->_status_labels)
            QCOMPARE(cell->text(), QStringLiteral("--"));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));

        run->rig->device.set_silent(false);
        const int state_reads = run->log.reads_of(latched_states_of(*inputs));
        QPushButton *read = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (!read && b->text().startsWith(QStringLiteral("Read")))
                read = b;
        QVERIFY(read);
        read->click();
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(latched_states_of(*inputs)) > state_reads, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->_status_labels.first()->text() != QStringLiteral("--"), 8000);
        dialog->close();
    }

    // The count takes each outcome in the order its request ended on the
    // wire, not the order the window thread hears of it. The latched
    // dialog's Read (the worker's) and the settings dialog's Read (the
    // window thread's own) both go unanswered:
    //  - worker first on the wire: its report waits in the queue while the
    //    window thread is inside its own read, and an answer the window
    //    thread gets next lies after both on the wire. The second silence is
    //    the loss, declared as the window thread's read ends; the late
    //    report then counts nothing.
    //  - the window thread's Read first, then a poll the module answers,
    //    then the window thread's second Read: the poll's report arrives
    //    after that Read, yet on the wire it broke the run: no loss.
    void the_count_follows_the_wire_s_order_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("answer_between_on_the_wire");
        for (const auto &[name, uid] : {std::pair{"8DI", 7}, std::pair{"2DI", 14}}) {
            QTest::addRow("%s worker's silence heard late", name) << uid << false;
            QTest::addRow("%s poll's answer heard late", name) << uid << true;
        }
    }
    void the_count_follows_the_wire_s_order()
    {
        QFETCH(int, uid);
        QFETCH(bool, answer_between_on_the_wire);
        RecordedBoxes boxes;
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        auto *inputs = dynamic_cast<digital_input_panel *>(run->panel);
        auto *panel = qobject_cast<PanelStatusBase *>(run->panel);
        QVERIFY(inputs && panel);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(input_states()) >= 2, 8000);
        run->rig->window->_auto_refresh_timer->stop();
        const std::shared_ptr<const WireLedger> ledger = run->panel->link_ledger();
        QVERIFY(ledger);
        QPointer<BaudParityDialog> settings = panel->_show_baud_parity_dialog();
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(!settings->address_edit->text().isEmpty(), 5000);
        run->panel->stop_polling();
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QCoreApplication::processEvents();
        QCOMPARE(run->panel->silences(), 0);
        const int lost = run->lost->count();
        LoopbackDevice &device = run->rig->device;

        // Waits, handling no event, until the wire has seen `n` more requests
        // end: the reports they send stay queued meanwhile.
        auto wire_moves_on = [&](quint64 from, quint64 n) {
            QElapsedTimer clock;
            clock.start();
            while (ledger->newest() < from + n && clock.elapsed() < 10000)
                QThread::msleep(2);
            return ledger->newest() >= from + n;
        };

        if (!answer_between_on_the_wire) {
            inputs->_open_latch_input_dialog();
            LatchedTableDialog *latched = inputs->_latch_dialog;
            QVERIFY(latched);
            QTRY_VERIFY_WITH_TIMEOUT(!latched->_status_labels.first()->text().endsWith(QStringLiteral("--")), 5000);
            latched->_counter_timer->stop();
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            QCoreApplication::processEvents();
            const int latched_reads = run->log.reads_of(latched_states_of(*inputs));
            device.set_silent(true);
            const quint64 before_read = ledger->newest();
            latch_read_button(latched)->click();
            // The worker's read is on the wire before the window thread's.
            QElapsedTimer clock;
            clock.start();
            while (run->log.reads_of(latched_states_of(*inputs)) <= latched_reads && clock.elapsed() < 5000)
                QThread::msleep(1);
            QVERIFY(run->log.reads_of(latched_states_of(*inputs)) > latched_reads);
            // Its silence ends on the wire before the window thread's Read
            // is pressed (a click waits one time-out at most, its wait for
            // the link's turn included), and its report stays queued.
            QVERIFY(wire_moves_on(before_read, 1));
            latched->close();
            settings->btn_read->click();
            // The Read goes out on the worker; its outcome comes back after
            // its time-out.
            QVERIFY(QTest::qWaitFor([&] { return !settings->request_under_way(); }, 8000));
            // Two silences in a row on the wire: the loss, at the second.
            QCOMPARE(run->lost->count(), lost + 1);
            QVERIFY(run->panel->link_lost());
            // The worker's report of the first silence, heard now, counts
            // nothing more: one loss.
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            QCoreApplication::processEvents();
            QCOMPARE(run->lost->count(), lost + 1);
            QVERIFY(run->panel->link_lost());
            device.set_silent(false);
        } else {
            device.set_silent(true);
            settings->btn_read->click();
            QVERIFY(QTest::qWaitFor([&] { return !settings->request_under_way(); }, 8000));
            QCOMPARE(run->panel->silences(), 1);
            device.set_silent(false);
            const quint64 before_poll = ledger->newest();
            Q_EMIT panel->_sig_poll();
            // The poll's answer has ended on the wire; its report waits.
            QVERIFY(wire_moves_on(before_poll, 1));
            QCOMPARE(run->panel->silences(), 1);
            device.set_silent(true);
            settings->btn_read->click();
            QVERIFY(QTest::qWaitFor([&] { return !settings->request_under_way(); }, 8000));
            // One silence since the module's last answer: no loss.
            QCOMPARE(run->lost->count(), lost);
            QVERIFY(!run->panel->link_lost());
            QCOMPARE(run->panel->silences(), 1);
            // The dialog's own tick would be the next silence: it rests here.
            panel->_addr_timer->stop();
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            QCoreApplication::processEvents();
            // The poll's late report undoes nothing that came after it.
            QCOMPARE(run->panel->silences(), 1);
            QCOMPARE(run->lost->count(), lost);
            device.set_silent(false);
        }
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        if (settings)
            settings->close();
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsDigitalInputs)
#include "test_refused_reads_digital_inputs.moc"
