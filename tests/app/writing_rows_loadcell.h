#pragma once
// The rows of test_refused_reads_writing_dialogs for the load-cell module's
// dialogs: the mode dialog over each of its three refused reads (the mode,
// the measurement settings in scale and in force mode, the peak settings),
// the alarm settings, the gain, and the master mode. The sensor module's
// type dialog, a family of one, has its row of a write taken here too.

#include "writing_dialog_rig.h"

#include "core/register_refs.h"
#include "core/word_convert.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialogs.h"
#include "panels/sensor/panel_qor_vek1.h"
#include "panels/sensor/panel_qor_vek1_dialogs.h"

#include <QLabel>
#include <QPushButton>

#include <utility>
#include <vector>

namespace orlune::test::refused {

namespace writing_loadcell {

constexpr int UID = 22;
constexpr int FC_HOLDING = 3, FC_INPUT = 4;
// Threshold 70000 as the module keeps it: low word, high word.
constexpr int THRESHOLD = 70000, THRESHOLD_LO = 70000 - 65536, THRESHOLD_HI = 1;

inline Ch1ldPanel *panel_of(Run &run) { return qobject_cast<Ch1ldPanel *>(run.panel); }

inline LoadcellModeDialog1ld *mode_dialog(Run &run)
{
    Ch1ldPanel *p = panel_of(run);
    return p ? p->_loadcell_mode_dialog.data() : nullptr;
}

inline bool says_something(QLabel *status) { return status && !status->text().isEmpty(); }

// The mode dialog over a refused read. It reads and writes through the
// panel's worker with polling held while it is open: a Write has gone out,
// or not, once the dialog no longer shows it under way.
inline WritingRow mode_row(int refused_at)
{
    WritingRow row;
    row.uid = UID;
    row.refused = {FC_HOLDING, refused_at};
    row.values = {FC_INPUT, ld1::AI_RAW_ADDR};
    row.open = [](Run &run) {
        Ch1ldPanel *p = panel_of(run);
        QVERIFY(p);
        p->_open_loadcell_mode_dialog();
    };
    row.write = [](Run &run) { mode_dialog(run)->write_btn->click(); };
    row.said = [](Run &run, const RecordedBoxes &) { return mode_dialog(run)->_status_lbl->text(); };
    row.settle = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        QVERIFY(d && QTest::qWaitFor([d] { return !d->busy(); }, 8000));
    };
    return row;
}

// The module refuses its mode (it holds force mode, so that the scale mode
// chosen is a value only the write can leave there): nothing after it is
// read either.
inline WritingRow mode_refused()
{
    WritingRow row = mode_row(ld1::LOADCELL_MODE_ADDR);
    row.device = [](LoopbackDevice &dev) { dev.set_holding(ld1::LOADCELL_MODE_ADDR, {1}); };
    row.shows_refused = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        return d && says_something(d->_status_lbl) && d->mode_combo->currentIndex() < 0
               && d->sample_speed_combo->currentIndex() < 0 && d->stable_window_edit->text().isEmpty();
    };
    row.set_some = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        pick_again(d->sample_speed_combo);
        pick(d->filter_strength_combo, 5);
        type_into(d->stable_window_edit, QStringLiteral("77"));
        type_into(d->stable_time_edit, QStringLiteral("300"));
    };
    row.named = QStringLiteral("the mode is");
    row.set_rest = [](Run &run) { pick(mode_dialog(run)->mode_combo, 0); };
    row.expected = {{ld1::LOADCELL_MODE_ADDR, 0}, {ld1::SAMPLE_SPEED_ADDR, 0}, {ld1::FILTER_STRENGTH_ADDR, 5},
                    {ld1::STABLE_WINDOW_ADDR, 77}, {ld1::STABLE_TIME_ADDR, 300}};
    return row;
}

inline bool settings_shown_unknown(Run &run)
{
    LoadcellModeDialog1ld *d = mode_dialog(run);
    return d && says_something(d->_status_lbl) && d->mode_combo->currentIndex() >= 0
           && d->sample_speed_combo->currentIndex() < 0 && d->stable_window_edit->text().isEmpty()
           && d->threshold_edit->text().isEmpty();
}

