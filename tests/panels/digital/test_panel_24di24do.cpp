// The 24DI/24DO panel end to end against a loopback device that answers like
// the module: inputs at discrete inputs 0-23, outputs at coils 0-23 that read
// back what was written, latched states at discrete inputs 200-223, latch
// counters at input registers 250-273 with reset coils 250-273, ON/OFF
// delays in holding registers 400 and 450, the communication block at 100.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/counting_modbus_client.h"
#include "app/main_window.h"
#include "modbus/link_description.h"
#include "panels/digital/panel_24di24do.h"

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

#include <algorithm>
#include <mutex>
#include <optional>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;  // function code, address

namespace {

constexpr int UNIT = 5;
constexpr int FC_READ_COILS = 1;
constexpr int FC_READ_DISCRETE = 2;
constexpr int FC_READ_HOLDING = 3;
constexpr int FC_READ_INPUT = 4;
constexpr int FC_WRITE_COIL = 5;
constexpr int FC_WRITE_REGISTER = 6;
constexpr int FC_WRITE_COILS = 15;

// Inputs 1, 9 and 24 on; outputs 2 and 17 on; inputs 3 and 20 latched with
// counters 7 + i (input 24's at 65535); ON delays 100 + i, OFF delays 200 + i.
QVector<bool> initial_inputs()
{
    QVector<bool> v(24, false);
    v[0] = v[8] = v[23] = true;
    return v;
}
QVector<bool> initial_coils()
{
    QVector<bool> v(24, false);
    v[1] = v[16] = true;
    return v;
}
QVector<bool> initial_latches()
{
    QVector<bool> v(24, false);
    v[2] = v[19] = true;
    return v;
}
QList<int> initial_counters()
{
    QList<int> c;
    for (int i = 0; i < 24; ++i)
        c.append(7 + i);
    c[23] = 65535;
    return c;
}
QList<ChannelDelay> image_delays()
{
    QList<ChannelDelay> d;
    for (int i = 0; i < 24; ++i)
        d.append({100 + i, 200 + i});
    return d;
}

void load_24di24do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("24DI/24DO test module"), di24do::MODULE_UID, 1, 2, 3);
    d.set_discrete(0, initial_inputs());
    d.set_coils(0, initial_coils());
    d.set_discrete(200, initial_latches());
    QVector<quint16> counters;
    for (int c : initial_counters())
        counters.append(quint16(c));
    d.set_input(250, counters);
    QVector<quint16> on, off;
    for (const ChannelDelay &c : image_delays()) {
        on.append(quint16(c.on_delay));
        off.append(quint16(c.off_delay));
    }
    d.set_holding(400, on);
    d.set_holding(450, off);
    d.set_holding(100, {UNIT, 9, 0});
}

QList<bool> as_list(const QVector<bool> &v) { return QList<bool>(v.begin(), v.end()); }

QList<bool> checked_states(const Di24d24Panel &p)
{
    QList<bool> out;
    for (const QPushButton *b : p.buttons)
        out.append(b->isChecked());
    return out;
}

int enabled_count(const Di24d24Panel &p)
{
    int n = 0;
    for (const QPushButton *b : p.buttons)
        n += b->isEnabled();
    return n;
}

QList<ChannelDelay> numbered_delays(int count)
{
    QList<ChannelDelay> d;
    for (int i = 0; i < count; ++i)
        d.append({1000 + i, 2000 + i});
    return d;
}

// A device, a client on it and a panel attached to it, with every request
// the device receives recorded. `extra` runs for each request before the
// device answers (it may switch the device into exception or silent mode).
struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    std::function<void(int, int)> extra;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Di24d24Panel panel;

    ~Rig()
    {
        panel.detach_client();
        if (client)
            client->close();
    }

    // A long poll interval by default: the only reads are the ones a test
    // causes (attach, the poll step after a write, refresh).
    bool open(int poll_ms = 60000)
    {
        if (!device.start())
            return false;
        load_24di24do(device);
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
    // The attach's reads have all come back: inputs, delays, latches.
    bool attached()
    {
        return QTest::qWaitFor([this] { return panel.inputs == as_list(initial_inputs()); }, 3000) &&
               QTest::qWaitFor([this] { return panel.relay_delay_config == image_delays(); }, 3000) &&
               QTest::qWaitFor([this] { return panel.latch_counters == initial_counters(); }, 3000);
    }
};

} // namespace

