// Analog panels whose module refuses a block that a dialog shows (or that
// the universal module, the 2AI V/I, the 300 mA output and the load cell
// read on request): the values keep coming at a healthy pace, the host
// names the refusal, no outage starts, and the open dialog names it too and
// shows the block unknown, never defaults or an earlier read. A module that
// stops answering still goes offline.

#include "refused_read_rig.h"

#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialogs.h"

#include <QComboBox>
#include <QLineEdit>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {

constexpr int FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;

// The dialog a row looks at.
enum class Dialog {
    None,
    AlarmSettings,  // the shared alarm dialog
    Offsets,        // the calibration dialog's offsets
    Gains,          // the calibration dialog's gains
    Latched,        // the latched-alarm dialog's states
    Counters,       // the latched-alarm dialog's counters
    Delays,         // the alarm delay dialog
    LoadcellGain,
    LoadcellAlarm,
    LoadcellLatched,
    LoadcellCounter,
};

// What makes the panel ask for the block before the requests are counted.
enum class Provoke {
    Nothing,     // the panel reads it at attach
    OpenDialog,  // the row's dialog reads it when it opens
    Refresh,     // a refresh of the panel reads it again
};

analog_input_panel *ai_of(Run &run) { return dynamic_cast<analog_input_panel *>(run.panel); }

void open_dialog(Run &run, Dialog dialog)
{
    if (auto *ld = qobject_cast<Ch1ldPanel *>(run.panel)) {
        switch (dialog) {
        case Dialog::LoadcellGain:
            ld->_open_config_dialog();
            return;
        case Dialog::LoadcellAlarm:
            ld->_open_alarm_config_dialog();
            return;
        default:
            ld->_open_alarm_status_dialog();
            return;
        }
    }
    analog_input_panel *p = ai_of(run);
    QVERIFY(p);
    auto *ao = qobject_cast<AO1_300maPanel *>(run.panel);
    switch (dialog) {
    case Dialog::AlarmSettings:
        ao ? ao->_open_ai_alarm_config_dialog() : p->_open_alarm_config_dialog();
        return;
    case Dialog::Offsets:
    case Dialog::Gains:
        ao ? ao->_open_ai_calibration_dialog() : p->_open_calibration_dialog();
        return;
    case Dialog::Latched:
    case Dialog::Counters:
        p->_open_ai_latched_alarm_status_dialog();
        return;
    case Dialog::Delays:
        p->_open_alarm_delay_dialog();
        return;
    default:
        return;
    }
}

bool empty_fields(const QList<QLineEdit *> &edits)
{
    return !edits.isEmpty() && std::all_of(edits.begin(), edits.end(), [](QLineEdit *e) { return e->text().isEmpty(); });
}

