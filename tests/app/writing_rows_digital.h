#pragma once
// The rows of test_refused_reads_writing_dialogs for the digital, combined,
// universal and output modules' dialogs: the input mode dialog, the relay
// and alarm delay dialogs, the high-speed output dialogs and the
// communication settings dialog.

#include "writing_dialog_rig.h"

#include "panels/common/analog_input_panel.h"
#include "panels/common/class_com_mgr.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/high_speed_output_dialogs.h"
#include "panels/common/output_module_panel.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8do.h"

#include <QLabel>

#include <functional>
#include <utility>
#include <vector>

namespace orlune::test::refused {

namespace digital_writing {

constexpr int FC_COILS = 1, FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;
constexpr int MODE_ADDR = 800, PPR_ADDR = 810;

inline Request input_states() { return {FC_DISCRETE, 0}; }
inline Request output_states() { return {FC_COILS, 0}; }

inline QString joined(const RecordedBoxes &boxes) { return boxes.texts().join(QLatin1Char('\n')); }

// ------------------------------------------------ input mode dialog

inline DiModeDialog *mode_dialog(Run &run) { return run.panel->findChild<DiModeDialog *>(); }

// Which of the dialog's two registers the module refuses; the row writes
// through that field's own Write button, and the other field, which it
// also sets, must not go out with it.
enum class Refused { Mode, Ppr };

// The input mode dialog of counting input `input` (register offset 0), its
// mode or its pulses per revolution refused by the module, opened by the
// panel's mode button once the panel has taken the refusal in.
inline WritingRow input_mode(int uid, int input, Refused refused, Request values = input_states())
{
    const bool mode = refused == Refused::Mode;
    const QString named = mode ? QStringLiteral("mode of input %1").arg(input)
                               : QStringLiteral("pulses per revolution of input %1").arg(input);
    WritingRow row;
    row.uid = uid;
    row.refused = {FC_HOLDING, mode ? MODE_ADDR : PPR_ADDR};
    row.values = values;
    row.modal = true;
    row.open = [input, mode, named](Run &run) {
        auto *inputs = dynamic_cast<digital_input_panel *>(run.panel);
        QVERIFY(inputs);
        // The details poll has met the refusal (and, where only the pulses
        // per revolution are refused, brought the mode).
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return link_line(run).contains(named, Qt::CaseInsensitive) &&
                                (mode || inputs->_di_mode_read(input).has_value());
                     },
                     10000),
                 qPrintable(link_line(run)));
        inputs->_open_di_mode_dialog(input);
    };
    row.shows_refused = [mode](Run &run) {
        DiModeDialog *d = mode_dialog(run);
        if (!d || !d->_refusal_label->isVisibleTo(d) || !d->ppr_edit->text().isEmpty())
            return false;
        // A refused mode read leaves the input out of the details record:
        // neither value came. A refused PPR read still brings the mode.
        return mode ? d->combo->currentIndex() < 0 : d->combo->currentIndex() >= 0;
    };
    if (mode) {
        // Pulses per revolution typed, but only the mode's Write pressed.
        row.set_some = [](Run &run) { type_into(mode_dialog(run)->ppr_edit, QStringLiteral("360")); };
        row.write = [](Run &run) { mode_dialog(run)->_write_mode(); };
        row.set_rest = [](Run &run) { pick(mode_dialog(run)->combo, 2); };
        row.expected = {{MODE_ADDR, 2}};
        row.not_written = {PPR_ADDR};
    } else {
        // The mode picked again, but only the PPR's Write pressed.
        row.set_some = [](Run &run) { pick_again(mode_dialog(run)->combo); };
        row.write = [](Run &run) { mode_dialog(run)->_write_ppr(); };
        row.set_rest = [](Run &run) { type_into(mode_dialog(run)->ppr_edit, QStringLiteral("360")); };
        row.expected = {{PPR_ADDR, 360}};
        row.not_written = {MODE_ADDR};
    }
    row.said = [](Run &, const RecordedBoxes &boxes) { return joined(boxes); };
    row.named = named;
    return row;
}

// ------------------------------------------------ delay dialogs

