// The 8DI panel end to end against a loopback module that answers like an
// 8DI: scanning opens it, it polls and shows the eight inputs and the
// counting-input details, writes modes and pulses per revolution, pulses the
// latch resets, fills the communication settings dialog, and keeps to its
// link rules across failures, detach, refresh, reconnect and close.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/main_window.h"
#include "modbus/link_description.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_8di.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 6;
using Boxes = orlune::test::RecordedBoxes;
using Requests = QList<QPair<int, int>>;

void load_8di(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("8DI test module"), di8::MODULE_UID, 1, 2, 3);
    d.set_discrete(0, {false, false, true, false, false, false, false, true});
    d.set_holding(800, {0, 2});             // DI1 plain input, DI2 counts
    d.set_holding(810, {1, 500});
    d.set_input(820, {0, 0, 1, 2});         // DI2: 2 * 65536 + 1
    d.set_discrete(200, QVector<bool>(8, false));
    d.set_input(250, QVector<quint16>(8, 0));
    d.set_coils(250, QVector<bool>(8, false));
    d.set_holding(100, {UNIT, 9, 0});
}

struct Log {
    explicit Log(LoopbackDevice &d) : dev(d)
    {
        dev.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, addr});
        });
    }
    ~Log() { dev.set_request_hook({}); }
    Requests take()
    {
        std::lock_guard<std::mutex> lock(m);
        Requests r = seen;
        seen.clear();
        return r;
    }
    int count(int fc, int addr)
    {
        std::lock_guard<std::mutex> lock(m);
        return int(seen.count({fc, addr}));
    }
    LoopbackDevice &dev;
    std::mutex m;
    Requests seen;
};

struct Device {
    Device() : dev(LoopbackDevice::Framing::Tcp, UNIT) {}
    bool start()
    {
        if (!dev.start())
            return false;
        load_8di(dev);
        return true;
    }
    ModbusClientPtr client()
    {
        ModbusClientPtr c = make_modbus_client(dev.link(0.3));
        return c->connect() ? c : nullptr;
    }
    LoopbackDevice dev;
};

bool title_shows(Di8Panel &p, const QString &background) { return p.title_label->styleSheet().contains(background); }

} // namespace

