// A poll the module keeps refusing, or keeps answering with what cannot be
// used, in the running main window against the module's stand-in image with
// "Reconnect automatically" ticked: the module's answer gets one automatic
// reconnect; answered so again once that reconnect has handed the link back,
// it is kept. The window names it, offers Reconnect and re-opens nothing
// more however long it lasts, the panel's polls rest while the window asks
// the refused read again now and then, and the engineer's Reconnect, a loss
// of the link or the module's good answer to that read ends it.

#include "refused_read_rig.h"
#include "worker_drain.h"

#include "app/module_registry.h"
#include "panels/common/link_words.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {

constexpr int FC_COILS = 1, FC_HOLDING = 3, FC_INPUT = 4;
constexpr int FC_DISCRETE = 2;
constexpr int UID_24DO = 4;
constexpr int UID_LOADCELL = 22;
constexpr int UID_4AI_20MA = 9;
constexpr int UID_24DI24DO = 1;
constexpr int UID_2DI = 14;
constexpr int UID_QOR_4AI_10V = 27;
// The reconnect's own read, the device address register: a module may
// answer it all along, so the kept refusal does not ask it.
const Request PROBE{FC_HOLDING, 100};
const Request IDENTIFICATION{FC_INPUT, 1000};

// How the kept refusal ends.
enum class KeptEnd {
    ReconnectPressed,  // the engineer's Reconnect, first while the module still refuses, then once it answers
    ModuleSilent,      // the module stops answering at all
    LinkDropped,       // the module ends the TCP link
    ModuleAnswers,     // the module answers the read well again, nobody presses anything
    ScanInSilence,     // the module falls silent, and Scan is pressed while the probe goes unanswered
};

bool names_kept_refusal(const MainWindow &w, Spoilt how)
{
    return w.device_info_label->text().contains(spoilt_info(how, true));
}

} // namespace

Q_DECLARE_METATYPE(KeptEnd)

class TestRefusedReadsKeptPoll : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // `probes`: how many of the window's probes the kept refusal is watched
    // for before it ends (seven at one every 5 s: over 30 s, where a window
    // that takes each refusal for a new one re-opens the link five times;
    // three: 15 s, two such reconnects). The 24DO and the load cell tell
    // the window of every polled read the module answers (the outputs'
    // status, the value shown); `attach_tells`: what an attach tells it
    // besides, before the first such answer (the load cell: its flags'
    // answer ends the outage its attach starts from); -1 for a panel whose
    // count of such words follows other reads of its cycle too: the return
    // is told, and nothing once the polls stop.
    void a_kept_refusal_reopens_nothing_data() { kept_refusal_rows(false); }
    void a_kept_refusal_reopens_nothing() { check_kept_refusal(); }
    // The module answers the refused read well again (or falls silent and
    // a Scan is pressed while the probe waits): the kept state ends with
    // no reconnect loop.
    void a_kept_refusal_ends_at_a_good_answer_data() { kept_refusal_rows(true); }
    void a_kept_refusal_ends_at_a_good_answer() { check_kept_refusal(); }

    // The meter chosen by hand while the loss stands (its hardware not
    // told yet), its gateway then answering the address register but
    // refusing every input-register read: the identification, the
    // variant, the version and the poll. The refusal is the module's
    // answer, as on every family: it ends the loss, gets at most the one
    // further reconnect, and is then kept with its words on the device
    // line; the panel is not chosen again at every reconnect.
    void a_meter_chosen_over_a_loss_keeps_its_refusal()
    {
        auto refusing = std::make_shared<std::atomic_bool>(false);
        auto run = open_run(UID_2DI, 0, {0, -1}, [refusing](LoopbackDevice &dev) {
            dev.set_refusal([refusing](int function, int) { return refusing->load() && function == FC_INPUT ? 2 : 0; });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        LoopbackDevice &dev = run->rig->device;
        keep_connected(w, dev, UNIT, 250);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.total() >= 3, 8000);
        const auto info = [&] { return w.device_info_label->text(); };
        dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 10000);
        const ModuleRegistryEntry *meter = registry_entry(QStringLiteral("dlms"));
        QVERIFY(meter);
        w.module_select_combo->setCurrentIndex(meter->combo_index);
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && w._active_panel.data() != run->panel, 10000);
        QVERIFY(w._comm_lost_state);
        // The gateway answers again, refusing every input-register read.
        refusing->store(true);
        dev.set_silent(false);
        const int attempts = w._refresh_attempts;
        // The refusal gets its one reconnect, and is kept after it.
        const auto kept = [&] {
            return w._refusal_kept && !w._reconnect_running() && !w._auto_refresh_timer->isActive() &&
                   w._refresh_attempts <= attempts + 2;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(kept(), qPrintable(QStringLiteral("%1 reconnects; %2")
                                                         .arg(w._refresh_attempts - attempts)
                                                         .arg(info())),
                                  45000);
        const int reconnects = w._refresh_attempts;
        HostPanel *panel = w._active_panel.data();
        QVERIFY(panel && panel->module_key().startsWith(QStringLiteral("dlms")));
        // Its words stand, and nothing is re-opened or chosen again while it
        // lasts.
        const QString kept_line = info();
        QVERIFY2(kept_line.contains(spoilt_info(Spoilt::Refused, true)) ||
                     kept_line.contains(QStringLiteral("could not be read")),
                 qPrintable(kept_line));
        QVERIFY2(!kept_line.startsWith(QStringLiteral("Link lost")), qPrintable(kept_line));
        const int probes = run->log.reads_of(PROBE);
        const int identifications = run->log.reads_of(IDENTIFICATION);
        QElapsedTimer held;
        held.start();
        QTRY_VERIFY_WITH_TIMEOUT(held.elapsed() > 12000 || w._refresh_attempts != reconnects, 20000);
        QCOMPARE(w._refresh_attempts, reconnects);
        QCOMPARE(w._active_panel.data(), panel);
        QCOMPARE(run->log.reads_of(PROBE), probes);
        QCOMPARE(run->log.reads_of(IDENTIFICATION), identifications);
        QVERIFY(w._refusal_kept && !w._auto_refresh_timer->isActive());
        QVERIFY(!w.refresh_btn->isHidden() && w.refresh_btn->isEnabled());
    }

