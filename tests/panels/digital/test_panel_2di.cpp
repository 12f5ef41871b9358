// The 2DI panel end to end: a loopback device that answers like a 2DI module
// (identification block, input states, modes, speeds, counts, latches,
// communication registers), a main window that scans it, and the panel with
// its worker and dialogs against it.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/connection_params.h"
#include "app/main_window.h"
#include "app/module_registry.h"
#include "core/message_box.h"
#include "modbus/link_description.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_2di.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 5;

using Boxes = orlune::test::RecordedBoxes;

// A 2DI module on loopback: input 1 as a speed input, input 2 as a counter.
void load_2di(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("2DI test module"), di2::MODULE_UID, 1, 3, 7);
    d.set_discrete(0, {true, false});
    d.set_holding(800, {1, 2});            // modes
    d.set_holding(810, {60, 1000});        // pulses per revolution
    d.set_input(800, {0xFFFF, 0});         // rev/s (signed): -1
    d.set_input(810, {600, 0});            // rev/min
    d.set_input(820, {0, 0, 22136, 4660}); // input 2: 305419896
    d.set_discrete(200, {false, true});    // latched
    d.set_input(250, {3, 0xFFFF});         // latch counters
    d.set_coils(250, {false, false});
    d.set_coils(800, {false, false});
    d.set_holding(100, {UNIT, 9, 0});      // address, baud index, frame index
}

struct Connected : orlune::test::ConnectedWindow {
    explicit Connected(double timeout_s = 0.5) : ConnectedWindow(UNIT, LoopbackDevice::Framing::Tcp, timeout_s) {}
    bool open() { return ConnectedWindow::open(load_2di); }
    Di2Panel *scan() { return scan_as<Di2Panel>(); }
};

} // namespace

Q_DECLARE_METATYPE(QList<bool>)

// The reset button asks which counter: input 2's (coil 802) is chosen once
// the question shows.
static void choose_input_2_reset_soon()
{
    QTimer::singleShot(100, [] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            if (b->text().contains(QStringLiteral("802")))
                b->click();
    });
}

