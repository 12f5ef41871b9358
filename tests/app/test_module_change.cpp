// Which host operations take a panel to another module, through the real
// main window against stand-ins of one module type: what a dialog read or
// the user typed belongs to the module, so the panel's module number moves
// on whenever its next values may come from another device, and stays
// across the host's own refresh of the same link and unit.

#include "module_images.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "app/connection_params.h"
#include "modbus/wire_ledger.h"
#include "panels/meter/panel_dlms.h"
#include "panels/meter/panel_dlms_gateway.h"
#include "panels/meter/panel_dlms_worker.h"
#include "panels/common/host_panel.h"
#include "panels/common/read_fields.h"

#include "panels/analog_out/ao_common_dialogs.h"
#include "panels/analog_out/ao_common_panel.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialogs.h"
#include "tools/panel_test_station.h"

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

using namespace orlune;
using namespace orlune::test;

namespace {

constexpr int UID_2DI = 14;
constexpr int UID_2AO = 11;
constexpr int UID_LOADCELL = 22;

bool load_module(LoopbackDevice &dev, int uid = UID_2DI)
{
    const bench::ModuleImage *image = bench::find_module_image(uid, 0);
    if (!image)
        return false;
    dev.write_identification(QStringLiteral("Loopback module"), uid, 1, 2, 3);
    if (image->setup)
        image->setup(dev, 1);
    return true;
}

constexpr int UID_4AI_10V = 10;

// Near-black pixels of `field` as the window shows it on screen (its
// backing store, not a fresh rendering): typed or read digits; an empty
// field's grey "unknown" has none.
int dark_pixels(QWidget *window, QWidget *field)
{
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    const QRect rect(field->mapTo(window, QPoint(0, 0)), field->size());
    int n = 0;
    for (int y = rect.top() + 3; y < rect.bottom() - 3; ++y)
        for (int x = rect.left() + 3; x < rect.right() - 3; ++x) {
            const QColor c = shown.pixelColor(x, y);
            n += c.red() < 90 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
        }
    return n;
}

// Every empty field but the focused one is painted empty.
bool empty_fields_painted_empty(QWidget *window)
{
    for (QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        if (edit->isVisible() && !edit->hasFocus() && edit->text().isEmpty() && dark_pixels(window, edit) > 0)
            return false;
    }
    return true;
}

ConnectionParams params_for(const LoopbackDevice &dev)
{
    ConnectionParams p;
    p.mode = MODE_MODBUS_TCP();
    p.host = QStringLiteral("127.0.0.1");
    p.tcp_port = dev.port();
    p.unit_id = 1;
    p.timeout_ms = 300;
    p.request_gap_ms = 0;
    p.poll_ms = 100;
    p.keep_panel_connected = true;
    return p;
}

bool connect_to(MainWindow &w, const LoopbackDevice &dev, int timeout_ms = 300)
{
    ConnectionParams p = params_for(dev);
    p.timeout_ms = timeout_ms;
    w._last_conn_prefs = connection_prefs(p, 9);
    w.current_mode = p.mode;
    w.device_id_spin->setValue(p.unit_id);
    w._connect_with_params(p);
    return QTest::qWaitFor([&] { return !w._connect_busy; }, 10000) && w.connected;
}

// A dialog of the panel's own with one field, as every writing dialog keeps
// its fields.
struct FieldDialog {
    explicit FieldDialog(HostPanel *panel) : dialog(new QDialog(panel)), fields(dialog)
    {
        edit = new QLineEdit(dialog);
        fields.add(edit, QStringLiteral("the delay"));
        fields.on_module_change([this] { ++changes; });
        fields.on_module_taken([this] { ++taken; });
    }
    ~FieldDialog() { delete dialog; }
    QDialog *dialog;
    ReadFields fields;
    QLineEdit *edit = nullptr;
    int changes = 0;
    int taken = 0;
};

// The engineer takes a panel: "F12" opens the test station by its key, any
// other text is the registry key of the module chosen in the module list.
// `wait`: returns once the choice's take has ended; else at once, the
// take going on from the window's event loop.
void take_panel(MainWindow &w, const QString &how, bool wait = true)
{
    if (how == QStringLiteral("F12")) {
        Q_EMIT w.f12_shortcut->activated();
    } else {
        const ModuleRegistryEntry *entry = registry_entry(how);
        QVERIFY(entry);
        w.module_select_combo->setCurrentIndex(entry->combo_index);
    }
    if (wait)
        QVERIFY(orlune::test::wait_for_take_end(w));
}

// The panel a choice made with take_panel(…, false) takes, once taken.
HostPanel *taken_panel(MainWindow &w, const QString &how)
{
    const QString key = how == QStringLiteral("F12") ? test_station_entry().key : how;
    if (!QTest::qWaitFor([&] { return w._active_panel && w._active_panel->module_key() == key; }, 15000))
        return nullptr;
    return w._active_panel.data();
}

bool is_test_station(const QString &how)
{
    return how == QStringLiteral("F12") || how == test_station_entry().key;
}

// The test station's Read once, as its button sends it; returns once its
// outcome (data or a fault) has reached the station.
void read_once(HostPanel *panel)
{
    auto *station = qobject_cast<TestStationPanel *>(panel);
    QVERIFY(station);
    station->_read_once();
    QTRY_VERIFY_WITH_TIMEOUT(!station->_single_read_pending, 5000);
}

// The title of a module panel claims the link is up.
bool title_says_online(HostPanel *panel)
{
    auto *p = dynamic_cast<PanelStatusBase *>(panel);
    return p && p->title_label() && p->title_label()->text().contains(QStringLiteral("ONLINE"));
}

// The panel claims the link is up: a module panel's title, the test
// station's status line.
bool looks_online(HostPanel *panel)
{
    if (auto *station = qobject_cast<TestStationPanel *>(panel))
        return station->status_label->text().startsWith(QStringLiteral("Online"));
    return title_says_online(panel);
}

// Every request the stand-in sees, with when it came (ms on `clock`).
class TimedLog {
public:
    struct Seen {
        int function = 0;
        int address = 0;
        qint64 at = 0;
    };
    void watch(LoopbackDevice &dev)
    {
        _clock.start();
        std::weak_ptr<State> weak = _state;
        QElapsedTimer clock = _clock;
        dev.set_request_hook([weak, clock](int function, int address) {
            if (auto s = weak.lock()) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->seen.append({function, address, clock.elapsed()});
            }
        });
    }
    QList<Seen> all() const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        return _state->seen;
    }
    qint64 now() const { return _clock.elapsed(); }
    static QString text(const QList<Seen> &seen)
    {
        QStringList parts;
        for (const Seen &r : seen)
            parts.append(QStringLiteral("%1:%2@%3").arg(r.function).arg(r.address).arg(r.at));
        return parts.join(QLatin1Char(' '));
    }

private:
    struct State {
        std::mutex mutex;
        QList<Seen> seen;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
    QElapsedTimer _clock;
};

// The longest the window's event loop went without turning, from start().
class HoldWatch {
public:
    void start()
    {
        _beat.start();
        _ticker.setInterval(10);
        QObject::connect(&_ticker, &QTimer::timeout, [this] {
            ++_beats;
            _longest = std::max(_longest, _beat.restart());
        });
        _ticker.start();
    }
    qint64 longest() const { return std::max(_longest, _beat.elapsed()); }
    // Beats served so far: a call that serves none ran no event loop of
    // its own.
    int beats() const { return _beats; }

private:
    int _beats = 0;
    QTimer _ticker;
    QElapsedTimer _beat;
    qint64 _longest = 0;
};

} // namespace

