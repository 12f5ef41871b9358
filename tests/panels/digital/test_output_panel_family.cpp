// The rules of the output panels that differ by module, as one table across
// the modules on the shared output base, each panel attached to a loopback
// device: which dialogs a detach leaves open, and which boxes the delay and
// latched-input openers give without a link (with the universal I/O panel,
// whose alarm-delay and latched-input openers are the channel mixins'), and
// what the count of the outputs on shows while the link is lost.
// (What an attach over a held client keeps is one table across all panels:
// tests/panels/test_attach_rules.cpp.)

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "modbus/link_description.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_14ro.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_24do.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8do.h"
#include "panels/uio/panel_uio444.h"

#include <QLabel>
#include <QPointer>
#include <QtTest>

#include <functional>
#include <memory>
#include <type_traits>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 6;

// A panel with its delay side and, where it has inputs, its latch side.
struct Subject {
    std::unique_ptr<HostPanel> panel;
    AlarmDelayHost *delays = nullptr;
    digital_input_panel *inputs = nullptr;
    std::function<void()> open_delays;
    // The status bar's count of what is on (empty where none is shown).
    std::function<QString()> count = [] { return QString(); };
};

template <class P>
Subject subject()
{
    auto panel = std::make_unique<P>();
    P *raw = panel.get();
    Subject s;
    s.delays = raw;
    if constexpr (std::is_base_of_v<digital_input_panel, P>)
        s.inputs = raw;
    s.open_delays = [raw] { raw->_open_relay_delay_dialog(); };
    s.count = [raw] { return raw->active_label ? raw->active_label->text() : QString(); };
    s.panel = std::move(panel);
    return s;
}

Subject make_subject(const QString &module)
{
    if (module == QLatin1String("2do"))
        return subject<Do2Panel>();
    if (module == QLatin1String("8do"))
        return subject<Do8Panel>();
    if (module == QLatin1String("24do"))
        return subject<Do24Panel>();
    if (module == QLatin1String("14ro"))
        return subject<Ro14Panel>();
    if (module == QLatin1String("4di4do"))
        return subject<Dido4Panel>();
    if (module == QLatin1String("pnp"))
        return subject<Dido4PnpPanel>();
    if (module == QLatin1String("12di12do"))
        return subject<Dido12Panel>();
    if (module == QLatin1String("24di24do"))
        return subject<Di24d24Panel>();
    if (module == QLatin1String("uio")) {
        // Not on the output base: its delays are the analog mixin's alarm delays.
        auto panel = std::make_unique<Uio444_20maPanel>();
        Uio444_20maPanel *raw = panel.get();
        Subject s;
        s.delays = raw;
        s.inputs = raw;
        s.open_delays = [raw] { raw->_open_alarm_delay_dialog(); };
        s.panel = std::move(panel);
        return s;
    }
    return {};
}

bool shown(QWidget *w) { return w && w->isVisible(); }

bool poll_until(const Subject &s, const std::function<bool()> &done)
{
    auto *base = static_cast<PanelStatusBase *>(s.panel.get());
    for (int i = 0; i < 6 && !done(); ++i) {
        Q_EMIT base->_sig_poll();
        (void)QTest::qWaitFor(done, 1500);
    }
    return done();
}

} // namespace

