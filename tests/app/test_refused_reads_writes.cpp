// A write the module turns down, in the running main window against the
// module's stand-in image with "Reconnect automatically" ticked, while it
// answers every poll: the outcome is that write's. Where the module's panel
// goes offline at such a write (an output switch, a set-point, the counting
// inputs' mode and pulses per revolution), the window re-opens the link and
// the panel comes back, every time, also for a second refusal soon after the
// first; no line says a read was refused or names the poll, and the panel's
// state is a refused write, never a refused poll. A calibration's gains
// turned down name the offsets that went in before them.

#include "refused_read_dialogs.h"
#include "refused_read_rig.h"
#include "recorded_boxes.h"
#include "worker_drain.h"

#include "panels/analog_out/ao_common_panel.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/link_words.h"
#include "panels/common/output_module_panel.h"
#include "panels/digital/panel_24do.h"
#include "panels/uio/panel_uio444.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {

constexpr int FC_COILS = 1, FC_DISCRETE = 2, FC_INPUT = 4;
constexpr int FC_WRITE_COIL = 5, FC_WRITE_REGISTER = 6;

using Press = std::function<void(Run &)>;

// What the window and the panel said while the row ran, sampled often
// enough to see every line a state leaves up for a poll or two.
class Said : public QObject {
public:
    Said(MainWindow &w, HostPanel &panel) : _w(w), _panel(panel)
    {
        connect(&_timer, &QTimer::timeout, this, [this] { sample(); });
        _timer.start(20);
    }
    void sample()
    {
        for (const QString &line : {_w.device_info_label->text(), _w._comm_status_label->text()})
            if (!lines.contains(line))
                lines.append(line);
        const LinkState s = _panel.link_state();
        if (!states.contains(s))
            states.append(s);
    }
    QStringList lines;
    QList<LinkState> states;

private:
    MainWindow &_w;
    HostPanel &_panel;
    QTimer _timer;
};

Press click_output(int index)
{
    return [index](Run &run) {
        auto *p = dynamic_cast<Do24Panel *>(run.panel);
        QVERIFY(p);
        QVERIFY(p->buttons.value(index) && p->buttons[index]->isEnabled());
        p->buttons[index]->click();
    };
}

// A click on output `index` of any output module's page.
Press click_any_output(int index)
{
    return [index](Run &run) {
        auto *p = dynamic_cast<OutputModulePanel<DigitalPanelBase> *>(run.panel);
        QVERIFY(p);
        QVERIFY(p->buttons.value(index) && p->buttons[index]->isEnabled());
        p->buttons[index]->click();
    };
}

// How the stand-in spoils its answer to every output switch (FC 5); every
// other request is answered as the image holds it.
enum class SwitchAnswer {
    OtherTransaction,  // the switch is done, its answer carries another transaction id
    None,              // nothing comes back
};

Press write_setpoint(int channel, const QString &value)
{
    return [channel, value](Run &run) {
        auto *p = dynamic_cast<AnalogOutputPanel *>(run.panel);
        QVERIFY(p);
        AoChannelWidgets &row = p->ao_widgets[channel];
        row.setpoint_edit->setText(value);
        p->_on_write_click(channel, row.setpoint_edit);
    };
}

Press write_mode(int input, int mode)
{
    return [input, mode](Run &run) {
        auto *p = dynamic_cast<digital_input_panel *>(run.panel);
        QVERIFY(p);
        QVERIFY(p->request_di_mode_write(input, mode));
    };
}

Press write_ppr(int input, int ppr)
{
    return [input, ppr](Run &run) {
        auto *p = dynamic_cast<digital_input_panel *>(run.panel);
        QVERIFY(p);
        QVERIFY(p->request_di_ppr_write(input, ppr));
    };
}

} // namespace

// How the stand-in spoils the analog outputs' poll (the set-points' read,
// FC 3 from 0) from the start.
enum class PollAnswer {
    Refused,   // exception 4
    TooLong,   // a register more than asked
    None,      // nothing comes back, to any request
    // Nothing comes back, and the Write is pressed while the window
    // re-opens the link (the module still silent to its probe).
    NoneDuringReconnect,
};

Q_DECLARE_METATYPE(Press)
Q_DECLARE_METATYPE(SwitchAnswer)
Q_DECLARE_METATYPE(PollAnswer)
Q_DECLARE_METATYPE(orlune::LinkState)

class TestRefusedReadsWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_refused_write_is_the_write_s_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("write");   // the write the stand-in turns down
        QTest::addColumn<Request>("values");  // a read of the panel's poll
        QTest::addColumn<Press>("press");
        QTest::newRow("24DO output 1 switched") << 4 << Request{FC_WRITE_COIL, 0} << Request{FC_COILS, 0}
                                                << click_output(0);
        QTest::newRow("2AO set-point of output 1") << 11 << Request{FC_WRITE_REGISTER, 0} << Request{3, 0}
                                                   << write_setpoint(0, QStringLiteral("100"));
        QTest::newRow("4DI/4DO mode of input 1") << 6 << Request{FC_WRITE_REGISTER, 800}
                                                 << Request{FC_DISCRETE, 0} << write_mode(1, 1);
        QTest::newRow("universal pulses per revolution of input 1")
            << 18 << Request{FC_WRITE_REGISTER, 810} << Request{FC_INPUT, 0} << write_ppr(1, 500);
    }
    void a_refused_write_is_the_write_s()
    {
        QFETCH(int, uid);
        QFETCH(Request, write);
        QFETCH(Request, values);
        QFETCH(Press, press);
        // A write's own box (where the panel raises one) is recorded, not shown.
        RecordedBoxes boxes;
        // Exception 3: a value the module does not take, the common case.
        auto run = open_run(uid, 0, {0, -1}, [write](LoopbackDevice &dev) {
            dev.set_refusal([write](int function, int address) {
                return function == write.function && address == write.address ? 3 : 0;
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        keep_connected(w, run->rig->device, UNIT, 250);
        HostPanel *panel = run->panel;
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(values) >= 2, 8000);
        Said said(w, *panel);

        // Twice, the second soon after the panel came back from the first:
        // well inside the time in which a refused poll would be kept.
        for (int round = 1; round <= 2; ++round) {
            const int sent = run->log.reads_of(write);
            const int attempts = w._refresh_attempts;
            press(*run);
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(write) > sent, 5000);
            // Each of these panels goes offline at it, in the words of a
            // write turned down; then the window's reconnect brings it back.
            QTRY_VERIFY2_WITH_TIMEOUT(panel->comm_down() && w._comm_lost_state,
                                      qPrintable(w.device_info_label->text()), 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(panel->link_state() == LinkState::WriteRefused || w._refresh_attempts > attempts,
                                      qPrintable(w.device_info_label->text()), 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(w._refresh_attempts > attempts, qPrintable(w.device_info_label->text()), 15000);
            QTRY_VERIFY2_WITH_TIMEOUT(!panel->comm_down() && !w._comm_lost_state && !w._reconnect_running(),
                                      qPrintable(QStringLiteral("round %1: %2 | %3")
                                                     .arg(round)
                                                     .arg(w.device_info_label->text(), w._comm_status_label->text())),
                                      20000);
            const int reads = run->log.reads_of(values);
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(values) >= reads + 2, 8000);
            QVERIFY(!w._refusal_kept);
            QCOMPARE(panel->link_state(), LinkState::Good);
        }
        said.sample();
        // Every poll was answered: nothing said otherwise, nor that a read
        // was refused.
        for (const QString &line : std::as_const(said.lines)) {
            QVERIFY2(!line.contains(QStringLiteral("panel polls")), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("Read refused")) && !line.contains(QStringLiteral("read was refused")),
                     qPrintable(line));
        }
        QVERIFY(!said.states.contains(LinkState::Refused));
        QVERIFY(!said.states.contains(LinkState::InvalidAnswer));
        QVERIFY(said.states.contains(LinkState::WriteRefused));
        // While the panel was offline, the window said it was a write.
        const bool named = std::any_of(said.lines.cbegin(), said.lines.cend(), [](const QString &line) {
            return line.contains(QStringLiteral("turned down a write"));
        });
        QVERIFY2(named, qPrintable(said.lines.join(QStringLiteral(" || "))));
    }

    // An output switch whose answer is not valid, or that draws none, is
    // told in that switch's words every time, in a box that outlives the
    // poll answered after it: the module may have taken it. The panel comes
    // back each time.
    void a_switch_without_a_valid_answer_is_told_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<SwitchAnswer>("answer");
        QTest::addColumn<QString>("named");  // a piece of the box's text that names what came back
        QTest::newRow("2DO, answered under another transaction")
            << 15 << SwitchAnswer::OtherTransaction << QStringLiteral("Reply for transaction");
        QTest::newRow("2DO, unanswered") << 15 << SwitchAnswer::None << QStringLiteral("did not answer");
        QTest::newRow("8DO, answered under another transaction")
            << 8 << SwitchAnswer::OtherTransaction << QStringLiteral("Reply for transaction");
        QTest::newRow("8DO, unanswered") << 8 << SwitchAnswer::None << QStringLiteral("did not answer");
    }
    void a_switch_without_a_valid_answer_is_told()
    {
        QFETCH(int, uid);
        QFETCH(SwitchAnswer, answer);
        QFETCH(QString, named);
        RecordedBoxes boxes;
        auto run = open_run(uid, 0, {0, -1}, [answer](LoopbackDevice &dev) {
            LoopbackDevice *device = &dev;
            dev.set_request_count_hook([device, answer](int function, int, int) {
                const bool spoilt = function == FC_WRITE_COIL;
                if (answer == SwitchAnswer::OtherTransaction)
                    device->set_reply_transaction_shift(spoilt ? 7 : 0);
                else
                    device->set_silent(spoilt);
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        keep_connected(w, run->rig->device, UNIT, 250);
        HostPanel *panel = run->panel;
        const Request coils{FC_COILS, 0};
        const Request write{FC_WRITE_COIL, 0};
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(coils) >= 2, 8000);
        const Press press = click_any_output(0);
        auto told = [&boxes] {
            QStringList texts;
            for (const BoxRequest &b : std::as_const(boxes.seen))
                if (b.text.contains(QStringLiteral("output 1")))
                    texts.append(b.text);
            return texts;
        };
        for (int round = 1; round <= 2; ++round) {
            const int sent = run->log.reads_of(write);
            QTRY_VERIFY2_WITH_TIMEOUT(!panel->comm_down() && panel->link_state() == LinkState::Good,
                                      qPrintable(w.device_info_label->text()), 20000);
            press(*run);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(write) > sent, 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(told().size() == round, qPrintable(told().join(QStringLiteral(" || "))), 8000);
            const QString text = told().last();
            QVERIFY2(text.contains(named), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("may have taken it")), qPrintable(text));
            // Back, and polled again: the box still stands for that switch.
            QTRY_VERIFY2_WITH_TIMEOUT(!panel->comm_down() && !w._comm_lost_state && !w._reconnect_running(),
                                      qPrintable(QStringLiteral("round %1: %2 | %3")
                                                     .arg(round)
                                                     .arg(w.device_info_label->text(), w._comm_status_label->text())),
                                      20000);
            const int reads = run->log.reads_of(coils);
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(coils) >= reads + 2, 8000);
            QCOMPARE(told().size(), round);
            QCOMPARE(panel->link_state(), LinkState::Good);
        }
    }

    // A set-point Write pressed while the panel is offline sends nothing,
    // and its box says so as that write's, once: the set-point was not
    // written and nothing was sent, then why (the state the poll's answer
    // put the panel in, or the reconnect under way) and what to do, in the
    // words that stand beside a write's own outcome.
    void a_set_point_write_while_offline_says_it_was_not_written_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<PollAnswer>("poll");
        QTest::addColumn<LinkState>("state");
        QTest::newRow("2AO, its poll refused") << 11 << PollAnswer::Refused << LinkState::Refused;
        QTest::newRow("4AO, its poll answered with a register too many")
            << 23 << PollAnswer::TooLong << LinkState::InvalidAnswer;
        QTest::newRow("2AO, the module silent") << 11 << PollAnswer::None << LinkState::Lost;
        QTest::newRow("2AO, the module silent, during the reconnect")
            << 11 << PollAnswer::NoneDuringReconnect << LinkState::Reopening;
        QTest::newRow("4AO, the module silent, during the reconnect")
            << 23 << PollAnswer::NoneDuringReconnect << LinkState::Reopening;
    }
    void a_set_point_write_while_offline_says_it_was_not_written()
    {
        QFETCH(int, uid);
        QFETCH(PollAnswer, poll);
        QFETCH(LinkState, state);
        auto run = open_run(uid, 0, {0, -1}, [poll](LoopbackDevice &dev) {
            LoopbackDevice *device = &dev;
            dev.set_refusal([poll](int function, int address) {
                return poll == PollAnswer::Refused && function == 3 && address == 0 ? 4 : 0;
            });
            dev.set_request_count_hook([device, poll](int function, int address, int) {
                device->set_long_reply(poll == PollAnswer::TooLong && function == 3 && address == 0);
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        HostPanel *panel = run->panel;
        const bool reconnecting = poll == PollAnswer::NoneDuringReconnect;
        if (poll == PollAnswer::None || reconnecting) {
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({3, 0}) >= 1, 8000);
            run->rig->device.set_silent(true);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(panel->comm_down() && panel->link_state() == (reconnecting ? LinkState::Lost : state),
                                  qPrintable(w.device_info_label->text()), 15000);
        // The window re-opens nothing meanwhile: the state stays what it is.
        w._auto_refresh_timer->stop();
        QVERIFY(drain_worker(panel->worker(), 8000));
        if (reconnecting) {
            // Reconnect (F5): the new link's probe waits on the silent module.
            const int asked = run->rig->device.request_count();
            w._on_refresh_clicked();
            QTRY_VERIFY_WITH_TIMEOUT(run->rig->device.request_count() > asked, 8000);
            QVERIFY(w._refresh_busy);
        }
        RecordedBoxes boxes;
        const int writes = run->log.of_function(FC_WRITE_REGISTER) + run->log.of_function(16);
        write_setpoint(0, QStringLiteral("100"))(*run);
        // During the reconnect the panel holds no worker: nothing could be
        // queued to one.
        if (QObject *worker = panel->worker())
            QVERIFY(drain_worker(worker, 8000));
        QCoreApplication::processEvents();
        QCOMPARE(run->log.of_function(FC_WRITE_REGISTER) + run->log.of_function(16), writes);
        QCOMPARE(boxes.seen.size(), 1);
        const BoxRequest &box = boxes.seen.first();
        QCOMPARE(box.title, QStringLiteral("Set-point not written"));
        QVERIFY2(box.text.startsWith(
                     QStringLiteral("The set-point of channel 1 was not written: nothing was sent to the module. ")),
                 qPrintable(box.text));
        // Said once that nothing was sent; why, in the words of the panel's
        // state now as they stand beside a write's outcome.
        QCOMPARE(box.text.count(QStringLiteral("nothing was sent"), Qt::CaseInsensitive), 1);
        QVERIFY2(box.text.endsWith(panel->link_words_for(state, panel, false, false, true).text), qPrintable(box.text));
        QCOMPARE(panel->link_state(), state);
        if (reconnecting)
            QVERIFY2(w._refresh_busy, "pressed while the window still re-opens the link");
    }

    // A calibration Write of channel 1 whose offsets the module takes and
    // whose gains it turns down: the dialog's line names the offsets that
    // went in before the gain (the module now holds the new offsets with
    // its old gains) and the gains not written, never that nothing went
    // in. Or (`alone`) the offsets written on their own, then the gains on
    // their own (the offset and gain dialogs' way): the gain write follows
    // no offsets of its own write, and its box says nothing went in before
    // it.
    void a_refused_calibration_gain_names_the_offsets_before_it_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("alone");
        QTest::newRow("4AI 4-20 mA") << 9 << false;
        QTest::newRow("4AI 0-10 V") << 10 << false;
        QTest::newRow("8AI 4-20 mA") << 19 << false;
        QTest::newRow("8AI V/I") << 24 << false;
        QTest::newRow("Qor 4-20 mA") << 26 << false;
        QTest::newRow("Qor 0-10 V") << 27 << false;
        QTest::newRow("2AI V/I") << 20 << false;
        QTest::newRow("universal I/O") << 18 << false;
        QTest::newRow("300 mA output's inputs") << 25 << false;
        QTest::newRow("4AI 4-20 mA, a gain write of its own") << 9 << true;
        QTest::newRow("8AI V/I, a gain write of its own") << 24 << true;
    }
    void a_refused_calibration_gain_names_the_offsets_before_it()
    {
        QFETCH(int, uid);
        QFETCH(bool, alone);
        RecordedBoxes boxes;
        auto gain_at = std::make_shared<std::atomic_int>(-1);
        // Every gain write to channel 1 refused (a value it does not take),
        // in one request or word by word.
        auto run = open_run(uid, 0, {0, -1}, [gain_at](LoopbackDevice &dev) {
            dev.set_refusal([gain_at](int function, int address) {
                return (function == FC_WRITE_REGISTER || function == 16) && address == gain_at->load() ? 3 : 0;
            });
        });
        QVERIFY(run);
        auto *p = dynamic_cast<analog_input_panel *>(run->panel);
        QVERIFY(p);
        const int offsets = cm::_panel_addr(*p, cm::REG_AI_OFFSET_START());
        const int gains = cm::_panel_addr(*p, cm::REG_AI_GAIN_START());
        QVERIFY(offsets >= 0 && gains >= 0);
        gain_at->store(gains);
        const auto offset_named = [offsets](int ch) {
            return QStringLiteral("offset of channel %1 (register %2)").arg(ch + 1).arg(40001 + offsets + ch);
        };
        QString said;
        if (alone) {
            // The panel reads both blocks as it takes the module.
            QTRY_VERIFY_WITH_TIMEOUT(p->current_offsets() && p->current_gains(), 8000);
            QList<int> module_offsets = *p->current_offsets();
            module_offsets[0] = 17;
            p->request_holding_write(module_offsets);
            p->request_gain_write(*p->current_gains());
            QTRY_VERIFY2_WITH_TIMEOUT(!boxes.seen.isEmpty(), "the gain write's box", 8000);
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            QCoreApplication::processEvents();
            QCOMPARE(boxes.seen.size(), 1);
            said = boxes.seen.first().text;
            QVERIFY2(said.contains(QStringLiteral("was refused")) &&
                         said.contains(QStringLiteral(" Nothing went in before it")),
                     qPrintable(said));
            QVERIFY2(!said.contains(QStringLiteral("offset")), qPrintable(said));
        } else {
            open_dialog(*run, Dialog::Offsets);
            const QPointer<CalibrationConfigDialog> d = p->_calibration_dialog;
            QVERIFY(d && d->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!d->_offset_edits.last()->text().isEmpty() &&
                                         !d->_gain_edits.last()->text().isEmpty(),
                                     8000);
            const int channels = int(d->_offset_edits.size());
            d->_offset_edits[0]->setText(QStringLiteral("17"));
            Q_EMIT d->_offset_edits[0]->textEdited(d->_offset_edits[0]->text());
            QCOMPARE(d->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
            QTRY_VERIFY2_WITH_TIMEOUT(d->_status_lbl->text().contains(QStringLiteral("went in before it")),
                                      qPrintable(d->_status_lbl->text()), 8000);
            said = d->_status_lbl->text();
            QVERIFY2(said.contains(QStringLiteral("was refused")), qPrintable(said));
            QVERIFY2(!said.contains(QStringLiteral("Nothing went in")), qPrintable(said));
            // Every offset of the block went in, channel 1's first: named
            // after the gain's refusal.
            const int at = said.indexOf(QStringLiteral("was refused"));
            QVERIFY2(said.indexOf(QStringLiteral("The ") + offset_named(0), at) > at, qPrintable(said));
            for (int ch = 1; ch < channels; ++ch)
                QVERIFY2(said.indexOf(offset_named(ch), at) > at, qPrintable(said));
            QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
            d->reject();
        }
        // The offsets went in as the text says.
        QCOMPARE(run->rig->device.holding(offsets, 1).value(0), quint16(17));
    }

    // A calibration Write (of every channel, or of one row) whose first
    // offset the module turns down: the offsets stop there, the gains behind
    // them still go out, and the dialog's line tells both: the offset's
    // refusal, then what the gains did after it, each gain named as the
    // offsets are ("The gain of channel 1 (registers ...), ... went in after
    // it."), or, turned down too, their own refusal after "Then".
    void a_refused_first_offset_tells_what_the_gains_did_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("all");             // Write all channels; else the Write of channel 1's row
        QTest::addColumn<bool>("gains_refused");   // the module turns the gains down too
        QTest::newRow("4AI 4-20 mA, Write all channels") << 9 << true << false;
        QTest::newRow("8AI 4-20 mA, Write all channels") << 19 << true << false;
        QTest::newRow("8AI V/I, Write all channels") << 24 << true << false;
        QTest::newRow("Qor 4-20 mA, Write all channels") << 26 << true << false;
        QTest::newRow("2AI V/I, Write all channels") << 20 << true << false;
        QTest::newRow("4AI 4-20 mA, a row's Write") << 9 << false << false;
        QTest::newRow("2AI V/I, a row's Write") << 20 << false << false;
        QTest::newRow("8AI V/I, Write all channels, the gains refused too") << 24 << true << true;
        QTest::newRow("Qor 4-20 mA, a row's Write, the gains refused too") << 26 << false << true;
    }
    void a_refused_first_offset_tells_what_the_gains_did()
    {
        QFETCH(int, uid);
        QFETCH(bool, all);
        QFETCH(bool, gains_refused);
        RecordedBoxes boxes;
        auto offset_at = std::make_shared<std::atomic_int>(-1);
        auto gains_from = std::make_shared<std::atomic_int>(-1);
        // Channel 1's offset refused (a value it does not take), in one
        // request or word by word, and where the row says so every gain
        // word too (a block of eight channels at most).
        auto run = open_run(uid, 0, {0, -1}, [offset_at, gains_from](LoopbackDevice &dev) {
            dev.set_refusal([offset_at, gains_from](int function, int address) {
                if (function != FC_WRITE_REGISTER && function != 16)
                    return 0;
                const int gains = gains_from->load();
                return address == offset_at->load() || (gains >= 0 && address >= gains && address < gains + 16) ? 3
                                                                                                                  : 0;
            });
        });
        QVERIFY(run);
        auto *p = dynamic_cast<analog_input_panel *>(run->panel);
        QVERIFY(p);
        const int offsets = cm::_panel_addr(*p, cm::REG_AI_OFFSET_START());
        const int gains = cm::_panel_addr(*p, cm::REG_AI_GAIN_START());
        QVERIFY(offsets >= 0 && gains >= 0);
        open_dialog(*run, Dialog::Offsets);
        const QPointer<CalibrationConfigDialog> d = p->_calibration_dialog;
        QVERIFY(d && d->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!d->_offset_edits.last()->text().isEmpty() &&
                                     !d->_gain_edits.last()->text().isEmpty(),
                                 8000);
        const int channels = int(d->_offset_edits.size());
        const QVector<quint16> gains_before = run->rig->device.holding(gains, 2 * channels);
        offset_at->store(offsets);
        if (gains_refused)
            gains_from->store(gains);
        const auto type = [](QLineEdit *edit, const QString &text) {
            edit->setText(text);
            Q_EMIT edit->textEdited(text);
        };
        type(d->_offset_edits[0], QStringLiteral("17"));
        for (int ch = 0; ch < (all ? channels : 1); ++ch)
            type(d->_gain_edits[ch], QStringLiteral("1.25"));
        QCOMPARE(all ? d->_write_clicked() : d->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
        const QString after = gains_refused ? QStringLiteral(" Then ") : QStringLiteral(" went in after it.");
        QTRY_VERIFY2_WITH_TIMEOUT(d && d->_status_lbl->text().contains(after), qPrintable(d->_status_lbl->text()),
                                  15000);
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QCoreApplication::processEvents();
        const QString said = d->_status_lbl->text();
        // The offset's refusal first, then the gains after it.
        const qsizetype refused = said.indexOf(QStringLiteral("was refused"));
        QVERIFY2(said.startsWith(QStringLiteral("Writing ")) && refused > 0 && said.indexOf(after) > refused,
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Nothing went in before it; the offset of channel 2 (register %1)")
                                   .arg(40001 + offsets + 1)),
                 qPrintable(said));
        if (gains_refused) {
            const qsizetype then = said.indexOf(after);
            QVERIFY2(said.indexOf(QStringLiteral("was refused"), then) > then, qPrintable(said));
            QCOMPARE(run->rig->device.holding(gains, 2 * channels), gains_before);
        } else {
            // Every gain of the block went in, named as the offsets are.
            const qsizetype first_gain = said.indexOf(QStringLiteral("The gain of channel 1 (registers %1-%2)")
                                                          .arg(40001 + gains)
                                                          .arg(40002 + gains));
            QVERIFY2(first_gain > refused, qPrintable(said));
            for (int ch = 1; ch < channels; ++ch)
                QVERIFY2(said.indexOf(QStringLiteral("the gain of channel %1 (registers %2-%3)")
                                          .arg(ch + 1)
                                          .arg(40001 + gains + 2 * ch)
                                          .arg(40002 + gains + 2 * ch),
                                      first_gain) > first_gain,
                         qPrintable(said));
            QVERIFY2(said.endsWith(after), qPrintable(said));
            QVERIFY(run->rig->device.holding(gains, 2) != gains_before.mid(0, 2));
        }
        QVERIFY(run->rig->device.holding(offsets, 1).value(0) != quint16(17));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        d->reject();
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsWrites)
#include "test_refused_reads_writes.moc"