class TestPanel24di24do : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_fresh_panel_shows_24_inputs_and_24_disabled_outputs_and_sends_nothing()
    {
        Boxes boxes;
        Di24d24Panel panel;
        QCOMPARE(panel.indicators.size(), 24);
        QCOMPARE(panel.buttons.size(), 24);
        QCOMPARE(enabled_count(panel), 0);
        QCOMPARE(panel.module_uid(), 1);
        // Four rows of six small cells: point 7 starts the second row, 24
        // ends the fourth; inputs and outputs alike.
        for (const auto &[index, row, col] : {std::tuple{5, 0, 5}, std::tuple{6, 1, 0}, std::tuple{23, 3, 5}}) {
            int r = -1, c = -1, rs = 0, cs = 0;
            panel.do_grid->getItemPosition(panel.do_grid->indexOf(panel.buttons[index]), &r, &c, &rs, &cs);
            QCOMPARE(QPair(r, c), QPair(row, col));
            panel.di_grid->getItemPosition(panel.di_grid->indexOf(panel.indicators[index]), &r, &c, &rs, &cs);
            QCOMPARE(QPair(r, c), QPair(row, col));
            QCOMPARE(panel.buttons[index]->size(), QSize(50, 28));
            QCOMPARE(panel.indicators[index]->size(), QSize(50, 28));
        }
        for (const char *ref : {"10201", "10224", "30251", "30274"})
            QVERIFY2(panel.latch_status_btn->text().contains(QLatin1String(ref)), qPrintable(panel.latch_status_btn->text()));
        for (const char *ref : {"40401", "40424", "40451", "40474"})
            QVERIFY2(panel.alarm_delay_btn->text().contains(QLatin1String(ref)), qPrintable(panel.alarm_delay_btn->text()));
        QSignalSpy writes(panel.requests(), &OutputRequests::_sig_write_all);
        panel.all_on_btn->click();
        QCOMPARE(writes.count(), 0);
        // The three dialogs refuse while detached.
        panel.alarm_delay_btn->click();
        panel.latch_status_btn->click();
        panel.baudpar_btn->click();
        QCOMPARE(boxes.seen.size(), 3);
        QVERIFY(!panel.alarm_delay_dialog());
        QVERIFY(!panel._latch_dialog);
        QVERIFY(!panel.worker());
    }

    void attach_reads_inputs_delays_and_latches_and_polls_alternate()
    {
        Boxes boxes;
        Rig rig;
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        QSignalSpy updated(rig.panel.requests(), &OutputRequests::io_updated);
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        QCOMPARE(rig.take(), (QList<Request>{{FC_READ_DISCRETE, 0},
                                             {FC_READ_HOLDING, 400},
                                             {FC_READ_HOLDING, 450},
                                             {FC_READ_DISCRETE, 200},
                                             {FC_READ_INPUT, 250}}));
        QCOMPARE(rig.panel.latch_inputs, as_list(initial_latches()));
        QCOMPARE(rig.panel.latch_counters.value(23), 65535);
        // The input status alone does not tell the host the link is good,
        // and says nothing of the outputs: they show no state and take no
        // clicks until their own status comes.
        QCOMPARE(ok.count(), 0);
        QCOMPARE(enabled_count(rig.panel), 0);
        QVERIFY(rig.panel.indicators[8]->styleSheet() != rig.panel.indicators[9]->styleSheet());

        // The next polls: outputs, then inputs again; each output status is one comm_ok.
        Q_EMIT rig.panel._sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(checked_states(rig.panel), as_list(initial_coils()), 3000);
        QCOMPARE(enabled_count(rig.panel), 24);
        QCOMPARE(ok.count(), 1);
        QCOMPARE(updated.count(), 1);
        rig.device.set_discrete(0, QVector<bool>(24, true));
        Q_EMIT rig.panel._sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.inputs, QList<bool>(24, true), 3000);
        QCOMPARE(ok.count(), 1);
        QList<int> polls;
        for (const Request &r : rig.take())
            if (r.second == 0)
                polls.append(r.first);
        QCOMPARE(polls, (QList<int>{FC_READ_COILS, FC_READ_DISCRETE}));
        QCOMPARE(rig.panel.active_label->text(), QStringLiteral("Inputs on: 24 / 24    Outputs on: 2 / 24"));
        QVERIFY(rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_good_output_write_polls_once_more_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("fc");
        QTest::addColumn<QList<bool>>("after");
        auto with = [](QList<bool> c, int i, bool v) {
            c[i] = v;
            return c;
        };
        const QList<bool> start = as_list(initial_coils());
        QTest::newRow("output 1 on") << "click" << 0 << FC_WRITE_COIL << with(start, 0, true);
        QTest::newRow("output 24 on") << "click" << 23 << FC_WRITE_COIL << with(start, 23, true);
        QTest::newRow("output 17 off") << "click" << 16 << FC_WRITE_COIL << with(start, 16, false);
        QTest::newRow("all on") << "all_on" << 0 << FC_WRITE_COILS << QList<bool>(24, true);
        QTest::newRow("all off") << "all_off" << 0 << FC_WRITE_COILS << QList<bool>(24, false);
    }

    void a_good_output_write_polls_once_more()
    {
        QFETCH(QString, action);
        QFETCH(int, index);
        QFETCH(int, fc);
        QFETCH(QList<bool>, after);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        // The attach polled the inputs; the next step shows the outputs.
        Q_EMIT rig.panel._sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(checked_states(rig.panel), as_list(initial_coils()), 3000);
        rig.take();
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        if (action == QLatin1String("click"))
            rig.panel.buttons[index]->click();
        else if (action == QLatin1String("all_on"))
            rig.panel.all_on_btn->click();
        else
            rig.panel.all_off_btn->click();
        // The step after the write is the inputs' turn.
        QTRY_COMPARE_WITH_TIMEOUT(rig.count(FC_READ_DISCRETE), 1, 3000);
        QCOMPARE(rig.take(), (QList<Request>{{fc, index}, {FC_READ_DISCRETE, 0}}));
        QCOMPARE(as_list(rig.device.coils(0, 24)), after);
        QCOMPARE(ok.count(), 0);

        // The next write's step reads the outputs back.
        after[5] = !checked_states(rig.panel)[5];
        rig.panel.buttons[5]->click();
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 3000);
        QCOMPARE(rig.take(), (QList<Request>{{FC_WRITE_COIL, 5}, {FC_READ_COILS, 0}}));
        QCOMPARE(as_list(rig.device.coils(0, 24)), after);
        QCOMPARE(checked_states(rig.panel), after);
        QVERIFY(boxes.seen.isEmpty());
    }

    void every_worker_error_is_one_comm_lost_and_a_failed_write_sets_the_button_back()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        // The outputs take clicks once their status has come; the inputs
        // are read again after it, so the next poll is the outputs' as
        // after the attach's own.
        Q_EMIT rig.panel._sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(enabled_count(rig.panel), 24, 3000);
        Q_EMIT rig.panel._sig_poll();
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        rig.set_extra([&rig](int fc, int) { rig.device.set_exception(fc == FC_WRITE_COIL ? 4 : 0); });
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        rig.panel.buttons[2]->click();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QVERIFY2(lost[0][0].toString().contains(QStringLiteral("output 3")), qPrintable(lost[0][0].toString()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.buttons[2]->isChecked(), 2000);
        QVERIFY(rig.panel._comm_down);
        QVERIFY(!rig.panel.timer->isActive());
        QCOMPARE(enabled_count(rig.panel), 0);
        QVERIFY(!rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));

        // A latch read while down that goes unanswered names its registers
        // and changes nothing of the declared loss: no second comm_lost.
        QSignalSpy unanswered(rig.panel.worker(), SIGNAL(request_unanswered(int,QString)));
        rig.set_extra([&rig](int fc, int) { rig.device.set_silent(fc == FC_READ_INPUT); });
        Q_EMIT rig.panel.di_requests._sig_read_latch_counters();
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 1, 3000);
        QVERIFY2(unanswered[0][1].toString().contains(QStringLiteral("latch counters")),
                 qPrintable(unanswered[0][1].toString()));
        // The panel's queued handler was posted before the spy heard it.
        QCoreApplication::processEvents();
        QCOMPARE(lost.count(), 1);
        QVERIFY(rig.panel._comm_down);

        // The alternation goes on across the refresh: the attach read the
        // inputs and the failed write read nothing, so the refresh reads the
        // outputs, whose status brings the panel back; then the inputs.
        rig.set_extra({});
        rig.device.set_silent(false);
        rig.device.set_exception(0);
        rig.device.set_discrete(0, QVector<bool>(24, false));
        rig.take();
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        QVERIFY(rig.panel.refresh());
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 3000);
        QVERIFY(!rig.panel._comm_down);
        QCOMPARE(enabled_count(rig.panel), 24);
        QVERIFY(rig.panel.timer->isActive());
        QVERIFY(rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        QVERIFY(rig.panel.inputs != QList<bool>(24, false));
        Q_EMIT rig.panel._sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.inputs, QList<bool>(24, false), 3000);
        QCOMPARE(ok.count(), 1);
        QCOMPARE(rig.take(), (QList<Request>{{FC_READ_COILS, 0}, {FC_READ_DISCRETE, 0}}));
        // The refused switch was told in a box, in its words; nothing else was.
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("Switching output 3 on was refused: Modbus exception 4")),
                 qPrintable(boxes.seen[0].text));
    }

    void delays_read_and_write_in_order_through_the_shared_dialog()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        rig.take();
        QSignalSpy updated(rig.panel.requests(), &OutputRequests::alarm_delay_updated);
        rig.panel.alarm_delay_btn->click();
        AlarmDelayDialog *dlg = rig.panel.alarm_delay_dialog();
        QVERIFY(dlg);
        QCOMPARE(dlg->_on_edits.size(), 24);
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 3000);
        QCOMPARE(dlg->_on_edits[23]->text(), QStringLiteral("123"));
        QCOMPARE(dlg->_off_edits[0]->text(), QStringLiteral("200"));

        for (int i = 0; i < 24; ++i) {
            dlg->_on_edits[i]->setText(QString::number(3 * i));
            dlg->_off_edits[i]->setText(QString::number(60000 + i));
        }
        rig.take();
        dlg->_write_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(updated.count() >= 2, 10000);
        QList<Request> expected;
        for (int i = 0; i < 24; ++i)
            expected << Request(FC_WRITE_REGISTER, 400 + i) << Request(FC_WRITE_REGISTER, 450 + i);
        // A good write re-reads the delays and the latches.
        expected << Request(FC_READ_HOLDING, 400) << Request(FC_READ_HOLDING, 450);
        QTRY_COMPARE_WITH_TIMEOUT(rig.count(FC_READ_DISCRETE), 1, 3000);
        const QList<Request> sent = rig.take();
        QCOMPARE(sent.mid(0, 50), expected);
        QCOMPARE(rig.panel.relay_delay_config[23], (ChannelDelay{69, 60023}));
        QCOMPARE(dlg->_off_edits[23]->text(), QStringLiteral("60023"));
        QVERIFY(boxes.seen.isEmpty());
        dlg->close();
    }

    // Attached again while its worker still writes a delay list the user
    // pressed (a worker let go of by the detach): the panel polls at once
    // beside the batch, never behind it, and the batch runs to its end.
    void a_panel_attached_again_during_a_delay_batch_polls_at_once()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        // Both workers' requests take the link's turn one at a time.
        const ModbusClientPtr link = std::make_shared<CountingModbusClient>(rig.client, [] { return 0; },
                                                                            CountingModbusClient::Report{},
                                                                            CountingModbusClient::Report{},
                                                                            std::make_shared<LinkTurn>());
        rig.panel.detach_client();
        rig.panel.attach_client(link, UNIT, QStringLiteral("tcp"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.relay_delay_config == image_delays(), 3000);
        rig.panel.alarm_delay_btn->click();
        AlarmDelayDialog *dlg = rig.panel.alarm_delay_dialog();
        QVERIFY(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->_on_edits[23]->text() == QStringLiteral("123"), 3000);
        rig.device.set_reply_delay_ms(40);
        rig.take();
        dlg->_write_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC_WRITE_REGISTER) >= 2, 5000);
        dlg->close();
        rig.panel.detach_client();
        rig.panel.attach_client(link, UNIT, QStringLiteral("tcp"), 60000);
        const auto polled = [&rig] { return rig.count(FC_READ_DISCRETE) + rig.count(FC_READ_COILS) > 0; };
        QTRY_VERIFY2_WITH_TIMEOUT(polled(), "the panel polls", 5000);
        const int written_by_then = rig.count(FC_WRITE_REGISTER);
        QVERIFY2(written_by_then < 48, qPrintable(QStringLiteral("%1 of 48 delays written before the first poll")
                                                      .arg(written_by_then)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.count(FC_WRITE_REGISTER), 48, 15000);
        QVERIFY2(!rig.panel.comm_down(), "the panel is online");
    }

    void delay_writes_that_are_refused_or_fail_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("on");
        QTest::addColumn<int>("off");
        QTest::addColumn<int>("failing_register");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("writes");

        QTest::newRow("23 records") << "all" << 23 << -1 << 0 << 0 << -1 << "all 24 outputs" << QList<int>{};
        QTest::newRow("25 records") << "all" << 25 << -1 << 0 << 0 << -1 << "all 24 outputs" << QList<int>{};
        // Every value is checked before the first register is written.
        QTest::newRow("OFF 65536 at output 24") << "all" << 24 << 23 << 0 << 65536 << -1 << "output 24" << QList<int>{};
        QTest::newRow("single output 25") << "single" << 0 << 24 << 0 << 0 << -1 << "output 25" << QList<int>{};
        QTest::newRow("single ON -1") << "single" << 0 << 0 << -1 << 5 << -1 << "output 1" << QList<int>{};
        // One attempt at the failing register, then nothing more: the
        // refusal is the write's, with no count of attempts.
        QTest::newRow("ON register of output 3")
            << "single" << 0 << 2 << 10 << 20 << 402
            << "Writing the ON delay of output 3 (register 40403) was refused: Modbus exception 4: Server device "
               "failure. Nothing went in before it; the OFF delay of output 3 (register 40453) was not written."
            << QList<int>{402};
        QTest::newRow("ON register of output 3 in a batch")
            << "all" << 24 << -1 << 0 << 0 << 402
            << "Writing the ON delay of output 3 (register 40403) was refused: Modbus exception 4: Server device "
               "failure. The ON delays of outputs 1-2 (registers 40401-40402) and the OFF delays of outputs 1-2 "
               "(registers 40451-40452) went in before it; the ON delays of outputs 4-24 (registers 40404-40424) and "
               "the OFF delays of outputs 3-24 (registers 40453-40474) were not written."
            << QList<int>{400, 450, 401, 451, 402};
        // The second register of the batch: the first is named as in.
        QTest::newRow("OFF register of output 1 in a batch")
            << "all" << 24 << -1 << 0 << 0 << 450
            << "Writing the OFF delay of output 1 (register 40451) was refused: Modbus exception 4: Server device "
               "failure. The ON delay of output 1 (register 40401) went in before it; the ON delays of outputs 2-24 "
               "(registers 40402-40424) and the OFF delays of outputs 2-24 (registers 40452-40474) were not written."
            << QList<int>{400, 450};
        QTest::newRow("OFF register of output 24 in a batch") << "all" << 24 << -1 << 0 << 0 << 473 << "40474" << [] {
            QList<int> w;
            for (int i = 0; i < 24; ++i)
                w << 400 + i << 450 + i;
            return w;
        }();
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
        QVERIFY(rig.attached());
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
        // A list write is followed by a read of what the module now holds,
        // so the dialog never keeps showing values that were not written.
        const bool list_write = mode == QLatin1String("all");
        if (list_write)
            QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC_READ_HOLDING) == 2, 3000);
        else
            QTest::qWait(600);
        QList<int> sent;
        QList<int> reads;
        for (const Request &r : rig.take()) {
            if (r.first == FC_READ_HOLDING) {
                reads.append(r.second);
                continue;
            }
            QCOMPARE(r.first, FC_WRITE_REGISTER);
            QVERIFY(reads.isEmpty());  // the read-back comes after the batch
            sent.append(r.second);
        }
        QCOMPARE(sent, writes);
        QCOMPARE(reads, list_write ? (QList<int>{400, 450}) : QList<int>{});
        if (list_write) {
            QList<ChannelDelay> held = image_delays();
            const QList<ChannelDelay> asked = numbered_delays(24);
            for (int addr : writes) {
                if (addr == failing_register)
                    continue;
                if (addr < 450)
                    held[addr - 400].on_delay = asked[addr - 400].on_delay;
                else
                    held[addr - 450].off_delay = asked[addr - 450].off_delay;
            }
            QTRY_COMPARE_WITH_TIMEOUT(rig.panel.relay_delay_config, held, 3000);
        }
        QVERIFY(!rig.panel._comm_down);
    }

    // The timed read-back of a delay list rests in an outage, as a poll
    // does. "written in an outage": the list is written while the panel is
    // down (the delay dialog sends whenever the panel holds a client); the
    // timer finds the outage and queues nothing. The module answers the
    // writes, which end no outage here. "outage met on its way": the read is
    // queued while the link holds, behind the batch and a poll; the poll
    // times out and takes the panel offline, and when the read's turn comes
    // it sends nothing.
    void a_delay_list_read_back_rests_in_an_outage_data()
    {
        QTest::addColumn<bool>("outage_first");
        QTest::newRow("written in an outage") << true;
        QTest::newRow("outage met on its way") << false;
    }

    void a_delay_list_read_back_rests_in_an_outage()
    {
        QFETCH(bool, outage_first);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        QSignalSpy reread(rig.panel.requests(), &OutputRequests::_sig_reread_relay_delay);
        if (outage_first) {
            rig.device.set_silent(true);
            Q_EMIT rig.panel._sig_poll();
            QTRY_VERIFY_WITH_TIMEOUT(rig.panel._comm_down, 3000);
            QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
            rig.device.set_silent(false);
            rig.take();

            rig.panel.request_alarm_delay_write(numbered_delays(24));
            // Started after the panel's own re-read timer with the same
            // interval, this one fires after it.
            bool timed_out = false;
            QTimer::singleShot(300, &rig.panel, [&timed_out] { timed_out = true; });
            QTRY_VERIFY_WITH_TIMEOUT(timed_out, 5000);
            QCOMPARE(reread.count(), 0);
        } else {
            QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
            rig.take();
            // The module falls silent at the poll's read. Each write of the
            // batch takes a while, so the read-back's time comes while the
            // batch runs and the link holds.
            rig.set_extra([&rig](int fc, int) {
                if (fc == FC_READ_COILS || fc == FC_READ_DISCRETE)
                    rig.device.set_silent(true);
            });
            rig.device.set_reply_delay_ms(25);
            rig.panel.request_alarm_delay_write(numbered_delays(24));
            // Queued behind the batch, ahead of the read-back.
            Q_EMIT rig.panel._sig_poll();
            QTRY_COMPARE_WITH_TIMEOUT(reread.count(), 1, 3000);
            QTRY_VERIFY_WITH_TIMEOUT(rig.panel._comm_down, 5000);
        }
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        QCOMPARE(rig.count(FC_WRITE_REGISTER), 48);
        // Nothing after the batch but the poll that found the silence.
        QCOMPARE(rig.count(FC_READ_HOLDING), 0);
        QCOMPARE(rig.take().size(), outage_first ? 48 : 49);
        QCOMPARE(rig.device.holding(450, 24).value(23), quint16(2023));
        QVERIFY(rig.panel._comm_down);
        QVERIFY(boxes.seen.isEmpty());
    }

    // A loss the panel's count of its own requests declares (two delay
    // reads in a row unanswered) holds back the delay read-back that waits
    // in the worker: its turn comes after the loss and it sends nothing. A
    // read of the user's still goes out; the module's answer to it ends the
    // loss with one comm_ok, and the read-back goes out again.
    void a_loss_the_count_declares_holds_back_the_delay_read_back()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        QVERIFY(!rig.panel.comm_down());
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);

        rig.device.set_silent(true);
        rig.panel.request_alarm_delay_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.silences(), 1, 3000);
        QCOMPARE(lost.count(), 0);
        rig.panel.request_alarm_delay_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QVERIFY(rig.panel.link_lost());
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        rig.device.set_silent(false);
        rig.take();

        Q_EMIT rig.panel.requests()->_sig_reread_relay_delay();
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        QCOMPARE(rig.take(), QList<Request>{});
        QVERIFY(rig.panel.link_lost());

        rig.panel.request_alarm_delay_refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.comm_down(), 3000);
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        QCOMPARE(ok.count(), 1);
        QVERIFY(!rig.panel.link_lost());
        const QList<Request> user_read = rig.take();
        QVERIFY(!user_read.isEmpty());

        Q_EMIT rig.panel.requests()->_sig_reread_relay_delay();
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        QCOMPARE(rig.take(), user_read);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(ok.count(), 1);
        QVERIFY(boxes.seen.isEmpty());
    }

    // A delay Write the module leaves unanswered: the dialog's line tells a
    // write's time-out (the module may have taken it), not a read's, and
    // one time-out takes nothing offline. The loss that follows ("the
    // polls": a poll times out; "the read-back": the write-all's own
    // read-back is the second silence in a row) turns the line into the
    // lost-link words, still saying that the module may have taken the
    // write. Once the link is back (the reconnect's refresh, or the
    // dialog's Read answers) the line speaks of no loss.
    void a_delay_write_left_unanswered_follows_the_link_data()
    {
        QTest::addColumn<bool>("write_all");
        QTest::addColumn<bool>("polls_lose");
        QTest::addColumn<bool>("read_brings_back");
        QTest::newRow("a row's Write, the polls' loss, the reconnect") << false << true << false;
        QTest::newRow("Write all, the read-back's loss, Read answers") << true << false << true;
        QTest::newRow("a row's Write, the polls' loss, Read answers") << false << true << true;
    }

    void a_delay_write_left_unanswered_follows_the_link()
    {
        QFETCH(bool, write_all);
        QFETCH(bool, polls_lose);
        QFETCH(bool, read_brings_back);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        rig.panel.alarm_delay_btn->click();
        AlarmDelayDialog *dlg = rig.panel.alarm_delay_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_on_edits[23]->text(), QStringLiteral("123"), 3000);
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        const auto line = [dlg] {
            return dlg->_refusal_label->isVisibleTo(dlg) ? dlg->_refusal_label->text() : QString();
        };
        const auto tells_loss = [](const QString &text) {
            return text.contains(QStringLiteral("link to the module is lost"));
        };
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);

        // What the line says as the write's answer comes, before anything
        // queued behind the write is heard.
        std::optional<QString> at_answer;
        int lost_at_answer = -1;
        rig.panel.add_alarm_delay_written_listener(dlg, [&](const bool &written_ok) {
            if (written_ok || at_answer)
                return;
            at_answer = line();
            lost_at_answer = int(lost.count());
        });
        rig.device.set_silent(true);
        if (write_all)
            dlg->_write_clicked();
        else
            dlg->_write_one_clicked(2);
        // The write's own words, as its box gives them.
        const QString written = QStringLiteral("The module did not answer writing the ON delay of output %1 (register "
                                               "4040%1), so it may have taken it.")
                                    .arg(write_all ? 1 : 3);
        QTRY_VERIFY_WITH_TIMEOUT(at_answer.has_value(), 8000);
        QVERIFY2(at_answer->startsWith(written), qPrintable(*at_answer));
        QVERIFY2(at_answer->contains(written), qPrintable(*at_answer));
        QVERIFY2(!at_answer->contains(QStringLiteral("the read")), qPrintable(*at_answer));
        QVERIFY2(at_answer->contains(QStringLiteral("a second time-out in a row")), qPrintable(*at_answer));
        QCOMPARE(lost_at_answer, 0);

        if (polls_lose) {
            QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
            QCoreApplication::processEvents();
            QCOMPARE(line(), *at_answer);
            QCOMPARE(lost.count(), 0);
            QVERIFY(!rig.panel.comm_down());
            Q_EMIT rig.panel._sig_poll();
        }
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 8000);
        QVERIFY(rig.panel.link_lost());
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        // The state now, and what is still unknown of the write.
        QVERIFY2(line().contains(written) && tells_loss(line()), qPrintable(line()));
        QVERIFY2(!line().contains(QStringLiteral("a second time-out")), qPrintable(line()));
        // Beside a write that went out, nothing is said to be held back.
        QVERIFY2(!line().contains(QStringLiteral("nothing is")), qPrintable(line()));
        QCOMPARE(lost.count(), 1);

        rig.device.set_silent(false);
        rig.take();
        if (read_brings_back) {
            dlg->_read_clicked();
        } else {
            // The host hands the link back; the polls that follow bring the
            // outputs' status, which tells the link is back.
            QVERIFY(rig.panel.refresh());
            Q_EMIT rig.panel._sig_poll();
        }
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 1 && !rig.panel.comm_down() && !rig.panel.link_lost(), 8000);
        QVERIFY(orlune::test::drain_worker(rig.panel.worker()));
        QCoreApplication::processEvents();
        QVERIFY2(!tells_loss(line()) && !line().contains(QStringLiteral("Reconnect")), qPrintable(line()));
        if (read_brings_back) {
            // The Read told what the module holds: nothing is left to say.
            QCOMPARE(line(), QString());
            QCOMPARE(dlg->_on_edits[2]->text(), QStringLiteral("102"));
        } else {
            QVERIFY2(line().startsWith(written) && line().endsWith(QStringLiteral(" Press Read to see what it holds.")),
                     qPrintable(line()));
        }
        QCOMPARE(lost.count(), 1);
        dlg->close();
    }

    void the_latch_dialog_reads_the_latches_and_resets_a_counter_data()
    {
        QTest::addColumn<int>("failing_value");  // -1: none; 1: the on write; 0: the off write
        QTest::addColumn<bool>("reset");
        QTest::newRow("both writes land") << -1 << true;
        QTest::newRow("on write refused") << 1 << false;
        QTest::newRow("off write refused") << 0 << false;
    }

    void the_latch_dialog_reads_the_latches_and_resets_a_counter()
    {
        QFETCH(int, failing_value);
        QFETCH(bool, reset);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());
        rig.device.set_discrete(200, QVector<bool>(24, true));
        rig.take();
        rig.panel.latch_status_btn->click();
        QPointer<LatchInputDialog> dlg = rig.panel._latch_dialog;
        QVERIFY(dlg);
        QCOMPARE(dlg->_status_labels.size(), 24);
        QVERIFY2(dlg->windowTitle().contains(QStringLiteral("10201")), qPrintable(dlg->windowTitle()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.latch_inputs, QList<bool>(24, true), 3000);
        const QList<Request> reads = rig.take();
        QVERIFY(reads.contains(Request(FC_READ_DISCRETE, 200)));
        QVERIFY(reads.contains(Request(FC_READ_INPUT, 250)));

        // Reset input 4's counter: coil 253 on, then off.
        bool on_seen = false;
        rig.set_extra([&rig, failing_value, &on_seen](int fc, int addr) {
            if (fc != FC_WRITE_COIL || addr != 253) {
                rig.device.set_exception(0);
                return;
            }
            const bool off_write = on_seen;
            on_seen = true;
            rig.device.set_exception((failing_value == 1 && !off_write) || (failing_value == 0 && off_write) ? 4 : 0);
        });
        rig.panel.request_latch_reset(3);
        if (reset) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC_READ_DISCRETE) >= 1, 3000);
            QVERIFY(boxes.seen.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
            QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("input 4")), qPrintable(boxes.seen[0].text));
            QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("254")), qPrintable(boxes.seen[0].text));
        }
        QList<Request> coil_writes;
        for (const Request &r : rig.take())
            if (r.first == FC_WRITE_COIL)
                coil_writes.append(r);
        QCOMPARE(coil_writes.size(), failing_value == 1 ? 1 : 2);
        QVERIFY(!rig.device.coils(253, 1).value(0) || failing_value == 0);
        rig.set_extra({});
        rig.device.set_exception(0);
        dlg->close();
    }

    void detach_refresh_close_and_a_0_ms_interval()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.attached());

        // Results on their way at detach are dropped.
        rig.take();
        rig.device.set_discrete(0, QVector<bool>(24, true));
        rig.device.set_reply_delay_ms(300);
        Q_EMIT rig.panel._sig_poll();  // the outputs' turn
        Q_EMIT rig.panel._sig_poll();  // then the inputs'
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC_READ_COILS) == 1, 2000);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        rig.panel.detach_client();
        QTest::qWait(900);
        QCOMPARE(ok.count(), 0);
        QCOMPARE(rig.panel.inputs, QList<bool>(24, false));
        QCOMPARE(enabled_count(rig.panel), 0);
        QCOMPARE(checked_states(rig.panel), QList<bool>(24, false));
        QVERIFY(!rig.panel.title_label->text().contains(QStringLiteral("ONLINE")));
        QVERIFY(!rig.panel.refresh());  // no client: the host attaches afresh
        rig.device.set_reply_delay_ms(0);

        // A refresh with another client: the worker polls that link only.
        LoopbackDevice other(LoopbackDevice::Framing::Tcp, 9);
        QVERIFY(other.start());
        load_24di24do(other);
        other.set_coils(0, QVector<bool>(24, true));
        ModbusClientPtr other_client = make_modbus_client(other.link(0.3));
        QVERIFY(other_client->connect());
        rig.device.set_discrete(0, initial_inputs());
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        QVERIFY(rig.attached());
        rig.take();
        other.set_discrete(0, QVector<bool>(24, true));
        QVERIFY(rig.panel.refresh(other_client, 9));
        // The attach read the inputs; the refresh goes on with the outputs.
        QTRY_COMPARE_WITH_TIMEOUT(checked_states(rig.panel), QList<bool>(24, true), 3000);
        Q_EMIT rig.panel._sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.inputs, QList<bool>(24, true), 3000);
        QTest::qWait(100);
        QVERIFY(rig.take().isEmpty());

        // Closing ends the worker; a later attach gets a live one.
        rig.panel.close();
        QVERIFY(!rig.panel.worker_thread());
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 0);
        QVERIFY(rig.panel.worker_thread() && rig.panel.worker_thread()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.inputs == as_list(initial_inputs()), 3000);

        // A 0 ms interval polls at the link's pace: nothing piles up behind a slow answer.
        rig.device.set_reply_delay_ms(100);
        QTest::qWait(800);
        rig.panel.detach_client();
        const int at_detach = rig.count(FC_READ_COILS) + rig.count(FC_READ_DISCRETE);
        QTest::qWait(500);
        const int after = rig.count(FC_READ_COILS) + rig.count(FC_READ_DISCRETE);
        QVERIFY2(after <= at_detach + 1, qPrintable(QStringLiteral("%1 -> %2").arg(at_detach).arg(after)));
        QVERIFY2(at_detach >= 3, qPrintable(QString::number(at_detach)));
        rig.device.set_reply_delay_ms(0);
        QVERIFY(boxes.seen.isEmpty());
        other_client->close();
    }

    // A delay Write that does not go through is told on the dialog's line
    // in the words of its box, by what it met: a link that ended after the
    // frame went out (no time-out: the module may have taken it), a write
    // held back at the loss because the poll before it went unanswered
    // (nothing of it on the wire: not sent), a refusal. Beside the write's
    // words, the link's say nothing of requests held back. Through the
    // window's counting client, whose door holds back what follows a loss.
    void a_delay_write_s_line_words_its_outcome_data()
    {
        QTest::addColumn<QString>("fault");  // dropped, held, refused
        QTest::addColumn<QString>("head");   // how the box and the line start
        QTest::newRow("the link ended after the frame went out")
            << "dropped"
            << "The link ended before the module answered writing the ON delay of output 1 (register 40401: ";
        QTest::newRow("held back at the loss")
            << "held" << "Writing the ON delay of output 1 (register 40401) was not sent: ";
        QTest::newRow("refused")
            << "refused" << "Writing the ON delay of output 1 (register 40401) was refused: Modbus exception 4";
    }
    void a_delay_write_s_line_words_its_outcome()
    {
        QFETCH(QString, fault);
        QFETCH(QString, head);
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_24di24do));
        auto *panel = c.scan_as<Di24d24Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->relay_delay_config, image_delays(), 3000);
        panel->alarm_delay_btn->click();
        AlarmDelayDialog *dlg = panel->alarm_delay_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_on_edits[23]->text(), QStringLiteral("123"), 3000);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        const auto line = [dlg] {
            return dlg->_refusal_label->isVisibleTo(dlg) ? dlg->_refusal_label->text() : QString();
        };
        std::mutex m;
        QList<Request> seen;
        c.device.set_request_hook([&](int fc, int addr) {
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, addr});
        });
        const auto writes = [&] {
            std::lock_guard<std::mutex> lock(m);
            return int(std::count_if(seen.begin(), seen.end(),
                                     [](const Request &r) { return r.first == FC_WRITE_REGISTER; }));
        };
        if (fault == QLatin1String("dropped")) {
            c.device.set_drop_on_request([](int fc, int addr) { return fc == FC_WRITE_REGISTER && addr == 400; });
        } else if (fault == QLatin1String("refused")) {
            c.device.set_refusal([](int fc, int addr) { return fc == FC_WRITE_REGISTER && addr == 400 ? 4 : 0; });
        } else {
            // A poll goes out and will not be answered; the Write pressed
            // meanwhile waits behind it and meets the loss it makes.
            c.device.set_silent(true);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    std::lock_guard<std::mutex> lock(m);
                    return !seen.isEmpty();
                },
                5000));
            QVERIFY(!panel->comm_down());
        }
        dlg->_write_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 8000);
        QVERIFY2(boxes.seen[0].text.startsWith(head), qPrintable(boxes.seen[0].text));
        QTRY_VERIFY2_WITH_TIMEOUT(line().startsWith(head), qPrintable(line()), 3000);
        // The line and the box tell one judgement: no time-out where none
        // happened, no doubt for a write that was not sent.
        QVERIFY2(!line().contains(QStringLiteral("time-out")), qPrintable(line()));
        QCOMPARE(line().contains(QStringLiteral("may have taken it")), fault == QLatin1String("dropped"));
        QCOMPARE(writes(), fault == QLatin1String("held") ? 0 : 1);
        if (fault == QLatin1String("refused")) {
            QVERIFY(!panel->link_lost());
            return;
        }
        // The loss, in the words that stand beside a write's own.
        QTRY_VERIFY2_WITH_TIMEOUT(line().contains(QStringLiteral("The link to the module is lost.")),
                                  qPrintable(line()), 5000);
        QVERIFY2(line().startsWith(head), qPrintable(line()));
        QVERIFY2(!line().contains(QStringLiteral("nothing is")), qPrintable(line()));
        c.device.set_silent(false);
        c.device.set_drop_on_request({});
        dlg->close();
    }

    void scan_shows_the_panel_and_its_communication_settings()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_24di24do));
        auto *panel = c.scan_as<Di24d24Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(checked_states(*panel), as_list(initial_coils()), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->inputs, as_list(initial_inputs()), 3000);
        QVERIFY(panel->is_polling());
        panel->buttons[20]->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.coils(20, 1).value(0), true, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->buttons[20]->isChecked(), 3000);

        c.device.set_holding(100, {UNIT, 13, 4});
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->baud_index_combo->currentIndex(), 13, 3000);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 4);
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(panel->is_polling());
        QVERIFY(boxes.seen.isEmpty());
    }
};

QTEST_MAIN(TestPanel24di24do)
#include "test_panel_24di24do.moc"
