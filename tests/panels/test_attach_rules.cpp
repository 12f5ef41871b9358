// What an attach does to a panel that still holds a client: a second attach
// while the panel is connected, and one after its link was lost (the host
// attaches when a refresh failed). Each module's rule says whether the panel
// first detaches never, only while connected, or always. One row per panel
// of the module table and the test station, each against a loopback device:
// attach, poll, open the dialog a detach closes, attach again, let the link
// fail, attach once more, and look right after each attach, before any
// answer can arrive, at what a detach would have cleared.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/counting_modbus_client.h"
#include "app/module_registry.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/analog_out/panel_4ao.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_14ro.h"
#include "panels/digital/panel_24di.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_24do.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8di.h"
#include "panels/digital/panel_8do.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/meter/panel_dlms.h"
#include "panels/meter/panel_dlms_h2.h"
#include "panels/sensor/panel_qor_vek1.h"
#include "panels/uio/panel_uio444.h"
#include "tools/panel_test_station.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 6;
// The unit id of the second attach: the device moves to it, so only a
// panel whose worker took the new id still reaches the module.
constexpr int NEXT_UNIT = 9;
// Long enough that only the polls the test asks for run.
constexpr int POLL_MS = 600000;

// Counts the panel's own detach, so a row sees whether an attach ran it.
template <class P>
class Counted : public P {
public:
    using P::P;
    int detaches = 0;
    void detach_client() override
    {
        ++detaches;
        P::detach_client();
    }
};

QString bits(const QList<bool> &states)
{
    QString out;
    for (bool on : states)
        out += on ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}

struct Subject {
    std::unique_ptr<HostPanel> panel;
    const QMetaObject *meta = nullptr;
    std::function<int()> detaches;
    std::function<bool()> holds_client;
    // What a detach clears, as the panel shows or holds it: output and
    // input states, the delay dialog, the analog settings read, the status
    // an analog output shows, the test station's polling choice. Empty where
    // a detach leaves nothing to see (the row then rests on the count).
    std::function<QStringList()> kept;
    // The polls so far have landed what `kept` looks at.
    std::function<bool()> ready;
    // Open the delay dialog and read the analog settings, as the user's
    // dialogs would; run again after a detach closed or forgot them.
    std::function<void()> prepare;
    std::function<void()> poll;
    // The poll-timing readout's text, empty where the panel has none.
    std::function<QString()> timing;
    // The panel claims the link is up: the online look of its title or of
    // its status line.
    std::function<bool()> online;
    // The status line's text.
    std::function<QString()> status;
    // What the panel shows as the module's now: a value, an input's state,
    // a green tile, an output that takes clicks or shows a state. Empty
    // where nothing is shown as known.
    std::function<QStringList()> live;
    // The outputs shown on ("output n", as live() names them), and whether
    // any output takes clicks: a take again over the link the panel holds
    // keeps the states last read, disabled, until the module answers.
    std::function<QStringList()> checked_outputs;
    std::function<bool()> outputs_take_clicks;
    // What live() names of the outputs: those on and the count, where the
    // count is known and counts the outputs alone (the 24DI/24DO's names
    // its inputs too, unknown while they are).
    std::function<QStringList()> outputs_shown;
};

// A fact of what the panel shows of the module's states (a take shows its
// waiting look over them until the module answers), as against one of what
// it holds.
QString look_fact(const QString &text)
{
    return QStringLiteral("look: ") + text;
}
QStringList held_facts(const QStringList &facts)
{
    QStringList held;
    for (const QString &f : facts)
        if (!f.startsWith(QStringLiteral("look: ")))
            held << f;
    return held;
}

