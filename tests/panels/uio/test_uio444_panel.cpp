// The universal I/O panel end to end against a loopback device emulating
// the module (uid 18): analog values IR 0-3 / 20-27 with sensor-open DI
// 620-623 and alarms DI 600-603, inputs DI 0-3 with the details of DI1/DI2
// (HR 800/801, 810/811, IR 800/810, 820-823), relays coils 0-3, offsets HR
// 600-603, gains HR 620-627, alarm settings HR 660-723, delays HR 400-403 /
// 450-453, latches and counters, and the communication block HR 100-102.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "panels/common/class_com_mgr.h"
#include "core/word_convert.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_worker_base.h"
#include "panels/uio/panel_uio444.h"
#include "app/main_window.h"
#include "core/message_box.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;

namespace {

constexpr int UNIT = 18;
constexpr int FC1 = 1, FC2 = 2, FC3 = 3, FC4 = 4, FC5 = 5, FC6 = 6, FC15 = 15;

void load_uio(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("UIO test module"), uio444::MODULE_UID, 1, 2, 3);
    d.set_input(0, {4000, 12345, 20000, 65535});
    d.set_discrete(620, {false, true, false, false});
    d.set_discrete(600, {false, false, true, false});
    d.set_discrete(0, {true, false, true, false});
    d.set_coils(0, {false, true, false, true});
    d.set_holding(600, {1, quint16(-2), 3, 4});
    const auto g = encode_float_words(1.5);
    d.set_holding(620, {(*g)[0], (*g)[1], (*g)[0], (*g)[1], (*g)[0], (*g)[1], (*g)[0], (*g)[1]});
    d.set_holding(660, {1, 2, 3, 4});
    d.set_holding(680, {quint16(-100), 0, 0, 0});
    d.set_holding(700, {20000, 0, 0, 0});
    d.set_holding(720, {2, 0, 0, 4});
    d.set_holding(400, {11, 12, 13, 14});
    d.set_holding(450, {21, 22, 23, 24});
    d.set_holding(800, {1, 2});
    d.set_holding(810, {60, 1});
    d.set_input(800, {quint16(-2)});
    d.set_input(810, {quint16(-120)});
    d.set_input(822, {5, 2});
    d.set_holding(100, {UNIT, 9, 1});
}

struct Recorder {
    std::mutex mutex;
    QList<Request> requests;
    void hook(LoopbackDevice &d)
    {
        d.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
        });
    }
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(requests, {});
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

// The module on the loopback device, every request recorded, and a client
// on it with the given time-out.
struct UioModule {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    Recorder rec;
    ModbusClientPtr client;
    ~UioModule()
    {
        if (client)
            client->close();
    }
    bool open(double timeout_s)
    {
        if (!device.start())
            return false;
        load_uio(device);
        rec.hook(device);
        client = make_modbus_client(device.link(timeout_s));
        return client && client->connect();
    }
};

QList<bool> relays(const Uio444_20maPanel &p)
{
    QList<bool> out;
    for (const QPushButton *b : p._relay_buttons)
        out.append(b->isChecked());
    return out;
}

bool in_order(const QList<Request> &seen, const QList<Request> &order)
{
    qsizetype last = -1;
    for (const Request &r : order) {
        const qsizetype at = seen.indexOf(r, last + 1);
        if (at < 0)
            return false;
        last = at;
    }
    return true;
}

bool is_poll(const Request &r)
{
    return (r.first == FC2 && (r.second == 0 || r.second == 600 || r.second == 620)) ||
           (r.first == FC1 && r.second == 0) || (r.first == FC4 && (r.second == 0 || r.second == 20)) ||
           (r.first == FC3 && r.second == 800);
}

// Row, column and column span of a configuration button in its grid.
QList<int> cell(QPushButton *b)
{
    for (QGridLayout *g : b->parentWidget()->findChildren<QGridLayout *>()) {
        const int i = g->indexOf(b);
        if (i < 0)
            continue;
        int row = 0, col = 0, rows = 0, cols = 0;
        g->getItemPosition(i, &row, &col, &rows, &cols);
        return {row, col, cols};
    }
    return {};
}

} // namespace

