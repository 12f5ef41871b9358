// The 48DI panel end to end against a loopback module that answers like a
// 48DI: scanning opens it and it reads the 48 inputs and the four counting
// inputs at once, lights the right indicator, shows the counting inputs by
// mode, writes pulses per revolution and latch resets where the module keeps
// them, shows the scroll hint only when the grid does not fit, fills the
// settings dialog, and follows its link rules through failure, detach,
// refresh and reconnect.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "app/main_window.h"
#include "modbus/link_description.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/scroll_hint_overlay.h"
#include "panels/digital/panel_48di.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QFrame>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

// The tests hand this same unit id to the loopback device and to the panel. It differs from the
// address 5 that load_48di stores in the settings block, so the two can't be mistaken for each
// other.
constexpr int UNIT = 8;
using Boxes = orlune::test::RecordedBoxes;
using Requests = QList<QPair<int, int>>;

// Gives the module values the tests can tell apart. The counting inputs 25, 26, 29 and 30 use
// offsets 0 to 3 in the blocks at 800, 810 and 820, so an input's offset can't be found by
// subtracting 25.
void load_48di(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("48DI test module"), di48::MODULE_UID, 1, 2, 3);
    QVector<bool> states(48, false);
    states[2] = true;  // input 3
    d.set_discrete(0, states);
    d.set_holding(800, {0, 1, 3, 2});  // 25 input, 26 speed, 29 undefined, 30 counter
    d.set_holding(810, {1, 60, 7, 100});
    d.set_input(800, {0, 12, 0, 0});
    d.set_input(810, {0, 720, 0, 0});
    // Each counting input takes two registers, low word first, so offset 3 sits at 826 and 827.
    // The nines make a read at the wrong offset show a clearly different number.
    d.set_input(820, {9, 9, 9, 9, 9, 9, 1, 2});  // input 30 (offset 3): 2 * 65536 + 1
    d.set_discrete(200, QVector<bool>(48, false));
    d.set_input(250, QVector<quint16>(48, 0));
    d.set_holding(100, {5, 3, 1});
}

// Records the function code and address of each request the device reports. The mutex guards the
// list because the hook appends while the test reads. Declare it after the device, so that it is
// destroyed first.
struct Log {
    explicit Log(LoopbackDevice &d) : dev(d)
    {
        dev.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, addr});
        });
    }
    // The hook captures this, so it is taken off before the list and the mutex go.
    ~Log() { dev.set_request_hook({}); }
    // Empties the list as it returns it, so a call also marks the point from which later counts
    // start.
    Requests take()
    {
        std::lock_guard<std::mutex> lock(m);
        return std::exchange(seen, {});
    }
    int count(int fc, int addr)
    {
        std::lock_guard<std::mutex> lock(m);
        return int(seen.count({fc, addr}));
    }
    // Whether, after the last request (fc, addr), the latch counters and
    // then the latched states were read.
    bool latches_read_after(int fc, int addr)
    {
        std::lock_guard<std::mutex> lock(m);
        // Searching from the last match matters for a latch reset, which sends the same request
        // twice: the reads have to follow the second write.
        const qsizetype last = seen.lastIndexOf(QPair<int, int>{fc, addr});
        if (last < 0)
            return false;
        const Requests after = seen.mid(last + 1);
        const qsizetype counters = after.indexOf(QPair<int, int>{4, 250});
        // A missing read gives -1 and fails either half. Counters at 0 and states at 1 pass;
        // states at 0 and counters at 1 do not.
        return counters >= 0 && after.indexOf(QPair<int, int>{2, 200}) > counters;
    }
    LoopbackDevice &dev;
    std::mutex m;
    Requests seen;
};

// Each call makes a new client, or returns null if it can't connect. A second attach to the same
// device therefore runs over a fresh connection.
ModbusClientPtr client_for(LoopbackDevice &d)
{
    ModbusClientPtr c = make_modbus_client(d.link(0.3));
    return c->connect() ? c : nullptr;
}

