#pragma once
// The dialogs of the analog panels in the refused-read rig: which dialog a
// row opens, how it is opened and closed on the running panel, and the
// check that it names the refusal and shows the block unknown (no state,
// no count, empty fields, no mode), never defaults or an earlier read.

#include "refused_read_rig.h"

#include "core/message_box.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialogs.h"

#include <QComboBox>
#include <QLineEdit>

namespace orlune::test::refused {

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

inline analog_input_panel *ai_of(Run &run) { return dynamic_cast<analog_input_panel *>(run.panel); }

// Opens (or raises) the row's dialog the way its panel's button does.
inline void open_dialog(Run &run, Dialog dialog)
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
        ao ? ao->_open_ai_calibration_dialog() : p->_open_config_dialog();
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

inline bool empty_fields(const QList<QLineEdit *> &edits)
{
    return !edits.isEmpty() && std::all_of(edits.begin(), edits.end(), [](QLineEdit *e) { return e->text().isEmpty(); });
}

// Opens the row's dialog on the running panel, waits for the refusal on its
// line, and checks that the block's fields show it unknown. `refused_before`:
// the panel met the refusal before the dialog opened (a block it reads at
// attach), so a shared analog dialog names it as it opens, not only when its
// own read is refused again.
inline void check_dialog(Run &run, Dialog dialog, const QString &named, bool refused_before = false)
{
    open_dialog(run, dialog);
    const auto says = [&named](const QLabel *line) { return line && line->text().contains(named, Qt::CaseInsensitive); };
    analog_input_panel *p = ai_of(run);
    auto *ld = qobject_cast<Ch1ldPanel *>(run.panel);
    if (refused_before && p && !ld) {
        const QLabel *line = nullptr;
        switch (dialog) {
        case Dialog::AlarmSettings:
            line = p->_alarm_config_dialog ? p->_alarm_config_dialog->_status_lbl : nullptr;
            break;
        case Dialog::Offsets:
        case Dialog::Gains:
            line = p->_calibration_dialog ? p->_calibration_dialog->_status_lbl.data() : nullptr;
            break;
        case Dialog::Latched:
        case Dialog::Counters:
            line = p->_ai_alarm_status_dialog ? p->_ai_alarm_status_dialog->_refusal_label : nullptr;
            break;
        default:
            break;
        }
        if (line)
            QVERIFY2(says(line) && line->isVisible(), qPrintable(QStringLiteral("at opening: ") + line->text()));
    }
    switch (dialog) {
    case Dialog::AlarmSettings: {
        QPointer<AlarmConfigDialog> d = p->_alarm_config_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_status_lbl), 5000);
        QVERIFY(empty_fields(d->_min_edits));
        QVERIFY(empty_fields(d->_max_edits));
        for (QComboBox *mode : std::as_const(d->_mode_combos))
            QCOMPARE(mode->currentIndex(), -1);
        // Write puts nothing of the unknown settings into the module.
        const MessageBoxSilencer boxes;
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        break;
    }
    case Dialog::Offsets:
    case Dialog::Gains: {
        QPointer<CalibrationConfigDialog> d = p->_calibration_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(says(d->_status_lbl.data()), 5000);
        QVERIFY(empty_fields(dialog == Dialog::Offsets ? d->_offset_edits : d->_gain_edits));
        QCOMPARE(d->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Refused);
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
        // Write sends no delay the module did not give or the user typed.
        const MessageBoxSilencer boxes;
        d->_write_clicked();
        constexpr int FC_WRITE_ONE = 6, FC_WRITE_MANY = 16;
        for (int address : {d->panel->alarm_delay_on_base().toInt(), d->panel->alarm_delay_off_base().toInt()})
            QCOMPARE(run.log.reads_of({FC_WRITE_ONE, address}) + run.log.reads_of({FC_WRITE_MANY, address}), 0);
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
        QVERIFY(!d->_write_clicked());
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

// The row's open dialog, closed as its window's close button does (a panel
// that holds its polls while the dialog is open resumes them).
inline void close_dialog(Run &run, Dialog dialog)
{
    QWidget *d = nullptr;
    if (auto *ld = qobject_cast<Ch1ldPanel *>(run.panel)) {
        d = dialog == Dialog::LoadcellGain    ? static_cast<QWidget *>(ld->_ld_calibration_dialog.data())
            : dialog == Dialog::LoadcellAlarm ? static_cast<QWidget *>(ld->_ld_alarm_config_dialog.data())
                                              : static_cast<QWidget *>(ld->_ld_alarm_status_dialog.data());
    } else if (analog_input_panel *p = ai_of(run)) {
        switch (dialog) {
        case Dialog::AlarmSettings:
            d = p->_alarm_config_dialog;
            break;
        case Dialog::Offsets:
        case Dialog::Gains:
            d = p->_calibration_dialog;
            break;
        case Dialog::Latched:
        case Dialog::Counters:
            d = p->_ai_alarm_status_dialog;
            break;
        case Dialog::Delays:
            d = p->alarm_delay_dialog();
            break;
        default:
            break;
        }
    }
    if (d)
        d->close();
}

// One row: the module `uid` refusing `refused` (or, with word_limit >= 0,
// cutting its register answers to that many words once attached), its
// values at `values`, the refusal named with `named`. A block the panel
// reads at attach (Provoke::Nothing, Refresh) is looked at in its dialog
// once the values are seen to flow; one only a dialog reads is looked at
// when the dialog opens, and the dialog is closed before the requests are
// counted (some panels hold their polls while it is open).
// `device`, when given, sets the stand-in up beyond its image before the
// scan (a block answered with what cannot be used, say).
inline void check_row(int uid, Request refused, Request values, const QString &named, Dialog dialog,
                      Provoke provoke, int word_limit, const std::function<void(LoopbackDevice &)> &device = {})
{
    Steps steps;
    steps.device = device;
    if (word_limit >= 0)
        steps.after_scan = [word_limit](LoopbackDevice &dev) { dev.set_reply_word_limit(word_limit); };
    std::function<void(Run &)> look;
    if (provoke == Provoke::OpenDialog) {
        steps.provoke = [dialog, named](Run &run) {
            check_dialog(run, dialog, named);
            close_dialog(run, dialog);
        };
    } else {
        if (provoke == Provoke::Refresh)
            steps.provoke = [](Run &run) { QVERIFY(run.panel->refresh(run.rig->window->_client)); };
        if (dialog != Dialog::None)
            look = [dialog, named](Run &run) { check_dialog(run, dialog, named, true); };
    }
    check_refused_block(uid, 0, refused, values, named, look, steps);
}

} // namespace orlune::test::refused