private:
    void kept_refusal_rows(bool ends_at_answer)
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<Spoilt>("spoilt");
        QTest::addColumn<QString>("line_starts");
        QTest::addColumn<KeptEnd>("end");
        QTest::addColumn<int>("probes");
        QTest::addColumn<int>("attach_tells");
        const QString outputs = QStringLiteral("The module refused the read of the output states");
        const QString di2_inputs = QStringLiteral("The module refused the read of the input states");
        const QString weight = QStringLiteral("The module refused the read of the value");
        const QString values_not_valid = QStringLiteral("The module's answer to the read of the channel values is not valid");
        const QString values_refused = QStringLiteral("The module refused the read of the channel values");
        const QString inputs_not_valid = QStringLiteral(
            "The module's answer to the read of the input states (inputs 10001-10024) is not valid");
        const Spoilt refusal = Spoilt::Refused, wrong_count = Spoilt::WrongCount;
        if (!ends_at_answer) {
            QTest::newRow("24DO output states, kept over 30 s, then Reconnect")
                << UID_24DO << Request{FC_COILS, 0} << refusal << outputs << KeptEnd::ReconnectPressed << 7 << 0;
            QTest::newRow("load cell value, kept, then Reconnect")
                << UID_LOADCELL << Request{FC_INPUT, 40} << refusal << weight << KeptEnd::ReconnectPressed << 3 << 1;
            QTest::newRow("24DO output states, then the module falls silent")
                << UID_24DO << Request{FC_COILS, 0} << refusal << outputs << KeptEnd::ModuleSilent << 1 << 0;
            QTest::newRow("load cell value, then the link drops")
                << UID_LOADCELL << Request{FC_INPUT, 40} << refusal << weight << KeptEnd::LinkDropped << 1 << 1;
            QTest::newRow("4AI 4-20 mA values answered with the wrong count, kept, then Reconnect")
                << UID_4AI_20MA << Request{FC_INPUT, 0} << wrong_count << values_not_valid << KeptEnd::ReconnectPressed
                << 3 << -1;
            QTest::newRow("24DI/24DO input states answered with the wrong count, kept, then Reconnect")
                << UID_24DI24DO << Request{FC_DISCRETE, 0} << wrong_count << inputs_not_valid
                << KeptEnd::ReconnectPressed << 3 << -1;
            QTest::newRow("24DI/24DO input states answered with the wrong count, then the module falls silent")
                << UID_24DI24DO << Request{FC_DISCRETE, 0} << wrong_count << inputs_not_valid << KeptEnd::ModuleSilent
                << 1 << -1;
            return;
        }
        QTest::newRow("24DO output states, kept, then answered well again")
            << UID_24DO << Request{FC_COILS, 0} << refusal << outputs << KeptEnd::ModuleAnswers << 2 << 0;
        QTest::newRow("load cell value, kept, then answered well again")
            << UID_LOADCELL << Request{FC_INPUT, 40} << refusal << weight << KeptEnd::ModuleAnswers << 1 << 1;
        QTest::newRow("2DI input states, kept, then answered well again")
            << UID_2DI << Request{FC_DISCRETE, 0} << refusal << di2_inputs << KeptEnd::ModuleAnswers << 1 << -1;
        QTest::newRow("4AI 4-20 mA values answered with the wrong count, kept, then answered well again")
            << UID_4AI_20MA << Request{FC_INPUT, 0} << wrong_count << values_not_valid << KeptEnd::ModuleAnswers
            << 1 << -1;
        QTest::newRow("24DI/24DO input states answered with the wrong count, kept, then answered well again")
            << UID_24DI24DO << Request{FC_DISCRETE, 0} << wrong_count << inputs_not_valid << KeptEnd::ModuleAnswers
            << 1 << -1;
        QTest::newRow("Qor 0-10 V values, kept, then answered well again")
            << UID_QOR_4AI_10V << Request{FC_INPUT, 0} << refusal << values_refused << KeptEnd::ModuleAnswers << 1
            << -1;
        QTest::newRow("Qor 0-10 V values answered with the wrong count, kept, then answered well again")
            << UID_QOR_4AI_10V << Request{FC_INPUT, 0} << wrong_count << values_not_valid << KeptEnd::ModuleAnswers
            << 1 << -1;
        QTest::newRow("24DO output states, kept, Scan while the probe goes unanswered")
            << UID_24DO << Request{FC_COILS, 0} << refusal << outputs << KeptEnd::ScanInSilence << 1 << 0;
        QTest::newRow("24DI/24DO input states answered with the wrong count, kept, Scan while the probe goes "
                      "unanswered")
            << UID_24DI24DO << Request{FC_DISCRETE, 0} << wrong_count << inputs_not_valid << KeptEnd::ScanInSilence
            << 1 << -1;
    }
    void check_kept_refusal()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(Spoilt, spoilt);
        QFETCH(QString, line_starts);
        QFETCH(KeptEnd, end);
        QFETCH(int, probes);
        QFETCH(int, attach_tells);
        auto refusing = std::make_shared<std::atomic_bool>(false);
        // The polled reads the stand-in answered.
        auto answered = std::make_shared<std::atomic_int>(0);
        auto run = open_run(uid, 0, {0, -1}, [refusing, answered, refused, spoilt](LoopbackDevice &dev) {
            if (spoilt == Spoilt::Refused) {
                dev.set_refusal([refusing, answered, refused](int function, int address) {
                    if (function != refused.function || address != refused.address)
                        return 0;
                    if (refusing->load())
                        return 2;
                    ++*answered;
                    return 0;
                });
                return;
            }
            LoopbackDevice *device = &dev;
            dev.set_request_count_hook([device, refusing, answered, refused](int function, int address, int) {
                const bool hit = function == refused.function && address == refused.address;
                device->set_long_reply(hit && refusing->load());
                if (hit && !refusing->load())
                    ++*answered;
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        LoopbackDevice &dev = run->rig->device;
        keep_connected(w, dev, UNIT, 250);
        HostPanel *panel = run->panel;
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(refused) >= 2, 8000);
        const int attempts = w._refresh_attempts;
        const auto line = [&] { return link_line(*run); };
        const auto info = [&] { return w.device_info_label->text(); };

        // Refused: offline under the refusal, and the one automatic
        // reconnect it gets.
        refusing->store(true);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && panel->comm_down(), 10000);
        QVERIFY2(line().startsWith(line_starts), qPrintable(line()));
        QVERIFY2(info().contains(spoilt_info(spoilt)), qPrintable(info()));
        QVERIFY2(!line().startsWith(QStringLiteral("Communication lost")) && !info().startsWith(QStringLiteral("Link lost")),
                 qPrintable(info()));
        QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts == attempts + 1, 10000);
        // Refused again after it: kept.
        const auto kept_after = [&](int reconnects) {
            return w._refresh_attempts == reconnects && !w._reconnect_running() && panel->comm_down() &&
                   w._comm_lost_state && names_kept_refusal(w, spoilt);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(kept_after(attempts + 1), qPrintable(info()), 15000);
        const QString detail = spoilt == Spoilt::Refused ? QStringLiteral("Modbus exception 2")
                                                         : QStringLiteral("Reply has the wrong number of");
        QVERIFY2(line().startsWith(line_starts) && line().contains(detail), qPrintable(line()));
        QVERIFY2(info().contains(QStringLiteral("Press F5 or Reconnect")), qPrintable(info()));
        QVERIFY(panel->link_state() == (spoilt == Spoilt::Refused ? LinkState::Refused : LinkState::InvalidAnswer));
        QVERIFY(!w.refresh_btn->isHidden() && w.refresh_btn->isEnabled());
        QVERIFY(!w._auto_refresh_timer->isActive());
        // From here on the panel tells the window of no recovery until its
        // polls answer again. (The polls after a reconnect may tell of an
        // answer to their first read before the refused one comes: the load
        // cell's flags before its value.)
        QSignalSpy ok(panel, &HostPanel::comm_ok);
        const int answered_before = answered->load();

        // However long it lasts: nothing is re-opened and the polls rest,
        // while the window asks the module now and then for the read it
        // refuses, and for nothing else.
        QVERIFY(!panel->is_polling());
        const int polls = run->log.reads_of(refused);
        const int probes_before = run->log.reads_of(PROBE);
        const int from = run->log.total();
        QElapsedTimer held;
        held.start();
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(refused) >= polls + probes, probes * 5000 + 20000);
        if (probes >= 7)
            QVERIFY2(held.elapsed() > 30000, qPrintable(QString::number(held.elapsed())));
        // At the probe's pace (one every 5 s), not the poll's.
        const int asks = run->log.reads_of(refused) - polls;
        QVERIFY2(asks <= held.elapsed() / 5000 + 1,
                 qPrintable(QStringLiteral("%1 asks in %2 ms").arg(asks).arg(held.elapsed())));
        QCOMPARE(w._refresh_attempts, attempts + 1);
        QCOMPARE(run->log.reads_of(PROBE), probes_before);
        for (const Request &r : run->log.since(from))
            QVERIFY2(r.function == refused.function && r.address == refused.address,
                     qPrintable(QStringLiteral("%1:%2 asked while the refusal is kept").arg(r.function).arg(r.address)));
        QVERIFY(!panel->is_polling());
        QVERIFY2(kept_after(attempts + 1), qPrintable(info()));
        QVERIFY(!w._auto_refresh_timer->isActive());
        QVERIFY(!w.refresh_btn->isHidden());
        QCOMPARE(ok.count(), 0);

        const int asked_while_kept = run->log.reads_of(refused);
        switch (end) {
        case KeptEnd::ReconnectPressed: {
            // Pressed while the module still refuses: that reconnect, and
            // the refusal kept again at once, with no automatic one.
            w.refresh_btn->click();
            QTRY_VERIFY2_WITH_TIMEOUT(kept_after(attempts + 2), qPrintable(info()), 15000);
            QVERIFY(!w._auto_refresh_timer->isActive());
            QVERIFY2(line().startsWith(line_starts), qPrintable(line()));
            QCOMPARE(answered->load(), answered_before);
            ok.clear();
            // Pressed once the module answers the poll again, just after one
            // of the window's own asks (the next one, seconds away, comes
            // after the press): the polls come back and the refusal is gone
            // from both lines.
            const int asked = run->log.reads_of(refused);
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(refused) > asked, 10000);
            refusing->store(false);
            QVERIFY(w.refresh_btn->isEnabled());
            w.refresh_btn->click();
            QTRY_COMPARE_WITH_TIMEOUT(w._refresh_attempts, attempts + 3, 5000);
            break;
        }
        case KeptEnd::ModuleAnswers: {
            // The window's next ask of the read gets its values: the kept
            // state ends by itself, the panel polls again and the line says
            // the link is good, with no reconnect.
            refusing->store(false);
            QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !panel->comm_down() && panel->is_polling() &&
                                          line().startsWith(QStringLiteral("Communication OK")),
                                      qPrintable(line()), 20000);
            QCOMPARE(w._refresh_attempts, attempts + 1);
            QVERIFY(!w._refusal_kept);
            break;
        }
        case KeptEnd::ScanInSilence: {
            // The module falls silent; while the window's ask of the read is
            // on the wire unanswered, Scan is pressed, and its
            // identification read goes unanswered too. Two silences in a
            // row: the loss, told as any; the automatic reconnect goes for
            // it and the scan waits for it.
            const int asked = run->log.reads_of(refused);
            const int identifications = run->log.reads_of(IDENTIFICATION);
            dev.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(refused) > asked, 10000);
            w.scan_btn->click();
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(IDENTIFICATION) > identifications, 10000);
            QVERIFY(orlune::test::wait_for_take_end(w));
            QTRY_VERIFY2_WITH_TIMEOUT(info().startsWith(QStringLiteral("Link lost")), qPrintable(info()), 10000);
            QVERIFY2(line().startsWith(QStringLiteral("Communication lost")), qPrintable(line()));
            QVERIFY(!names_kept_refusal(w, spoilt));
            QVERIFY(w._auto_refresh_timer->isActive() || w._reconnect_running());
            QVERIFY(w._scan_after_reconnect);
            // The module answers again, the read too: the reconnect finds
            // it and the scan takes its panel anew.
            refusing->store(false);
            dev.set_silent(false);
            QTRY_VERIFY_WITH_TIMEOUT(!w._scan_after_reconnect && !w._reconnect_running() && w._active_panel, 20000);
            QCOMPARE(w._active_panel.data(), panel);
            break;
        }
        case KeptEnd::ModuleSilent:
        case KeptEnd::LinkDropped: {
            if (end == KeptEnd::ModuleSilent)
                dev.set_silent(true);
            else
                dev.drop_connections();
            // The link is lost: said so, and the automatic reconnect goes
            // for it as for any loss.
            QTRY_VERIFY2_WITH_TIMEOUT(info().startsWith(QStringLiteral("Link lost")), qPrintable(info()), 15000);
            QVERIFY2(line().startsWith(QStringLiteral("Communication lost")), qPrintable(line()));
            QVERIFY(!names_kept_refusal(w, spoilt));
            QVERIFY(panel->link_state() == LinkState::Lost || panel->link_state() == LinkState::Reopening);
            QVERIFY(w._auto_refresh_timer->isActive() || w._reconnect_running());
            // The polls rested: only the window's asks went out, the last
            // two unanswered.
            QVERIFY(run->log.reads_of(refused) <= asked_while_kept + 2);
            if (end == KeptEnd::ModuleSilent) {
                // Each automatic reconnect meets the silent module.
                QTRY_VERIFY_WITH_TIMEOUT(w._refresh_attempts >= attempts + 2 && !w._reconnect_running(), 15000);
                QVERIFY2(info().contains(QStringLiteral("did not answer")), qPrintable(info()));
                QVERIFY(w._auto_refresh_timer->isActive());
            }
            // The module answers again, the poll too.
            refusing->store(false);
            dev.set_silent(false);
            break;
        }
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !panel->comm_down() && !w._reconnect_running(),
                                  qPrintable(line()), 20000);
        const int reads = run->log.reads_of(refused);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(refused) >= reads + 2, 8000);
        QVERIFY2(line().startsWith(QStringLiteral("Communication OK")) && !line().contains(QStringLiteral("refused")) &&
                     !line().contains(QStringLiteral("not valid")),
                 qPrintable(line()));
        QVERIFY2(!info().contains(QStringLiteral("refus")) && !info().contains(QStringLiteral("not valid")) &&
                     !info().startsWith(QStringLiteral("Link lost")),
                 qPrintable(info()));
        QVERIFY(w.refresh_btn->isHidden());
        QVERIFY(!w._auto_refresh_timer->isActive());
        QVERIFY(panel->link_state() == LinkState::Good);
        // The scan took the panel anew: what its attach tells is the scan
        // tests' to count.
        if (end == KeptEnd::ScanInSilence)
            return;
        // Told of the one attach that brought the link back and of each
        // polled answer since, nothing more (the polls stop here so that the
        // count settles). A panel that tells of the return alone, not of
        // every answer (attach_tells -1), told of it, and tells nothing
        // once its polls stop. Where the window's own ask ended the kept
        // state, that answer was the window's, and the window handed the
        // link back itself (the panel refreshed over the link it holds):
        // the panel need not tell of the return.
        const bool by_answer = end == KeptEnd::ModuleAnswers;
        panel->stop_polling();
        QVERIFY(drain_worker(panel->worker()));
        if (attach_tells < 0) {
            QCoreApplication::processEvents();
            const int told = int(ok.count());
            QVERIFY(told >= (by_answer ? 0 : 1));
            QVERIFY(drain_worker(panel->worker()));
            QCoreApplication::processEvents();
            QCOMPARE(ok.count(), told);
            return;
        }
        const int told = attach_tells + answered->load() - answered_before - (by_answer ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), told, 3000);
        QCoreApplication::processEvents();
        QCOMPARE(ok.count(), told);
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsKeptPoll)
#include "test_refused_reads_kept_poll.moc"
