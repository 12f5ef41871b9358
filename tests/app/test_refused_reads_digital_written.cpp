// The delay dialogs after a write the module took: the read that follows
// shows what the module holds, also where that is not what was sent (the
// module changed it between the write and the read-back), and an untouched
// Write then sends the module's value, not the one typed before. A rescan
// with a delay dialog open reads the delays once. A write that goes in ends
// a refusal named before it; a write's answer goes with the write that went
// out to the module the panel holds, never with one refused for the lost
// link nor one left unanswered at a change of module; a write queued behind
// the poll whose silence is the outage sends nothing. Against each module's
// stand-in in the running main window.

#include "link_texts.h"
#include "writing_rows_digital.h"
#include "worker_drain.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;
using namespace orlune::test::refused::digital_writing;

Q_DECLARE_METATYPE(std::function<void(Run &)>)

namespace {

// How the stand-in answers the input mode dialog's write; every other
// request is answered as its image holds it.
enum class WriteAnswer {
    OtherTransaction,  // the write is done, its answer carries another transaction id
    None,              // nothing comes back
    Refused,           // exception 4
};

} // namespace

Q_DECLARE_METATYPE(WriteAnswer)

class TestRefusedReadsDigitalWritten : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_taken_write_shows_what_the_module_holds_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::addColumn<std::function<void(Run &)>>("open");
        QTest::newRow("8DO relay delays") << 8 << output_states() << open_relay_delays();
        QTest::newRow("2DO relay delays") << 15 << output_states() << open_relay_delays();
        QTest::newRow("24DO relay delays") << 4 << output_states() << open_relay_delays();
        QTest::newRow("12DI/12DO relay delays") << 5 << input_states() << open_relay_delays();
        QTest::newRow("24DI/24DO relay delays") << 1 << input_states() << open_relay_delays();
        QTest::newRow("universal alarm delays") << 18 << Request{FC_INPUT, 0} << open_alarm_delays();
    }
    void a_taken_write_shows_what_the_module_holds()
    {
        QFETCH(int, uid);
        QFETCH(Request, values);
        QFETCH(std::function<void(Run &)>, open);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(values) >= 1; }, 8000));
        LoopbackDevice &device = run->rig->device;
        RecordedBoxes boxes;
        open(*run);
        AlarmDelayDialog *d = delay_dialog(*run);
        QVERIFY(d);
        QLineEdit *on = d->_on_edits.value(0);
        QVERIFY(QTest::qWaitFor([&] { return d->field_known(on) && !on->text().isEmpty(); }, 8000));
        QVERIFY(on->text() != QStringLiteral("100"));

        // Row 1 written as 150 ON: the OFF register's write that follows is
        // held, and meanwhile the module puts 100 where 150 went.
        device.set_request_count_hook([&device](int function, int address, int) {
            if ((function == 6 || function == 16) && address == 400)
                device.hold_next_write(5000);
        });
        type_into(on, QStringLiteral("150"));
        const int reads = run->log.reads_of({FC_HOLDING, 400});
        d->_write_one_clicked(0);
        QVERIFY2(QTest::qWaitFor([&] { return device.write_held(); }, 8000), "the OFF delay's write arrives");
        device.set_request_count_hook({});
        // Released, the held write goes on; the change below reaches the
        // device before the panel can send its read-back.
        device.release_held_write();
        device.set_holding(400, {100});

        QVERIFY2(QTest::qWaitFor([&] { return run->log.reads_of({FC_HOLDING, 400}) > reads; }, 8000),
                 "the write is read back");
        QVERIFY2(QTest::qWaitFor([&] { return on->text() == QStringLiteral("100"); }, 8000),
                 qPrintable(QStringLiteral("the ON delay shows %1, not the module's 100").arg(on->text())));
        QVERIFY(d->field_known(on));
        QVERIFY(!d->_refusal_label->isVisible());

        // An untouched Write of the row sends what the module holds.
        const int writes = run->log.reads_of({6, 400}) + run->log.reads_of({16, 400});
        device.set_holding(400, {0});
        d->_write_one_clicked(0);
        QVERIFY(QTest::qWaitFor(
            [&] { return run->log.reads_of({6, 400}) + run->log.reads_of({16, 400}) > writes; }, 8000));
        QVERIFY(QTest::qWaitFor([&] { return device.holding(400, 1).value(0) == 100; }, 8000));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
    }

    // The panels that keep their delay dialog open across a detach: a
    // rescan is one change of module, and the delays are read once for it
    // (the panel's attach read, which fills the open dialog).
    void a_rescan_reads_the_delays_once_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::addColumn<std::function<void(Run &)>>("open");
        QTest::newRow("4DI/4DO relay delays") << 6 << input_states() << open_relay_delays();
        QTest::newRow("24DI/24DO relay delays") << 1 << input_states() << open_relay_delays();
        QTest::newRow("universal alarm delays") << 18 << Request{FC_INPUT, 0} << open_alarm_delays();
    }
    void a_rescan_reads_the_delays_once()
    {
        QFETCH(int, uid);
        QFETCH(Request, values);
        QFETCH(std::function<void(Run &)>, open);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(values) >= 1; }, 8000));
        RecordedBoxes boxes;
        open(*run);
        AlarmDelayDialog *d = delay_dialog(*run);
        QVERIFY(d);
        QVERIFY(QTest::qWaitFor([&] { return d->field_known(d->_on_edits.value(0)); }, 8000));
        settle(*run, values);

        const int on_reads = run->log.reads_of({FC_HOLDING, 400});
        const int off_reads = run->log.reads_of({FC_HOLDING, 450});
        run->rig->window->scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(*run->rig->window));
        QVERIFY2(run->rig->window->_active_panel.data() == run->panel, "the same panel takes the module");
        QVERIFY2(delay_dialog(*run) == d && d->isVisible(), "the dialog stays open");
        QVERIFY2(QTest::qWaitFor([&] { return d->field_known(d->_on_edits.value(0)); }, 8000),
                 "the dialog shows the delays again");
        // Long enough for a second read to have come: four more polls.
        settle(*run, values);
        settle(*run, values);
        QCOMPARE(run->log.reads_of({FC_HOLDING, 400}) - on_reads, 1);
        QCOMPARE(run->log.reads_of({FC_HOLDING, 450}) - off_reads, 1);
    }

    // While the link is lost, Read goes out (its answer is how the user
    // learns that the module is back) and, unanswered, the line says the
    // link is lost and how to get it back; Write and a row's Write send
    // nothing and say the same.
    void read_and_write_say_the_link_is_lost_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::addColumn<std::function<void(Run &)>>("open");
        QTest::newRow("8DO relay delays") << 8 << output_states() << open_relay_delays();
        QTest::newRow("4DI/4DO relay delays") << 6 << input_states() << open_relay_delays();
        QTest::newRow("universal alarm delays") << 18 << Request{FC_INPUT, 0} << open_alarm_delays();
    }
    void read_and_write_say_the_link_is_lost()
    {
        QFETCH(int, uid);
        QFETCH(Request, values);
        QFETCH(std::function<void(Run &)>, open);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(values) >= 1; }, 8000));
        RecordedBoxes boxes;
        open(*run);
        AlarmDelayDialog *d = delay_dialog(*run);
        QVERIFY(d);
        QVERIFY(QTest::qWaitFor([&] { return d->field_known(d->_on_edits.value(0)); }, 8000));

        run->rig->device.set_silent(true);
        QVERIFY2(QTest::qWaitFor([&] { return run->panel->comm_down(); }, 10000), "the panel marks the link lost");
        // The user has not pressed Reconnect; the window would try soon.
        run->rig->window->_auto_refresh_timer->stop();
        QVERIFY(drain_worker(run->panel->worker(), 8000));

        d->_refusal_label->clear();
        const int reads = run->log.reads_of({FC_HOLDING, 400});
        d->_read_clicked();
        QVERIFY2(QTest::qWaitFor([&] { return run->log.reads_of({FC_HOLDING, 400}) > reads; }, 8000),
                 "Read is sent");
        QVERIFY2(QTest::qWaitFor([&] { return d->_refusal_label->isVisible() &&
                                              d->_refusal_label->text() == lost_text(d); },
                                 8000),
                 qPrintable(d->_refusal_label->text()));
        QVERIFY(drain_worker(run->panel->worker(), 8000));

        const int requests = run->log.total();
        // Each Write held back says that it was not sent, beside the words.
        for (const auto &press : {std::function<void()>([d] { d->_write_clicked(); }),
                                  std::function<void()>([d] { d->_write_one_clicked(0); })}) {
            d->_refusal_label->clear();
            press();
            QVERIFY(d->_refusal_label->isVisible());
            QVERIFY2(d->_refusal_label->text().startsWith(QStringLiteral("Writing the ON/OFF delays of ")) &&
                         d->_refusal_label->text().endsWith(QStringLiteral(" was not sent. ") + lost_text(d)),
                     qPrintable(d->_refusal_label->text()));
        }
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QCOMPARE(run->log.total(), requests);
        QCOMPARE(writes_seen(*run, {6, 16}), 0);
    }

    // A Read the module refused, then a Write that goes in: the refusal is
    // past, and left on the line as the only message it would make the
    // write look failed (the 4DI/4DO reads nothing back after a write, so
    // no answer of a read clears the line for it).
    void a_write_that_goes_in_ends_an_earlier_refusal_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::addColumn<bool>("all");
        QTest::newRow("4DI/4DO row Write") << 6 << input_states() << false;
        QTest::newRow("4DI/4DO Write all") << 6 << input_states() << true;
        QTest::newRow("PNP row Write") << 29 << input_states() << false;
        QTest::newRow("24DI/24DO Write all") << 1 << input_states() << true;
        QTest::newRow("8DO row Write") << 8 << output_states() << false;
    }
    void a_write_that_goes_in_ends_an_earlier_refusal()
    {
        QFETCH(int, uid);
        QFETCH(Request, values);
        QFETCH(bool, all);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(values) >= 1; }, 8000));
        LoopbackDevice &device = run->rig->device;
        RecordedBoxes boxes;
        open_relay_delays()(*run);
        AlarmDelayDialog *d = delay_dialog(*run);
        QVERIFY(d);
        QLineEdit *on = d->_on_edits.value(0);
        QVERIFY(QTest::qWaitFor([&] { return d->field_known(on) && !on->text().isEmpty(); }, 8000));
        QVERIFY(on->text() != QStringLiteral("150"));

        refuse_reads(device, {{FC_HOLDING, 400}, {FC_HOLDING, 450}});
        const int refused = run->log.reads_of({FC_HOLDING, 400}) + run->log.reads_of({FC_HOLDING, 450});
        d->_read_clicked();
        QVERIFY2(QTest::qWaitFor([&] { return refusal_named(d->_refusal_label); }, 8000),
                 qPrintable(d->_refusal_label->text()));
        QVERIFY(run->log.reads_of({FC_HOLDING, 400}) + run->log.reads_of({FC_HOLDING, 450}) > refused);
        QVERIFY(drain_worker(run->panel->worker(), 8000));

        device.set_refusal({});
        type_into(on, QStringLiteral("150"));
        if (all)
            d->_write_clicked();
        else
            d->_write_one_clicked(0);
        QVERIFY2(QTest::qWaitFor([&] { return device.holding(400, 1).value(0) == 150; }, 8000), "the write goes in");
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QVERIFY2(QTest::qWaitFor([&] { return !refusal_named(d->_refusal_label); }, 8000),
                 qPrintable(d->_refusal_label->text()));
        QCOMPARE(on->text(), QStringLiteral("150"));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
    }

    // The panels that keep their delay dialog open through an outage: a
    // Write refused for the lost link went nowhere and waits for no answer;
    // once the dialog's Read has found the module again, a row's Write goes
    // out although the panel's polls have not ended the outage yet, and its
    // answer goes with that write only: another row typed meanwhile stays
    // the user's through the read that follows.
    void a_write_after_the_module_answers_again_goes_out_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("4DI/4DO relay delays") << 6;
        QTest::newRow("24DI/24DO relay delays") << 1;
    }
    void a_write_after_the_module_answers_again_goes_out()
    {
        QFETCH(int, uid);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(input_states()) >= 1; }, 8000));
        LoopbackDevice &device = run->rig->device;
        RecordedBoxes boxes;
        open_relay_delays()(*run);
        AlarmDelayDialog *d = delay_dialog(*run);
        QVERIFY(d);
        QVERIFY(QTest::qWaitFor([&] { return d->field_known(d->_on_edits.value(1)); }, 8000));

        device.set_silent(true);
        QVERIFY2(QTest::qWaitFor([&] { return run->panel->link_lost(); }, 10000), "the panel counts the link lost");
        run->rig->window->_auto_refresh_timer->stop();
        run->panel->stop_polling();
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QVERIFY(run->panel->link_lost());
        // Refused while the link counts as lost: sent nowhere, so nothing
        // may wait for its answer (row 2 as typed here and again below).
        const int before = writes_seen(*run, {6, 16});
        type_into(d->_on_edits.value(0), QStringLiteral("141"));
        type_into(d->_on_edits.value(1), QStringLiteral("251"));
        for (const auto &press : {std::function<void()>([d] { d->_write_one_clicked(0); }),
                                  std::function<void()>([d] { d->_write_clicked(); })}) {
            d->_refusal_label->clear();
            press();
            QVERIFY2(d->_refusal_label->text().endsWith(QStringLiteral(" was not sent. ") + lost_text(d)),
                     qPrintable(d->_refusal_label->text()));
        }
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QCOMPARE(writes_seen(*run, {6, 16}), before);

        device.set_silent(false);
        const int reads = run->log.reads_of({FC_HOLDING, 400});
        d->_read_clicked();
        QVERIFY2(QTest::qWaitFor([&] { return run->log.reads_of({FC_HOLDING, 400}) > reads; }, 8000), "Read is sent");
        QVERIFY2(QTest::qWaitFor([&] { return !run->panel->link_lost(); }, 8000),
                 "the dialog's answer shows the link is there");

        type_into(d->_on_edits.value(0), QStringLiteral("151"));
        type_into(d->_off_edits.value(0), QStringLiteral("152"));
        type_into(d->_on_edits.value(1), QStringLiteral("251"));
        const int writes = writes_seen(*run, {6, 16});
        d->_write_one_clicked(0);
        QVERIFY2(QTest::qWaitFor([&] { return device.holding(450, 1).value(0) == 152; }, 8000),
                 qPrintable(QStringLiteral("row 1's Write went out: %1 writes; the dialog says %2")
                                .arg(writes_seen(*run, {6, 16}) - writes)
                                .arg(d->_refusal_label->text())));
        QCOMPARE(device.holding(400, 1).value(0), quint16(151));
        QVERIFY(drain_worker(run->panel->worker(), 8000));

        const int read_backs = run->log.reads_of({FC_HOLDING, 400});
        delay_host(*run)->request_alarm_delay_refresh();
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of({FC_HOLDING, 400}) > read_backs; }, 8000));
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QCoreApplication::processEvents();
        QCOMPARE(d->_on_edits.value(0)->text(), QStringLiteral("151"));
        QVERIFY2(d->_on_edits.value(1)->text() == QStringLiteral("251") && d->field_known(d->_on_edits.value(1)),
                 qPrintable(QStringLiteral("row 2 shows %1, not the 251 typed").arg(d->_on_edits.value(1)->text())));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
    }

    // The panels that keep their delay dialog open across a change of
    // module: a row written to the first module whose answer has not come
    // when the panel lets go of it is no write of the second's. The same
    // text typed into that row again for the second module stays the
    // user's when another row's write there is answered, and the read that
    // follows keeps it.
    void a_write_left_unanswered_at_a_change_of_module_is_forgotten_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("4DI/4DO relay delays") << 6;
        QTest::newRow("24DI/24DO relay delays") << 1;
    }
    void a_write_left_unanswered_at_a_change_of_module_is_forgotten()
    {
        QFETCH(int, uid);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(input_states()) >= 1; }, 8000));
        LoopbackDevice &first = run->rig->device;
        RecordedBoxes boxes;
        open_relay_delays()(*run);
        AlarmDelayDialog *d = delay_dialog(*run);
        QVERIFY(d);
        QVERIFY(QTest::qWaitFor([&] { return d->field_known(d->_on_edits.value(1)); }, 8000));

        // Row 2 written to the first module, its first register held there.
        first.set_request_count_hook([&first](int function, int address, int) {
            if ((function == 6 || function == 16) && address == 401)
                first.hold_next_write(3000);
        });
        type_into(d->_on_edits.value(1), QStringLiteral("222"));
        d->_write_one_clicked(1);
        QVERIFY2(QTest::qWaitFor([&] { return first.write_held(); }, 8000), "row 2's write arrives");
        first.set_request_count_hook({});

        const int attach_reads = run->log.reads_of({FC_HOLDING, 400});
        change_module(*run, ModuleChange::ReconnectOtherDevice, uid, 0, [](LoopbackDevice &dev) {
            dev.set_holding(400, {31, 32});
            dev.set_holding(450, {41, 42});
        });
        first.release_held_write();
        if (QTest::currentTestFailed())
            return;
        LoopbackDevice &second = current_device(*run);
        QVERIFY2(delay_dialog(*run) == d && d->isVisible(), "the dialog stays open");
        QVERIFY2(QTest::qWaitFor([&] {
                     return run->log.reads_of({FC_HOLDING, 400}) > attach_reads &&
                            d->_on_edits.value(1)->text() == QStringLiteral("32") &&
                            d->field_known(d->_on_edits.value(1));
                 },
                                 8000),
                 qPrintable(QStringLiteral("the dialog shows the second module's delays, row 2: %1")
                                .arg(d->_on_edits.value(1)->text())));
        QVERIFY(drain_worker(run->panel->worker(), 8000));

        type_into(d->_on_edits.value(1), QStringLiteral("222"));
        type_into(d->_on_edits.value(0), QStringLiteral("151"));
        d->_write_one_clicked(0);
        QVERIFY2(QTest::qWaitFor([&] { return second.holding(400, 1).value(0) == 151; }, 8000),
                 qPrintable(d->_refusal_label->text()));
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        const int reads = run->log.reads_of({FC_HOLDING, 400});
        delay_host(*run)->request_alarm_delay_refresh();
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of({FC_HOLDING, 400}) > reads; }, 8000));
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QCoreApplication::processEvents();
        QCOMPARE(d->_on_edits.value(0)->text(), QStringLiteral("151"));
        QVERIFY2(d->_on_edits.value(1)->text() == QStringLiteral("222"),
                 qPrintable(QStringLiteral("row 2 shows %1, not the 222 typed for the second module")
                                .arg(d->_on_edits.value(1)->text())));
        QCOMPARE(second.holding(401, 1).value(0), quint16(32));
    }

    // The input mode dialog (modal, no Read of its own) left open while the
    // module falls silent: its Writes send nothing and say that the link is
    // lost, in the words every dialog uses, without offering a Read it has
    // not got.
    void input_mode_writes_say_the_link_is_lost_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("2DI input mode") << 14;
        QTest::newRow("4DI/4DO input mode") << 6;
    }
    void input_mode_writes_say_the_link_is_lost()
    {
        QFETCH(int, uid);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        auto *inputs = dynamic_cast<digital_input_panel *>(run->panel);
        QVERIFY(inputs);
        QVERIFY2(QTest::qWaitFor([&] { return inputs->_di_mode_read(1).has_value(); }, 10000),
                 "the details poll brought the input's mode");
        RecordedBoxes boxes;
        with_open_dialog([&] { inputs->_open_di_mode_dialog(1); }, true, [&] {
            DiModeDialog *d = mode_dialog(*run);
            QVERIFY2(d, "the input mode dialog is open");
            run->rig->device.set_silent(true);
            QVERIFY2(QTest::qWaitFor([&] { return run->panel->link_lost(); }, 15000), "the panel counts the link lost");
            run->rig->window->_auto_refresh_timer->stop();
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            pick(d->combo, 2);
            type_into(d->ppr_edit, QStringLiteral("360"));
            const int requests = run->log.total();
            boxes.seen.clear();
            d->_write_mode();
            d->_write_ppr();
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            QCOMPARE(run->log.total(), requests);
            QCOMPARE(boxes.texts(), QStringList(2, lost_text(d, false)));
        });
    }

    // A mode or pulses-per-revolution write whose answer is not valid, or
    // that draws none, may have gone in: the box and the input mode
    // dialog's write line say so in that write's words, and the line keeps
    // them through the details the panel reads after it (and, where such a
    // write takes the panel offline, through the window's reconnect) and
    // over seconds, until that control's next write is answered. A refusal
    // keeps its failed words there the same way.
    void a_mode_write_s_words_stay_on_the_dialog_s_line_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("input");  // the counting input whose registers are first in the block
        QTest::addColumn<bool>("mode");  // the mode's Write, else the pulses per revolution's
        QTest::addColumn<WriteAnswer>("answer");
        QTest::addColumn<QString>("words");  // how the line starts
        const QString not_valid = QStringLiteral(
            "The module's answer to the write of the %1 of input %2 (holding register %3) was not valid (Reply for "
            "transaction ");
        const QString unanswered = QStringLiteral(
            "The module did not answer the write of the %1 of input %2 (holding register %3), so it may have taken it.");
        const QString mode = QStringLiteral("mode"), ppr = QStringLiteral("pulses per revolution");
        QTest::newRow("2DI mode, answered under another transaction")
            << 14 << 1 << true << WriteAnswer::OtherTransaction << not_valid.arg(mode).arg(1).arg(40801);
        QTest::newRow("8DI pulses per revolution, answered under another transaction")
            << 7 << 1 << false << WriteAnswer::OtherTransaction << not_valid.arg(ppr).arg(1).arg(40811);
        QTest::newRow("48DI mode, answered under another transaction")
            << 2 << 25 << true << WriteAnswer::OtherTransaction << not_valid.arg(mode).arg(25).arg(40801);
        QTest::newRow("12DI/12DO pulses per revolution, unanswered")
            << 5 << 1 << false << WriteAnswer::None << unanswered.arg(ppr).arg(1).arg(40811);
        QTest::newRow("4DI/4DO mode, answered under another transaction")
            << 6 << 1 << true << WriteAnswer::OtherTransaction << not_valid.arg(mode).arg(1).arg(40801);
        QTest::newRow("universal pulses per revolution, unanswered")
            << 18 << 1 << false << WriteAnswer::None << unanswered.arg(ppr).arg(1).arg(40811);
        QTest::newRow("48DI mode, refused")
            << 2 << 25 << true << WriteAnswer::Refused
            << QStringLiteral("The write of the mode of input 25 (holding register 40801) was refused: Modbus exception "
                              "4: Server device failure.");
    }
    void a_mode_write_s_words_stay_on_the_dialog_s_line()
    {
        QFETCH(int, uid);
        QFETCH(int, input);
        QFETCH(bool, mode);
        QFETCH(WriteAnswer, answer);
        QFETCH(QString, words);
        const int address = mode ? MODE_ADDR : PPR_ADDR;
        // Spoilt until the row lets the stand-in answer the write again.
        auto spoil = std::make_shared<std::atomic_bool>(true);
        auto run = open_run(uid, 0, {0, -1}, [answer, address, spoil](LoopbackDevice &dev) {
            LoopbackDevice *device = &dev;
            dev.set_refusal([answer, address, spoil](int function, int a) {
                return answer == WriteAnswer::Refused && *spoil && function == 6 && a == address ? 4 : 0;
            });
            dev.set_request_count_hook([device, answer, address, spoil](int function, int a, int) {
                const bool spoilt = *spoil && function == 6 && a == address;
                device->set_reply_transaction_shift(spoilt && answer == WriteAnswer::OtherTransaction ? 7 : 0);
                device->set_silent(spoilt && answer == WriteAnswer::None);
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        keep_connected(w, run->rig->device, UNIT, 250);
        auto *inputs = dynamic_cast<digital_input_panel *>(run->panel);
        QVERIFY(inputs);
        QVERIFY2(QTest::qWaitFor([&] { return inputs->_di_mode_read(input) && inputs->_di_ppr_read(input); }, 10000),
                 "the details poll brought the input's mode and pulses per revolution");
        RecordedBoxes boxes;
        with_open_dialog([&] { inputs->_open_di_mode_dialog(input); }, true, [&] {
            DiModeDialog *d = mode_dialog(*run);
            QVERIFY2(d, "the input mode dialog is open");
            const auto press = [d, mode] {
                if (mode) {
                    pick(d->combo, 2);
                    d->_write_mode();
                } else {
                    type_into(d->ppr_edit, QStringLiteral("360"));
                    d->_write_ppr();
                }
            };
            const auto line = [d] { return d->_write_line->isVisibleTo(d) ? d->_write_line->text() : QString(); };
            const int writes = run->log.reads_of({6, address});
            press();
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({6, address}) > writes, 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(!line().isEmpty(), "the write line tells the write", 8000);
            const QString said = line();
            QVERIFY2(said.startsWith(words), qPrintable(said));
            QCOMPARE(said.contains(QStringLiteral("may have taken it")), answer != WriteAnswer::Refused);
            QTRY_VERIFY2_WITH_TIMEOUT(boxes.texts().contains(said), qPrintable(boxes.texts().join(" || ")), 5000);

            // The panel back (where the write took it offline), then a
            // details read answered: the words stay, and stay for seconds.
            QTRY_VERIFY2_WITH_TIMEOUT(!run->panel->comm_down() && run->panel->link_state() == LinkState::Good,
                                      qPrintable(w.device_info_label->text()), 20000);
            const int reads = run->log.reads_of({FC_HOLDING, MODE_ADDR});
            inputs->_poll_details();
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({FC_HOLDING, MODE_ADDR}) > reads, 8000);
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            QCoreApplication::processEvents();
            QCOMPARE(line(), said);
            QTest::qWait(1500);
            QCOMPARE(line(), said);

            // That control's next write, taken, takes its words away.
            spoil->store(false);
            press();
            QTRY_VERIFY2_WITH_TIMEOUT(line().isEmpty(), qPrintable(line()), 8000);
            QCOMPARE(run->rig->device.holding(address, 1).value(0), quint16(mode ? 2 : 360));
        });
    }

    // The panel's status poll is the first request the module leaves
    // unanswered, and a pulses-per-revolution write is pressed while that
    // poll still waits for its answer, so the write is queued behind it.
    // The poll's silence is the outage from the moment the worker reports
    // it: the write queued behind meets the loss at the link's door, and
    // nothing at all goes on the wire after the poll until the reconnect.
    void a_write_queued_behind_the_poll_s_first_silence_sends_nothing_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("4DI/4DO") << 6;
        QTest::newRow("universal I/O") << 18;
    }
    void a_write_queued_behind_the_poll_s_first_silence_sends_nothing()
    {
        QFETCH(int, uid);
        // Armed by the row: from the status poll that finds it armed on,
        // the stand-in answers nothing.
        auto armed = std::make_shared<std::atomic_bool>(false);
        auto poll_met = std::make_shared<std::atomic_int>(-1);
        auto run = open_run(uid, 0, {0, -1}, [armed, poll_met](LoopbackDevice &dev) {
            LoopbackDevice *device = &dev;
            dev.set_request_count_hook([device, armed, poll_met](int function, int address, int) {
                if (!*armed || function != FC_DISCRETE || address != 0)
                    return;
                armed->store(false);
                device->set_silent(true);
                poll_met->store(1);
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        // The reconnect would end what is counted here.
        w._auto_reconnect_delay_ms = 600000;
        auto *inputs = dynamic_cast<digital_input_panel *>(run->panel);
        QVERIFY(inputs);
        QVERIFY2(QTest::qWaitFor([&] { return inputs->_di_ppr_read(1).has_value(); }, 10000),
                 "the details poll brought the input's pulses per revolution");
        RecordedBoxes boxes;
        with_open_dialog([&] { inputs->_open_di_mode_dialog(1); }, true, [&] {
            DiModeDialog *d = mode_dialog(*run);
            QVERIFY2(d, "the input mode dialog is open");
            type_into(d->ppr_edit, QStringLiteral("360"));
            QVERIFY(!run->panel->comm_down());
            const int lost = run->lost->count();
            armed->store(true);
            QTRY_VERIFY_WITH_TIMEOUT(*poll_met == 1, 10000);
            // On the wire now: everything up to and with the unanswered poll
            // (and the requests of its own step).
            const int ppr_writes = run->log.reads_of({6, PPR_ADDR});
            QVERIFY2(!run->panel->comm_down(), "the write is pressed while the poll waits for its answer");
            d->_write_ppr();
            QTRY_VERIFY_WITH_TIMEOUT(run->lost->count() > lost, 10000);
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            QCoreApplication::processEvents();
            QCOMPARE(run->log.reads_of({6, PPR_ADDR}), ppr_writes);
            // The poll's own step may have sent its remaining reads before
            // its outcome was judged; once the step has ended, nothing.
            const int after_step = run->log.total();
            QTest::qWait(1500);
            QVERIFY(drain_worker(run->panel->worker(), 8000));
            QCOMPARE(run->log.total(), after_step);
            QCOMPARE(run->log.reads_of({6, PPR_ADDR}), ppr_writes);
            for (const QString &text : boxes.texts())
                QVERIFY2(!text.contains(QStringLiteral("may have taken it")), qPrintable(text));
        });
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsDigitalWritten)
#include "test_refused_reads_digital_written.moc"
