// The 24DI panel end to end against a loopback module that answers like a
// 24DI: scanning opens it and it polls the 24 inputs and the four counting
// inputs at once, shows each counting input by its mode, writes pulses per
// revolution and latch resets where the module keeps them, fills the
// settings dialog, and follows its link rules through failure, detach,
// refresh and reconnect.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "app/main_window.h"
#include "modbus/link_description.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_24di.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 4;
using Boxes = orlune::test::RecordedBoxes;
using Requests = QList<QPair<int, int>>;

void load_24di(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("24DI test module"), di24::MODULE_UID, 1, 2, 3);
    QVector<bool> states(24, false);
    states[0] = true;
    states[23] = true;
    d.set_discrete(0, states);
    d.set_holding(800, {0, 1, 2, 3});        // DI1 input, DI2 speed, DI5 counter, DI6 undefined
    d.set_holding(810, {1, 60, 100, 7});
    d.set_input(800, {0, 25, 0, 0});
    d.set_input(810, {0, 1500, 0, 0});
    d.set_input(820, {9, 9, 9, 9, 1, 2, 9, 9});  // DI5 (offset 2): 2 * 65536 + 1
    d.set_discrete(200, QVector<bool>(24, false));
    d.set_input(250, QVector<quint16>(24, 0));
    d.set_holding(100, {5, 7, 2});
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
    // Whether, after the last request (fc, addr), the latch counters and
    // then the latched states were read.
    bool latches_read_after(int fc, int addr)
    {
        std::lock_guard<std::mutex> lock(m);
        const qsizetype last = seen.lastIndexOf(QPair<int, int>{fc, addr});
        if (last < 0)
            return false;
        const Requests after = seen.mid(last + 1);
        const qsizetype counters = after.indexOf(QPair<int, int>{4, 250});
        return counters >= 0 && after.indexOf(QPair<int, int>{2, 200}) > counters;
    }
    LoopbackDevice &dev;
    std::mutex m;
    Requests seen;
};

ModbusClientPtr client_for(LoopbackDevice &d)
{
    ModbusClientPtr c = make_modbus_client(d.link(0.3));
    return c->connect() ? c : nullptr;
}

} // namespace

