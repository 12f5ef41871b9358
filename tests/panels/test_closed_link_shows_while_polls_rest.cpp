// A module that ends its TCP connection while a dialog rests the panel's
// polls: the panel sees the link close when it closes, with nothing sent to
// find out. It goes offline as a poll's link failure would take it, its
// tiles show unknown, the main window shows the loss and runs its automatic
// reconnect with the dialog still open, and the dialogs' Writes say the
// link is lost and send nothing. A closure of a link the panel no longer
// holds changes nothing.

#include "link_texts.h"
#include "worker_drain.h"
#include "loadcell/loadcell_rig.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_2vi_dialogs.h"
#include "panels/common/read_fields.h"
#include "panels/loadcell/panel_1ld_dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace orlune;
using namespace orlune::test;

namespace {

using Boxes = RecordedBoxes;

// The requests among `seen` that write (function codes 5, 6, 15, 16).
QStringList writes_among(const QList<QPair<int, int>> &seen)
{
    QStringList out;
    for (const auto &[fc, address] : seen)
        if (fc == 5 || fc == 6 || fc == 15 || fc == 16)
            out << QStringLiteral("FC %1 at %2").arg(fc).arg(address);
    return out;
}

// Counts the far-end closures a client tells, so a test knows when the
// notice has come (and the panel's queued share of it is posted).
struct Closures {
    std::atomic<int> told{0};
    ModbusClient::LinkClosedSubscription watch(ModbusClient &client)
    {
        return client.on_link_closed([this](const QString &) { ++told; });
    }
};

// The V/I module's image, as much as its panel and these dialogs read.
void load_2vi(LoopbackDevice &d)
{
    using namespace ch2vi;
    d.write_identification(QStringLiteral("2AI VI test module"), MODULE_UID, 1, 0, 0);
    d.set_input(AI_RAW_ADDR, {1234, 500});
    d.set_input(AI_FLOAT_ADDR, float_pair(1.234) + float_pair(12.5));
    d.set_holding(AI_OFFSET_ADDR, {5, 3});
    d.set_holding(AI_GAIN_ADDR, float_pair(1.0) + float_pair(1.0));
    d.set_holding(AI_ALARM_MODE_ADDR, {1, 0});
    d.set_holding(AI_ALARM_MIN_ADDR, {100, 0});
    d.set_holding(AI_ALARM_MAX_ADDR, {9000, 0});
    d.set_holding(AI_MASTER_MODE_ADDR, {1, 2, 300, 2});
    d.set_holding(100, {1, 9, 0, 1, 500});
}

} // namespace

class TestClosedLinkShowsWhilePollsRest : public QObject {
    Q_OBJECT
    TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // The load cell's mode dialog rests the polls; the module drops its
    // link: the panel reports the loss at once, as a poll's link failure
    // would, and sends nothing. The dialog's Write then says the link is
    // lost and sends nothing either.
    void mode_dialog_open_the_panel_sees_the_link_close()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QTRY_VERIFY_WITH_TIMEOUT(p->_stable_labels.value(0)->text().startsWith(QStringLiteral("Stable (DI")), 3000);
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(d && d->isVisible());
        QVERIFY(!p->is_polling());
        QVERIFY(!p->comm_down());
        QSignalSpy lost(p, &HostPanel::comm_lost);
        a.log.take();

        a.device.drop_connections();
        QVERIFY(lost.wait(5000));
        QCOMPARE(lost.count(), 1);
        QVERIFY(!lost.first().first().toString().isEmpty());
        QVERIFY(p->comm_down());
        QVERIFY(p->link_lost());
        QVERIFY(!p->is_polling());
        QCOMPARE(p->status_label->text(), QStringLiteral("%1 - Unit 1").arg(theme().STATUS_TEXT_TIMEOUT));
        // The tile beside the value is unknown with it.
        QCOMPARE(p->_stable_labels.value(0)->text(), QStringLiteral("Stable: --"));
        QVERIFY(a.log.take().isEmpty());

