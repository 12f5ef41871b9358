// The 12DI/12DO panel end to end against a loopback device emulating the
// module (uid 5): inputs DI 0-11, outputs coils 0-11, counting inputs 1, 2,
// 5, 6 (modes HR 800-803, pulses per revolution HR 810-813, speeds
// IR 800-803 / 810-813, counts IR 820-827), latches (DI 200-211,
// IR 250-261, reset coils 250-261), delays HR 400-411 / 450-461 and the
// communication block HR 100-102.

#include "loopback_device.h"
#include "worker_drain.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_12di12do.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;
using Requests = QList<Request>;

namespace {

constexpr int UNIT = 5;
constexpr int FC1 = 1, FC2 = 2, FC3 = 3, FC4 = 4, FC5 = 5, FC6 = 6, FC15 = 15;

QVector<bool> bits(std::initializer_list<int> on, int n = 12)
{
    QVector<bool> b(n, false);
    for (int i : on)
        b[i] = true;
    return b;
}

void load_12di12do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("12DI/12DO test module"), dido12::MODULE_UID, 1, 2, 3);
    d.set_discrete(0, bits({0, 6, 11}));
    d.set_coils(0, bits({1, 7}));
    d.set_discrete(200, bits({2}));
    d.set_input(250, {0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    d.set_holding(800, {1, 0, 2, 1});          // inputs 1, 2, 5, 6: speed, plain, counter, speed
    d.set_holding(810, {60, 1, 1, 4});
    d.set_input(800, {quint16(-2), 0, 0, 17});  // rev/s of inputs 1 and 6
    d.set_input(810, {quint16(-120), 0, 0, 1020});
    d.set_input(824, {0x5678, 0x1234});         // count of input 5
    QVector<quint16> on(12), off(12);
    for (int i = 0; i < 12; ++i) {
        on[i] = quint16(10 + i);
        off[i] = quint16(20 + i);
    }
    d.set_holding(400, on);
    d.set_holding(450, off);
    d.set_holding(100, {UNIT, 9, 1});
}

struct Recorder {
    std::mutex mutex;
    Requests requests;
    // Takes its hook off the device when it goes, before the list the hook
    // writes to, while the panel may still be polling.
    LoopbackDevice *device = nullptr;
    ~Recorder()
    {
        if (device)
            device->set_request_hook({});
    }
    void hook(LoopbackDevice &d)
    {
        device = &d;
        d.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
        });
    }
    Requests take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        Requests r = requests;
        requests.clear();
        return r;
    }
    int count(int fc, int addr)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(requests.count({fc, addr}));
    }
};

QList<bool> checked(const Dido12Panel &p)
{
    QList<bool> out;
    for (const QPushButton *b : p.buttons)
        out.append(b->isChecked());
    return out;
}

bool any_enabled(const Dido12Panel &p)
{
    for (const QPushButton *b : p.buttons)
        if (b->isEnabled())
            return true;
    return false;
}

QList<bool> list(const QVector<bool> &v) { return QList<bool>(v.begin(), v.end()); }

// A panel attached to its own client on a device, without a main window.
struct Bench {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    ~Bench()
    {
        if (client)
            client->close();
    }
    bool open()
    {
        if (!device.start())
            return false;
        load_12di12do(device);
        client = make_modbus_client(device.link(0.3));
        return client && client->connect();
    }
};

} // namespace

