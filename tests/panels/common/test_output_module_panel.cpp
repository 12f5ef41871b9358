// The output side that the output modules and the combined modules share,
// as one table across the modules, each panel attached to a loopback
// device: what follows a good switch, how a refused switch takes the panel
// down and is told in a box (and whether its button goes back or keeps the
// click until the next status), what the buttons show during the outage,
// and what the delay dialog is told about the module.

#include "link_texts.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "panels/common/digital_input_module_panel.h"
#include "panels/common/output_module_panel.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_14ro.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_24do.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8do.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::lost_text;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;

namespace {

constexpr int UNIT = 5;
constexpr int FC_READ_COILS = 1, FC_READ_DISCRETE = 2, FC_WRITE_COIL = 5;

// What the worker sends after a good single switch.
enum class AfterWrite {
    ReadBack,  // the coils at once
    PollStep,  // one more poll step, whichever block is due
    Nothing,   // the next poll shows it
};

struct Module {
    QString name;
    std::function<HostPanel *()> make;
    int count;
    AfterWrite after_write;
    bool outage_keeps_states;
    bool has_delays;
    // A short output status shows the outputs it does not cover off and
    // enables every button; else only the outputs it covers change.
    bool pads_short_status = false;
    // A refused switch leaves its button as clicked until the next status;
    // else it puts the button back.
    bool refused_switch_keeps_click = false;
};

QList<Module> modules()
{
    return {
        {QStringLiteral("2DO"), [] { return new Do2Panel; }, 2, AfterWrite::ReadBack, false, true},
        {QStringLiteral("8DO"), [] { return new Do8Panel; }, 8, AfterWrite::ReadBack, true, true},
        {QStringLiteral("24DO"), [] { return new Do24Panel; }, 24, AfterWrite::ReadBack, true, true},
        {QStringLiteral("14-relay"), [] { return new Ro14Panel; }, 14, AfterWrite::ReadBack, true, false},
        {QStringLiteral("24DI/24DO"), [] { return new Di24d24Panel; }, 24, AfterWrite::PollStep, true, true},
        {QStringLiteral("12DI/12DO"), [] { return new Dido12Panel; }, 12, AfterWrite::Nothing, true, true},
        {QStringLiteral("4DI/4DO"), [] { return new Dido4Panel; }, 4, AfterWrite::Nothing, true, true, true, true},
        {QStringLiteral("PNP"), [] { return new Dido4PnpPanel; }, 4, AfterWrite::Nothing, true, true, true, true},
    };
}

// The output side of a panel, whichever base it stands on.
struct Outputs {
    QList<QPushButton *> buttons;
    AlarmDelayHost *delays = nullptr;
    std::function<void(const QList<bool> &)> apply_status;
    std::function<void()> open_delay_dialog;
    std::function<bool()> delay_dialog_open;
};

template <class Panel>
Outputs outputs_from(Panel *o)
{
    return {o->buttons, o, [o](const QList<bool> &b) { o->_apply_status(b); }, [o] { o->_open_relay_delay_dialog(); },
            [o] { return o->_relay_delay_dialog() && o->_relay_delay_dialog()->isVisible(); }};
}

Outputs outputs_of(HostPanel *p)
{
    if (auto *o = dynamic_cast<OutputModulePanel<DigitalPanelBase> *>(p))
        return outputs_from(o);
    if (auto *o = dynamic_cast<OutputModulePanel<DigitalInputModulePanel> *>(p))
        return outputs_from(o);
    return {};
}

struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    std::unique_ptr<HostPanel> panel;

    explicit Rig(const Module &m) : panel(m.make()) {}
    ~Rig()
    {
        panel->detach_client();
        if (client)
            client->close();
    }
    bool open()
    {
        if (!device.start())
            return false;
        device.set_coils(0, QVector<bool>(32, false));
        device.set_discrete(0, QVector<bool>(32, false));
        device.set_holding(400, QVector<quint16>(24, 7));
        device.set_holding(450, QVector<quint16>(24, 9));
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        // A long interval: the reads are the ones the test asks for.
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 60000);
        return true;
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
    // Attached, and polled until an output status has enabled every button.
    bool live() { return open() && outputs_live(); }
    bool outputs_live()
    {
        auto *base = static_cast<PanelStatusBase *>(panel.get());
        for (int i = 0; i < 4; ++i) {
            const QList<QPushButton *> b = outputs_of(panel.get()).buttons;
            if (QTest::qWaitFor([&b] { return std::all_of(b.begin(), b.end(), [](auto *x) { return x->isEnabled(); }); },
                                1000))
                return true;
            Q_EMIT base->_sig_poll();
        }
        return false;
    }
};

// Every output on, as read from the module.
bool all_read_on(Rig &rig)
{
    const QList<QPushButton *> b = outputs_of(rig.panel.get()).buttons;
    rig.device.set_coils(0, QVector<bool>(b.size(), true));
    auto on = [&b] { return std::all_of(b.begin(), b.end(), [](auto *x) { return x->isChecked(); }); };
    for (int i = 0; i < 4 && !on(); ++i) {
        Q_EMIT static_cast<PanelStatusBase *>(rig.panel.get())->_sig_poll();
        QTest::qWaitFor(on, 1000);
    }
    return on();
}

