// The host's steps on the digital panels where the modules differ, one table
// per rule with a row per digital panel, each panel against a loopback
// module: what a refresh during an outage shows before the module answers,
// whether a refresh reads the output delays again, what a link failure does
// to the high-speed enable buttons, and what a recovery notice (a poll or a
// latch read answered while polling rests) shows and tells the host. (What an attach
// and a detach do to the poll time is in tests/panels/test_attach_rules.cpp.)

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "modbus/link_description.h"
#include "panels/common/high_speed_output_block.h"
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
#include "panels/uio/panel_uio444.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 4;
// Long enough that only the polls the test asks for run.
constexpr int POLL_MS = 600000;

struct Subject {
    std::unique_ptr<PanelStatusBase> panel;
    // One status poll, past the panel's own guard.
    std::function<void()> poll;
    // The latched-input read of a panel with inputs (null on the others).
    std::function<void()> read_latches;
    // Where the output delays start (-1: the panel has none).
    int on_delay_addr = -1;
    HsoOutputBlock *hso = nullptr;
};

template <class P>
Subject subject()
{
    auto owned = std::make_unique<P>();
    P *p = owned.get();
    Subject s;
    s.poll = [p] { Q_EMIT p->_sig_poll(); };
    if constexpr (std::is_base_of_v<digital_input_panel, P>)
        s.read_latches = [p] { Q_EMIT p->di_requests._sig_read_latch_inputs(); };
    if constexpr (requires { p->output_traits(); })
        if (p->output_traits().has_delays)
            s.on_delay_addr = p->output_traits().on_delay_addr;
    if constexpr (requires { p->hso_block(); })
        s.hso = p->hso_block();
    s.panel = std::move(owned);
    return s;
}

Subject make_subject(const QString &key)
{
    static const QHash<QString, std::function<Subject()>> makers = {
        {QStringLiteral("24do"), subject<Do24Panel>},       {QStringLiteral("2do"), subject<Do2Panel>},
        {QStringLiteral("8do"), subject<Do8Panel>},         {QStringLiteral("14ro"), subject<Ro14Panel>},
        {QStringLiteral("24di24do"), subject<Di24d24Panel>}, {QStringLiteral("12di12do"), subject<Dido12Panel>},
        {QStringLiteral("4di4do"), subject<Dido4Panel>},    {QStringLiteral("pnp"), subject<Dido4PnpPanel>},
        {QStringLiteral("2di"), subject<Di2Panel>},         {QStringLiteral("8di"), subject<Di8Panel>},
        {QStringLiteral("24di"), subject<Di24Panel>},       {QStringLiteral("48di"), subject<Di48Panel>},
        {QStringLiteral("uio"), subject<Uio444_20maPanel>},
    };
    const auto it = makers.constFind(key);
    return it == makers.constEnd() ? Subject{} : (*it)();
}

QString title_state(const PanelStatusBase *panel)
{
    const QString style = panel->title_label()->styleSheet();
    if (style.contains(theme().TITLE_BG_ERROR))
        return QStringLiteral("error");
    if (style.contains(theme().TITLE_BG_ONLINE))
        return QStringLiteral("online");
    return QStringLiteral("offline");
}

// Polls until `done`, each poll waited for as the event it is.
bool poll_until(const Subject &s, const std::function<bool()> &done, int polls = 20)
{
    for (int i = 0; i < polls && !done(); ++i) {
        s.poll();
        (void)QTest::qWaitFor(done, 1500);
    }
    return done();
}

// A panel attached to a loopback module, taken down by a module that stopped
// answering and then answers again: the outage every row starts from.
struct Rig {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Subject s;

    bool open(const QString &key, int poll_ms = POLL_MS)
    {
        device.set_coils(0, QVector<bool>(64, true));
        device.set_discrete(0, QVector<bool>(64, true));
        if (!device.start())
            return false;
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        s = make_subject(key);
        if (!s.panel)
            return false;
        s.panel->attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }

    bool take_down()
    {
        device.set_silent(true);
        const bool down = poll_until(s, [this] { return s.panel->comm_down(); });
        // Requests still queued fail too before the module answers again.
        if (!orlune::test::drain_worker(s.panel->worker(), 15000))
            return false;
        QCoreApplication::processEvents();
        device.set_silent(false);
        return down && s.panel->comm_down();
    }

    ~Rig()
    {
        if (s.panel)
            s.panel->close();
        if (client)
            client->close();
    }
};

} // namespace