inline AlarmDelayHost *delay_host(Run &run) { return dynamic_cast<AlarmDelayHost *>(run.panel); }
inline AlarmDelayDialog *delay_dialog(Run &run)
{
    AlarmDelayHost *host = delay_host(run);
    return host ? host->alarm_delay_dialog() : nullptr;
}

// The ON/OFF delay dialog of `channels` channels (ON delays from HR 400,
// OFF delays from HR 450) over a module that did not give its delays:
// refused at `refused`, or cut short by `device`. After channel 1's ON delay
// is typed, Write names channel 1's OFF delay; once every delay is typed,
// each one reaches the module as typed.
inline WritingRow delays(int uid, int channels, Request refused, Request values, std::function<void(Run &)> open,
                         std::function<void(LoopbackDevice &)> device = {})
{
    WritingRow row;
    row.uid = uid;
    row.refused = refused;
    row.device = std::move(device);
    row.values = values;
    row.open = std::move(open);
    row.shows_refused = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        if (!d || !d->delays_unknown() || !d->_refusal_label->isVisibleTo(d))
            return false;
        for (QLineEdit *edit : d->_on_edits + d->_off_edits)
            if (!edit->text().isEmpty() || d->field_known(edit))
                return false;
        return true;
    };
    row.set_some = [](Run &run) { type_into(delay_dialog(run)->_on_edits.value(0), QStringLiteral("100")); };
    row.write = [](Run &run) { delay_dialog(run)->_write_clicked(); };
    row.said = [](Run &run, const RecordedBoxes &boxes) {
        return joined(boxes) + QLatin1Char('\n') + delay_dialog(run)->_refusal_label->text();
    };
    row.named = QStringLiteral("the OFF delay of");
    row.set_rest = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        for (int i = 0; i < d->_on_edits.size(); ++i) {
            if (!d->field_known(d->_on_edits[i]))
                type_into(d->_on_edits[i], QString::number(100 + i));
            if (!d->field_known(d->_off_edits[i]))
                type_into(d->_off_edits[i], QString::number(300 + i));
        }
    };
    for (int i = 0; i < channels; ++i) {
        row.expected.append({400 + i, 100 + i});
        row.expected.append({450 + i, 300 + i});
    }
    return row;
}

inline std::function<void(Run &)> open_relay_delays()
{
    return [](Run &run) {
        // The output panels' delay button.
        if (auto *p = dynamic_cast<OutputModulePanel<DigitalPanelBase> *>(run.panel))
            p->_open_relay_delay_dialog();
        else if (auto *q = dynamic_cast<OutputModulePanel<DigitalInputModulePanel> *>(run.panel))
            q->_open_relay_delay_dialog();
        QVERIFY(delay_dialog(run));
    };
}

inline std::function<void(Run &)> open_alarm_delays()
{
    return [](Run &run) {
        auto *inputs = dynamic_cast<analog_input_panel *>(run.panel);
        QVERIFY(inputs);
        inputs->_open_alarm_delay_dialog();
        QVERIFY(delay_dialog(run));
    };
}

// ------------------------------------------------ high-speed output dialogs

// One high-speed output's dialog with its mode read refused: the mode and
// frequency set, Write names the duty cycle; once it is typed too, the
// three reach their registers.
struct HsoRow {
    int uid = 0;
    Request values;
    std::function<void(Run &)> open;
    std::function<HsoConfigDialog *(Run &)> dialog;
    int mode_addr = 0, freq_addr = 0, duty_addr = 0;
    int mode = 0, freq = 0, duty = 0;
};

inline WritingRow hso(const HsoRow &h)
{
    const auto dialog = h.dialog;
    WritingRow row;
    row.uid = h.uid;
    row.refused = {FC_HOLDING, h.mode_addr};
    row.values = h.values;
    row.open = h.open;
    row.shows_refused = [dialog](Run &run) {
        HsoConfigDialog *d = dialog(run);
        return d && !d->last_status_ok() && d->mode_combo->currentIndex() < 0 && d->freq_edit->text().isEmpty() &&
               d->duty_edit->text().isEmpty();
    };
    row.set_some = [dialog, h](Run &run) {
        pick(dialog(run)->mode_combo, h.mode);
        type_into(dialog(run)->freq_edit, QString::number(h.freq));
    };
    row.write = [dialog](Run &run) { dialog(run)->_write_clicked(); };
    row.said = [dialog](Run &run, const RecordedBoxes &) { return dialog(run)->_status_lbl->text(); };
    row.named = QStringLiteral("duty cycle");
    row.set_rest = [dialog, h](Run &run) { type_into(dialog(run)->duty_edit, QString::number(h.duty)); };
    // The frequencies stay below 65536: the high word the image holds (0)
    // proves nothing.
    row.expected = {{h.mode_addr, h.mode}, {h.freq_addr, h.freq}, {h.duty_addr, h.duty}};
    return row;
}