// The measurement settings refused, written in scale mode: the stable time
// shown unknown is not sent as 0.
inline WritingRow settings_refused_scale()
{
    WritingRow row = mode_row(ld1::SAMPLE_SPEED_ADDR);
    row.shows_refused = settings_shown_unknown;
    row.set_some = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        pick_again(d->mode_combo);
        pick(d->sample_speed_combo, 0);
        pick(d->filter_strength_combo, 5);
        type_into(d->stable_window_edit, QStringLiteral("77"));
    };
    row.named = QStringLiteral("stable time");
    row.set_rest = [](Run &run) { type_into(mode_dialog(run)->stable_time_edit, QStringLiteral("300")); };
    row.expected = {{ld1::SAMPLE_SPEED_ADDR, 0}, {ld1::FILTER_STRENGTH_ADDR, 5}, {ld1::STABLE_WINDOW_ADDR, 77},
                    {ld1::STABLE_TIME_ADDR, 300}};
    return row;
}

// The measurement settings refused, written in force mode: every visible
// field set, the hidden stable window and time are still not known (this
// attachment never read them), so nothing goes out. Written once in scale
// mode, they are known and the force-mode write sends them as written.
inline WritingRow settings_refused_force()
{
    WritingRow row = mode_row(ld1::SAMPLE_SPEED_ADDR);
    row.shows_refused = settings_shown_unknown;
    row.set_some = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        pick(d->mode_combo, 1);
        pick(d->sample_speed_combo, 0);
        pick(d->filter_strength_combo, 5);
        type_into(d->threshold_edit, QString::number(THRESHOLD));
        type_into(d->drop_edit, QStringLiteral("250"));
        pick(d->reset_mode_combo, 1);
    };
    row.named = QStringLiteral("stable window");
    row.set_rest = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        pick(d->mode_combo, 0);
        type_into(d->stable_window_edit, QStringLiteral("77"));
        type_into(d->stable_time_edit, QStringLiteral("300"));
        const Request mode_read{FC_HOLDING, ld1::LOADCELL_MODE_ADDR};
        const int reads = run.log.reads_of(mode_read);
        d->write_btn->click();
        QVERIFY2(QTest::qWaitFor([d] { return d->_status_lbl->text().startsWith(QStringLiteral("Written")); }, 8000),
                 qPrintable(d->_status_lbl->text()));
        // The read-back after the write (its settings refused again) has run
        // before force mode is chosen, so it cannot undo the choice.
        QVERIFY(QTest::qWaitFor([&] { return run.log.reads_of(mode_read) > reads; }, 5000));
        pick(d->mode_combo, 1);
    };
    row.expected = {{ld1::LOADCELL_MODE_ADDR, 1},   {ld1::SAMPLE_SPEED_ADDR, 0},        {ld1::FILTER_STRENGTH_ADDR, 5},
                    {ld1::STABLE_WINDOW_ADDR, 77},  {ld1::STABLE_TIME_ADDR, 300},       {ld1::PEAK_THRESHOLD_ADDR, THRESHOLD_LO},
                    {ld1::PEAK_THRESHOLD_ADDR + 1, THRESHOLD_HI}, {ld1::PEAK_DROP_ADDR, 250}, {ld1::PEAK_RESET_MODE_ADDR, 1}};
    return row;
}

// The peak settings refused, written in force mode: the peak drop shown
// unknown is not sent as 0.
inline WritingRow peak_settings_refused()
{
    WritingRow row = mode_row(ld1::PEAK_THRESHOLD_ADDR);
    row.shows_refused = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        return d && says_something(d->_status_lbl) && d->sample_speed_combo->currentIndex() >= 0
               && d->threshold_edit->text().isEmpty() && d->reset_mode_combo->currentIndex() < 0;
    };
    row.set_some = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        pick(d->mode_combo, 1);
        pick_again(d->sample_speed_combo);
        pick(d->filter_strength_combo, 5);
        pick(d->reset_mode_combo, 1);
        type_into(d->threshold_edit, QString::number(THRESHOLD));
    };
    row.named = QStringLiteral("peak drop");
    row.set_rest = [](Run &run) { type_into(mode_dialog(run)->drop_edit, QStringLiteral("250")); };
    row.expected = {{ld1::LOADCELL_MODE_ADDR, 1},
                    {ld1::FILTER_STRENGTH_ADDR, 5},
                    {ld1::PEAK_THRESHOLD_ADDR, THRESHOLD_LO},
                    {ld1::PEAK_THRESHOLD_ADDR + 1, THRESHOLD_HI},
                    {ld1::PEAK_DROP_ADDR, 250},
                    {ld1::PEAK_RESET_MODE_ADDR, 1}};
    return row;
}

