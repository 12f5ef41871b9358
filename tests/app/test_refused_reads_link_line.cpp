// What the link line says of a module that turns reads down, in the running
// main window against the module's stand-in image: every block refused in
// one attachment stays named (each once), the names go when the attachment
// ends however it ends, and a poll that the module refuses with an
// exception reply takes the panel offline under the module's refusal, not
// under a lost link.

#include "refused_read_analog_rows.h"

#include "app/connection_params.h"
#include "base/pref_keys.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/link_words.h"
#include "panels/digital/panel_24do.h"
#include "panels/common/panel_common.h"
#include "panels/common/calibration_dialog.h"
#include "tools/panel_test_station.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {

constexpr int FC_COILS = 1, FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;
// The 4-channel 0-10 V input: its poll reads IR 0, its attach reads the
// offsets (HR 600) and the alarm blocks (660, 680, 700) among others.
constexpr int UID_4AI_10V = 10;
// The 4-channel 4-20 mA input: its poll reads IR 0 too.
constexpr int UID_4AI_20MA = 9;
// An identification no module of the registry has.
constexpr int UNKNOWN_UID = 250;
// The ok and warning looks of the link line.
const char *const OK_COLOUR = "#e7f6ec";
const char *const WARN_COLOUR = "#fff7e0";

// The stand-in spoils reads of `block` as `how` says while `on` holds (all
// the time without it).
void spoil_reads(LoopbackDevice &dev, Request block, Spoilt how, std::shared_ptr<std::atomic_bool> on = {})
{
    const auto hit = [block, on](int function, int address) {
        return (!on || on->load()) && function == block.function && address == block.address;
    };
    if (how == Spoilt::Refused) {
        dev.set_refusal([hit](int function, int address) { return hit(function, address) ? 2 : 0; });
        return;
    }
    LoopbackDevice *device = &dev;
    dev.set_request_count_hook(
        [device, hit](int function, int address, int) { device->set_long_reply(hit(function, address)); });
}

// What the link line names for a spoilt poll.
QString spoilt_detail(Spoilt how)
{
    return how == Spoilt::Refused ? QStringLiteral("Modbus exception 2: Illegal data address")
                                  : QStringLiteral("Reply has the wrong number of");
}
// How the attachment whose module refused a block ends.
enum class Ending {
    DisconnectThenNoModule,  // Disconnect, a new link, a scan that finds no module
    NewLink,                 // a connect completes over the link a refresh left
    FailedScan,              // a scan on the same link finds no known module
    PlaceholderChosen,       // the module selector's placeholder: the welcome page
    ScanFindsNoLink,         // a scan after the stand-in went away: the link is not good
};

ConnectionParams params_for(const LoopbackDevice &dev)
{
    ConnectionParams p;
    p.mode = MODE_MODBUS_TCP();
    p.host = QStringLiteral("127.0.0.1");
    p.tcp_port = dev.port();
    p.timeout_ms = 500;
    p.request_gap_ms = 0;
    p.poll_ms = 250;
    return p;
}

// A connect as the dialog starts it, waited for until it completed.
bool connect_to(MainWindow &w, const LoopbackDevice &dev)
{
    const ConnectionParams p = params_for(dev);
    w._last_conn_prefs = connection_prefs(p, 9);
    w.current_mode = p.mode;
    w._connect_with_params(p);
    return QTest::qWaitFor([&] { return !w._connect_busy; }, 10000) && w.connected;
}

// Good reads over the window's link until `done` holds: each read's counter
// update repaints the line with whatever notes the window still keeps.
template <class Done>
bool good_reads_until(MainWindow &w, Done done)
{
    return QTest::qWaitFor(
        [&] {
            if (w._client)
                w._client->read_holding_registers(0, 1, UNIT);
            return done();
        },
        5000);
}

// How the stand-in answers the read of one block.
enum class Answer { Refused, Short, Full };

// What has the panel read the block again, as its dialog's Read would; the
// sensor module reads its type with every poll.
enum class Reread { AlarmConfig, RelayDelays, EveryPoll };

void reread(Run &run, Reread how)
{
    switch (how) {
    case Reread::AlarmConfig:
        if (auto *p = dynamic_cast<analog_input_panel *>(run.panel))
            p->request_alarm_config_refresh();
        return;
    case Reread::RelayDelays:
        if (auto *p = qobject_cast<Do24Panel *>(run.panel))
            p->request_relay_delay_refresh();
        return;
    case Reread::EveryPoll: return;
    }
}

} // namespace

Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(QList<Answer>)
Q_DECLARE_METATYPE(Reread)

class TestRefusedReadsLinkLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // The refusal of a block is the attachment's: once it has ended, the
    // line the window shows names it no more, with no read needed to
    // repaint it (a window without a panel makes none). `line_starts`: how
    // the line begins once the ending's take is over: the plain link-good
    // line where the link stays up, the failed link where a scan found none;
    // empty where a new link cleared it (a scan's answer over the new link
    // may have repainted its counters there since: the plain link-good line).
    void a_refusal_goes_with_its_attachment_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("line_starts");
        const QString good = QStringLiteral("Communication OK    TX:");
        QTest::newRow("disconnect, new link, no module") << Ending::DisconnectThenNoModule << QString();
        QTest::newRow("a connect after a refresh let the panel go") << Ending::NewLink << QString();
        QTest::newRow("a scan that finds no module") << Ending::FailedScan << good;
        QTest::newRow("the placeholder chosen") << Ending::PlaceholderChosen << good;
        QTest::newRow("a scan that finds no link") << Ending::ScanFindsNoLink << QStringLiteral("Communication lost: ");
    }
    void a_refusal_goes_with_its_attachment()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, line_starts);
        auto run = open_run(UID_4AI_10V, 0, {0, 700});
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        const QString named = QStringLiteral("alarm configuration");
        QTRY_VERIFY2_WITH_TIMEOUT(w._comm_status_label->text().contains(named), qPrintable(link_line(*run)), 8000);
        QVERIFY(w._comm_banner->styleSheet().contains(WARN_COLOUR));

        LoopbackDevice nothing_known(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(nothing_known.start());
        nothing_known.write_identification(QStringLiteral("Not a module"), UNKNOWN_UID, 1, 1, 1);
        switch (ending) {
        case Ending::DisconnectThenNoModule:
            w.disconnect_client();
            QVERIFY(connect_to(w, nothing_known));
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
            QVERIFY(!w._active_panel);
            break;
        case Ending::NewLink:
            // As after a refresh that could not bring the module back: the
            // panel is let go of, its record kept, and a connect replaces
            // the link the window still holds.
            w._soft_detach_panel_keep_ui(w._active_panel);
            QVERIFY(connect_to(w, nothing_known));
            QVERIFY(w._active_panel);
            break;
        case Ending::FailedScan:
            run->rig->device.write_identification(QStringLiteral("Not a module"), UNKNOWN_UID, 1, 1, 1);
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
            QCOMPARE(w.stack->currentWidget(), w.welcome_page);
            QVERIFY(w.detected_module_label->text().startsWith(QStringLiteral("No known module answered at unit")));
            QVERIFY(!w._active_panel);
            break;
        case Ending::PlaceholderChosen: w.on_manual_module_selected(0); break;
        case Ending::ScanFindsNoLink:
            run->rig->device.stop();
            // The window goes on while a scan waits for its turn, so the
            // link's end reaches it first: the scan comes over the loss it
            // holds, whose line tells it in the link's own words.
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
            QCOMPARE(w.detected_module_label->text(), link_state_words(LinkState::Lost).title);
            break;
        }
        // Read as the ending left it.
        const QString line = w._comm_status_label->text();
        QVERIFY2(!line.contains(named, Qt::CaseInsensitive), qPrintable(line));
        QVERIFY2(!w._comm_banner->styleSheet().contains(WARN_COLOUR), qPrintable(w._comm_banner->styleSheet()));
        if (line_starts.isEmpty() && ending == Ending::DisconnectThenNoModule)
            QVERIFY2(line.isEmpty() || line.startsWith(QStringLiteral("Communication OK    TX:")), qPrintable(line));
        else if (line_starts.isEmpty())
            QVERIFY2(line.isEmpty(), qPrintable(line));
        else
            QVERIFY2(line.startsWith(line_starts), qPrintable(line));
        if (line_starts.startsWith(QStringLiteral("Communication OK")))
            QVERIFY(w._comm_banner->styleSheet().contains(OK_COLOUR));
    }

    // Each block refused while the attachment holds stays named, a refusal
    // repeated (the three alarm blocks refuse with the same words) once.
    void every_refused_block_stays_named()
    {
        auto run = open_run(UID_4AI_10V, 0, {0, -1}, [](LoopbackDevice &dev) {
            dev.set_refusal([](int function, int address) {
                const bool offsets = function == FC_HOLDING && address == 600;
                const bool alarms = address == 660 || address == 700;
                return offsets || alarms ? 4 : 0;
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        const QString offsets = QStringLiteral("channel offsets"), alarms = QStringLiteral("alarm configuration");
        QTRY_VERIFY2_WITH_TIMEOUT(link_line(*run).contains(offsets) && link_line(*run).contains(alarms),
                                  qPrintable(link_line(*run)), 8000);
        // Good reads repaint the line; both stay, neither twice.
        const QString before = link_line(*run);
        QVERIFY(good_reads_until(w, [&] { return link_line(*run) != before; }));
        const QString line = link_line(*run);
        QVERIFY2(line.startsWith(QStringLiteral("Communication OK: ")), qPrintable(line));
        QCOMPARE(line.count(offsets), 1);
        QCOMPARE(line.count(alarms), 1);
        QVERIFY2(line.contains(QStringLiteral("; ")), qPrintable(line));
        QVERIFY(w.refresh_btn->isHidden());
        QCOMPARE(run->lost->count(), 0);
    }

    // A poll read the module refuses, or answers with what cannot be used,
    // takes the panel offline, and the line says what the module answered
    // (its exception, what is wrong with its answer); a module that stops
    // answering is a lost link. `refused`: the poll block spoilt as
    // `spoilt` says; none (address -1): the stand-in goes silent once the
    // values flow. `then_no_link`: a scan follows after the stand-in went
    // away: an answer says the link works, so both lines give way to the
    // failed link the scan found; a lost link keeps its own lines, which
    // say the link is lost and what to do.
    void a_refused_poll_is_no_lost_link_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<Spoilt>("spoilt");
        QTest::addColumn<QString>("line_starts");
        QTest::addColumn<bool>("then_no_link");
        const Request silent{0, -1};
        const Spoilt refusal = Spoilt::Refused, wrong_count = Spoilt::WrongCount;
        QTest::newRow("4AI 0-10 V values refused") << UID_4AI_10V << Request{FC_INPUT, 0} << refusal
                                                   << "The module refused the read of the channel values" << false;
        QTest::newRow("Qor Vek1 status inputs refused")
            << 13 << Request{FC_DISCRETE, 0} << refusal << "The module refused the read of the sensor status inputs"
            << false;
        QTest::newRow("24DO output states refused")
            << 4 << Request{FC_COILS, 0} << refusal << "The module refused the read of the output states" << false;
        QTest::newRow("24DI/24DO input states refused")
            << 1 << Request{FC_DISCRETE, 0} << refusal << "The module refused the read of the input states" << false;
        QTest::newRow("4AI 4-20 mA values answered with the wrong count")
            << UID_4AI_20MA << Request{FC_INPUT, 0} << wrong_count
            << "The module's answer to the read of the channel values is not valid" << false;
        QTest::newRow("24DI/24DO input states answered with the wrong count")
            << 1 << Request{FC_DISCRETE, 0} << wrong_count
            << "The module's answer to the read of the input states (inputs 10001-10024) is not valid" << false;
        QTest::newRow("Qor Vek1 status inputs answered with the wrong count")
            << 13 << Request{FC_DISCRETE, 0} << wrong_count
            << "The module's answer to the read of the sensor status inputs is not valid" << false;
        QTest::newRow("4AI 0-10 V silent") << UID_4AI_10V << silent << refusal << "Communication lost" << false;
        QTest::newRow("Qor Vek1 silent") << 13 << silent << refusal
                                         << "Communication lost: The sensor module does not answer." << false;
        QTest::newRow("4AI 0-10 V values refused, then a scan finds no link")
            << UID_4AI_10V << Request{FC_INPUT, 0} << refusal << "The module refused the read of the channel values"
            << true;
        QTest::newRow("24DO output states refused, then a scan finds no link")
            << 4 << Request{FC_COILS, 0} << refusal << "The module refused the read of the output states" << true;
        QTest::newRow("24DI/24DO input states answered with the wrong count, then a scan finds no link")
            << 1 << Request{FC_DISCRETE, 0} << wrong_count
            << "The module's answer to the read of the input states (inputs 10001-10024) is not valid" << true;
        QTest::newRow("4AI 0-10 V silent, then a scan finds no link")
            << UID_4AI_10V << silent << refusal << "Communication lost" << true;
    }
    void a_refused_poll_is_no_lost_link()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(Spoilt, spoilt);
        QFETCH(QString, line_starts);
        QFETCH(bool, then_no_link);
        const bool goes_silent = refused.address < 0;
        auto run = open_run(uid, 0, {0, -1}, [refused, spoilt](LoopbackDevice &dev) {
            if (refused.address >= 0)
                spoil_reads(dev, refused, spoilt);
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        if (goes_silent) {
            QTRY_VERIFY_WITH_TIMEOUT(run->log.total() > 2, 8000);
            run->rig->device.set_silent(true);
        }
        // Offline as for any failed poll.
        QTRY_VERIFY_WITH_TIMEOUT(run->lost->count() > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 10000);
        QVERIFY(run->panel->comm_down());
        const QString line = link_line(*run);
        QVERIFY2(line.startsWith(line_starts), qPrintable(line));
        const QString info = w.device_info_label->text();
        if (goes_silent) {
            QVERIFY2(info.startsWith(QStringLiteral("Link lost")) && info.contains(QStringLiteral("Press F5 or Reconnect")),
                     qPrintable(info));
        } else {
            QVERIFY2(line.contains(spoilt_detail(spoilt)), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("Communication lost")), qPrintable(line));
            QVERIFY2(!info.contains(QStringLiteral("Link lost")) && !info.contains(QStringLiteral("F5")),
                     qPrintable(info));
            QVERIFY2(info.contains(spoilt_info(spoilt)), qPrintable(info));
            QVERIFY(run->panel->link_state() ==
                    (spoilt == Spoilt::Refused ? LinkState::Refused : LinkState::InvalidAnswer));
        }
        if (!then_no_link)
            return;

        run->rig->device.stop();
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(w.detected_module_label->text(), link_state_words(LinkState::Lost).title);
        QCOMPARE(w.stack->currentWidget(), w.welcome_page);
        // The page gives the lost link's words too, not what the ended
        // link itself knows ("Not connected").
        QVERIFY2(w.welcome_page->text().contains(link_state_words(LinkState::Lost).text) &&
                     !w.welcome_page->text().contains(QStringLiteral("Not connected")),
                 qPrintable(w.welcome_page->text()));
        // Neither line still says the module answers.
        const QString line_after = link_line(*run);
        const QString info_after = w.device_info_label->text();
        QVERIFY2(!line_after.contains(QStringLiteral("refused")) && !line_after.contains(QStringLiteral("not valid")),
                 qPrintable(line_after));
        QVERIFY2(!info_after.contains(QStringLiteral("refused")) && !info_after.contains(QStringLiteral("answers")),
                 qPrintable(info_after));
        QVERIFY2(line_after.startsWith(QStringLiteral("Communication lost")), qPrintable(line_after));
        QVERIFY(!w.refresh_btn->isHidden());
        if (goes_silent) {
            // Already the lost link's lines, kept.
            QVERIFY2(info_after.startsWith(QStringLiteral("Link lost")) &&
                         info_after.contains(QStringLiteral("Press F5 or Reconnect")),
                     qPrintable(info_after));
        } else {
            QVERIFY2(line_after.startsWith(
                         QStringLiteral("Communication lost: %1").arg(link_state_words(LinkState::Lost).text)),
                     qPrintable(line_after));
            QVERIFY2(info_after.startsWith(w._conn_desc) &&
                         info_after.contains(link_state_words(LinkState::Lost).title),
                     qPrintable(info_after));
        }
    }

    // The note of a refused block lasts as long as the refusal: a full
    // answer to the block's next read ends it (the line is the plain
    // link-good one again when no note is left), a newer short answer to
    // the same read takes its place (only the newer is listed), and a
    // block refused again after it answered is named again. `kept`: a
    // second block the stand-in refuses all along, whose note stays.
    void a_note_ends_with_its_refusal_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("block");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Reread>("how");
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<Request>("kept");
        const Request none{0, -1};
        const QString alarms = QStringLiteral("alarm configuration");
        const QString delays = QStringLiteral("relay delays (registers 40401-40424)");
        const QString type = QStringLiteral("sensor type (HR 40001)");
        QTest::newRow("4AI 0-10 V alarms refused, then answered")
            << UID_4AI_10V << Request{FC_HOLDING, 700} << alarms << Reread::AlarmConfig << QList<Answer>{Answer::Full}
            << none;
        QTest::newRow("4AI 0-10 V alarms refused, short, then answered")
            << UID_4AI_10V << Request{FC_HOLDING, 700} << alarms << Reread::AlarmConfig
            << QList<Answer>{Answer::Short, Answer::Full} << none;
        QTest::newRow("4AI 0-10 V alarms answered, the offsets still refused")
            << UID_4AI_10V << Request{FC_HOLDING, 700} << alarms << Reread::AlarmConfig
            << QList<Answer>{Answer::Short, Answer::Full} << Request{FC_HOLDING, 600};
        QTest::newRow("24DO relay delays refused, then answered")
            << 4 << Request{FC_HOLDING, 400} << delays << Reread::RelayDelays << QList<Answer>{Answer::Full} << none;
        QTest::newRow("24DO relay delays refused, short, then answered")
            << 4 << Request{FC_HOLDING, 400} << delays << Reread::RelayDelays
            << QList<Answer>{Answer::Short, Answer::Full} << none;
        QTest::newRow("8DO high-speed mode refused, then answered")
            << 8 << Request{FC_HOLDING, 500} << QStringLiteral("the mode of Y5 (register 40501)") << Reread::EveryPoll
            << QList<Answer>{Answer::Full} << none;
        QTest::newRow("sensor type refused, short, then answered")
            << 13 << Request{FC_HOLDING, 0} << type << Reread::EveryPoll << QList<Answer>{Answer::Short, Answer::Full}
            << none;
    }
    void a_note_ends_with_its_refusal()
    {
        QFETCH(int, uid);
        QFETCH(Request, block);
        QFETCH(QString, named);
        QFETCH(Reread, how);
        QFETCH(QList<Answer>, answers);
        QFETCH(Request, kept);
        auto answer = std::make_shared<std::atomic<Answer>>(Answer::Refused);
        auto run = open_run(uid, 0, {0, -1}, [answer, block, kept](LoopbackDevice &dev) {
            auto is = [](const Request &r, int function, int address) {
                return r.function == function && r.address == address;
            };
            dev.set_refusal([=](int function, int address) {
                const bool refused = is(block, function, address) && answer->load() == Answer::Refused;
                return refused || is(kept, function, address) ? 4 : 0;
            });
            LoopbackDevice *device = &dev;
            dev.set_request_count_hook([=](int function, int address, int) {
                device->set_short_reply(is(block, function, address) && answer->load() == Answer::Short);
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        const QString kept_named = QStringLiteral("channel offsets");
        const bool keeps_one = kept.address >= 0;
        const auto line = [&] { return link_line(*run); };
        const auto names_refused = [&] {
            return line().contains(named + QStringLiteral(" was refused"), Qt::CaseInsensitive);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(names_refused(), qPrintable(line()), 8000);
        if (keeps_one)
            QTRY_VERIFY2_WITH_TIMEOUT(line().contains(kept_named), qPrintable(line()), 8000);

        for (const Answer next : answers) {
            answer->store(next);
            reread(*run, how);
            if (next == Answer::Short) {
                // The short answer stands for the read now; the refusal
                // before it is no longer listed.
                QTRY_VERIFY2_WITH_TIMEOUT(line().contains(QStringLiteral("answered")) && !names_refused(),
                                          qPrintable(line()), 8000);
                QCOMPARE(line().count(named, Qt::CaseInsensitive), 1);
                continue;
            }
            // Answered in full: the note goes.
            QTRY_VERIFY2_WITH_TIMEOUT(!line().contains(named, Qt::CaseInsensitive), qPrintable(line()), 8000);
        }
        QVERIFY2(line().startsWith(QStringLiteral("Communication OK")), qPrintable(line()));
        if (keeps_one) {
            QVERIFY2(line().contains(kept_named), qPrintable(line()));
            QVERIFY(w._comm_banner->styleSheet().contains(WARN_COLOUR));
        } else {
            QVERIFY2(!line().contains(QStringLiteral("Communication OK:")), qPrintable(line()));
            QVERIFY(w._comm_banner->styleSheet().contains(OK_COLOUR));
            QVERIFY(w._comm_notes.isEmpty());
        }
        QVERIFY(w.refresh_btn->isHidden());
        QCOMPARE(run->lost->count(), 0);

        // Refused again in the same attachment: named again.
        answer->store(Answer::Refused);
        reread(*run, how);
        QTRY_VERIFY2_WITH_TIMEOUT(names_refused(), qPrintable(line()), 8000);
        QCOMPARE(line().count(named, Qt::CaseInsensitive), 1);
    }

    // The relay delays are one read of two blocks: when the block the
    // module turns down moves from one read to the next, the newer outcome
    // stands for the read, and the block that answers now is named no more.
    void a_read_of_two_blocks_is_one_note()
    {
        // The 24DO: its ON delays at HR 400, its OFF delays at HR 450.
        auto refused_block = std::make_shared<std::atomic_int>(400);
        auto run = open_run(4, 0, {0, -1}, [refused_block](LoopbackDevice &dev) {
            dev.set_refusal([refused_block](int function, int address) {
                return function == FC_HOLDING && address == refused_block->load() ? 4 : 0;
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        const auto line = [&] { return link_line(*run); };
        const QString on = QStringLiteral("relay delays (registers 40401-40424) was refused");
        const QString off = QStringLiteral("relay delays (registers 40451-40474) was refused");
        QTRY_VERIFY2_WITH_TIMEOUT(line().contains(on, Qt::CaseInsensitive), qPrintable(line()), 8000);
        refused_block->store(450);
        reread(*run, Reread::RelayDelays);
        QTRY_VERIFY2_WITH_TIMEOUT(line().contains(off, Qt::CaseInsensitive), qPrintable(line()), 8000);
        QVERIFY2(!line().contains(on, Qt::CaseInsensitive), qPrintable(line()));
        // Good reads repaint the line: one note of the read, the newer.
        const QString before = line();
        QVERIFY(good_reads_until(w, [&] { return line() != before; }));
        QVERIFY2(line().startsWith(QStringLiteral("Communication OK: ")), qPrintable(line()));
        QCOMPARE(line().count(QStringLiteral("relay delays"), Qt::CaseInsensitive), 1);
        QVERIFY2(line().contains(off, Qt::CaseInsensitive), qPrintable(line()));
        QCOMPARE(w._comm_notes.size(), 1);
        QCOMPARE(run->lost->count(), 0);
    }

    // A poll the module refuses, or answers with what cannot be used, takes
    // the panel offline under the module's answer, and its polls rest as in
    // any outage. Once the module answers that read again, the one
    // reconnect that takes the panel back (the automatic one where
    // "Reconnect automatically" is ticked, else the engineer's Reconnect)
    // brings its poll back, and that answer ends the refusal on both lines:
    // nothing of it stays under the good link.
    void a_refused_poll_ends_when_the_poll_answers_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<Spoilt>("spoilt");
        QTest::addColumn<QString>("line_starts");
        QTest::addColumn<bool>("keep");
        const Spoilt refusal = Spoilt::Refused, wrong_count = Spoilt::WrongCount;
        QTest::newRow("4AI 0-10 V values, Reconnect pressed")
            << UID_4AI_10V << Request{FC_INPUT, 0} << refusal << "The module refused the read of the channel values"
            << false;
        QTest::newRow("4AI 0-10 V values, reconnect automatically")
            << UID_4AI_10V << Request{FC_INPUT, 0} << refusal << "The module refused the read of the channel values"
            << true;
        QTest::newRow("24DO output states, reconnect automatically")
            << 4 << Request{FC_COILS, 0} << refusal << "The module refused the read of the output states" << true;
        QTest::newRow("4AI 4-20 mA values answered once with the wrong count, reconnect automatically")
            << UID_4AI_20MA << Request{FC_INPUT, 0} << wrong_count
            << "The module's answer to the read of the channel values is not valid" << true;
        QTest::newRow("24DI/24DO input states answered once with the wrong count, reconnect automatically")
            << 1 << Request{FC_DISCRETE, 0} << wrong_count
            << "The module's answer to the read of the input states (inputs 10001-10024) is not valid" << true;
        QTest::newRow("24DI/24DO input states answered once with the wrong count, Reconnect pressed")
            << 1 << Request{FC_DISCRETE, 0} << wrong_count
            << "The module's answer to the read of the input states (inputs 10001-10024) is not valid" << false;
    }
    void a_refused_poll_ends_when_the_poll_answers()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(Spoilt, spoilt);
        QFETCH(QString, line_starts);
        QFETCH(bool, keep);
        auto refusing = std::make_shared<std::atomic_bool>(false);
        auto run = open_run(uid, 0, {0, -1},
                            [refusing, refused, spoilt](LoopbackDevice &dev) { spoil_reads(dev, refused, spoilt, refusing); });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        if (keep) {
            UserPrefs prefs = connection_prefs(params_for(run->rig->device), 9);
            prefs[prefkey::k(prefkey::keep_panel_connected())] = true;
            w._last_conn_prefs = prefs;
        }
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(refused) >= 2, 8000);
        const int attempts = w._refresh_attempts;
        refusing->store(true);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && run->panel->comm_down(), 10000);
        QVERIFY2(link_line(*run).startsWith(line_starts), qPrintable(link_line(*run)));
        QVERIFY2(link_line(*run).contains(spoilt_detail(spoilt)), qPrintable(link_line(*run)));
        QVERIFY2(w.device_info_label->text().contains(spoilt_info(spoilt)),
                 qPrintable(w.device_info_label->text()));
        QVERIFY2(!w.device_info_label->text().contains(QStringLiteral("Link lost")),
                 qPrintable(w.device_info_label->text()));

        refusing->store(false);
        if (!keep) {
            QVERIFY(!w.refresh_btn->isHidden());
            w.refresh_btn->click();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !run->panel->comm_down() && !w._reconnect_running(),
                                  qPrintable(link_line(*run)), 15000);
        // The poll answers again, and the lines stay those of a good link.
        const int reads = run->log.reads_of(refused);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(refused) >= reads + 2, 8000);
        const QString line = link_line(*run);
        QVERIFY2(line.startsWith(QStringLiteral("Communication OK")) && !line.contains(QStringLiteral("refused")) &&
                     !line.contains(QStringLiteral("not valid")),
                 qPrintable(line));
        QVERIFY(w._comm_banner->styleSheet().contains(OK_COLOUR));
        QVERIFY(w.refresh_btn->isHidden());
        const QString info = w.device_info_label->text();
        QVERIFY2(!info.contains(QStringLiteral("refused")) && !info.contains(QStringLiteral("not valid")) &&
                     info.contains(QStringLiteral("Loopback module")),
                 qPrintable(info));
        QVERIFY(!w._comm_lost_state);
        QVERIFY(!w._auto_refresh_timer->isActive());
        // One reconnect brought it back, and none follows.
        QCOMPARE(w._refresh_attempts, attempts + 1);
    }

    // The line follows the wire without anything calling the link good: a
    // request that goes unanswered (the panel's polls resting, so that
    // silence is the only one) turns "Communication OK" into the waiting
    // line at its time-out, and the next answer turns it back. With the
    // test station taken after that silence (it polls nothing), the
    // station's own asked read brings the module's answer to the line.
    // `take`: what is taken after the silence ("" nothing, "F12").
    void the_line_follows_a_silence_data()
    {
        QTest::addColumn<QString>("take");
        QTest::newRow("an unanswered read, nothing taken") << QString();
        QTest::newRow("the test station taken after one silence") << QStringLiteral("F12");
    }
    void the_line_follows_a_silence()
    {
        QFETCH(QString, take);
        auto silent = std::make_shared<std::atomic_bool>(false);
        LoopbackDevice *device = nullptr;
        auto run = open_run(UID_4AI_10V, 0, {0, -1}, [&device, silent](LoopbackDevice &dev) {
            device = &dev;
            // The one read at IR 999 goes unanswered while `silent` holds.
            LoopbackDevice *d = &dev;
            dev.set_request_count_hook([d, silent](int function, int address, int) {
                d->set_silent(silent->load() && function == FC_INPUT && address == 999);
            });
        });
        QVERIFY(run && device);
        MainWindow &w = *run->rig->window;
        w._auto_reconnect_delay_ms = 60000;
        QTRY_VERIFY_WITH_TIMEOUT(link_line(*run).startsWith(QStringLiteral("Communication OK")), 8000);
        run->panel->stop_polling();
        auto *status = dynamic_cast<PanelStatusBase *>(run->panel);
        QVERIFY(status);
        QTRY_VERIFY_WITH_TIMEOUT(!status->poll_in_flight(), 5000);
        QTest::qWait(100);
        QVERIFY2(link_line(*run).startsWith(QStringLiteral("Communication OK")), qPrintable(link_line(*run)));
        silent->store(true);
        const ModbusClientPtr client = w.client();
        // A worker's request, not the window's: its thread reports the
        // silence as it is judged.
        QElapsedTimer since_timeout;
        std::atomic_bool done{false};
        bool timed_out = false;
        std::thread worker([&] {
            timed_out = client->read_input_registers(999, 1, UNIT).is_timeout();
            since_timeout.start();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        worker.join();
        QVERIFY(timed_out);
        QTRY_VERIFY_WITH_TIMEOUT(link_line(*run).startsWith(QStringLiteral("Waiting for the module")), 3000);
        const qint64 late_ms = since_timeout.elapsed();
        QVERIFY2(late_ms < 500, qPrintable(QStringLiteral("the line waited %1 ms after the time-out").arg(late_ms)));
        QVERIFY(!w._comm_lost_state);
        silent->store(false);
        if (take.isEmpty()) {
            // Nothing answered yet: the line keeps waiting, then an answer
            // of the link ends it.
            QTest::qWait(300);
            QVERIFY2(link_line(*run).startsWith(QStringLiteral("Waiting for the module")), qPrintable(link_line(*run)));
            std::thread answered([&] { client->read_input_registers(0, 1, UNIT); });
            answered.join();
            QTRY_VERIFY2_WITH_TIMEOUT(link_line(*run).startsWith(QStringLiteral("Communication OK")),
                                      qPrintable(link_line(*run)), 3000);
            return;
        }
        const int before = run->log.total();
        Q_EMIT w.f12_shortcut->activated();
        QVERIFY(orlune::test::wait_for_take_end(w));
        auto *station = qobject_cast<TestStationPanel *>(w._active_panel.data());
        QVERIFY(station);
        // Nobody presses anything: the station's one asked read draws the
        // module's answer, and the line and the station follow it.
        QTRY_VERIFY2_WITH_TIMEOUT(link_line(*run).startsWith(QStringLiteral("Communication OK")),
                                  qPrintable(link_line(*run)), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(station->status_label->text().startsWith(QStringLiteral("Online")),
                                  qPrintable(station->status_label->text()), 5000);
        const QVector<Request> sent = run->log.since(before);
        QVERIFY2(!sent.isEmpty(), "the station asked the module");
        QVERIFY(!w._comm_lost_state);
        // Once is enough: the station polls nothing after it.
        const int asked = run->log.total();
        QTest::qWait(500);
        QCOMPARE(run->log.total(), asked);
    }

    // A gateway that never answers the last scaler block of the meter's
    // cycle: the cycle gives that block its defaults and its other
    // requests are answered, so the line stays "Communication OK" cycle
    // after cycle, the meter's values live.
    void a_silence_the_cycle_passes_over_keeps_the_line()
    {
        constexpr int UID_METER = 12;
        // The instantaneous values' scalers (IR 30161), the cycle's last read.
        constexpr int INSTANT_SCALERS = 160;
        auto met = std::make_shared<std::atomic_int>(0);
        auto run = open_run(UID_METER, 0, {0, -1}, [met](LoopbackDevice &dev) {
            LoopbackDevice *d = &dev;
            dev.set_request_count_hook([d, met](int function, int address, int) {
                const bool silent = function == FC_INPUT && address == INSTANT_SCALERS;
                d->set_silent(silent);
                if (silent)
                    ++*met;
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        w._client->set_timeout_s(0.2);
        QTRY_VERIFY_WITH_TIMEOUT(met->load() >= 2, 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(link_line(*run).startsWith(QStringLiteral("Communication OK")),
                                  qPrintable(link_line(*run)), 8000);
        const int from = met->load();
        // Watched closely over several cycles, each ending in that silence.
        while (met->load() < from + 4) {
            QVERIFY2(link_line(*run).startsWith(QStringLiteral("Communication OK")), qPrintable(link_line(*run)));
            QVERIFY(!run->panel->comm_down());
            QTest::qWait(5);
        }
        QCOMPARE(run->lost->count(), 0);
        QVERIFY(!w._comm_lost_state);
    }

    // An output panel the host attaches again over the link and unit it
    // holds while an outage stands (no detach between): its buttons keep
    // the last states read, taking no clicks, as the outage keeps them,
    // until the module answers; then they take clicks again.
    void an_output_panel_taken_again_in_an_outage_keeps_its_buttons_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("8DO") << 8;
        QTest::newRow("24DO") << 4;
        QTest::newRow("24DI/24DO") << 1;
    }
    void an_output_panel_taken_again_in_an_outage_keeps_its_buttons()
    {
        QFETCH(int, uid);
        auto run = open_run(uid, 0, {0, -1}, [](LoopbackDevice &dev) { dev.set_coils(0, {true, false, true}); });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        w._auto_reconnect_delay_ms = 60000;
        const auto checkable = [&] {
            QList<QPushButton *> out;
            for (QPushButton *b : run->panel->findChildren<QPushButton *>())
                if (b->isCheckable())
                    out.append(b);
            return out;
        };
        const auto checked = [&] {
            QList<int> on;
            const QList<QPushButton *> buttons = checkable();
            for (int i = 0; i < buttons.size(); ++i)
                if (buttons[i]->isChecked())
                    on.append(i);
            return on;
        };
        QTRY_VERIFY_WITH_TIMEOUT(checked().size() == 2, 8000);
        const QList<int> read = checked();
        run->rig->device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && run->panel->comm_down(), 10000);
        QCOMPARE(checked(), read);
        // The outage's look: the output buttons take no clicks.
        QList<QPushButton *> outputs;
        for (QPushButton *b : checkable())
            if (!b->isEnabled())
                outputs.append(b);
        QVERIFY(outputs.size() >= 3);
        // Taken again over the very link it holds, as the host's attach does.
        run->panel->attach_client(w.client(), UNIT, w.current_mode, 100);
        QCoreApplication::processEvents();
        QCOMPARE(checked(), read);
        for (QPushButton *b : std::as_const(outputs))
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        // The module answers again: the buttons take clicks.
        run->rig->device.set_silent(false);
        w._on_refresh_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state && !run->panel->comm_down(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(outputs.first()->isEnabled(), 8000);
        QCOMPARE(checked(), read);
    }

    // A calibration written, then a Scan that takes the module anew: the
    // take's note that what was read or entered is cleared stands beside
    // the write's outcome, never in its place, also once the new module's
    // values are shown.
    void a_calibration_written_stays_told_beside_a_scan()
    {
        auto run = open_run(UID_4AI_10V, 0, {0, -1});
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        auto *p = dynamic_cast<analog_input_panel *>(run->panel);
        QVERIFY(p);
        p->_open_config_dialog();
        const QPointer<CalibrationConfigDialog> d = p->_calibration_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(!d->_offset_edits.isEmpty() && !d->_offset_edits.first()->text().isEmpty() &&
                                     !d->_gain_edits.first()->text().isEmpty(),
                                 8000);
        const QString written = QStringLiteral("Calibration written to the module.");
        QCOMPARE(d->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
        QTRY_VERIFY2_WITH_TIMEOUT(d->_status_lbl->text().contains(written), qPrintable(d->_status_lbl->text()), 8000);
        // The window goes on while the scan's reads are out: the module's
        // holding blocks (what the dialog shows anew) wait at the module
        // until the note has been looked at beside the outcome.
        const auto seen = std::make_shared<std::atomic<bool>>(false);
        run->rig->device.set_request_hook([seen](int function, int) {
            for (int waited = 0; function == 3 && !seen->load() && waited < 5000; ++waited)
                QThread::msleep(1);
        });
        QString beside;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (d && !seen->load() && d->_status_lbl->text().contains(QStringLiteral("is cleared"))) {
                beside = d->_status_lbl->text();
                seen->store(true);
            }
        });
        look.start();
        w.scan_modules();
        QVERIFY(d);
        QTRY_VERIFY2_WITH_TIMEOUT(seen->load(), qPrintable(d->_status_lbl->text()), 5000);
        look.stop();
        QVERIFY2(beside.contains(written), qPrintable(beside));
        // The new module's values come: the note goes, the outcome stays.
        QTRY_VERIFY2_WITH_TIMEOUT(!d->_status_lbl->text().contains(QStringLiteral("is cleared")),
                                  qPrintable(d->_status_lbl->text()), 8000);
        QVERIFY2(d->_status_lbl->text().contains(written), qPrintable(d->_status_lbl->text()));
        d->reject();
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsLinkLine)
#include "test_refused_reads_link_line.moc"