// ------------------------------------------------ communication settings

inline BaudParityDialog *settings_dialog(Run &run) { return run.panel->findChild<BaudParityDialog *>(); }

// The settings dialog of a module with an output watchdog, its read of HR
// 100-106 refused: the frame picked and the watchdog interval typed, the
// serial and the watchdog Write each name what they lack; once the baud
// rate and the watchdog action are picked, the four registers hold them.
inline WritingRow comm_settings_with_watchdog(int uid, Request values)
{
    WritingRow row;
    row.uid = uid;
    row.refused = {FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS};
    row.values = values;
    // The panel's polling rests while the dialog is open; its address tick
    // (HR 100, refused too) goes on once a second.
    row.read_while_open = {FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS};
    row.open = [](Run &run) {
        auto *panel = dynamic_cast<PanelStatusBase *>(run.panel);
        QVERIFY(panel);
        QVERIFY(panel->_show_baud_parity_dialog());
    };
    row.shows_refused = [](Run &run) {
        BaudParityDialog *d = settings_dialog(run);
        return d && run.log.reads_of({FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS}) >= 1 &&
               d->baud_index_combo->currentIndex() < 0 && d->parity_index_combo->currentIndex() < 0 &&
               d->watchdog_action_combo->currentIndex() < 0 && d->watchdog_interval_edit->text().isEmpty() &&
               d->address_edit->text().isEmpty();
    };
    row.set_some = [](Run &run) {
        BaudParityDialog *d = settings_dialog(run);
        pick(d->parity_index_combo, 2);
        type_into(d->watchdog_interval_edit, QStringLiteral("250"));
    };
    row.write = [](Run &run) {
        BaudParityDialog *d = settings_dialog(run);
        d->_write_baud_only();
        d->_write_watchdog_only();
    };
    row.said = [](Run &, const RecordedBoxes &boxes) { return joined(boxes); };
    row.named = QStringLiteral("the baud rate");
    row.set_rest = [](Run &run) {
        BaudParityDialog *d = settings_dialog(run);
        pick(d->baud_index_combo, 7);
        pick(d->watchdog_action_combo, 1);
    };
    row.expected = {{comm_settings::REG_BAUD_ADDR, 7},
                    {comm_settings::REG_PARITY_ADDR, 2},
                    {comm_settings::REG_WATCHDOG_INTERVAL_ADDR, 250},
                    {comm_settings::REG_WATCHDOG_ACTION_ADDR, 1}};
    return row;
}

} // namespace digital_writing