inline AlarmConfigDialog1ld *alarm_dialog(Run &run)
{
    Ch1ldPanel *p = panel_of(run);
    return p ? p->_ld_alarm_config_dialog.data() : nullptr;
}

// The alarm settings refused (the lower limit's read): a mode chosen and one
// limit typed, the other limit is not sent as 0.
inline WritingRow alarm_refused()
{
    WritingRow row;
    row.uid = UID;
    row.refused = {FC_HOLDING, ld1::LOADCELL_ALARM_MIN_ADDR};
    row.values = {FC_INPUT, ld1::AI_RAW_ADDR};
    row.open = [](Run &run) {
        Ch1ldPanel *p = panel_of(run);
        QVERIFY(p);
        p->_open_alarm_config_dialog();
    };
    row.shows_refused = [](Run &run) {
        AlarmConfigDialog1ld *d = alarm_dialog(run);
        return d && says_something(d->_status_lbl) && d->mode_combo->currentIndex() < 0
               && d->min_edit->text().isEmpty() && d->max_edit->text().isEmpty();
    };
    row.set_some = [](Run &run) {
        AlarmConfigDialog1ld *d = alarm_dialog(run);
        pick(d->mode_combo, 3);
        type_into(d->min_edit, QStringLiteral("-100"));
    };
    row.write = [](Run &run) { alarm_dialog(run)->write_btn->click(); };
    row.said = [](Run &run, const RecordedBoxes &) { return alarm_dialog(run)->_status_lbl->text(); };
    row.named = QStringLiteral("upper limit");
    row.set_rest = [](Run &run) { type_into(alarm_dialog(run)->max_edit, QStringLiteral("2500")); };
    row.expected = {{ld1::LOADCELL_ALARM_MODE_ADDR, 3}, {ld1::LOADCELL_ALARM_MIN_ADDR, 65436},
                    {ld1::LOADCELL_ALARM_MAX_ADDR, 2500}};
    return row;
}

inline LoadcellCalibrationDialog1ld *calibration_dialog(Run &run)
{
    Ch1ldPanel *p = panel_of(run);
    return p ? p->_ld_calibration_dialog.data() : nullptr;
}

// The gain refused: a known weight typed (no field Write sends), the gain
// is not written until one is typed.
inline WritingRow gain_refused()
{
    WritingRow row;
    row.uid = UID;
    row.refused = {FC_HOLDING, ld1::AI_GAIN_ADDR};
    row.values = {FC_INPUT, ld1::AI_RAW_ADDR};
    row.open = [](Run &run) {
        Ch1ldPanel *p = panel_of(run);
        QVERIFY(p);
        p->_open_config_dialog();
    };
    row.shows_refused = [](Run &run) {
        LoadcellCalibrationDialog1ld *d = calibration_dialog(run);
        return d && says_something(d->_status_lbl) && d->_gain_edit->text().isEmpty();
    };
    row.set_some = [](Run &run) { type_into(calibration_dialog(run)->_weight_edit, QStringLiteral("1000")); };
    row.write = [](Run &run) { calibration_dialog(run)->write_btn->click(); };
    row.said = [](Run &run, const RecordedBoxes &) { return calibration_dialog(run)->_status_lbl->text(); };
    row.named = QStringLiteral("the gain is not known");
    row.set_rest = [](Run &run) { type_into(calibration_dialog(run)->_gain_edit, QStringLiteral("2.5")); };
    const auto words = encode_float_words(2.5);
    row.expected = {{ld1::AI_GAIN_ADDR, (*words)[0]}, {ld1::AI_GAIN_ADDR + 1, (*words)[1]}};
    return row;
}

inline MasterModeConfigDialog *master_dialog(Run &run)
{
    Ch1ldPanel *p = panel_of(run);
    return p ? p->_master_mode_dialog.data() : nullptr;
}