// Polls until a coil read has been answered and its status has reached the
// panel. The worker sends its next request only after the coil read's step
// has queued its status to the panel, so once a request follows the coil
// read, the status is among the events waiting for the GUI thread.
bool coil_status_delivered(Rig &rig)
{
    rig.take();
    auto *base = static_cast<PanelStatusBase *>(rig.panel.get());
    auto answered = [&rig] {
        const QList<Request> r = rig.peek();
        const qsizetype at = r.indexOf(Request(FC_READ_COILS, 0));
        return at >= 0 && at + 1 < r.size();
    };
    for (int i = 0; i < 8 && !answered(); ++i) {
        const qsizetype before = rig.peek().size();
        Q_EMIT base->_sig_poll();
        (void)QTest::qWaitFor([&] { return rig.peek().size() > before; }, 2000);
    }
    if (!answered())
        return false;
    QCoreApplication::processEvents();
    return true;
}

// Takes the panel down with a refused switch of output 2, and waits for
// the box that tells of it.
bool refused_switch(Rig &rig, const Boxes &boxes)
{
    // The take's own reads end first: a press would go ahead of them, and
    // their answers would bring the panel back before the test looks.
    if (!test::drain_worker(rig.panel->worker()))
        return false;
    rig.device.set_refusal([](int fc, int) { return fc == FC_WRITE_COIL ? 4 : 0; });
    const qsizetype before = boxes.seen.size();
    outputs_of(rig.panel.get()).buttons[1]->click();
    return QTest::qWaitFor([&] { return rig.panel->comm_down() && boxes.seen.size() > before; }, 3000);
}

} // namespace