// The indicator's state is read from its style sheet, so this depends on the accent colour being
// used for lit indicators and not for unlit ones.
bool lit(QLabel *indicator) { return indicator->styleSheet().contains(theme().ACCENT_COLOR); }

} // namespace

class TestPanel48di : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_opens_the_panel_which_reads_states_and_details_at_once()
    {
        // Declared before the window so that it outlives it and still records a box raised while
        // the window closes.
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_48di));
        // Hooked in before the scan, so that the panel's first reads are recorded too.
        Log log(c.device);
        Di48Panel *panel = c.scan_as<Di48Panel>();
        QVERIFY(panel);
        QCOMPARE(panel->indicators.size(), 48);
        // value() gives false while the list is still empty, so waiting here is fine before the
        // first answer.
        QTRY_COMPARE_WITH_TIMEOUT(panel->inputs.value(2), true, 3000);
        QCOMPARE(panel->inputs.size(), 48);
        QVERIFY(lit(panel->indicators[2]));
        for (int i : {0, 1, 3, 47})
            QVERIFY(!lit(panel->indicators[i]));
        // 131073 is 2 * 65536 + 1; swapped words would give 65538.
        QTRY_VERIFY_WITH_TIMEOUT(panel->_di_detail_labels[30].counter->text().contains(QStringLiteral("131073")), 4000);
        QVERIFY(log.take().contains(QPair<int, int>{2, 0}));
        // The label shows the one-based reference: 30001 + 820 + 2 * 3 = 30827. Likewise input 25
        // is discrete address 24, shown as 10025.
        QVERIFY(panel->_di_detail_labels[30].counter->text().contains(QStringLiteral("30827")));
        QVERIFY(panel->_di_detail_labels[25].state->text().contains(QStringLiteral("10025")));
        QVERIFY(panel->_di_detail_labels[26].rpm->text().contains(QStringLiteral("720")));
        QCOMPARE(panel->_di_detail_labels[29].counter->text(), dic::status_placeholder());

        // Settings block 5, 3, 1: address 5, 1800 baud, frame 1.
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("5"), 3000);
        QVERIFY(dlg->baud_index_combo->currentText().endsWith(QStringLiteral(" 1800")));
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 1);
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(boxes.seen.isEmpty());
    }

    void the_scroll_hint_shows_only_when_the_grid_does_not_fit_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("hint");
        QTest::newRow("short window") << 520 << true;
        QTest::newRow("tall window") << 1400 << false;
    }

    void the_scroll_hint_shows_only_when_the_grid_does_not_fit()
    {
        QFETCH(int, height);
        QFETCH(bool, hint);
        Di48Panel panel;
        panel.resize(1100, height);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Checks first that the grid really does or does not fit at this height, so a failure on
        // the next line is down to the overlay.
        QTRY_COMPARE_WITH_TIMEOUT(panel._di_scroll->verticalScrollBar()->maximum() > 0, hint, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(panel._di_scroll_overlay->isVisible(), hint, 2000);
        if (hint) {
            // Scrolled to the bottom: the rail stays, the fade goes.
            QScrollBar *sb = panel._di_scroll->verticalScrollBar();
            sb->setValue(sb->maximum());
            QTRY_VERIFY_WITH_TIMEOUT(!panel._di_scroll_overlay->fade()->isVisible(), 2000);
            QVERIFY(panel._di_scroll_overlay->rail()->isVisible());
        }
    }

    void writes_and_latch_resets_land_where_the_module_keeps_them()
    {
        Boxes boxes;
        LoopbackDevice d(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(d.start());
        load_48di(d);
        Di48Panel panel;
        panel.attach_client(client_for(d), UNIT, QStringLiteral("tcp"), 100);
        // Waits until a details read has filled the mode cache before anything is written.
        QTRY_COMPARE_WITH_TIMEOUT(panel._get_di_mode_cache(30), 2, 3000);

        Log log(d);
        QVERIFY(panel.request_di_ppr_write(26, 90));  // register offset 1
        QTRY_COMPARE_WITH_TIMEOUT(d.holding(811, 1).value(0), quint16(90), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel._get_di_ppr_cache(26), 90, 3000);
        QVERIFY(!panel.request_di_ppr_write(25, 10001));
        QVERIFY(!panel.request_di_mode_write(24, 1));  // input 24 does not count

        // Drops the pulse write just made, since the check below allows no FC 6 at all.
        log.take();
        // Latch resets take a zero-based index, unlike the input numbers above: 250 + 47 is coil
        // 297. The reset is two FC 5 writes that leave the coil off.
        panel.request_latch_reset(47);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(5, 297), 2, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d.coils(297, 1).value(0), false, 2000);
        // A reset that landed reads the latch counters, then the latched states, again.
        QTRY_VERIFY_WITH_TIMEOUT(log.latches_read_after(5, 297), 3000);
        const Requests after = log.take();
        for (const auto &r : after)
            QVERIFY2(r.first != 6, qPrintable(QString::number(r.second)));
        // Input 25 still holds its loaded value, so the refused 10001 never reached the module.
        QCOMPARE(d.holding(810, 1).value(0), quint16(1));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        panel.detach_client();
    }

    void link_rules_of_the_48di()
    {
        Boxes boxes;
        LoopbackDevice a(LoopbackDevice::Framing::Tcp, UNIT), b(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(a.start() && b.start());
        load_48di(a);
        load_48di(b);
        // All on, so input 1 tells the modules apart: on in b, off in a.
        b.set_discrete(0, QVector<bool>(48, true));
        Di48Panel panel;
        QList<bool> down_when_lost;
        // The flag is sampled inside the signal, which proves the panel already counts as down
        // when listeners hear of the loss.
        connect(&panel, &HostPanel::comm_lost, this, [&](const QString &) { down_when_lost.append(panel.comm_down()); });
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        // Attach asks for one status and one details poll at once.
        QSignalSpy polls(&panel, &PanelStatusBase::_sig_poll);
        QSignalSpy details(&panel.di_requests, &DiWorkerRequests::_sig_poll_details);
        panel.attach_client(client_for(a), UNIT, QStringLiteral("tcp"), 50);
        // Checked with no event loop run since the attach, so both polls must be requested within
        // that call.
        QCOMPARE(polls.count(), 1);
        QCOMPARE(details.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 2, 3000);  // every status applied
        QVERIFY(lit(panel.indicators[2]));

        a.set_exception(4);
        QTRY_VERIFY_WITH_TIMEOUT(!down_when_lost.isEmpty(), 3000);
        QCOMPARE(down_when_lost.first(), true);
        // With both timers stopped the panel does not retry by itself; refresh() below starts it
        // again.
        QVERIFY(!panel.timer->isActive() && !panel._detail_timer->isActive());
        QVERIFY(!lit(panel.indicators[2]));  // the offline look
        QCOMPARE(panel._di_detail_labels[30].counter->text(), dic::status_placeholder());
        a.set_exception(0);

        QVERIFY(panel.refresh());
        QTRY_VERIFY_WITH_TIMEOUT(lit(panel.indicators[2]), 3000);
        panel.detach_client();
        // Four poll intervals of 50 ms, time for a late answer to arrive and wrongly light the
        // panel again.
        QTest::qWait(200);
        QVERIFY(!lit(panel.indicators[2]));
        QCOMPARE(panel.inputs, QList<bool>(48, false));
        panel.attach_client(client_for(b), UNIT, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs, QList<bool>(48, true), 3000);
        // Unlike detach_client, this leaves the shown states alone, which the check after the next
        // attach relies on.
        QVERIFY(panel.fast_shutdown(2000));
        panel.attach_client(client_for(a), UNIT, QStringLiteral("tcp"), 50);
        // The second attach detaches nothing: b's states stay shown until
        // a's arrive.
        QCOMPARE(panel.inputs, QList<bool>(48, true));
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(0), false, 3000);
        QCOMPARE(panel.inputs.value(2), true);
        panel.detach_client();
    }
};

QTEST_MAIN(TestPanel48di)
#include "test_panel_48di.moc"
