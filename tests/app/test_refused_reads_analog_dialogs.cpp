// Analog panels whose module refuses a block one of the shared dialogs
// shows (the 4- and 8-channel inputs) or that the universal module reads on
// request: the values keep coming at a healthy pace, the host names the
// refusal, no outage starts, and the open dialog names it too and shows the
// block unknown. A universal module that stops answering still goes offline.
// The 2AI V/I, the 300 mA output and the load cell:
// test_refused_reads_analog_modules.

#include "refused_read_dialogs.h"
#include "widget_texts.h"

#include "panels/common/latched_table_dialog.h"
#include "panels/common/read_fields.h"

#include <atomic>
#include <memory>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {
constexpr int FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;

// What became of a Read the user pressed before the window's refresh.
enum class ReadBefore {
    None,        // no Read pressed
    Refused,     // the module refused it
    Unanswered,  // the module did not answer it
};
} // namespace

Q_DECLARE_METATYPE(orlune::test::refused::Dialog)
Q_DECLARE_METATYPE(orlune::test::refused::Provoke)
Q_DECLARE_METATYPE(ReadBefore)

class TestRefusedReadsAnalogDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_refused_block_shows_unknown_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<Request>("values");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<Provoke>("provoke");
        // Register reads answered with at most this many words once the
        // panel is attached (-1: in full).
        QTest::addColumn<int>("word_limit");
        const Request ir0{FC_INPUT, 0};
        const auto row = [](const char *name) { return &QTest::newRow(name); };

        // The shared dialogs of a 4-channel and an 8-channel input module
        // (the blocks are read at attach and again when the dialog opens).
        *row("0-10 V alarm maximum, alarm dialog") << 10 << Request{0, 700} << ir0 << QStringLiteral("alarm configuration")
                                                  << Dialog::AlarmSettings << Provoke::Nothing << -1;
        *row("0-10 V offsets, calibration dialog") << 10 << Request{FC_HOLDING, 600} << ir0
                                                  << QStringLiteral("channel offsets") << Dialog::Offsets
                                                  << Provoke::Nothing << -1;
        *row("4-20 mA latched alarms, latched dialog") << 9 << Request{FC_DISCRETE, 640} << ir0
                                                      << QStringLiteral("latched alarms") << Dialog::Latched
                                                      << Provoke::Nothing << -1;
        *row("8AI V/I alarm counters, latched dialog") << 24 << Request{FC_INPUT, 600} << ir0
                                                      << QStringLiteral("alarm counters") << Dialog::Counters
                                                      << Provoke::Nothing << -1;

        // The universal module.
        *row("universal offsets") << 18 << Request{FC_HOLDING, 600} << ir0 << QStringLiteral("channel offsets")
                                  << Dialog::Offsets << Provoke::Nothing << -1;
        *row("universal gains") << 18 << Request{FC_HOLDING, 620} << ir0 << QStringLiteral("channel gains")
                                << Dialog::Gains << Provoke::Nothing << -1;
        *row("universal alarm ON delays") << 18 << Request{FC_HOLDING, 400} << ir0 << QStringLiteral("alarm delays")
                                          << Dialog::Delays << Provoke::Nothing << -1;
        *row("universal alarm OFF delays") << 18 << Request{FC_HOLDING, 450} << ir0 << QStringLiteral("alarm delays")
                                           << Dialog::Delays << Provoke::Nothing << -1;
        *row("universal alarm counters") << 18 << Request{FC_INPUT, 600} << ir0 << QStringLiteral("alarm counters")
                                         << Dialog::Counters << Provoke::Nothing << -1;
        *row("universal alarm mode") << 18 << Request{FC_HOLDING, 660} << ir0
                                     << QStringLiteral("alarm configuration") << Dialog::AlarmSettings
                                     << Provoke::OpenDialog << -1;
        *row("universal alarm output") << 18 << Request{FC_HOLDING, 720} << ir0
                                       << QStringLiteral("alarm configuration") << Dialog::AlarmSettings
                                       << Provoke::OpenDialog << -1;
        *row("universal latched alarms") << 18 << Request{FC_DISCRETE, 640} << ir0 << QStringLiteral("latched alarms")
                                         << Dialog::Latched << Provoke::OpenDialog << -1;

    }
    void a_refused_block_shows_unknown()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(Request, values);
        QFETCH(QString, named);
        QFETCH(Dialog, dialog);
        QFETCH(Provoke, provoke);
        QFETCH(int, word_limit);
        check_row(uid, refused, values, named, dialog, provoke, word_limit);
    }

    // The block answered with one value too many: the module's answer to
    // that read, named in its dialog and on the link line as a refusal is;
    // the polls go on and nothing is re-opened.
    void an_invalid_answer_is_the_read_s_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("block");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<Provoke>("provoke");
        const QString alarms =
            QStringLiteral("The module's answer to the read of the alarm configuration is not valid");
        QTest::newRow("4AI 4-20 mA alarm configuration, read at attach")
            << 9 << Request{FC_HOLDING, 680} << alarms << Dialog::AlarmSettings << Provoke::Nothing;
        QTest::newRow("8AI V/I alarm configuration, read at attach")
            << 24 << Request{FC_HOLDING, 700} << alarms << Dialog::AlarmSettings << Provoke::Nothing;
        QTest::newRow("universal alarm mode, read as its dialog opens")
            << 18 << Request{FC_HOLDING, 660} << alarms << Dialog::AlarmSettings << Provoke::OpenDialog;
        QTest::newRow("4-20 mA latched alarms, latched dialog")
            << 9 << Request{FC_DISCRETE, 640}
            << QStringLiteral("The module's answer to the read of the latched alarms") << Dialog::Latched
            << Provoke::Nothing;
    }
    void an_invalid_answer_is_the_read_s()
    {
        QFETCH(int, uid);
        QFETCH(Request, block);
        QFETCH(QString, named);
        QFETCH(Dialog, dialog);
        QFETCH(Provoke, provoke);
        check_row(uid, {0, -1}, {FC_INPUT, 0}, named, dialog, provoke, -1, long_answer_at(block));
    }

    // A kept dialog closed while the module still gave its block, opened
    // again after the panel met a refusal of it: the dialog names the
    // refusal as it opens and shows the block unknown, never what it showed
    // before (nor waits for its own read to be refused again).
    void a_dialog_opened_after_a_refusal_says_so_at_once_data()
    {
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<QString>("named");
        QTest::newRow("alarm settings") << Dialog::AlarmSettings << Request{FC_HOLDING, 700}
                                        << QStringLiteral("alarm configuration");
        QTest::newRow("calibration, offsets") << Dialog::Offsets << Request{FC_HOLDING, 600}
                                              << QStringLiteral("channel offsets");
        QTest::newRow("calibration, gains") << Dialog::Gains << Request{FC_HOLDING, 620}
                                            << QStringLiteral("channel gains");
        QTest::newRow("latched alarms") << Dialog::Latched << Request{FC_DISCRETE, 640}
                                        << QStringLiteral("latched alarms");
        QTest::newRow("alarm counters") << Dialog::Counters << Request{FC_INPUT, 600}
                                        << QStringLiteral("alarm counters");
    }
    void a_dialog_opened_after_a_refusal_says_so_at_once()
    {
        QFETCH(Dialog, dialog);
        QFETCH(Request, refused);
        QFETCH(QString, named);
        constexpr int uid = 10;  // the 0-10 V module: channel 3 alarms and has latched
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of({FC_INPUT, 0}) >= 1; }, 8000));
        analog_input_panel *p = ai_of(*run);
        QVERIFY(p);
        const auto block_shown = [&]() -> bool {
            switch (dialog) {
            case Dialog::AlarmSettings:
                return p->_alarm_config_dialog && p->_alarm_config_dialog->_mode_combos[2]->currentData().toInt() == 2;
            case Dialog::Offsets:
                return p->_calibration_dialog && p->_calibration_dialog->_offset_edits[3]->text() == QStringLiteral("0");
            case Dialog::Gains:
                return p->_calibration_dialog && !p->_calibration_dialog->_gain_edits[3]->text().isEmpty();
            case Dialog::Latched:
                return p->_ai_alarm_status_dialog && p->_ai_alarm_status_dialog->_status_labels[2]->text() == QStringLiteral("LATCHED");
            default:
                return p->_ai_alarm_status_dialog && p->_ai_alarm_status_dialog->_counter_labels[2]->text().endsWith(QStringLiteral(": 1"));
            }
        };
        open_dialog(*run, dialog);
        QVERIFY2(QTest::qWaitFor(block_shown, 8000), "the dialog shows the module's block");
        close_dialog(*run, dialog);

        // The module turns the block down from now on; a refresh of the panel
        // reads it and meets the refusal while the dialog is closed.
        run->rig->device.set_refusal([refused](int function, int address) {
            return function == refused.function && address == refused.address ? 4 : 0;
        });
        QVERIFY(run->panel->refresh(run->rig->window->_client));
        QTRY_VERIFY2_WITH_TIMEOUT(link_line(*run).contains(named, Qt::CaseInsensitive), qPrintable(link_line(*run)), 8000);

        // Opened again: the refusal at once, and the block unknown.
        check_dialog(*run, dialog, named, true);
        switch (dialog) {
        case Dialog::AlarmSettings:
            QCOMPARE(p->_alarm_config_dialog->_mode_combos[2]->currentIndex(), -1);
            break;
        case Dialog::Offsets:
            QCOMPARE(p->_calibration_dialog->_offset_edits[3]->text(), QString());
            break;
        case Dialog::Gains:
            QCOMPARE(p->_calibration_dialog->_gain_edits[3]->text(), QString());
            break;
        case Dialog::Latched:
            QCOMPARE(p->_ai_alarm_status_dialog->_status_labels[2]->text(), QStringLiteral("--"));
            break;
        default:
            QCOMPARE(p->_ai_alarm_status_dialog->_counter_labels[2]->text(), QStringLiteral("IR 30603: --"));
            break;
        }
        close_dialog(*run, dialog);
    }

    // An answer that carries fewer channels than the module has (values,
    // counters, latched alarms): the channels it did not carry show unknown,
    // on the panel and in the dialogs, never 0, "0 mV" or "Not latched".
    void a_short_answer_shows_the_rest_unknown_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("block");
        // Register words the answer carries; -1: a bit read answered with no bits.
        QTest::addColumn<int>("words");
        QTest::addColumn<Dialog>("dialog");  // None: the panel's value labels
        QTest::addColumn<int>("carried");    // channels the answer carries
        QTest::newRow("0-10 V values") << 10 << Request{FC_INPUT, 0} << 3 << Dialog::None << 3;
        QTest::newRow("0-10 V alarm counters") << 10 << Request{FC_INPUT, 600} << 2 << Dialog::Counters << 2;
        QTest::newRow("0-10 V latched alarms") << 10 << Request{FC_DISCRETE, 640} << -1 << Dialog::Latched << 0;
        QTest::newRow("8-channel 4-20 mA alarm counters")
            << 19 << Request{FC_INPUT, 600} << 5 << Dialog::Counters << 5;
    }
    void a_short_answer_shows_the_rest_unknown()
    {
        QFETCH(int, uid);
        QFETCH(Request, block);
        QFETCH(int, words);
        QFETCH(Dialog, dialog);
        QFETCH(int, carried);
        auto run = open_run(uid, 0, {0, -1}, [block, words](LoopbackDevice &dev) {
            LoopbackDevice *device = &dev;
            dev.set_request_count_hook([device, block, words](int function, int address, int) {
                const bool hit = function == block.function && address == block.address;
                device->set_reply_word_limit(hit && words >= 0 ? words : 0);
                device->set_reply_bit_limit(hit && words < 0 ? 0 : -1);
            });
        });
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of({FC_INPUT, 0}) >= 2; }, 8000));
        analog_input_panel *p = ai_of(*run);
        QVERIFY(p);
        QList<QLabel *> cells;
        if (dialog == Dialog::None) {
            for (const auto &label : std::as_const(p->_ai_labels))
                cells.append(label.data());
        } else {
            open_dialog(*run, dialog);
            QVERIFY(p->_ai_alarm_status_dialog);
            cells = dialog == Dialog::Latched ? p->_ai_alarm_status_dialog->_status_labels
                                              : p->_ai_alarm_status_dialog->_counter_labels;
        }
        QVERIFY(cells.size() > carried);
        const auto unknown = [](const QLabel *cell) { return cell->text().endsWith(QStringLiteral("--")); };
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(cells.begin() + carried, cells.end(), unknown), 8000);
        for (int i = 0; i < cells.size(); ++i) {
            const QString text = cells[i]->text();
            QVERIFY2(i >= carried ? text.endsWith(QStringLiteral("--")) : !text.contains(QStringLiteral("--")),
                     qPrintable(QStringLiteral("channel %1: %2").arg(i + 1).arg(text)));
            QVERIFY2(!text.contains(QStringLiteral("Not latched")) || i < carried, qPrintable(text));
        }
        if (dialog != Dialog::None)
            close_dialog(*run, dialog);
    }

    // A gain block the module answers short. From its first read on: the
    // calibration dialog names it, shows the gains unknown and writes none.
    // Only from the dialog's own read on, after the panel's whole read at
    // attach: the short answer is that read's refusal, named on the line,
    // and the gains the whole read gave stay shown and go out with Write.
    void a_gain_block_answered_short_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("words");        // the answer's words
        QTest::addColumn<bool>("whole_first");  // the attach read answered whole
        QTest::addColumn<QString>("named");
        QTest::newRow("universal, 7 of 8 words") << 18 << 7 << false << QStringLiteral("7 of 8");
        QTest::newRow("8AI 4-20 mA, 15 of 16 words") << 19 << 15 << false << QStringLiteral("15 of 16");
        QTest::newRow("8AI 4-20 mA, whole at attach, then 15 of 16 words")
            << 19 << 15 << true << QStringLiteral("15 of 16");
    }
    void a_gain_block_answered_short()
    {
        QFETCH(int, uid);
        QFETCH(int, words);
        QFETCH(bool, whole_first);
        QFETCH(QString, named);
        const auto short_gains = short_answer_at({FC_HOLDING, 620}, words);
        auto run = open_run(uid, 0, {0, -1}, whole_first ? std::function<void(LoopbackDevice &)>() : short_gains);
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of({FC_INPUT, 0}) >= 2; }, 8000));
        if (!whole_first) {
            check_dialog(*run, Dialog::Gains, named);
            close_dialog(*run, Dialog::Gains);
            return;
        }
        analog_input_panel *p = ai_of(*run);
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->current_gains().has_value(), 5000);
        short_gains(run->rig->device);
        open_dialog(*run, Dialog::Gains);
        QPointer<CalibrationConfigDialog> d = p->_calibration_dialog;
        QVERIFY(d);
        const QStringList whole = texts(d->_gain_edits);
        QVERIFY2(!whole.contains(QString()), qPrintable(whole.join(QLatin1Char(' '))));
        QTRY_VERIFY2_WITH_TIMEOUT(d->_status_lbl->text().contains(named), qPrintable(d->_status_lbl->text()), 5000);
        QCOMPARE(texts(d->_gain_edits), whole);
        // The module's first gain register is written, one register or a
        // block at a time as the module takes it.
        constexpr int FC_WRITE_ONE = 6, FC_WRITE_MANY = 16;
        QCOMPARE(d->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({FC_WRITE_ONE, 620}) + run->log.reads_of({FC_WRITE_MANY, 620}) == 1,
                                 5000);
        close_dialog(*run, Dialog::Gains);
    }

    void a_silent_module_goes_offline_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::newRow("universal") << 18 << Request{FC_INPUT, 0};
    }
    void a_silent_module_goes_offline()
    {
        QFETCH(int, uid);
        QFETCH(Request, values);
        check_silent_goes_offline(uid, 0, values);
    }

    // The window's refresh (F5) keeps its module: the open dialog keeps
    // what it read and what was typed, and its Write goes out without a
    // Read. The 2AI V/I's refresh reads no configuration, so nothing would
    // bring them back. The 4-channel inputs read their alarm settings again
    // at the refresh; a Read the user pressed before it, and that the
    // module refused or left unanswered, has had its outcome: the entries
    // typed or emptied for it stay the user's against that re-read, and
    // Write sends them, not the module's values.
    void the_refresh_keeps_what_was_read_and_typed_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<ReadBefore>("read_before");
        // false: no refresh; the re-read is the panel's own, in the same
        // attachment.
        QTest::addColumn<bool>("refresh");
        QTest::newRow("2AI V/I calibration") << 20 << Dialog::Offsets << ReadBefore::None << true;
        QTest::newRow("2AI V/I alarms") << 20 << Dialog::AlarmSettings << ReadBefore::None << true;
        QTest::newRow("0-10 V alarms, a refused Read before")
            << 10 << Dialog::AlarmSettings << ReadBefore::Refused << true;
        QTest::newRow("4-20 mA alarms, a refused Read before")
            << 9 << Dialog::AlarmSettings << ReadBefore::Refused << true;
        QTest::newRow("0-10 V alarms, an unanswered Read before")
            << 10 << Dialog::AlarmSettings << ReadBefore::Unanswered << true;
        QTest::newRow("4-20 mA alarms, an unanswered Read before")
            << 9 << Dialog::AlarmSettings << ReadBefore::Unanswered << true;
        QTest::newRow("0-10 V alarms, a refused Read, then the panel's next read")
            << 10 << Dialog::AlarmSettings << ReadBefore::Refused << false;
        QTest::newRow("4-20 mA alarms, an unanswered Read, then the panel's next read")
            << 9 << Dialog::AlarmSettings << ReadBefore::Unanswered << false;
    }
    void the_refresh_keeps_what_was_read_and_typed()
    {
        QFETCH(int, uid);
        QFETCH(Dialog, dialog);
        QFETCH(ReadBefore, read_before);
        QFETCH(bool, refresh);
        constexpr int OFFSETS = 600, ALARM_MODE = 660, ALARM_MIN = 680, ALARM_MAX = 700;
        // The alarm settings' first read (the modes) fails as the row asks,
        // while `failing` holds; every other request is answered.
        auto failing = std::make_shared<std::atomic<bool>>(false);
        const bool refuse = read_before == ReadBefore::Refused;
        auto run = open_run(uid, 0, {0, -1}, [failing, refuse, read_before](LoopbackDevice &dev) {
            if (read_before == ReadBefore::None)
                return;
            // The module's limits, each its own: the typed field holds 120,
            // the emptied one 900.
            dev.set_holding(ALARM_MIN + 1, {120});
            dev.set_holding(ALARM_MAX, {1000, 900});
            LoopbackDevice *device = &dev;
            const auto hit = [failing](int function, int address) {
                return failing->load() && function == FC_HOLDING && address == ALARM_MODE;
            };
            if (refuse)
                dev.set_refusal([hit](int function, int address) { return hit(function, address) ? 4 : 0; });
            else
                dev.set_request_count_hook(
                    [device, hit](int function, int address, int) { device->set_silent(hit(function, address)); });
        });
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of({FC_INPUT, 0}) >= 1; }, 8000));
        open_dialog(*run, dialog);
        analog_input_panel *p = ai_of(*run);
        QVERIFY(p);
        const bool calibration = dialog == Dialog::Offsets;
        QLineEdit *read_field = nullptr;
        QLineEdit *typed_field = nullptr;
        QLineEdit *emptied_field = nullptr;
        QLabel *line = nullptr;
        QPushButton *read_button = nullptr;
        if (calibration) {
            CalibrationConfigDialog *d = p->_calibration_dialog.data();
            QVERIFY(d);
            read_field = d->_gain_edits[0];
            typed_field = d->_offset_edits[1];
            line = d->_status_lbl.data();
        } else {
            AlarmConfigDialog *d = p->_alarm_config_dialog.data();
            QVERIFY(d);
            read_field = d->_max_edits[0];
            typed_field = d->_min_edits[1];
            if (read_before != ReadBefore::None)
                emptied_field = d->_max_edits[1];
            line = d->_status_lbl;
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == channel_dialog::read_caption())
                    read_button = b;
            QVERIFY(read_button);
        }
        QVERIFY2(QTest::qWaitFor([&] { return !read_field->text().isEmpty(); }, 8000), "the dialog read the module");
        if (emptied_field)
            QCOMPARE(emptied_field->text(), QStringLiteral("900"));
        const QString read_text = read_field->text();
        typed_field->setFocus();
        typed_field->selectAll();
        QTest::keyClick(typed_field, Qt::Key_Backspace);
        QTest::keyClicks(typed_field, QStringLiteral("333"));
        typed_field->clearFocus();
        if (emptied_field) {
            emptied_field->setFocus();
            emptied_field->selectAll();
            QTest::keyClick(emptied_field, Qt::Key_Backspace);
            emptied_field->clearFocus();
        }

        if (read_before != ReadBefore::None) {
            // The user asks for the module's values; the module refuses the
            // read, or does not answer it.
            const int mode_reads = run->log.reads_of({FC_HOLDING, ALARM_MODE});
            failing->store(true);
            QTest::mouseClick(read_button, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({FC_HOLDING, ALARM_MODE}) > mode_reads, 8000);
            const auto told = [&] {
                const QString text = line->text();
                if (refuse)
                    return text.contains(QStringLiteral("alarm configuration"), Qt::CaseInsensitive);
                // One silence, or the lost link where the module's rule
                // counts it so: either way the line says the read failed.
                return text.contains(QStringLiteral("did not answer")) || says_link_state(text);
            };
            QTRY_VERIFY2_WITH_TIMEOUT(told(), qPrintable(line->text()), 8000);
            failing->store(false);
            // The failed read took nothing away.
            QCOMPARE(typed_field->text(), QStringLiteral("333"));
            QCOMPARE(emptied_field->text(), QString());
            QCOMPARE(read_field->text(), read_text);
            if (refuse) {
                // A refusal is an answer: the link holds.
                QCOMPARE(run->lost->count(), 0);
            } else {
                // The reconnect is the user's Refresh below, not one the
                // window starts by itself meanwhile.
                run->rig->window->_auto_refresh_timer->stop();
                QTRY_VERIFY_WITH_TIMEOUT(!run->rig->window->_refresh_busy, 15000);
                // With no refresh, the polls' answers end the panel's outage.
                if (!refresh)
                    QTRY_VERIFY_WITH_TIMEOUT(!run->panel->comm_down(), 15000);
            }
            // The module's values change meanwhile: the refresh's re-read
            // shows it in the field the user left alone.
            run->rig->device.set_holding(ALARM_MAX, {1500});
        }

        MainWindow *w = run->rig->window.get();
        const quint64 epoch = run->panel->module_epoch();
        const int mode_reads = run->log.reads_of({FC_HOLDING, ALARM_MODE});
        if (refresh) {
            w->_on_refresh_clicked();
            QVERIFY2(QTest::qWaitFor([&] { return w->_refresh_busy; }, 3000), "the window refreshes its link");
            QVERIFY(QTest::qWaitFor([&] { return !w->_refresh_busy; }, 15000));
            // The panel holds the link the refresh opened anew, and polls it.
            QVERIFY(w->connected && w->client());
            const int polls = run->log.reads_of({FC_INPUT, 0});
            QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of({FC_INPUT, 0}) > polls; }, 8000));
        } else {
            // The same attachment: the panel's own next read of the block,
            // as after a write of another block.
            p->request_alarm_config_refresh();
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({FC_HOLDING, ALARM_MODE}) > mode_reads, 8000);
        }
        QCOMPARE(run->panel->module_epoch(), epoch);
        if (read_before != ReadBefore::None) {
            // The re-read came and was shown where the user set nothing.
            QVERIFY(run->log.reads_of({FC_HOLDING, ALARM_MODE}) > mode_reads);
            QTRY_COMPARE_WITH_TIMEOUT(read_field->text(), QStringLiteral("1500"), 8000);
        } else {
            QCOMPARE(read_field->text(), read_text);
        }
        QCOMPARE(typed_field->text(), QStringLiteral("333"));
        if (emptied_field)
            QCOMPARE(emptied_field->text(), QString());
        QVERIFY2(!line || !line->text().contains(QStringLiteral("cleared")), qPrintable(line->text()));

        const int address = calibration ? OFFSETS + 1 : ALARM_MIN + 1;
        if (calibration)
            QCOMPARE(p->_calibration_dialog->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
        else
            QCOMPARE(p->_alarm_config_dialog->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QVERIFY2(QTest::qWaitFor([&] { return run->rig->device.holding(address, 1).value(0) == 333; }, 8000),
                 qPrintable(QString::number(run->rig->device.holding(address, 1).value(0))));
        if (emptied_field) {
            // The emptied limit goes out as 0, not as the module's 900 (the
            // maxima follow the minima); the limit the re-read showed goes
            // out as the module holds it.
            QTRY_COMPARE_WITH_TIMEOUT(run->rig->device.holding(ALARM_MAX + 1, 1).value(0), quint16(0), 8000);
            QCOMPARE(run->rig->device.holding(ALARM_MAX, 1).value(0), quint16(1500));
        }
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsAnalogDialogs)
#include "test_refused_reads_analog_dialogs.moc"