// The master-mode block HR 790-793 refused (the dialog's button is hidden
// on this module, but the dialog is the panel's): held polling, GUI-thread
// writes, as in the mode dialog.
inline WritingRow master_mode_refused()
{
    WritingRow row;
    row.uid = UID;
    row.refused = {FC_HOLDING, ld1::AI_MASTER_MODE_ADDR};
    row.values = {FC_INPUT, ld1::AI_RAW_ADDR};
    row.open = [](Run &run) {
        Ch1ldPanel *p = panel_of(run);
        QVERIFY(p);
        p->_open_master_mode_dialog();
    };
    row.shows_refused = [](Run &run) {
        MasterModeConfigDialog *d = master_dialog(run);
        return d && !d->access_under_way() && d->register_type_combo->currentIndex() < 0 &&
               d->start_address_edit->text().isEmpty();
    };
    row.set_some = [](Run &run) {
        MasterModeConfigDialog *d = master_dialog(run);
        type_into(d->start_address_edit, QStringLiteral("1234"));
        pick(d->register_type_combo, 1);
        pick(d->channel_count_combo, 1);
    };
    row.write = [](Run &run) { master_dialog(run)->_write_clicked(); };
    row.said = [](Run &run, const RecordedBoxes &) { return master_dialog(run)->_status_lbl->text(); };
    row.named = QStringLiteral("data type");
    row.set_rest = [](Run &run) { pick(master_dialog(run)->data_type_combo, 2); };
    // HR 793 already holds the one channel count.
    row.expected = {{ld1::AI_MASTER_MODE_ADDR, 1}, {ld1::AI_MASTER_MODE_ADDR + 1, 2}, {ld1::AI_MASTER_MODE_ADDR + 2, 1234}};
    // The Write's outcome comes back from the panel's worker.
    row.settle = [](Run &run) {
        QVERIFY(QTest::qWaitFor([&run] { return !master_dialog(run)->access_under_way(); }, 8000));
    };
    return row;
}

} // namespace writing_loadcell

inline std::vector<std::pair<QString, WritingRow>> loadcell_writing_rows()
{
    using namespace writing_loadcell;
    std::vector<std::pair<QString, WritingRow>> rows;
    rows.emplace_back(QStringLiteral("load cell mode, mode refused"), mode_refused());
    rows.emplace_back(QStringLiteral("load cell mode, settings refused, scale mode"), settings_refused_scale());
    rows.emplace_back(QStringLiteral("load cell mode, settings refused, force mode"), settings_refused_force());
    rows.emplace_back(QStringLiteral("load cell mode, peak settings refused"), peak_settings_refused());
    rows.emplace_back(QStringLiteral("load cell alarm settings"), alarm_refused());
    rows.emplace_back(QStringLiteral("load cell gain"), gain_refused());
    rows.emplace_back(QStringLiteral("load cell master mode"), master_mode_refused());
    return rows;
}

namespace writing_loadcell {

// The calibration or alarm dialog closed (by Escape, which only hides it,
// or by its close button) after entries typed for the first module, and
// opened again once the panel holds the second: it reads the second module
// as when it was first opened, so an untouched Write sends the second
// module's own values, which only that read can have shown.
inline WritingRow shown_again(WritingRow row, const std::function<QDialog *(Run &)> &dialog,
                              const std::function<void(Run &)> &type, const std::function<bool(Run &)> &shows_read,
                              bool escape)
{
    const auto open = row.open;
    const auto write = row.write;
    row.set_some = [dialog, type, escape](Run &run) {
        type(run);
        QDialog *d = dialog(run);
        QVERIFY(d);
        if (escape)
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
        QVERIFY(!d->isVisible());
    };
    row.write = [open, write, dialog, shows_read](Run &run) {
        open(run);
        QVERIFY(QTest::qWaitFor([&] { return dialog(run)->isVisible() && shows_read(run); }, 8000));
        write(run);
    };
    row.write_lands = true;
    return row;
}

inline WritingRow gain_shown_again()
{
    return shown_again(
        gain_refused(), [](Run &run) -> QDialog * { return calibration_dialog(run); },
        [](Run &run) { type_into(calibration_dialog(run)->_gain_edit, QStringLiteral("2.5")); },
        [](Run &run) { return calibration_dialog(run)->_fields.known(calibration_dialog(run)->_gain_edit); }, true);
}

inline WritingRow alarm_shown_again()
{
    return shown_again(
        alarm_refused(), [](Run &run) -> QDialog * { return alarm_dialog(run); },
        [](Run &run) {
            AlarmConfigDialog1ld *d = alarm_dialog(run);
            pick(d->mode_combo, 3);
            type_into(d->min_edit, QStringLiteral("-100"));
        },
        [](Run &run) {
            AlarmConfigDialog1ld *d = alarm_dialog(run);
            return d->_fields.known(d->mode_combo) && d->_fields.known(d->min_edit) && d->_fields.known(d->max_edit);
        },
        false);
}

} // namespace writing_loadcell

