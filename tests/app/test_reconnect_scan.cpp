// A scan asked for while the main window re-opens its link (the banner says
// "Reconnecting"): it reads nothing over the link being re-opened and drops
// no panel; it runs once the reconnect has brought the link back, and when
// the reconnect fails it says why it did not run.

#include "loopback_device.h"
#include "window_fixture.h"

#include "app/connection_params.h"
#include "app/main_window.h"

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

bool connect_to(MainWindow &w, const LoopbackDevice &dev)
{
    const ConnectionParams p = params_for(dev);
    w._last_conn_prefs = connection_prefs(p, 9);
    w.current_mode = p.mode;
    w.device_id_spin->setValue(UNIT);
    w._connect_with_params(p);
    return QTest::qWaitFor([&] { return !w._connect_busy; }, 10000) && w.connected;
}

// How the engineer asks for the scan.
enum class Press { ScanButton, F3 };
// When, within the reconnect: in the moment between the press of Reconnect
// and the worker's start (the panel has let go of the link already), or
// while the worker closes, re-opens and pings.
enum class During { Starting, Running };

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
        QTest::newRow("panel shown, Scan while the reconnect runs") << true << Press::ScanButton << During::Running << true;
        QTest::newRow("panel shown, F3 as the reconnect starts") << true << Press::F3 << During::Starting << true;
        QTest::newRow("welcome page, Scan as the reconnect starts") << false << Press::ScanButton << During::Starting << true;
        QTest::newRow("welcome page, F3 while the reconnect runs") << false << Press::F3 << During::Running << true;
        QTest::newRow("panel shown, the reconnect fails") << true << Press::ScanButton << During::Running << false;
        QTest::newRow("welcome page, the reconnect fails") << false << Press::F3 << During::Starting << false;
    }
    void scan_waits_for_the_reconnect()
    {
        QFETCH(bool, panel_first);
        QFETCH(Press, how);
        QFETCH(During, during);
        QFETCH(bool, back);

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

        MainWindow w;
        QVERIFY(connect_to(w, dev));
        HostPanel *panel = nullptr;
        if (panel_first) {
            w.scan_modules();
            panel = w._active_panel.data();
            QVERIFY(panel);
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(panel));
        }
        const QString found_text = QStringLiteral("(unit %1)").arg(UNIT);
        QSignalSpy page_changes(w.stack, &QStackedWidget::currentChanged);

        // The link drops; where the module is to answer again it is back
        // (on the same port) before the reconnect re-opens the link.
        if (back) {
            dev.drop_connections();
        } else {
            dev.stop();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.client()->is_connected(), 5000);
        // The panel's polls find the link gone; then the engineer presses Reconnect.
        if (panel)
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
        w._on_refresh_clicked();
        QVERIFY(w._reconnect_running());
        if (during == During::Running)
            QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 3000));
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Reconnecting")),
                 qPrintable(w._comm_status_label->text()));
        const int reads_before = identification_reads->load();
        press(w, how);
        // Nothing read over the link being re-opened, nothing let go of.
        QCOMPARE(identification_reads->load(), reads_before);
        QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("waits for the reconnect")),
                 qPrintable(w.detected_module_label->text()));
        QCOMPARE(w._active_panel.data(), panel);
        if (panel)
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(panel));

        QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running(); }, 15000));
        const QString label = w.detected_module_label->text();
        QVERIFY2(label != idle_detected_text(), qPrintable(label));
        if (!back) {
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
            }
            QVERIFY(w.device_list->count() == (panel ? 1 : 0));

            // The module comes back and a reconnect finds it: the panel
            // names its module again; no scan runs unasked.
            QVERIFY(dev.start(port));
            count_reads(dev);
            w._on_refresh_clicked();
            QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running(); }, 15000));
            QVERIFY(!w._comm_lost_state);
            if (panel)
                QVERIFY2(w.detected_module_label->text().endsWith(found_text),
                         qPrintable(w.detected_module_label->text()));
            else
                QVERIFY(w.detected_module_label->text().startsWith(QStringLiteral("Scan not run")));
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
        // The panel polls the re-opened link.
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel->is_polling(), 5000);
        const int tx = w.tx_count();
        QTRY_VERIFY_WITH_TIMEOUT(w.tx_count() > tx + 2, 5000);
    }

    // A disconnect while the scan waits takes it along: the reconnect
    // ended by the disconnect runs no scan on whatever link comes next.
    void disconnect_drops_the_waiting_scan()
    {
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.write_identification(QStringLiteral("2DI bench"), UID_2DI, 2, 7, 31);
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._on_refresh_clicked();
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 3000));
        w.scan_btn->click();
        QVERIFY(w._scan_after_reconnect);
        w.disconnect_client();
        QVERIFY(!w._scan_after_reconnect);
        QVERIFY(!w._reconnect_running());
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
