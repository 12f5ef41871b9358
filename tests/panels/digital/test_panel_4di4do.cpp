// The 4DI/4DO panel end to end against a loopback device emulating the
// module (uid 6; the PNP variant, uid 29, where its relays are the same): inputs DI 0-3, relays coils 0-3, latches (DI 200-203,
// IR 250-253, reset coils 250-253), modes HR 800-801, pulses per revolution
// HR 810-811, speeds IR 800/810, counts IR 820-823, delays HR 400-403/450-453
// and the communication block HR 100-102.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "panels/common/class_com_mgr.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;

namespace {

constexpr int UNIT = 6;
constexpr int FC1 = 1, FC2 = 2, FC3 = 3, FC4 = 4, FC5 = 5, FC6 = 6, FC15 = 15;

void load_4di4do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("4DI/4DO test module"), dido4::MODULE_UID, 1, 2, 3);
    d.set_discrete(0, {true, false, true, false});
    d.set_coils(0, {false, true, false, true});
    d.set_discrete(200, {false, false, true, false});
    d.set_input(250, {1, 2, 3, 4});
    d.set_holding(800, {1, 2});
    d.set_holding(810, {60, 1});
    d.set_input(800, {quint16(-2)});
    d.set_input(810, {quint16(-120)});
    d.set_input(822, {0x5678, 0x1234});
    d.set_holding(400, {11, 12, 13, 14});
    d.set_holding(450, {21, 22, 23, 24});
    d.set_holding(100, {UNIT, 9, 1});
}

struct Recorder {
    std::mutex mutex;
    QList<Request> requests;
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
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
    QList<Request> peek()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    int count(int fc, int addr)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(requests.count({fc, addr}));
    }
};

QList<bool> relays(const Dido4Panel &p)
{
    QList<bool> out;
    for (const QPushButton *b : p.buttons)
        out.append(b->isChecked());
    return out;
}

// Records every box, with the relay buttons as they stand when it comes.
struct BoxesWithRelays {
    explicit BoxesWithRelays(const Dido4Panel &panel) : _panel(panel)
    {
        _previous = message_box::set_auto_answer([this](const BoxRequest &r) {
            seen.append(r);
            relays_then.append(relays(_panel));
            return int(QMessageBox::Ok);
        });
    }
    ~BoxesWithRelays() { message_box::set_auto_answer(_previous); }
    BoxesWithRelays(const BoxesWithRelays &) = delete;
    BoxesWithRelays &operator=(const BoxesWithRelays &) = delete;

    QList<BoxRequest> seen;
    QList<QList<bool>> relays_then;

private:
    const Dido4Panel &_panel;
    message_box::AutoAnswer _previous;
};

} // namespace