// One row for each of these dialogs, for the change of module (the gain
// row is the calibration dialog: its one written field is the gain), and
// the calibration and alarm dialogs closed before it and opened again.
inline std::vector<std::pair<QString, WritingRow>> loadcell_module_change_rows()
{
    auto rows = rows_named(loadcell_writing_rows(),
                           {QStringLiteral("load cell mode, mode refused"), QStringLiteral("load cell alarm settings"),
                            QStringLiteral("load cell gain"), QStringLiteral("load cell master mode")});
    rows.emplace_back(QStringLiteral("load cell gain, closed by Escape and opened again"),
                      writing_loadcell::gain_shown_again());
    rows.emplace_back(QStringLiteral("load cell alarm settings, closed and opened again"),
                      writing_loadcell::alarm_shown_again());
    return rows;
}

// ---------------------------------------------------------------- a read that fails keeps

namespace writing_loadcell {

inline KeptRow kept_base()
{
    KeptRow row;
    row.uid = UID;
    row.values = {FC_INPUT, ld1::AI_RAW_ADDR};
    return row;
}

inline bool line_has(QLabel *line, const QString &piece) { return line && line->text().contains(piece); }

// The mode dialog in scale mode, as the stand-in holds it. Kept: the mode
// is read again, its measurement settings refused. Taken: the settings
// typed and written, the mode's read-back refused.
inline KeptRow mode_kept(bool taken)
{
    KeptRow row = kept_base();
    row.open = [](Run &run) {
        Ch1ldPanel *p = panel_of(run);
        QVERIFY(p);
        p->_open_loadcell_mode_dialog();
    };
    row.dialog = [](Run &run) -> QWidget * { return mode_dialog(run); };
    row.shows_read = [](Run &run) {
        LoadcellModeDialog1ld *d = mode_dialog(run);
        return d && d->mode_combo->currentIndex() >= 0 && d->reset_mode_combo->currentIndex() >= 0
               && !d->threshold_edit->text().isEmpty();
    };
    row.write = [](Run &run) { mode_dialog(run)->write_btn->click(); };
    if (taken) {
        row.refused = {{FC_HOLDING, ld1::LOADCELL_MODE_ADDR}};
        row.type = [](Run &run) {
            LoadcellModeDialog1ld *d = mode_dialog(run);
            pick(d->sample_speed_combo, 0);
            pick(d->filter_strength_combo, 5);
            type_into(d->stable_window_edit, QStringLiteral("77"));
            type_into(d->stable_time_edit, QStringLiteral("300"));
        };
        row.written = {{ld1::SAMPLE_SPEED_ADDR, 0}, {ld1::FILTER_STRENGTH_ADDR, 5}, {ld1::STABLE_WINDOW_ADDR, 77},
                       {ld1::STABLE_TIME_ADDR, 300}};
        row.says_refused = [](Run &run, const RecordedBoxes &) {
            LoadcellModeDialog1ld *d = mode_dialog(run);
            return d && d->_status_lbl->text().startsWith(QStringLiteral("Written"))
                   && line_has(d->_status_lbl, QStringLiteral("refused"));
        };
    } else {
        row.refused = {{FC_HOLDING, ld1::SAMPLE_SPEED_ADDR}};
        row.reread = [](Run &run) { mode_dialog(run)->read_btn->click(); };
        row.written = {{ld1::LOADCELL_MODE_ADDR, 0}, {ld1::SAMPLE_SPEED_ADDR, 0}, {ld1::FILTER_STRENGTH_ADDR, 0},
                       {ld1::STABLE_WINDOW_ADDR, 0}, {ld1::STABLE_TIME_ADDR, 0}};
        row.says_refused = [](Run &run, const RecordedBoxes &) {
            return line_has(mode_dialog(run)->_status_lbl, QString::number(hr_ref(ld1::SAMPLE_SPEED_ADDR)));
        };
    }
    return row;
}

// The alarm settings. It reads nothing back after a write, so the taken
// row's Write is followed by a Read once the module has taken it.
inline KeptRow alarm_kept(bool taken)
{
    KeptRow row = kept_base();
    row.open = [](Run &run) {
        Ch1ldPanel *p = panel_of(run);
        QVERIFY(p);
        p->_open_alarm_config_dialog();
    };
    row.dialog = [](Run &run) -> QWidget * { return alarm_dialog(run); };
    row.shows_read = [](Run &run) {
        AlarmConfigDialog1ld *d = alarm_dialog(run);
        return d && d->mode_combo->currentIndex() >= 0 && !d->max_edit->text().isEmpty();
    };
    row.refused = {{FC_HOLDING, ld1::LOADCELL_ALARM_MODE_ADDR}};
    row.reread = [](Run &run) { alarm_dialog(run)->read_btn->click(); };
    row.says_refused = [](Run &run, const RecordedBoxes &) {
        return line_has(alarm_dialog(run)->_status_lbl, QStringLiteral("refused"));
    };
    if (taken) {
        row.type = [](Run &run) {
            AlarmConfigDialog1ld *d = alarm_dialog(run);
            pick(d->mode_combo, 3);
            type_into(d->min_edit, QStringLiteral("-100"));
            type_into(d->max_edit, QStringLiteral("2500"));
        };
        row.written = {{ld1::LOADCELL_ALARM_MODE_ADDR, 3}, {ld1::LOADCELL_ALARM_MIN_ADDR, 65436},
                       {ld1::LOADCELL_ALARM_MAX_ADDR, 2500}};
        row.write = [](Run &run) {
            AlarmConfigDialog1ld *d = alarm_dialog(run);
            d->write_btn->click();
            // The worker's answer, then a Read as a user would press it.
            QVERIFY(QTest::qWaitFor([d] { return !d->_write_epoch; }, 8000));
            d->read_btn->click();
        };
    } else {
        row.written = {{ld1::LOADCELL_ALARM_MODE_ADDR, 0}, {ld1::LOADCELL_ALARM_MIN_ADDR, 0},
                       {ld1::LOADCELL_ALARM_MAX_ADDR, 0}};
        row.write = [](Run &run) { alarm_dialog(run)->write_btn->click(); };
    }
    return row;
}

// The gain: read, then refused; or a gain typed and written, its read-back
// refused.
inline KeptRow gain_kept(bool taken)
{
    KeptRow row = kept_base();
    row.open = [](Run &run) {
        Ch1ldPanel *p = panel_of(run);
        QVERIFY(p);
        p->_open_config_dialog();
    };
    row.dialog = [](Run &run) -> QWidget * { return calibration_dialog(run); };
    row.shows_read = [](Run &run) {
        LoadcellCalibrationDialog1ld *d = calibration_dialog(run);
        return d && !d->_gain_edit->text().isEmpty();
    };
    row.refused = {{FC_HOLDING, ld1::AI_GAIN_ADDR}};
    row.reread = [](Run &run) { calibration_dialog(run)->read_btn->click(); };
    row.write = [](Run &run) { calibration_dialog(run)->write_btn->click(); };
    if (taken) {
        // Both words of 2.71 differ from those of the stand-in's 1.0.
        row.type = [](Run &run) { type_into(calibration_dialog(run)->_gain_edit, QStringLiteral("2.71")); };
        const auto words = encode_float_words(2.71);
        row.written = {{ld1::AI_GAIN_ADDR, (*words)[0]}, {ld1::AI_GAIN_ADDR + 1, (*words)[1]}};
        row.says_refused = [](Run &run, const RecordedBoxes &) {
            QLabel *line = calibration_dialog(run)->_status_lbl;
            return line_has(line, QStringLiteral("written")) && line_has(line, QStringLiteral("refused"));
        };
    } else {
        row.written = {{ld1::AI_GAIN_ADDR, 0}, {ld1::AI_GAIN_ADDR + 1, 0}};
        row.says_refused = [](Run &run, const RecordedBoxes &) {
            return line_has(calibration_dialog(run)->_status_lbl, QStringLiteral("refused"));
        };
    }
    return row;
}

} // namespace writing_loadcell