// Opens the row's dialog on the running panel, waits for the refusal on its
// line, and checks that the block's fields show it unknown.
void check_dialog(Run &run, Dialog dialog, const QString &named)
{
    open_dialog(run, dialog);
    const auto says = [&named](const QLabel *line) { return line && line->text().contains(named, Qt::CaseInsensitive); };
    analog_input_panel *p = ai_of(run);
    auto *ld = qobject_cast<Ch1ldPanel *>(run.panel);
    switch (dialog) {
    case Dialog::AlarmSettings: {
        QPointer<AlarmConfigDialog> d = p->_alarm_config_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_status_lbl), 5000);
        QVERIFY(empty_fields(d->_min_edits));
        QVERIFY(empty_fields(d->_max_edits));
        for (QComboBox *mode : std::as_const(d->_mode_combos))
            QCOMPARE(mode->currentIndex(), -1);
        break;
    }
    case Dialog::Offsets:
    case Dialog::Gains: {
        QPointer<CalibrationConfigDialog> d = p->_calibration_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_status_lbl.data()), 5000);
        QVERIFY(empty_fields(dialog == Dialog::Offsets ? d->_offset_edits : d->_gain_edits));
        break;
    }
    case Dialog::Latched:
    case Dialog::Counters: {
        QPointer<AiLatchedAlarmStatusDialog> d = p->_ai_alarm_status_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_refusal_label) && d->_refusal_label->isVisible(), 5000);
        for (QLabel *cell : dialog == Dialog::Latched ? d->_status_labels : d->_counter_labels)
            QVERIFY2(cell->text().endsWith(QStringLiteral("--")), qPrintable(cell->text()));
        break;
    }
    case Dialog::Delays: {
        QPointer<AlarmDelayDialog> d = p->alarm_delay_dialog();
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_refusal_label) && d->_refusal_label->isVisible(), 5000);
        QVERIFY(empty_fields(d->_on_edits));
        QVERIFY(empty_fields(d->_off_edits));
        break;
    }
    case Dialog::LoadcellGain: {
        QPointer<LoadcellCalibrationDialog1ld> d = ld->_ld_calibration_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_status_lbl), 5000);
        QVERIFY(d->_gain_edit->text().isEmpty());
        break;
    }
    case Dialog::LoadcellAlarm: {
        QPointer<AlarmConfigDialog1ld> d = ld->_ld_alarm_config_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_status_lbl), 5000);
        QCOMPARE(d->mode_combo->currentIndex(), -1);
        QVERIFY(d->min_edit->text().isEmpty());
        QVERIFY(d->max_edit->text().isEmpty());
        break;
    }
    case Dialog::LoadcellLatched:
    case Dialog::LoadcellCounter: {
        QPointer<AlarmStatusDialog1ld> d = ld->_ld_alarm_status_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_status_lbl), 5000);
        QCOMPARE((dialog == Dialog::LoadcellLatched ? d->status_lbl_value : d->counter_lbl_value)->text(),
                 QStringLiteral("--"));
        break;
    }
    case Dialog::None:
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(orlune::test::refused::Request)
Q_DECLARE_METATYPE(Dialog)
Q_DECLARE_METATYPE(Provoke)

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
        const Request none{0, -1};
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
        // A gain block cut short (15 of the 8 channels' 16 words).
        *row("8AI 4-20 mA gains short, calibration dialog")
            << 19 << none << ir0 << QStringLiteral("15 of 16") << Dialog::Gains << Provoke::OpenDialog << 15;

        // The universal module.
        *row("universal offsets") << 18 << Request{FC_HOLDING, 600} << ir0 << QStringLiteral("channel offsets")
                                  << Dialog::Offsets << Provoke::Nothing << -1;
        *row("universal gains") << 18 << Request{FC_HOLDING, 620} << ir0 << QStringLiteral("channel gains")
                                << Dialog::Gains << Provoke::Nothing << -1;
        *row("universal gains short") << 18 << none << ir0 << QStringLiteral("7 of 8") << Dialog::Gains
                                      << Provoke::OpenDialog << 7;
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

        // The 2AI V/I reads its blocks only for its dialogs.
        *row("2AI V/I alarm settings") << 20 << Request{FC_HOLDING, 700} << ir0
                                       << QStringLiteral("alarm configuration") << Dialog::AlarmSettings
                                       << Provoke::OpenDialog << -1;
        *row("2AI V/I calibration") << 20 << Request{FC_HOLDING, 600} << ir0 << QStringLiteral("channel offsets")
                                    << Dialog::Offsets << Provoke::OpenDialog << -1;
        *row("2AI V/I latched alarms") << 20 << Request{FC_DISCRETE, 640} << ir0 << QStringLiteral("latched alarms")
                                       << Dialog::Latched << Provoke::OpenDialog << -1;
        *row("2AI V/I gains short") << 20 << none << ir0 << QStringLiteral("3 of 4") << Dialog::Gains
                                    << Provoke::OpenDialog << 3;

        // The 300 mA output's inputs.
        *row("300 mA input alarms") << 25 << Request{FC_HOLDING, 700} << ir0 << QStringLiteral("alarm configuration")
                                    << Dialog::AlarmSettings << Provoke::OpenDialog << -1;
        *row("300 mA latched inputs") << 25 << Request{FC_DISCRETE, 640} << ir0 << QStringLiteral("latched alarms")
                                      << Dialog::Latched << Provoke::OpenDialog << -1;
        *row("300 mA input calibration") << 25 << Request{FC_HOLDING, 600} << ir0 << QStringLiteral("channel offsets")
                                         << Dialog::Offsets << Provoke::OpenDialog << -1;
        *row("300 mA input gains short") << 25 << none << ir0 << QStringLiteral("3 of 4") << Dialog::Gains
                                         << Provoke::OpenDialog << 3;

        // The load cell: two settings read in the panel at attach, the rest
        // for its dialogs.
        const Request ir40{FC_INPUT, 40};
        *row("load cell peak settings") << 22 << Request{FC_HOLDING, 740} << ir40 << QStringLiteral("peak settings")
                                        << Dialog::None << Provoke::Nothing << -1;
        *row("load cell mode") << 22 << Request{FC_HOLDING, 730} << ir40 << QStringLiteral("load cell mode")
                               << Dialog::None << Provoke::Nothing << -1;
        *row("load cell peak settings short") << 22 << none << ir40 << QStringLiteral("peak settings")
                                              << Dialog::None << Provoke::Refresh << 3;
        *row("load cell gain") << 22 << Request{FC_HOLDING, 620} << ir40 << QStringLiteral("the gain")
                               << Dialog::LoadcellGain << Provoke::OpenDialog << -1;
        *row("load cell alarm settings") << 22 << Request{FC_HOLDING, 660} << ir40 << QStringLiteral("alarm settings")
                                         << Dialog::LoadcellAlarm << Provoke::OpenDialog << -1;
        *row("load cell latched alarm") << 22 << Request{FC_DISCRETE, 640} << ir40 << QStringLiteral("latched alarm")
                                        << Dialog::LoadcellLatched << Provoke::OpenDialog << -1;
        *row("load cell alarm counter") << 22 << Request{FC_INPUT, 600} << ir40 << QStringLiteral("alarm counter")
                                        << Dialog::LoadcellCounter << Provoke::OpenDialog << -1;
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
        Steps steps;
        if (word_limit >= 0)
            steps.after_scan = [word_limit](LoopbackDevice &dev) { dev.set_reply_word_limit(word_limit); };
        if (provoke == Provoke::OpenDialog)
            steps.provoke = [dialog](Run &run) { open_dialog(run, dialog); };
        else if (provoke == Provoke::Refresh)
            steps.provoke = [](Run &run) { QVERIFY(run.panel->refresh(run.rig->window->_client)); };
        std::function<void(Run &)> look;
        if (dialog != Dialog::None)
            look = [dialog, named](Run &run) { check_dialog(run, dialog, named); };
        check_refused_block(uid, 0, refused, values, named, look, steps);
    }

    void a_silent_module_goes_offline_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::newRow("universal") << 18 << Request{FC_INPUT, 0};
        QTest::newRow("2AI V/I") << 20 << Request{FC_INPUT, 0};
        QTest::newRow("300 mA") << 25 << Request{FC_INPUT, 0};
        QTest::newRow("load cell") << 22 << Request{FC_INPUT, 40};
    }
    void a_silent_module_goes_offline()
    {
        QFETCH(int, uid);
        QFETCH(Request, values);
        check_silent_goes_offline(uid, 0, values);
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsAnalogDialogs)
#include "test_refused_reads_analog_dialogs.moc"