class TestDigitalHostSteps : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // A refresh over a module that failed shows the online title at once
    // only where the module's refresh paints it; elsewhere the title keeps
    // its error look until the module's next status, so a module still
    // silent never looks online.
    void refresh_and_the_title_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("shows_online");
        QTest::newRow("24do") << QStringLiteral("24do") << false;
        QTest::newRow("2do") << QStringLiteral("2do") << false;
        QTest::newRow("8do") << QStringLiteral("8do") << false;
        QTest::newRow("14ro") << QStringLiteral("14ro") << false;
        QTest::newRow("24di24do") << QStringLiteral("24di24do") << false;
        QTest::newRow("12di12do") << QStringLiteral("12di12do") << true;
        QTest::newRow("4di4do") << QStringLiteral("4di4do") << true;
        QTest::newRow("pnp") << QStringLiteral("pnp") << true;
        QTest::newRow("2di") << QStringLiteral("2di") << true;
        QTest::newRow("8di") << QStringLiteral("8di") << true;
        QTest::newRow("24di") << QStringLiteral("24di") << true;
        QTest::newRow("48di") << QStringLiteral("48di") << true;
        QTest::newRow("uio") << QStringLiteral("uio") << true;
    }

    void refresh_and_the_title()
    {
        QFETCH(QString, key);
        QFETCH(bool, shows_online);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(key));
        PanelStatusBase *panel = rig.s.panel.get();
        QVERIFY(rig.take_down());
        QCOMPARE(title_state(panel), QStringLiteral("error"));

        // The host's refresh; nothing has answered yet.
        QVERIFY(panel->refresh());
        QCOMPARE(title_state(panel), shows_online ? QStringLiteral("online") : QStringLiteral("error"));
        QVERIFY(!panel->comm_down());
        // The module's status shows it online on every panel.
        QVERIFY(poll_until(rig.s, [&] { return title_state(panel) == QLatin1String("online"); }));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // A refresh polls; only the 24DO and the panels whose own refresh reads
    // their configuration ask for the ON delays again. On the others an open
    // delay dialog keeps what was typed into it.
    void refresh_and_the_delay_read_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("reads_delays");
        QTest::newRow("24do") << QStringLiteral("24do") << true;
        QTest::newRow("2do") << QStringLiteral("2do") << false;
        QTest::newRow("8do") << QStringLiteral("8do") << false;
        QTest::newRow("24di24do") << QStringLiteral("24di24do") << false;
        QTest::newRow("12di12do") << QStringLiteral("12di12do") << true;
        QTest::newRow("4di4do") << QStringLiteral("4di4do") << true;
        QTest::newRow("pnp") << QStringLiteral("pnp") << true;
    }

    void refresh_and_the_delay_read()
    {
        QFETCH(QString, key);
        QFETCH(bool, reads_delays);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(key));
        PanelStatusBase *panel = rig.s.panel.get();
        // The attach's own requests are behind us.
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        std::mutex mutex;
        QList<std::pair<int, int>> requests;
        rig.device.set_request_hook([&](int fc, int address) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, address});
        });

        QVERIFY(panel->refresh());
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        rig.device.set_request_hook({});
        std::lock_guard<std::mutex> lock(mutex);
        QVERIFY(!requests.isEmpty());  // the refresh's poll
        const bool delay_read = rig.s.on_delay_addr >= 0 && requests.contains(std::pair{3, rig.s.on_delay_addr});
        QCOMPARE(delay_read, reads_delays);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // A high-speed output in mode 2 shows its enable button. A link failure
    // leaves it as it was on the 2DO and the 8DO; a click on it then sends
    // nothing (the module, answering again, hears no request at all), a box
    // gives the panel's words for the lost link, and the button looks as it
    // did. The PNP panel locks it.
    void outage_and_the_enable_button_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("locks");
        QTest::newRow("2do") << QStringLiteral("2do") << QStringLiteral("Y2") << false;
        QTest::newRow("8do") << QStringLiteral("8do") << QStringLiteral("Y6") << false;
        QTest::newRow("pnp") << QStringLiteral("pnp") << QStringLiteral("Y2") << true;
    }

    void outage_and_the_enable_button()
    {
        QFETCH(QString, key);
        QFETCH(QString, channel);
        QFETCH(bool, locks);
        Boxes boxes;
        Rig rig;
        // The status passes of the high-speed outputs ride on the timer's polls.
        QVERIFY(rig.open(key, 100));
        QVERIFY(rig.s.hso);
        const HsoChannelEntry *entry = rig.s.hso->channel(channel);
        QVERIFY(entry);
        // The channel runs in mode 2 with its enable coil on.
        rig.device.set_holding(entry->mode_addr, {2});
        rig.device.set_holding(entry->freq_addr, {1000, 0});
        rig.device.set_holding(entry->duty_addr, {500});
        rig.device.set_coils(entry->enable_coil_addr, {true});
        QPushButton *btn = rig.s.hso->enable_btns.value(channel);
        QVERIFY(btn);
        PanelStatusBase *panel = rig.s.panel.get();
        QTRY_VERIFY_WITH_TIMEOUT(btn->isVisibleTo(panel) && btn->isEnabled() && btn->isChecked(), 5000);

        QVERIFY(rig.take_down());
        QVERIFY(!panel->is_polling());
        QCOMPARE(btn->isEnabled(), !locks);
        QVERIFY(btn->isVisibleTo(panel));
        QVERIFY(btn->isChecked());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        if (locks)
            return;

        QCOMPARE(panel->link_state(), LinkState::Lost);
        const QString text = btn->text();
        const QString style = btn->styleSheet();
        const int requests = rig.device.request_count();
        btn->click();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].kind, BoxKind::Warning);
        QCOMPARE(boxes.seen[0].text, panel->refusal_words(panel).text);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("Reconnect (F5)")), qPrintable(boxes.seen[0].text));
        QVERIFY(btn->isChecked());
        QCOMPARE(btn->text(), text);
        QCOMPARE(btn->styleSheet(), style);
        QVERIFY(btn->isEnabled());
        // The refusal is decided before any request: nothing was put on the
        // wire, and nothing is left to follow.
        QVERIFY(orlune::test::drain_worker(panel->worker(), 15000));
        QCOMPARE(rig.device.request_count(), requests);
        QCOMPARE(rig.device.coils(entry->enable_coil_addr, 1).value(0), true);
    }

    // After an outage, status polls that the module answers (a poll queued
    // behind a request that went unanswered): every digital panel ends its
    // outage and tells the host once, also where its recovery only marks it
    // connected and its status only paints: the recovery and the status of
    // one answer are one notice.
    void a_poll_answered_after_an_outage_tells_the_host_data()
    {
        QTest::addColumn<QString>("key");
        for (const char *key : {"24do", "2do", "8do", "14ro", "24di24do", "12di12do", "4di4do", "pnp", "2di", "8di",
                                "24di", "48di", "uio"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }

    void a_poll_answered_after_an_outage_tells_the_host()
    {
        QFETCH(QString, key);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(key));
        PanelStatusBase *panel = rig.s.panel.get();
        QVERIFY(rig.take_down());
        QSignalSpy ok(panel, &HostPanel::comm_ok);
        // As many polls as the module's rules need: a status of its outputs,
        // a second good read in a row.
        QVERIFY(poll_until(rig.s, [&] { return ok.count() > 0; }, 4));
        QVERIFY(!panel->comm_down());
        QVERIFY(panel->connected);
        QTRY_COMPARE_WITH_TIMEOUT(title_state(panel), QStringLiteral("online"), 3000);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        QCOMPARE(ok.count(), 1);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // After an outage, latched-input reads answered while polling rests and
    // no dialog hears them (queued behind the failing poll). Where the
    // worker takes a good read as a recovery, it comes after the read's
    // data: the panel shows online and tells the host, whose own step then
    // brings the polling back; the universal module does the same by its
    // own rule.
    void recovery_notice_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("still_down");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("tells_host");
        const QString error = QStringLiteral("error");
        const QString online = QStringLiteral("online");
        QTest::newRow("2di") << QStringLiteral("2di") << false << online << true;
        QTest::newRow("8di") << QStringLiteral("8di") << false << online << true;
        QTest::newRow("24di") << QStringLiteral("24di") << false << online << true;
        // Its latch reads end no outage.
        QTest::newRow("48di") << QStringLiteral("48di") << true << error << false;
        QTest::newRow("12di12do") << QStringLiteral("12di12do") << false << online << true;
        QTest::newRow("4di4do") << QStringLiteral("4di4do") << false << online << true;
        QTest::newRow("pnp") << QStringLiteral("pnp") << false << online << true;
        // Only an output status ends its outage.
        QTest::newRow("24di24do") << QStringLiteral("24di24do") << true << error << false;
        QTest::newRow("uio") << QStringLiteral("uio") << false << online << true;
    }

    void recovery_notice()
    {
        QFETCH(QString, key);
        QFETCH(bool, still_down);
        QFETCH(QString, title);
        QFETCH(bool, tells_host);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(key));
        PanelStatusBase *panel = rig.s.panel.get();
        QVERIFY(rig.s.read_latches);
        QVERIFY(rig.take_down());
        QCOMPARE(title_state(panel), QStringLiteral("error"));
        QSignalSpy ok(panel, &HostPanel::comm_ok);

        // Two good reads: a worker that counts a recovery only after a
        // second one in a row has it too.
        rig.s.read_latches();
        rig.s.read_latches();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(panel->comm_down(), still_down, 3000);
        QCOMPARE(panel->connected, !still_down);
        QCOMPARE(title_state(panel), title);
        QCOMPARE(ok.count(), tells_host ? 1 : 0);
        // Polling rests until the host resumes, refreshes or attaches.
        QVERIFY(!panel->is_polling());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(TestDigitalHostSteps)
#include "test_digital_host_steps.moc"