bool has_digit(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

template <class P>
Subject subject()
{
    auto owned = std::make_unique<Counted<P>>(nullptr);
    Counted<P> *p = owned.get();
    Subject s;
    s.meta = &P::staticMetaObject;
    s.detaches = [p] { return p->detaches; };
    s.holds_client = [p] { return bool(p->client); };

    s.kept = [p] {
        QStringList facts;
        if constexpr (requires { p->buttons; p->coils; }) {
            QList<bool> checked;
            for (const QPushButton *b : std::as_const(p->buttons))
                checked.append(b->isChecked());
            facts << look_fact(QStringLiteral("outputs ") + bits(checked)) << QStringLiteral("coils ") + bits(p->coils);
            if (p->active_label)
                facts << look_fact(p->active_label->text());
        }
        if constexpr (requires {
                          { p->inputs } -> std::convertible_to<QList<bool>>;
                      })
            facts << QStringLiteral("inputs ") + bits(p->inputs);
        if constexpr (requires { p->_relay_buttons; p->relay_states; }) {
            QList<bool> checked;
            for (const QPushButton *b : std::as_const(p->_relay_buttons))
                checked.append(b->isChecked());
            facts << look_fact(QStringLiteral("relays ") + bits(checked))
                  << QStringLiteral("relay states ") + bits(p->relay_states);
        }
        if constexpr (std::is_base_of_v<AlarmDelayHost, P>) {
            const QWidget *d = p->alarm_delay_dialog();
            if (d && d->isVisible())
                facts << QStringLiteral("delay dialog open");
        }
        if constexpr (std::is_base_of_v<analog_input_panel, P>) {
            const analog_input_panel *ai = p;
            if (ai->current_offsets())
                facts << QStringLiteral("offsets");
            if (ai->current_gains())
                facts << QStringLiteral("gains");
            if (ai->alarm_config)
                facts << QStringLiteral("alarm settings");
            if (ai->alarm_delay_config)
                facts << QStringLiteral("alarm delays");
            if (!ai->ai_alarm_latched_status.isEmpty())
                facts << QStringLiteral("latched alarms");
            if (!ai->ai_alarm_counters.isEmpty())
                facts << QStringLiteral("alarm counters");
        }
        if constexpr (std::is_base_of_v<AnalogOutputPanel, P>)
            facts << look_fact(QStringLiteral("status ") + p->status_label->text());
        if constexpr (std::is_same_v<P, TestStationPanel>)
            facts << QStringLiteral("polling %1").arg(p->_polling_enabled || p->_polling_was_enabled_before_fault ? "on" : "off");
        return facts;
    };

    s.ready = [p] {
        if constexpr (requires { p->buttons; }) {
            for (const QPushButton *b : std::as_const(p->buttons))
                if (!b->isChecked() || !b->isEnabled())
                    return false;
        }
        if constexpr (requires {
                          { p->inputs } -> std::convertible_to<QList<bool>>;
                      }) {
            const QList<bool> in = p->inputs;
            if (in.isEmpty() || !std::all_of(in.begin(), in.end(), [](bool on) { return on; }))
                return false;
        }
        if constexpr (requires { p->_relay_buttons; }) {
            for (const QPushButton *b : std::as_const(p->_relay_buttons))
                if (!b->isChecked() || !b->isEnabled())
                    return false;
        }
        if constexpr (std::is_base_of_v<analog_input_panel, P>) {
            const analog_input_panel *ai = p;
            if (!ai->current_offsets() && !ai->current_gains())
                return false;
        }
        if constexpr (std::is_base_of_v<AnalogOutputPanel, P>) {
            if (!p->status_label->text().startsWith(theme().STATUS_TEXT_ONLINE))
                return false;
        }
        return true;
    };

    s.prepare = [p] {
        if constexpr (requires { p->_open_relay_delay_dialog(); })
            if (p->output_traits().has_delays)
                p->_open_relay_delay_dialog();
        if constexpr (std::is_base_of_v<analog_input_panel, P>) {
            analog_input_panel *ai = p;
            ai->request_holding_refresh();
            ai->request_gain_refresh();
        }
        if constexpr (std::is_same_v<P, TestStationPanel>)
            if (!p->_polling_enabled)
                p->start_poll_btn->click();
    };

    s.timing = [p] {
        if constexpr (requires { p->timing_label; })
            return p->timing_label ? p->timing_label->text() : QString();
        else
            return QString();
    };

    s.poll = [p] {
        if constexpr (std::is_same_v<P, TestStationPanel>)
            p->_request_poll();
        else
            Q_EMIT p->_sig_poll();
    };
    s.status = [p] { return p->status_label ? p->status_label->text() : QString(); };
    s.online = [p] {
        if constexpr (std::is_base_of_v<PanelStatusBase, P>) {
            // Some panels name their title widget alike: the base's.
            const QLabel *title = static_cast<const PanelStatusBase *>(p)->title_label();
            if (title && title->text().contains(QStringLiteral("ONLINE")))
                return true;
        }
        return p->status_label && p->status_label->text().startsWith(QStringLiteral("Online"));
    };

    s.live = [p] {
        QStringList shown;
        if constexpr (std::is_base_of_v<analog_input_panel, P>) {
            const analog_input_panel *ai = p;
            for (const QPointer<QLabel> &l : ai->_ai_labels)
                if (l && has_digit(l->text()))
                    shown << QStringLiteral("value ") + l->text();
            for (const QPointer<QLabel> &l : ai->_sensor_labels + ai->_alarm_labels)
                if (l && !l->text().contains(QStringLiteral("--")))
                    shown << QStringLiteral("tile ") + l->text();
        }
        const auto is_state = [](const QString &t) { return t == dic::on_text() || t == dic::off_text(); };
        if constexpr (std::is_base_of_v<DigitalInputModulePanel, P>) {
            for (const QLabel *l : std::as_const(p->di_status_labels))
                if (l && is_state(l->text()))
                    shown << QStringLiteral("input ") + l->text();
        }
        if constexpr (std::is_base_of_v<digital_input_panel, P>) {
            const digital_input_panel *di = p;
            for (const QPointer<QLabel> &l : di->_di_labels)
                if (l && is_state(l->text()))
                    shown << QStringLiteral("input ") + l->text();
        }
        if constexpr (requires { p->buttons; p->active_label; }) {
            for (int i = 0; i < p->buttons.size(); ++i)
                if (p->buttons[i]->isEnabled() || p->buttons[i]->isChecked())
                    shown << QStringLiteral("output %1").arg(i + 1);
            if (p->active_label && !p->active_label->text().contains(QStringLiteral("--")))
                shown << p->active_label->text();
        }
        if constexpr (requires { p->_relay_buttons; }) {
            for (int i = 0; i < p->_relay_buttons.size(); ++i)
                if (p->_relay_buttons[i]->isEnabled())
                    shown << QStringLiteral("relay %1").arg(i + 1);
        }
        if constexpr (requires { p->sensor_rows; }) {
            for (const auto &row : std::as_const(p->sensor_rows)) {
                if (row.container->isHidden())
                    continue;
                if (has_digit(row.val_lbl->text()))
                    shown << QStringLiteral("sensor ") + row.val_lbl->text();
                const QString state = row.status_lbl->text();
                if (state.endsWith(QStringLiteral(": OK")) || state.endsWith(QStringLiteral(": FAULT")))
                    shown << QStringLiteral("sensor ") + state;
            }
        }
        if constexpr (std::is_same_v<P, DlmsPanelH2>) {
            for (const auto &entry : std::as_const(p->section_widgets))
                for (const auto &labels : entry.rows)
                    if (has_digit(labels.first->text()))
                        shown << QStringLiteral("meter ") + labels.first->text();
        }
        if constexpr (std::is_base_of_v<AnalogOutputPanel, P>) {
            for (const AoChannelWidgets &w : std::as_const(p->ao_widgets))
                if (has_digit(w.readback_label->text()))
                    shown << QStringLiteral("read-back ") + w.readback_label->text();
        }
        if constexpr (std::is_same_v<P, TestStationPanel>) {
            for (int row = 0; row < p->table->rowCount(); ++row)
                if (const QTableWidgetItem *cell = p->table->item(row, 2); cell && has_digit(cell->text()))
                    shown << QStringLiteral("cell ") + cell->text();
        }
        return shown;
    };
    s.checked_outputs = [p] {
        QStringList on;
        if constexpr (requires { p->buttons; p->active_label; }) {
            for (int i = 0; i < p->buttons.size(); ++i)
                if (p->buttons[i]->isChecked())
                    on << QStringLiteral("output %1").arg(i + 1);
        }
        return on;
    };
    s.outputs_shown = [p] {
        QStringList shown;
        if constexpr (requires { p->buttons; p->active_label; }) {
            for (int i = 0; i < p->buttons.size(); ++i)
                if (p->buttons[i]->isChecked())
                    shown << QStringLiteral("output %1").arg(i + 1);
            if constexpr (!std::is_same_v<P, Di24d24Panel>)
                if (p->active_label && !p->active_label->text().contains(QStringLiteral("--")))
                    shown << p->active_label->text();
        }
        return shown;
    };
    s.outputs_take_clicks = [p] {
        bool any = false;
        if constexpr (requires { p->buttons; })
            for (const QPushButton *b : std::as_const(p->buttons))
                any = any || b->isEnabled();
        if constexpr (requires { p->_relay_buttons; })
            for (const QPushButton *b : std::as_const(p->_relay_buttons))
                any = any || b->isEnabled();
        return any;
    };
    s.panel = std::move(owned);
    return s;
}

// A host whose view of its link the test sets.
class ViewHost : public HostServices {
public:
    LinkView view;
    ModbusClientPtr client() const override { return nullptr; }
    int unit_id() const override { return UNIT; }
    void disconnect_client() override {}
    void open_connection_setup() override {}
    void launch_slave_simulator() override {}
    LinkView link_view() const override { return view; }
};

Subject make_subject(const QString &key)
{
    static const QHash<QString, std::function<Subject()>> makers = {
        {QStringLiteral("test"), subject<TestStationPanel>},
        {QStringLiteral("24do"), subject<Do24Panel>},
        {QStringLiteral("24di24do"), subject<Di24d24Panel>},
        {QStringLiteral("24di"), subject<Di24Panel>},
        {QStringLiteral("48di"), subject<Di48Panel>},
        {QStringLiteral("12di12do"), subject<Dido12Panel>},
        {QStringLiteral("4di4do"), subject<Dido4Panel>},
        {QStringLiteral("8di"), subject<Di8Panel>},
        {QStringLiteral("8do"), subject<Do8Panel>},
        {QStringLiteral("4ch_20ma"), subject<Ch4_20maPanel>},
        {QStringLiteral("4ch_10v"), subject<Ch10vPanel>},
        {QStringLiteral("8ch_20ma"), subject<Ch8_20maPanel>},
        {QStringLiteral("qor_vek1"), subject<QorVek1Panel>},
        {QStringLiteral("2ao"), subject<AO2Panel>},
        {QStringLiteral("dlms"), subject<DlmsPanel>},
        {QStringLiteral("dlms_h2"), subject<DlmsPanelH2>},
        {QStringLiteral("uio444_20ma"), subject<Uio444_20maPanel>},
        {QStringLiteral("14ro"), subject<Ro14Panel>},
        {QStringLiteral("2di"), subject<Di2Panel>},
        {QStringLiteral("2vi"), subject<Ch2viPanel>},
        {QStringLiteral("2do"), subject<Do2Panel>},
        {QStringLiteral("1ld"), subject<Ch1ldPanel>},
        {QStringLiteral("4ao"), subject<AO4Panel>},
        {QStringLiteral("8ch_vi"), subject<Ch8viPanel>},
        {QStringLiteral("1ao_300ma"), subject<AO1_300maPanel>},
        {QStringLiteral("qor_4ai_20ma"), subject<Qor4Ai20maPanel>},
        {QStringLiteral("qor_4ai_10v"), subject<Qor4Ai10vPanel>},
        {QStringLiteral("4di4do_pnp"), subject<Dido4PnpPanel>},
    };
    const auto it = makers.constFind(key);
    return it == makers.constEnd() ? Subject{} : (*it)();
}

enum class Rule { Never, WhileConnected, Always };

QList<std::pair<QString, Rule>> rules()
{
    return {
        {QStringLiteral("2di"), Rule::Never},
        {QStringLiteral("8di"), Rule::Never},
        {QStringLiteral("24di"), Rule::Never},
        {QStringLiteral("48di"), Rule::Never},
        {QStringLiteral("2do"), Rule::Never},
        {QStringLiteral("8do"), Rule::Never},
        {QStringLiteral("24do"), Rule::Never},
        {QStringLiteral("12di12do"), Rule::Never},
        {QStringLiteral("24di24do"), Rule::Never},
        {QStringLiteral("14ro"), Rule::Never},
        {QStringLiteral("test"), Rule::Never},
        {QStringLiteral("4ch_20ma"), Rule::WhileConnected},
        {QStringLiteral("2ao"), Rule::WhileConnected},
        {QStringLiteral("4di4do"), Rule::WhileConnected},
        {QStringLiteral("4di4do_pnp"), Rule::WhileConnected},
        {QStringLiteral("4ch_10v"), Rule::WhileConnected},
        {QStringLiteral("2vi"), Rule::WhileConnected},
        {QStringLiteral("8ch_20ma"), Rule::WhileConnected},
        {QStringLiteral("8ch_vi"), Rule::WhileConnected},
        {QStringLiteral("qor_4ai_20ma"), Rule::WhileConnected},
        {QStringLiteral("qor_4ai_10v"), Rule::WhileConnected},
        {QStringLiteral("uio444_20ma"), Rule::WhileConnected},
        {QStringLiteral("1ld"), Rule::WhileConnected},
        {QStringLiteral("4ao"), Rule::WhileConnected},
        {QStringLiteral("1ao_300ma"), Rule::WhileConnected},
        {QStringLiteral("qor_vek1"), Rule::WhileConnected},
        {QStringLiteral("dlms"), Rule::Always},
        {QStringLiteral("dlms_h2"), Rule::Always},
    };
}

// Whether a take again over the client and unit the panel holds runs no
// detach of the panel's own first: its outputs then keep the states last
// read, disabled, until the module answers.
bool holds_outputs_on_take(const QString &key)
{
    for (const auto &[k, rule] : rules())
        if (k == key)
            return rule == Rule::Never;
    return false;
}

// Polls until `done`, each poll waited for as the event it is.
bool poll_until(const Subject &s, const std::function<bool()> &done, int polls = 8)
{
    for (int i = 0; i < polls && !done(); ++i) {
        s.poll();
        (void)QTest::qWaitFor(done, 1500);
    }
    return done();
}

void close_open_windows()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
}

} // namespace