class TestPanel2di : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_fresh_panel_is_detached_and_labelled_with_its_registers()
    {
        Boxes boxes;
        Di2Panel panel;
        QVERIFY(!panel.connected);
        QVERIFY(!panel.worker());
        QVERIFY(!panel.timer->isActive());
        QVERIFY(!panel._detail_timer->isActive());
        QCOMPARE(panel._detail_timer->interval(), 2000);
        QCOMPARE(panel.di_status_labels.keys(), (QList<int>{0, 1}));
        QCOMPARE(panel.inputs, (QList<bool>{false, false}));
        QCOMPARE(panel._current_baud_index, 9);
        for (const auto &[btn, numbers] :
             {std::pair{panel.di1_mode_btn, QStringList{QStringLiteral("40801"), QStringLiteral("40811")}},
              std::pair{panel.di2_mode_btn, QStringList{QStringLiteral("40802"), QStringLiteral("40812")}},
              std::pair{panel.reset_counter_btn, QStringList{QStringLiteral("801"), QStringLiteral("802")}},
              std::pair{panel.latch_input_btn, QStringList{QStringLiteral("10201"), QStringLiteral("10202"),
                                                            QStringLiteral("30251"), QStringLiteral("30252")}}})
            for (const QString &n : numbers)
                QVERIFY2(btn->text().contains(n), qPrintable(btn->text()));
        // Every button of a panel that was never attached only warns.
        for (QPushButton *b : {panel.di1_mode_btn, panel.di2_mode_btn, panel.reset_counter_btn,
                               panel.latch_input_btn, panel.baudpar_btn})
            b->click();
        QCOMPARE(boxes.seen.size(), 5);
        QVERIFY(!panel._latch_dialog);

        // The legend: the inactive and the active caption-and-swatch pair
        // next to each other at the left, swatches 28 x 22 at any width.
        for (int width : {700, 1400}) {
            panel.resize(width, 500);
            panel.show();
            panel.layout()->activate();
            panel.input_group->layout()->activate();
            QList<QLabel *> swatches;
            for (QLabel *l : panel.input_group->findChildren<QLabel *>())
                if (l->text().isEmpty() && l->minimumSize() == QSize(28, 22) && l->maximumSize() == QSize(28, 22))
                    swatches << l;
            QCOMPARE(swatches.size(), 2);
            for (QLabel *sw : swatches)
                QCOMPARE(sw->size(), QSize(28, 22));
            const int right = std::max(swatches[0]->geometry().right(), swatches[1]->geometry().right());
            QVERIFY2(right < 400, qPrintable(QString::number(right)));
        }
        panel.hide();
    }

    void scan_shows_the_2di_panel_and_follows_the_module()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(panel->unit_id, UNIT);
        QVERIFY(panel->worker_thread() && panel->worker_thread()->isRunning());

        QTRY_COMPARE_WITH_TIMEOUT(panel->di_status_labels[0]->text(), dic::on_text(), 3000);
        QCOMPARE(panel->di_status_labels[1]->text(), dic::off_text());
        QCOMPARE(panel->inputs, (QList<bool>{true, false}));
        c.device.set_discrete(0, {false, true});
        QTRY_COMPARE_WITH_TIMEOUT(panel->di_status_labels[1]->text(), dic::on_text(), 3000);
        QCOMPARE(panel->di_status_labels[0]->text(), dic::off_text());

        // Details: input 1 measures speed, input 2 counts.
        QTRY_VERIFY_WITH_TIMEOUT(panel->di1_detail_labels.rps->text().contains(QStringLiteral("-1")), 4000);
        QVERIFY(panel->di1_detail_labels.rps->text().contains(QStringLiteral("30801")));
        QVERIFY(panel->di1_detail_labels.rpm->text().contains(QStringLiteral("600")));
        QVERIFY(panel->di1_detail_labels.rpm->text().contains(QStringLiteral("30811")));
        QCOMPARE(panel->di1_detail_labels.counter->text(), dic::status_placeholder());
        QVERIFY(panel->di2_detail_labels.counter->text().contains(QStringLiteral("305419896")));
        QVERIFY(panel->di2_detail_labels.counter->text().contains(QStringLiteral("30823")));
        QCOMPARE(panel->_get_di_mode_cache(1), 1);
        QCOMPARE(panel->_get_di_ppr_cache(2), 1000);

        // A mode change on the module shows at the next detail poll.
        c.device.set_holding(800, {0, 2});
        QTRY_VERIFY_WITH_TIMEOUT(panel->di1_detail_labels.state->text().contains(QStringLiteral("10001")), 4000);
        QCOMPARE(panel->di1_detail_labels.rps->text(), dic::status_placeholder());
        QVERIFY(boxes.seen.isEmpty());

        // An attach asks for the states at once, also while a poll of the
        // session before is still waiting for its answer; the details follow
        // the first detail tick.
        panel->stop_all_timers();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->poll_in_flight(), 3000);
        QVERIFY(orlune::test::drain_worker(panel->_worker_object()));
        auto seen = std::make_shared<std::atomic<int>>(0);
        c.device.set_request_hook([seen](int, int) { ++*seen; });
        c.device.set_reply_delay_ms(800);
        QVERIFY(panel->refresh());  // polls at once
        panel->stop_all_timers();
        QTRY_VERIFY_WITH_TIMEOUT(seen->load() >= 1, 3000);
        QVERIFY(panel->poll_in_flight());
        c.device.set_reply_delay_ms(0);
        c.device.set_request_hook({});
        panel->detach_client();
        QSignalSpy details(&panel->di_requests, &DiWorkerRequests::_sig_poll_details);
        QSignalSpy polls(panel, &PanelStatusBase::_sig_poll);
        panel->attach_client(c.window->_client, UNIT, QStringLiteral("tcp"), 250);
        QCOMPARE(polls.count(), 1);
        QCOMPARE(details.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(details.count(), 1, 3500);
    }

    // A module at the unit id that names itself a 2DI but refuses the 2DI's
    // reads (another module type answering there): the panel goes offline
    // and the host learns of the loss, instead of "online" frozen inputs.
    void a_module_that_refuses_the_reads_shows_offline()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        c.device.set_refusal([](int function, int address) {
            return function == 4 && address >= 1000 && address <= 1014 ? 0 : 2;
        });
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 3000);
        QVERIFY(!panel->connected);
        QVERIFY(!panel->is_polling());
        QVERIFY(static_cast<PanelStatusBase *>(panel)->title_label()->styleSheet().contains(theme().TITLE_BG_ERROR));
        QTRY_VERIFY_WITH_TIMEOUT(c.window->_comm_lost_state, 3000);
        // Never painted from a refused read, and offline nothing says what
        // the inputs do: unknown, not a live "OFF".
        QLabel unknown;
        digital_input_panel::show_di_cell_unknown(&unknown);
        for (int i : {0, 1}) {
            QCOMPARE(panel->di_status_labels[i]->text(), dic::status_placeholder());
            QCOMPARE(panel->di_status_labels[i]->styleSheet(), unknown.styleSheet());
        }
    }

    // A scan while the worker is inside a long detail poll on a slow link:
    // detaching stops the worker between two requests, so the scan waits at
    // most for the one request under way, not for the rest of the poll.
    void a_scan_behind_a_busy_worker_waits_at_most_one_request()
    {
        Boxes boxes;
        Connected c(1.0);
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->inputs, (QList<bool>{true, false}), 3000);

        constexpr int delay_ms = 300;  // each of the 7 requests of status + details
        c.device.set_reply_delay_ms(delay_ms);
        // No module answers the next scan, so it ends after its one read.
        c.device.write_identification(QStringLiteral("nothing here"), 0, 0, 0, 0);
        QMetaObject::invokeMethod(panel->_worker_object(), &PanelWorkerBase::poll, Qt::QueuedConnection);
        panel->_poll_di_details();
        QTest::qWait(delay_ms / 2);  // the worker is inside the status read now

        QElapsedTimer clock;
        clock.start();
        QVERIFY(orlune::test::scan_and_wait(*c.window));
        const qint64 took = clock.elapsed();
        // The request under way, the scan's own read, and a margin; the rest
        // of the detail poll alone would take 6 more requests (1.8 s).
        QVERIFY2(took < 1000 + 400, qPrintable(QStringLiteral("scan took %1 ms").arg(took)));
        QVERIFY(!panel->connected);
        QCOMPARE(c.window->stack->currentWidget(), c.window->welcome_page);
    }

    void mode_and_pulses_per_revolution_are_written_through_the_dialog()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->_get_di_mode_cache(2), 2, 4000);

        bool seen = false;
        QTimer::singleShot(100, [&] {
            auto *dlg = qobject_cast<DiModeDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            seen = dlg->di_index == 2 && dlg->combo->currentIndex() == 2 && dlg->ppr_edit->text() == QStringLiteral("1000");
            dlg->combo->setCurrentIndex(1);
            dlg->_write_mode();
            dlg->ppr_edit->setText(QStringLiteral("360"));
            dlg->_write_ppr();
            dlg->ppr_edit->setText(QStringLiteral("0"));  // refused before anything is sent
            dlg->_write_ppr();
            dlg->reject();
        });
        panel->di2_mode_btn->click();
        QVERIFY(seen);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(801, 1).value(0), quint16(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(811, 1).value(0), quint16(360), 3000);
        QCOMPARE(boxes.seen.size(), 1);  // the range warning of the refused value
        // The write's success asks for details at once; the caches follow the module.
        QTRY_COMPARE_WITH_TIMEOUT(panel->_get_di_mode_cache(2), 1, 4000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->_get_di_ppr_cache(2), 360, 4000);

        // The worker refuses what the module does not take, and says so.
        Di2ModbusWorker *w = panel->di2_worker();
        QMetaObject::invokeMethod(w, [w] { w->write_di_ppr(0, 10001); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(w, [w] { w->write_di_mode(2, 1); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 3, 3000);
        QVERIFY(boxes.seen[1].text.contains(QStringLiteral("10000")));
        QCOMPARE(c.device.holding(810, 2), (QVector<quint16>{60, 360}));

        // A module that refuses the write: the warning names the register.
        c.device.set_exception(2);
        panel->request_di_mode_write(1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 4, 3000);
        QVERIFY(boxes.seen[3].text.contains(QStringLiteral("40801")));
        c.device.set_exception(0);
    }

    // A mode or pulses-per-revolution write whose dialog closed before its
    // answer came still counts at the panel, as every other request of its
    // own, the detail poll that follows it included: one the module leaves
    // unanswered is a silence (the next one the loss); one it answers ends
    // a run of silences.
    void a_write_whose_mode_dialog_closed_still_counts_data()
    {
        QTest::addColumn<bool>("ppr");       // else the mode
        QTest::addColumn<bool>("answered");
        QTest::newRow("mode, unanswered") << false << false;
        QTest::newRow("pulses per revolution, unanswered") << true << false;
        QTest::newRow("mode, answered") << false << true;
        QTest::newRow("pulses per revolution, answered") << true << true;
    }
    void a_write_whose_mode_dialog_closed_still_counts()
    {
        QFETCH(bool, ppr);
        QFETCH(bool, answered);
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        QSignalSpy lost(panel, &HostPanel::comm_lost);
        QTRY_COMPARE_WITH_TIMEOUT(panel->_get_di_mode_cache(2), 2, 4000);
        // Only the requests of this test from here.
        panel->stop_polling();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        QCOMPARE(panel->silences(), 0);
        // The panel's own latch read, unanswered.
        const auto latch_read_unanswered = [&] {
            std::atomic<bool> seen{false};
            c.device.set_request_hook([&](int fc, int addr) {
                if (fc == 2 && addr == di2::DI_LATCH_STATUS_ADDR) {
                    c.device.set_silent(true);
                    seen = true;
                }
            });
            panel->request_latch_read_once();
            QTRY_VERIFY_WITH_TIMEOUT(seen.load(), 3000);
            QVERIFY(orlune::test::drain_worker(panel->worker()));
            QCoreApplication::processEvents();
            c.device.set_request_hook({});
            c.device.set_silent(false);
        };
        if (answered) {
            latch_read_unanswered();
            QCOMPARE(panel->silences(), 1);
        }

        // The write's answer, or its time-out, comes after the dialog closed;
        // from the write on, the module says nothing else.
        const int address = ppr ? di2::DI_PPR_ADDR + 1 : di2::DI_MODE_ADDR + 1;
        std::atomic<bool> written{false};
        c.device.set_reply_delay_ms(answered ? 300 : 0);
        c.device.set_request_hook([&](int fc, int addr) {
            if (fc == 6 && addr == address) {
                written = true;
                c.device.set_silent(!answered);
            } else if (written) {
                c.device.set_silent(true);
            }
        });
        bool closed_first = false;
        // Looks for the dialog until it is up, however long exec() takes to
        // show it.
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *dlg = qobject_cast<DiModeDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            driver.stop();
            if (ppr) {
                dlg->ppr_edit->setText(QStringLiteral("360"));
                dlg->_write_ppr();
            } else {
                dlg->combo->setCurrentIndex(1);
                dlg->_write_mode();
            }
            dlg->reject();
            closed_first = true;
        });
        driver.start();
        panel->di2_mode_btn->click();
        driver.stop();
        QVERIFY(closed_first);
        QVERIFY(!qobject_cast<DiModeDialog *>(QApplication::activeModalWidget()));
        QTRY_VERIFY_WITH_TIMEOUT(written.load(), 3000);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        c.device.set_reply_delay_ms(0);
        // The closed dialog's detail poll follows the write, and the module
        // leaves it unanswered too: a silence of the panel's like any other.
        if (answered) {
            QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(address, 1).value(0), quint16(ppr ? 360 : 1), 3000);
            // The run of silences is broken: the detail poll's is the first.
            QCOMPARE(panel->silences(), 1);
            QCOMPARE(lost.count(), 0);
            QVERIFY(!panel->comm_down());
            c.device.set_request_hook({});
            c.device.set_silent(false);
            latch_read_unanswered();
            QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        } else {
            // The write's silence, then the detail poll's: two in a row,
            // the loss.
            QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
            QVERIFY(panel->comm_down());
            c.device.set_request_hook({});
            c.device.set_silent(false);
        }
        // The write that went unanswered is told as a failed write, naming
        // its register; nothing else is boxed.
        QCOMPARE(boxes.seen.size(), answered ? 0 : 1);
        if (!answered)
            QVERIFY2(boxes.seen[0].text.contains(QString::number(40001 + address)), qPrintable(boxes.seen[0].text));
    }

    void latch_dialog_reads_and_resets_the_latches()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 2000);

        panel->latch_input_btn->click();
        LatchInputDialog *dlg = panel->_latch_dialog;
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_status_labels[1]->text(), dic::on_text(), 3000);
        QCOMPARE(dlg->_status_labels[0]->text(), dic::off_text());
        QTRY_VERIFY_WITH_TIMEOUT(dlg->_counter_labels[1]->text().contains(QStringLiteral("65535")), 3000);
        QVERIFY(dlg->_counter_labels[0]->text().contains(QStringLiteral("30251")));

        std::mutex m;
        QList<QPair<int, int>> coil_requests;
        c.device.set_request_hook([&](int fc, int addr) {
            if (fc == 5) {
                std::lock_guard<std::mutex> lock(m);
                coil_requests.append({fc, addr});
            }
        });
        c.device.set_input(250, {3, 0});
        dlg->_reset_one(1);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->_counter_labels[1]->text().endsWith(QStringLiteral(" 0")), 3000);
        {
            std::lock_guard<std::mutex> lock(m);
            QCOMPARE(coil_requests, (QList<QPair<int, int>>{{5, 251}, {5, 251}}));
        }
        QCOMPARE(c.device.coils(251, 1).value(0), false);
        QVERIFY(boxes.seen.isEmpty());

        // An off step the module refuses: reported, and the coil may still be set.
        std::atomic<int> coil_writes{0};
        c.device.set_request_hook([&](int fc, int) {
            if (fc == 5 && ++coil_writes == 2)
                c.device.set_exception(4);
        });
        dlg->_reset_one(0);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
        QVERIFY(boxes.seen[0].text.contains(QStringLiteral("may still be set")));
        QVERIFY(boxes.seen[0].text.contains(QStringLiteral("251")));
        c.device.set_exception(0);
        c.device.set_request_hook({});
        dlg->close();
    }

    // The dialog's Read of the latched states goes unanswered while the
    // rest of the module answers: the time-out stays told while the
    // counters' reads of every second answer, until the next Read answers.
    void a_latch_read_that_timed_out_stays_told_until_the_next_read_answers()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 2000);
        panel->latch_input_btn->click();
        LatchInputDialog *dlg = panel->_latch_dialog;
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_status_labels[1]->text(), dic::on_text(), 3000);
        const auto line = [dlg] { return dlg->_refusal_label->isVisibleTo(dlg) ? dlg->_refusal_label->text() : QString(); };
        QCOMPARE(line(), QString());

        std::atomic<int> counter_reads{0};
        c.device.set_request_hook([&](int fc, int addr) {
            c.device.set_silent(fc == 2 && addr == 200);
            if (fc == 4 && addr == 250)
                ++counter_reads;
        });
        QPushButton *read = nullptr;
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            if (b->text() == channel_dialog::read_caption())
                read = b;
        QVERIFY(read);
        read->click();
        QTRY_COMPARE_WITH_TIMEOUT(line(), ReadFields::silence_text(), 5000);
        const int reads_then = counter_reads.load();
        QElapsedTimer since;
        since.start();
        QVERIFY2(QTest::qWaitFor([&] { return counter_reads.load() >= reads_then + 3 && since.elapsed() >= 3500; },
                                 20000),
                 "the counters are read every second meanwhile");
        QCOMPARE(line(), ReadFields::silence_text());
        QCOMPARE(dlg->_status_labels[1]->text(), dic::on_text());  // what was read stays

        c.device.set_request_hook({});
        c.device.set_silent(false);
        c.device.set_discrete(200, {true, true});
        read->click();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_status_labels[0]->text(), dic::on_text(), 5000);
        QCOMPARE(line(), QString());
        QVERIFY(boxes.seen.isEmpty());
        dlg->close();
    }

    // The production-counter reset pulses the input's coil at the panel's
    // unit from the panel's worker: the window goes on meanwhile (its timers
    // keep firing while the writes wait for their time-outs), and the box,
    // where one is due, follows with the reset's outcome. `silent`: the
    // module answers neither write (its release goes out all the same).
    void counter_reset_pulses_the_counter_coil_at_the_panels_unit_data()
    {
        QTest::addColumn<bool>("silent");
        // The panel lets go of the link while the reset waits for its on
        // write's answer: its outcome, arriving later, belongs to no link
        // the panel holds and is dropped (no box).
        QTest::addColumn<bool>("detach");
        QTest::addColumn<QString>("said");  // a piece of the box; empty: no box
        QTest::newRow("answered") << false << false << "";
        QTest::newRow("module silent")
            << true << false
            << "The module did not answer the reset command for the production counter of input 2 (coil 802), so "
               "it may have taken it. Releasing it (switching coil 802 off) failed too";
        QTest::newRow("module silent, panel detached meanwhile") << true << true << "";
    }
    void counter_reset_pulses_the_counter_coil_at_the_panels_unit()
    {
        QFETCH(bool, silent);
        QFETCH(bool, detach);
        QFETCH(QString, said);
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        std::atomic<int> writes{0};
        c.device.set_request_hook([&](int fc, int addr) {
            if (fc == 5 && addr == 801)
                ++writes;
            c.device.set_silent(silent && fc == 5);
        });
        // Ticks of the window's event loop while the reset is under way
        // (its first write has reached the module, its outcome has not
        // come back).
        int ticks = 0;
        QTimer tick;
        tick.setInterval(50);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (writes.load() >= 1 && boxes.seen.isEmpty())
                ++ticks;
        });
        tick.start();
        choose_input_2_reset_soon();
        QSignalSpy outcomes(qobject_cast<PanelWorkerBase *>(panel->worker()), &PanelWorkerBase::counter_reset_done);
        // Nothing of the panel's own answers between the reset's writes and
        // its outcome: what the count makes of the reset is the reset's.
        if (silent && !detach) {
            panel->stop_polling();
            panel->_detail_timer->stop();
            QVERIFY(orlune::test::drain_worker(panel->worker(), 8000));
            QCoreApplication::processEvents();
            QCOMPARE(panel->silences(), 0);
        }
        panel->reset_counter_btn->click();
        if (detach) {
            QTRY_COMPARE_WITH_TIMEOUT(writes.load(), 1, 8000);
            panel->detach_client();
            QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 8000);
            // What the worker posted before it ended has reached the window.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(writes.load(), 2);
            QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(u'\n')));
            c.device.set_request_hook({});
            c.device.set_silent(false);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(writes.load(), 2, 8000);
        if (said.isEmpty()) {
            QVERIFY(orlune::test::drain_worker(panel->worker(), 8000));
            QCoreApplication::processEvents();
            QVERIFY(boxes.seen.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 8000);
            QVERIFY2(boxes.seen[0].text.contains(said), qPrintable(boxes.seen[0].text));
            // Two time-outs of 0.5 s, and the window ran on through them.
            QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
            // Its on write and its release are two requests to the count:
            // both silent, the second is the panel's loss.
            QTRY_VERIFY_WITH_TIMEOUT(panel->link_lost(), 5000);
            QVERIFY(panel->comm_down());
        }
        c.device.set_request_hook({});
        c.device.set_silent(false);
        QCOMPARE(c.device.coils(801, 1).value(0), false);
    }

    // The far end closes the link right after the reset's on write went
    // out: the module may hold the counter at zero, so the box says it may
    // have taken the reset, never that it was not reset.
    void a_reset_whose_link_ends_after_its_on_write_may_have_been_taken()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        std::atomic<int> writes{0};
        c.device.set_request_hook([&](int fc, int addr) {
            if (fc == 5 && addr == 801 && ++writes == 1) {
                // Left unanswered, then the connection goes (from the test's
                // thread: the device's is inside this request).
                c.device.set_silent(true);
                QMetaObject::invokeMethod(qApp, [&c] { c.device.drop_connections(); }, Qt::QueuedConnection);
            }
        });
        choose_input_2_reset_soon();
        panel->reset_counter_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 8000);
        const QString text = boxes.seen[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("The link ended")), qPrintable(text));
        // The reason stands in the coil's own parenthesis.
        QVERIFY2(text.contains(QStringLiteral("the reset command for the production counter of input 2 (coil 802: ")),
                 qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral(") (")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("so it may have taken it")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("may still be held at zero")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("was not reset")), qPrintable(text));
        c.device.set_request_hook({});
        c.device.set_silent(false);
    }

    void communication_settings_are_read_and_written()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Di2Panel *panel = c.scan();
        QVERIFY(panel);
        c.device.set_holding(100, {UNIT, 11, 2});
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->is_polling());                 // paused while the dialog is open
        QVERIFY(!panel->_detail_timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->baud_index_combo->currentIndex(), 11, 3000);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 2);

        dlg->baud_index_combo->setCurrentIndex(13);
        dlg->parity_index_combo->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        dlg->_write_baud_only();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        QCOMPARE(c.device.holding(101, 2), (QVector<quint16>{13, 1}));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(panel->is_polling());
        QVERIFY(panel->_detail_timer->isActive());
    }

    void the_shared_machinery_holds_for_the_2di_panel()
    {
        Boxes boxes;
        LoopbackDevice a(LoopbackDevice::Framing::Tcp, 1);
        LoopbackDevice b(LoopbackDevice::Framing::Tcp, 9);
        QVERIFY(a.start() && b.start());
        load_2di(a);
        load_2di(b);
        a.set_discrete(0, {true, false});
        b.set_discrete(0, {false, true});
        ModbusClientPtr ca = make_modbus_client(a.link(0.3));
        ModbusClientPtr cb = make_modbus_client(b.link(0.3));
        QVERIFY(ca->connect() && cb->connect());

        Di2Panel panel;
        panel.attach_client(ca, 1, QStringLiteral("tcp"), 20);
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs, (QList<bool>{true, false}), 3000);

        // refresh hands the new client and unit id to the worker.
        QVERIFY(panel.refresh(cb, 9));
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs, (QList<bool>{false, true}), 3000);

        // After detach nothing of the module reaches the panel any more.
        panel.detach_client();
        QVERIFY(!panel.client);
        const QString shown = panel.di_status_labels[0]->text();
        b.set_discrete(0, {true, true});
        QTest::qWait(300);
        QCOMPARE(panel.di_status_labels[0]->text(), shown);
        QVERIFY(!panel.refresh());  // no client: the host must attach afresh

        // A fast shutdown leaves no worker; the next attach builds a live one.
        panel.attach_client(ca, 1, QStringLiteral("tcp"), 20);
        QVERIFY(panel.fast_shutdown(2000));
        QVERIFY(!panel.worker_thread());
        panel.attach_client(cb, 9, QStringLiteral("tcp"), 20);
        QVERIFY(panel.worker_thread() && panel.worker_thread()->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs, (QList<bool>{true, true}), 3000);

        // A slow module at a 0 ms interval: polls and detail requests never pile up.
        std::atomic<int> requests{0};
        b.set_request_hook([&](int, int) { ++requests; });
        b.set_reply_delay_ms(40);
        int polls = 0, details = 0;
        connect(&panel, &PanelStatusBase::_sig_poll, this, [&] { ++polls; });
        connect(&panel.di_requests, &DiWorkerRequests::_sig_poll_details, this, [&] { ++details; });
        panel.refresh(nullptr, std::nullopt, std::nullopt, 0);
        for (int i = 0; i < 200; ++i)
            panel._poll_di_details();
        QTest::qWait(800);
        panel.stop_polling();
        QVERIFY2(polls + details <= requests.load() + 2,
                 qPrintable(QStringLiteral("%1 polls, %2 detail requests, %3 bus requests")
                                .arg(polls)
                                .arg(details)
                                .arg(requests.load())));
        QVERIFY(details >= 1 && details < 10);
        b.set_reply_delay_ms(0);
        b.set_request_hook({});
        panel.detach_client();
        ca->close();
        cb->close();
    }
};

QTEST_MAIN(TestPanel2di)
#include "test_panel_2di.moc"
