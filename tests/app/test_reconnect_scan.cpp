// A scan asked for while the main window re-opens its link (the banner says
// "Reconnecting"), or while its automatic reconnect waits on its timer to do
// so: it reads nothing over the link about to be re-opened and drops no
// panel; it runs once the reconnect has brought the link back. Through the
// automatic reconnect's failed attempts it waits on, within its bound; where
// no attempt follows a failed one (or past the bound) it says why it did not
// run, and once a later reconnect brings the link back no line says the
// reconnect failed. What the panel reports of the attachment the reconnect
// let go of tells of nothing while the link is re-opened. A module that answers the reconnect's own read, only not with
// the register (it turns the read down, or its answer cannot be used), is
// there: the reconnect has found it, the waiting scan runs, and nothing is
// re-opened again but for the one reconnect a refusal of the poll gets.

#include "loopback_device.h"
#include "window_fixture.h"

#include "app/connection_params.h"
#include "app/main_window.h"
#include "modbus/send_condition.h"
#include "panels/common/digital_input_worker.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 1;
constexpr int UID_2DI = 14;
constexpr int FC_INPUT = 4;
constexpr int IDENTIFICATION_ADDRESS = 1000;
constexpr int FC_DISCRETE = 2, FC_HOLDING = 3;
// The reconnect's own read: the device address register.
constexpr int PROBE_ADDRESS = 100;

ConnectionParams params_for(const LoopbackDevice &dev)
{
    ConnectionParams p;
    p.mode = MODE_MODBUS_TCP();
    p.host = QStringLiteral("127.0.0.1");
    p.tcp_port = dev.port();
    p.timeout_ms = 300;
    p.request_gap_ms = 0;
    p.poll_ms = 100;
    return p;
}

bool connect_to(MainWindow &w, const LoopbackDevice &dev, bool reconnect_automatically = false)
{
    ConnectionParams p = params_for(dev);
    p.keep_panel_connected = reconnect_automatically;
    w._last_conn_prefs = connection_prefs(p, 9);
    w.current_mode = p.mode;
    w.device_id_spin->setValue(UNIT);
    w._connect_with_params(p);
    return QTest::qWaitFor([&] { return !w._connect_busy; }, 10000) && w.connected;
}

// How the engineer asks for the scan.
enum class Press { ScanButton, F3 };
// When, within the reconnect: in the moment between the press of Reconnect
// and the worker's start (the panel has let go of the link already), while
// the worker closes, re-opens and pings, or while the automatic reconnect
// waits on its timer, before its first attempt or after a failed one, or
// while it waits and the panel hears the module again before it starts, or
// while it waits and a poll answered just before the link closed reaches the
// panel after the closure's notice.
enum class During { Starting, Running, TimerFirst, TimerBetween, TimerHeard, TimerLateAnswer };
// What the panel's worker reported (or the window counted) just before
// Reconnect was pressed, still waiting in the queue at the press. The first
// two come from an outage of a link that dropped.
enum class Report { PollFailed, PollAnswered, ReadRefused, AnswerCounted };
// How the module answers a read it spoils: it refuses it (exception 2), or
// answers it with one value more, under another function code, or under
// another transaction id.
enum class Spoilt { Refused, WrongCount, OtherFunction, OtherTransaction };
// What asks for the reconnect: the module spoils the panel's poll (its one
// reconnect), the module ends the link, or the engineer's Reconnect.
enum class Outage { PollSpoilt, LinkDropped, ReconnectPressed };

void press(MainWindow &w, Press how)
{
    if (how == Press::ScanButton)
        w.scan_btn->click();
    else
        Q_EMIT w.f3_shortcut->activated();
}

} // namespace

Q_DECLARE_METATYPE(Press)
Q_DECLARE_METATYPE(During)
Q_DECLARE_METATYPE(Report)
Q_DECLARE_METATYPE(Spoilt)
Q_DECLARE_METATYPE(Outage)

