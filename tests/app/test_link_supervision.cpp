// The main window's link: connect (dialog, quick connect, background worker),
// disconnect, request counting, supervision of the active panel, the banner,
// and refresh and reconnect, against real Modbus peers on loopback and, when
// socat is installed, over a pseudo-terminal pair.

#include "loopback_device.h"
#include "pty_pair.h"
#include "test_panel.h"
#include "recorded_boxes.h"
#include "thread_host.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/connection_dialog.h"
#include "app/connection_params.h"
#include "app/counting_modbus_client.h"
#include "app/main_window.h"
#include "app/module_registry.h"
#include "base/pref_keys.h"
#include "base/user_prefs.h"
#include "core/message_box.h"
#include "panels/common/class_com_mgr.h"
#include "panels/common/panel_common.h"

#include <QApplication>
#include <atomic>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QModbusDataUnitMap>
#include <QModbusRtuSerialServer>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;
using orlune::test::TestPanel;

namespace {

// A Modbus peer that can be told to stop answering.
class Peer {
public:
    virtual ~Peer() = default;
    virtual ConnectionParams params() const = 0;
    virtual void set_silent(bool silent) = 0;
};

class LoopbackPeer : public Peer {
public:
    explicit LoopbackPeer(LoopbackDevice::Framing f) : dev(f) {}
    LoopbackDevice dev;
    ConnectionParams params() const override
    {
        ConnectionParams p;
        p.mode = dev.framing() == LoopbackDevice::Framing::Tcp ? MODE_MODBUS_TCP() : MODE_SOCKET_TELNET();
        p.host = QStringLiteral("127.0.0.1");
        p.tcp_port = dev.port();
        p.timeout_ms = 300;
        p.request_gap_ms = 0;
        p.poll_ms = 50;
        p.keep_panel_connected = true;
        return p;
    }
    void set_silent(bool silent) override { dev.set_silent(silent); }
};

// A serial RTU server on one end of a socat pseudo-terminal pair.
class SerialPeer : public Peer {
public:
    // Empty when socat is missing or the pair did not come up.
    QString start()
    {
        QModbusDataUnitMap map;
        map.insert(QModbusDataUnit::HoldingRegisters, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 200));
        if (!pty.start(1, map))
            return QString();
        client_port = pty.client_port;
        return client_port;
    }
    ConnectionParams params() const override
    {
        ConnectionParams p;
        p.mode = MODE_RTU_SERIAL();
        p.com_port = client_port;
        p.baudrate = 19200;
        p.parity_index = 0;
        p.timeout_ms = 300;
        p.request_gap_ms = 0;
        p.poll_ms = 50;
        p.keep_panel_connected = true;
        return p;
    }
    void set_silent(bool silent) override
    {
        // Another address: the server stays on the line but no longer answers unit 1.
        pty.run([&](QModbusRtuSerialServer *server) { server->setServerAddress(silent ? 99 : 1); });
    }

    orlune::test::SerialServerOnPty pty;
    QString client_port;
};

// The stored preferences that match `p` (what an accepted dialog leaves behind).
UserPrefs prefs_for(const ConnectionParams &p) { return connection_prefs(p, 9); }

using Warnings = orlune::test::RecordedBoxes;


// Starts a background connect and checks that the GUI thread stays free
// while it runs; returns once the connect has completed.
void connect_and_wait(MainWindow &w, const ConnectionParams &p, bool expect_ok = true)
{
    w._last_conn_prefs = prefs_for(p);
    w.current_mode = p.mode;  // as the dialog and quick connect do before connecting
    QElapsedTimer t;
    t.start();
    w._connect_with_params(p);
    QVERIFY2(t.elapsed() < 500, "the connect must not run on the GUI thread");
    QVERIFY(w._connect_busy);
    QVERIFY(!w.connect_btn->isEnabled());
    QVERIFY(!w.connected);
    // The outcome comes back through the event loop.
    QVERIFY(QTest::qWaitFor([&] { return !w._connect_busy; }, 10000));
    QVERIFY(w.connect_btn->isEnabled());
    QCOMPARE(w.connected, expect_ok);
}

// A test panel made active on the window's link, as panel hosting does it.
TestPanel *activate_panel(MainWindow &w, const QString &module_name, int poll_ms = 50)
{
    auto *panel = new TestPanel;
    w.stack->addWidget(panel);
    w.panels.insert(QStringLiteral("test"), panel);
    w.stack->setCurrentWidget(panel);
    w._set_active_panel(panel, w.device_id_spin->value(), poll_ms, module_name);
    panel->attach_client(w.client(), w.device_id_spin->value(), w.current_mode, poll_ms);
    w._hook_panel_comm_lost(panel);
    return panel;
}

// A panel whose every failure tells the window what it was.
class KindPanel : public TestPanel {
public:
    CommFailureKind kind = CommFailureKind::Silence;
    CommFailureKind comm_failure_kind() const override { return kind; }
};

QString listed_module_name()
{
    for (const auto &e : MODULE_REGISTRY())
        if (e.ignore_first_loss)
            return e.display_name;
    return QString();
}

QString unlisted_module_name()
{
    for (const auto &e : MODULE_REGISTRY())
        if (!e.ignore_first_loss && e.key != test_station_entry().key)
            return e.display_name;
    return QString();
}

// Runs `act` on the connection dialog once it is shown modally.
void on_dialog(std::function<void(ConnectionSetupDialog *)> act, bool *seen = nullptr)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, seen] {
        if (auto *dlg = qobject_cast<ConnectionSetupDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            if (seen)
                *seen = true;
            act(dlg);
        }
    });
    poll->start(20);
    QTimer::singleShot(8000, poll, [poll] {
        poll->stop();
        poll->deleteLater();
    });
}

// The registry's panel for `key`, made the window's active panel and
// attached to its link as a scan would; null when the registry has none.
HostPanel *show_attached(MainWindow &w, const QString &key, int poll_ms)
{
    const ModuleRegistryEntry *e = registry_entry(key);
    if (!e || !e->factory)
        return nullptr;
    HostPanel *panel = e->factory(nullptr);
    if (!panel)
        return nullptr;
    w.stack->addWidget(panel);
    w.panels.insert(key, panel);
    w.stack->setCurrentWidget(panel);
    const int unit = w.device_id_spin->value();
    w._set_active_panel(panel, unit, poll_ms, e->display_name);
    panel->attach_client(w.client(), unit, w.current_mode, poll_ms);
    w._hook_panel_comm_lost(panel);
    return panel;
}

// What a panel heard each time the window told it that its view of the
// link changed: the view then, and whether the panel held a client.
struct ViewHeard {
    HostServices::LinkView view;
    bool attached = false;
};
using ViewsHeard = std::shared_ptr<QVector<ViewHeard>>;

ViewsHeard hear_link_views(MainWindow &w, HostPanel *panel)
{
    auto heard = std::make_shared<QVector<ViewHeard>>();
    QObject::connect(panel, &HostPanel::link_view_changed, panel, [heard, &w, panel] {
        auto *test_panel = qobject_cast<TestPanel *>(panel);
        heard->append({w.link_view(), test_panel && test_panel->client() != nullptr});
    });
    return heard;
}

// The main window's own lines (banner, device line, detected-module label,
// a welcome page on screen that is not the start page's guide) name only
// what the window offers and does now: F5 and Reconnect while Reconnect is
// shown and not greyed, the automatic reconnect while it is due and not
// running, a reconnect under way while one runs, a good link while it is
// good, F2 to connect while no link is held. Empty when they do.
QString lines_that_say_otherwise(const MainWindow &w)
{
    QStringList lines{w._comm_status_label->text(), w.device_info_label->text(), w.detected_module_label->text()};
    if (w.stack->currentWidget() == w.welcome_page && w.welcome_page->text() != w._default_welcome_text)
        lines.append(w.welcome_page->text());
    const bool running = w._reconnect_running();
    const bool press_works = !w.refresh_btn->isHidden() && w.refresh_btn->isEnabled() && !running;
    QStringList wrong;
    for (const QString &line : std::as_const(lines)) {
        if (line.contains(QStringLiteral("F5")) && !press_works)
            wrong.append(QStringLiteral("names F5/Reconnect: ") + line);
        if (line.contains(QStringLiteral("automatically")) && (running || !w._reconnect_due()))
            wrong.append(QStringLiteral("names the automatic reconnect: ") + line);
        if (line.contains(QStringLiteral("re-opening")) && !running)
            wrong.append(QStringLiteral("says re-opening: ") + line);
        if (line.contains(QStringLiteral("Communication OK")) && (w._comm_lost_state || !w.connected || running))
            wrong.append(QStringLiteral("says the link is good: ") + line);
        if (line.contains(QStringLiteral("Press F2")) && w.connected)
            wrong.append(QStringLiteral("asks for a connect: ") + line);
    }
    return wrong.join(QLatin1Char('\n'));
}