inline std::vector<std::pair<QString, WritingRow>> digital_writing_rows()
{
    using namespace digital_writing;
    std::vector<std::pair<QString, WritingRow>> rows;

    // The input mode dialog of every module that has one. The modules read
    // their details two ways (every mode first, or input by input); each
    // way meets a refused mode and a refused PPR.
    rows.emplace_back(QStringLiteral("2DI input mode, mode refused"), input_mode(14, 1, Refused::Mode));
    rows.emplace_back(QStringLiteral("8DI input mode, PPR refused"), input_mode(7, 1, Refused::Ppr));
    rows.emplace_back(QStringLiteral("24DI input mode, PPR refused"), input_mode(3, 1, Refused::Ppr));
    rows.emplace_back(QStringLiteral("48DI input mode, mode refused"), input_mode(2, 25, Refused::Mode));
    rows.emplace_back(QStringLiteral("12DI/12DO input mode, PPR refused"), input_mode(5, 1, Refused::Ppr));
    rows.emplace_back(QStringLiteral("4DI/4DO input mode, mode refused"), input_mode(6, 1, Refused::Mode));
    rows.emplace_back(QStringLiteral("PNP input mode, PPR refused"), input_mode(29, 1, Refused::Ppr));
    rows.emplace_back(QStringLiteral("universal input mode, mode refused"),
                      input_mode(18, 1, Refused::Mode, {FC_INPUT, 0}));

    // The delay dialogs: the output panels' relay delays (on the plain and
    // on the digital-input module base) and the universal module's alarm
    // delays, refused; the 24DO's cut short.
    rows.emplace_back(QStringLiteral("24DO relay delays refused"),
                      delays(4, 24, {FC_HOLDING, 400}, output_states(), open_relay_delays()));
    rows.emplace_back(QStringLiteral("24DO relay delays answered short"),
                      delays(4, 24, {0, -1}, output_states(), open_relay_delays(),
                             short_answer_at({FC_HOLDING, 400}, 14)));
    rows.emplace_back(QStringLiteral("12DI/12DO relay delays refused"),
                      delays(5, 12, {FC_HOLDING, 450}, input_states(), open_relay_delays()));
    rows.emplace_back(QStringLiteral("universal alarm delays refused"),
                      delays(18, 4, {FC_HOLDING, 400}, {FC_INPUT, 0}, open_alarm_delays()));

    // The high-speed output dialogs, their channel's mode read refused.
    rows.emplace_back(QStringLiteral("2DO Y2 high-speed output"),
                      hso({.uid = 15,
                           .values = output_states(),
                           .open = [](Run &run) { qobject_cast<Do2Panel *>(run.panel)->_open_hso_dialog(); },
                           .dialog = [](Run &run) -> HsoConfigDialog * {
                               auto *p = qobject_cast<Do2Panel *>(run.panel);
                               return p ? p->hso_dialog() : nullptr;
                           },
                           .mode_addr = 501, .freq_addr = 512, .duty_addr = 531,
                           .mode = 1, .freq = 750, .duty = 333}));
    rows.emplace_back(QStringLiteral("8DO Y5 high-speed output"),
                      hso({.uid = 8,
                           .values = output_states(),
                           .open = [](Run &run) { qobject_cast<Do8Panel *>(run.panel)->_open_hso_dialog_for("Y5"); },
                           .dialog = [](Run &run) -> HsoConfigDialog * {
                               auto *p = qobject_cast<Do8Panel *>(run.panel);
                               return p ? p->hso_dialog(QStringLiteral("Y5")) : nullptr;
                           },
                           .mode_addr = 500, .freq_addr = 510, .duty_addr = 530,
                           .mode = 2, .freq = 1500, .duty = 333}));
    rows.emplace_back(QStringLiteral("PNP Y1 high-speed output"),
                      hso({.uid = 29,
                           .values = input_states(),
                           .open = [](Run &run) {
                               qobject_cast<Dido4PnpPanel *>(run.panel)->_open_hso_dialog_for("Y1");
                           },
                           .dialog = [](Run &run) -> HsoConfigDialog * {
                               auto *p = qobject_cast<Dido4PnpPanel *>(run.panel);
                               return p ? p->hso_dialog(QStringLiteral("Y1")) : nullptr;
                           },
                           .mode_addr = 500, .freq_addr = 510, .duty_addr = 530,
                           .mode = 2, .freq = 1500, .duty = 333}));

    // The communication settings dialog, which every panel opens; the 8DO's
    // has the watchdog group too.
    rows.emplace_back(QStringLiteral("8DO communication settings"), comm_settings_with_watchdog(8, output_states()));
    return rows;
}

// One row for each of these dialogs on each module, for the change of module.
inline std::vector<std::pair<QString, WritingRow>> digital_module_change_rows()
{
    QStringList names;
    for (const auto &entry : digital_writing_rows())
        if (entry.first != QStringLiteral("24DO relay delays answered short"))
            names << entry.first;
    return rows_named(digital_writing_rows(), names);
}

// Dialogs with a Write per row: two rows typed, the first one written.
inline std::vector<std::pair<QString, TypedRowsCase>> digital_typed_rows_cases()
{
    std::vector<std::pair<QString, TypedRowsCase>> cases;
    return cases;
}

} // namespace orlune::test::refused
