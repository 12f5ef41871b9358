// The 24DO panel end to end against a loopback device that answers like the
// module: output coils that read back what was written, ON/OFF delays in
// holding registers 400 and 450, the communication block at 100.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "modbus/link_description.h"
#include "panels/digital/panel_24do.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;  // function code, address

namespace {

constexpr int UNIT = 7;
constexpr int FC_READ_COILS = 1;
constexpr int FC_READ_HOLDING = 3;
constexpr int FC_WRITE_COIL = 5;
constexpr int FC_WRITE_REGISTER = 6;
constexpr int FC_WRITE_COILS = 15;

// Outputs 2 and 7 on; ON delays 100 + i, OFF delays 200 + i.
QVector<bool> initial_coils()
{
    QVector<bool> c(24, false);
    c[1] = c[6] = true;
    return c;
}

QList<ChannelDelay> image_delays()
{
    QList<ChannelDelay> d;
    for (int i = 0; i < 24; ++i)
        d.append({100 + i, 200 + i});
    return d;
}

void load_24do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("24DO test module"), do24::MODULE_UID, 1, 2, 3);
    d.set_coils(0, initial_coils());
    QVector<quint16> on, off;
    for (const ChannelDelay &c : image_delays()) {
        on.append(quint16(c.on_delay));
        off.append(quint16(c.off_delay));
    }
    d.set_holding(400, on);
    d.set_holding(450, off);
    d.set_holding(100, {UNIT, 9, 0});
}

QList<bool> checked_states(const Do24Panel &p)
{
    QList<bool> out;
    for (const QPushButton *b : p.buttons)
        out.append(b->isChecked());
    return out;
}

int enabled_count(const Do24Panel &p)
{
    int n = 0;
    for (const QPushButton *b : p.buttons)
        n += b->isEnabled();
    return n;
}

QList<bool> as_list(const QVector<bool> &v) { return QList<bool>(v.begin(), v.end()); }

// A device, a client on it and a panel attached to it, with every request
// the device receives recorded. `extra` runs for each request before the
// device answers (it may switch the device into exception or silent mode).
struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    std::function<void(int, int)> extra;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Do24Panel panel;
    int statuses = 0;

    Rig()
    {
        QObject::connect(panel.requests(), &OutputRequests::io_updated, &panel, [this] { ++statuses; });
    }
    ~Rig()
    {
        panel.detach_client();
        if (client)
            client->close();
    }

    // A long poll interval by default: the only reads are the ones a test
    // causes (attach, read-back, refresh).
    bool open(int poll_ms = 60000)
    {
        if (!device.start())
            return false;
        load_24do(device);
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
            if (extra)
                extra(fc, addr);
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    void set_extra(std::function<void(int, int)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        extra = std::move(fn);
    }
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
    int count(int fc)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Request &r : requests)
            n += r.first == fc;
        return n;
    }
    // A status has arrived since the last call (after an attach: the first
    // one), and the delays the attach asked for.
    bool online()
    {
        const bool ok =
            QTest::qWaitFor([this] { return statuses > 0 && enabled_count(panel) == 24; }, 3000) &&
            QTest::qWaitFor([this] { return panel.relay_delay_config == image_delays(); }, 3000);
        statuses = 0;
        return ok;
    }
};

QList<ChannelDelay> numbered_delays(int count)
{
    QList<ChannelDelay> d;
    for (int i = 0; i < count; ++i)
        d.append({1000 + i, 2000 + i});
    return d;
}

} // namespace