quint16 free_closed_port()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

} // namespace

Q_DECLARE_METATYPE(orlune::CommFailureKind)

class TestLinkSupervision : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }
    void init() { QFile::remove(get_config_file()); }

    // Connect, count, lose the peer, get the link back by refresh, disconnect:
    // over each kind of link and by each way a refresh starts.
    void link_lost_and_restored_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("modbus tcp, refresh button") << "tcp" << "button";
        QTest::newRow("modbus tcp, automatic refresh") << "tcp" << "auto";
        QTest::newRow("rtu over tcp, F5") << "rtu_over_tcp" << "f5";
        QTest::newRow("serial rtu, refresh button") << "serial" << "button";
    }
    void link_lost_and_restored()
    {
        QFETCH(QString, link);
        QFETCH(QString, trigger);
        std::unique_ptr<Peer> peer;
        if (link == "serial") {
            auto serial = std::make_unique<SerialPeer>();
            if (serial->start().isEmpty())
                QSKIP("socat is not installed or the pseudo-terminal pair did not come up");
            peer = std::move(serial);
        } else {
            auto lb = std::make_unique<LoopbackPeer>(link == "tcp" ? LoopbackDevice::Framing::Tcp
                                                                    : LoopbackDevice::Framing::RtuOverTcp);
            QVERIFY(lb->dev.start());
            peer = std::move(lb);
        }
        const ConnectionParams p = peer->params();

        MainWindow w;
        Warnings warnings;
        connect_and_wait(w, p);
        QVERIFY2(warnings.texts().isEmpty(), qPrintable(warnings.texts().join('|')));
        auto counting = std::dynamic_pointer_cast<CountingModbusClient>(w.client());
        QVERIFY(counting);
        QCOMPARE(counting->timeout_s(), 0.3);
        QVERIFY(w.device_info_label->text().contains(w._conn_desc));
        QVERIFY(!w._conn_desc.isEmpty());

        // Counters count requests through the window's client and reach the banner.
        QVERIFY(w.client()->read_holding_registers(0, 1, 1).is_ok());
        QCOMPARE(w.tx_count(), 1);
        QCOMPARE(w.rx_count(), 1);
        QVERIFY(QTest::qWaitFor([&] { return w._comm_status_label->text().contains(w._comm_counter_text()); }, 2000));
        QVERIFY(w.refresh_btn->isHidden());

        TestPanel *panel = activate_panel(w, unlisted_module_name());
        QVERIFY(QTest::qWaitFor([&] { return panel->good_polls() >= 2; }, 3000));
        const ViewsHeard heard = hear_link_views(w, panel);

        // The peer stops answering: the panel's first report declares the loss.
        peer->set_silent(true);
        QVERIFY(QTest::qWaitFor([&] { return w._comm_lost_state; }, 5000));
        QVERIFY(!panel->is_polling());
        QVERIFY(w.refresh_btn->isVisible());
        QVERIFY(w._comm_banner->styleSheet().contains("#fdecea"));
        QVERIFY(w._auto_refresh_timer->isActive());
        QVERIFY(w.device_info_label->text().contains(w._conn_desc));
        // The panel hears that the automatic reconnect follows the loss.
        QTRY_VERIFY_WITH_TIMEOUT(!heard->isEmpty() && heard->last().view.auto_reconnect, 2000);
        QVERIFY(!heard->last().view.reopening && heard->last().view.holds_link);
        const qsizetype before_reconnect = heard->size();

        peer->set_silent(false);
        const int attach_calls = panel->calls.count("attach");
        if (trigger == "button") {
            w.refresh_btn->click();
        } else if (trigger == "f5") {
            Q_EMIT w.f5_shortcut->activated();
        }
        // "auto": the armed timer fires on its own after 5 s.
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_attempts == 1; }, 8000));
        // Told as the reconnect starts, whichever way it was started.
        QVERIFY(heard->size() > before_reconnect);
        QVERIFY(heard->at(before_reconnect).view.reopening);
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 10000));
        // And once it has ended, with the panel holding the link again:
        // never the end before the panel has the link back.
        QVERIFY(heard->size() > before_reconnect + 1);
        for (qsizetype i = before_reconnect; i < heard->size(); ++i)
            QVERIFY(heard->at(i).view.reopening || heard->at(i).attached);
        QVERIFY(!heard->last().view.reopening && !heard->last().view.auto_reconnect);
        QVERIFY(heard->last().view.holds_link && heard->last().attached);
        QVERIFY(!w._comm_lost_state);
        QVERIFY2(w._comm_banner->styleSheet().contains("#e7f6ec"), qPrintable(w._comm_status_label->text()));
        QVERIFY(w.refresh_btn->isHidden());
        QCOMPARE(w.client(), std::static_pointer_cast<ModbusClient>(counting));  // the same client, re-opened
        QVERIFY(w.connected);
        QCOMPARE(panel->calls.count("attach"), attach_calls + 1);
        QCOMPARE(panel->mode(), p.mode);  // the mode value, not its label
        const int polls = panel->good_polls();
        QVERIFY(QTest::qWaitFor([&] { return panel->good_polls() > polls + 2; }, 3000));

        const qsizetype before_disconnect = heard->size();
        w.disconnect_client();
        QCOMPARE(heard->size(), before_disconnect + 1);
        QVERIFY(!heard->last().view.holds_link && !heard->last().view.reopening);
        QVERIFY(!w.connected);
        QVERIFY(!w.client());
        QVERIFY(!counting->inner()->is_connected());
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
        QVERIFY(w._comm_status_label->text().isEmpty());
        QCOMPARE(w.connect_btn->text(), MainWindow().connect_btn->text());
    }

    void request_gap_is_kept_through_the_window()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        ConnectionParams p = peer.params();
        p.request_gap_ms = 150;
        MainWindow w;
        connect_and_wait(w, p);
        QCOMPARE(w._get_modbus_min_gap_s(), 0.15);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 3; ++i)
            QVERIFY(w.client()->read_holding_registers(0, 1, 1).is_ok());
        QVERIFY(t.elapsed() >= 280);  // two gaps of 150 ms, with margin
        QCOMPARE(w.tx_count(), 3);
    }

    void connect_failures_warn_and_drop_the_follow_up_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("port_name");
        QTest::addColumn<QString>("expect");
        QTest::newRow("nothing listens") << MODE_MODBUS_TCP() << "" << "127.0.0.1:";
        QTest::newRow("serial without port") << MODE_RTU_SERIAL() << "" << "serial port";
        QTest::newRow("serial port missing") << MODE_RTU_SERIAL() << "/dev/orlune-no-such-port" << "no-such-port";
    }
    void connect_failures_warn_and_drop_the_follow_up()
    {
        QFETCH(QString, mode);
        QFETCH(QString, port_name);
        QFETCH(QString, expect);
        MainWindow w;
        Warnings warnings;
        ConnectionParams p;
        p.mode = mode;
        p.host = QStringLiteral("127.0.0.1");
        p.tcp_port = free_closed_port();
        p.com_port = port_name;
        p.timeout_ms = 300;
        int followed = 0;
        w._after_connect_action = [&] { ++followed; };
        connect_and_wait(w, p, false);
        QVERIFY(!w.client());
        QCOMPARE(warnings.texts().size(), 1);
        QVERIFY2(warnings.texts()[0].contains(expect), qPrintable(warnings.texts()[0]));
        MainWindow fresh;
        QCOMPARE(w.connect_btn->text(), fresh.connect_btn->text());
        QCOMPARE(w.connect_btn->styleSheet(), fresh.connect_btn->styleSheet());
        QVERIFY(!w._after_connect_action);

        // A later good connect does not run the dropped follow-up.
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        connect_and_wait(w, peer.params());
        QTest::qWait(50);
        QCOMPARE(followed, 0);
    }

    // The link is named as typed in the connect failure: an IPv6 zone or a
    // "%1" in a serial port is never filled with the port or the baud rate.
    void connect_failure_names_the_link_as_typed_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("place");  // host or serial port
        QTest::addColumn<QString>("desc");   // "<port>" stands for the closed TCP port
        QTest::newRow("tcp host with a zone") << MODE_MODBUS_TCP() << "fe80::1%2" << "Modbus TCP fe80::1%2:<port>";
        QTest::newRow("rtu over tcp host with a zone") << MODE_SOCKET_TELNET() << "fe80::1%1"
                                                       << "RTU over TCP fe80::1%1:<port>";
        QTest::newRow("serial port holding %1") << MODE_RTU_SERIAL() << "/dev/orlune-%1-none"
                                                << "/dev/orlune-%1-none, 19200 baud, 8N1";
        QTest::newRow("serial port holding %3 and %2") << MODE_RTU_SERIAL() << "/dev/orlune-%3%2"
                                                       << "/dev/orlune-%3%2, 19200 baud, 8N1";
    }
    void connect_failure_names_the_link_as_typed()
    {
        QFETCH(QString, mode);
        QFETCH(QString, place);
        QFETCH(QString, desc);
        MainWindow w;
        Warnings warnings;
        ConnectionParams p;
        p.mode = mode;
        p.tcp_port = free_closed_port();
        (mode == MODE_RTU_SERIAL() ? p.com_port : p.host) = place;
        p.baudrate = 19200;
        p.parity_index = 0;
        p.timeout_ms = 300;
        w.current_parity_index = p.parity_index;
        connect_and_wait(w, p, false);
        QCOMPARE(warnings.texts().size(), 1);
        const QString expected = QStringLiteral("Could not connect to ")
                                 + QString(desc).replace(QStringLiteral("<port>"), QString::number(p.tcp_port))
                                 + QStringLiteral(".\n\n");
        QVERIFY2(warnings.texts()[0].startsWith(expected), qPrintable(warnings.texts()[0]));
    }

    // A serial port reached under a name holding "%1": the link's name and
    // the device line built on it keep the name as typed.
    void serial_port_named_with_a_percent_sign()
    {
        QModbusDataUnitMap map;
        map.insert(QModbusDataUnit::HoldingRegisters, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 200));
        map.insert(QModbusDataUnit::InputRegisters, QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1100));
        orlune::test::SerialServerOnPty pty;
        if (!pty.start(1, map))
            QSKIP(qPrintable(pty.skip_reason()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString port = dir.filePath(QStringLiteral("tty%1 %2"));
        QVERIFY(QFile::link(pty.client_port, port));
        ConnectionParams p;
        p.mode = MODE_RTU_SERIAL();
        p.com_port = port;
        p.baudrate = 19200;
        p.parity_index = 0;
        p.timeout_ms = 300;
        p.request_gap_ms = 0;
        p.poll_ms = 50;
        MainWindow w;
        w.current_parity_index = p.parity_index;
        Warnings warnings;
        connect_and_wait(w, p);
        QVERIFY2(warnings.texts().isEmpty(), qPrintable(warnings.texts().join('|')));
        const QString desc = port + QStringLiteral(", 19200 baud, 8N1");
        QCOMPARE(w._conn_desc, desc);
        QVERIFY2(w.device_info_label->text().contains(desc), qPrintable(w.device_info_label->text()));

        const int unit = w.device_id_spin->value();
        const QString module = QStringLiteral("Bench module");
        QVERIFY(orlune::test::read_device_line_and_wait(w, unit, module));
        const QString identified = w.device_info_label->text();
        QVERIFY2(identified.startsWith(QStringLiteral("%1\n%2 (unit %3)\n").arg(desc, module, QString::number(unit))),
                 qPrintable(identified));

        // Another address: the module stays on the line but no longer answers.
        pty.run([](QModbusRtuSerialServer *server) { server->setServerAddress(99); });
        QVERIFY(orlune::test::read_device_line_and_wait(w, unit, module));
        QCOMPARE(w.device_info_label->text(), QStringLiteral("%1 | %2 at unit %3: no identification answer")
                                                  .arg(desc, module, QString::number(unit)));
    }

    void second_connect_while_busy_is_ignored()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        w._connect_with_params(peer.params());
        ConnectionParams other = peer.params();
        other.tcp_port = free_closed_port();
        w._connect_with_params(other);  // ignored: the first is still running
        QVERIFY(QTest::qWaitFor([&] { return !w._connect_busy; }, 5000));
        QVERIFY(w.connected);
        QVERIFY(w._conn_desc.endsWith(QString::number(peer.dev.port())));
        QTest::qWait(100);
        QVERIFY(w.connected);
    }

    // A deferred connect after a failed refresh runs while the old link is
    // still installed; the old link must let go before the new one opens.
    void a_new_connect_releases_the_link_it_replaces()
    {
        SerialPeer peer;
        if (peer.start().isEmpty())
            QSKIP("socat is not installed or the pseudo-terminal pair did not come up");
        MainWindow w;
        Warnings warnings;
        connect_and_wait(w, peer.params());
        auto old = std::dynamic_pointer_cast<CountingModbusClient>(w.client());
        connect_and_wait(w, peer.params());
        QVERIFY2(warnings.texts().isEmpty(), qPrintable(warnings.texts().join('|')));
        QVERIFY(!old->inner()->is_connected());
        QVERIFY(w.client() != std::static_pointer_cast<ModbusClient>(old));
        QVERIFY(w.client()->read_holding_registers(100, 1, 1).is_ok());
    }

    void serial_link_takes_the_request_timeout_after_connecting_data()
    {
        QTest::addColumn<int>("timeout_ms");
        QTest::newRow("5000 ms") << 5000;
        QTest::newRow("300 ms") << 300;
    }
    void serial_link_takes_the_request_timeout_after_connecting()
    {
        QFETCH(int, timeout_ms);
        SerialPeer peer;
        if (peer.start().isEmpty())
            QSKIP("socat is not installed or the pseudo-terminal pair did not come up");
        ConnectionParams p = peer.params();
        p.timeout_ms = timeout_ms;
        MainWindow w;
        connect_and_wait(w, p);
        QCOMPARE(w.client()->timeout_s(), timeout_ms / 1000.0);
        QVERIFY(w._conn_desc.contains(peer.client_port));
        QVERIFY(w.client()->read_holding_registers(100, 1, 1).is_ok());
        w.disconnect_client();
        QVERIFY(!w.connected);
    }

    void serial_frame_the_port_cannot_run_fails_the_connect()
    {
        SerialPeer peer;
        if (peer.start().isEmpty())
            QSKIP("socat is not installed or the pseudo-terminal pair did not come up");
        ConnectionParams p = peer.params();
        p.parity_index = 1;  // 8E1: a pseudo-terminal has no parity bit
        MainWindow w;
        w.current_parity_index = p.parity_index;  // as an accepted connection dialog leaves it
        Warnings warnings;
        connect_and_wait(w, p, false);
        QVERIFY(!w.client());
        QCOMPARE(warnings.texts().size(), 1);
        QVERIFY2(warnings.texts()[0].contains(QStringLiteral("Cannot set parity E on ") + peer.client_port),
                 qPrintable(warnings.texts()[0]));
        // The same pair at a frame it runs still connects and answers.
        w.current_parity_index = 0;
        connect_and_wait(w, peer.params());
        QVERIFY(w.client()->read_holding_registers(100, 1, 1).is_ok());
        w.disconnect_client();
    }

    void quick_connect_runs_its_follow_up_once()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        Warnings warnings;
        ConnectionParams p = peer.params();
        p.unit_id = 1;
        p.parity_index = 3;
        w._last_conn_prefs = prefs_for(p);
        w.device_id_spin->setValue(9);
        int followed = 0;
        w._quick_connect_with_followup([&] { ++followed; }, QString());
        QCOMPARE(w.current_mode, MODE_MODBUS_TCP());
        QCOMPARE(w.device_id_spin->value(), 1);
        QCOMPARE(w.current_parity_index, 3);
        QVERIFY(QTest::qWaitFor([&] { return followed > 0; }, 5000));
        QVERIFY(w.connected);
        QTest::qWait(100);
        QCOMPARE(followed, 1);
        QVERIFY(warnings.texts().isEmpty());

        // Already connected: the follow-up runs at once, without a new connect.
        const ModbusClientPtr before = w.client();
        w._quick_connect_with_followup([&] { ++followed; }, QString());
        QCOMPARE(followed, 2);
        QCOMPARE(w.client(), before);
    }

    void quick_connect_without_usable_settings_warns_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expect");
        QTest::newRow("nothing stored") << "{}" << "F2";
        QTest::newRow("no host") << R"({"mode": "modbus_tcp", "host": "", "tcp_port": 502, "unit_id": 1})"
                                 << "host";
        QTest::newRow("no serial port") << R"({"mode": "rtu_serial", "serial_port": "", "baud": 19200, "unit_id": 1})"
                                        << "serial port";
    }
    void quick_connect_without_usable_settings_warns()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expect);
        MainWindow w;
        Warnings warnings;
        w._last_conn_prefs = UserPrefs::parse(stored.toStdString());
        int followed = 0;
        w._quick_connect_with_followup([&] { ++followed; }, QString());
        QVERIFY(!w._connect_busy);
        QCOMPARE(warnings.texts().size(), 1);
        QVERIFY2(warnings.texts()[0].contains(expect, Qt::CaseInsensitive), qPrintable(warnings.texts()[0]));
        QTest::qWait(50);
        QCOMPARE(followed, 0);
        QVERIFY(!w._after_connect_action);
    }

    void connect_asked_for_during_a_refresh_waits_for_its_end()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        Warnings warnings;
        w._last_conn_prefs = prefs_for(peer.params());
        w._do_refresh_reconnect();  // no link: its completion is queued
        QVERIFY(w._refresh_busy);
        int followed = 0;
        w._quick_connect_with_followup([&] { ++followed; }, QStringLiteral("then the test station"));
        QVERIFY(!w._connect_busy);
        QVERIFY(w._refresh_cancel_requested);
        QVERIFY(w._after_refresh_cancel_action);
        QVERIFY(w._comm_status_label->text().contains("then the test station"));
        QVERIFY(w._comm_banner->styleSheet().contains("#fff7e0"));
        QVERIFY(QTest::qWaitFor([&] { return followed == 1; }, 5000));
        QVERIFY(w.connected);
        QVERIFY(!w._refresh_busy);
        QVERIFY(!w._refresh_cancel_requested);
        QTest::qWait(50);
        QCOMPARE(followed, 1);
    }

    void dialog_connects_saves_and_a_second_press_disconnects()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::RtuOverTcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        Warnings warnings;

        // Cancel: nothing stored, nothing connected.
        const std::string before = w._last_conn_prefs.dump();
        on_dialog([](ConnectionSetupDialog *dlg) { dlg->reject(); });
        w.open_connection_setup();
        QCOMPARE(w._last_conn_prefs.dump(), before);
        QVERIFY(!w._connect_busy && !w.connected);
        QVERIFY(!QFile::exists(get_config_file()));

        on_dialog([&](ConnectionSetupDialog *dlg) {
            dlg->mode_combo->setCurrentIndex(dlg->mode_combo->findData(MODE_SOCKET_TELNET()));
            dlg->ip_edit->setText(QStringLiteral("127.0.0.1"));
            dlg->port_spin->setValue(peer.dev.port());
            dlg->device_id_spin->setValue(1);
            dlg->timeout_spin->setValue(400);
            dlg->keep_panel_connected_check->setChecked(true);
            dlg->btn_connect->click();
        });
        w.open_connection_setup();
        QCOMPARE(w.current_mode, MODE_SOCKET_TELNET());
        QCOMPARE(int(w._last_conn_prefs.size()), 12);
        QCOMPARE(w._last_conn_prefs.at("tcp_port").get<int>(), int(peer.dev.port()));
        QCOMPARE(w._last_conn_prefs.at("keep_panel_connected").get<bool>(), true);
        QFile saved(get_config_file());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains(QByteArray::number(peer.dev.port())));
        QVERIFY(QTest::qWaitFor([&] { return w.connected; }, 5000));
        QVERIFY(w.client()->read_holding_registers(100, 1, 1).is_ok());
        QCOMPARE(w.client()->timeout_s(), 0.4);

        // On a healthy link the same command closes it, with no dialog.
        bool dialog_seen = false;
        on_dialog([](ConnectionSetupDialog *dlg) { dlg->reject(); }, &dialog_seen);
        w.open_connection_setup();
        QVERIFY(!w.connected);
        QTest::qWait(100);
        QVERIFY(!dialog_seen);
        QVERIFY(warnings.texts().isEmpty());
    }

    void threshold_path_for_reports_without_the_flag()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        TestPanel *panel = activate_panel(w, unlisted_module_name(), 200);

        w._on_panel_comm_lost(QStringLiteral("first"), panel);  // flag down: counts, no loss
        QCOMPARE(w._comm_fail_count, 1);
        QVERIFY(!w._comm_lost_state);
        QVERIFY(panel->is_polling());
        QVERIFY(w._comm_status_label->text().contains("first"));
        QVERIFY(!w._comm_status_label->text().contains("TX"));  // counters reset before the error banner
        w._on_panel_comm_lost(QString(), panel);
        QVERIFY(w._comm_lost_state);
        QVERIFY(!panel->is_polling());
        QVERIFY(w._auto_refresh_timer->isActive());
        QVERIFY(!w._comm_status_label->text().isEmpty());

        // A report of another panel changes nothing.
        TestPanel other;
        w._mark_comm_ok();
        w._on_panel_comm_lost(QStringLiteral("other"), &other);
        QCOMPARE(w._comm_fail_count, 0);

        // Within 2 s of the last declared loss the threshold declares none.
        w._on_panel_comm_lost(QString(), panel);
        w._on_panel_comm_lost(QString(), panel);
        QCOMPARE(w._comm_fail_count, 2);
        QVERIFY(!w._comm_lost_state);
        w._last_comm_popup_ts -= 2.5;
        w._on_panel_comm_lost(QString(), panel);
        QVERIFY(w._comm_lost_state);
    }

    void first_report_of_a_listed_module_is_passed_over()
    {
        MainWindow w;
        TestPanel panel;
        w._set_active_panel(&panel, 1, 200, listed_module_name());
        w._on_panel_comm_lost(QStringLiteral("x"), &panel);
        QCOMPARE(w._comm_fail_count, 0);
        QVERIFY(w._comm_status_label->text().isEmpty());
        w._on_panel_comm_lost(QStringLiteral("x"), &panel);
        QCOMPARE(w._comm_fail_count, 1);
        // Activated again: the exemption applies again.
        w._set_active_panel(&panel, 1, 200, listed_module_name());
        w._on_panel_comm_lost(QStringLiteral("x"), &panel);
        QCOMPARE(w._comm_fail_count, 0);
    }

    void test_station_loss_keeps_it_polling()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        TestPanel *panel = activate_panel(w, test_station_entry().display_name, 200);
        w._on_panel_comm_lost(QString(), panel);
        QVERIFY(w._comm_lost_state);
        QVERIFY(panel->is_polling());
        QVERIFY(!panel->calls.contains("stop"));
        QVERIFY(w._auto_refresh_timer->isActive());
        // The device line tells the loss at once, as for every panel.
        const QString info = w.device_info_label->text();
        QVERIFY2(info.startsWith(QStringLiteral("Link lost")) && info.contains(QStringLiteral("reconnects automatically")),
                 qPrintable(info));
    }

    // The test station's every report finds the loss declared: an answer
    // it could not use (a refusal, an invalid answer) still gets the one
    // reconnect a refused poll gets, and the same answer after that
    // reconnect is kept, with Reconnect offered and nothing re-opened; a
    // silence arms the automatic reconnect each time. The device line is
    // left alone for an answer and tells a silence as the loss.
    void test_station_answer_gets_one_reconnect_data()
    {
        QTest::addColumn<CommFailureKind>("kind");
        QTest::addColumn<bool>("kept");
        QTest::newRow("an invalid answer") << CommFailureKind::InvalidAnswer << true;
        QTest::newRow("a refusal") << CommFailureKind::Refusal << true;
        QTest::newRow("a silence") << CommFailureKind::Silence << false;
    }
    void test_station_answer_gets_one_reconnect()
    {
        QFETCH(CommFailureKind, kind);
        QFETCH(bool, kept);
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        auto *panel = new KindPanel;
        panel->kind = kind;
        w.stack->addWidget(panel);
        w.panels.insert(QStringLiteral("test"), panel);
        w.stack->setCurrentWidget(panel);
        w._set_active_panel(panel, w.device_id_spin->value(), 200, test_station_entry().display_name);
        panel->attach_client(w.client(), w.device_id_spin->value(), w.current_mode, 200);
        w._hook_panel_comm_lost(panel);
        const QString info = w.device_info_label->text();
        const QString msg = QStringLiteral("Read failed: Reply has the wrong number of registers");
        const int attempts = w._refresh_attempts;

        w._on_panel_comm_lost(msg, panel);
        QVERIFY(w._comm_lost_state);
        QVERIFY(w._auto_refresh_timer->isActive());
        if (kept)
            QCOMPARE(w.device_info_label->text(), info);
        else
            QVERIFY2(w.device_info_label->text().startsWith(QStringLiteral("Link lost")),
                     qPrintable(w.device_info_label->text()));
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts == attempts + 1 && !w._reconnect_running(), 15000);
        QVERIFY(!w._comm_lost_state);

        // The same answer after that reconnect (which wrote the device line
        // anew, as every reconnect does).
        const QString info_after = w.device_info_label->text();
        w._on_panel_comm_lost(msg, panel);
        QCOMPARE(w._refusal_kept, kept);
        QCOMPARE(w._auto_refresh_timer->isActive(), !kept);
        if (kept)
            QCOMPARE(w.device_info_label->text(), info_after);
        else
            QVERIFY2(w.device_info_label->text().startsWith(QStringLiteral("Link lost")),
                     qPrintable(w.device_info_label->text()));
        QVERIFY(!w.refresh_btn->isHidden());
        if (kept) {
            QVERIFY2(w._comm_status_label->text().startsWith(msg), qPrintable(w._comm_status_label->text()));
            // Further reports re-open nothing.
            w._on_panel_comm_lost(msg, panel);
            QVERIFY(!w._auto_refresh_timer->isActive());
            QCOMPARE(w._refresh_attempts, attempts + 1);
        } else {
            QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication lost")),
                     qPrintable(w._comm_status_label->text()));
        }
    }

    void ok_signal_resumes_a_stopped_panel()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        TestPanel *panel = activate_panel(w, unlisted_module_name());
        peer.set_silent(true);
        QVERIFY(QTest::qWaitFor([&] { return w._comm_lost_state; }, 5000));
        QVERIFY(!panel->is_polling());

        // An ok signal from another panel is ignored.
        TestPanel other;
        w._hook_panel_comm_lost(&other);
        Q_EMIT other.comm_ok();
        QVERIFY(w._comm_lost_state);

        peer.set_silent(false);
        panel->poll_once();  // answered: the panel lowers its flag and says so
        QVERIFY(!w._comm_lost_state);
        QVERIFY(panel->is_polling());
        QCOMPARE(panel->calls.last(), QStringLiteral("refresh"));
        QCOMPARE(panel->mode(), MODE_MODBUS_TCP());
        QVERIFY(!w._auto_refresh_timer->isActive());
        QVERIFY(w.refresh_btn->isHidden());
        const int polls = panel->good_polls();
        QVERIFY(QTest::qWaitFor([&] { return panel->good_polls() > polls + 2; }, 3000));
    }

    // Every module's panel, stopped by a declared loss, comes back on its own
    // ok report. Its refresh reports ok once more before its poll timer runs;
    // that report ends the loss and starts no resume of its own (which would
    // refresh, report and resume again until the stack runs out).
    void each_panel_resumes_once_on_its_ok_report_data()
    {
        QTest::addColumn<QString>("key");
        for (const auto &e : MODULE_REGISTRY())
            if (e.uid >= 0)
                QTest::newRow(qPrintable(e.key)) << e.key;
    }
    void each_panel_resumes_once_on_its_ok_report()
    {
        QFETCH(QString, key);
        orlune::test::RecordedBoxes boxes;
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        HostPanel *panel = show_attached(w, key, 60000);
        QVERIFY(panel);
        QVERIFY(!panel->comm_down());

        w._comm_lost_state = true;
        w._stop_panel_polling(panel);
        QVERIFY(!panel->is_polling());
        int refreshes = 0;
        QObject counting;
        connect(panel, &HostPanel::comm_ok, &counting, [&refreshes] { ++refreshes; });
        Q_EMIT panel->comm_ok();
        QVERIFY(!w._comm_lost_state);
        QVERIFY(panel->is_polling());
        // The report sent here and the one of the single refresh.
        QVERIFY2(refreshes <= 2, qPrintable(QString::number(refreshes)));
    }

    // The ok report after a loss resumes the polls of a panel that still
    // holds its client and a running worker, and reads nothing else again:
    // a module that refuses one of its configuration reads would otherwise
    // be asked it again at each report. A panel that lost its client is
    // attached afresh by a refresh, which reads its configuration. With the
    // settings dialog open (whose answer ended the outage) the polls it
    // holds keep resting until it closes, and nothing is read again either.
    // The rows are the modules whose configuration reads are holding
    // registers and whose polls are not.
    void ok_report_resumes_without_reading_again_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("client_lost");
        QTest::addColumn<bool>("settings_open");
        for (const char *key : {"4ch_10v", "uio444_20ma", "12di12do"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 with its worker").arg(QLatin1String(key))))
                << QString::fromLatin1(key) << false << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 without its client").arg(QLatin1String(key))))
                << QString::fromLatin1(key) << true << false;
        }
        for (const char *key : {"4ch_20ma", "12di12do"})
            QTest::newRow(qPrintable(QStringLiteral("%1 with its settings dialog open").arg(QLatin1String(key))))
                << QString::fromLatin1(key) << false << true;
    }
    void ok_report_resumes_without_reading_again()
    {
        QFETCH(QString, key);
        QFETCH(bool, client_lost);
        QFETCH(bool, settings_open);
        orlune::test::RecordedBoxes boxes;
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        HostPanel *panel = show_attached(w, key, 250);
        QVERIFY(panel);
        // The attach's own reads are over once the polls run alone.
        std::atomic<int> holding_reads{0};
        std::atomic<int> requests{0};
        // Holding registers from 800 hold the inputs' details, read on
        // their own timer; below them lie the blocks read on request (but
        // the settings dialog's once-a-second read of the address alone).
        peer.dev.set_request_count_hook([&](int function, int address, int count) {
            ++requests;
            if (function == 3 && address < 800 && !(address == 100 && count == 1))
                ++holding_reads;
        });
        QTRY_VERIFY_WITH_TIMEOUT(requests.load() > 4, 5000);
        QVERIFY(panel->holds_live_worker());
        QPointer<BaudParityDialog> dlg;
        if (settings_open) {
            auto *base = qobject_cast<PanelStatusBase *>(panel);
            QVERIFY(base);
            dlg = base->_show_baud_parity_dialog();
            QVERIFY(dlg);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->address_edit->text().isEmpty(), 5000);
        }

        w._comm_lost_state = true;
        w._stop_panel_polling(panel);
        if (client_lost)
            panel->forget_client();
        QVERIFY(!panel->is_polling());
        // A poll already under way has been answered and its result shown.
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        holding_reads = 0;
        requests = 0;
        Q_EMIT panel->comm_ok();
        QVERIFY(!w._comm_lost_state);
        QCOMPARE(panel->is_polling(), !settings_open);
        // Long enough for the reads a refresh would make.
        QTRY_VERIFY_WITH_TIMEOUT(requests.load() > (settings_open ? 2 : 8), 8000);
        if (client_lost)
            QTRY_VERIFY_WITH_TIMEOUT(holding_reads.load() > 0, 5000);
        else
            QCOMPARE(holding_reads.load(), 0);
        if (dlg) {
            QVERIFY(!panel->is_polling());
            dlg->reject();
            QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 3000);
        }
        peer.dev.set_request_count_hook({});
    }

    void silent_module_is_reported_as_no_answer()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        ConnectionParams p = peer.params();
        p.timeout_ms = 600;
        connect_and_wait(w, p);
        // The pings alone (3 x 0.6 s after a 1 s settle) outlast this guard time;
        // the guard must stretch to the work rather than cut it off.
        w._refresh_guard_ms = 2000;
        TestPanel *panel = activate_panel(w, unlisted_module_name());
        const ModbusClientPtr client = w.client();
        peer.set_silent(true);
        w._on_refresh_clicked();
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 15000));
        const QString banner = w._comm_status_label->text();
        QVERIFY2(banner.contains("did not answer") && banner.contains("3"), qPrintable(banner));
        QVERIFY(w._comm_lost_state);
        QVERIFY(w.connected);
        QCOMPARE(w.client(), client);  // the re-opened client stays
        QVERIFY(panel->client() == nullptr);  // soft-detached, still on screen
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(panel));
        QVERIFY(w._auto_refresh_timer->isActive());
        QVERIFY(w.refresh_btn->isEnabled());
    }

    // The reconnect says what failed: the link itself in the words the
    // connect dialog uses, or the unit that did not answer on a good link.
    // (A unit that answers the probe, only not with the register, is found:
    // test_reconnect_scan.) `info_says`: the device line's reason.
    void reconnect_names_what_failed_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QString>("never_says");
        QTest::addColumn<QString>("info_says");
        QTest::newRow("nothing listening any more")
            << "gone" << QStringList{"Reconnect failed", "Could not connect to", "Connection refused"}
            << "did not answer" << "Connection refused";
        QTest::newRow("the unit keeps quiet") << "silent" << QStringList{"did not answer after 3 attempts"}
                                              << "Could not connect" << "Unit 1 did not answer (3 attempts).";
        // Each probe's first read draws an answer to another read (one word
        // too many), then silence: the answer is named, no lone silence.
        QTest::newRow("one answer not valid, then quiet")
            << "invalid, then silent"
            << QStringList{"Answer not valid", "gave no valid answer", "after 3 attempts", "1 answer not valid",
                           "wrong number of registers", "then no answer"}
            << "did not answer" << "Unit 1 gave no valid answer (3 attempts): 1 answer not valid (";
    }
    void reconnect_names_what_failed()
    {
        QFETCH(QString, device);
        QFETCH(QStringList, says);
        QFETCH(QString, never_says);
        QFETCH(QString, info_says);
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        TestPanel *panel = activate_panel(w, unlisted_module_name());
        QVERIFY(QTest::qWaitFor([&] { return panel->good_polls() >= 1; }, 3000));
        // A panel the window keeps, let go of: its dialogs may still be open.
        auto *kept = new TestPanel;
        w.stack->addWidget(kept);
        w.panels.insert(QStringLiteral("kept"), kept);
        const ViewsHeard heard = hear_link_views(w, panel);
        const ViewsHeard kept_heard = hear_link_views(w, kept);
        if (device == "gone")
            peer.dev.stop();  // the port is closed: a connect is refused
        else
            peer.set_silent(true);
        // The loss, and the panels' word of the window counting it.
        QVERIFY(QTest::qWaitFor(
            [&] { return w._comm_lost_state && !heard->isEmpty() && heard->last().view.counts_lost; }, 5000));
        const int attempts = w._refresh_attempts;
        if (device == "invalid, then silent") {
            // The first request of each reconnect (a second or more after
            // the one before) draws the long answer, the rest nothing. The
            // hook runs in the device's thread alone.
            auto last = std::make_shared<QElapsedTimer>();
            LoopbackDevice *dev = &peer.dev;
            peer.dev.set_request_hook([last, dev](int, int) {
                const bool answer = !last->isValid() || last->elapsed() > 1000;
                last->start();
                dev->set_long_reply(answer);
                dev->set_silent(!answer);
            });
        }

        const qsizetype before = heard->size();
        w._on_refresh_clicked();
        QCOMPARE(heard->size(), before + 1);
        QVERIFY(heard->last().view.reopening);
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 15000));
        // The end, failed: the link still held, the panel kept without it,
        // the automatic reconnect armed again. The kept panel heard the same.
        QCOMPARE(heard->size(), before + 2);
        QVERIFY(!heard->last().view.reopening && heard->last().view.holds_link && heard->last().view.auto_reconnect);
        QVERIFY(!heard->last().attached);
        QCOMPARE(kept_heard->size(), heard->size());
        QVERIFY(!kept_heard->last().view.reopening && kept_heard->last().view.auto_reconnect);
        const QString banner = w._comm_status_label->text();
        const QString info = w.device_info_label->text();
        for (const QString &part : says)
            QVERIFY2(banner.contains(part), qPrintable(banner));
        QVERIFY2(!banner.contains(never_says), qPrintable(banner));
        QVERIFY2(info.contains(w._conn_desc), qPrintable(info));
        QVERIFY2(!info.contains(never_says), qPrintable(info));
        QVERIFY2(info.contains(info_says), qPrintable(info));
        // Either way the link counts as lost and the retry is armed.
        QVERIFY(w._comm_lost_state);
        QVERIFY(w._auto_refresh_timer->isActive());
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(panel));
        // The retry says the same, at its pace.
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts == attempts + 2 && !w._reconnect_running(), 20000);
        QVERIFY2(w.device_info_label->text().contains(info_says), qPrintable(w.device_info_label->text()));
        QVERIFY(w._auto_refresh_timer->isActive());
    }

    // A scan on a link that is down names the link, not the unit id and the
    // wiring; a unit that keeps quiet on a good link still points there. The
    // link line says what the window's state is (the window still holds the
    // link, beside "Disconnect"), in the words every line of the link uses;
    // so does the page of a link that was open and ended. (The window does
    // not reconnect by itself here: a scan pressed while an automatic
    // reconnect is due waits for it.) `then`: F5 follows, the device back
    // ("back": the scan's notice and page give way under the good banner)
    // or still gone ("down": while the reconnect runs the page and the
    // device line say the link is being re-opened, never the greyed
    // Reconnect; once it has failed they name F5 and Reconnect again).
    void scan_names_a_link_that_is_down_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("label_says");
        QTest::addColumn<QString>("page_says");
        QTest::addColumn<QString>("line_starts");  // empty: no words of a lost link
        QTest::addColumn<QString>("then");
        const LinkWords lost = link_state_words(LinkState::Lost);
        // The lost link's line stays what the failed reconnect said.
        QTest::newRow("after a reconnect was refused") << "refused" << "No link: Connection refused"
                                                       << "Could not connect to"
                                                       << "Reconnect failed: Could not connect to" << "back";
        // No panel noticed the loss: the scan says the window's state.
        QTest::newRow("right after the link dropped")
            << "dropped" << lost.title << lost.text << QStringLiteral("Communication lost: %1").arg(lost.text) << "";
        QTest::newRow("right after the link dropped, F5 brings it back")
            << "dropped" << lost.title << lost.text << QStringLiteral("Communication lost: %1").arg(lost.text)
            << "back";
        QTest::newRow("right after the link dropped, F5 while it stays down")
            << "dropped" << lost.title << lost.text << QStringLiteral("Communication lost: %1").arg(lost.text)
            << "down";
        QTest::newRow("the unit keeps quiet") << "silent" << "No known module answered at unit 1"
                                              << "Check the unit id, the wiring" << "" << "";
    }
    void scan_names_a_link_that_is_down()
    {
        QFETCH(QString, case_);
        QFETCH(QString, label_says);
        QFETCH(QString, page_says);
        QFETCH(QString, line_starts);
        QFETCH(QString, then);
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        const quint16 port = peer.dev.port();
        MainWindow w;
        ConnectionParams p = peer.params();
        p.keep_panel_connected = false;
        connect_and_wait(w, p);
        if (case_ == "silent") {
            peer.set_silent(true);
        } else {
            peer.dev.stop();
            QVERIFY(QTest::qWaitFor([&] { return !w.client()->is_connected(); }, 5000));
        }
        if (case_ == "refused") {
            w._on_refresh_clicked();
            QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
            QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 15000));
            QVERIFY(w.connected);  // the re-opened client stays, as after any failed reconnect
        }
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        const QString label = w.detected_module_label->text();
        const QString page = w.welcome_page->text();
        QVERIFY2(label.contains(label_says), qPrintable(label));
        QVERIFY2(page.contains(page_says), qPrintable(page));
        if (case_ != "silent") {
            QVERIFY2(!page.contains("unit id"), qPrintable(page));
            QVERIFY2(page.contains(w._conn_desc), qPrintable(page));
        }
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
        const QString line = w._comm_status_label->text();
        QCOMPARE(w.connect_btn->text(), QStringLiteral("Disconnect  (F2)"));
        if (!line_starts.isEmpty()) {
            // Lost, with Reconnect beside it: nothing reconnects by itself.
            QVERIFY2(line.startsWith(line_starts), qPrintable(line));
            QVERIFY(!w.refresh_btn->isHidden());
            QVERIFY(w.refresh_btn->isEnabled());
            QVERIFY(!w._auto_refresh_timer->isActive());
        } else {
            QVERIFY2(!line.startsWith(QStringLiteral("Communication lost")), qPrintable(line));
        }
        for (const QString &shown : {line, label, page, w.device_info_label->text()})
            QVERIFY2(!shown.contains(QStringLiteral("Not connected")), qPrintable(shown));
        if (then.isEmpty())
            return;
        if (then == "back")
            QVERIFY(peer.dev.start(port));
        Q_EMIT w.f5_shortcut->activated();
        QVERIFY(w._reconnect_running());
        // Reconnect is greyed and F5 does nothing until the reconnect ends:
        // no line names them meanwhile.
        QVERIFY(!w.refresh_btn->isEnabled());
        const auto reopening_said = [&w, case_] {
            const QString info = w.device_info_label->text();
            QVERIFY2(info.contains(QStringLiteral("re-opening the link now")) && !info.contains(QStringLiteral("F5")) &&
                         !info.contains(QStringLiteral("Reconnect ")),
                     qPrintable(info));
            // The page of the link that ended follows; the page of a link
            // that could not be opened names no control.
            const QString page_now = w.welcome_page->text();
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
            QVERIFY2(!page_now.contains(QStringLiteral("F5")), qPrintable(page_now));
            if (case_ == "dropped")
                QVERIFY2(page_now.contains(QStringLiteral("re-opening the link now")), qPrintable(page_now));
        };
        reopening_said();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
        reopening_said();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running(); }, 15000));
        if (then == "back") {
            QVERIFY(w.client()->is_connected());
            QVERIFY(!w._comm_lost_state);
            QVERIFY2(!w.detected_module_label->text().contains("No link") &&
                         w.detected_module_label->text() != link_state_words(LinkState::Lost).title,
                     qPrintable(w.detected_module_label->text()));
            QCOMPARE(w.welcome_page->text(), w._default_welcome_text);
            QVERIFY2(!says_link_state(w.device_info_label->text()) &&
                         !w.device_info_label->text().contains(QStringLiteral("Reconnecting")),
                     qPrintable(w.device_info_label->text()));
            return;
        }
        // The reconnect has ended without the link: F5 and Reconnect work
        // again, and the device line gives the reconnect's reason in place of
        // the re-opening words.
        QVERIFY(w._comm_lost_state);
        QVERIFY(w.refresh_btn->isEnabled() && !w.refresh_btn->isHidden());
        const QString info = w.device_info_label->text();
        QVERIFY2(info.startsWith(w._conn_desc + QStringLiteral(" - ")) && info.contains(QStringLiteral("Connection refused")) &&
                     !info.contains(QStringLiteral("re-opening")),
                 qPrintable(info));
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
        QVERIFY2(w.welcome_page->text().contains(link_state_words(LinkState::Lost).text) &&
                     !w.welcome_page->text().contains(QStringLiteral("re-opening")),
                 qPrintable(w.welcome_page->text()));
    }

    // When the link comes back the device line shows the link and the module
    // again, whoever brings it back: a refresh or the panel's own reads.
    // While it is lost the line says what comes next: the window reconnects
    // by itself (no press asked for: Reconnect greys while each attempt
    // runs), or it waits for the engineer's Reconnect. (A scan that is to
    // find nothing needs a window with no reconnect due: it would wait.)
    // The engineer's F5 starts the reconnects: while each runs the line says
    // the window is re-opening the link (F5 and Reconnect do nothing then);
    // after one that failed it says again what comes next.
    // The window's own lines in each state of its link, against a real
    // 2DI: a loss, a reconnect under way (F5 with the automatic reconnect
    // off, or the automatic one), one that failed, the return, a
    // Disconnect. Each line names only what the window offers and does in
    // that state; the device line says what comes next.
    void window_lines_follow_its_state_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("device_says");
        QTest::newRow("lost, automatic reconnect off") << "lost" << false << "Press F5 or Reconnect";
        QTest::newRow("lost, automatic reconnect on") << "lost" << true << "reconnects automatically";
        QTest::newRow("lost, then Select module, automatic reconnect off")
            << "lost, no module" << false << "Press F5 or Reconnect";
        QTest::newRow("lost, then Select module, automatic reconnect on")
            << "lost, no module" << true << "reconnects automatically";
        QTest::newRow("F5 re-opening, automatic reconnect off") << "re-opening" << false << "re-opening the link now";
        QTest::newRow("automatic reconnect re-opening") << "re-opening" << true << "re-opening the link now";
        QTest::newRow("F5 reconnect failed, automatic reconnect off") << "failed" << false << "did not answer";
        QTest::newRow("automatic reconnect failed") << "failed" << true << "did not answer";
        QTest::newRow("back by F5, automatic reconnect off") << "back" << false << "2DI bench";
        QTest::newRow("back by the automatic reconnect") << "back" << true << "2DI bench";
        QTest::newRow("Disconnect") << "disconnected" << false << "Press F2";
        QTest::newRow("Disconnect after a loss") << "disconnected after a loss" << true << "Press F2";
    }
    void window_lines_follow_its_state()
    {
        QFETCH(QString, state);
        QFETCH(bool, automatic);
        QFETCH(QString, device_says);
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        peer.dev.write_identification(QStringLiteral("2DI bench"), 14, 2, 7, 31);
        MainWindow w;
        ConnectionParams p = peer.params();
        p.keep_panel_connected = automatic;
        connect_and_wait(w, p);
        // The automatic reconnect starts when the test says so.
        w._auto_reconnect_delay_ms = 60000;
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY(w._active_panel);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")), 5000);
        QVERIFY2(lines_that_say_otherwise(w).isEmpty(), qPrintable(lines_that_say_otherwise(w)));
        const auto device_line_says = [&] {
            QVERIFY2(w.device_info_label->text().contains(device_says), qPrintable(w.device_info_label->text()));
            QVERIFY2(lines_that_say_otherwise(w).isEmpty(), qPrintable(lines_that_say_otherwise(w)));
        };
        if (state == "disconnected") {
            w.disconnect_client();
            device_line_says();
            return;
        }
        peer.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
        if (state == "lost") {
            device_line_says();
            return;
        }
        if (state == "lost, no module") {
            // No panel is shown any more; the link is still the lost one.
            w.module_select_combo->setCurrentIndex(0);
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
            QVERIFY(w._comm_lost_state);
            QVERIFY2(w.device_info_label->text().startsWith(QStringLiteral("Link lost")),
                     qPrintable(w.device_info_label->text()));
            device_line_says();
            return;
        }
        if (state == "disconnected after a loss") {
            w.disconnect_client();
            device_line_says();
            return;
        }
        if (state == "back")
            peer.set_silent(false);
        if (automatic) {
            QVERIFY(w._auto_refresh_timer->isActive());
            w._auto_refresh_timer->start(0);
        } else {
            Q_EMIT w.f5_shortcut->activated();
        }
        QTRY_VERIFY_WITH_TIMEOUT(w._reconnect_running(), 3000);
        if (state == "re-opening") {
            device_line_says();
            QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 3000));
            device_line_says();
        }
        QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running(); }, 15000));
        if (state == "back")
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")), 5000);
        if (state != "re-opening")
            device_line_says();
    }

    void device_line_comes_back_with_the_link_data()
    {
        QTest::addColumn<QString>("back_by");
        QTest::addColumn<QString>("shown");  // what the window shows while the link is down
        QTest::addColumn<bool>("automatic");  // the window reconnects by itself
        QTest::newRow("refresh") << "refresh" << "module" << true;
        QTest::newRow("the panel's own reads") << "panel" << "module" << true;
        QTest::newRow("refresh after a failed one") << "second refresh" << "module" << true;
        QTest::newRow("refresh with no module shown") << "second refresh" << "welcome" << true;
        QTest::newRow("refresh after a scan found nothing") << "second refresh" << "failed scan" << false;
        QTest::newRow("refresh, no automatic reconnect") << "refresh" << "module" << false;
        QTest::newRow("the panel's own reads, no automatic reconnect") << "panel" << "module" << false;
        QTest::newRow("refresh after a failed one, no automatic reconnect") << "second refresh" << "module" << false;
    }
    void device_line_comes_back_with_the_link()
    {
        QFETCH(QString, back_by);
        QFETCH(QString, shown);
        QFETCH(bool, automatic);
        const bool module_shown = shown == "module";
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        peer.dev.write_identification(QStringLiteral("2DI bench"), 14, 2, 7, 31);
        MainWindow w;
        ConnectionParams p = peer.params();
        p.keep_panel_connected = automatic;
        connect_and_wait(w, p);
        const QString at_connect = w.device_info_label->text();
        QVERIFY2(at_connect.contains(w._conn_desc), qPrintable(at_connect));
        const QString module = unlisted_module_name();
        TestPanel *panel = activate_panel(w, module);
        QVERIFY(orlune::test::read_device_line_and_wait(w, w.device_id_spin->value(), module));
        const QString with_module = w.device_info_label->text();
        QVERIFY2(with_module.contains(module) && with_module.contains("2DI bench"), qPrintable(with_module));

        peer.set_silent(true);
        QVERIFY(QTest::qWaitFor([&] { return w._comm_lost_state; }, 5000));
        const QString lost_line = w.device_info_label->text();
        QVERIFY2(lost_line.startsWith("Link lost") && lost_line.contains(w._conn_desc), qPrintable(lost_line));
        QCOMPARE(w._auto_refresh_timer->isActive(), automatic);
        if (automatic)
            QVERIFY2(lost_line.contains("reconnects automatically") && !lost_line.contains("Press") &&
                         !lost_line.contains("Reconnect"),
                     qPrintable(lost_line));
        else
            QVERIFY2(lost_line.contains("Press F5 or Reconnect") && !lost_line.contains("automatically"),
                     qPrintable(lost_line));
        if (shown == "welcome")
            w.on_manual_module_selected(0);  // the selector's first entry: the welcome page
        else if (shown == "failed scan")
            w.scan_modules();  // the unit keeps quiet: no module identified
            QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(!w._active_panel, !module_shown);
        const auto reopening_said = [&w] {
            const QString info = w.device_info_label->text();
            QVERIFY2(info.startsWith(QStringLiteral("Reconnecting: %1.").arg(w._conn_desc)) &&
                         info.contains(QStringLiteral("re-opening the link now")) &&
                         !info.contains(QStringLiteral("F5")) && !info.contains(QStringLiteral("automatically")),
                     qPrintable(info));
        };
        auto refresh = [&] {
            Q_EMIT w.f5_shortcut->activated();
            QVERIFY(w._reconnect_running());
            QVERIFY(!w.refresh_btn->isEnabled());
            reopening_said();
            QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
            reopening_said();
            QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 15000));
        };
        if (back_by == "second refresh") {
            refresh();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(w._comm_lost_state);
            const QString failed = w.device_info_label->text();
            QVERIFY2(failed.startsWith(w._conn_desc + QStringLiteral(" - ")) && failed.contains("did not answer") &&
                         !failed.contains(QStringLiteral("re-opening")),
                     qPrintable(failed));
            QCOMPARE(w._auto_refresh_timer->isActive(), automatic);
        }
        peer.set_silent(false);
        if (back_by == "panel") {
            panel->poll_once();  // a read of the panel's comes back and it reports ok
            QVERIFY(!panel->comm_down());
        } else {
            refresh();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(!w._comm_lost_state);
        QCOMPARE(w.device_info_label->text(), module_shown ? with_module : at_connect);
    }

    void disconnect_during_a_refresh_leaves_no_port_open()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        auto counting = std::dynamic_pointer_cast<CountingModbusClient>(w.client());
        int followed = 0;
        w._do_refresh_reconnect();
        w._after_refresh_cancel_action = [&] { ++followed; };
        const int gen = w._refresh_generation;
        QTest::qWait(300);  // the worker has closed the link and waits to re-open it
        w.disconnect_client();
        QCOMPARE(w._refresh_generation, gen + 1);
        QVERIFY(!w._refresh_busy);
        QVERIFY(!w._after_refresh_cancel_action);
        QTest::qWait(2000);  // the worker's completion has come and gone, stale
        QVERIFY(!counting->inner()->is_connected());
        QVERIFY(!w.connected);
        QVERIFY(w._comm_status_label->text().isEmpty());
        QCOMPARE(followed, 0);
    }

    void closing_the_window_during_a_refresh_leaves_no_port_open()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        std::shared_ptr<CountingModbusClient> counting;
        {
            MainWindow w;
            connect_and_wait(w, peer.params());
            counting = std::dynamic_pointer_cast<CountingModbusClient>(w.client());
            w._do_refresh_reconnect();
            QTest::qWait(300);
            w.close();  // the worker's completion will be dropped
            QTest::qWait(1500);
            QVERIFY(!counting->inner()->is_connected());
        }
        QVERIFY(!counting->inner()->is_connected());
    }

    void stale_completion_after_the_guard_keeps_the_current_link()
    {
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow w;
        connect_and_wait(w, peer.params());
        const ModbusClientPtr client = w.client();
        w._do_refresh_reconnect();
        QVERIFY(w._refresh_busy);
        w._on_refresh_guard_timeout();
        QVERIFY(!w._refresh_busy);
        QCOMPARE(w.client(), client);
        QVERIFY(w._comm_status_label->text().contains(connection_mode_label(w.current_mode)));
        QVERIFY(w._comm_lost_state);
        // The abandoned worker re-opens the link and reports late; the late
        // report must not close the link the window holds again.
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_jobs.empty(); }, 5000));
        QVERIFY(w.connected);
        QVERIFY(client->is_connected());
        QVERIFY(client->read_holding_registers(100, 1, 1).is_ok());
        QVERIFY(w.refresh_btn->isEnabled());
    }

    void refresh_click_and_f5_gates()
    {
        MainWindow w;
        // Banner hidden: F5 does nothing.
        Q_EMIT w.f5_shortcut->activated();
        QCOMPARE(w._refresh_attempts, 0);
        w._refresh_busy = true;
        w._on_refresh_clicked();
        QCOMPARE(w._refresh_attempts, 0);
        w._refresh_busy = false;
        w._show_comm_banner(QStringLiteral("t"), QString(), BANNER_LEVEL_ERROR());
        Q_EMIT w.f5_shortcut->activated();
        QCOMPARE(w._refresh_attempts, 1);
        QVERIFY(!w.refresh_btn->isEnabled());
        Q_EMIT w.f5_shortcut->activated();  // disabled while starting
        QCOMPARE(w._refresh_attempts, 1);
        // No link: the refresh reports it and arms nothing.
        QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 5000));
        QVERIFY(!w.connected);
        QVERIFY(!w._auto_refresh_timer->isActive());
        QVERIFY(w._comm_lost_state);
    }

    void auto_refresh_is_armed_only_when_asked_and_connected()
    {
        MainWindow w;
        w._last_conn_prefs["keep_panel_connected"] = true;
        w._start_auto_refresh(5000);
        QVERIFY(!w._auto_refresh_timer->isActive());  // not connected
        w.connected = true;
        w._last_conn_prefs["keep_panel_connected"] = false;
        w._start_auto_refresh(5000);
        QVERIFY(!w._auto_refresh_timer->isActive());
        w._last_conn_prefs["keep_panel_connected"] = true;
        w._start_auto_refresh(5000);
        QVERIFY(w._auto_refresh_timer->isActive());
        QCOMPARE(w._auto_refresh_timer->interval(), 5000);
        w.connected = false;
    }

    void banner_levels_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("details");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("ok, title only") << "ok" << "" << false << "#e7f6ec" << false << "Title";
        QTest::newRow("warn with details") << "warn" << "more" << false << "#fff7e0" << true << "Title: more";
        QTest::newRow("error with counters") << "error" << "" << true << "#fdecea" << true << "Title    TX: 1  RX: 0";
        QTest::newRow("unknown level looks like error") << "bogus" << "" << false << "#fdecea" << true << "Title";
        QTest::newRow("empty level looks like error") << "" << "" << false << "#fdecea" << true << "Title";
    }
    void banner_levels()
    {
        QFETCH(QString, level);
        QFETCH(QString, details);
        QFETCH(bool, counts);
        QFETCH(QString, colour);
        QFETCH(bool, button);
        QFETCH(QString, text);
        MainWindow w;
        if (counts)
            w._on_comm_attempt(w._get_comm_counter_generation());
        w._show_comm_banner(QStringLiteral("Title"), details, level);
        QCOMPARE(w._comm_status_label->text(), text);
        QVERIFY(w._comm_banner->styleSheet().contains(colour));
        QCOMPARE(w.refresh_btn->isVisible(), button);
        QVERIFY(w._comm_banner->isVisible());
        w._clear_comm_banner();
        QVERIFY(w._comm_status_label->text().isEmpty());
        QVERIFY(w.refresh_btn->isHidden());
    }

    void disconnect_resets_the_window_data()
    {
        QTest::addColumn<int>("module_row");
        QTest::newRow("placeholder chosen") << 0;
        QTest::newRow("module chosen") << 2;
    }
    void disconnect_resets_the_window()
    {
        QFETCH(int, module_row);
        LoopbackPeer peer(LoopbackDevice::Framing::Tcp);
        QVERIFY(peer.dev.start());
        MainWindow fresh;
        MainWindow w;
        connect_and_wait(w, peer.params());
        QVERIFY(w.connect_btn->styleSheet() != fresh.connect_btn->styleSheet());
        TestPanel *panel = activate_panel(w, unlisted_module_name());
        w.module_select_combo->blockSignals(true);
        w.module_select_combo->setCurrentIndex(module_row);
        w.module_select_combo->blockSignals(false);
        w.device_list->addItem(QStringLiteral("device"));
        int selections = 0;
        connect(w.device_list.get(), &QListWidget::currentItemChanged, this, [&] { ++selections; });
        auto old_lock = w._modbus_lock;
        w.disconnect_client();
        QVERIFY(w._modbus_lock != old_lock);
        QVERIFY(!w._active_panel);
        QVERIFY(!panel->client());
        QVERIFY(panel->calls.contains("detach"));
        QVERIFY(!panel->is_polling());
        QCOMPARE(w.device_list->count(), 0);
        QCOMPARE(selections, 0);
        QCOMPARE(w.tx_count(), 0);
        if (module_row > 0) {
            QCOMPARE(w.detected_module_label->text(), w.module_select_combo->currentText());
            QVERIFY(w.device_info_label->text() != fresh.device_info_label->text());
        } else {
            QCOMPARE(w.detected_module_label->text(), fresh.detected_module_label->text());
            QCOMPARE(w.device_info_label->text(), fresh.device_info_label->text());
        }
        QCOMPARE(w.connect_btn->text(), fresh.connect_btn->text());
        // Idle again: the look it was built with.
        QCOMPARE(w.connect_btn->styleSheet(), fresh.connect_btn->styleSheet());
        w.disconnect_client();  // harmless when not connected
        QVERIFY(!w.connected);
    }
};

QTEST_MAIN(TestLinkSupervision)
#include "test_link_supervision.moc"