class TestPanel24di : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_opens_the_panel_which_reads_states_and_details_at_once()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_24di));
        Log log(c.device);
        Di24Panel *panel = c.scan_as<Di24Panel>();
        QVERIFY(panel);
        QCOMPARE(panel->indicators.size(), 24);
        QTRY_COMPARE_WITH_TIMEOUT(panel->inputs.value(23), true, 3000);
        QCOMPARE(panel->inputs.size(), 24);
        QVERIFY(panel->indicators[23]->text().contains(QStringLiteral("ON")));
        QVERIFY(!panel->indicators[22]->text().contains(QStringLiteral("ON")));
        // The details do not wait for the first 2 s tick.
        QTRY_VERIFY_WITH_TIMEOUT(panel->_di_detail_labels[5].counter->text().contains(QStringLiteral("131073")), 4000);
        QVERIFY(log.take().contains(QPair<int, int>{2, 0}));

        // Each counting input shows what its mode gives.
        QVERIFY(panel->_di_detail_labels[1].state->text().contains(QStringLiteral("10001")));
        QVERIFY(panel->_di_detail_labels[1].state->text().contains(QStringLiteral("ON")));
        QVERIFY(panel->_di_detail_labels[2].rps->text().contains(QStringLiteral("25")));
        QVERIFY(panel->_di_detail_labels[2].rpm->text().contains(QStringLiteral("1500")));
        QVERIFY(panel->_di_detail_labels[5].counter->text().contains(QStringLiteral("30825")));
        for (QLabel *l : {panel->_di_detail_labels[6].state.data(), panel->_di_detail_labels[6].rps.data(),
                          panel->_di_detail_labels[6].rpm.data(), panel->_di_detail_labels[6].counter.data()})
            QCOMPARE(l->text(), dic::status_placeholder());
        QCOMPARE(panel->_get_di_mode_cache(6), 3);
        QCOMPARE(panel->_get_di_ppr_cache(6), 7);

        // Settings block 5, 7, 2: address 5, 9600 baud, frame 2.
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("5"), 3000);
        QVERIFY(dlg->baud_index_combo->currentText().endsWith(QStringLiteral(" 9600")));
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 2);
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // A status answer that carries 8 of the 24 inputs: those 8 show their
    // states, the other 16 show not read (the tile's own unknown look),
    // never off; a full answer again shows every input.
    void inputs_a_short_answer_did_not_carry_show_not_read()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open([](LoopbackDevice &d) {
            load_24di(d);
            QVector<bool> states(24, false);
            states[0] = true;
            states[9] = true;
            d.set_discrete(0, states);
        }));
        Di24Panel *panel = c.scan_as<Di24Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->inputs.value(9), true, 3000);
        QCOMPARE(panel->indicators[9]->text(), QStringLiteral("DI10 ON"));

        c.device.set_reply_bit_limit(8);
        QTRY_COMPARE_WITH_TIMEOUT(panel->indicators[9]->text(), Di24Panel::reset_caption(10), 4000);
        QCOMPARE(panel->inputs.size(), 24);
        QCOMPARE(panel->indicators[0]->text(), QStringLiteral("DI1 ON"));
        QCOMPARE(panel->indicators[7]->text(), QStringLiteral("DI8"));
        QCOMPARE(panel->indicators[7]->styleSheet(), dic::tile_style(false, 6));
        for (int i = 8; i < 24; ++i) {
            QCOMPARE(panel->indicators[i]->text(), Di24Panel::reset_caption(i + 1));
            QCOMPARE(panel->indicators[i]->styleSheet(), Di24Panel::reset_style());
        }

        c.device.set_reply_bit_limit(-1);
        QTRY_COMPARE_WITH_TIMEOUT(panel->indicators[9]->text(), QStringLiteral("DI10 ON"), 4000);
        QCOMPARE(panel->indicators[23]->text(), QStringLiteral("DI24"));
    }

    void writes_and_latch_resets_land_where_the_module_keeps_them()
    {
        Boxes boxes;
        LoopbackDevice d(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(d.start());
        load_24di(d);
        Di24Panel panel;
        panel.attach_client(client_for(d), UNIT, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(panel._get_di_mode_cache(5), 2, 3000);

        Log log(d);
        QVERIFY(panel.request_di_ppr_write(6, 250));
        QTRY_COMPARE_WITH_TIMEOUT(d.holding(813, 1).value(0), quint16(250), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel._get_di_ppr_cache(6), 250, 3000);
        // Refused before anything is sent: an undefined mode, an input that does not count.
        QVERIFY(!panel.request_di_mode_write(1, 3));
        QVERIFY(!panel.request_di_mode_write(3, 1));
        QTest::qWait(200);
        for (const auto &r : log.take())
            QVERIFY2(r.first == 6 ? r.second == 813 : true, qPrintable(QString::number(r.second)));
        QCOMPARE(d.holding(800, 4), (QVector<quint16>{0, 1, 2, 3}));

        log.take();
        panel.request_latch_reset(23);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(5, 273), 2, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d.coils(273, 1).value(0), false, 2000);
        QCOMPARE(log.count(5, 250), 0);
        // A reset that landed reads the latch counters, then the latched states, again.
        QTRY_VERIFY_WITH_TIMEOUT(log.latches_read_after(5, 273), 3000);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        panel.detach_client();
    }

    void link_rules_of_the_24di()
    {
        Boxes boxes;
        LoopbackDevice a(LoopbackDevice::Framing::Tcp, UNIT), b(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(a.start() && b.start());
        load_24di(a);
        load_24di(b);
        b.set_discrete(0, QVector<bool>(24, true));
        Di24Panel panel;
        QList<bool> down_when_lost;
        connect(&panel, &HostPanel::comm_lost, this, [&](const QString &) { down_when_lost.append(panel.comm_down()); });
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        // Attach asks for one status and one details poll at once.
        QSignalSpy polls(&panel, &PanelStatusBase::_sig_poll);
        QSignalSpy details(&panel.di_requests, &DiWorkerRequests::_sig_poll_details);
        panel.attach_client(client_for(a), UNIT, QStringLiteral("tcp"), 50);
        QCOMPARE(polls.count(), 1);
        QCOMPARE(details.count(), 1);
        // Every status tells the host that the link is good.
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 2, 3000);

        a.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(!down_when_lost.isEmpty(), 3000);
        QCOMPARE(down_when_lost.first(), true);
        QVERIFY(!panel.timer->isActive() && !panel._detail_timer->isActive());
        // Unknown now, not off.
        QCOMPARE(panel.indicators[0]->text(), Di24Panel::reset_caption(1));
        QCOMPARE(panel.indicators[0]->styleSheet(), Di24Panel::reset_style());
        QCOMPARE(panel._di_detail_labels[5].counter->text(), dic::status_placeholder());
        QTest::qWait(300);
        QCOMPARE(down_when_lost.size(), 1);  // its polling stopped with the first failure
        a.set_silent(false);

        // The host refreshes; polling resumes. Detach drops what comes late;
        // a reconnect hands another client.
        QVERIFY(panel.refresh());
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(0), true, 3000);
        panel.detach_client();
        QTest::qWait(200);
        QCOMPARE(panel.indicators[0]->text(), Di24Panel::reset_caption(1));
        QCOMPARE(panel.indicators[0]->styleSheet(), Di24Panel::reset_style());
        panel.attach_client(client_for(b), UNIT, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs, QList<bool>(24, true), 3000);
        panel.close();
        panel.attach_client(client_for(a), UNIT, QStringLiteral("tcp"), 50);
        QVERIFY(panel.worker_thread() && panel.worker_thread()->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(panel.inputs.value(23), true, 3000);
        QCOMPARE(panel.inputs.value(1), false);
        panel.detach_client();
    }
};

QTEST_MAIN(TestPanel24di)
#include "test_panel_24di.moc"