class TestAttachRules : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }
    void cleanup() { close_open_windows(); }

    // Every panel the host can show has its row.
    void every_panel_has_a_row()
    {
        QSet<QString> listed;
        for (const auto &[key, rule] : rules())
            listed.insert(key);
        QSet<QString> panels;
        for (const ModuleRegistryEntry &e : MODULE_REGISTRY())
            if (e.factory)
                panels.insert(e.key);
        QCOMPARE(listed, panels);
    }

    // A second attach that detaches nothing, and a detach, leave the last
    // poll time shown on the modules whose attach and detach keep the
    // readouts; the 14-relay panel's attach and detach put it back to its
    // idle text.
    void attach_and_the_poll_time_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("resets");
        QTest::newRow("24do") << QStringLiteral("24do") << false;
        QTest::newRow("8do") << QStringLiteral("8do") << false;
        QTest::newRow("24di24do") << QStringLiteral("24di24do") << false;
        QTest::newRow("14ro") << QStringLiteral("14ro") << true;
    }

    void attach_and_the_poll_time()
    {
        QFETCH(QString, key);
        QFETCH(bool, resets);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        Subject s = make_subject(key);
        QVERIFY(s.panel);
        HostPanel *panel = s.panel.get();
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        const QString idle = s.timing();
        QVERIFY(!idle.isEmpty());
        QVERIFY(poll_until(s, [&] { return s.timing() != idle; }));
        const QString measured = s.timing();
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        QCOMPARE(s.timing(), resets ? idle : measured);
        // The attach's poll has landed (and measured anew where it is kept).
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        const QString before_detach = s.timing();
        QVERIFY(before_detach != idle);
        panel->detach_client();
        QCOMPARE(s.timing(), resets ? idle : before_detach);
        // Nothing of the ended session brings another reading.
        QCoreApplication::processEvents();
        QCOMPARE(s.timing(), resets ? idle : before_detach);
        QVERIFY(boxes.seen.isEmpty());
        panel->close();
        client->close();
    }

    void attach_over_a_held_client_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("rule_kind");
        for (const auto &[key, rule] : rules())
            QTest::newRow(qPrintable(key)) << key << int(rule);
    }

    void attach_over_a_held_client()
    {
        QFETCH(QString, key);
        QFETCH(int, rule_kind);
        const auto rule = Rule(rule_kind);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        device.set_coils(0, QVector<bool>(64, true));
        device.set_discrete(0, QVector<bool>(64, true));
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        Subject s = make_subject(key);
        QVERIFY(s.panel);
        const ModuleRegistryEntry *entry = registry_entry(key);
        QVERIFY(entry);
        QCOMPARE(s.meta, entry->panel_meta);
        HostPanel *panel = s.panel.get();

        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        QCOMPARE(s.detaches(), rule == Rule::Always ? 1 : 0);
        s.prepare();
        QVERIFY(poll_until(s, s.ready));
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();

        // A second attach while connected, to the module at another unit id.
        device.set_unit_id(NEXT_UNIT);
        QStringList before = s.kept();
        int detaches = s.detaches();
        const bool detached_connected = rule != Rule::Never;
        {
            // Held: nothing the worker sends is answered before the looks
            // are read.
            const bool held = key != QStringLiteral("test") && rule != Rule::Always;
            orlune::test::WorkerHold hold(held ? panel->worker() : nullptr);
            QVERIFY(!held || hold.wait_held());
            panel->attach_client(client, NEXT_UNIT, QStringLiteral("tcp"), POLL_MS);
            QCOMPARE(s.detaches() - detaches, detached_connected ? 1 : 0);
            // What the panel holds stays where it runs no detach; what it
            // shows of the module's states waits for the new module's answer.
            if (!held_facts(before).isEmpty())
                QCOMPARE(held_facts(s.kept()) == held_facts(before), !detached_connected);
            if (held)
                QCOMPARE(s.live(), QStringList());
        }
        // Either way the worker asks the new unit id: the device answers
        // that one only.
        const int answered = device.request_count();
        s.poll();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QVERIFY(device.request_count() > answered);
        QCoreApplication::processEvents();
        QVERIFY(!panel->comm_down());
        s.prepare();
        QVERIFY(poll_until(s, s.ready));

        // The link fails until the panel is down, still holding its client.
        device.set_silent(true);
        QVERIFY(poll_until(s, [&] { return panel->comm_down(); }, 20));
        QVERIFY(s.holds_client());
        device.set_silent(false);
        before = s.kept();
        detaches = s.detaches();
        QObject *worker = panel->worker();
        panel->attach_client(client, NEXT_UNIT, QStringLiteral("tcp"), POLL_MS);
        const bool detached_down = rule == Rule::Always;
        QCOMPARE(s.detaches() - detaches, detached_down ? 1 : 0);
        if (!held_facts(before).isEmpty())
            QCOMPARE(held_facts(s.kept()) == held_facts(before), !detached_down);
        if (!detached_down)
            QCOMPARE(panel->worker(), worker);  // the running worker goes on
        // The polls bring the module's states back (and the outputs enabled).
        QVERIFY(poll_until(s, [&] { return s.ready() && !panel->comm_down(); }));

        // What was looked at is what a detach clears.
        if (!before.isEmpty() && !detached_down) {
            const QStringList attached = s.kept();
            panel->detach_client();
            QVERIFY2(s.kept() != attached, qPrintable(attached.join(QStringLiteral(", "))));
        }
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        close_open_windows();
        panel->close();
        client->close();
    }

    // Taking the link is no answer. A panel that showed the module's values
    // is taken again over the host's counting client: over a healthy link,
    // where the newest request on the link went unanswered ("unanswered":
    // no loss counted), or where a loss stands (the link's door closed, the
    // host counting the link lost), it shows no online look, no value and
    // tells the host nothing good until a request after the take is
    // answered. The panel's first answer brings the online look; the meter
    // sends nothing while the loss stands, until the host hears an answer;
    // the test station until the read it asks at each take (none while a
    // loss stands) or its Read is answered. The reads of an attach (the
    // meter's version, the load cell's settings) go out from the panel's
    // worker like every other request of the take: no answer has come when
    // the attach returns.
    void a_take_looks_good_only_after_an_answer_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("doubt");
        QTest::addColumn<bool>("online_at_attach");
        QTest::addColumn<bool>("comm_ok_at_attach");
        QTest::addColumn<bool>("reads_in_attach");
        // What the module's own attach does over a healthy link before any
        // request of the take is answered: no panel reads the module on the
        // window thread in its attach, so none has an answer there.
        const struct {
            const char *key;
            bool online_at_attach;
            bool comm_ok_at_attach;
            bool reads_in_attach;
        } kinds[] = {
            {"4ch_20ma", false, false, false},    {"1ld", false, false, false},       {"2di", false, false, false},
            {"8do", false, false, false},         {"4di4do", false, false, false},   {"24di24do", false, false, false},
            {"uio444_20ma", false, false, false}, {"qor_vek1", false, false, false}, {"dlms_h2", false, false, false},
            {"2ao", false, false, false},         {"test", false, false, false},      {"4ch_10v", false, false, false},
            {"8ch_20ma", false, false, false},    {"8ch_vi", false, false, false},   {"4di4do_pnp", false, false, false},
            {"12di12do", false, false, false},    {"14ro", false, false, false},     {"2do", false, false, false},
            {"qor_4ai_10v", false, false, false}, {"2vi", false, false, false},      {"4ao", false, false, false},
        };
        for (const auto &k : kinds)
            for (const char *doubt : {"healthy", "unanswered", "loss"})
                QTest::addRow("%s, %s", k.key, doubt)
                    << QString::fromLatin1(k.key) << QString::fromLatin1(doubt) << k.online_at_attach
                    << k.comm_ok_at_attach << k.reads_in_attach;
    }

    void a_take_looks_good_only_after_an_answer()
    {
        QFETCH(QString, key);
        QFETCH(QString, doubt);
        QFETCH(bool, online_at_attach);
        QFETCH(bool, comm_ok_at_attach);
        QFETCH(bool, reads_in_attach);
        const bool station = key == QStringLiteral("test");
        const bool meter = key == QStringLiteral("dlms_h2");
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        device.set_coils(0, QVector<bool>(64, true));
        device.set_discrete(0, QVector<bool>(64, true));
        device.set_input(0, QVector<quint16>(16, 1234));
        auto client = std::make_shared<CountingModbusClient>(make_modbus_client(device.link(0.3)), [] { return 0; });
        QVERIFY(client->connect());
        ViewHost host;
        Subject s = make_subject(key);
        QVERIFY(s.panel);
        HostPanel *panel = s.panel.get();
        panel->set_host_services(&host);
        auto *station_panel = qobject_cast<TestStationPanel *>(panel);
        const auto read_once = [&] {
            station_panel->_read_once();
            QTRY_VERIFY_WITH_TIMEOUT(!station_panel->_single_read_pending, 5000);
        };

        // A first, healthy take: the module's answers come later than the
        // looks are read, and bring the module's values.
        {
            QSignalSpy ok(panel, &HostPanel::comm_ok);
            device.set_reply_delay_ms(reads_in_attach ? 0 : 150);
            panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
            QCOMPARE(s.online(), online_at_attach);
            QCOMPARE(ok.count() > 0, comm_ok_at_attach);
            if (!reads_in_attach)
                QCOMPARE(s.live(), QStringList());
            QVERIFY(orlune::test::drain_worker(panel->worker()));
            device.set_reply_delay_ms(0);
        }
        if (station) {
            // The station's own read of its take is what shows it online.
            QTRY_VERIFY2_WITH_TIMEOUT(s.online(), qPrintable(s.status()), 5000);
            read_once();
        }
        else
            QVERIFY(poll_until(s, [&] { return !s.live().isEmpty(); }));
        if (doubt == QStringLiteral("healthy")) {
            QVERIFY(orlune::test::drain_worker(panel->worker()));
            QCoreApplication::processEvents();
            QSignalSpy ok(panel, &HostPanel::comm_ok);
            const QStringList held = holds_outputs_on_take(key) ? s.outputs_shown() : QStringList();
            {
                // Taken again over the healthy link, with the worker held:
                // nothing it sends is answered before the looks are read.
                orlune::test::WorkerHold hold(station ? nullptr : panel->worker());
                QVERIFY(station || hold.wait_held());
                panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
                QCOMPARE(s.online(), online_at_attach);
                QCOMPARE(ok.count() > 0, comm_ok_at_attach);
                if (!reads_in_attach && !station) {
                    // Nothing but the outputs' last states, which take no clicks.
                    QCOMPARE(s.live(), held);
                    QVERIFY(!s.outputs_take_clicks());
                }
            }
            if (station)
                QTRY_VERIFY2_WITH_TIMEOUT(s.online(), qPrintable(s.status()), 5000);
            else
                QVERIFY2(poll_until(s, s.online), qPrintable(s.status()));
            QVERIFY(boxes.seen.isEmpty());
            panel->close();
            client->close();
            return;
        }

        // The panel rests; a request of the link goes unanswered.
        panel->stop_polling();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        device.set_silent(true);
        QVERIFY(client->read_holding_registers(0, 1, UNIT).is_timeout());
        device.set_silent(false);
        const bool lost = doubt == QStringLiteral("loss");
        if (lost) {
            client->link_door()->close(client->wire_ledger()->newest(), QStringLiteral("a request went unanswered"));
            host.view.counts_lost = true;
        }

        // Taken again, with the worker held: nothing it sends can be
        // answered before the looks are read.
        QSignalSpy ok(panel, &HostPanel::comm_ok);
        const int served = device.request_count();
        const QStringList held = holds_outputs_on_take(key) ? s.outputs_shown() : QStringList();
        {
            orlune::test::WorkerHold hold(panel->worker());
            QVERIFY(hold.wait_held());
            panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
            if (reads_in_attach && !lost) {
                // Its own read was answered: the take is good.
                QVERIFY2(s.online(), qPrintable(s.status()));
            } else {
                QVERIFY2(!s.online(), qPrintable(s.status()));
                QCOMPARE(s.live(), held);
                QVERIFY(!s.outputs_take_clicks());
                QCOMPARE(ok.count(), 0);
                if (!lost) {
                    // Waiting, with no word of a loss: a module that answers
                    // a moment later shows no flicker of one.
                    for (const QString &word : {QStringLiteral("lost"), theme().STATUS_TEXT_TIMEOUT,
                                                QStringLiteral("No answer"), QStringLiteral("fault")})
                        QVERIFY2(!s.status().contains(word, Qt::CaseInsensitive), qPrintable(s.status()));
                }
            }
        }

        if (meter && lost) {
            // Nothing unasked goes out while the loss stands: not its
            // version read, not its polls.
            QVERIFY(orlune::test::drain_worker(panel->worker()));
            QCoreApplication::processEvents();
            QCOMPARE(device.request_count(), served);
            QVERIFY(!s.online());
            // The host hears the module answer: the meter is good, and polls.
            QVERIFY(client->read_holding_registers(0, 1, UNIT).is_ok());
            host.view.counts_lost = false;
            panel->host_heard_answer();
            QVERIFY2(s.online(), qPrintable(s.status()));
            QTRY_VERIFY_WITH_TIMEOUT(device.request_count() > served + 1, 5000);
        } else if (station && !lost) {
            // The station's one read of its take, once the worker runs.
            QTRY_VERIFY2_WITH_TIMEOUT(s.online(), qPrintable(s.status()), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(device.request_count() == served + 1, 5000);
        } else if (station) {
            // Over a loss the station sends nothing by itself: its Read's
            // answer.
            QVERIFY(orlune::test::drain_worker(panel->worker()));
            QCoreApplication::processEvents();
            QCOMPARE(device.request_count(), served);
            QVERIFY(!s.online());
            read_once();
            QVERIFY2(s.online(), qPrintable(s.status()));
        } else {
            // The panel's own first answer (its attach's requests, or its
            // first poll).
            QVERIFY2(poll_until(s, s.online), qPrintable(s.status()));
            if (comm_ok_at_attach)
                QTRY_VERIFY_WITH_TIMEOUT(ok.count() > 0, 5000);
        }
        QVERIFY(!panel->comm_down());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        close_open_windows();
        panel->close();
        client->close();
    }

    // The host shows a panel it let go of just before it takes the link
    // again (a choice, a Scan): from the moment it is shown, nothing of the
    // earlier take is on it, neither the online look nor a value, an
    // input's state, a green tile or an output's state.
    void a_panel_shown_before_its_take_shows_nothing_of_the_last_data()
    {
        QTest::addColumn<QString>("key");
        for (const auto &[key, rule] : rules())
            if (key != QStringLiteral("test"))
                QTest::newRow(qPrintable(key)) << key;
    }
    void a_panel_shown_before_its_take_shows_nothing_of_the_last()
    {
        QFETCH(QString, key);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        device.set_coils(0, QVector<bool>(64, true));
        device.set_discrete(0, QVector<bool>(64, true));
        device.set_input(0, QVector<quint16>(16, 1234));
        auto client = std::make_shared<CountingModbusClient>(make_modbus_client(device.link(0.3)), [] { return 0; });
        QVERIFY(client->connect());
        ViewHost host;
        Subject s = make_subject(key);
        QVERIFY(s.panel);
        HostPanel *panel = s.panel.get();
        panel->set_host_services(&host);
        panel->show();
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        // Online, with what the module shows as its values (where the row
        // tells them).
        QVERIFY2(poll_until(s, s.online), qPrintable(s.status()));
        (void)poll_until(s, [&] { return !s.live().isEmpty(); }, 2);
        // Let go of as the host lets go of a panel it no longer shows.
        panel->hide();
        panel->end_attachment(AttachmentEnd::Detached);
        panel->stop_polling();
        QVERIFY(panel->fast_shutdown(2000));
        panel->forget_client();
        QVERIFY(s.online() || !s.live().isEmpty());
        panel->show();
        QVERIFY2(!s.online(), qPrintable(s.status()));
        QCOMPARE(s.live(), QStringList());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        panel->close();
        client->close();
    }

    // A take the module leaves unanswered from its first request on: the
    // panel claims nothing good at any moment (its first silence drops no
    // look because none was shown), and once a silence of the take is the
    // second in a row on the link, the loss stands and nothing more goes
    // out, whichever request got the turn. `before`: whether the newest
    // request before the take was answered or went unanswered.
    // `keeps_states`: the outage's look keeps the outputs' last states,
    // disabled (an output module taken again over the client it holds,
    // whose outage keeps its states); every other shows none of the
    // module's (the 2DO's outage clears its outputs' states).
    void a_silent_take_claims_nothing_and_stops_at_the_second_silence_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("unanswered_before");
        QTest::addColumn<bool>("keeps_states");
        const std::pair<const char *, bool> rows[] = {
            {"4ch_10v", false}, {"4ch_20ma", false}, {"8ch_20ma", false}, {"8ch_vi", false},
            {"qor_4ai_10v", false}, {"uio444_20ma", false}, {"4di4do", false}, {"4di4do_pnp", false},
            {"qor_vek1", false}, {"2di", false}, {"8di", false}, {"8do", true},
            {"2do", false}, {"24di24do", true}, {"12di12do", true}, {"14ro", true},
        };
        for (const auto &[key, keeps] : rows)
            for (bool unanswered : {false, true})
                QTest::addRow("%s, %s before", key, unanswered ? "unanswered" : "answered")
                    << QString::fromLatin1(key) << unanswered << keeps;
    }
    void a_silent_take_claims_nothing_and_stops_at_the_second_silence()
    {
        QFETCH(QString, key);
        QFETCH(bool, unanswered_before);
        QFETCH(bool, keeps_states);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        device.set_coils(0, QVector<bool>(64, true));
        device.set_discrete(0, QVector<bool>(64, true));
        device.set_input(0, QVector<quint16>(16, 1234));
        auto client = std::make_shared<CountingModbusClient>(make_modbus_client(device.link(0.3)), [] { return 0; });
        QVERIFY(client->connect());
        ViewHost host;
        Subject s = make_subject(key);
        QVERIFY(s.panel);
        HostPanel *panel = s.panel.get();
        panel->set_host_services(&host);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        QVERIFY2(poll_until(s, [&] { return s.online() && !s.live().isEmpty(); }), qPrintable(s.status()));
        panel->stop_polling();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        device.set_silent(true);
        if (unanswered_before)
            QVERIFY(client->read_holding_registers(0, 1, UNIT).is_timeout());
        QSignalSpy lost(panel, &HostPanel::comm_lost);
        const int served = device.request_count();
        // Taken again over the client it holds: the outputs keep their last
        // states, disabled, through the silences and the loss (the count
        // until the loss).
        const bool holds = holds_outputs_on_take(key);
        const QStringList held = holds ? s.outputs_shown() : QStringList();
        const QStringList held_states = holds ? s.checked_outputs() : QStringList();
        // A row that keeps states has states to keep: every output was read on.
        QVERIFY(!keeps_states || (holds && !held_states.isEmpty()));
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        // The poll timer's first tick, for a module whose attach sends
        // nothing by itself.
        s.poll();
        // Until the loss, through the take's first silence, nothing good.
        QElapsedTimer watch;
        watch.start();
        while (lost.isEmpty() && watch.elapsed() < 10000) {
            QVERIFY2(!s.online(), qPrintable(s.status()));
            QCOMPARE(s.live(), held);
            QVERIFY(!s.outputs_take_clicks());
            QTest::qWait(10);
        }
        QVERIFY2(!lost.isEmpty(), qPrintable(QStringLiteral("%1 requests of the take, run %2")
                                                  .arg(device.request_count() - served)
                                                  .arg(client->wire_ledger()->run_now())));
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        const int at_loss = device.request_count();
        // The take's first silence after an unanswered request is the
        // second in a row; otherwise its second silence is.
        QVERIFY2(at_loss - served >= 1 && at_loss - served <= (unanswered_before ? 1 : 2),
                 qPrintable(QStringLiteral("%1 requests of the take").arg(at_loss - served)));
        // Nothing more goes out over the loss, also by the panel's timers.
        QVERIFY(!QTest::qWaitFor([&] { return device.request_count() > at_loss; }, 1500));
        QVERIFY2(!s.online(), qPrintable(s.status()));
        // The outage's look: the outputs' last states kept disabled (the
        // count shown unknown, as in any outage), or nothing of the module's.
        const QStringList outage_look = keeps_states ? held_states : QStringList();
        QVERIFY2(s.live() == outage_look, qPrintable(s.live().join(QStringLiteral(", ")) + QStringLiteral(" against ")
                                                     + outage_look.join(QStringLiteral(", "))));
        QVERIFY(!s.outputs_take_clicks());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        panel->close();
        client->close();
    }

    // An analog input module taken while a loss stands reads its
    // configuration blocks first and only then polls, as over a healthy
    // link: the module sees the same requests in the same order.
    void a_take_over_a_loss_reads_the_configuration_before_it_polls_data()
    {
        QTest::addColumn<QString>("key");
        for (const char *key : {"4ch_10v", "4ch_20ma", "8ch_20ma", "8ch_vi", "qor_4ai_10v", "qor_4ai_20ma", "uio444_20ma"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }
    void a_take_over_a_loss_reads_the_configuration_before_it_polls()
    {
        QFETCH(QString, key);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        device.set_discrete(0, QVector<bool>(64, false));
        device.set_input(0, QVector<quint16>(16, 1234));
        std::mutex mutex;
        QList<QPair<int, int>> seen;
        device.set_request_hook([&](int function, int address) {
            const std::lock_guard<std::mutex> lock(mutex);
            seen.append({function, address});
        });
        const auto log = [&] {
            const std::lock_guard<std::mutex> lock(mutex);
            return seen;
        };
        const auto restart_log = [&] {
            const std::lock_guard<std::mutex> lock(mutex);
            seen.clear();
        };
        auto client = std::make_shared<CountingModbusClient>(make_modbus_client(device.link(0.3)), [] { return 0; });
        QVERIFY(client->connect());
        ViewHost host;
        Subject s = make_subject(key);
        QVERIFY(s.panel);
        HostPanel *panel = s.panel.get();
        panel->set_host_services(&host);
        // A healthy take: what the module is asked, in its order.
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        QTRY_VERIFY_WITH_TIMEOUT(s.online() && !s.live().isEmpty(), 5000);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        const QList<QPair<int, int>> healthy = log();
        QVERIFY(healthy.size() >= 3);
        panel->stop_polling();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        // The loss stands; the module answers again.
        device.set_silent(true);
        QVERIFY(client->read_holding_registers(0, 1, UNIT).is_timeout());
        device.set_silent(false);
        client->link_door()->close(client->wire_ledger()->newest(), QStringLiteral("a request went unanswered"));
        host.view.counts_lost = true;
        restart_log();
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), POLL_MS);
        QTRY_VERIFY_WITH_TIMEOUT(log().size() >= healthy.size(), 5000);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCOMPARE(log().mid(0, healthy.size()), healthy);
        QVERIFY2(poll_until(s, s.online), qPrintable(s.status()));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        panel->close();
        client->close();
    }
};

QTEST_MAIN(TestAttachRules)
#include "test_attach_rules.moc"
