// The 14-relay panel end to end against a loopback device that answers like
// the module: relay coils 0-13 that read back what was written, the
// communication block at holding register 100.

#include "loopback_device.h"
#include "worker_drain.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "modbus/link_description.h"
#include "panels/digital/panel_14ro.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;  // function code, address

namespace {

// The same number is the device's unit, the unit passed to attach_client, and the first word of
// the block at holding register 100, so the three agree.
constexpr int UNIT = 16;
constexpr int FC_READ_COILS = 1;
constexpr int FC_READ_HOLDING = 3;
constexpr int FC_WRITE_COIL = 5;
constexpr int FC_WRITE_COILS = 15;

// Relays 3 and 14 on; coils 14 and 15 (no relays) on too, so a read padded
// to 16 bits shows whether it is cut to 14.
QVector<bool> initial_coils()
{
    QVector<bool> v(16, false);
    // Coil addresses count from 0 and relays from 1: index 2 is relay 3, index 13 is relay 14.
    v[2] = v[13] = v[14] = v[15] = true;
    return v;
}
QList<bool> initial_relays()
{
    // Kept in a named variable because both iterators must come from the same vector; two calls of
    // initial_coils() would give iterators into two different temporaries.
    const QVector<bool> v = initial_coils();
    return QList<bool>(v.begin(), v.begin() + 14);
}

// Takes only the device, so it serves Rig::open and can also be handed to ConnectedWindow::open as
// the loader.
void load_14ro(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("14RO test module"), ro14::MODULE_UID, 1, 2, 3);
    d.set_coils(0, initial_coils());
    // The second and third words are the baud and parity indexes: the settings dialog test writes
    // 13 and 5 here and finds them as the current indexes of the two combos.
    d.set_holding(100, {UNIT, 9, 0});
}

// Entry i is relay i + 1, in the order of panel.buttons, so the result compares directly with
// initial_relays().
QList<bool> checked_states(const Ro14Panel &p)
{
    QList<bool> out;
    for (const QPushButton *b : p.buttons)
        out.append(b->isChecked());
    return out;
}

int enabled_count(const Ro14Panel &p)
{
    int n = 0;
    for (const QPushButton *b : p.buttons)
        n += b->isEnabled();
    return n;
}

// Members are destroyed in reverse order: panel, client and device go before extra, requests and
// mutex. The device's request hook uses those last three, so they must stay declared ahead of it.
struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    std::function<void(int, int)> extra;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Ro14Panel panel;

    // The panel lets go of the client before the link is closed. The client is null when open()
    // failed early, hence the check.
    ~Rig()
    {
        panel.detach_client();
        if (client)
            client->close();
    }
    // Returns false if the device does not start or the client does not connect. The registers are
    // loaded before the client connects, so the first poll already finds them. The default period
    // of 60 s keeps timer polls out of the recorded requests, which lets a test compare the exact
    // list.
    bool open(int poll_ms = 60000)
    {
        if (!device.start())
            return false;
        load_14ro(device);
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
            // Runs with the mutex held, and std::mutex is not recursive: a function given to
            // set_extra must not call take(), count() or set_extra(), or it would deadlock.
            if (extra)
                extra(fc, addr);
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    // Swaps under the lock, so the function is never replaced while the hook is running it. An
    // empty function turns the extra step off.
    void set_extra(std::function<void(int, int)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        extra = std::move(fn);
    }
    // Empties the record, so the next take() or count() sees only requests that came after this
    // call.
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
    // A negative address matches every address. Unlike take(), this leaves the record as it is.
    int count(int fc, int address = -1)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Request &r : requests)
            n += r.first == fc && (address < 0 || r.second == address);
        return n;
    }
    // Waits up to 3 s, with events being processed, for the states and the enabled buttons
    // together. It compares with the initial pattern, so it can only succeed while the attached
    // device still holds relays 3 and 14 on and the rest off.
    bool online()
    {
        return QTest::qWaitFor([this] { return checked_states(panel) == initial_relays() && enabled_count(panel) == 14; },
                               3000);
    }
};

} // namespace