namespace writing_sensor {

constexpr int UID = 13;
constexpr int FC_DISCRETE = 2, FC_HOLDING = 3, FC_WRITE_ONE = 6;

inline QorVek1Panel *panel_of(Run &run) { return qobject_cast<QorVek1Panel *>(run.panel); }

// The type dialog closes with its Write and shows, when opened, the type
// the panel holds as the module's: the user opens it again to see it.
inline qor_vek1::SensorConfigDialog *type_dialog(Run &run)
{
    QorVek1Panel *p = panel_of(run);
    if (p && !p->sensor_dialog())
        p->btn_sensor_cfg->click();
    return p ? p->sensor_dialog() : nullptr;
}

// The stand-in holds type 2. Type 1 chosen and written, the module takes
// it and then refuses every read of its type, the write's read-back too:
// the dialog opened again offers 1 as the module's, and its untouched
// Write sends 1, not the 2 of the last type read.
inline KeptRow type_taken()
{
    KeptRow row;
    row.uid = UID;
    row.values = {FC_DISCRETE, 0};
    // Opened once the panel holds the module's type, as a user would see it.
    row.open = [](Run &run) {
        QorVek1Panel *p = panel_of(run);
        QVERIFY(p);
        QVERIFY(QTest::qWaitFor([p] { return p->sensor_type_known; }, 8000));
        QVERIFY(type_dialog(run));
    };
    row.dialog = [](Run &run) -> QWidget * { return type_dialog(run); };
    row.fields = [](Run &run) -> QList<QWidget *> {
        qor_vek1::SensorConfigDialog *d = type_dialog(run);
        return d ? QList<QWidget *>{d->combo} : QList<QWidget *>{};
    };
    row.shows_read = [](Run &run) {
        qor_vek1::SensorConfigDialog *d = type_dialog(run);
        return d && d->combo->currentData() == QVariant(2);
    };
    row.refused = {{FC_HOLDING, 0}};
    row.type = [](Run &run) { pick(type_dialog(run)->combo, 1); };
    row.written = {{0, 1}};
    row.write = [](Run &run) {
        qor_vek1::SensorConfigDialog *d = type_dialog(run);
        QVERIFY(d);
        const int writes = run.log.reads_of({FC_WRITE_ONE, 0});
        d->btn_apply->click();
        QVERIFY(QTest::qWaitFor([&] { return run.log.reads_of({FC_WRITE_ONE, 0}) > writes; }, 8000));
        // Two reads of the type after the write: the read-back and a poll
        // after it at the latest, so the worker has told the panel what
        // the read-back left.
        const int reads = run.log.reads_of({FC_HOLDING, 0});
        QVERIFY(QTest::qWaitFor([&] { return run.log.reads_of({FC_HOLDING, 0}) >= reads + 2; }, 8000));
    };
    // The dialog has closed with its Write: the refusal is named on the
    // link line.
    row.says_refused = [](Run &run, const RecordedBoxes &) {
        return link_line(run).contains(QStringLiteral("sensor type (HR 40001) was refused"));
    };
    return row;
}

} // namespace writing_sensor