class TestPanel8di : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_opens_the_panel_which_polls_eight_inputs_and_the_details()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_8di));
        Log log(c.device);
        Di8Panel *panel = c.scan_as<Di8Panel>();
        QVERIFY(panel);
        QCOMPARE(panel->unit_id, UNIT);
        QCOMPARE(panel->di_status_labels.size(), 8);
        QTRY_COMPARE_WITH_TIMEOUT(panel->inputs, (QList<bool>{false, false, true, false, false, false, false, true}),
                                  3000);
        QCOMPARE(panel->di_status_labels[7]->text(), dic::on_text());
        QCOMPARE(panel->di_status_labels[6]->text(), dic::off_text());
        QVERIFY(log.count(2, 0) >= 1);
        // The attach gave the shared client its 2 s time-out and no retries.
        QCOMPARE(c.window->_client->timeout_s(), 2.0);
        QCOMPARE(c.window->_client->retries(), 0);

        // The details follow the first details tick: DI2 counts, DI1 is an input.
        QTRY_VERIFY_WITH_TIMEOUT(panel->di2_detail_labels.counter->text().contains(QStringLiteral("131073")), 4000);
        QVERIFY(panel->di2_detail_labels.counter->text().contains(QStringLiteral("30823")));
        QVERIFY(panel->di1_detail_labels.state->text().contains(QStringLiteral("10001")));
        QCOMPARE(panel->di1_detail_labels.rps->text(), dic::status_placeholder());
        c.device.set_discrete(0, {true});
        QTRY_COMPARE_WITH_TIMEOUT(panel->di_status_labels[0]->text(), dic::on_text(), 3000);
        QVERIFY(boxes.seen.isEmpty());
    }

    void writes_land_where_the_module_keeps_them()
    {
        Boxes boxes;
        Device d;
        QVERIFY(d.start());
        Di8Panel panel;
        panel.attach_client(d.client(), UNIT, QStringLiteral("tcp"), 100);
        QTRY_VERIFY_WITH_TIMEOUT(panel.di_status_labels[2]->text() == dic::on_text(), 3000);

        Log log(d.dev);
        QVERIFY(panel.request_di_mode_write(1, 1));
        QVERIFY(panel.request_di_ppr_write(1, 360));
        QTRY_COMPARE_WITH_TIMEOUT(d.dev.holding(800, 1).value(0), quint16(1), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d.dev.holding(810, 1).value(0), quint16(360), 3000);
        // A successful write reads the details again at once.
        QTRY_COMPARE_WITH_TIMEOUT(panel._get_di_ppr_cache(1), 360, 3000);
        QCOMPARE(panel._get_di_mode_cache(1), 1);

        // Out-of-range pulse counts are refused before anything is sent.
        log.take();
        QVERIFY(!panel.request_di_ppr_write(2, 0));
        QVERIFY(!panel.request_di_ppr_write(2, 10001));
        QTest::qWait(300);
        for (const auto &r : log.take())
            QVERIFY2(r.first != 6, qPrintable(QStringLiteral("write at %1").arg(r.second)));
        QCOMPARE(d.dev.holding(811, 1).value(0), quint16(500));

        // Latch reset 0 pulses coil 250 on, then off.
        std::mutex m;
        QList<int> pulses;
        std::atomic<int> pulse_count{0};
        d.dev.set_coils(250, {false});
        d.dev.set_request_hook([&](int fc, int addr) {
            if (fc == 5) {
                std::lock_guard<std::mutex> lock(m);
                pulses.append(addr);
                ++pulse_count;
            }
        });
        panel.request_latch_reset(0);
        QTRY_COMPARE_WITH_TIMEOUT(pulse_count.load(), 2, 3000);
        d.dev.set_request_hook({});
        QCOMPARE(pulses, (QList<int>{250, 250}));
        QCOMPARE(d.dev.coils(250, 1).value(0), false);
        QTest::qWait(100);
        QVERIFY2(boxes.seen.size() == 0, qPrintable(boxes.texts().join('|')));
        panel.detach_client();
    }

    void settings_dialog_fills_from_the_module_and_reads_the_address_back()
    {
        Boxes boxes;
        Device d;
        QVERIFY(d.start());
        d.dev.set_holding(100, {17, 11, 2});
        Di8Panel panel;
        panel.attach_client(d.client(), UNIT, QStringLiteral("tcp"), 100);
        Log log(d.dev);
        panel.baudpar_btn->click();
        BaudParityDialog *dlg = panel._baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel.timer->isActive());
        QVERIFY(!panel._detail_timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->baud_index_combo->currentIndex(), 11, 3000);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 2);
        // The address is read again once a second while the dialog is open.
        const int first = log.count(3, 100);
        QTRY_VERIFY_WITH_TIMEOUT(log.count(3, 100) >= first + 2, 5000);
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel._baud_parity_dialog(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(panel.timer->isActive(), 2000);
        panel.detach_client();
    }

    void a_failed_poll_takes_the_panel_down_before_the_host_hears_of_it()
    {
        Boxes boxes;
        Device d;
        QVERIFY(d.start());
        Di8Panel panel;
        QList<bool> down_when_lost;
        QStringList lost_texts;
        connect(&panel, &HostPanel::comm_lost, this, [&](const QString &m) {
            down_when_lost.append(panel.comm_down());
            lost_texts.append(m);
        });
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        // Attach asks for one status at once; the details wait for their first tick.
        QSignalSpy polls(&panel, &PanelStatusBase::_sig_poll);
        QSignalSpy details(&panel.di_requests, &DiWorkerRequests::_sig_poll_details);
        panel.attach_client(d.client(), UNIT, QStringLiteral("tcp"), 50);
        QCOMPARE(polls.count(), 1);
        QCOMPARE(details.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(2), true, 3000);

        d.dev.set_exception(4);
        QTRY_VERIFY_WITH_TIMEOUT(!down_when_lost.isEmpty(), 3000);
        QCOMPARE(down_when_lost.first(), true);
        QVERIFY(!lost_texts.first().isEmpty());
        QVERIFY(!panel.timer->isActive());
        QVERIFY(!panel._detail_timer->isActive());
        QVERIFY(!panel.is_polling());
        QVERIFY(title_shows(panel, theme().TITLE_BG_ERROR));
        // One latch read that goes unanswered while down is one silence of
        // the panel's count: no further report to the host.
        DigitalInputWorker *w = panel.di_worker();
        QSignalSpy unanswered(w, &PanelWorkerBase::request_unanswered);
        d.dev.set_exception(0);
        d.dev.set_silent(true);
        QMetaObject::invokeMethod(w, [w] { w->read_latch_inputs(); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel.silences(), 1, 3000);
        QCOMPARE(lost_texts.size(), 1);
        QCOMPARE(ok.count(), 0);

        // The first good read after the outage ends it: its counters came
        // before the recovery, so the panel shows online and tells the host
        // at once; the polls rest until the host brings them back.
        d.dev.set_silent(false);
        QMetaObject::invokeMethod(w, [w] { w->read_latch_counters(); }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.comm_down(), 3000);
        QVERIFY(panel.connected);
        QCOMPARE(ok.count(), 1);
        QVERIFY(title_shows(panel, theme().TITLE_BG_ONLINE));
        QVERIFY(!panel.is_polling());
        QVERIFY(panel.refresh());
        d.dev.set_discrete(0, {true});
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(0), true, 3000);
        QVERIFY(title_shows(panel, theme().TITLE_BG_ONLINE));
        panel.detach_client();
    }

    // A poll the module answered breaks a run of silences: a latch read that
    // timed out before it and one that times out after it are not two in a
    // row, so the panel stays online. (The panel tells the host of no poll
    // but the one that ends an outage, so the poll's answer alone tells the
    // count.)
    void a_poll_answered_between_two_time_outs_breaks_the_run()
    {
        Boxes boxes;
        Device d;
        QVERIFY(d.start());
        ModbusClientPtr client = d.client();
        QVERIFY(client);
        Di8Panel panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(7), true, 3000);
        panel.stop_all_timers();
        DigitalInputWorker *w = panel.di_worker();
        QVERIFY(orlune::test::drain_worker(w));
        QCoreApplication::processEvents();
        QVERIFY(!panel.comm_down());
        QCOMPARE(panel.silences(), 0);
        QSignalSpy unanswered(w, &PanelWorkerBase::request_unanswered);
        Log log(d.dev);

        d.dev.set_silent(true);
        QMetaObject::invokeMethod(w, [w] { w->read_latch_inputs(); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel.silences(), 1, 3000);

        d.dev.set_silent(false);
        log.take();
        Q_EMIT panel._sig_poll();
        QTRY_COMPARE_WITH_TIMEOUT(panel.silences(), 0, 3000);
        QVERIFY(orlune::test::drain_worker(w));
        QCoreApplication::processEvents();
        QCOMPARE(log.take(), (Requests{{2, 0}}));  // the poll alone

        d.dev.set_silent(true);
        QMetaObject::invokeMethod(w, [w] { w->read_latch_inputs(); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 2, 3000);
        QVERIFY(orlune::test::drain_worker(w));
        QCoreApplication::processEvents();
        QCOMPARE(panel.silences(), 1);
        QVERIFY(!panel.comm_down());
        QCOMPARE(lost.count(), 0);
        panel.detach_client();
        client->close();
    }

    void polling_survives_detach_refresh_reconnect_and_close()
    {
        Boxes boxes;
        Device a, b;
        QVERIFY(a.start() && b.start());
        b.dev.set_discrete(0, QVector<bool>(8, true));
        Di8Panel panel;
        panel.attach_client(a.client(), UNIT, QStringLiteral("tcp"), 20);
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(7), true, 3000);
        QCOMPARE(panel.inputs.value(0), false);

        // Detached: nothing more of the module reaches the panel.
        panel.detach_client();
        QVERIFY(title_shows(panel, theme().TITLE_BG_OFFLINE));
        a.dev.set_discrete(0, {true});
        QTest::qWait(300);
        QCOMPARE(panel.di_status_labels[0]->text(), dic::off_text());
        QVERIFY(!panel.refresh());

        // Refresh with a client polls again; a reconnect hands a new one.
        QVERIFY(panel.refresh(a.client(), UNIT));
        QTRY_COMPARE_WITH_TIMEOUT(panel.di_status_labels[0]->text(), dic::on_text(), 3000);
        panel.attach_client(b.client(), UNIT, QStringLiteral("tcp"), 20);
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs, QList<bool>(8, true), 3000);

        // Closing ends the worker; the next attach gets a live one.
        panel.close();
        QVERIFY(!panel.connected);
        panel.attach_client(a.client(), UNIT, QStringLiteral("tcp"), 20);
        QVERIFY(panel.worker_thread() && panel.worker_thread()->isRunning());
        a.dev.set_discrete(0, {false, true});
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(1), true, 3000);
        QVERIFY(panel.fast_shutdown(2000));
        panel.attach_client(a.client(), UNIT, QStringLiteral("tcp"), 20);
        a.dev.set_discrete(0, {false, false, false, true});
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(3), true, 3000);

        // A slow module at 0 ms: polls and detail requests never pile up.
        std::atomic<int> requests{0};
        a.dev.set_request_hook([&](int, int) { ++requests; });
        a.dev.set_reply_delay_ms(40);
        int polls = 0, details = 0;
        connect(&panel, &PanelStatusBase::_sig_poll, this, [&] { ++polls; });
        connect(&panel.di_requests, &DiWorkerRequests::_sig_poll_details, this, [&] { ++details; });
        panel.refresh(nullptr, std::nullopt, std::nullopt, 0);
        for (int i = 0; i < 200; ++i)
            panel._poll_di_details();
        QTest::qWait(800);
        panel.stop_polling();
        QVERIFY2(polls + details <= requests.load() + 2,
                 qPrintable(QStringLiteral("%1 polls, %2 details, %3 requests").arg(polls).arg(details).arg(requests)));
        QVERIFY(details >= 1 && details < 10);
        a.dev.set_reply_delay_ms(0);
        a.dev.set_request_hook({});
        panel.detach_client();
    }
};

QTEST_MAIN(TestPanel8di)
#include "test_panel_8di.moc"