        type_into(d->stable_window_edit, QStringLiteral("9"));
        QVERIFY(!d->_write_clicked());
        // The Write held back is told as not sent, beside the link's words.
        QCOMPARE(d->_status_lbl->text(),
                 QStringLiteral("Writing the mode and measurement settings was not sent. ") + lost_text(d));
        QCOMPARE(writes_among(a.log.take()), QStringList());
        QCOMPARE(lost.count(), 1);
        QVERIFY(boxes.seen.isEmpty());
        d->close();
    }

    // Only the link the panel holds counts: a closure of the one it held
    // before another attach, or of the one it let go of, changes nothing.
    void only_the_held_link_counts()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        LoopbackDevice second;
        QVERIFY(second.start());
        load_loadcell(second, 1);
        auto next = make_modbus_client(second.link(0.5, 0));
        QVERIFY(next->connect());
        Closures first_closed, next_closed;
        const auto first_watch = first_closed.watch(*a.client);
        const auto next_watch = next_closed.watch(*next);
        p->attach_client(next, 1, QStringLiteral("tcp"), 50);
        QSignalSpy lost(p, &HostPanel::comm_lost);

        a.device.drop_connections();
        QTRY_COMPARE_WITH_TIMEOUT(first_closed.told.load(), 1, 5000);
        // Whatever the panel's share of the notice posted has run.
        QCoreApplication::sendPostedEvents(p, QEvent::MetaCall);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!p->comm_down());

        p->detach_client();
        second.drop_connections();
        QTRY_COMPARE_WITH_TIMEOUT(next_closed.told.load(), 1, 5000);
        QCoreApplication::sendPostedEvents(p, QEvent::MetaCall);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!p->comm_down());
        QVERIFY(boxes.seen.isEmpty());
        next->close();
    }

    // In the main window: the mode dialog stays open while the module
    // drops its link. The window shows the loss, and its automatic
    // reconnect runs and brings the link back with the dialog still open.
    void the_window_shows_the_loss_and_reconnects_with_the_dialog_open()
    {
        Boxes boxes;
        ConnectedWindow c(1);
        QVERIFY(c.open([](LoopbackDevice &d) { load_loadcell(d, 1); },
                       [&c](MainWindow &w) { keep_connected(w, c.device, 1, 50); }));
        MainWindow &w = *c.window;
        auto *p = c.scan_as<Ch1ldPanel>();
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->_stable_labels.value(0)->text().startsWith(QStringLiteral("Stable (DI")), 3000);
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(d && d->isVisible());
        QVERIFY(!p->is_polling());
        QVERIFY(!w._comm_lost_state);
        QVERIFY(!w._auto_refresh_timer->isActive());
        QSignalSpy lost(p, &HostPanel::comm_lost);

        c.device.drop_connections();
        QVERIFY(lost.wait(5000));
        QVERIFY(p->comm_down());
        QVERIFY(w._comm_lost_state);
        QVERIFY2(w._comm_banner->styleSheet().contains(QStringLiteral("#fdecea")),
                 qPrintable(w._comm_status_label->text()));
        QVERIFY2(w.device_info_label->text().startsWith(QStringLiteral("Link lost")),
                 qPrintable(w.device_info_label->text()));
        QVERIFY(w.refresh_btn->isVisible());
        QVERIFY(w._auto_refresh_timer->isActive());
        QCOMPARE(p->_stable_labels.value(0)->text(), QStringLiteral("Stable: --"));

        // The armed timer fires on its own; the dialog stays open throughout.
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_attempts == 1; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 15000));
        QVERIFY(d->isVisible());
        QVERIFY(w.connected);
        QVERIFY(w.client()->is_connected());
        QVERIFY2(!w._comm_lost_state, qPrintable(w._comm_status_label->text()));
        QVERIFY2(w._comm_banner->styleSheet().contains(QStringLiteral("#e7f6ec")),
                 qPrintable(w._comm_status_label->text()));
        QVERIFY(!p->comm_down());
        QVERIFY2(d->_read_clicked(), qPrintable(d->_status_lbl->text()));
        QVERIFY(boxes.seen.isEmpty());
        d->close();
    }

    // The V/I module's master-mode and calibration dialogs rest the polls
    // too: with either open the drop takes the panel offline, and both
    // Writes say the link is lost in the shared words and send nothing.
    void vi_dialogs_say_the_link_is_lost_and_send_nothing()
    {
        Boxes boxes;
        ConnectedWindow c(1);
        QVERIFY(c.open(load_2vi, [&c](MainWindow &w) { keep_connected(w, c.device, 1, 50); }));
        auto *p = c.scan_as<Ch2viPanel>();
        QVERIFY(p);
        p->btn_master_mode->click();
        auto *master = qobject_cast<MasterModeConfigDialog2vi *>(p->_master_mode_dialog.data());
        QVERIFY(master && master->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!master->access_under_way(), 5000);
        QCOMPARE(master->start_address_edit->text(), QStringLiteral("300"));
        p->btn_calibration->click();
        auto *cal = qobject_cast<CalibrationConfigDialog2vi *>(p->_calibration_dialog.data());
        QVERIFY(cal && cal->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(cal->_offset_edits[0]->text(), QStringLiteral("5"), 3000);
        QVERIFY(!p->is_polling());
        RequestLog log;
        log.attach(c.device);
        QSignalSpy lost(p, &HostPanel::comm_lost);

        c.device.drop_connections();
        QVERIFY(lost.wait(5000));
        QVERIFY(p->comm_down());
        QVERIFY(c.window->_comm_lost_state);

        master->start_address_edit->setText(QStringLiteral("301"));
        QVERIFY(!master->_write_clicked());
        // The Write held back is told as not sent, beside the link's words.
        QCOMPARE(master->_status_lbl->text(),
                 QStringLiteral("Writing the master mode settings (HR 40791-40794) was not sent. ") +
                     lost_text(master, true));
        QCOMPARE(cal->_write_clicked(), CalibrationConfigDialog::WriteOutcome::NotConnected);
        QCOMPARE(cal->_status_lbl->text(),
                 QStringLiteral("Writing the calibration of all channels was not sent. ") + lost_text(cal, false));
        QCOMPARE(writes_among(log.take()), QStringList());
        QVERIFY(boxes.seen.isEmpty());
        c.window->_auto_refresh_timer->stop();
        master->close();
        cal->close();
    }

    // Write pressed after the link has closed but before the panel has
    // heard (its share of the notice still waits in the event queue): the
    // press finds the link closed itself, the panel goes offline at once,
    // and the line has the shared words, not the client's "Not connected".
    void vi_master_mode_write_just_after_the_close_sends_nothing()
    {
        Boxes boxes;
        ConnectedWindow c(1);
        QVERIFY(c.open(load_2vi, [&c](MainWindow &w) { keep_connected(w, c.device, 1, 50); }));
        auto *p = c.scan_as<Ch2viPanel>();
        QVERIFY(p);
        p->btn_master_mode->click();
        auto *master = qobject_cast<MasterModeConfigDialog2vi *>(p->_master_mode_dialog.data());
        QVERIFY(master && master->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!master->access_under_way(), 5000);
        QCOMPARE(master->start_address_edit->text(), QStringLiteral("300"));
        // The dialog rests the polls: one already under way is answered and
        // shown before the link drops, so only the Write can meet the close.
        QVERIFY(!p->is_polling());
        QVERIFY(orlune::test::drain_worker(p->worker()));
        QCoreApplication::processEvents();
        // Through the window's counting client, as the panel holds it.
        Closures closed;
        const auto watch = closed.watch(*c.window->client());
        RequestLog log;
        log.attach(c.device);
        QSignalSpy lost(p, &HostPanel::comm_lost);

        c.device.drop_connections();
        QElapsedTimer waited;
        waited.start();
        while (closed.told.load() == 0 && waited.elapsed() < 5000)
            std::this_thread::yield();
        QCOMPARE(closed.told.load(), 1);
        QVERIFY(!p->comm_down());

        master->start_address_edit->setText(QStringLiteral("301"));
        QVERIFY(!master->_write_clicked());
        QCOMPARE(master->_status_lbl->text(),
                 QStringLiteral("Writing the master mode settings (HR 40791-40794) was not sent. ") +
                     lost_text(master, true));
        QVERIFY(p->comm_down());
        QCOMPARE(lost.count(), 1);
        QCOMPARE(writes_among(log.take()), QStringList());
        // The notice that was on its way finds the outage known.
        QCoreApplication::sendPostedEvents(p, QEvent::MetaCall);
        QCOMPARE(lost.count(), 1);
        QVERIFY(boxes.seen.isEmpty());
        c.window->_auto_refresh_timer->stop();
        master->close();
    }

private:
    static void type_into(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        edit->clearFocus();
    }
};

QTEST_MAIN(TestClosedLinkShowsWhilePollsRest)
#include "test_closed_link_shows_while_polls_rest.moc"