class TestUio444Panel : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_opens_the_panel_which_reads_its_settings_then_polls()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_uio));
        Recorder rec;
        rec.hook(c.device);
        auto *panel = c.scan_as<Uio444_20maPanel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(relays(*panel), (QList<bool>{false, true, false, true}), 3000);
        QVERIFY(panel->_relay_buttons[0]->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(panel->di_states, (QList<bool>{true, false, true, false}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->_ai_labels[1]->text(), QStringLiteral("12345 µA"), 3000);
        QCOMPARE(panel->sensor_open, (QList<bool>{false, true, false, false}));
        QCOMPARE(panel->ai_alarm_active, (QList<bool>{false, false, true, false}));
        QTRY_VERIFY_WITH_TIMEOUT(panel->alarm_delay_config.has_value(), 3000);
        QCOMPARE(*panel->alarm_delay_config, (QList<ChannelDelay>{{11, 21}, {12, 22}, {13, 23}, {14, 24}}));
        QCOMPARE(panel->holding_offsets(), (QList<int>{1, -2, 3, 4}));
        QCOMPARE(panel->gain_values(), QList<double>(4, 1.5));
        // Offsets, gains, delays and alarm counters first, then the three
        // poll steps; the alarm settings and latched alarms wait for their
        // dialogs.
        QVERIFY2(in_order(rec.peek(), {{FC3, 600}, {FC3, 620}, {FC3, 400}, {FC3, 450}, {FC4, 600}, {FC2, 0},
                                       {FC2, 620}, {FC2, 600}, {FC1, 0}, {FC4, 0}}),
                 "configuration reads, then DI 0/620/600, coils, values");
        QVERIFY(rec.peek().indexOf({FC2, 0}) > rec.peek().indexOf({FC4, 600}));
        for (const Request &r : rec.peek())
            QVERIFY2(!(r.first == FC3 && r.second >= 660 && r.second <= 723) && r != Request(FC2, 640),
                     qPrintable(QStringLiteral("FC %1 at %2 before any dialog").arg(r.first).arg(r.second)));
        QVERIFY(!panel->alarm_config.has_value());
        // The alarm dialog reads the settings, one register per request.
        rec.take();
        panel->btn_alarm->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel->alarm_config.has_value(), 3000);
        QCOMPARE(panel->alarm_config->value(0), (AlarmChannelConfig{1, -100, 20000, 2}));
        QVERIFY2(in_order(rec.peek(), {{FC3, 660}, {FC3, 680}, {FC3, 700}, {FC3, 720}, {FC3, 661}, {FC3, 723}}),
                 "alarm settings channel by channel");
        QCOMPARE(panel->_alarm_config_dialog->isVisible(), true);
        panel->_alarm_config_dialog->close();

        // DI1 measures speed, DI2 counts (words 5, 2).
        QTRY_VERIFY_WITH_TIMEOUT(panel->di1_detail_labels.rps->text().contains(QStringLiteral("-2")), 5000);
        QVERIFY(panel->di1_detail_labels.rpm->text().contains(QStringLiteral("-120")));
        QVERIFY(panel->di2_detail_labels.counter->text().contains(QStringLiteral("131077")));

        // Relay buttons write their coil with FC 5; all on is one FC 15.
        rec.take();
        panel->_relay_buttons[2]->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.coils(2, 1).value(0), true, 3000);
        panel->btn_all_on->click();
        QTRY_COMPARE_WITH_TIMEOUT(relays(*panel), QList<bool>(4, true), 3000);
        QList<Request> writes;
        for (const Request &r : rec.take())
            if (r.first == FC5 || r.first == FC15)
                writes.append(r);
        QCOMPARE(writes, (QList<Request>{{FC5, 2}, {FC15, 0}}));

        // The ten buttons, their places and reference numbers.
        const QList<std::tuple<QPushButton *, QList<int>, QStringList>> buttons{
            {panel->btn_calibration, {0, 0, 2}, {"40601", "40604", "40621", "40628"}},
            {panel->btn_type, {0, 2, 1}, {"30001", "30021"}},
            {panel->btn_alarm, {0, 3, 1}, {"40661", "40724"}},
            {panel->btn_alarm_delay, {1, 0, 1}, {"40401", "40451"}},
            {panel->btn_ai_latched_alarm, {1, 1, 1}, {"10641", "10644"}},
            {panel->btn_baud, {1, 2, 1}, {}},
            {panel->latch_input_btn, {2, 0, 1}, {"10201", "10204", "30251", "30254"}},
            {panel->di1_mode_btn, {2, 1, 1}, {"40801", "40811"}},
            {panel->di2_mode_btn, {2, 2, 1}, {"40802", "40812"}},
            {panel->reset_counter_btn, {2, 3, 1}, {"801", "802"}},
        };
        for (const auto &[b, where, refs] : buttons) {
            QVERIFY(b && b->isEnabled());
            QCOMPARE(cell(b), where);
            for (const QString &ref : refs)
                QVERIFY2(b->text().contains(ref), qPrintable(b->text()));
        }
        QVERIFY(panel->status_label && !panel->status_label->isVisible());

        // The communication settings read HR 100-102.
        rec.take();
        panel->btn_baud->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->parity_index_combo->currentIndex(), 1, 3000);
        QVERIFY(rec.count(FC3, 100) >= 1);
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 2000);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(u'\n')));
    }

    // A relay switch that did not go through leaves its button as clicked
    // until the relays are read again, whatever the failure: the module
    // turned it down or did not answer it (and may have taken it), or the
    // switch, clicked while a poll waited for an answer that never came,
    // met the loss and was held back. One box tells how it ended, titled
    // as not sent where nothing went out; the relays read after the
    // window's reconnect show what the module holds.
    void a_failed_switch_keeps_the_clicked_button_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("title");
        QTest::newRow("refused") << "refused" << "Switching the relay was refused: Modbus exception 4"
                                 << "Write failed";
        QTest::newRow("unanswered") << "silent" << "The module did not answer switching the relay, so it may have "
                                                   "taken it."
                                    << "Write failed";
        QTest::newRow("held back behind the poll's silence")
            << "held" << "Switching the relay was not sent: " << "Write not sent";
    }
    void a_failed_switch_keeps_the_clicked_button()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        QFETCH(QString, title);
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_uio, [&c](MainWindow &w) { orlune::test::keep_connected(w, c.device, UNIT, 100); }));
        auto *panel = c.scan_as<Uio444_20maPanel>();
        QVERIFY(panel);
        const QList<bool> read{false, true, false, true};
        QTRY_COMPARE_WITH_TIMEOUT(relays(*panel), read, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->_relay_buttons[0]->isEnabled(), 5000);
        // The buttons as the box comes: nothing between the failure and the
        // box may stand for a read.
        QList<BoxRequest> seen;
        QList<QList<bool>> relays_then;
        const message_box::AutoAnswer previous = message_box::set_auto_answer([&](const BoxRequest &r) {
            seen.append(r);
            relays_then.append(relays(*panel));
            return int(QMessageBox::Ok);
        });
        const auto restore = qScopeGuard([&] { message_box::set_auto_answer(previous); });
        LoopbackDevice *device = &c.device;
        auto met = std::make_shared<std::atomic_bool>(false);
        if (fault == QLatin1String("refused")) {
            c.device.set_refusal([](int fc, int) { return fc == FC5 ? 4 : 0; });
        } else if (fault == QLatin1String("held")) {
            // The poll's next read of the relays goes unanswered; the click
            // follows while it waits.
            c.device.set_request_count_hook([device, met](int fc, int address, int) {
                if (fc == FC1 && address == 0 && !met->exchange(true))
                    device->set_silent(true);
            });
            QTRY_VERIFY_WITH_TIMEOUT(met->load(), 5000);
            QVERIFY2(!panel->comm_down(), "clicked while the poll waits for its answer");
        } else {
            c.device.set_request_count_hook([device](int fc, int, int) { device->set_silent(fc == FC5); });
        }
        panel->_relay_buttons[0]->click();
        QVERIFY(panel->_relay_buttons[0]->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 5000);
        QCOMPARE(seen[0].title, title);
        QVERIFY2(seen[0].text.startsWith(said), qPrintable(seen[0].text));
        const QList<bool> clicked{true, true, false, true};
        QCOMPARE(relays_then[0], clicked);
        QCoreApplication::processEvents();
        QCOMPARE(relays(*panel), clicked);
        c.device.set_request_count_hook({});
        c.device.set_refusal({});
        c.device.set_silent(false);
        // Back after the reconnect: the module never took the switch, and
        // the relays read say so.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->comm_down() && !c.window->_comm_lost_state &&
                                     panel->_relay_buttons[0]->isEnabled() && relays(*panel) == read,
                                 20000);
        QCOMPARE(c.device.coils(0, 4), (QVector<bool>{false, true, false, true}));
        QCOMPARE(seen.size(), 1);
    }

    void alarm_and_delay_writes_hold_the_polls_and_are_read_back()
    {
        Boxes boxes;
        UioModule m;
        QVERIFY(m.open(0.3));
        LoopbackDevice &device = m.device;
        Recorder &rec = m.rec;
        ModbusClientPtr client = m.client;
        Uio444_20maPanel panel;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 30);
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), (QList<bool>{false, true, false, true}), 3000);
        panel.request_alarm_config_refresh();
        QTRY_VERIFY_WITH_TIMEOUT(panel.alarm_config.has_value(), 3000);

        const QList<AlarmChannelConfig> configs{{1, -32000, 32000, 1}, {2, 0, 100, 2}, {0, 0, 0, 0}, {4, 5, 6, 4}};
        rec.take();
        panel.request_alarm_config_write(configs);
        QVERIFY(panel._write_guard_active);
        QTRY_VERIFY_WITH_TIMEOUT(!panel._write_guard_active, 6000);
        QTRY_COMPARE_WITH_TIMEOUT(panel.alarm_config.value_or(QList<AlarmChannelConfig>{}), configs, 3000);
        QCOMPARE(device.holding(720, 4), (QVector<quint16>{1, 2, 0, 4}));
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC3, 400) >= 1, 3000);  // the delays are read again too
        {
            const QList<Request> seen = rec.take();
            const qsizetype first = seen.indexOf({FC6, 660});
            const qsizetype last = seen.indexOf({FC6, 723});
            QVERIFY(first >= 0 && last > first);
            for (qsizetype i = first; i <= last; ++i)
                QVERIFY2(!is_poll(seen[i]), qPrintable(QStringLiteral("poll FC %1 at %2 during the write")
                                                           .arg(seen[i].first)
                                                           .arg(seen[i].second)));
            QCOMPARE(seen.mid(first, 5), (QList<Request>{{FC6, 660}, {FC6, 680}, {FC6, 700}, {FC6, 720}, {FC6, 661}}));
        }

        // All delays, then one row, each read back.
        panel.request_alarm_delay_write({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
        QVERIFY(panel._write_guard_active);
        QTRY_COMPARE_WITH_TIMEOUT(panel.alarm_delay_config.value_or(QList<ChannelDelay>{}),
                                  (QList<ChannelDelay>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}), 5000);
        panel.request_alarm_delay_write_single(2, 70, 80);
        QVERIFY(panel._write_guard_active);
        QTRY_COMPARE_WITH_TIMEOUT(panel.alarm_delay_config.value_or(QList<ChannelDelay>{}).value(2),
                                  (ChannelDelay{70, 80}), 5000);
        QCOMPARE(device.holding(402, 1).value(0), quint16(70));
        QCOMPARE(device.holding(452, 1).value(0), quint16(80));
        QVERIFY(!panel._write_guard_active);
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC4, 0) >= 1, 3000);  // polls again
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(u'\n')));

        // A refused write is told to the user and releases the guard.
        device.set_refusal([](int fc, int a) { return fc == FC6 && a == 400 ? 4 : 0; });
        panel.request_alarm_delay_write({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 5000);
        QVERIFY(!panel._write_guard_active);
        QVERIFY2(boxes.texts().join(u' ').contains(QStringLiteral("40401")), qPrintable(boxes.texts().join(u'\n')));
        panel.detach_client();
        client->close();
    }

    void unknown_gains_refresh_and_counter_reset_are_never_taken_for_done()
    {
        Boxes boxes;
        UioModule m;
        QVERIFY(m.open(0.3));
        LoopbackDevice &device = m.device;
        Recorder &rec = m.rec;
        ModbusClientPtr client = m.client;
        device.set_refusal([](int fc, int a) { return fc == FC5 && a == 801 ? 2 : 0; });
        Uio444_20maPanel panel;
        QVERIFY(!panel.current_gains().has_value());
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        // Before the first gain read has reached the panel (no events run
        // yet), a one-channel calibration write must not write the other
        // channels' unknown gains as anything.
        panel._open_calibration_dialog();
        QVERIFY(panel._calibration_dialog);
        QVERIFY(!panel.current_gains().has_value());
        QCOMPARE(panel._calibration_dialog->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Refused);
        QTRY_VERIFY_WITH_TIMEOUT(panel.current_gains().has_value(), 3000);
        QTest::qWait(300);
        for (const Request &r : rec.take())
            QVERIFY2(!(r.first == FC6 && r.second >= 600 && r.second <= 627), qPrintable(QString::number(r.second)));
        QCOMPARE(panel.gain_values(), QList<double>(4, 1.5));
        panel._calibration_dialog->close();

        // The production counter reset of DI2 is refused (coil 801): reported.
        boxes.seen.clear();
        QVERIFY(panel._do_reset_single_counter(2));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 5000);
        QVERIFY2(boxes.texts().join(u' ').contains(QStringLiteral("802")), qPrintable(boxes.texts().join(u'\n')));
        QVERIFY(panel._do_reset_single_counter(1));
        QVERIFY(orlune::test::drain_worker(panel.worker(), 8000));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(device.coils(800, 1).value(0), false);

        // Detached: no refresh success while nothing polls; with a client
        // again a live worker polls.
        panel.detach_client();
        QVERIFY(!panel.refresh());
        QVERIFY(!panel.is_polling());
        panel.stop_all_timers();
        QVERIFY(panel.fast_shutdown(1500));
        QVERIFY(panel.refresh(client, UNIT, std::nullopt, 50));
        rec.take();
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC1, 0) >= 1, 3000);
        panel.detach_client();
        client->close();
    }

    void attach_and_refresh_read_only_what_the_panel_shows_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::newRow("attach") << false;
        QTest::newRow("refresh") << true;
    }

    void attach_and_refresh_read_only_what_the_panel_shows()
    {
        QFETCH(bool, refresh);
        UioModule m;
        QVERIFY(m.open(0.3));
        LoopbackDevice &device = m.device;
        Recorder &rec = m.rec;
        ModbusClientPtr client = m.client;
        Uio444_20maPanel panel;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 40);
        if (refresh) {
            QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC4, 0) >= 1, 3000);
            rec.take();
            QVERIFY(panel.refresh());
        }
        // Two full poll cycles after the configuration reads.
        QTRY_VERIFY_WITH_TIMEOUT(rec.count(FC4, 0) >= 2, 3000);
        // The details of DI1/DI2 (HR 800-811 and the values they lead to)
        // aside: exactly the offsets, gains, delays and alarm counters.
        auto is_detail = [](const Request &r) {
            return (r.first == FC3 && r.second >= 800 && r.second <= 811) || (r.first == FC4 && r.second >= 800) ||
                   (r.first == FC2 && r.second <= 1);
        };
        QList<Request> without_details;
        for (const Request &r : rec.take())
            if (!is_poll(r) && !is_detail(r))
                without_details.append(r);
        QCOMPARE(without_details,
                 (QList<Request>{{FC3, 600}, {FC3, 620}, {FC3, 400}, {FC3, 450}, {FC4, 600}}));
        panel.detach_client();
        client->close();
    }

    void an_outage_releases_the_write_guard_and_closing_never_waits()
    {
        Boxes boxes;
        UioModule m;
        QVERIFY(m.open(1.5));
        LoopbackDevice &device = m.device;
        ModbusClientPtr client = m.client;
        auto panel = std::make_unique<Uio444_20maPanel>();
        QSignalSpy lost(panel.get(), &HostPanel::comm_lost);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(relays(*panel), (QList<bool>{false, true, false, true}), 3000);
        // A write is in flight (the guard holds the polls) when the module
        // goes silent and two reads in a row go unanswered: the loss they
        // declare releases the guard, so polling can resume with the link.
        panel->_write_guard_active = true;
        device.set_silent(true);
        panel->request_ai_alarm_counter_refresh();
        panel->request_ai_alarm_latched_status_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 8000);
        QVERIFY(panel->_comm_down);
        QVERIFY(!panel->_write_guard_active);
        device.set_silent(false);
        QVERIFY(panel->refresh());
        QTRY_VERIFY_WITH_TIMEOUT(panel->_relay_buttons[0]->isEnabled(), 3000);

        // Closing while the worker waits up to 1.5 s for a silent module
        // returns at once; the worker thread ends on its own.
        device.set_silent(true);
        panel->request_ai_alarm_counter_refresh();
        QTest::qWait(100);
        QElapsedTimer t;
        t.start();
        panel->close();
        QVERIFY2(t.elapsed() < 150, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!panel->connected);
        panel.reset();
        device.set_silent(false);
        client->close();
    }

    void an_attach_while_connected_resets_the_relays()
    {
        Boxes boxes;
        UioModule m;
        QVERIFY(m.open(0.3));
        LoopbackDevice &device = m.device;
        ModbusClientPtr client = m.client;
        Uio444_20maPanel panel;
        auto all_reset = [&panel] {
            for (const QPushButton *b : panel._relay_buttons)
                if (b->isChecked() || b->isEnabled())
                    return false;
            return true;
        };
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), (QList<bool>{false, true, false, true}), 3000);
        // Attached again (another module at another address): nothing of
        // the first one shows or takes a click.
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QVERIFY(all_reset());
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), (QList<bool>{false, true, false, true}), 3000);
        QVERIFY(panel._relay_buttons[1]->isEnabled());
        // During an outage the buttons keep their last state, locked; the
        // host's re-attach then detaches nothing, so they keep it until the
        // new link's first read-back unlocks them.
        device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel._comm_down, 4000);
        QCOMPARE(relays(panel), (QList<bool>{false, true, false, true}));
        device.set_silent(false);
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QCOMPARE(relays(panel), (QList<bool>{false, true, false, true}));
        QCOMPARE(panel.relay_states, (QList<bool>{false, true, false, true}));
        QTRY_VERIFY_WITH_TIMEOUT(panel._relay_buttons[3]->isChecked() && panel._relay_buttons[3]->isEnabled(), 3000);
        panel.detach_client();
        client->close();
    }

    // The host's attach after a refresh that failed finds the panel down
    // with its client still held: that attach takes the link as it stands,
    // keeping what the panel holds (the delays read) and its running
    // worker; an attach of a connected panel detaches first and forgets.
    void an_attach_during_an_outage_keeps_what_the_panel_holds()
    {
        Boxes boxes;
        UioModule m;
        QVERIFY(m.open(0.3));
        Uio444_20maPanel panel;
        panel.attach_client(m.client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_VERIFY_WITH_TIMEOUT(panel.alarm_delay_config.has_value(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), (QList<bool>{false, true, false, true}), 3000);
        const QList<ChannelDelay> delays = *panel.alarm_delay_config;
        m.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel._comm_down, 4000);
        QVERIFY(!panel.connected);
        QVERIFY(panel.client);
        m.device.set_silent(false);
        PanelWorkerBase *worker = panel._worker_object();
        QThread *thread = panel.worker_thread();

        panel.attach_client(m.client, UNIT, QStringLiteral("tcp"), 50);
        QVERIFY(panel.alarm_delay_config.has_value());
        QCOMPARE(panel.alarm_delay_config->size(), delays.size());
        QVERIFY(panel._worker_object() == worker);
        QCOMPARE(panel.worker_thread(), thread);
        QTRY_VERIFY_WITH_TIMEOUT(panel._relay_buttons[1]->isChecked() && panel._relay_buttons[1]->isEnabled(), 3000);

        panel.attach_client(m.client, UNIT, QStringLiteral("tcp"), 50);
        QVERIFY(!panel.alarm_delay_config.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(panel.alarm_delay_config.has_value(), 3000);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(u'\n')));
        panel.detach_client();
    }

    void latched_alarms_and_latched_inputs_are_one_dialog_data()
    {
        QTest::addColumn<bool>("alarms");  // else the latched inputs
        QTest::addColumn<QStringList>("refs");
        QTest::addColumn<QString>("active");
        QTest::newRow("latched alarms") << true << QStringList{"10641", "10644", "30601", "30604", "601", "604"}
                                        << QStringLiteral("LATCHED");
        QTest::newRow("latched inputs") << false << QStringList{"10201", "10204", "30251", "30254", "251", "254"}
                                        << QStringLiteral("ON");
    }

    void latched_alarms_and_latched_inputs_are_one_dialog()
    {
        QFETCH(bool, alarms);
        QFETCH(QStringList, refs);
        QFETCH(QString, active);
        Boxes boxes;
        UioModule m;
        QVERIFY(m.open(0.3));
        m.device.set_discrete(640, {false, true, false, false});
        m.device.set_discrete(200, {false, true, false, false});
        m.device.set_input(600, {0, 7, 0, 0});
        m.device.set_input(250, {0, 7, 0, 0});
        Uio444_20maPanel panel;
        panel.attach_client(m.client, UNIT, QStringLiteral("tcp"), 50);
        LatchedTableDialog *d = nullptr;
        if (alarms) {
            panel._open_ai_latched_alarm_status_dialog();
            d = panel._ai_alarm_status_dialog;
        } else {
            panel._open_latch_input_dialog();
            d = panel._latch_dialog;
        }
        QVERIFY(d && d->isVisible());
        for (const QString &ref : refs)
            QVERIFY2(d->_summary_label->text().contains(ref), qPrintable(ref));
        QTRY_COMPARE_WITH_TIMEOUT(d->_status_labels[1]->text(), active, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d->_counter_labels[1]->text(), QStringLiteral("IR %1: 7").arg(refs[2].toInt() + 1), 3000);
        // One font family, counter family and Read caption for both.
        QCOMPARE(d->_status_labels[1]->font().family(), channel_dialog::font_family());
        QCOMPARE(d->_counter_labels[1]->font().family(), channel_dialog::counter_font_family());
        bool has_read = false;
        for (const QPushButton *b : d->findChildren<QPushButton *>())
            has_read |= b->text() == channel_dialog::read_caption();
        QVERIFY(has_read);
        // A reset pulses the row's coil and reads the counter again.
        m.rec.take();
        const int coil = refs[4].toInt() - 1 + 2;
        d->_reset_one(2);
        QTRY_VERIFY_WITH_TIMEOUT(m.rec.count(FC5, coil) == 2, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(m.rec.count(FC4, refs[2].toInt() - 30001) >= 1, 3000);
        d->close();
        QVERIFY(!d->_counter_timer->isActive());
        panel.detach_client();
    }

    // A write of the universal I/O's dialogs is a request of the panel's
    // own: with the polls stopped and the module silent, one that times out
    // has counted one silence at the panel when its outcome arrives, and the
    // link still holds.
    void a_write_that_times_out_is_one_silence_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<int>("op");
        QTest::newRow("latched input reset") << "latch" << int(Uio444Worker::OpLatchReset);
        QTest::newRow("latched alarm reset") << "alarm latch" << int(ai::OpResetAlarmCounter);
        QTest::newRow("alarm delays") << "delays" << int(Uio444Worker::OpWriteAlarmDelays);
        QTest::newRow("one alarm delay") << "one delay" << int(Uio444Worker::OpWriteAlarmDelaySingle);
        // Closed while the write is under way, the dialog hears no more; the
        // write went out all the same.
        QTest::newRow("alarm delays, dialog closed") << "closed" << int(Uio444Worker::OpWriteAlarmDelays);
    }

    void a_write_that_times_out_is_one_silence()
    {
        QFETCH(QString, write);
        QFETCH(int, op);
        Boxes boxes;
        UioModule m;
        QVERIFY(m.open(0.3));
        Uio444_20maPanel panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        panel.attach_client(m.client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), (QList<bool>{false, true, false, true}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel.alarm_delay_config.has_value(), 3000);
        QPointer<LatchedTableDialog> table;
        QPointer<AlarmDelayDialog> delays;
        if (write == QLatin1String("latch")) {
            panel._open_latch_input_dialog();
            table = panel._latch_dialog.data();
        } else if (write == QLatin1String("alarm latch")) {
            panel._open_ai_latched_alarm_status_dialog();
            table = panel._ai_alarm_status_dialog.data();
        } else {
            panel.btn_alarm_delay->click();
            delays = panel.alarm_delay_dialog();
        }
        if (table) {
            QVERIFY(table->is_attached());
            QTRY_COMPARE_WITH_TIMEOUT(table->_last_counters, QList<int>(4, 0), 3000);
            // Each timed counter read is a silence of its own.
            table->_counter_timer->stop();
        } else {
            QVERIFY(delays && delays->_connected);
            QTRY_VERIFY_WITH_TIMEOUT(delays->field_known(delays->_off_edits[3]), 3000);
        }
        panel.stop_polling();
        QVERIFY(orlune::test::drain_worker(panel.worker()));
        QCoreApplication::processEvents();
        QVERIFY(!panel.comm_down());
        QCOMPARE(panel.silences(), 0);

        // What the panel holds as the write's outcome arrives.
        int ends = 0;
        int silences_then = -1;
        qsizetype lost_then = -1;
        bool down_then = true;
        QObject watch;
        connect(
            qobject_cast<PanelWorkerBase *>(panel.worker()), &PanelWorkerBase::write_done, &watch,
            [&](int done_op, bool, const QString &) {
                if (done_op != op)
                    return;
                ++ends;
                silences_then = panel.silences();
                lost_then = lost.count();
                down_then = panel.comm_down();
            },
            Qt::QueuedConnection);
        m.rec.take();
        m.device.set_silent(true);
        if (table)
            table->_reset_one(2);
        else if (write == QLatin1String("one delay"))
            delays->_write_one_clicked(2);
        else
            delays->_write_clicked();
        if (write == QLatin1String("closed"))
            delays->close();
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 8000);
        QVERIFY(!m.rec.peek().isEmpty());
        // The shared digital-input part's writes are heard as the worker's
        // own; a write whose dialog closed still counts at the panel.
        QCOMPARE(silences_then, 1);
        QCOMPARE(lost_then, 0);
        QVERIFY(!down_then);
        if (table)
            table->close();
        if (delays)
            delays->close();
        panel.detach_client();
    }

    void analog_rows_use_their_fonts()
    {
        Uio444_20maPanel panel;
        for (int i = 0; i < 4; ++i) {
            const QFont channel = panel._ai_channel_labels[i]->font();
            const QFont value = panel._ai_labels[i]->font();
            QCOMPARE(channel.pointSize(), 11);
            QCOMPARE(value.pointSize(), 10);
            QCOMPARE(panel._sensor_labels[i]->font().pointSize(), 10);
            QCOMPARE(panel._alarm_labels[i]->font().pointSize(), 10);
            for (const QFont &f : {channel, value, panel._sensor_labels[i]->font(), panel._alarm_labels[i]->font()})
                QCOMPARE(f.weight(), QFont::Bold);
            // The values have a face of their own; the rest the panel's.
            QVERIFY(value.family() != channel.family());
            QCOMPARE(panel._sensor_labels[i]->font().family(), channel.family());
        }
    }

    void relays_follow_the_link_through_detach_outage_and_refresh()
    {
        Boxes boxes;
        UioModule m;
        QVERIFY(m.open(0.3));
        LoopbackDevice &device = m.device;
        ModbusClientPtr client = m.client;
        Uio444_20maPanel panel;
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QVERIFY(!panel._relay_buttons[0]->isEnabled());
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        // Told with the module's first answer to the take.
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 1, 3000);
        // Disabled until the first read-back.
        QVERIFY(!panel._relay_buttons[1]->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), (QList<bool>{false, true, false, true}), 3000);
        QVERIFY(panel._relay_buttons[1]->isEnabled());

        panel.detach_client();
        QVERIFY(!panel.client);
        QVERIFY(!panel._relay_buttons[1]->isEnabled());
        panel.btn_all_on->click();  // sends nothing while detached
        QTest::qWait(100);
        QCOMPARE(device.coils(0, 4), (QVector<bool>{false, true, false, true}));

        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_VERIFY_WITH_TIMEOUT(panel._relay_buttons[1]->isEnabled(), 3000);
        // The module goes silent: the host hears of it, polling stops, the
        // relays lock; refresh brings everything back.
        ok.clear();
        device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 4000);
        QVERIFY(panel._comm_down);
        QVERIFY(!panel.is_polling());
        QVERIFY(!panel._relay_buttons[0]->isEnabled());
        device.set_silent(false);
        QVERIFY(panel.refresh());
        QVERIFY(ok.count() >= 1);
        device.set_coils(0, {true, false, false, false});
        QTRY_COMPARE_WITH_TIMEOUT(relays(panel), (QList<bool>{true, false, false, false}), 3000);
        QVERIFY(panel._relay_buttons[0]->isEnabled());
        QVERIFY(panel.is_polling());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(u'\n')));

        // A relay switch the module refuses is a lost link and a failed
        // write: polling stops, the relays lock with the clicked one as
        // clicked (only a relay read tells what the module holds), the
        // host hears of the lost link and the user is told that the switch
        // failed, each in its own text.
        device.set_refusal([](int fc, int) { return fc == FC5 ? 4 : 0; });
        lost.clear();
        panel._relay_buttons[1]->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Write failed"));
        QVERIFY(lost.count() >= 1);
        QVERIFY(panel._comm_down);
        QVERIFY(!panel.is_polling());
        QCOMPARE(relays(panel), (QList<bool>{true, true, false, false}));
        for (const QPushButton *b : panel._relay_buttons)
            QVERIFY(!b->isEnabled());
        QVERIFY(!boxes.seen[0].text.isEmpty());
        QVERIFY2(boxes.seen[0].text != lost.first().value(0).toString(), qPrintable(boxes.texts().join(u'\n')));
        QCOMPARE(device.coils(0, 4), (QVector<bool>{true, false, false, false}));
        panel.detach_client();
        client->close();
    }
};

QTEST_MAIN(TestUio444Panel)
#include "test_uio444_panel.moc"