class TestOutputModulePanel : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

    static void add_modules()
    {
        QTest::addColumn<int>("module");
        const QList<Module> all = modules();
        for (int m = 0; m < all.size(); ++m)
            QTest::newRow(all[m].name.toUtf8()) << m;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_good_switch_is_followed_by_the_module_s_own_read_data() { add_modules(); }
    void a_good_switch_is_followed_by_the_module_s_own_read()
    {
        QFETCH(int, module);
        const Module m = modules()[module];
        Boxes boxes;
        Rig rig(m);
        QVERIFY(rig.live());
        QTest::qWait(200);
        rig.take();

        QPushButton *second = outputs_of(rig.panel.get()).buttons.value(1);
        QVERIFY(second);
        second->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.coils(1, 1).value(0), true, 3000);
        QTest::qWait(300);
        const QList<Request> got = rig.take();
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.first(), Request(FC_WRITE_COIL, 1));
        switch (m.after_write) {
        case AfterWrite::ReadBack:
            QCOMPARE(got, (QList<Request>{{FC_WRITE_COIL, 1}, {FC_READ_COILS, 0}}));
            QTRY_VERIFY_WITH_TIMEOUT(second->isChecked(), 2000);
            break;
        case AfterWrite::PollStep:
            QCOMPARE(got.size(), 2);
            QVERIFY(got[1] == Request(FC_READ_COILS, 0) || got[1] == Request(FC_READ_DISCRETE, 0));
            break;
        case AfterWrite::Nothing:
            QCOMPARE(got, (QList<Request>{{FC_WRITE_COIL, 1}}));
            break;
        }
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_refused_switch_takes_the_panel_down_and_is_told_data() { add_modules(); }
    void a_refused_switch_takes_the_panel_down_and_is_told()
    {
        QFETCH(int, module);
        const Module m = modules()[module];
        Boxes boxes;
        Rig rig(m);
        QVERIFY(rig.live());
        const QList<QPushButton *> buttons = outputs_of(rig.panel.get()).buttons;
        rig.device.set_coils(0, {true});
        for (int i = 0; i < 3 && !buttons[0]->isChecked(); ++i) {
            Q_EMIT static_cast<PanelStatusBase *>(rig.panel.get())->_sig_poll();
            QTest::qWaitFor([&] { return buttons[0]->isChecked(); }, 1000);
        }
        QVERIFY(buttons[0]->isChecked());

        rig.device.set_refusal([](int fc, int) { return fc == FC_WRITE_COIL ? 4 : 0; });
        QSignalSpy lost(rig.panel.get(), &HostPanel::comm_lost);
        buttons[1]->click();
        QVERIFY(buttons[1]->isChecked());
        if (!m.refused_switch_keeps_click)
            QTRY_VERIFY_WITH_TIMEOUT(!buttons[1]->isChecked(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 3000);
        QVERIFY2(lost[0][0].toString().contains(QStringLiteral(" 2 on")), qPrintable(lost[0][0].toString()));
        QVERIFY(rig.panel->comm_down());
        for (QPushButton *b : buttons)
            QVERIFY(!b->isEnabled());
        // The outage look: the last states read, or all off.
        QCOMPARE(buttons[0]->isChecked(), m.outage_keeps_states);
        QCOMPARE(rig.device.coils(1, 1).value(0), false);
        // Told in a box of its own, in the switch's words, on every module.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
        const QString told = boxes.seen[0].text;
        QVERIFY2(told.contains(QStringLiteral(" 2 on was refused: Modbus exception 4")), qPrintable(told));
        // Where the click stands, it stands until the next status.
        QCOMPARE(buttons[1]->isChecked(), m.refused_switch_keeps_click);
    }

    // A module that answers a coil read with fewer states than outputs (a
    // whole byte short): on most modules the status changes only the
    // outputs it covers and must not turn the others off; the 4DI/4DO and
    // the PNP module show the relays it leaves out off and take clicks on
    // all four, also right after an attach, when no report has enabled them
    // yet.
    void a_short_status_as_each_module_shows_it_data() { add_modules(); }
    void a_short_status_as_each_module_shows_it()
    {
        QFETCH(int, module);
        const Module m = modules()[module];
        Boxes boxes;
        Rig rig(m);
        QVERIFY(rig.live());
        QVERIFY(all_read_on(rig));
        const QList<QPushButton *> buttons = outputs_of(rig.panel.get()).buttons;
        // Coil answers come in whole bytes: one byte less than the outputs need.
        const int covered = ((m.count + 7) / 8 - 1) * 8;
        QVector<bool> image(m.count, true);
        for (int i = 0; i < covered; i += 2)
            image[i] = false;
        rig.device.set_coils(0, image);
        rig.device.set_reply_bit_limit(covered);
        QVERIFY(coil_status_delivered(rig));
        for (int i = 0; i < m.count; ++i) {
            const bool shown = i < covered ? image[i] : !m.pads_short_status;
            QVERIFY2(buttons[i]->isChecked() == shown, qPrintable(QString::number(i)));
            QVERIFY2(buttons[i]->isEnabled(), qPrintable(QString::number(i)));
        }
        QVERIFY(boxes.seen.isEmpty());

        // Attached afresh: every button starts off and locked, and the short
        // status is the first the panel hears. (Other short answers of the
        // attach, a latch read, may take a module down: the states shown
        // stay, and only a module that pads enables its buttons itself.)
        rig.panel->detach_client();
        rig.panel->attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        QVERIFY(coil_status_delivered(rig));
        for (int i = 0; i < m.count; ++i) {
            const QByteArray at = QByteArray::number(i);
            QVERIFY2(buttons[i]->isChecked() == (i < covered && image[i]), at);
            if (m.pads_short_status)
                QVERIFY2(buttons[i]->isEnabled(), at);
        }
    }

    // During an outage these panels are not connected: the delay dialog
    // stays shut, and its box gives the link's state in the panel's words.
    void the_delay_dialog_asks_for_a_connection_during_an_outage_data()
    {
        QTest::addColumn<int>("module");
        const QList<Module> all = modules();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].name == QLatin1String("2DO") || all[i].name == QLatin1String("8DO")
                || all[i].name == QLatin1String("24DO") || all[i].name == QLatin1String("24DI/24DO"))
                QTest::newRow(all[i].name.toUtf8()) << i;
        }
    }
    void the_delay_dialog_asks_for_a_connection_during_an_outage()
    {
        QFETCH(int, module);
        const Module m = modules()[module];
        Boxes boxes;
        Rig rig(m);
        QVERIFY(rig.live());
        QVERIFY(refused_switch(rig, boxes));
        boxes.seen.clear();
        const Outputs o = outputs_of(rig.panel.get());
        o.open_delay_dialog();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].kind, BoxKind::Warning);
        const LinkWords words = rig.panel->refusal_words(rig.panel.get());
        QVERIFY(!words.text.isEmpty());
        QCOMPARE(boxes.seen[0].title, words.title);
        QCOMPARE(boxes.seen[0].text, words.text);
        QCOMPARE(boxes.seen[0].text, lost_text(rig.panel.get(), false));
        QVERIFY(!o.delay_dialog_open());
    }

    void the_delay_dialog_is_told_the_module_s_outputs_data() { add_modules(); }
    void the_delay_dialog_is_told_the_module_s_outputs()
    {
        QFETCH(int, module);
        const Module m = modules()[module];
        std::unique_ptr<HostPanel> panel(m.make());
        const Outputs o = outputs_of(panel.get());
        QCOMPARE(o.buttons.size(), m.count);
        QVERIFY(o.delays);
        QCOMPARE(o.delays->alarm_delay_channel_count().toInt(), m.count);
        QCOMPARE(o.delays->alarm_delay_on_base().toInt(), 400);
        QCOMPARE(o.delays->alarm_delay_off_base().toInt(), 450);
        QCOMPARE(!o.delays->alarm_delay_target_name().isEmpty(), m.has_delays);
        QVERIFY(o.delays->provides_alarm_delay_write_single());
        // Detached: every button off and locked.
        for (QPushButton *b : o.buttons) {
            QVERIFY(!b->isEnabled());
            QVERIFY(!b->isChecked());
        }
    }
};

QTEST_MAIN(TestOutputModulePanel)
#include "test_output_module_panel.moc"