class TestPanel12di12do : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_shows_inputs_outputs_and_details_and_outputs_switch()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_12di12do));
        Recorder rec;
        rec.hook(c.device);
        auto *panel = c.scan_as<Dido12Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(checked(*panel), list(bits({1, 7})), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->inputs, list(bits({0, 6, 11})), 3000);
        QVERIFY(panel->buttons[0]->isEnabled());
        QVERIFY(panel->di_labels[6]->text().contains(QStringLiteral("ON")));
        QVERIFY(!panel->di_labels[5]->text().contains(QStringLiteral("ON")));
        // Attach asks for a poll, the details, the latch counters, the
        // latched inputs and the delays, in that order.
        QTRY_COMPARE_WITH_TIMEOUT(panel->relay_delay_config.value(11), (ChannelDelay{21, 31}), 3000);
        QCOMPARE(panel->latch_inputs, list(bits({2})));
        QCOMPARE(panel->latch_counters.value(11), 9);
        {
            const Requests seen = rec.take();
            const Requests order{{FC2, 0}, {FC3, 800}, {FC4, 250}, {FC2, 200}, {FC3, 400}, {FC3, 450}};
            qsizetype last = -1;
            for (const Request &r : order) {
                const qsizetype at = seen.indexOf(r);
                QVERIFY2(at > last, qPrintable(QStringLiteral("FC %1 at %2").arg(r.first).arg(r.second)));
                last = at;
            }
        }
        // Details of inputs 1, 5 and 6 by their offsets 0, 2, 3.
        QTRY_VERIFY_WITH_TIMEOUT(panel->di1_detail_labels.rps->text().contains(QStringLiteral("-2")), 3000);
        QVERIFY(panel->di1_detail_labels.rpm->text().contains(QStringLiteral("-120")));
        QVERIFY(panel->_di_detail_labels.value(5).counter->text().contains(QStringLiteral("305419896")));
        QVERIFY(panel->_di_detail_labels.value(5).counter->text().contains(QStringLiteral("30825")));
        QVERIFY(panel->_di_detail_labels.value(6).rpm->text().contains(QStringLiteral("1020")));
        QVERIFY(panel->_di_detail_labels.value(6).rps->text().contains(QStringLiteral("30804")));

        // A button writes its coil with FC 5; all on / off is one FC 15.
        panel->buttons[2]->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.coils(2, 1).value(0), true, 3000);
        panel->all_on_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.coils(0, 12), QVector<bool>(12, true), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(checked(*panel), QList<bool>(12, true), 3000);
        panel->all_off_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(checked(*panel), QList<bool>(12, false), 3000);
        Requests writes;
        for (const Request &r : rec.take())
            if (r.first == FC5 || r.first == FC15)
                writes.append(r);
        QCOMPARE(writes, (Requests{{FC5, 2}, {FC15, 0}, {FC15, 0}}));

        // A refused output write puts its button back and reaches the host.
        QSignalSpy lost(panel, &HostPanel::comm_lost);
        c.device.set_refusal([](int fc, int addr) { return fc == FC5 && addr == 4 ? 4 : 0; });
        panel->buttons[4]->click();
        QVERIFY(panel->buttons[4]->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->buttons[4]->isChecked(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 3000);
        QCOMPARE(c.device.coils(4, 1).value(0), false);
        // Told in a box, in the switch's words.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("Switching output 5 on was refused: Modbus exception 4")),
                 qPrintable(boxes.seen[0].text));
    }

    void configuration_writes_are_read_back_and_latches_reset()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open());
        Recorder rec;
        rec.hook(b.device);
        Dido12Panel panel;
        panel.attach_client(b.client, UNIT, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(panel.relay_delay_config.value(0), (ChannelDelay{10, 20}), 3000);

        // A refused mode write shows the module's answer and reads nothing again.
        b.device.set_refusal([](int fc, int) { return fc == FC6 ? 2 : 0; });
        rec.take();
        QVERIFY(panel.request_di_mode_write(1, 2));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
        QVERIFY(boxes.texts().join(' ').contains(QStringLiteral("40801")));
        QTest::qWait(300);
        QCOMPARE(rec.count(FC3, 400), 0);
        QCOMPARE(rec.count(FC2, 200), 0);
        b.device.set_refusal({});

        // Input 5 (offset 2) goes to speed: HR 802; then details, latches
        // and delays are read again.
        rec.take();
        QVERIFY(panel.request_di_mode_write(5, 1));
        QTRY_COMPARE_WITH_TIMEOUT(b.device.holding(802, 1).value(0), quint16(1), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC3, 400) >= 1 && rec.count(FC4, 250) >= 1 && rec.count(FC2, 200) >= 1,
                                 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel._get_di_mode_cache(5), 1, 3000);
        QVERIFY(panel.request_di_ppr_write(6, 500));
        QTRY_COMPARE_WITH_TIMEOUT(b.device.holding(813, 1).value(0), quint16(500), 3000);
        QVERIFY(!panel.request_di_mode_write(3, 1));  // input 3 does not count

        // One output's delays through the delay dialog's request.
        panel.delay_cfg_btn->click();
        QVERIFY(panel.alarm_delay_dialog());
        panel.request_alarm_delay_write_single(11, 70, 80);
        QTRY_COMPARE_WITH_TIMEOUT(panel.relay_delay_config.value(11), (ChannelDelay{70, 80}), 4000);
        QCOMPARE(b.device.holding(411, 1).value(0), quint16(70));
        QCOMPARE(b.device.holding(461, 1).value(0), quint16(80));

        // Latch of input 12: coil 261 on, then off.
        panel.latch_input_btn->click();
        QPointer<LatchInputDialog> latch = panel._latch_dialog.data();
        QVERIFY(latch);
        rec.take();
        latch->_reset_one(11);
        QTRY_COMPARE_WITH_TIMEOUT(rec.count(FC5, 261), 2, 3000);
        QCOMPARE(b.device.coils(261, 1).value(0), false);

        // Detach closes the latch and delay dialogs.
        panel.detach_client();
        QVERIFY(!panel.alarm_delay_dialog());
        QVERIFY(!panel._latch_dialog);
        QTRY_VERIFY(!latch);
    }

    void settings_dialog_rests_the_poll_but_not_the_details()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open());
        Recorder rec;
        rec.hook(b.device);
        Dido12Panel panel;
        panel.attach_client(b.client, UNIT, QStringLiteral("tcp"), 100);
        QTRY_VERIFY_WITH_TIMEOUT(any_enabled(panel), 3000);
        BaudParityDialog *dlg = panel._open_comm_settings();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->parity_index_combo->currentIndex(), 1, 3000);
        QVERIFY(!panel.is_polling());
        QVERIFY(orlune::test::drain_worker(panel._worker_object()));  // a poll sent before the dialog opened ends
        rec.take();
        QTest::qWait(2600);
        const Requests seen = rec.take();
        QVERIFY2(seen.contains(Request{FC3, 800}), "the details went on");
        QVERIFY2(seen.count(Request{FC1, 0}) + seen.count(Request{FC2, 0}) <= 1, "the poll rested");
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(panel.is_polling(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC1, 0) >= 1, 2000);
        QVERIFY(boxes.seen.isEmpty());
    }

    void every_error_is_reported_and_the_looks_change_once()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open());
        b.device.set_exception(4);
        Dido12Panel panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        panel.attach_client(b.client, UNIT, QStringLiteral("tcp"), 100);
        // The poll fails: one report. The latch reads and the delay read are
        // refused (the module answers): no report of the link.
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        // Every read of the attach has ended and its outcome reached the
        // panel: a refusal heard after the recovery below would be an answer
        // that ends the outage untold, and bring the online looks.
        QVERIFY(orlune::test::drain_worker(panel._worker_object()));
        QCoreApplication::processEvents();
        QCOMPARE(lost.count(), 1);
        QCOMPARE(ok.count(), 0);
        QVERIFY(panel._comm_down && !panel.connected);
        QVERIFY(!panel.is_polling());
        QVERIFY(panel.di_labels[0]->text().contains(QStringLiteral("--")));
        QVERIFY(!any_enabled(panel));

        // The worker's recovery only marks the panel connected: the error
        // title, blank indicators and locked buttons stay until a status.
        // The worker is held meanwhile: the word the panel passes through it
        // after a recovery that no data followed would tell the host, and
        // its return must not race these looks.
        const QString error_title = panel.title_label->text();
        {
            orlune::test::WorkerHold hold(panel._worker_object());
            QVERIFY(hold.wait_held());
            Q_EMIT panel.dido12_worker()->comm_recovered();
            QTRY_VERIFY(panel.connected);
            QVERIFY(!panel._comm_down);
            QCOMPARE(panel.title_label->text(), error_title);
            QVERIFY(!any_enabled(panel));
            QVERIFY(!panel.is_polling());
            QCOMPARE(ok.count(), 0);
        }

        // The host's refresh brings it back; every status applied is a comm_ok.
        b.device.set_exception(0);
        QVERIFY(panel.refresh());
        QTRY_COMPARE_WITH_TIMEOUT(checked(panel), list(bits({1, 7})), 3000);
        QVERIFY(any_enabled(panel));
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 3, 3000);
        QVERIFY(!panel._comm_down);
        QVERIFY(boxes.seen.isEmpty());
    }

    void survives_detach_refresh_shutdown_and_a_new_link()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open());
        Dido12Panel panel;
        panel.attach_client(b.client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(checked(panel), list(bits({1, 7})), 3000);

        // A detached panel keeps no client, so refresh cannot poll through it.
        panel.detach_client();
        QVERIFY(!panel.client);
        QVERIFY(!panel.refresh());
        QCOMPARE(checked(panel), QList<bool>(12, false));
        QVERIFY(!any_enabled(panel));
        QVERIFY(panel.di_labels[0]->text().contains(QStringLiteral("--")));

        // After the host's fast shutdown a refresh with the client builds a
        // live worker again.
        panel.attach_client(b.client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_VERIFY_WITH_TIMEOUT(any_enabled(panel), 3000);
        QVERIFY(panel.fast_shutdown(1500));
        panel.forget_client();
        QVERIFY(!panel.refresh());
        QVERIFY(panel.refresh(b.client, UNIT, std::nullopt, 50));
        b.device.set_coils(0, QVector<bool>(12, true));
        QTRY_COMPARE_WITH_TIMEOUT(checked(panel), QList<bool>(12, true), 3000);

        // Refresh hands the worker the new client and unit id: the panel now
        // reads the other module.
        LoopbackDevice other(LoopbackDevice::Framing::Tcp, 7);
        QVERIFY(other.start());
        load_12di12do(other);
        other.set_coils(0, bits({0}));
        ModbusClientPtr other_client = make_modbus_client(other.link(0.3));
        QVERIFY(other_client->connect());
        QVERIFY(panel.refresh(other_client, 7, std::nullopt, 50));
        QTRY_COMPARE_WITH_TIMEOUT(checked(panel), list(bits({0})), 3000);
        QCOMPARE(panel.unit_id, 7);

        // Closed, then attached again: a live worker polls.
        panel.close();
        QVERIFY(!panel.client);
        panel.attach_client(b.client, UNIT, QStringLiteral("tcp"), 50);
        b.device.set_coils(0, bits({3}));
        QTRY_COMPARE_WITH_TIMEOUT(checked(panel), list(bits({3})), 3000);
        panel.detach_client();
        other_client->close();
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_slow_link_sets_the_pace_and_late_results_are_dropped()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open());
        Recorder rec;
        rec.hook(b.device);
        b.device.set_reply_delay_ms(80);
        Dido12Panel panel;
        // A 0 ms interval: polls run one after another, none pile up.
        panel.attach_client(b.client, UNIT, QStringLiteral("tcp"), 0);
        QTest::qWait(2000);
        panel.stop_polling();
        QTest::qWait(250);  // the request under way ends
        const int polls = rec.count(FC1, 0) + rec.count(FC2, 0);
        QTest::qWait(600);
        QVERIFY2(rec.count(FC1, 0) + rec.count(FC2, 0) <= polls + 1, "no backlog of polls");
        QVERIFY(polls >= 2);

        // Results still on their way when the panel detaches change nothing.
        b.device.set_reply_delay_ms(300);
        panel.refresh();
        QTest::qWait(50);
        panel.detach_client();
        QTest::qWait(900);
        QCOMPARE(checked(panel), QList<bool>(12, false));
        QVERIFY(!any_enabled(panel));
        QCOMPARE(panel.inputs, QList<bool>(12, false));
        QVERIFY(panel.di_labels[0]->text().contains(QStringLiteral("--")));
        QVERIFY(boxes.seen.isEmpty());
    }

    // In a main window of the default size the inputs, their details and
    // the outputs keep their sizes (the row scrolls sideways where the
    // window is narrower): detail columns of at least 245 px, indicator
    // columns of 105, output columns of 115; every detail reading shows
    // whole on one line.
    void the_row_keeps_its_sizes_at_the_default_window_size()
    {
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_12di12do));
        auto *panel = c.scan_shown_at<Dido12Panel>(1300);
        QVERIFY(panel);
        const DiDetailLabels six = panel->_di_detail_labels.value(6);
        QVERIFY(six.rpm);
        QTRY_VERIFY_WITH_TIMEOUT(six.rpm->text().contains(QStringLiteral("rev/min")), 5000);
        QTest::qWait(100);
        for (const DiDetailLabels &labels : panel->_di_detail_labels)
            for (QLabel *l : {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()}) {
                QVERIFY(!l->wordWrap());
                QVERIFY2(l->width() >= l->sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 px wide").arg(l->text()).arg(l->width())));
                QVERIFY2(l->parentWidget()->width() >= 245, qPrintable(l->text()));
            }
        // Inputs 1 and 7 head the two indicator columns, outputs 1 and 7
        // the two output columns.
        QVERIFY(panel->di_labels[6]->x() - panel->di_labels[0]->x() >= 105 + 16);
        QVERIFY(panel->buttons[6]->x() - panel->buttons[0]->x() >= 115 + 16);
    }
};

QTEST_MAIN(TestPanel12di12do)
#include "test_panel_12di12do.moc"
