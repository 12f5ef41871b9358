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
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>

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
};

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
            facts << QStringLiteral("outputs ") + bits(checked) << QStringLiteral("coils ") + bits(p->coils);
            if (p->active_label)
                facts << p->active_label->text();
        }
        if constexpr (requires {
                          { p->inputs } -> std::convertible_to<QList<bool>>;
                      })
            facts << QStringLiteral("inputs ") + bits(p->inputs);
        if constexpr (requires { p->_relay_buttons; p->relay_states; }) {
            QList<bool> checked;
            for (const QPushButton *b : std::as_const(p->_relay_buttons))
                checked.append(b->isChecked());
            facts << QStringLiteral("relays ") + bits(checked) << QStringLiteral("relay states ") + bits(p->relay_states);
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
            facts << QStringLiteral("status ") + p->status_label->text();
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
    s.panel = std::move(owned);
    return s;
}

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
        panel->attach_client(client, NEXT_UNIT, QStringLiteral("tcp"), POLL_MS);
        const bool detached_connected = rule != Rule::Never;
        QCOMPARE(s.detaches() - detaches, detached_connected ? 1 : 0);
        if (!before.isEmpty())
            QCOMPARE(s.kept() == before, !detached_connected);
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
        if (!before.isEmpty())
            QCOMPARE(s.kept() == before, !detached_down);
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
};

QTEST_MAIN(TestAttachRules)
#include "test_attach_rules.moc"