class TestPanel24do : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_fresh_panel_shows_24_disabled_outputs_and_sends_nothing()
    {
        Boxes boxes;
        Do24Panel panel;
        QCOMPARE(panel.buttons.size(), 24);
        QCOMPARE(enabled_count(panel), 0);
        QCOMPARE(checked_states(panel), QList<bool>(24, false));
        QCOMPARE(panel.buttons[0]->text(), QStringLiteral("DO 1"));
        QCOMPARE(panel.buttons[23]->text(), QStringLiteral("DO 24"));
        // Six to a row: output 6 ends the first row, output 7 starts the second.
        for (const auto &[index, row, col] : {std::tuple{5, 0, 5}, std::tuple{6, 1, 0}, std::tuple{23, 3, 5}}) {
            int r = -1, c = -1, rs = 0, cs = 0;
            panel.io_grid->getItemPosition(panel.io_grid->indexOf(panel.buttons[index]), &r, &c, &rs, &cs);
            QCOMPARE(QPair(r, c), QPair(row, col));
        }
        for (const char *ref : {"40401", "40424", "40451", "40474"})
            QVERIFY2(panel.relay_delay_btn->text().contains(QLatin1String(ref)), qPrintable(panel.relay_delay_btn->text()));
        QCOMPARE(panel.relay_delay_config, QList<ChannelDelay>(24, ChannelDelay{}));
        QVERIFY(!panel.timer->isActive());
        QVERIFY(!panel._addr_timer->isActive());

        // All on / all off are never disabled; while detached they do nothing.
        QSignalSpy writes(panel.requests(), &OutputRequests::_sig_write_all);
        panel.all_on_btn->click();
        panel.all_off_btn->click();
        QCOMPARE(writes.count(), 0);
        QCOMPARE(checked_states(panel), QList<bool>(24, false));
        // Both dialogs refuse with a warning.
        panel.relay_delay_btn->click();
        panel.baudpar_btn->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 2);
        QVERIFY(!panel._relay_delay_dialog());
        QVERIFY(!panel._baud_parity_dialog());
        QVERIFY(!panel.worker());
    }

    void outputs_are_written_and_read_back_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<Request>>("expected");
        QTest::addColumn<QList<bool>>("after");

        auto with = [](QList<bool> c, int i, bool v) {
            c[i] = v;
            return c;
        };
        const QList<bool> start = as_list(initial_coils());
        QTest::newRow("output 1 on") << "click" << 0 << QList<Request>{{FC_WRITE_COIL, 0}, {FC_READ_COILS, 0}}
                                     << with(start, 0, true);
        QTest::newRow("output 24 on") << "click" << 23 << QList<Request>{{FC_WRITE_COIL, 23}, {FC_READ_COILS, 0}}
                                      << with(start, 23, true);
        QTest::newRow("output 7 off") << "click" << 6 << QList<Request>{{FC_WRITE_COIL, 6}, {FC_READ_COILS, 0}}
                                      << with(start, 6, false);
        QTest::newRow("all on") << "all_on" << -1 << QList<Request>{{FC_WRITE_COILS, 0}, {FC_READ_COILS, 0}}
                                << QList<bool>(24, true);
        QTest::newRow("all off") << "all_off" << -1 << QList<Request>{{FC_WRITE_COILS, 0}, {FC_READ_COILS, 0}}
                                 << QList<bool>(24, false);
    }

    void outputs_are_written_and_read_back()
    {
        QFETCH(QString, action);
        QFETCH(int, index);
        QFETCH(QList<Request>, expected);
        QFETCH(QList<bool>, after);

        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        QCOMPARE(checked_states(rig.panel), as_list(initial_coils()));
        QCOMPARE(rig.panel.active_label->text(), QStringLiteral("Outputs on: 2 / 24"));
        QVERIFY(rig.panel.timing_label->text().contains(QStringLiteral(" ms")));
        QVERIFY(!rig.panel.timing_label->text().contains(QStringLiteral("--")));
        rig.take();

        QSignalSpy updated(rig.panel.requests(), &OutputRequests::io_updated);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        if (action == QLatin1String("click"))
            rig.panel.buttons[index]->click();
        else if (action == QLatin1String("all_on"))
            rig.panel.all_on_btn->click();
        else
            rig.panel.all_off_btn->click();

        // The read-back, not the next poll tick (a minute away), brings the states.
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 3000);
        QCOMPARE(rig.take(), expected);
        QCOMPARE(as_list(rig.device.coils(0, 24)), after);
        QCOMPARE(checked_states(rig.panel), after);
        QCOMPARE(rig.panel.coils, after);
        QCOMPARE(ok.count(), 1);
        QCOMPARE(rig.panel.active_label->text(), QStringLiteral("Outputs on: %1 / 24").arg(after.count(true)));
        QVERIFY(rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_failed_output_write_sets_the_button_back_and_takes_the_panel_down_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("told");  // the box that tells of the switch
        QTest::newRow("exception answer") << false
                                          << "Switching output 3 on was refused: Modbus exception 4: Server device failure.";
        QTest::newRow("no answer") << true
                                   << "The module did not answer switching output 3 on, so it may have taken it.";
    }

    void a_failed_output_write_sets_the_button_back_and_takes_the_panel_down()
    {
        QFETCH(bool, silent);
        QFETCH(QString, told);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        rig.set_extra([&rig, silent](int fc, int) {
            const bool fail = fc == FC_WRITE_COIL;
            if (silent)
                rig.device.set_silent(fail);
            else
                rig.device.set_exception(fail ? 4 : 0);
        });
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        rig.take();
        rig.panel.buttons[2]->click();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QVERIFY2(lost[0][0].toString().contains(QStringLiteral("output 3")), qPrintable(lost[0][0].toString()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.buttons[2]->isChecked(), 2000);
        QVERIFY(rig.panel._comm_down);
        QVERIFY(!rig.panel.connected);
        QVERIFY(!rig.panel.timer->isActive());
        QCOMPARE(enabled_count(rig.panel), 0);
        QCOMPARE(checked_states(rig.panel), as_list(initial_coils()));  // the others keep their states
        QVERIFY(!rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        // Nothing follows a failed write: no read-back, no polls, no output requests.
        QTest::qWait(400);
        QCOMPARE(rig.take(), QList<Request>{Request(FC_WRITE_COIL, 2)});
        rig.panel.buttons[2]->click();
        rig.panel.all_on();
        QTest::qWait(200);
        QCOMPARE(rig.count(FC_WRITE_COIL) + rig.count(FC_WRITE_COILS), 0);
        // The switch is told in a box of its own, in its words, once.
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].text, told);

        // The host's refresh brings the panel back; the first status enables the buttons.
        rig.set_extra({});
        rig.device.set_silent(false);
        rig.device.set_exception(0);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        QVERIFY(rig.panel.refresh());
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 1, 3000);
        QCOMPARE(enabled_count(rig.panel), 24);
        QVERIFY(!rig.panel._comm_down);
        QVERIFY(rig.panel.timer->isActive());
        QVERIFY(rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
    }

    void delays_are_read_and_written_through_the_shared_dialog()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());  // attach reads the delays once
        QSignalSpy updated(rig.panel.requests(), &OutputRequests::alarm_delay_updated);

        rig.take();
        rig.panel.relay_delay_btn->click();
        AlarmDelayDialog *dlg = rig.panel._relay_delay_dialog();
        QVERIFY(dlg);
        QCOMPARE(dlg->_on_edits.size(), 24);
        QVERIFY(dlg->_row_write_enabled);
        QVERIFY(dlg->windowTitle().contains(QStringLiteral("Relay")));
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 3000);
        QCOMPARE(orlune::test::texts(dlg->_on_edits).value(23), QStringLiteral("123"));
        QCOMPARE(orlune::test::texts(dlg->_off_edits).value(0), QStringLiteral("200"));
        QCOMPARE(rig.take(), (QList<Request>{{FC_READ_HOLDING, 400}, {FC_READ_HOLDING, 450}}));

        // Raising the open dialog again reads nothing.
        rig.panel.relay_delay_btn->click();
        QCOMPARE(rig.panel._relay_delay_dialog(), dlg);
        QTest::qWait(100);
        QVERIFY(rig.take().isEmpty());

        // One row: its ON register, then its OFF register, then all delays read back.
        dlg->_on_edits[2]->setText(QStringLiteral("10"));
        dlg->_off_edits[2]->setText(QStringLiteral("65535"));
        dlg->_write_one_clicked(2);
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, 3000);
        QCOMPARE(rig.take(), (QList<Request>{{FC_WRITE_REGISTER, 402},
                                             {FC_WRITE_REGISTER, 452},
                                             {FC_READ_HOLDING, 400},
                                             {FC_READ_HOLDING, 450}}));
        QCOMPARE(rig.device.holding(402, 1).value(0), quint16(10));
        QCOMPARE(rig.device.holding(452, 1).value(0), quint16(65535));
        QCOMPARE(rig.panel.relay_delay_config[2], (ChannelDelay{10, 65535}));
        QCOMPARE(dlg->_off_edits[2]->text(), QStringLiteral("65535"));

        // All rows, output by output.
        for (int i = 0; i < 24; ++i) {
            dlg->_on_edits[i]->setText(QString::number(3 * i));
            dlg->_off_edits[i]->setText(QString::number(60000 + i));
        }
        dlg->_write_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 3, 15000);
        QVector<quint16> on, off;
        for (int i = 0; i < 24; ++i) {
            on.append(quint16(3 * i));
            off.append(quint16(60000 + i));
        }
        QCOMPARE(rig.device.holding(400, 24), on);
        QCOMPARE(rig.device.holding(450, 24), off);
        QList<Request> expected;
        for (int i = 0; i < 24; ++i)
            expected << Request(FC_WRITE_REGISTER, 400 + i) << Request(FC_WRITE_REGISTER, 450 + i);
        expected << Request(FC_READ_HOLDING, 400) << Request(FC_READ_HOLDING, 450);
        QCOMPARE(rig.take(), expected);
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(!rig.panel._comm_down);

        // Closed and opened again: the same dialog, which reads again.
        dlg->close();
        rig.panel.relay_delay_btn->click();
        QCOMPARE(rig.panel._relay_delay_dialog(), dlg);
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 4, 3000);
        dlg->close();
    }

    void delay_writes_that_are_refused_or_fail_data()
    {
        // mode "all": `records` records, record `channel` replaced by (on, off);
        // mode "single": output `channel` with (on, off).
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("on");
        QTest::addColumn<int>("off");
        QTest::addColumn<int>("failing_register");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("writes");

        QTest::newRow("23 records") << "all" << 23 << -1 << 0 << 0 << -1 << "all 24 outputs" << QList<int>{};
        QTest::newRow("empty list") << "all" << 0 << -1 << 0 << 0 << -1 << "all 24 outputs" << QList<int>{};
        // Every value is checked before the first register is written.
        QTest::newRow("ON 65536 at output 5") << "all" << 24 << 4 << 65536 << 0 << -1 << "output 5" << QList<int>{};
        QTest::newRow("OFF -1 at output 24") << "all" << 24 << 23 << 0 << -1 << -1 << "output 24" << QList<int>{};
        QTest::newRow("single output 25") << "single" << 0 << 24 << 0 << 0 << -1 << "output 25" << QList<int>{};
        QTest::newRow("single ON -1") << "single" << 0 << 0 << -1 << 5 << -1 << "ON delay of output 1"
                                      << QList<int>{};
        QTest::newRow("single OFF 65536") << "single" << 0 << 3 << 0 << 65536 << -1 << "OFF delay of output 4"
                                          << QList<int>{};
        // Three attempts at the failing register, then nothing more; the
        // text says how many were made, that it was refused, and what of
        // the write was not sent.
        QTest::newRow("ON register of output 3")
            << "single" << 0 << 2 << 10 << 20 << 402
            << "Writing the ON delay of output 3 (register 40403) was refused at each of 3 attempts: Modbus "
               "exception 4: Server device failure. Nothing went in before it; the OFF delay of output 3 "
               "(register 40453) was not written."
            << QList<int>{402, 402, 402};
        QTest::newRow("OFF register of output 3 in a batch")
            << "all" << 24 << -1 << 0 << 0 << 452
            << "Writing the OFF delay of output 3 (register 40453) was refused at each of 3 attempts: Modbus "
               "exception 4: Server device failure. The ON delays of outputs 1-3 (registers 40401-40403) and "
               "the OFF delays of outputs 1-2 (registers 40451-40452) went in before it; the ON delays of outputs "
               "4-24 (registers 40404-40424) and the OFF delays of outputs 4-24 (registers 40454-40474) were not "
               "written."
            << QList<int>{400, 450, 401, 451, 402, 452, 452, 452};
    }

    void delay_writes_that_are_refused_or_fail()
    {
        QFETCH(QString, mode);
        QFETCH(int, records);
        QFETCH(int, channel);
        QFETCH(int, on);
        QFETCH(int, off);
        QFETCH(int, failing_register);
        QFETCH(QString, text);
        QFETCH(QList<int>, writes);

        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        rig.set_extra([&rig, failing_register](int fc, int addr) {
            rig.device.set_exception(fc == FC_WRITE_REGISTER && addr == failing_register ? 4 : 0);
        });
        rig.take();
        if (mode == QLatin1String("all")) {
            QList<ChannelDelay> list = numbered_delays(records);
            if (channel >= 0)
                list[channel] = {on, off};
            rig.panel.request_alarm_delay_write(list);
        } else {
            rig.panel.request_alarm_delay_write_single(channel, on, off);
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 5000);
        QVERIFY2(boxes.seen[0].text.contains(text), qPrintable(boxes.seen[0].text));
        QTest::qWait(150);
        // No read-back after a failure, and the panel stays online.
        QList<int> sent;
        for (const Request &r : rig.take()) {
            QVERIFY2(r.first == FC_WRITE_REGISTER, qPrintable(QString::number(r.first)));
            sent.append(r.second);
        }
        QCOMPARE(sent, writes);
        QVERIFY(!rig.panel._comm_down);
        QCOMPARE(enabled_count(rig.panel), 24);
    }

    void the_link_rules_hold_across_detach_refresh_and_reconnect()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(50));
        QVERIFY(rig.online());
        rig.panel.relay_delay_btn->click();
        QPointer<AlarmDelayDialog> dlg = rig.panel._relay_delay_dialog();
        QVERIFY(dlg);

        // Detach: every button off and disabled without a write, the dialog closed and let go.
        QThread *thread = rig.panel.worker_thread();
        rig.panel.detach_client();
        QCOMPARE(checked_states(rig.panel), QList<bool>(24, false));
        QCOMPARE(enabled_count(rig.panel), 0);
        QCOMPARE(rig.panel.coils, QList<bool>(24, false));
        QCOMPARE(rig.panel.active_label->text(), QStringLiteral("Outputs on: 0 / 24"));
        QVERIFY(!rig.panel._relay_delay_dialog());
        QTRY_VERIFY(!dlg);
        QVERIFY(!rig.panel.client);
        QVERIFY(!rig.panel.refresh());  // no client: the host attaches afresh
        QCOMPARE(rig.count(FC_WRITE_COIL) + rig.count(FC_WRITE_COILS), 0);

        // A poll still on the bus at detach does not bring a detached panel back.
        rig.device.set_reply_delay_ms(300);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        rig.take();
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        QCOMPARE(rig.panel.worker_thread(), thread);  // the same worker serves every attach
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC_READ_COILS) == 1, 2000);
        rig.panel.detach_client();
        QTest::qWait(900);
        QCOMPARE(ok.count(), 0);
        QCOMPARE(enabled_count(rig.panel), 0);
        QCOMPARE(checked_states(rig.panel), QList<bool>(24, false));
        QVERIFY(!rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        rig.device.set_reply_delay_ms(0);
        QTest::qWait(400);  // the delay read queued at that attach ends too

        // A refresh with another unit id: polls and writes go to that unit.
        LoopbackDevice other(LoopbackDevice::Framing::Tcp, 9);
        QVERIFY(other.start());
        load_24do(other);
        other.set_coils(0, QVector<bool>(24, true));
        ModbusClientPtr other_client = make_modbus_client(other.link(0.3));
        QVERIFY(other_client->connect());
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        QVERIFY(rig.online());
        QVERIFY(rig.panel.refresh(other_client, 9));
        QTRY_COMPARE_WITH_TIMEOUT(checked_states(rig.panel), QList<bool>(24, true), 3000);
        rig.take();
        rig.panel.buttons[0]->click();
        QTRY_COMPARE_WITH_TIMEOUT(other.coils(0, 1).value(0), false, 3000);
        QCOMPARE(rig.device.coils(0, 1).value(0), false);
        QCOMPARE(rig.count(FC_WRITE_COIL), 0);

        // Reconnect: the module goes silent, the panel goes down; after the
        // host's refresh it polls again.
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        QVERIFY(rig.panel.refresh(rig.client, UNIT, std::nullopt, 50));
        QVERIFY(rig.online());
        rig.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 3000);
        QVERIFY(rig.panel._comm_down);
        QVERIFY(!rig.panel.is_polling());
        rig.device.set_silent(false);
        QVERIFY(rig.panel.refresh());
        QVERIFY(rig.online());
        QVERIFY(rig.panel.is_polling());
        QVERIFY(boxes.seen.isEmpty());
        other_client->close();
    }

    // Attached again over the client and unit it holds, with no detach
    // first: while connected as in an outage, and with the delay dialog
    // open or not, the buttons keep the states last read (outputs 2 and 7
    // on), disabled, and the count stays as shown (the last one while
    // connected, unknown in the outage), until the module's first answer to
    // the take (150 ms away) brings them back.
    void taken_again_over_its_client_keeps_the_last_states_until_the_answer_data()
    {
        QTest::addColumn<bool>("in_outage");
        QTest::addColumn<bool>("delay_dialog");
        QTest::newRow("connected") << false << false;
        QTest::newRow("connected, delay dialog open") << false << true;
        QTest::newRow("in an outage") << true << false;
        QTest::newRow("in an outage, delay dialog open") << true << true;
    }
    void taken_again_over_its_client_keeps_the_last_states_until_the_answer()
    {
        QFETCH(bool, in_outage);
        QFETCH(bool, delay_dialog);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(in_outage ? 50 : 60000));
        QVERIFY(rig.online());
        const QList<bool> last = as_list(initial_coils());
        QCOMPARE(checked_states(rig.panel), last);
        QPointer<AlarmDelayDialog> dlg;
        if (delay_dialog) {
            rig.panel.relay_delay_btn->click();
            dlg = rig.panel._relay_delay_dialog();
            QVERIFY(dlg);
        }
        if (in_outage) {
            QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
            rig.device.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 5000);
            QVERIFY(rig.panel._comm_down);
            rig.device.set_silent(false);
        }
        QVERIFY(rig.panel.client);
        const QString count = in_outage ? QStringLiteral("Outputs on: -- / 24") : QStringLiteral("Outputs on: 2 / 24");
        QCOMPARE(rig.panel.active_label->text(), count);
        rig.device.set_reply_delay_ms(150);
        rig.statuses = 0;
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        // Until the first status of the take: the last states, none taking
        // a click, the count as it was.
        int looks = 0;
        while (rig.statuses == 0) {
            QCOMPARE(checked_states(rig.panel), last);
            QCOMPARE(enabled_count(rig.panel), 0);
            QCOMPARE(rig.panel.active_label->text(), count);
            ++looks;
            QTest::qWait(5);
            QVERIFY(looks < 2000);
        }
        QVERIFY(looks > 0);
        // The answer brings them back, enabled.
        QTRY_COMPARE_WITH_TIMEOUT(enabled_count(rig.panel), 24, 3000);
        QCOMPARE(checked_states(rig.panel), last);
        QCOMPARE(rig.panel.active_label->text(), QStringLiteral("Outputs on: 2 / 24"));
        QCOMPARE(rig.count(FC_WRITE_COIL) + rig.count(FC_WRITE_COILS), 0);
        if (delay_dialog) {
            QVERIFY(dlg);
            dlg->close();
        }
        rig.device.set_reply_delay_ms(0);
        QVERIFY(boxes.seen.isEmpty());
    }

    void polls_do_not_pile_up_behind_a_delay_batch_which_a_detach_lets_finish()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(0));
        QVERIFY(rig.online());
        int polls = 0;
        connect(&rig.panel, &PanelStatusBase::_sig_poll, this, [&] { ++polls; });
        rig.panel.request_relay_delay_write(numbered_delays(24));
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC_WRITE_REGISTER) >= 2, 3000);
        polls = 0;
        QTest::qWait(1000);
        // One poll waits behind the batch; the 0 ms timer adds no more.
        QVERIFY2(polls <= 1, qPrintable(QString::number(polls)));

        // A batch that has begun runs to its end: the module keeps no half
        // of the new delays. Its answer belongs to the old session.
        rig.panel.detach_client();
        QVERIFY(rig.count(FC_WRITE_REGISTER) < 48);
        QTRY_COMPARE_WITH_TIMEOUT(rig.count(FC_WRITE_REGISTER), 48, 10000);
        QVector<quint16> on, off;
        for (const ChannelDelay &d : numbered_delays(24)) {
            on.append(quint16(d.on_delay));
            off.append(quint16(d.off_delay));
        }
        QCOMPARE(rig.device.holding(400, 24), on);
        QCOMPARE(rig.device.holding(450, 24), off);
        // Nothing follows it on the bus: the detached panel asks for nothing.
        rig.take();
        QTest::qWait(300);
        QVERIFY(rig.take().isEmpty());
        QVERIFY(boxes.seen.isEmpty());
    }

    void closing_the_panel_ends_its_worker_and_a_new_attach_starts_another()
    {
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        QVERIFY(rig.panel.worker_thread());
        rig.panel.close();
        QVERIFY(!rig.panel.worker());
        QVERIFY(!rig.panel.worker_thread());
        QVERIFY(!rig.panel.client);
        QCOMPARE(enabled_count(rig.panel), 0);
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        QVERIFY(rig.panel.worker_thread() && rig.panel.worker_thread()->isRunning());
        QVERIFY(rig.online());
        rig.device.set_coils(0, {true});
        rig.panel.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.buttons[0]->isChecked(), 3000);
    }

    void scan_shows_the_24do_panel_and_its_communication_settings()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_24do));
        auto *panel = c.scan_as<Do24Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(checked_states(*panel), as_list(initial_coils()), 3000);
        QCOMPARE(enabled_count(*panel), 24);
        QVERIFY(panel->is_polling());

        // A change on the module shows at the next poll.
        c.device.set_coils(20, {true});
        QTRY_VERIFY_WITH_TIMEOUT(panel->buttons[20]->isChecked(), 3000);
        panel->buttons[20]->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.coils(20, 1).value(0), false, 3000);

        // The settings dialog pauses polling and shows the module's rate and
        // frame; an index the module reports outside the list shows no entry
        // (not known), never the entry an earlier read chose.
        c.device.set_holding(100, {UNIT, 13, 4});
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->baud_index_combo->currentIndex(), 13, 3000);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 4);
        c.device.set_holding(100, {UNIT, 14, 6});
        dlg->on_read();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), -1);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), -1);
        QVERIFY(!dlg->field_known(dlg->baud_index_combo));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(panel->is_polling());
        QVERIFY(boxes.seen.isEmpty());
    }
};

QTEST_MAIN(TestPanel24do)
#include "test_panel_24do.moc"