class TestOutputPanelFamily : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // The host detaches on every scan, module change and disconnect. Where
    // a module's dialogs outlive that, what the user typed into them is
    // still there, and the next attach feeds the same dialogs again; the
    // others close them. (The 14-relay panel has neither dialog.)
    void dialogs_kept_on_detach_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("kept");
        QTest::newRow("2do") << "2do" << false;
        QTest::newRow("8do") << "8do" << false;
        QTest::newRow("24do") << "24do" << false;
        QTest::newRow("4di4do") << "4di4do" << true;
        QTest::newRow("pnp") << "pnp" << false;
        QTest::newRow("12di12do") << "12di12do" << false;
        QTest::newRow("24di24do") << "24di24do" << true;
    }

    void dialogs_kept_on_detach()
    {
        QFETCH(QString, module);
        QFETCH(bool, kept);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        Subject s = make_subject(module);
        QVERIFY(s.panel);
        s.panel->attach_client(client, UNIT, QStringLiteral("tcp"), 60000);

        s.open_delays();
        QPointer<QWidget> delay_dialog = s.delays->alarm_delay_dialog();
        QVERIFY(shown(delay_dialog));
        QPointer<QWidget> latch_dialog;
        if (s.inputs) {
            s.inputs->_open_latch_input_dialog();
            latch_dialog = s.inputs->_latch_dialog.data();
            QVERIFY(shown(latch_dialog));
        }

        s.panel->detach_client();
        QCOMPARE(shown(delay_dialog), kept);
        QCOMPARE(s.delays->alarm_delay_dialog() == delay_dialog.data(), kept);
        if (s.inputs) {
            QCOMPARE(shown(latch_dialog), kept);
            QCOMPARE(s.inputs->_latch_dialog.data() == latch_dialog.data(), kept);
        }

        // Attached again, a kept dialog is the panel's own still.
        s.panel->attach_client(client, UNIT, QStringLiteral("tcp"), 60000);
        if (kept) {
            QCOMPARE(s.delays->alarm_delay_dialog(), delay_dialog.data());
            QVERIFY(shown(delay_dialog));
            if (s.inputs)
                QCOMPARE(s.inputs->_latch_dialog.data(), latch_dialog.data());
        }
        QVERIFY(boxes.seen.isEmpty());
        s.panel->close();
        client->close();
    }

    // Without a link (never attached, or during an outage, which clears
    // `connected`) each opener warns once and opens nothing, in the words
    // the panel gives for the link's state then (no link; lost): the delay
    // and latched-input openers say the same thing at the same moment.
    void openers_without_a_link_data()
    {
        QTest::addColumn<QString>("module");
        for (const char *m : {"2do", "8do", "24do", "4di4do", "pnp", "12di12do", "24di24do", "uio"})
            QTest::newRow(m) << QString::fromLatin1(m);
    }

    void openers_without_a_link()
    {
        QFETCH(QString, module);
        Boxes boxes;
        Subject s = make_subject(module);
        QVERIFY(s.panel);

        const auto refuses = [&](const char *when, LinkState state) {
            boxes.seen.clear();
            QVERIFY2(s.panel->link_state() == state, when);
            const LinkWords words = s.panel->link_words_for(state, s.panel.get());
            s.open_delays();
            QVERIFY2(boxes.seen.size() == 1, when);
            const BoxRequest delay_box = boxes.seen.front();
            QVERIFY2(delay_box.kind == BoxKind::Warning, when);
            QCOMPARE(delay_box.title, words.title);
            QCOMPARE(delay_box.text, words.text);
            QVERIFY2(!s.delays->alarm_delay_dialog(), when);
            if (!s.inputs)
                return;
            s.inputs->_open_latch_input_dialog();
            QVERIFY2(boxes.seen.size() == 2, when);
            const BoxRequest latch_box = boxes.seen.back();
            QVERIFY2(latch_box.kind == BoxKind::Warning, when);
            QCOMPARE(latch_box.title, words.title);
            QCOMPARE(latch_box.text, words.text);
            QVERIFY2(!s.inputs->_latch_dialog, when);
        };

        refuses("never attached", LinkState::NoLink);
        if (QTest::currentTestFailed())
            return;

        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        s.panel->attach_client(client, UNIT, QStringLiteral("tcp"), 60000);
        device.set_silent(true);
        QVERIFY(poll_until(s, [&] { return s.panel->comm_down(); }));
        refuses("during an outage", LinkState::Lost);
        s.panel->close();
        client->close();
    }

    // Every count of what is on follows one rule: it counts the states last
    // read, and while an outage leaves them unknown it shows "--" in place
    // of the number (the buttons keep the last states, disabled; nothing
    // says the module still holds them). The first output status after the
    // silence brings the number back. (A detach shows none on: the buttons
    // are all off then.)
    void the_count_of_what_is_on_follows_the_link_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("counted");  // outputs 1 and 3 on, no input
        QTest::addColumn<QString>("unknown");
        QTest::newRow("24do") << "24do" << "Outputs on: 2 / 24" << "Outputs on: -- / 24";
        QTest::newRow("8do") << "8do" << "Outputs on: 2 / 8" << "Outputs on: -- / 8";
        QTest::newRow("14ro") << "14ro" << "Relays on: 2 / 14" << "Relays on: -- / 14";
        QTest::newRow("24di24do") << "24di24do" << "Inputs on: 0 / 24    Outputs on: 2 / 24"
                                  << "Inputs on: -- / 24    Outputs on: -- / 24";
    }

    void the_count_of_what_is_on_follows_the_link()
    {
        QFETCH(QString, module);
        QFETCH(QString, counted);
        QFETCH(QString, unknown);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        device.set_coils(0, {true, false, true});
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        Subject s = make_subject(module);
        QVERIFY(s.panel);
        QCOMPARE(s.count(), unknown);  // nothing read yet

        s.panel->attach_client(client, UNIT, QStringLiteral("tcp"), 60000);
        QVERIFY(poll_until(s, [&] { return s.count() == counted; }));

        device.set_silent(true);
        QVERIFY(poll_until(s, [&] { return s.panel->comm_down(); }));
        QCOMPARE(s.count(), unknown);

        device.set_silent(false);
        QVERIFY(poll_until(s, [&] { return !s.panel->comm_down() && s.count() == counted; }));
        s.panel->detach_client();
        QVERIFY2(s.count().contains(QLatin1String(" 0 / ")), qPrintable(s.count()));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        s.panel->close();
        client->close();
    }
};

QTEST_MAIN(TestOutputPanelFamily)
#include "test_output_panel_family.moc"