// One row per load-cell writing dialog (its master mode is with the other
// modules' in writing_rows_master_mode.h).
inline std::vector<std::pair<QString, KeptRow>> loadcell_kept_rows()
{
    using namespace writing_loadcell;
    return {{QStringLiteral("load cell mode"), mode_kept(false)},
            {QStringLiteral("load cell alarm settings"), alarm_kept(false)},
            {QStringLiteral("load cell gain"), gain_kept(false)}};
}

inline std::vector<std::pair<QString, KeptRow>> loadcell_taken_rows()
{
    using namespace writing_loadcell;
    return {{QStringLiteral("load cell mode"), mode_kept(true)},
            {QStringLiteral("load cell alarm settings"), alarm_kept(true)},
            {QStringLiteral("load cell gain"), gain_kept(true)},
            {QStringLiteral("sensor module type"), writing_sensor::type_taken()}};
}

// Dialogs with a Write per row: two rows typed, the first one written.
// None of the load-cell dialogs has one (one channel; the mode dialog's
// one Write sends every field it shows), so there is no case here.
inline std::vector<std::pair<QString, TypedRowsCase>> loadcell_typed_rows_cases()
{
    std::vector<std::pair<QString, TypedRowsCase>> cases;
    return cases;
}

} // namespace orlune::test::refused