class TestModuleChange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void host_operations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("same_module");
        QTest::newRow("the host's refresh (F5)") << "refresh" << true;
        QTest::newRow("a scan of the same unit") << "scan" << false;
        QTest::newRow("a scan of unit 2") << "scan unit 2" << false;
        QTest::newRow("disconnect, connect to another device") << "other device" << false;
        QTest::newRow("a refresh that failed, then another device") << "failed refresh, other device" << false;
    }
    void host_operations()
    {
        QFETCH(QString, operation);
        QFETCH(bool, same_module);
        LoopbackDevice first;
        QVERIFY(first.start());
        QVERIFY(load_module(first));
        LoopbackDevice second;
        QVERIFY(second.start());
        QVERIFY(load_module(second));

        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, first));
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        HostPanel *panel = w._active_panel.data();
        QVERIFY(panel);
        FieldDialog d(panel);
        // A value read from the module, and one the user typed over it.
        d.fields.show_read(d.edit, QStringLiteral("12"));
        d.edit->setFocus();
        d.edit->selectAll();
        QTest::keyClicks(d.edit, QStringLiteral("345"));
        QVERIFY(d.fields.set_by_user(d.edit));
        const quint64 epoch = panel->module_epoch();

        if (operation == "refresh") {
            w._on_refresh_clicked();
            QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
            QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 15000));
            QVERIFY(QTest::qWaitFor([&] { return panel->holds_live_worker(); }, 5000));
        } else if (operation == "scan") {
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
        } else if (operation == "scan unit 2") {
            first.set_unit_id(2);
            w.device_id_spin->setValue(2);
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
        } else {
            if (operation == "failed refresh, other device") {
                first.stop();
                w._on_refresh_clicked();
                QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 2000));
                QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy; }, 15000));
                // The panel is kept for a later refresh of the same link.
                QCOMPARE(d.fields.set_by_user(d.edit), true);
            }
            w.disconnect_client();
            QVERIFY(connect_to(w, second));
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
        }
        QCOMPARE(w._active_panel.data(), panel);
        // One change of module however many steps led to it (a Disconnect,
        // then the scan's own detach and attach), and the next module is
        // taken once, where a dialog reads it.
        QCOMPARE(panel->module_epoch() - epoch, quint64(same_module ? 0 : 1));
        QCOMPARE(d.changes, same_module ? 0 : 1);
        QTRY_COMPARE(d.taken, same_module ? 0 : 1);
        QCoreApplication::processEvents();
        QCOMPARE(d.taken, same_module ? 0 : 1);
        if (same_module) {
            // Read and typed both stay with the module.
            QVERIFY(d.fields.known(d.edit));
            QCOMPARE(d.edit->text(), QStringLiteral("345"));
        } else {
            QVERIFY(!d.fields.known(d.edit));
            QVERIFY(d.edit->text().isEmpty());
            QVERIFY(d.fields.refusal({d.edit}).has_value());
        }
    }

    // A dialog left open over a Disconnect shows its fields cleared on
    // screen, not only in its widgets' state: the panel is hidden in the
    // same step, which drops the repaints the cleared fields asked for.
    void a_dialog_left_open_is_painted_cleared_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("2AO master mode") << UID_2AO << "master mode";
        QTest::newRow("4AI 0-10 V calibration") << UID_4AI_10V << "calibration";
    }
    void a_dialog_left_open_is_painted_cleared()
    {
        QFETCH(int, uid);
        QFETCH(QString, dialog);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, uid));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        QDialog *d = nullptr;
        QLineEdit *typed = nullptr;
        if (dialog == "master mode") {
            auto *panel = qobject_cast<AnalogOutputPanel *>(w._active_panel.data());
            QVERIFY(panel);
            panel->_open_master_mode_dialog();
            auto *m = panel->_master_mode_dialog.data();
            QVERIFY(m);
            QTRY_VERIFY(m->register_type_combo->currentIndex() >= 0);
            d = m;
            typed = m->start_address_edit;
        } else {
            auto *panel = dynamic_cast<analog_input_panel *>(w._active_panel.data());
            QVERIFY(panel);
            panel->_open_calibration_dialog();
            auto *c = panel->_calibration_dialog.data();
            QVERIFY(c);
            QTRY_VERIFY(!c->_offset_edits.value(1)->text().isEmpty());
            d = c;
            typed = c->_offset_edits.value(1);
        }
        QVERIFY(QTest::qWaitForWindowExposed(d));
        typed->setFocus();
        typed->selectAll();
        QTest::keyClicks(typed, QStringLiteral("321"));
        typed->clearFocus();
        QTRY_VERIFY(dark_pixels(d, typed) > 0);

        w.disconnect_client();
        QVERIFY(typed->text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(empty_fields_painted_empty(d), 3000);
    }

    // The load cell's alarm status left open while the panel takes another
    // module: the latched state and the counter it shows were the first
    // module's, so they show "--" with the note of why, and once the panel
    // holds the other module the dialog reads that one's by itself.
    void alarm_status_follows_the_module_data()
    {
        QTest::addColumn<bool>("other_device");
        QTest::newRow("a scan of unit 2") << false;
        QTest::newRow("disconnect, connect to another device") << true;
    }
    void alarm_status_follows_the_module()
    {
        QFETCH(bool, other_device);
        LoopbackDevice first;
        QVERIFY(first.start());
        QVERIFY(load_module(first, UID_LOADCELL));
        first.set_discrete(ld1::DI_LOADCELL_ALARM_LATCHED_ADDR, {true});
        first.set_input(ld1::AI_LOADCELL_ALARM_COUNTER_ADDR, {4464, 1});
        LoopbackDevice second;
        QVERIFY(second.start());
        QVERIFY(load_module(second, UID_LOADCELL));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, first));
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        auto *panel = qobject_cast<Ch1ldPanel *>(w._active_panel.data());
        QVERIFY(panel);
        panel->_open_alarm_status_dialog();
        QPointer<AlarmStatusDialog1ld> d = panel->_ld_alarm_status_dialog.data();
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("70000"), 5000);
        QCOMPARE(d->status_lbl_value->text(), QStringLiteral("LATCHED"));

        // What the dialog shows the moment the panel stands for another module.
        QStringList at_change;
        connect(panel, &HostPanel::module_changed, d, [&] {
            at_change = {d->status_lbl_value->text(), d->counter_lbl_value->text(), d->_status_lbl->text()};
        });
        // The other module's alarm: not latched, 9 counted.
        LoopbackDevice &next = other_device ? second : first;
        next.set_discrete(ld1::DI_LOADCELL_ALARM_LATCHED_ADDR, {false});
        next.set_input(ld1::AI_LOADCELL_ALARM_COUNTER_ADDR, {9, 0});
        if (other_device) {
            w.disconnect_client();
            QVERIFY(connect_to(w, second));
        } else {
            first.set_unit_id(2);
            w.device_id_spin->setValue(2);
        }
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(w._active_panel.data(), panel);
        QCOMPARE(at_change, (QStringList{QStringLiteral("--"), QStringLiteral("--"),
                                         ReadFields::module_changed_text(false)}));
        // Read without a press, from the module the panel holds now; the note
        // gives way to the read.
        QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("9"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(d->status_lbl_value->text(), QStringLiteral("Normal"), 5000);
        QCOMPARE(d->_status_lbl->text(), ld1_dialogs::read_ok_text());
        QCOMPARE(ReadFields::module_note_of(d->_status_lbl), QString());
        // Reset goes to the module the panel holds, and what it left is read
        // from there (the stand-in keeps the counter: 0 stands for the reset).
        const int reset_coil = ld1::LOADCELL_ALARM_COUNTER_RESET_COIL_ADDR;
        next.set_input(ld1::AI_LOADCELL_ALARM_COUNTER_ADDR, {0, 0});
        d->_reset_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(next.coils(reset_coil, 1).value(0), 5000);
        if (other_device)
            QVERIFY(!first.coils(reset_coil, 1).value(0));
        QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("0"), 5000);
        QVERIFY(boxes.seen.isEmpty());
        d->close();
    }

    // A panel taken while the link counts as lost (the module list, F12)
    // opens the link's door for its own requests, but only an answer ends
    // the loss: the window keeps it counted, its line and the reconnect due.
    // Where the module stays silent the panel's own silences are the loss
    // like any other (shown within 2 s) and the one reconnect brings the
    // panel back, polling; where the module answers again, the taken
    // panel's first answer ends the loss, with no reconnect. `first`: the
    // panel shown when the module falls silent; `then`: the one taken;
    // `poll_out`: taken while the shown panel's poll waits for the answer
    // that never comes (its loss not told yet); `back_first`: the module
    // answers again before the panel is taken.
    void a_panel_taken_keeps_the_loss_until_an_answer_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("poll_out");
        QTest::addColumn<bool>("back_first");
        const QString ld = QStringLiteral("1ld");
        const QString ai = QStringLiteral("4ch_10v");
        const QString ts = test_station_entry().key;
        const QString f12 = QStringLiteral("F12");
        QTest::newRow("load cell chosen, the 4AI's loss shown") << ai << ld << false << false;
        QTest::newRow("4AI chosen, the load cell's loss shown") << ld << ai << false << false;
        QTest::newRow("2DI chosen, the 4AI's loss shown") << ai << QStringLiteral("2di") << false << false;
        QTest::newRow("8DO chosen while the 4AI's poll is out") << ai << QStringLiteral("8do") << true << false;
        QTest::newRow("load cell chosen, the test station's loss shown") << ts << ld << false << false;
        QTest::newRow("test station chosen, the load cell's loss shown") << ld << ts << false << false;
        QTest::newRow("test station by F12, the 4AI's loss shown") << ai << f12 << false << false;
        QTest::newRow("test station by F12 while the 4AI's poll is out") << ai << f12 << true << false;
        QTest::newRow("load cell chosen while the 4AI's poll is out") << ai << ld << true << false;
        QTest::newRow("load cell chosen, the module back first") << ai << ld << false << true;
        QTest::newRow("4AI chosen, the module back first") << ld << ai << false << true;
        QTest::newRow("test station chosen, the module back first") << ld << ts << false << true;
    }
    void a_panel_taken_keeps_the_loss_until_an_answer()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(bool, poll_out);
        QFETCH(bool, back_first);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_LOADCELL));
        // Polls that reached the module while it kept silent, and those it
        // answered before. The 4AI's poll reads its sensor and alarm inputs
        // (DI 600, DI 620), then its values (IR 0); the reads of its attach
        // (settings, latched alarms, counters, alarm delays) are queued
        // ahead of its first poll, and a single silence of one of those is
        // no loss: the module falls silent under the poll only once a poll
        // has been served.
        std::atomic<int> unanswered{0};
        std::atomic<int> polls_served{0};
        std::atomic<bool> silent{false};
        dev.set_request_hook([&](int function, int address) {
            const bool poll_read =
                (function == 2 && (address == 600 || address == 620)) || (function == 4 && address == 0);
            if (!poll_read)
                return;
            if (silent.load())
                ++unanswered;
            else
                ++polls_served;
        });
        const auto go_silent = [&](bool on) {
            // The device first: a request counted here is one it never answers.
            dev.set_silent(on);
            silent.store(on);
        };
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        // The automatic reconnect waits until the test lets it run.
        w._auto_reconnect_delay_ms = 60000;
        const QString good = QStringLiteral("Communication OK");
        const QString lost = QStringLiteral("Communication lost");

        take_panel(w, first);
        HostPanel *shown = w._active_panel.data();
        QVERIFY(shown);
        if (is_test_station(first)) {
            read_once(shown);
            QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 0, 5000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        }
        QVERIFY(!w._comm_lost_state);
        if (poll_out)
            QTRY_VERIFY_WITH_TIMEOUT(polls_served.load() > 0, 5000);

        go_silent(true);
        if (poll_out) {
            // The shown panel's poll is on the wire, and no answer comes.
            QTRY_VERIFY_WITH_TIMEOUT(unanswered.load() > 0, 5000);
        } else {
            if (is_test_station(first))
                read_once(shown);
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
            QVERIFY(w._auto_refresh_timer->isActive());
            QVERIFY2(w._comm_status_label->text().startsWith(lost), qPrintable(w._comm_status_label->text()));
        }
        if (back_first)
            go_silent(false);
        const int attempts = w._refresh_attempts;
        const int due_before = w._auto_refresh_timer->isActive() ? w._auto_refresh_timer->remainingTime() : -1;

        QElapsedTimer since_taken;
        since_taken.start();
        take_panel(w, then);
        HostPanel *taken = w._active_panel.data();
        QVERIFY(taken && taken != shown);
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(taken));
        const bool station = is_test_station(then);
        // Taking the panel is no answer: over the silent module it shows
        // nothing good.
        if (!back_first)
            QVERIFY(!looks_online(taken));

        if (back_first && !station) {
            // The panel's first answer ends the loss: no reconnect runs.
            QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state, 3000);
            QTRY_VERIFY_WITH_TIMEOUT(title_says_online(taken), 3000);
            QVERIFY2(w._comm_status_label->text().startsWith(good), qPrintable(w._comm_status_label->text()));
            QVERIFY(!w._auto_refresh_timer->isActive());
            QVERIFY(!w._reconnect_running());
            const int served = dev.request_count();
            QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served + 3, 5000);
            QVERIFY(!taken->comm_down());
            QVERIFY(taken->is_polling());
            QCOMPARE(w._refresh_attempts, attempts);
            return;
        }

        // Nothing was answered yet: the loss stands, its line and its
        // reconnect as they were (the reconnect's wait was not started again).
        QVERIFY(w._comm_lost_state);
        QVERIFY2(w._comm_status_label->text().startsWith(lost), qPrintable(w._comm_status_label->text()));
        QVERIFY(w._auto_refresh_timer->isActive());
        if (due_before >= 0)
            QVERIFY(w._auto_refresh_timer->remainingTime() <= due_before);
        QVERIFY2(w.device_info_label->text().startsWith(QStringLiteral("Link lost")),
                 qPrintable(w.device_info_label->text()));
        QVERIFY(!w.refresh_btn->isHidden());

        if (back_first) {
            // The test station sent nothing yet; its Read is answered, and
            // that answer ends the loss: no reconnect runs.
            QVERIFY(!looks_online(taken));
            read_once(taken);
            QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state, 3000);
            QVERIFY2(w._comm_status_label->text().startsWith(good), qPrintable(w._comm_status_label->text()));
            QVERIFY(!w._auto_refresh_timer->isActive());
            QVERIFY(looks_online(taken));
            QCOMPARE(w._refresh_attempts, attempts);
            return;
        }

        // A module panel's own silences are the loss, shown within 2 s of
        // the choice: offline, never online over reads nobody answered.
        if (!station) {
            QTRY_VERIFY_WITH_TIMEOUT(taken->comm_down(), 2000 - std::min<qint64>(since_taken.elapsed(), 1500));
            QVERIFY(!title_says_online(taken));
        }
        // Over seconds of silence nothing says the link is good, and the
        // reconnect stays due.
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < 1500) {
            QVERIFY(w._comm_lost_state);
            QVERIFY(w._auto_refresh_timer->isActive());
            QVERIFY2(!w._comm_status_label->text().startsWith(good), qPrintable(w._comm_status_label->text()));
            QVERIFY(!looks_online(taken));
            QTest::qWait(50);
        }
        QCOMPARE(w._refresh_attempts, attempts);

        // The module answers again, and the reconnect due runs (its wait cut
        // short here): once, and the panel is back.
        go_silent(false);
        w._auto_refresh_timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts == attempts + 1 && !w._reconnect_running(), 15000);
        QVERIFY(!w._comm_lost_state);
        QVERIFY2(w._comm_status_label->text().startsWith(good), qPrintable(w._comm_status_label->text()));
        QCOMPARE(w._active_panel.data(), taken);
        if (station) {
            const int rx = w.rx_count();
            read_once(taken);
            QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > rx, 5000);
            QVERIFY(!taken->comm_down());
        } else {
            // It polls the module.
            const int served = dev.request_count();
            QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served + 3, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!taken->comm_down() && taken->is_polling(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(title_says_online(taken), 5000);
            // The device line names the module again.
            QVERIFY2(w.device_info_label->text().contains(QStringLiteral("Loopback module")),
                     qPrintable(w.device_info_label->text()));
        }
        QVERIFY(!w._comm_lost_state);
        QCOMPARE(w._refresh_attempts, attempts + 1);
    }

    // A module chosen by hand over a silent module: once a silence of the
    // take's own reads made the loss, or met it standing, nothing more of
    // the take reaches the module; the choice holds the window at no
    // moment (its event loop keeps its 10 ms beat, the call waits in no
    // loop of its own), and the loss shows within 2 s of the silence that
    // made it.
    void a_choice_over_a_silent_module_sends_nothing_after_its_loss_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("standing");
        // Whether the panel's own Refresh, pressed once the module answers
        // again, brings it back (the reconnect due otherwise).
        QTest::addColumn<bool>("by_refresh");
        // The gateway's version text (the meter's rows): the default
        // layout, or the KT410M's.
        QTest::addColumn<QByteArray>("version");
        for (const char *key : {"1ld", "dlms", "4ch_10v", "4di4do"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, the silence just begun").arg(key))) << QString::fromLatin1(key)
                                                                                           << false << false << QByteArray();
            QTest::newRow(qPrintable(QStringLiteral("%1, the loss standing").arg(key))) << QString::fromLatin1(key)
                                                                                       << true << false << QByteArray();
        }
        QTest::newRow("dlms, the silence just begun, back by its Refresh") << QStringLiteral("dlms") << false << true
                                                                           << QByteArray("V3");
        QTest::newRow("dlms KT410M, the silence just begun, back by its Refresh")
            << QStringLiteral("dlms") << false << true << QByteArray("V1");
        QTest::newRow("dlms KT410M, the loss standing, back by its Refresh")
            << QStringLiteral("dlms") << true << true << QByteArray("V1");
    }
    void a_choice_over_a_silent_module_sends_nothing_after_its_loss()
    {
        QFETCH(QString, then);
        QFETCH(bool, standing);
        QFETCH(bool, by_refresh);
        QFETCH(QByteArray, version);
        constexpr int TIMEOUT_MS = 1000;
        // Far below one time-out: what a busy machine may add to a 10 ms beat.
        constexpr qint64 BEAT_BOUND_MS = 150;
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        // Hardware 3: the meter's panel the choice shows is the one the
        // module's answer names after the reconnect.
        dev.write_identification(QStringLiteral("Loopback module"), UID_2DI, 3, 2, 3);
        const int version_register = dlms::REF_VERSION - dlms::REF_BASE;
        if (!version.isEmpty())
            dev.set_input(version_register, {static_cast<quint16>(quint8(version.at(0)) | quint8(version.at(1)) << 8)});
        TimedLog log;
        log.watch(dev);
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, TIMEOUT_MS));
        w._auto_reconnect_delay_ms = 60000;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString lost = QStringLiteral("Communication lost");
        if (standing) {
            // The 2DI polls, the module falls silent, the loss is shown and
            // the polls rest.
            take_panel(w, QStringLiteral("2di"));
            QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
            dev.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 8000);
            const qsizetype n = log.all().size();
            QTRY_VERIFY_WITH_TIMEOUT(log.all().size() == n && !w._active_panel->is_polling(), 5000);
        } else {
            // The test station sends nothing unasked: the take's own reads
            // are the first to meet the silence.
            take_panel(w, test_station_entry().key);
            read_once(w._active_panel.data());
            QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 0, 5000);
            dev.set_silent(true);
        }
        QVERIFY(!w._comm_lost_state || standing);
        const qsizetype from = log.all().size();
        HoldWatch watch;
        watch.start();
        // The beat runs long enough for a wait inside the choice to serve it.
        QTRY_VERIFY_WITH_TIMEOUT(watch.beats() > 2, 2000);
        const int beats_before = watch.beats();
        take_panel(w, then, false);
        // The choice returns having served no event of the window's: it
        // waited in no loop of its own.
        QCOMPARE(watch.beats(), beats_before);
        HostPanel *taken = taken_panel(w, then);
        QVERIFY(taken);
        // The loss is shown within 2 s of the silence that made it (the
        // second in a row, or the first where it stood).
        QTRY_VERIFY2_WITH_TIMEOUT(w._comm_lost_state && w._comm_status_label->text().startsWith(lost),
                                  qPrintable(QStringLiteral("%1 | %2 | %3")
                                                 .arg(w._comm_lost_state)
                                                 .arg(w._comm_status_label->text(), TimedLog::text(log.all().mid(from)))),
                                  2 * TIMEOUT_MS + 2000);
        const qint64 shown_at = log.now();
        QVERIFY(!looks_online(taken));
        // For as long again nothing more of the take goes out.
        QTest::qWait(2 * TIMEOUT_MS + 500);
        const QList<TimedLog::Seen> sent = log.all().mid(from);
        // The window's event loop kept turning all the while, through the
        // take's silences and the loss.
        QVERIFY2(watch.longest() <= BEAT_BOUND_MS,
                 qPrintable(QStringLiteral("the window was held %1 ms").arg(watch.longest())));
        QVERIFY2(sent.size() <= (standing ? 1 : 2), qPrintable(TimedLog::text(sent)));
        const qint64 last_sent = sent.isEmpty() ? 0 : sent.last().at;
        QVERIFY2(standing || sent.isEmpty() || last_sent <= shown_at, qPrintable(TimedLog::text(sent)));
        if (!standing && !sent.isEmpty()) {
            // The loss painted within 2 s of the last silence's time-out.
            QVERIFY2(shown_at - (last_sent + TIMEOUT_MS) <= 2000,
                     qPrintable(QStringLiteral("shown at %1: %2").arg(shown_at).arg(TimedLog::text(sent))));
        }
        QVERIFY(w._comm_lost_state);
        QVERIFY(!looks_online(taken));

        if (by_refresh) {
            // The module answers again and the engineer presses the
            // panel's Refresh: it goes out over the lost link, its answer
            // ends the loss, and the polls come back with no reconnect.
            dev.set_silent(false);
            auto *meter = qobject_cast<DlmsPanel *>(taken);
            QVERIFY(meter);
            const int attempts = w._refresh_attempts;
            const int served = dev.request_count();
            const qsizetype refreshed = log.all().size();
            meter->refresh_btn->click();
            QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served, 3000);
            QTRY_VERIFY_WITH_TIMEOUT(!taken->comm_down() && !w._comm_lost_state, 5000);
            const int after = dev.request_count();
            QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > after + 3, 8000);
            QCOMPARE(w._refresh_attempts, attempts);
            // The version read the take held back went out with the answer
            // that ended the loss, and the meter's layout follows it: its
            // rows are the model's, and they show values.
            const auto version_read_since = [&] {
                const QList<TimedLog::Seen> seen = log.all().mid(refreshed);
                return std::any_of(seen.cbegin(), seen.cend(), [&](const TimedLog::Seen &r) {
                    return r.function == 4 && r.address == version_register;
                });
            };
            QTRY_VERIFY2_WITH_TIMEOUT(version_read_since(), qPrintable(TimedLog::text(log.all().mid(refreshed))), 5000);
            const bool kt410m = version == "V1";
            QTRY_VERIFY_WITH_TIMEOUT((qobject_cast<DlmsKt410mWorker *>(meter->worker()) != nullptr) == kt410m, 5000);
            const DlmsPanel::SectionEntry &energy = meter->section_widgets[dlms::SECTION_ENERGY()];
            QTRY_COMPARE_WITH_TIMEOUT(energy.order.size(), kt410m ? 8 : 2, 5000);
            const auto first_value = [&] {
                const QVector<QLabel *> labels = energy.rows.value(energy.order.value(0));
                return labels.isEmpty() ? QString() : labels[0]->text();
            };
            QTRY_VERIFY2_WITH_TIMEOUT(!first_value().isEmpty() && first_value() != DlmsGatewayPanel::value_placeholder(),
                                      qPrintable(first_value()), 5000);
            QVERIFY(!taken->comm_down() && !w._comm_lost_state);
            return;
        }
        // The module answers again and the reconnect due runs: the panel
        // is back and polls.
        dev.set_silent(false);
        const int attempts = w._refresh_attempts;
        w._auto_refresh_timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts == attempts + 1 && !w._reconnect_running(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state, 5000);
        QCOMPARE(w._active_panel.data(), taken);
        const int served = dev.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served + 3, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!taken->comm_down(), 5000);
    }

    // A choice or a Scan over a slow module (every answer 800 ms late), or
    // while the shown panel's read is out to a module that has just gone
    // silent: the take's own look is on screen while that request is on
    // the wire, the window's event loop keeps turning all the while (its
    // 10 ms beat never stops for longer than a loaded machine's hiccup,
    // far below one answer), the device line of a Scan names the link
    // alone, the call that starts the take returns at once
    // with the take still under way and no event served inside it (no
    // local loop waits there), and over the silent module nothing goes out
    // after the second silence in a row. `how`: a registry key or "scan";
    // `delay_ms`: the module's answer delay, or -1 for the silence.
    void a_take_never_holds_the_window_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("delay_ms");
        // The load cell and the meter read the module in their attach (its
        // settings, the gateway's version) as their worker's first reads.
        for (const char *how : {"4ch_10v", "8do", "4di4do", "1ld", "dlms", "scan"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 over a slow module").arg(how))) << QString::fromLatin1(how) << 800;
            QTest::newRow(qPrintable(QStringLiteral("%1 while the shown panel's read is unanswered").arg(how)))
                << QString::fromLatin1(how) << -1;
        }
    }
    void a_take_never_holds_the_window()
    {
        QFETCH(QString, how);
        QFETCH(int, delay_ms);
        const bool silent = delay_ms < 0;
        constexpr int TIMEOUT_MS = 1500;
        // Far below one answer: what a busy machine may add to a 10 ms beat.
        constexpr qint64 BEAT_BOUND_MS = 150;
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        TimedLog log;
        log.watch(dev);
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, TIMEOUT_MS));
        w._auto_reconnect_delay_ms = 60000;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        if (silent) {
            // The shown panel's next read is on the wire, unanswered.
            const int served = dev.request_count();
            dev.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served, 5000);
        } else {
            dev.set_reply_delay_ms(delay_ms);
            // A request of the shown panel's is out as the take comes.
            const int served = dev.request_count();
            QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served, 5000);
        }
        const qsizetype from = log.all().size();
        const bool scan = how == QStringLiteral("scan");
        const ModuleRegistryEntry *entry = scan ? nullptr : registry_entry(how);
        QVERIFY(scan || entry);
        const QString own_label = scan ? QStringLiteral("Scanning…")
                                       : w._display_text(entry->display_name, w.device_id_spin->value());
        // What the window shows a moment into the take, its request out.
        QString label_then;
        QString line_then;
        QObject *page_then = nullptr;
        bool looked = false;
        QTimer look;
        look.setSingleShot(true);
        look.setInterval(100);
        QObject::connect(&look, &QTimer::timeout, [&] {
            looked = true;
            label_then = w.detected_module_label->text();
            line_then = w.device_info_label->text();
            page_then = w.stack->currentWidget();
        });
        HoldWatch beat;
        beat.start();
        look.start();
        // The beat runs long enough for a wait inside the call to serve it.
        QTRY_VERIFY_WITH_TIMEOUT(beat.beats() > 2, 2000);
        const int beats_before = beat.beats();
        QElapsedTimer call;
        call.start();
        if (scan)
            w.scan_modules();
        else
            take_panel(w, how, false);
        const qint64 call_ms = call.elapsed();
        // The call returns with its take still to go on (the request on the
        // wire is still out), having served no event of the window's: it
        // waited in no loop of its own.
        QVERIFY2(w.take_under_way(), "the take goes on after the call returns");
        QCOMPARE(beat.beats(), beats_before);
        QVERIFY2(call_ms <= BEAT_BOUND_MS, qPrintable(QStringLiteral("the call took %1 ms").arg(call_ms)));
        QTRY_VERIFY_WITH_TIMEOUT(looked, 5000);
        QVERIFY2(label_then == own_label || (silent && label_then.contains(QStringLiteral("waits for the reconnect"))),
                 qPrintable(label_then));
        QVERIFY(page_then != w._active_panel.data() || !scan);
        // The device line names no module while a Scan waits (the one let
        // go of least of all): the link's alone; a choice names its own.
        if (scan)
            QCOMPARE(line_then, QStringLiteral("Connected: %1").arg(w._conn_desc));
        else
            QVERIFY2(line_then.contains(entry->display_name), qPrintable(line_then));
        if (silent) {
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 3 * TIMEOUT_MS + 2000);
            // The take's first request goes out over the loss the shown
            // panel's silent poll made, and is the second silence in a
            // row: for two time-outs more nothing else goes out.
            QTest::qWait(2 * TIMEOUT_MS + 500);
            const QList<TimedLog::Seen> sent = log.all().mid(from);
            QVERIFY2(sent.size() <= 1, qPrintable(TimedLog::text(log.all())));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && looks_online(w._active_panel.data()), 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(!w.device_info_label->text().endsWith(QStringLiteral("(unit 1)")),
                                      qPrintable(w.device_info_label->text()), 10000);
        }
        QVERIFY2(beat.longest() <= BEAT_BOUND_MS,
                 qPrintable(QStringLiteral("the window was held %1 ms").arg(beat.longest())));
    }

    // Three modules chosen within 2 s over a module that has just fallen
    // silent under the 2DI's polls: no choice holds the window (its event
    // loop keeps turning all the while, no choice waits in a loop of its
    // own), the loss is painted while the user keeps choosing, and the last
    // choice's panel is the one shown once its take has ended, offline.
    void three_choices_in_a_row_over_a_silent_module()
    {
        constexpr int TIMEOUT_MS = 1000;
        // Far below one time-out: what a busy machine may add to a 10 ms beat.
        constexpr qint64 BEAT_BOUND_MS = 150;
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        TimedLog log;
        log.watch(dev);
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, TIMEOUT_MS));
        w._auto_reconnect_delay_ms = 60000;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        dev.set_silent(true);
        const qint64 silent_at = log.now();
        HoldWatch watch;
        watch.start();
        qint64 lost_painted = -1;
        QTimer looking;
        looking.setInterval(10);
        QObject::connect(&looking, &QTimer::timeout, [&] {
            if (lost_painted < 0 && w._comm_status_label->text().startsWith(QStringLiteral("Communication lost")))
                lost_painted = log.now();
        });
        looking.start();
        // The beat runs long enough for a wait inside a choice to serve it.
        QTRY_VERIFY_WITH_TIMEOUT(watch.beats() > 2, 2000);
        for (const char *key : {"1ld", "4ch_10v", "2di"}) {
            const int beats_before = watch.beats();
            take_panel(w, QString::fromLatin1(key), false);
            QVERIFY2(watch.beats() == beats_before,
                     qPrintable(QStringLiteral("the choice of %1 served the window's events").arg(QLatin1String(key))));
            // The next choice as soon as the window takes the user's input.
            QTest::qWait(200);
        }
        QTRY_VERIFY_WITH_TIMEOUT(lost_painted >= 0, 8000);
        // The last choice's take goes on over the loss until its last step.
        QVERIFY(orlune::test::wait_for_take_end(w, 4 * TIMEOUT_MS + 8000));
        QVERIFY2(watch.longest() <= BEAT_BOUND_MS, qPrintable(QStringLiteral("the window was held %1 ms").arg(watch.longest())));
        // The first silence (the 2DI's poll on the wire) is judged within one
        // time-out, and the loss it made is painted within 2 s of that.
        QVERIFY2(lost_painted - silent_at <= TIMEOUT_MS + 2000 + 500,
                 qPrintable(QStringLiteral("painted %1 ms after the silence: %2")
                                .arg(lost_painted - silent_at)
                                .arg(TimedLog::text(log.all()))));
        QCOMPARE(w._active_panel->module_key(), QStringLiteral("2di"));
        QVERIFY(!looks_online(w._active_panel.data()));
    }

    // The 8DI works with its own 2 s time-out while it is shown, also
    // after it is taken again; another panel taken after it has the user's
    // time-out, so its silence is judged at that.
    void a_panel_after_the_8di_has_the_users_time_out()
    {
        constexpr int TIMEOUT_MS = 400;
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        TimedLog log;
        log.watch(dev);
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, TIMEOUT_MS));
        w._auto_reconnect_delay_ms = 60000;
        take_panel(w, QStringLiteral("8di"));
        QCOMPARE(w._client->timeout_s(), 2.0);
        take_panel(w, QStringLiteral("2di"));
        QCOMPARE(w._client->timeout_s(), TIMEOUT_MS / 1000.0);
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        // The 2DI's poll goes unanswered: its failure is the loss at once,
        // judged at the user's time-out, not the 8DI's.
        dev.set_silent(true);
        const qsizetype from = log.all().size();
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 8000);
        const qint64 lost_at = log.now();
        const QList<TimedLog::Seen> sent = log.all().mid(from);
        QVERIFY(!sent.isEmpty());
        QVERIFY2(lost_at - sent.first().at < 2000 - 200,
                 qPrintable(QStringLiteral("judged %1 ms after %2").arg(lost_at - sent.first().at).arg(TimedLog::text(sent))));
        // The 8DI taken again has its own again.
        dev.set_silent(false);
        take_panel(w, QStringLiteral("8di"));
        QCOMPARE(w._client->timeout_s(), 2.0);
        take_panel(w, QStringLiteral("8di"));
        QCOMPARE(w._client->timeout_s(), 2.0);
        take_panel(w, test_station_entry().key);
        QCOMPARE(w._client->timeout_s(), TIMEOUT_MS / 1000.0);
    }

    // The energy meter chosen by hand while the link is re-opened: it
    // waits for the reconnect with no panel taken, and the panel shown once
    // the link is back is the one the module's own answer names (hardware
    // 2); the newest variant's is never guessed meanwhile. Where the
    // reconnect fails past the wait's bound, the label says the module was
    // not opened, and once a later reconnect brings the link back it says
    // so without a failure. Chosen while the automatic reconnect waits on
    // its timer, its hardware read goes out and draws no answer: the newest
    // variant's panel is shown for now, but the reconnect hands it no link;
    // the hardware is read again before any read of a panel.
    void the_meter_chosen_during_a_reconnect_gets_the_panel_its_answer_names_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("scan");
        QTest::newRow("reconnect running, the module answers it") << true << true << false;
        QTest::newRow("reconnect running, it fails past the wait's bound") << true << false << false;
        QTest::newRow("automatic reconnect waiting, the module answers it") << false << true << false;
        QTest::newRow("automatic reconnect waiting, Scan pressed, the module answers it") << false << true << true;
    }
    void the_meter_chosen_during_a_reconnect_gets_the_panel_its_answer_names()
    {
        QFETCH(bool, running);
        QFETCH(bool, back);
        QFETCH(bool, scan);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        dev.write_identification(QStringLiteral("Loopback meter"), 12, 2, 1, 1);
        TimedLog log;
        log.watch(dev);
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._auto_reconnect_delay_ms = 60000;
        if (!back)
            w._scan_wait_bound_ms = 0;
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        // The module falls silent and the reconnect runs while it is.
        dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
        qsizetype from = 0;
        if (running) {
            w._auto_reconnect_delay_ms = 300;
            w._on_refresh_clicked();
            QVERIFY(w._reconnect_running());
            const int served = dev.request_count();
            take_panel(w, QStringLiteral("dlms"));
            // Nothing read, no panel taken: the page says what it waits for.
            QVERIFY(!w._active_panel);
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
            QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("waits for the reconnect")),
                     qPrintable(w.detected_module_label->text()));
            QVERIFY2(w.welcome_page->text().contains(QStringLiteral("Waits for the reconnect")),
                     qPrintable(w.welcome_page->text()));
            QCOMPARE(dev.request_count(), served);
        } else {
            QVERIFY(w._auto_refresh_timer->isActive() && !w._reconnect_running());
            take_panel(w, QStringLiteral("dlms"));
            QVERIFY(w._active_panel && w._variant_unresolved_index);
            // A Scan waits for the reconnect, which hands the panel shown
            // for now no link: the scan's own read names the panel.
            if (scan) {
                w.scan_modules();
                QVERIFY(w._scan_after_reconnect);
            }
            dev.set_silent(false);
            from = log.all().size();
            w._auto_refresh_timer->start(0);
        }
        if (!back) {
            QTRY_VERIFY_WITH_TIMEOUT(w.detected_module_label->text().contains(QStringLiteral("not opened: the reconnect failed")),
                                     20000);
            QVERIFY(!w._active_panel);
            QVERIFY2(w.welcome_page->text().contains(QStringLiteral("not opened")), qPrintable(w.welcome_page->text()));
            dev.set_silent(false);
            QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state && !w._reconnect_running(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(w.detected_module_label->text().contains(QStringLiteral("The link is back: choose it again")),
                                     5000);
            // Nothing opens by itself after the failure was told, and the
            // device line names no module.
            QVERIFY(!w._active_panel);
            QVERIFY(!w.panels.contains(QStringLiteral("dlms")));
            QVERIFY2(!w.device_info_label->text().contains(QStringLiteral("Energy Meter")),
                     qPrintable(w.device_info_label->text()));
            // Chosen again, it opens with the panel the module's answer names.
            take_panel(w, QStringLiteral("dlms"));
            QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && w._active_panel->module_key() == QStringLiteral("dlms_h2"), 5000);
            return;
        }
        if (running) {
            dev.set_silent(false);
            from = log.all().size();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state && !w._reconnect_running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && w._active_panel->module_key() == QStringLiteral("dlms_h2"), 5000);
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w._active_panel.data()));
        QTRY_VERIFY_WITH_TIMEOUT(w.device_info_label->text().contains(QStringLiteral("HW 2")), 5000);
        QVERIFY(!w._variant_unresolved_index);
        if (running) {
            // The hardware-3 panel was never made.
            QVERIFY(!w.panels.contains(QStringLiteral("dlms")));
        }
        // Over the link handed back, the first input read is the hardware's:
        // no read of a guessed layout went before it.
        const QList<TimedLog::Seen> sent = log.all().mid(from);
        const auto first_input = std::find_if(sent.begin(), sent.end(), [](const TimedLog::Seen &r) { return r.function == 4; });
        QVERIFY2(first_input != sent.end() && first_input->address == 1000, qPrintable(TimedLog::text(sent)));
    }

    // The device line names the panel shown: a choice whose identification
    // is not read (the loss stands, the door is closed) replaces the line a
    // choice before it left.
    void the_device_line_names_the_panel_shown()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._auto_reconnect_delay_ms = 60000;
        dev.set_silent(true);
        take_panel(w, QStringLiteral("4ch_20ma"));
        take_panel(w, QStringLiteral("1ld"));
        // The loss is shown and the takes' reads have ended (none is on the
        // wire or waits for it).
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && !w._modbus_lock->busy(), 5000);
        // The module answers again before the 2DI is chosen (its first read
        // may go out at once): the 2DI's own first answer ends the loss.
        dev.set_silent(false);
        const int served = dev.request_count();
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state,
                                  qPrintable(QStringLiteral("%1 requests served since the 2DI was chosen; line %2")
                                                 .arg(dev.request_count() - served)
                                                 .arg(w._comm_status_label->text())),
                                  15000);
        // The line the loss kept comes back with that answer; on a busy
        // machine the answer's word may come a moment after the link's.
        QTRY_VERIFY2_WITH_TIMEOUT(w.device_info_label->text().contains(QStringLiteral("2DI Input Module")),
                                  qPrintable(w.device_info_label->text()), 5000);
        const QString line = w.device_info_label->text();
        QVERIFY2(!line.startsWith(QStringLiteral("Link lost")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("4AI")) && !line.contains(QStringLiteral("Load Cell")), qPrintable(line));
        // The test station reads no identification and names no module.
        take_panel(w, test_station_entry().key);
        QTRY_COMPARE_WITH_TIMEOUT(w.device_info_label->text(), QStringLiteral("Connected: %1").arg(w._conn_desc), 5000);
    }

    // A poll the worker holds back because the wire holds two silences in
    // a row since its attachment began, while the panel's count started
    // afresh in between (the panel said its link was good as it does at an
    // attach) and stands at one: the poll held back is the loss, told to
    // the window, never a poll dropped unseen with nothing sent again. The
    // silences are reads of another user of the link, which neither the
    // panel's count nor the window's hears.
    void a_poll_held_back_at_the_loss_is_told()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_LOADCELL));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._auto_reconnect_delay_ms = 60000;
        take_panel(w, QStringLiteral("1ld"));
        auto *panel = qobject_cast<Ch1ldPanel *>(w._active_panel.data());
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        // Its polls rest (as under a configuration read) and the last one
        // has ended.
        panel->stop_polling();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->poll_in_flight(), 5000);
        const QString module = registry_entry(QStringLiteral("1ld"))->display_name;
        dev.set_silent(true);
        Q_UNUSED(module);
        QVERIFY(w.client()->read_input_registers(0, 1, 1).is_timeout());
        panel->_set_online();
        QVERIFY(w.client()->read_input_registers(0, 1, 1).is_timeout());
        QVERIFY(!panel->comm_down());
        QVERIFY(!w._comm_lost_state);
        QCOMPARE(panel->silences(), 0);

        const int served = dev.request_count();
        panel->resume_polling();
        // Nothing goes out, and the loss is told: the panel offline, the
        // window's line, its reconnect due.
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down() && w._comm_lost_state, 2000);
        QCOMPARE(dev.request_count(), served);
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication lost")),
                 qPrintable(w._comm_status_label->text()));
        QVERIFY(w._auto_refresh_timer->isActive());
        // The module answers again: the reconnect brings the polls back.
        dev.set_silent(false);
        const int attempts = w._refresh_attempts;
        w._auto_refresh_timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts == attempts + 1 && !w._reconnect_running(), 15000);
        QVERIFY(!w._comm_lost_state);
        const int after = dev.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > after + 3, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->comm_down(), 5000);
    }

    // Only an answer makes the link look good. One request of the link
    // went unanswered (no loss counted yet) as a module is chosen by hand:
    // the choice's own identification read is the next request, and its
    // silence is the second in a row, so the loss is shown at once; where
    // it is answered, the line says the link is good. `how`: the module
    // chosen; `answers`: whether the module answers the choice.
    void a_choice_after_a_silence_looks_good_only_on_an_answer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answers");
        QTest::newRow("8DI chosen, the module silent") << QStringLiteral("8di") << false;
        QTest::newRow("4AI chosen, the module silent") << QStringLiteral("4ch_10v") << false;
        QTest::newRow("8DO chosen, the module silent") << QStringLiteral("8do") << false;
        QTest::newRow("8DI chosen, the module answering") << QStringLiteral("8di") << true;
    }
    void a_choice_after_a_silence_looks_good_only_on_an_answer()
    {
        QFETCH(QString, how);
        QFETCH(bool, answers);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._auto_reconnect_delay_ms = 60000;
        take_panel(w, QStringLiteral("2di"));
        HostPanel *shown = w._active_panel.data();
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        // The shown panel rests, so the one silence below is the only one.
        shown->stop_polling();
        QTRY_VERIFY_WITH_TIMEOUT(!dynamic_cast<PanelStatusBase *>(shown)->poll_in_flight(), 5000);
        dev.set_silent(true);
        QVERIFY(w.client()->read_input_registers(0, 1, 1).is_timeout());
        QVERIFY(!w._comm_lost_state);
        // A word of the link being good now finds the newest request
        // unanswered: the line waits.
        w._mark_comm_ok();
        QVERIFY2(!w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                 qPrintable(w._comm_status_label->text()));
        if (answers)
            dev.set_silent(false);
        const int attempts = w._refresh_attempts;
        take_panel(w, how);
        HostPanel *taken = w._active_panel.data();
        QVERIFY(taken && taken != shown);
        if (answers) {
            QVERIFY(!w._comm_lost_state);
            QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                     qPrintable(w._comm_status_label->text()));
            QTRY_VERIFY_WITH_TIMEOUT(title_says_online(taken), 5000);
            return;
        }
        // The choice's silence was the second in a row: the loss, shown
        // once that silence is judged (by the window's read or by the
        // panel's first, whichever had the turn), with its reconnect due
        // and the panel offline; nothing calls the link good for seconds.
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && taken->comm_down(), 5000);
        QVERIFY(w._auto_refresh_timer->isActive());
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication lost")),
                 qPrintable(w._comm_status_label->text()));
        QVERIFY2(w.device_info_label->text().startsWith(QStringLiteral("Link lost")),
                 qPrintable(w.device_info_label->text()));
        const int served = dev.request_count();
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < 1500) {
            QVERIFY(w._comm_lost_state);
            QVERIFY(!title_says_online(taken));
            QVERIFY(!w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")));
            QTest::qWait(50);
        }
        // Nothing unasked went out over the lost link.
        QCOMPARE(dev.request_count(), served);
        // The module answers again: one reconnect, and the panel polls.
        dev.set_silent(false);
        w._auto_refresh_timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts == attempts + 1 && !w._reconnect_running(), 15000);
        QVERIFY(!w._comm_lost_state);
        const int after = dev.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > after + 3, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!taken->comm_down() && title_says_online(taken), 5000);
        QCOMPARE(w._refresh_attempts, attempts + 1);
    }

    // A module that answers every request with a refusal after a loss: the
    // panel taken over the loss hears the refusal, which is an answer and
    // ends the loss; the refused poll then gets the one reconnect a
    // refusal gets, and after it the refusal is kept, with nothing
    // re-opened for seconds.
    void a_refusal_after_a_take_ends_the_kept_loss()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._auto_reconnect_delay_ms = 60000;
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
        const int attempts = w._refresh_attempts;
        // Back, but refusing every read but the reconnect's own of the
        // address register (another module type there).
        dev.set_refusal([](int function, int address) { return function == 3 && address == 100 ? 0 : 2; });
        dev.set_silent(false);
        take_panel(w, QStringLiteral("8di"));
        HostPanel *taken = w._active_panel.data();
        QVERIFY(taken);
        // The refusal ended the loss: the line names the module's answer,
        // not a lost link, and the reconnect due is the refusal's one.
        QTRY_VERIFY_WITH_TIMEOUT(w._refusal_reconnect_spent, 5000);
        QVERIFY2(!w._comm_status_label->text().startsWith(QStringLiteral("Communication lost")),
                 qPrintable(w._comm_status_label->text()));
        QVERIFY(w._auto_refresh_timer->isActive());
        w._auto_refresh_timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(w._refusal_kept, 15000);
        QElapsedTimer watch;
        watch.start();
        while (watch.elapsed() < 2000) {
            QVERIFY(!w._auto_refresh_timer->isActive());
            QVERIFY(!w._reconnect_running());
            QTest::qWait(50);
        }
        QCOMPARE(w._refresh_attempts, attempts + 1);
    }

    // A Scan pressed while the shown panel's poll waits for an answer that
    // never comes: the silence makes the loss, the Scan waits for the
    // reconnect it brings, and once the module answers again the scan runs
    // and the panel is back, polling.
    void a_scan_behind_an_unanswered_poll_waits_for_the_reconnect()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        std::atomic<int> unanswered{0};
        std::atomic<bool> silent{false};
        dev.set_request_hook([&](int, int) {
            if (silent.load())
                ++unanswered;
        });
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._auto_reconnect_delay_ms = 60000;
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        dev.set_silent(true);
        silent.store(true);
        QTRY_VERIFY_WITH_TIMEOUT(unanswered.load() > 0, 5000);
        const int identification_before = unanswered.load();
        w.scan_modules();
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && w._scan_after_reconnect, 5000);
        QVERIFY(w._auto_refresh_timer->isActive());
        QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication lost")),
                 qPrintable(w._comm_status_label->text()));
        // Nothing of the scan went out over the lost link.
        QCOMPARE(unanswered.load(), identification_before);
        dev.set_silent(false);
        silent.store(false);
        const int attempts = w._refresh_attempts;
        w._auto_refresh_timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(!w._reconnect_running() && !w._scan_after_reconnect && w._refresh_attempts == attempts + 1,
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && !w._active_panel->comm_down() && w._active_panel->is_polling(), 5000);
        QVERIFY(!w._comm_lost_state);
        QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("2DI")),
                 qPrintable(w.detected_module_label->text()));
    }

    // A Scan finds the meter, and the module falls silent right after its
    // identification answer: of the meter's own reads and the scan's
    // read for the device line, nothing goes out after the second silence
    // in a row, and the loss is told.
    void a_scan_taking_the_meter_as_it_falls_silent_stops_at_the_loss()
    {
        constexpr int TIMEOUT_MS = 600;
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, 12));
        TimedLog log;
        log.watch(dev);
        auto identified = std::make_shared<std::atomic<bool>>(false);
        auto armed = std::make_shared<std::atomic<bool>>(false);
        LoopbackDevice *device = &dev;
        dev.set_request_count_hook([identified, armed, device](int function, int address, int) {
            if (identified->load()) {
                device->set_silent(true);
                return;
            }
            if (armed->load() && function == 4 && address == 1000)
                identified->store(true);
        });
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, TIMEOUT_MS));
        w._auto_reconnect_delay_ms = 60000;
        armed->store(true);
        const qsizetype from = log.all().size();
        w.scan_modules();
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 10000);
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY(w._active_panel);
        QVERIFY2(w._active_panel->module_key().startsWith(QStringLiteral("dlms")),
                 qPrintable(w._active_panel->module_key()));
        // For two time-outs more nothing else goes out.
        QTest::qWait(2 * TIMEOUT_MS + 500);
        const QList<TimedLog::Seen> sent = log.all().mid(from);
        // The scan's identification read, answered, then the silences.
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.first().function, 4);
        QCOMPARE(sent.first().address, 1000);
        QVERIFY2(sent.size() - 1 <= HostPanel::SILENCES_TO_LOSS, qPrintable(TimedLog::text(sent)));
        QVERIFY2(w.device_info_label->text().startsWith(QStringLiteral("Link lost")),
                 qPrintable(w.device_info_label->text()));
    }

    // The panels hear a take begin and end: over a slow module (every
    // answer 800 ms late) the panel let go of hears, while the choice or
    // the Scan waits, that a take is under way, and once it has ended that
    // none is, so a dialog left open over it says it is no longer shown
    // (a choice) at once, not at some later change of the link.
    void the_panels_hear_a_take_begin_and_end_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("8DI chosen") << QStringLiteral("8di");
        QTest::newRow("Scan") << QStringLiteral("scan");
    }
    void the_panels_hear_a_take_begin_and_end()
    {
        QFETCH(QString, how);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, 1500));
        w._auto_reconnect_delay_ms = 60000;
        take_panel(w, QStringLiteral("2di"));
        HostPanel *shown = w._active_panel.data();
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        dev.set_reply_delay_ms(800);
        const int served = dev.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served, 5000);
        QList<bool> heard_taking;
        QObject watch;
        connect(shown, &HostPanel::link_view_changed, &watch, [&] { heard_taking.append(w.link_view().taking); });
        if (how == QStringLiteral("scan"))
            w.scan_modules();
        else
            take_panel(w, how, false);
        QVERIFY(w.take_under_way());
        QVERIFY2(heard_taking.contains(true), "the take's start is told");
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY(!heard_taking.isEmpty());
        QVERIFY2(!heard_taking.last(), "the take's end is told");
        QVERIFY(!w.link_view().taking);
        if (how != QStringLiteral("scan")) {
            QVERIFY(w._active_panel.data() != shown);
            QCOMPARE(shown->link_state(), LinkState::NotShown);
        } else {
            QCOMPARE(w._active_panel.data(), shown);
        }
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // A Scan whose identification goes unanswered once (no loss): the line
    // no longer calls the link good.
    void a_scan_unanswered_once_leaves_no_good_line()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w.scan_modules();
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && w.rx_count() > 3, 5000);
        QVERIFY(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")));
        w._active_panel->stop_polling();
        QTRY_VERIFY_WITH_TIMEOUT(!dynamic_cast<PanelStatusBase *>(w._active_panel.data())->poll_in_flight(), 5000);
        QTest::qWait(100);
        dev.set_silent(true);
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY2(w.detected_module_label->text().startsWith(QStringLiteral("No known module answered")),
                 qPrintable(w.detected_module_label->text()));
        QVERIFY(!w._comm_lost_state);
        QTest::qWait(300);
        QVERIFY2(!w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                 qPrintable(w._comm_status_label->text()));
    }

    // A module chosen by hand, for the first time or again after another:
    // every paint of its panel until the link answers a request made after
    // the choice shows its waiting look, never the online look or a value
    // (of its layout or of an earlier take), whatever the window does
    // meanwhile.
    void a_chosen_panel_is_painted_in_its_waiting_look_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("again");
        for (const char *key : {"4ch_10v", "8ch_20ma", "uio444_20ma", "4di4do", "4di4do_pnp", "1ld", "qor_vek1"})
            for (bool again : {false, true})
                // The load cell chosen again is shown once its own reads on
                // the window thread were answered: nothing to paint before.
                if (!again || std::string_view(key) != "1ld")
                    QTest::addRow("%s, %s", key, again ? "chosen again" : "first chosen") << QString::fromLatin1(key) << again;
    }
    void a_chosen_panel_is_painted_in_its_waiting_look()
    {
        QFETCH(QString, how);
        QFETCH(bool, again);
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        dev.set_input(0, QVector<quint16>(32, 1234));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, 1000));
        w._auto_reconnect_delay_ms = 60000;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto claims = [](HostPanel *panel) -> QString {
            if (title_says_online(panel))
                return QStringLiteral("online title");
            if (auto *values = dynamic_cast<analog_input_panel *>(panel))
                for (const QPointer<QLabel> &l : values->_ai_labels)
                    if (l && std::any_of(l->text().cbegin(), l->text().cend(), [](QChar c) { return c.isDigit(); }))
                        return QStringLiteral("value ") + l->text();
            return QString();
        };
        if (again) {
            take_panel(w, how);
            QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && !claims(w._active_panel.data()).isEmpty() &&
                                         title_says_online(w._active_panel.data()),
                                     5000);
        }
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && title_says_online(w._active_panel.data()), 5000);
        HostPanel *other = w._active_panel.data();
        // Every paint of a panel but the one shown now, before the link's
        // first answer after the choice.
        const std::shared_ptr<const WireLedger> ledger = w.client()->wire_ledger();
        QVERIFY(ledger);
        QStringList painted, wrong;
        PaintWitness witness([&](QObject *watched) {
            if (ledger->answered_after(floor_of_choice))
                return;
            for (QObject *o = watched; o; o = o->parent()) {
                auto *panel = qobject_cast<HostPanel *>(o);
                if (!panel)
                    continue;
                if (panel == other)
                    return;
                const QString claim = claims(panel);
                painted << claim;
                if (!claim.isEmpty())
                    wrong << claim;
                return;
            }
        });
        // Slow answers: the paints of the choice come long before any.
        dev.set_reply_delay_ms(400);
        floor_of_choice = ledger->newest();
        qApp->installEventFilter(&witness);
        take_panel(w, how);
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && w._active_panel != other, 5000);
        HostPanel *chosen = w._active_panel.data();
        QTRY_VERIFY_WITH_TIMEOUT(title_says_online(chosen), 10000);
        qApp->removeEventFilter(&witness);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // The shown panel's read is on the wire to a slow module (its answer
    // 1.4 s away): Disconnect, "Select module", F5 and Connect return at
    // once, serving no event of the window's inside (no worker is waited
    // for, no paint runs the window's queue), and the window goes on as
    // before: the panel is taken again and polls.
    void letting_go_never_waits_for_a_worker_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"Disconnect", "Select module", "F5", "Connect"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void letting_go_never_waits_for_a_worker()
    {
        QFETCH(QString, how);
        constexpr int TIMEOUT_MS = 3000;
        constexpr int DELAY_MS = 1400;
        // Far below the answer's delay: what a busy machine may add.
        constexpr qint64 CALL_BOUND_MS = 300;
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, TIMEOUT_MS));
        w._auto_reconnect_delay_ms = 60000;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        dev.set_reply_delay_ms(DELAY_MS);
        const int served = dev.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served, 5000);
        HoldWatch beat;
        beat.start();
        QTRY_VERIFY_WITH_TIMEOUT(beat.beats() > 2, 2000);
        const int beats_before = beat.beats();
        QElapsedTimer call;
        call.start();
        if (how == QStringLiteral("Disconnect"))
            w.disconnect_client();
        else if (how == QStringLiteral("Select module"))
            w.module_select_combo->setCurrentIndex(0);
        else if (how == QStringLiteral("F5"))
            w._on_refresh_clicked();
        else
            w._connect_with_params(params_for(dev));
        const qint64 call_ms = call.elapsed();
        QCOMPARE(beat.beats(), beats_before);
        QVERIFY2(call_ms <= CALL_BOUND_MS, qPrintable(QStringLiteral("the call took %1 ms").arg(call_ms)));
        dev.set_reply_delay_ms(0);
        if (how == QStringLiteral("Disconnect")) {
            QVERIFY(!w.connected && !w._client);
            QVERIFY(connect_to(w, dev, TIMEOUT_MS));
        } else if (how == QStringLiteral("Select module")) {
            QVERIFY(!w._active_panel);
            QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
        } else if (how == QStringLiteral("F5")) {
            QTRY_VERIFY_WITH_TIMEOUT(!w._reconnect_running() && !w._comm_lost_state, 20000);
        } else {
            // The paint of the busy state served nothing: the connect's
            // outcome is what comes.
            QTRY_VERIFY_WITH_TIMEOUT(!w._connect_busy && w.connected, 10000);
            QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
            return;
        }
        if (!w._active_panel)
            take_panel(w, QStringLiteral("2di"));
        QVERIFY(w._active_panel);
        HostPanel *panel = w._active_panel.data();
        const int rx = w.rx_count();
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > rx + 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(title_says_online(panel), 5000);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // F5 pressed while a choice or a Scan waits over a slow module (its
    // answers 800 ms late): while the shown panel's request on the wire is
    // judged, or during the identification read. No panel is taken over
    // the link being re-opened; the take waits for the reconnect, says so,
    // and is made once the link is back.
    void a_choice_meeting_a_reconnect_waits_for_it_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("taken");
        QTest::newRow("4ch_10v while the shown panel's read is judged") << "4ch_10v" << "4ch_10v";
        QTest::newRow("dlms during its identification read") << "dlms" << "dlms_h2";
        QTest::newRow("a scan during its identification read") << "scan" << "2ao";
    }
    void a_choice_meeting_a_reconnect_waits_for_it()
    {
        QFETCH(QString, how);
        QFETCH(QString, taken);
        constexpr int TIMEOUT_MS = 3000;
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        dev.write_identification(QStringLiteral("Loopback meter"), 12, 2, 1, 1);
        TimedLog log;
        log.watch(dev);
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev, TIMEOUT_MS));
        w._auto_reconnect_delay_ms = 60000;
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        dev.set_reply_delay_ms(800);
        const int served = dev.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(dev.request_count() > served, 5000);
        // A panel but the one let go of holding the link while it is
        // re-opened.
        QString taken_in_reconnect;
        bool refreshed = false;
        QTimer looking;
        looking.setInterval(5);
        QObject::connect(&looking, &QTimer::timeout, [&] {
            if (!taken_in_reconnect.isEmpty())
                return;
            // The Scan let go of the 2DI before its read: not even that one
            // is handed the link again, by the reconnect or after it.
            if (how == QStringLiteral("scan")) {
                for (HostPanel *p : std::as_const(w.panels))
                    if (refreshed && p && p->module_key() != taken && p->holds_client())
                        taken_in_reconnect = p->module_key();
                return;
            }
            if (!w._reconnect_running())
                return;
            for (HostPanel *p : std::as_const(w.panels))
                if (p && p->module_key() != QStringLiteral("2di") && (p->holds_client() || p == w._active_panel))
                    taken_in_reconnect = p->module_key();
        });
        looking.start();
        const qsizetype from = log.all().size();
        if (how == QStringLiteral("scan")) {
            // Another module answers the scan at the unit now.
            QVERIFY(load_module(dev, UID_2AO));
            w.scan_modules();
        } else {
            take_panel(w, how, false);
        }
        QVERIFY(w.take_under_way());
        if (how != QStringLiteral("4ch_10v")) {
            const auto identification_out = [&] {
                const QList<TimedLog::Seen> sent = log.all().mid(from);
                return std::any_of(sent.begin(), sent.end(),
                                   [](const TimedLog::Seen &r) { return r.function == 4 && r.address == 1000; });
            };
            QTRY_VERIFY_WITH_TIMEOUT(identification_out(), 5000);
        }
        w._on_refresh_clicked();
        refreshed = true;
        QVERIFY(w._reconnect_running());
        QTRY_VERIFY_WITH_TIMEOUT(!w.take_under_way(), 10000);
        QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("waits for the reconnect")) ||
                     !w._reconnect_running(),
                 qPrintable(w.detected_module_label->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!w._reconnect_running() && !w._comm_lost_state, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && w._active_panel->module_key() == taken, 10000);
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w._active_panel.data()));
        QVERIFY2(taken_in_reconnect.isEmpty(), qPrintable(taken_in_reconnect));
        const int rx = w.rx_count();
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > rx + 2, 10000);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // A connect waits to replace the link as the reconnect hands it back:
    // nothing more is read over the link let go of (the device line's
    // identification least of all), and the connect follows once.
    void a_connect_pending_at_the_hand_over_reads_nothing_over_the_old_link()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        QVERIFY(load_module(dev, UID_2DI));
        TimedLog log;
        log.watch(dev);
        RecordedBoxes boxes;
        MainWindow w;
        QVERIFY(connect_to(w, dev));
        w._auto_reconnect_delay_ms = 60000;
        take_panel(w, QStringLiteral("2di"));
        QTRY_VERIFY_WITH_TIMEOUT(w.rx_count() > 3, 5000);
        const qsizetype from = log.all().size();
        w._on_refresh_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_busy, 5000);
        int connects = 0;
        w._after_refresh_cancel_action = [&connects] { ++connects; };
        // The connect follows whatever the hand-over read: a read of it
        // has had its outcome by then.
        QTRY_VERIFY_WITH_TIMEOUT(!w._reconnect_running() && connects > 0, 20000);
        QCOMPARE(connects, 1);
        const QList<TimedLog::Seen> sent = log.all().mid(from);
        QVERIFY2(std::none_of(sent.begin(), sent.end(),
                              [](const TimedLog::Seen &r) { return r.function == 4 && r.address == 1000; }),
                 qPrintable(TimedLog::text(sent)));
    }

private:
    // Runs `seen` at every paint of a widget it filters, with the widget.
    class PaintWitness : public QObject {
    public:
        explicit PaintWitness(std::function<void(QObject *)> seen) : _seen(std::move(seen)) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                _seen(watched);
            return QObject::eventFilter(watched, event);
        }

    private:
        std::function<void(QObject *)> _seen;
    };
    quint64 floor_of_choice = 0;
    TestHome _home;
};

QTEST_MAIN(TestModuleChange)
#include "test_module_change.moc"