class TestPanel4di4do : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_shows_inputs_relays_and_details_and_relays_switch()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_4di4do));
        Recorder rec;
        rec.hook(c.device);
        auto *panel = c.scan_as<Dido4Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(relays(*panel), (QList<bool>{false, true, false, true}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->di_states, (QList<bool>{true, false, true, false}), 3000);
        QVERIFY(panel->buttons[0]->isEnabled());
        // Attach asks for the latches and the delays, then polls; details at the detail tick.
        QTRY_COMPARE_WITH_TIMEOUT(panel->relay_delay_config,
                                  (QList<ChannelDelay>{{11, 21}, {12, 22}, {13, 23}, {14, 24}}), 3000);
        QCOMPARE(panel->latch_inputs, (QList<bool>{false, false, true, false}));
        {
            // In that order: the latched inputs (DI 200), the delays (HR 400, 450), the first input poll.
            const QList<Request> seen = rec.peek();
            const QList<Request> order{{FC2, 200}, {FC3, 400}, {FC3, 450}, {FC2, 0}};
            qsizetype last = -1;
            for (const Request &r : order) {
                const qsizetype at = seen.indexOf(r);
                QVERIFY2(at > last, qPrintable(QStringLiteral("FC %1 at %2").arg(r.first).arg(r.second)));
                last = at;
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(panel->di1_detail_labels.rps->text().contains(QStringLiteral("-2")), 5000);
        QVERIFY(panel->di1_detail_labels.rpm->text().contains(QStringLiteral("-120")));
        QVERIFY(panel->di2_detail_labels.counter->text().contains(QStringLiteral("305419896")));
        QVERIFY(rec.count(FC4, 800) >= 1 && rec.count(FC4, 822) >= 1);

        // Relay buttons write coils 0-3 with FC 5; all on / off is one FC 15.
        rec.take();
        panel->buttons[2]->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.coils(2, 1).value(0), true, 3000);
        panel->all_off_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.coils(0, 4), QVector<bool>(4, false), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(relays(*panel), QList<bool>(4, false), 3000);
        QList<Request> writes;
        for (const Request &r : rec.take())
            if (r.first == FC5 || r.first == FC15)
                writes.append(r);
        QCOMPARE(writes, (QList<Request>{{FC5, 2}, {FC15, 0}}));

        // Mode and pulses per revolution land in HR 800 + i and 810 + i.
        QVERIFY(panel->request_di_mode_write(2, 0));
        QVERIFY(panel->request_di_ppr_write(1, 500));
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(801, 1).value(0), quint16(0), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(810, 1).value(0), quint16(500), 3000);
        QVERIFY(rec.count(FC6, 801) == 1 && rec.count(FC6, 810) == 1);

        // The settings dialog reads HR 100-102 and shows address, baud and frame only.
        rec.take();
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->parity_index_combo->currentIndex(), 1, 3000);
        QVERIFY(!dlg->watchdog_widget || !dlg->watchdog_widget->isVisibleTo(dlg));
        QVERIFY(!dlg->master_widget || !dlg->master_widget->isVisibleTo(dlg));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 2000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // A relay switch the module leaves unanswered takes the panel offline;
    // a detail poll queued behind it rests: nothing is read of the inputs'
    // details before the module answers again.
    void a_switch_s_silence_rests_the_detail_poll()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_4di4do));
        auto *panel = c.scan_as<Dido4Panel>();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->di1_detail_labels.rps->text().contains(QStringLiteral("-2")), 5000);
        panel->stop_polling();
        panel->_detail_timer->stop();
        QVERIFY(orlune::test::drain_worker(panel->worker(), 8000));
        QCoreApplication::processEvents();
        Recorder rec;
        rec.hook(c.device);
        c.device.set_silent(true);
        panel->buttons[2]->click();
        panel->di_requests.poll_details();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 8000);
        QVERIFY(orlune::test::drain_worker(panel->worker(), 8000));
        QCoreApplication::processEvents();
        const QList<Request> seen = rec.take();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first(), (Request{FC5, 2}));
        for (const Request &r : seen)
            QVERIFY2(r.first == FC5 || (r.first != FC3 && r.first != FC4),
                     qPrintable(QStringLiteral("FC %1 at %2").arg(r.first).arg(r.second)));
        c.device.set_silent(false);
    }

    // A relay switch that fails leaves its button as clicked, whatever the
    // failure: the module dropped the link as the frame reached it, turned
    // the switch down, or did not answer; or the switch, clicked while a
    // poll waited for an answer that never came, met the loss that silence
    // made and was held back. The box tells how it ended, under a title
    // that says whether anything went out; the other buttons keep what was
    // read, and only the relays read after the window's reconnect show what
    // the module holds.
    void a_failed_switch_keeps_the_clicked_button_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("title");
        const QString failed = QStringLiteral("Write failed");
        for (const auto &[uid, name] : {std::pair{dido4::MODULE_UID, "4DI/4DO"}, std::pair{pnp4::MODULE_UID, "PNP"}}) {
            QTest::addRow("%s, link closed after the frame went out", name)
                << uid << "dropped" << "The link ended before the module answered switching relay 1 on (" << failed;
            QTest::addRow("%s, refused", name)
                << uid << "refused" << "Switching relay 1 on was refused: Modbus exception 4" << failed;
            QTest::addRow("%s, unanswered", name)
                << uid << "silent" << "The module did not answer switching relay 1 on, so it may have taken it."
                << failed;
            QTest::addRow("%s, held back behind the poll's silence", name)
                << uid << "held" << "Switching relay 1 on was not sent: " << QStringLiteral("Write not sent");
        }
    }
    void a_failed_switch_keeps_the_clicked_button()
    {
        QFETCH(int, uid);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        QFETCH(QString, title);
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(
            [uid](LoopbackDevice &d) {
                load_4di4do(d);
                d.write_identification(QStringLiteral("4DI/4DO test module"), uid, 1, 2, 3);
            },
            [&c](MainWindow &w) { orlune::test::keep_connected(w, c.device, UNIT, 100); }));
        auto *panel = c.scan_as<Dido4Panel>();
        QVERIFY(panel);
        QCOMPARE(qobject_cast<Dido4PnpPanel *>(panel) != nullptr, uid == pnp4::MODULE_UID);
        QTRY_COMPARE_WITH_TIMEOUT(relays(*panel), (QList<bool>{false, true, false, true}), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->buttons[0]->isEnabled(), 5000);
        // The buttons as the switch's box comes: nothing between the failure
        // and the box may stand for a read.
        BoxesWithRelays boxes(*panel);
        LoopbackDevice *device = &c.device;
        // Held back: the poll's next read (the inputs, or the relays) goes
        // unanswered, and the click follows while it waits.
        auto met = std::make_shared<std::atomic_bool>(false);
        if (fault == QLatin1String("dropped")) {
            c.device.set_drop_on_request([](int fc, int) { return fc == FC5; });
        } else if (fault == QLatin1String("refused")) {
            c.device.set_refusal([](int fc, int) { return fc == FC5 ? 4 : 0; });
        } else if (fault == QLatin1String("held")) {
            c.device.set_request_count_hook([device, met](int fc, int address, int) {
                if ((fc == FC1 || fc == FC2) && address == 0 && !met->exchange(true))
                    device->set_silent(true);
            });
            QTRY_VERIFY_WITH_TIMEOUT(met->load(), 5000);
            QVERIFY2(!panel->comm_down(), "clicked while the poll waits for its answer");
        } else {
            c.device.set_request_count_hook([device](int fc, int, int) { device->set_silent(fc == FC5); });
        }
        panel->buttons[0]->click();
        QVERIFY(panel->buttons[0]->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 5000);
        QCOMPARE(boxes.seen[0].title, title);
        QVERIFY2(boxes.seen[0].text.startsWith(said), qPrintable(boxes.seen[0].text));
        QCOMPARE(boxes.relays_then[0], (QList<bool>{true, true, false, true}));
        if (fault == QLatin1String("held")) {
            // Nothing reached the module; it answers the window's reconnect.
            c.device.set_request_count_hook({});
            c.device.set_silent(false);
        }
        // Back after the reconnect: the module never took the switch, and
        // the relays read say so.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->comm_down() && !c.window->_comm_lost_state && panel->buttons[0]->isEnabled()
                                     && relays(*panel) == (QList<bool>{false, true, false, true}),
                                 20000);
        QCOMPARE(c.device.coils(0, 4), (QVector<bool>{false, true, false, true}));
        QCOMPARE(boxes.seen.size(), 1);
        c.device.set_request_count_hook({});
        c.device.set_silent(false);
    }

    void latch_dialog_and_delays()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_4di4do));
        auto *panel = c.scan_as<Dido4Panel>();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 2000);
        Recorder rec;
        rec.hook(c.device);
        panel->latch_input_btn->click();
        LatchInputDialog *dlg = panel->_latch_dialog;
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_status_labels.value(2)->text(), dic::on_text(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->_counter_labels.value(3)->text().contains(QStringLiteral("30254")), 3000);
        // The dialog may show what the panel read before it opened while its
        // own reads are still on their way: they go out all the same.
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC2, 200) >= 1 && rec.count(FC4, 250) >= 1, 5000);
        rec.take();
        dlg->_reset_one(3);
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC5, 253) == 2, 3000);
        QCOMPARE(c.device.coils(253, 1).value(0), false);
        dlg->close();

        // Delays: the shared dialog, HR 400-403 / 450-453; a write is not
        // read back, the next read shows it.
        panel->relay_delay_btn->click();
        QVERIFY(panel->alarm_delay_dialog());
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC3, 400) >= 1, 3000);
        QTest::qWait(200);
        rec.take();
        panel->request_alarm_delay_write_single(3, 70, 80);
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC6, 403) == 1 && rec.count(FC6, 453) == 1, 4000);
        QCOMPARE(c.device.holding(403, 1).value(0), quint16(70));
        QCOMPARE(c.device.holding(453, 1).value(0), quint16(80));
        QTest::qWait(400);
        QCOMPARE(rec.count(FC3, 400) + rec.count(FC3, 450), 0);
        panel->request_alarm_delay_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(panel->relay_delay_config.value(3), (ChannelDelay{70, 80}), 4000);
        QVERIFY(boxes.seen.isEmpty());
    }

    void survives_detach_refresh_and_reconnect()
    {
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        load_4di4do(device);
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client->connect());
        Dido4Panel panel;
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        // Told with the module's first answer to the take.
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), (QList<bool>{false, true, false, true}), 3000);

        // A detached panel keeps no client, so refresh cannot poll through it.
        panel.detach_client();
        QVERIFY(!panel.client);
        QVERIFY(!panel.refresh());
        QVERIFY(!panel.buttons[1]->isChecked() && !panel.buttons[1]->isEnabled());

        // The host's soft detach, then refresh with the client: polling resumes.
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_VERIFY_WITH_TIMEOUT(panel.buttons[1]->isChecked(), 3000);
        panel.stop_all_timers();
        QVERIFY(panel.fast_shutdown(1500));
        panel.forget_client();
        // Without a client nothing could poll: no success to report.
        QVERIFY(!panel.refresh());
        QVERIFY(!panel.is_polling());
        QVERIFY(panel.refresh(client, UNIT, std::nullopt, 50));
        device.set_coils(0, {true, true, true, true});
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), QList<bool>(4, true), 3000);

        // The module goes silent: every error reaches the host, the looks
        // change once and polling stops; recovery alone sends no comm_ok.
        ok.clear();
        device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 3000);
        QVERIFY(panel._comm_down);
        QVERIFY(!panel.is_polling());
        QVERIFY(!panel.buttons[0]->isEnabled());
        device.set_silent(false);
        QVERIFY(panel.refresh());
        QCOMPARE(ok.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(panel.buttons[0]->isEnabled(), 3000);
        QVERIFY(panel.is_polling());
        QVERIFY(boxes.seen.isEmpty());
        panel.detach_client();
        client->close();
    }
};

QTEST_MAIN(TestPanel4di4do)
#include "test_panel_4di4do.moc"