class TestPanel14ro : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_fresh_panel_shows_14_disabled_relays_in_two_rows_of_seven()
    {
        Boxes boxes;
        Ro14Panel panel;
        QCOMPARE(panel.buttons.size(), 14);
        QCOMPARE(enabled_count(panel), 0);
        QCOMPARE(panel.module_uid(), 16);
        // The title has its offline look from the start, the very look a
        // detach gives it (frame and padding, not the bare caption).
        const QString fresh_title = panel.title_label->styleSheet();
        QVERIFY2(fresh_title.contains(QStringLiteral("padding")) && fresh_title.contains(QStringLiteral("border")),
                 qPrintable(fresh_title));
        panel.detach_client();
        QCOMPARE(panel.title_label->styleSheet(), fresh_title);
        // Relay 7 ends the first row; relay 8 starts the second, below an empty row.
        for (const auto &[index, row, col] : {std::tuple{6, 0, 6}, std::tuple{7, 2, 0}, std::tuple{13, 2, 6}}) {
            // indexOf gives -1 for a widget that is not in the grid, and getItemPosition then
            // leaves r and c at -1, which matches no expected cell.
            int r = -1, c = -1, rs = 0, cs = 0;
            panel.io_grid->getItemPosition(panel.io_grid->indexOf(panel.buttons[index]), &r, &c, &rs, &cs);
            QCOMPARE(QPair(r, c), QPair(row, col));
        }
        // Without a client, the click must not even ask for a write.
        QSignalSpy writes(panel.requests(), &OutputRequests::_sig_write_all);
        panel.all_on_btn->click();
        QCOMPARE(writes.count(), 0);
        panel.baudpar_btn->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        QVERIFY(!panel._baud_parity_dialog());
        QVERIFY(!panel.worker());
    }

    void relays_are_written_and_read_back_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("fc");
        QTest::addColumn<QList<bool>>("after");
        // The list is taken by value, so start stays unchanged for the following rows.
        auto with = [](QList<bool> c, int i, bool v) {
            c[i] = v;
            return c;
        };
        const QList<bool> start = initial_relays();
        QTest::newRow("relay 1 on") << "click" << 0 << FC_WRITE_COIL << with(start, 0, true);
        QTest::newRow("relay 14 off") << "click" << 13 << FC_WRITE_COIL << with(start, 13, false);
        // For the two group actions, index is not a button but the start address expected in the
        // recorded write.
        QTest::newRow("all on") << "all_on" << 0 << FC_WRITE_COILS << QList<bool>(14, true);
        QTest::newRow("all off") << "all_off" << 0 << FC_WRITE_COILS << QList<bool>(14, false);
    }

    void relays_are_written_and_read_back()
    {
        QFETCH(QString, action);
        QFETCH(int, index);
        QFETCH(int, fc);
        QFETCH(QList<bool>, after);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        QCOMPARE(rig.panel.coils.size(), 14);  // the padded answer is cut to 14
        QCOMPARE(rig.panel.active_label->text(), QStringLiteral("Relays on: 2 / 14"));
        // The record is cleared and the spies are made only after the first status has arrived, so
        // what they count belongs to the click alone.
        rig.take();
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        QSignalSpy updated(rig.panel.requests(), &OutputRequests::io_updated);
        if (action == QLatin1String("click"))
            rig.panel.buttons[index]->click();
        else if (action == QLatin1String("all_on"))
            rig.panel.all_on_btn->click();
        else
            rig.panel.all_off_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 3000);
        QCOMPARE(updated.count(), 1);
        // Exactly one write, then one read of the coils, in that order. For "relay 14 off" that is
        // {5, 13} followed by {1, 0}.
        QCOMPARE(rig.take(), (QList<Request>{{fc, index}, {FC_READ_COILS, 0}}));
        const QVector<bool> device = rig.device.coils(0, 16);
        QCOMPARE(QList<bool>(device.begin(), device.begin() + 14), after);
        // All on / all off touch the 14 relays only.
        QCOMPARE(device.mid(14), (QVector<bool>{true, true}));
        QCOMPARE(checked_states(rig.panel), after);
        QVERIFY(rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        QVERIFY(boxes.seen.isEmpty());
    }

    void failures_uncheck_the_button_and_each_is_one_comm_lost_until_refresh()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        // The exception is chosen anew for each request: 4 for a single coil write, 0 for
        // everything else. A read would therefore succeed, so the missing read checked below is
        // the panel's doing and not the device's.
        rig.set_extra([&rig](int fc, int) { rig.device.set_exception(fc == FC_WRITE_COIL ? 4 : 0); });
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        rig.take();
        rig.panel.buttons[4]->click();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QVERIFY2(lost[0][0].toString().contains(QStringLiteral("relay 5")), qPrintable(lost[0][0].toString()));
        // The click itself checked the button; the failed write has to take that back, since the
        // coil stayed off.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.buttons[4]->isChecked(), 2000);
        QVERIFY(!rig.device.coils(4, 1).value(0));
        QVERIFY(rig.panel._comm_down);
        QVERIFY(!rig.panel.is_polling());
        QCOMPARE(enabled_count(rig.panel), 0);
        QTest::qWait(200);
        QCOMPARE(rig.count(FC_READ_COILS), 0);  // no read after a failed write

        // A second worker error is a second comm_lost.
        rig.set_extra([&rig](int fc, int) { rig.device.set_exception(fc == FC_READ_COILS ? 4 : 0); });
        // Emitted by hand because polling has stopped and no timer would ask.
        Q_EMIT rig.panel._sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 2, 3000);

        // The host's refresh resumes polling; the first status brings the panel back.
        rig.set_extra({});
        rig.device.set_exception(0);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        QVERIFY(rig.panel.refresh());
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 3000);
        QVERIFY(rig.panel.is_polling());
        QCOMPARE(enabled_count(rig.panel), 14);
        QVERIFY(!rig.panel._comm_down);
        QVERIFY(rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        // The refused switch was told in a box of its own, in its words;
        // the refused poll only takes the panel down.
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("Switching relay 5 on was refused: Modbus exception 4")),
                 qPrintable(boxes.seen[0].text));
    }

    void detach_refresh_and_close_keep_the_worker_sound()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());

        // A status on its way at detach neither enables the buttons nor shows online.
        rig.device.set_reply_delay_ms(300);
        rig.take();
        Q_EMIT rig.panel._sig_poll();
        // Detach only once the device has the request, so that its answer, 300 ms away, is truly
        // under way. The 700 ms wait below outlasts that delay.
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC_READ_COILS) == 1, 2000);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        rig.panel.detach_client();
        QTest::qWait(700);
        QCOMPARE(ok.count(), 0);
        QCOMPARE(enabled_count(rig.panel), 0);
        QCOMPARE(checked_states(rig.panel), QList<bool>(14, false));
        QVERIFY(!rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        rig.device.set_reply_delay_ms(0);

        // A refresh with a new client: the worker polls the new link, never the old one.
        LoopbackDevice other(LoopbackDevice::Framing::Tcp, 3);
        QVERIFY(other.start());
        load_14ro(other);
        // All 14 on, unlike the first device, so the button states tell which link was read.
        other.set_coils(0, QVector<bool>(14, true));
        ModbusClientPtr other_client = make_modbus_client(other.link(0.3));
        QVERIFY(other_client->connect());
        // A short period on the old link: if its polling went on, the 300 ms watch below would
        // catch about six requests.
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 50);
        QVERIFY(rig.online());
        QVERIFY(rig.panel.refresh(other_client, 3));
        QTRY_COMPARE_WITH_TIMEOUT(checked_states(rig.panel), QList<bool>(14, true), 3000);
        QVERIFY(orlune::test::drain_worker(rig.panel._worker_object()));  // the old session's last request too
        rig.take();
        QTest::qWait(300);
        QCOMPARE(rig.take(), QList<Request>{});
        // Relay 1 is on at the second device, so this click switches it off there. The first
        // device keeps its initial pattern, which the last online() check relies on.
        rig.panel.buttons[0]->click();
        QTRY_COMPARE_WITH_TIMEOUT(other.coils(0, 1).value(0), false, 3000);

        // Closing ends the worker thread; a later attach gets a live worker that polls.
        QPointer<QThread> thread = rig.panel.worker_thread();
        rig.panel.close();
        QVERIFY(!rig.panel.worker_thread());
        QTRY_VERIFY_WITH_TIMEOUT(!thread, 2000);
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        QVERIFY(rig.panel.worker_thread() && rig.panel.worker_thread()->isRunning());
        QVERIFY(rig.online());
        QVERIFY(boxes.seen.isEmpty());
        other_client->close();
    }

    void scan_shows_the_panel_and_the_settings_dialog_reads_the_address_every_second()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_14ro));
        auto *panel = c.scan_as<Ro14Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(checked_states(*panel), initial_relays(), 3000);
        QVERIFY(panel->is_polling());
        panel->buttons[6]->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.coils(6, 1).value(0), true, 3000);

        std::mutex mutex;
        int address_reads = 0;
        c.device.set_request_hook([&](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            address_reads += fc == FC_READ_HOLDING && addr == 100;
        });
        // Differs from the loaded 9 and 0, so the dialog can only get 13 and 5 from a read made
        // after this line.
        c.device.set_holding(100, {UNIT, 13, 5});
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->baud_index_combo->currentIndex(), 13, 3000);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 5);
        // One read has already filled the dialog; ticks a second apart add two more within 2.3 s,
        // which makes the 3 demanded.
        QTest::qWait(2300);
        {
            // The inner block releases the lock before the dialog is closed, so the hook is not
            // held up meanwhile.
            std::lock_guard<std::mutex> lock(mutex);
            QVERIFY2(address_reads >= 3, qPrintable(QString::number(address_reads)));
        }
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(panel->is_polling());
        // The hook refers to the local mutex and counter, which are destroyed before the window
        // and its device.
        c.device.set_request_hook({});
        QVERIFY(boxes.seen.isEmpty());
    }
};

QTEST_MAIN(TestPanel14ro)
#include "test_panel_14ro.moc"