class TestReconnectScan : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // `panel_first`: the module's panel is on screen when the link drops
    // (else the welcome page of a link never scanned). `back`: the module
    // answers the reconnect (else it is gone and the re-open is refused).
    void scan_waits_for_the_reconnect_data()
    {
        QTest::addColumn<bool>("panel_first");
        QTest::addColumn<Press>("how");
        QTest::addColumn<During>("during");
        QTest::addColumn<bool>("back");
        // How long the scan may wait through the automatic reconnect's
        // failed attempts, ms; -1: the window's own bound.
        QTest::addColumn<int>("scan_bound_ms");
        QTest::newRow("panel shown, Scan while the reconnect runs") << true << Press::ScanButton << During::Running << true << -1;
        QTest::newRow("panel shown, F3 as the reconnect starts") << true << Press::F3 << During::Starting << true << -1;
        QTest::newRow("welcome page, Scan as the reconnect starts") << false << Press::ScanButton << During::Starting << true << -1;
        QTest::newRow("welcome page, F3 while the reconnect runs") << false << Press::F3 << During::Running << true << -1;
        QTest::newRow("panel shown, the reconnect fails") << true << Press::ScanButton << During::Running << false << -1;
        QTest::newRow("welcome page, the reconnect fails") << false << Press::F3 << During::Starting << false << -1;
        QTest::newRow("panel shown, Scan before the automatic reconnect's first attempt")
            << true << Press::ScanButton << During::TimerFirst << true << -1;
        QTest::newRow("panel shown, F3 before the automatic reconnect's first attempt")
            << true << Press::F3 << During::TimerFirst << true << -1;
        QTest::newRow("panel shown, Scan between the automatic reconnect's attempts")
            << true << Press::ScanButton << During::TimerBetween << true << -1;
        QTest::newRow("welcome page, Scan between the automatic reconnect's attempts")
            << false << Press::ScanButton << During::TimerBetween << true << -1;
        QTest::newRow("panel shown, Scan before the automatic reconnect, which fails: the scan waits for the next")
            << true << Press::ScanButton << During::TimerFirst << false << -1;
        QTest::newRow("welcome page, Scan between the automatic reconnect's attempts, the next fails: it waits on")
            << false << Press::ScanButton << During::TimerBetween << false << -1;
        QTest::newRow("panel shown, Scan before the automatic reconnect, the module heard first")
            << true << Press::ScanButton << During::TimerHeard << true << -1;
        QTest::newRow("panel shown, Scan before the automatic reconnect, a poll answered before the loss told after it")
            << true << Press::ScanButton << During::TimerLateAnswer << true << -1;
        QTest::newRow("panel shown, Scan before the automatic reconnect, which fails past the scan's bound")
            << true << Press::ScanButton << During::TimerFirst << false << 0;
        QTest::newRow("welcome page, F3 between the automatic reconnect's attempts, the next fails past the bound")
            << false << Press::F3 << During::TimerBetween << false << 0;
    }
    void scan_waits_for_the_reconnect()
    {
        QFETCH(bool, panel_first);
        QFETCH(Press, how);
        QFETCH(During, during);
        QFETCH(bool, back);
        QFETCH(int, scan_bound_ms);

        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        const quint16 port = dev.port();
        dev.write_identification(QStringLiteral("2DI bench"), UID_2DI, 2, 7, 31);
        auto identification_reads = std::make_shared<std::atomic<int>>(0);
        auto count_reads = [identification_reads](LoopbackDevice &d) {
            d.set_request_hook([identification_reads](int function, int address) {
                if (function == FC_INPUT && address == IDENTIFICATION_ADDRESS)
                    ++*identification_reads;
            });
        };
        count_reads(dev);

        // The automatic reconnect's wait ends when the test says so: the
        // press always meets the timer still waiting.
        const bool by_timer = during == During::TimerFirst || during == During::TimerBetween ||
                              during == During::TimerHeard || during == During::TimerLateAnswer;
        MainWindow w;
        QVERIFY(connect_to(w, dev, by_timer));
        w._auto_reconnect_delay_ms = 60000;
        if (scan_bound_ms >= 0)
            w._scan_wait_bound_ms = scan_bound_ms;
        const auto end_the_wait = [&w] {
            QVERIFY(w._auto_refresh_timer->isActive());
            w._auto_refresh_timer->start(0);
        };
        HostPanel *panel = nullptr;
        if (panel_first) {
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
            panel = w._active_panel.data();
            QVERIFY(panel);
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(panel));
        }
        const QString found_text = QStringLiteral("(unit %1)").arg(UNIT);
        QSignalSpy page_changes(w.stack, &QStackedWidget::currentChanged);

        // The link drops; where the module is to answer again it is back
        // (on the same port) before the reconnect re-opens the link. Between
        // attempts: the module is gone for the first one. Heard first: the
        // module keeps quiet on a link that stays open.
        if (during == During::TimerHeard) {
            dev.set_silent(true);
        } else {
            if (back && during != During::TimerBetween)
                dev.drop_connections();
            else
                dev.stop();
            QTRY_VERIFY_WITH_TIMEOUT(!w.client()->is_connected(), 5000);
        }
        // The panel has told of the lost link and the window shows it; then
        // the engineer presses Reconnect (what the panel still has on its
        // way then is the reconnect's to drop).
        if (panel)
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && panel->comm_down(), 5000);
        if (!by_timer) {
            w._on_refresh_clicked();
            QVERIFY(w._reconnect_running());
            if (during == During::Running)
                QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 3000));
            QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Reconnecting")),
                     qPrintable(w._comm_status_label->text()));
            // Reconnect greys while it runs: the device line names neither
            // it nor F5, only what the window does now.
            const QString info = w.device_info_label->text();
            QVERIFY2(info.contains(QStringLiteral("re-opening the link now")) && !info.contains(QStringLiteral("Press")),
                     qPrintable(info));
        } else if (during == During::TimerFirst || during == During::TimerHeard ||
                   during == During::TimerLateAnswer) {
            // The loss armed the automatic reconnect; nothing runs yet. The
            // device line asks for no press of Reconnect, which is not the
            // engineer's to give (it greys while each attempt runs).
            QVERIFY(w._auto_refresh_timer->isActive());
            QVERIFY(!w._reconnect_running());
            const QString info = w.device_info_label->text();
            QVERIFY2(info.startsWith(QStringLiteral("Link lost")) && info.contains(QStringLiteral("reconnects automatically")) &&
                         !info.contains(QStringLiteral("Press")),
                     qPrintable(info));
        } else {
            // A first attempt that fails, the panel's loss's or Reconnect's
            // (the welcome page's link has no panel to notice its loss); the
            // next waits on the timer.
            if (panel)
                end_the_wait();
            else
                w._on_refresh_clicked();
            QVERIFY(QTest::qWaitFor([&] { return w._refresh_attempts == 1 && !w._reconnect_running(); }, 15000));
            QVERIFY(w._comm_lost_state);
            QVERIFY(w._auto_refresh_timer->isActive());
            QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Reconnect failed")),
                     qPrintable(w._comm_status_label->text()));
        }
        const int reads_before = identification_reads->load();
        press(w, how);
        // Nothing read over the link being re-opened, nothing let go of.
        QCOMPARE(identification_reads->load(), reads_before);
        QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("waits for the reconnect")),
                 qPrintable(w.detected_module_label->text()));
        QCOMPARE(w._active_panel.data(), panel);
        if (panel)
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(panel));

        if (during == During::TimerLateAnswer) {
            // The poll's answer comes from the worker's thread, the closure's
            // notice from the link's: the answer the module gave just before
            // the link closed can reach the panel after the loss, and the
            // panel takes it for its outage's end. A closed link carried it
            // before it closed: the loss stands, the automatic reconnect
            // stays armed, the scan waits for it and the panel goes back
            // offline.
            auto *worker = qobject_cast<DigitalInputWorker *>(panel->worker());
            QVERIFY(worker);
            QSignalSpy outage_ended(panel, &HostPanel::comm_ok);
            QVERIFY(QMetaObject::invokeMethod(
                worker, [worker] { Q_EMIT worker->di_status_ready({true, false}); }, Qt::BlockingQueuedConnection));
            QTRY_VERIFY_WITH_TIMEOUT(!outage_ended.isEmpty(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 5000);
            QVERIFY(!panel->is_polling());
            QVERIFY(!w.client()->is_connected());
            QVERIFY(w._comm_lost_state);
            QVERIFY(w._auto_refresh_timer->isActive());
            QVERIFY(w._scan_after_reconnect);
            // The lines still tell of the loss (a later report of the same
            // loss may word it anew).
            QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication lost")),
                     qPrintable(w._comm_status_label->text()));
            const QString info = w.device_info_label->text();
            QVERIFY2(info.startsWith(QStringLiteral("Link lost")) && info.contains(QStringLiteral("reconnects automatically")),
                     qPrintable(info));
            QCOMPARE(identification_reads->load(), reads_before);
            QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("waits for the reconnect")),
                     qPrintable(w.detected_module_label->text()));
        }
        if (during == During::TimerHeard) {
            // The module answers again, and the panel hears it (a poll's
            // answer, as from its worker) before the reconnect starts: no
            // reconnect is to come, so the scan runs now.
            QVERIFY(w._scan_after_reconnect);
            dev.set_silent(false);
            // The poll's answer on the wire, then the worker's word of it.
            {
                const AskedRequest asked;
                QVERIFY(w.client()->read_holding_registers(0, 1, w.device_id_spin->value()).is_answer());
            }
            auto *worker = qobject_cast<DigitalInputWorker *>(panel->worker());
            QVERIFY(worker);
            QVERIFY(QMetaObject::invokeMethod(
                worker, [worker] { Q_EMIT worker->di_status_ready({true, false}); }, Qt::BlockingQueuedConnection));
        } else if (by_timer) {
            QVERIFY(w._scan_after_reconnect);
            if (back && during == During::TimerBetween) {
                QVERIFY(dev.start(port));
                dev.write_identification(QStringLiteral("2DI bench"), UID_2DI, 2, 7, 31);
                count_reads(dev);
            }
            const int attempts = w._refresh_attempts;
            end_the_wait();
            if (!back) {
                // The attempt meets no module; the automatic reconnect goes
                // on.
                QVERIFY(QTest::qWaitFor([&] { return w._refresh_attempts == attempts + 1 && !w._reconnect_running(); },
                                        15000));
                QVERIFY(w._comm_lost_state);
                QVERIFY(w._auto_refresh_timer->isActive());
                QCOMPARE(identification_reads->load(), reads_before);
                QCOMPARE(w._active_panel.data(), panel);
                const QString waiting = w.detected_module_label->text();
                if (scan_bound_ms != 0) {
                    // Within its bound the scan waits for the next attempt.
                    QVERIFY(w._scan_after_reconnect);
                    QVERIFY2(waiting.contains(QStringLiteral("waits for the reconnect")) &&
                                 !waiting.contains(QStringLiteral("Scan not run")),
                             qPrintable(waiting));
                } else {
                    // Past it the scan is not run, and the window says why.
                    QVERIFY(!w._scan_after_reconnect);
                    QVERIFY2(waiting.startsWith(QStringLiteral("Scan not run")) &&
                                 waiting.contains(QStringLiteral("Connection refused")),
                             qPrintable(waiting));
                }
                // The module is back; the next attempt finds it.
                QVERIFY(dev.start(port));
                dev.write_identification(QStringLiteral("2DI bench"), UID_2DI, 2, 7, 31);
                count_reads(dev);
                end_the_wait();
                if (scan_bound_ms == 0) {
                    // No scan runs unasked, and no line says the reconnect
                    // failed or did not bring the link back.
                    QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running() && !w._comm_lost_state; }, 15000));
                    // (The panel kept on screen reads the device line anew.)
                    if (!panel)
                        QCOMPARE(identification_reads->load(), reads_before);
                    QCOMPARE(w._active_panel.data(), panel);
                    QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                             qPrintable(w._comm_status_label->text()));
                    const QString after = w.detected_module_label->text();
                    QVERIFY2(!after.contains(QStringLiteral("failed")) && !after.contains(QStringLiteral("waits")),
                             qPrintable(after));
                    if (panel) {
                        QVERIFY2(after.endsWith(found_text), qPrintable(after));
                    } else {
                        QVERIFY2(after.startsWith(QStringLiteral("Scan not run")), qPrintable(after));
                        const QString page = w.welcome_page->text();
                        QVERIFY2(!page.contains(QStringLiteral("did not bring")) &&
                                     page.contains(QStringLiteral("The link is back")),
                                 qPrintable(page));
                    }
                    return;
                }
            }
        }
        QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running() && !w._scan_after_reconnect; }, 15000));
        if (during == During::TimerHeard) {
            QCOMPARE(w._refresh_attempts, 0);
            QVERIFY(!w._auto_refresh_timer->isActive());
        }
        QVERIFY(orlune::test::wait_for_take_end(w));
        const QString label = w.detected_module_label->text();
        QVERIFY2(label != idle_detected_text(), qPrintable(label));
        // The automatic reconnect's failed attempt was waited through above.
        if (!back && !by_timer) {
            // The scan did not run, and the window says why: the link could
            // not be opened again.
            QCOMPARE(identification_reads->load(), reads_before);
            QVERIFY2(label.startsWith(QStringLiteral("Scan not run")) && label.contains(QStringLiteral("Connection refused")),
                     qPrintable(label));
            QCOMPARE(w._active_panel.data(), panel);
            if (panel) {
                // The reconnect's failure kept the panel on screen; the scan
                // that never ran took nothing away.
                QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(panel));
                QVERIFY(page_changes.isEmpty());
            } else {
                QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
                const QString page = w.welcome_page->text();
                QVERIFY2(page.contains(QStringLiteral("Scan not run")) && page.contains(QStringLiteral("Connection refused")),
                         qPrintable(page));
                // What comes next: the window's next attempt, or the
                // engineer's Reconnect.
                QVERIFY2(page.contains(QStringLiteral("reconnecting automatically")) == by_timer &&
                             page.contains(QStringLiteral("Reconnect (F5)")) == !by_timer,
                         qPrintable(page));
            }
            QVERIFY(w.device_list->count() == (panel ? 1 : 0));

            // The module comes back and a reconnect finds it: the panel
            // names its module again; no scan runs unasked.
            QVERIFY(dev.start(port));
            count_reads(dev);
            w._on_refresh_clicked();
            if (!panel) {
                // While this one runs the page tells of it, not of a
                // Reconnect (F5) greyed meanwhile.
                const QString page = w.welcome_page->text();
                QVERIFY2(page.contains(QStringLiteral("Scan not run")) &&
                             page.contains(QStringLiteral("re-opening the link now")) &&
                             !page.contains(QStringLiteral("Reconnect (F5)")) &&
                             !page.contains(QStringLiteral("automatically")),
                         qPrintable(page));
            }
            QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running(); }, 15000));
            QVERIFY(!w._comm_lost_state);
            if (panel) {
                QVERIFY2(w.detected_module_label->text().endsWith(found_text),
                         qPrintable(w.detected_module_label->text()));
            } else {
                QVERIFY(w.detected_module_label->text().startsWith(QStringLiteral("Scan not run")));
                // Reconnect is hidden under the good banner: the page no
                // longer asks for it.
                QVERIFY(w.refresh_btn->isHidden());
                const QString page = w.welcome_page->text();
                QVERIFY2(page.contains(QStringLiteral("The link is back")) &&
                             !page.contains(QStringLiteral("Reconnect (F5)")),
                         qPrintable(page));
            }
            return;
        }

        // The scan ran once the link was back and found the module.
        QVERIFY2(identification_reads->load() > reads_before, "the scan read the identification after the reconnect");
        QVERIFY2(label.endsWith(found_text) && !label.contains(QStringLiteral("waits")), qPrintable(label));
        QVERIFY(!w._comm_lost_state);
        QVERIFY(w._active_panel);
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w._active_panel.data()));
        if (panel)
            QCOMPARE(w._active_panel.data(), panel);  // the same widget, taken again
        QCOMPARE(w.device_list->count(), 1);
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                 qPrintable(w._comm_status_label->text()));
        // The panel polls the re-opened link, and its polls reach the module.
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel->is_polling(), 5000);
        const int tx = w.tx_count();
        const int served = dev.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(w.tx_count() > tx + 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served + 2, 5000);
        QVERIFY(!w._comm_lost_state);
        QVERIFY2(w.detected_module_label->text().endsWith(found_text), qPrintable(w.detected_module_label->text()));
    }

    // The module answers the reconnect's read of its address register, only
    // not with the register. `poll_too`: it spoils the panel's poll (the 2DI's
    // input states) the same way, and once that is kept answers it well
    // again; `reconnects`: how many the whole row may have. The automatic
    // reconnect waits only 100 ms and the kept refusal's probe 250 ms, so
    // that a window that takes the answer for no answer re-opens the link
    // again and again within the row.
    void an_answered_reconnect_read_finds_the_module_data()
    {
        QTest::addColumn<bool>("panel_first");
        QTest::addColumn<Spoilt>("spoilt");
        QTest::addColumn<bool>("poll_too");
        QTest::addColumn<Outage>("outage");
        QTest::addColumn<bool>("scan");
        QTest::addColumn<int>("reconnects");
        const Spoilt refused = Spoilt::Refused, wrong_count = Spoilt::WrongCount;
        QTest::newRow("poll and reconnect read refused: kept after the poll's one reconnect")
            << true << refused << true << Outage::PollSpoilt << false << 1;
        QTest::newRow("poll and reconnect read with the wrong count: kept after the poll's one reconnect")
            << true << wrong_count << true << Outage::PollSpoilt << false << 1;
        QTest::newRow("poll and reconnect read under another function: kept after the poll's one reconnect")
            << true << Spoilt::OtherFunction << true << Outage::PollSpoilt << false << 1;
        QTest::newRow("poll and reconnect read under another transaction: kept after the poll's one reconnect")
            << true << Spoilt::OtherTransaction << true << Outage::PollSpoilt << false << 1;
        QTest::newRow("poll and reconnect read refused, Scan waits: it finds the module, taken anew")
            << true << refused << true << Outage::PollSpoilt << true << 2;
        QTest::newRow("poll and reconnect read with the wrong count, F3 waits: it finds the module")
            << true << wrong_count << true << Outage::PollSpoilt << true << 2;
        QTest::newRow("the link drops, poll and reconnect read refused: kept at once")
            << true << refused << true << Outage::LinkDropped << false << 1;
        QTest::newRow("the link drops, the reconnect read refused: the polls go on")
            << true << refused << false << Outage::LinkDropped << false << 1;
        QTest::newRow("the link drops, the reconnect read under another function, Scan waits")
            << true << Spoilt::OtherFunction << false << Outage::LinkDropped << true << 1;
        QTest::newRow("Reconnect, the reconnect read under another transaction: the polls go on")
            << true << Spoilt::OtherTransaction << false << Outage::ReconnectPressed << false << 1;
        QTest::newRow("Reconnect, the reconnect read with the wrong count, Scan waits")
            << true << wrong_count << false << Outage::ReconnectPressed << true << 1;
        QTest::newRow("welcome page, Reconnect, the reconnect read refused, Scan waits")
            << false << refused << false << Outage::ReconnectPressed << true << 1;
        QTest::newRow("welcome page, Reconnect twice, the reconnect read with the wrong count")
            << false << wrong_count << false << Outage::ReconnectPressed << false << 2;
    }
    void an_answered_reconnect_read_finds_the_module()
    {
        QFETCH(bool, panel_first);
        QFETCH(Spoilt, spoilt);
        QFETCH(bool, poll_too);
        QFETCH(Outage, outage);
        QFETCH(bool, scan);
        QFETCH(int, reconnects);

        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.write_identification(QStringLiteral("2DI bench"), UID_2DI, 2, 7, 31);
        struct Counts {
            std::atomic<bool> spoil_probe{false}, spoil_poll{false};
            std::atomic<int> probes{0}, polls{0}, identifications{0};
        };
        auto counts = std::make_shared<Counts>();
        LoopbackDevice *device = &dev;
        dev.set_request_count_hook([device, counts, spoilt](int function, int address, int) {
            const bool probe = function == FC_HOLDING && address == PROBE_ADDRESS;
            const bool poll = function == FC_DISCRETE && address == 0;
            counts->probes += probe ? 1 : 0;
            counts->polls += poll ? 1 : 0;
            counts->identifications += function == FC_INPUT && address == IDENTIFICATION_ADDRESS ? 1 : 0;
            const bool hit = (probe && counts->spoil_probe) || (poll && counts->spoil_poll);
            device->set_long_reply(hit && spoilt == Spoilt::WrongCount);
            device->set_reply_function(hit && spoilt == Spoilt::OtherFunction ? FC_INPUT : 0);
            device->set_reply_transaction_shift(hit && spoilt == Spoilt::OtherTransaction ? 0x4000 : 0);
        });
        if (spoilt == Spoilt::Refused) {
            dev.set_refusal([counts](int function, int address) {
                const bool probe = function == FC_HOLDING && address == PROBE_ADDRESS;
                const bool poll = function == FC_DISCRETE && address == 0;
                return (probe && counts->spoil_probe) || (poll && counts->spoil_poll) ? 2 : 0;
            });
        }

        MainWindow w;
        QVERIFY(connect_to(w, dev, true));
        w._auto_reconnect_delay_ms = 100;
        w._refusal_probe_ms = 250;
        HostPanel *panel = nullptr;
        if (panel_first) {
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
            panel = w._active_panel.data();
            QVERIFY(panel);
            QTRY_VERIFY_WITH_TIMEOUT(counts->polls.load() >= 2 && !panel->comm_down(), 5000);
        }
        const int attempts = w._refresh_attempts;
        const QString found_text = QStringLiteral("(unit %1)").arg(UNIT);
        const auto line = [&] { return w._comm_status_label->text(); };
        const auto info = [&] { return w.device_info_label->text(); };

        counts->spoil_probe = true;
        counts->spoil_poll = poll_too;
        switch (outage) {
        case Outage::PollSpoilt: QTRY_VERIFY_WITH_TIMEOUT(w._reconnect_running(), 10000); break;
        case Outage::LinkDropped:
            dev.drop_connections();
            QTRY_VERIFY_WITH_TIMEOUT(w._reconnect_running(), 10000);
            break;
        case Outage::ReconnectPressed: w._on_refresh_clicked(); break;
        }
        const int identifications = counts->identifications.load();
        if (scan) {
            QVERIFY(w._reconnect_running());
            press(w, outage == Outage::PollSpoilt && spoilt == Spoilt::WrongCount ? Press::F3 : Press::ScanButton);
            QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("waits for the reconnect")),
                     qPrintable(w.detected_module_label->text()));
        }
        // The reconnect ends with the link open and the module found: the
        // panel holds the link again and the scan that waited runs.
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts >= attempts + 1 && !w._reconnect_running() &&
                                     !w._scan_after_reconnect,
                                 15000);
        QVERIFY(counts->probes.load() > 0);
        QVERIFY(w.connected && w.client() && w.client()->is_connected());
        const auto told_nothing_due = [&] {
            const HostServices::LinkView view = w.link_view();
            return view.holds_link && !view.reopening && !view.auto_reconnect;
        };
        QVERIFY(orlune::test::wait_for_take_end(w));
        // A scan that judged the request on the wire as the one further
        // reconnect of a refused poll began waits for that one too: the
        // label settles once it has run.
        QTRY_VERIFY2_WITH_TIMEOUT(!w.detected_module_label->text().contains(QStringLiteral("Scan not run")) &&
                                      !w.detected_module_label->text().contains(QStringLiteral("waits")) &&
                                      !w._scan_after_reconnect && !w._reconnect_running() && !w.take_under_way(),
                                  qPrintable(w.detected_module_label->text()), 15000);
        const QString label = w.detected_module_label->text();
        if (scan) {
            QVERIFY2(counts->identifications.load() > identifications, "the scan read the identification");
            QVERIFY2(label.endsWith(found_text), qPrintable(label));
            QVERIFY(w._active_panel);
            if (panel)
                QCOMPARE(w._active_panel.data(), panel);  // the same widget, taken again
            panel = w._active_panel.data();
        } else {
            // The panel keeps its record and its page.
            QCOMPARE(w._active_panel.data(), panel);
        }
        QCOMPARE(w.stack->currentWidget(), panel ? static_cast<QWidget *>(panel) : w.welcome_page);
        const QString named = spoilt == Spoilt::Refused ? QStringLiteral("refused") : QStringLiteral("not valid");
        if (!panel) {
            // Nothing to hand the link to: the line says it is good and
            // names the answer, nothing is due; Reconnect again names the
            // newer answer in its place.
            QVERIFY2(line().startsWith(QStringLiteral("Communication OK")) && line().contains(named) &&
                         line().count(QStringLiteral("address register")) == 1,
                     qPrintable(line()));
            QVERIFY(!w._comm_lost_state && !w._reconnect_due() && told_nothing_due());
            w._on_refresh_clicked();
            QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts == attempts + reconnects && !w._reconnect_running(), 15000);
            QVERIFY2(line().startsWith(QStringLiteral("Communication OK")) &&
                         line().count(QStringLiteral("address register")) == 1,
                     qPrintable(line()));
            QVERIFY(!w._comm_lost_state && !w._reconnect_due() && told_nothing_due());
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
            return;
        }

        if (poll_too) {
            // The poll spoilt again right after the reconnect that found the
            // module: the refusal is kept and named, Reconnect is offered,
            // the polls rest. A scan takes the panel anew, and the poll it
            // has refused then gets its own reconnect.
            const QString kept = spoilt == Spoilt::Refused
                                     ? QStringLiteral("keeps refusing the read its panel polls")
                                     : QStringLiteral("its answers to the read its panel polls are still not valid");
            const auto is_kept = [&] {
                return w._refresh_attempts == attempts + reconnects && !w._reconnect_running() && w._refusal_kept &&
                       panel->comm_down() && w._comm_lost_state && info().contains(kept);
            };
            QTRY_VERIFY2_WITH_TIMEOUT(is_kept(), qPrintable(info()), 15000);
            QVERIFY2(line().contains(named) && !line().startsWith(QStringLiteral("Communication lost")),
                     qPrintable(line()));
            QVERIFY(!w.refresh_btn->isHidden() && w.refresh_btn->isEnabled());
            // Several of the kept state's probes later, each the poll's read
            // asked again and spoilt as it was (not the address register):
            // nothing re-opened, the panel's polls rest.
            const int polls = counts->polls.load();
            const int probes = counts->probes.load();
            QElapsedTimer held;
            held.start();
            QTRY_VERIFY_WITH_TIMEOUT(counts->polls.load() >= polls + 8, 15000);
            // At the probe's pace (every 250 ms), not the poll's (100 ms).
            QVERIFY2(counts->polls.load() - polls <= held.elapsed() / 250 + 2,
                     qPrintable(QStringLiteral("%1 asks in %2 ms").arg(counts->polls.load() - polls).arg(held.elapsed())));
            QVERIFY(!panel->is_polling());
            QCOMPARE(counts->probes.load(), probes);
            QVERIFY2(is_kept(), qPrintable(info()));
            QVERIFY(!w._auto_refresh_timer->isActive());
            QVERIFY(told_nothing_due());
            // The module answers the poll's read well again: the window's
            // next ask of it ends the kept state with nobody pressing
            // anything. The panel polls, both lines say the module answers,
            // nothing is re-opened.
            counts->spoil_poll = false;
            QTRY_VERIFY2_WITH_TIMEOUT(!w._refusal_kept && !w._comm_lost_state && !panel->comm_down() &&
                                          panel->is_polling() && line().startsWith(QStringLiteral("Communication OK")),
                                      qPrintable(line()), 10000);
            QVERIFY2(info().endsWith(QStringLiteral("Build 31")) && info().contains(found_text), qPrintable(info()));
            const int polled = counts->polls.load();
            QTRY_VERIFY_WITH_TIMEOUT(counts->polls.load() >= polled + 10, 10000);
            QCOMPARE(w._refresh_attempts, attempts + reconnects);
            QVERIFY(told_nothing_due());
            QVERIFY(!w._comm_lost_state && !panel->comm_down());
            QVERIFY2(line().startsWith(QStringLiteral("Communication OK")), qPrintable(line()));
            return;
        }

        // The module answers the polls: the link is good, the read it
        // turned down named beside it, no reconnect offered or due.
        QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state && !panel->comm_down(), 10000);
        QVERIFY2(line().startsWith(QStringLiteral("Communication OK")), qPrintable(line()));
        // A scan takes its panel anew, and with it the lines of its own reads.
        if (!scan) {
            QVERIFY2(line().contains(QStringLiteral("address register")) && line().contains(named), qPrintable(line()));
        }
        QVERIFY2(info().endsWith(QStringLiteral("Build 31")) && info().contains(found_text), qPrintable(info()));
        QVERIFY(w.refresh_btn->isHidden());
        // Many polls later: nothing re-opened, the line still good.
        const int polls = counts->polls.load();
        QTRY_VERIFY_WITH_TIMEOUT(counts->polls.load() >= polls + 20, 20000);
        QCOMPARE(w._refresh_attempts, attempts + reconnects);
        QVERIFY(!w._reconnect_due());
        QVERIFY(told_nothing_due());
        QVERIFY(!w._comm_lost_state && !panel->comm_down());
        QVERIFY2(line().startsWith(QStringLiteral("Communication OK")), qPrintable(line()));
        if (!scan)
            QVERIFY2(line().contains(QStringLiteral("address register")), qPrintable(line()));
    }

    // Scan pressed while the panel's poll waits for an answer that never
    // comes: the scan waits for the poll's outcome before it lets the panel
    // go. That silence is the loss: the window shows it, the automatic
    // reconnect runs, and the scan runs on the link it opened, finding the
    // module that answers again. Nothing is read of the silent module.
    void a_scan_pressed_while_the_poll_waits_unanswered()
    {
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.write_identification(QStringLiteral("2DI bench"), UID_2DI, 2, 7, 31);
        std::atomic<bool> silent{false};
        std::atomic<int> unanswered{0};
        std::atomic<int> identification_reads{0};
        dev.set_request_hook([&](int function, int address) {
            if (function == FC_INPUT && address == IDENTIFICATION_ADDRESS)
                ++identification_reads;
            if (silent)
                ++unanswered;
        });
        MainWindow w;
        ConnectionParams p = params_for(dev);
        // Long enough for the press to fall inside the poll's wait.
        p.timeout_ms = 1500;
        p.keep_panel_connected = true;
        w._last_conn_prefs = connection_prefs(p, 9);
        w.current_mode = p.mode;
        w.device_id_spin->setValue(UNIT);
        w._connect_with_params(p);
        QVERIFY(QTest::qWaitFor([&] { return !w._connect_busy; }, 10000) && w.connected);
        w._auto_reconnect_delay_ms = 60000;
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        HostPanel *panel = w._active_panel.data();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 5000);

        silent = true;
        dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(unanswered.load() >= 1, 5000);
        QVERIFY(!w._comm_lost_state);
        const int reads_before = identification_reads.load();
        QElapsedTimer held;
        held.start();
        w.scan_btn->click();
        // The window waits for nothing: the scan goes on once the poll's
        // silence is judged, the rest of its time-out, no more.
        QVERIFY2(held.elapsed() < 300, qPrintable(QString::number(held.elapsed())));
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY2(held.elapsed() < 1500 + 1000, qPrintable(QString::number(held.elapsed())));
        QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("waits for the reconnect")),
                 qPrintable(w.detected_module_label->text()));
        // The loss shows, the reconnect is armed and the scan waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w._scan_after_reconnect, 5000);
        QVERIFY(w._auto_refresh_timer->isActive());
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication lost")),
                 qPrintable(w._comm_status_label->text()));
        QCOMPARE(identification_reads.load(), reads_before);
        QCOMPARE(w._active_panel.data(), panel);

        // The module answers again; the reconnect opens the link and the
        // scan runs on it.
        silent = false;
        dev.set_silent(false);
        w._auto_refresh_timer->start(0);
        QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running() && !w._scan_after_reconnect; }, 15000));
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY(identification_reads.load() > reads_before);
        const QString label = w.detected_module_label->text();
        QVERIFY2(label.endsWith(QStringLiteral("(unit %1)").arg(UNIT)), qPrintable(label));
        QVERIFY(!w._comm_lost_state);
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && w._active_panel->is_polling(), 5000);
    }

    // A report of the panel's attachment that waited in the queue as
    // Reconnect was pressed comes while the link is re-opened, after the
    // press let the panel's session go: it tells of nothing. The line keeps saying the link is being re-opened, the
    // window does not declare a loss or arm the automatic reconnect, and
    // the reconnect ends as it would without it.
    void a_report_queued_at_the_press_tells_nothing_data()
    {
        QTest::addColumn<Report>("report");
        QTest::newRow("a poll's failure, the link lost") << Report::PollFailed;
        QTest::newRow("a poll's answer, the link lost") << Report::PollAnswered;
        QTest::newRow("a refused read") << Report::ReadRefused;
        QTest::newRow("an answer the window counted") << Report::AnswerCounted;
    }
    void a_report_queued_at_the_press_tells_nothing()
    {
        QFETCH(Report, report);

        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.write_identification(QStringLiteral("2DI bench"), UID_2DI, 2, 7, 31);
        MainWindow w;
        QVERIFY(connect_to(w, dev, true));
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        HostPanel *panel = w._active_panel.data();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 0, 5000);
        if (report == Report::PollFailed || report == Report::PollAnswered) {
            // The panel has told of the lost link and the window shows it.
            dev.drop_connections();
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && panel->comm_down(), 5000);
        }
        const int rx_before = w.rx_count();
        if (report == Report::AnswerCounted) {
            // An answer just counted: the line's update of the counters
            // waits for the GUI thread.
            w._last_counter_ui_update_ts = 0.0;
            QVERIFY(w.client()->read_holding_registers(100, 1, UNIT).is_ok());
            QVERIFY(w.rx_count() > rx_before);
        } else {
            auto *worker = qobject_cast<DigitalInputWorker *>(panel->worker());
            QVERIFY(worker);
            // The worker reports from its own thread; its report waits for
            // the GUI thread, as a poll's result does that ends as the
            // engineer presses Reconnect.
            QVERIFY(QMetaObject::invokeMethod(
                worker,
                [worker, report] {
                    switch (report) {
                    case Report::PollFailed:
                        Q_EMIT worker->comm_error(QStringLiteral("Reading the input states failed: Not connected"),
                                                  CommFailureKind::LinkEnded);
                        break;
                    case Report::PollAnswered: Q_EMIT worker->di_status_ready({true, false}); break;
                    case Report::ReadRefused:
                        Q_EMIT worker->read_refused(0, QStringLiteral("The module refused the read of its settings."),
                                                    CommFailureKind::Refusal, QStringLiteral("its settings"));
                        break;
                    case Report::AnswerCounted: break;
                    }
                },
                Qt::BlockingQueuedConnection));
        }
        QSignalSpy lost(panel, &HostPanel::comm_lost);
        QSignalSpy ok(panel, &HostPanel::comm_ok);
        QSignalSpy refused(panel, &HostPanel::read_refused);

        w._on_refresh_clicked();
        // The press serves no event: the report queued before it comes
        // right after, the reconnect under way, to a panel whose session
        // the press ended, and is dropped (an answer counted by the window
        // is its own).
        bool after_press = false;
        QMetaObject::invokeMethod(&w, [&after_press] { after_press = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(after_press, 5000);
        QVERIFY(w._reconnect_running());
        const qsizetype served = report == Report::PollFailed     ? lost.count()
                                 : report == Report::PollAnswered ? ok.count()
                                 : report == Report::ReadRefused  ? refused.count()
                                                                  : 0;
        QCOMPARE(served, 0);
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Reconnecting")),
                 qPrintable(w._comm_status_label->text()));
        QVERIFY(w.refresh_btn->isVisibleTo(&w));
        QVERIFY(!w._comm_lost_state);
        QVERIFY(!w._auto_refresh_timer->isActive());
        QVERIFY(w._comm_notes.isEmpty());

        QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running(); }, 15000));
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                 qPrintable(w._comm_status_label->text()));
        QVERIFY(!w._comm_lost_state);
        QVERIFY(!w._auto_refresh_timer->isActive());
        QCOMPARE(w._active_panel.data(), panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 5000);
        const int rx = w.rx_count();
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > rx + 2, 5000);
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                 qPrintable(w._comm_status_label->text()));
    }

    // A disconnect while the scan waits takes it along: the reconnect
    // ended by the disconnect runs no scan on whatever link comes next.
    // Given as the reconnect starts, it takes the reconnect along too.
    void disconnect_drops_the_waiting_scan_data()
    {
        QTest::addColumn<During>("during");
        QTest::newRow("while the reconnect runs") << During::Running;
        QTest::newRow("as the reconnect starts") << During::Starting;
    }
    void disconnect_drops_the_waiting_scan()
    {
        QFETCH(During, during);
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.write_identification(QStringLiteral("2DI bench"), UID_2DI, 2, 7, 31);
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._on_refresh_clicked();
        if (during == During::Running)
            QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 3000));
        w.scan_btn->click();
        QVERIFY(w._scan_after_reconnect);
        w.disconnect_client();
        QVERIFY(!w._scan_after_reconnect);
        QVERIFY(!w._reconnect_running());
        if (during == During::Starting) {
            // Past the moment the reconnect was to start (a timer set after
            // the window's, for longer, fires after it): none started, and
            // the line and the device line stay as the disconnect left them.
            const QString line = w._comm_status_label->text();
            const QString device_line = w.device_info_label->text();
            bool past = false;
            QTimer::singleShot(250, Qt::PreciseTimer, &w, [&past] { past = true; });
            QVERIFY(QTest::qWaitFor([&] { return past; }, 5000));
            QVERIFY(!w._reconnect_running());
            QVERIFY(w._refresh_jobs.empty());
            QCOMPARE(w._comm_status_label->text(), line);
            QCOMPARE(w.device_info_label->text(), device_line);
        }
        QVERIFY(connect_to(w, dev));
        // The superseded reconnect's completion comes and goes; no scan.
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_jobs.empty(); }, 8000));
        QVERIFY(!w._active_panel);
        QCOMPARE(w.detected_module_label->text(), idle_detected_text());
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
    }
};

QTEST_MAIN(TestReconnectScan)
#include "test_reconnect_scan.moc"
