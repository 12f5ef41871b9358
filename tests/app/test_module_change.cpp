// Which host operations take a panel to another module, through the real
// main window against stand-ins of one module type: what a dialog read or
// the user typed belongs to the module, so the panel's module number moves
// on whenever its next values may come from another device, and stays
// across the host's own refresh of the same link and unit.

#include "module_images.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "app/connection_params.h"
#include "panels/common/host_panel.h"
#include "panels/common/read_fields.h"

#include "panels/analog_out/ao_common_dialogs.h"
#include "panels/analog_out/ao_common_panel.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/loadcell/panel_1ld_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include <memory>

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

bool connect_to(MainWindow &w, const LoopbackDevice &dev)
{
    const ConnectionParams p = params_for(dev);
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
        } else if (operation == "scan unit 2") {
            first.set_unit_id(2);
            w.device_id_spin->setValue(2);
            w.scan_modules();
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

private:
    TestHome _home;
};

QTEST_MAIN(TestModuleChange)
#include "test_module_change.moc"
