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
    row.set_some = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY(d);
        type_into(d->_on_edits.value(0), QStringLiteral("100"));
    };
    row.write = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY2(d, "the delay dialog is open");
        d->_write_clicked();
    };
    row.said = [](Run &run, const RecordedBoxes &boxes) {
        AlarmDelayDialog *d = delay_dialog(run);
        return joined(boxes) + QLatin1Char('\n') + (d ? d->_refusal_label->text() : QString());
    };
    row.named = QStringLiteral("the OFF delay of");
    row.set_rest = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY(d);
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
        HsoConfigDialog *d = dialog(run);
        QVERIFY(d);
        pick(d->mode_combo, h.mode);
        type_into(d->freq_edit, QString::number(h.freq));
    };
    row.write = [dialog](Run &run) {
        HsoConfigDialog *d = dialog(run);
        QVERIFY2(d, "the high-speed output dialog is open");
        d->_write_clicked();
    };
    row.said = [dialog](Run &run, const RecordedBoxes &) {
        HsoConfigDialog *d = dialog(run);
        return d ? d->_status_lbl->text() : QString();
    };
    row.named = QStringLiteral("duty cycle");
    row.set_rest = [dialog, h](Run &run) {
        HsoConfigDialog *d = dialog(run);
        QVERIFY(d);
        type_into(d->duty_edit, QString::number(h.duty));
    };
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
        // Each Write's outcome comes from the panel's worker before the next is pressed.
        d->_write_baud_only();
        QVERIFY(QTest::qWaitFor([d] { return !d->request_under_way(); }, 10000));
        d->_write_watchdog_only();
        QVERIFY(QTest::qWaitFor([d] { return !d->request_under_way(); }, 10000));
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

namespace digital_writing {

// A dialog its panel closes when it lets go of the module (the output
// panels whose traits say so close their delay and high-speed output
// dialogs at every detach): after the change of module it is gone, so no
// press of its Write can send anything of the first module's. The row's
// Write then checks that it is gone and that nothing was written at all
// (the row typed but never wrote for the first module).
inline WritingRow closed_at_detach(WritingRow row, std::function<QDialog *(Run &)> dialog)
{
    const QList<int> functions = row.write_functions;
    row.write = [dialog, functions](Run &run) {
        QDialog *d = dialog(run);
        QVERIFY2(!d || !d->isVisible(), "the panel closed the dialog when it let go of the first module");
        QCOMPARE(writes_seen(run, functions), 0);
    };
    row.write_again = {};
    return row;
}

inline QDialog *open_delay_dialog(Run &run) { return delay_dialog(run); }

// The delay dialog of a module, nothing refused (the change of module).
inline WritingRow relay_delays(int uid, int channels, Request values)
{
    return delays(uid, channels, {0, -1}, values, open_relay_delays());
}

// Two rows of a delay dialog typed, the first written with its own button.
// `read_after_write`: the panel does not read the delays back after one
// row's write (the 4DI/4DO and its PNP variant), so the read that follows
// is the one the panel makes on its own (at an attach or refresh), which
// must keep row 2 as typed all the same. `second_on`: what row 2's ON delay
// is set to; empty: the user empties it (the module holds a delay there),
// and it must stay empty through the read-back and go out as 0.
inline TypedRowsCase delay_typed_rows(int uid, Request values, std::function<void(Run &)> open,
                                      bool read_after_write = false, const QString &second_on = QStringLiteral("222"))
{
    TypedRowsCase c;
    c.uid = uid;
    c.values = values;
    c.open = std::move(open);
    c.type_both = [second_on](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY(d);
        QVERIFY2(d->_row_write_enabled, "the dialog has a Write per row");
        QVERIFY(QTest::qWaitFor([d] { return d->field_known(d->_on_edits.value(1)); }, 8000));
        if (second_on.isEmpty())
            QVERIFY2(!d->_on_edits.value(1)->text().isEmpty() && d->_on_edits.value(1)->text() != QStringLiteral("0"),
                     "the module holds a delay where the user empties it");
        type_into(d->_on_edits.value(0), QStringLiteral("111"));
        type_into(d->_off_edits.value(0), QStringLiteral("112"));
        type_into(d->_on_edits.value(1), second_on);
        type_into(d->_off_edits.value(1), QStringLiteral("223"));
    };
    c.write_first = [read_after_write](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY(d);
        const int writes = writes_seen(run, {6, 16});
        d->_write_one_clicked(0);
        if (!read_after_write)
            return;
        QVERIFY(QTest::qWaitFor([&] { return run.rig->device.holding(450, 1).value(0) == 112; }, 8000));
        QVERIFY(writes_seen(run, {6, 16}) > writes);
        delay_host(run)->request_alarm_delay_refresh();
    };
    c.read_back = {FC_HOLDING, 400};
    c.second_shows_typed = [second_on](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        return d && d->_on_edits.value(1)->text() == second_on &&
               d->_off_edits.value(1)->text() == QStringLiteral("223") && d->field_known(d->_on_edits.value(1));
    };
    c.write_second = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY(d);
        d->_write_one_clicked(1);
    };
    c.expected = {{400, 111}, {450, 112}, {401, second_on.isEmpty() ? 0 : second_on.toInt()}, {451, 223}};
    return c;
}

} // namespace digital_writing

// One row for each writing dialog on each module that has it, for the
// change of module. The input mode dialog runs modally (the window offers
// no Scan nor Disconnect while it is open), so it has no row here; its
// record of what was read goes with the module as test_digital_input_mixin
// shows.
inline std::vector<std::pair<QString, WritingRow>> digital_module_change_rows()
{
    using namespace digital_writing;
    std::vector<std::pair<QString, WritingRow>> rows;
    const auto hso_of = [](const QString &name) {
        for (auto &entry : digital_writing_rows())
            if (entry.first == name)
                return entry.second;
        return WritingRow{};
    };

    // The delay dialogs. The panels that keep theirs open across a detach
    // (4DI/4DO, 24DI/24DO, universal) read the delays again on attach.
    rows.emplace_back(QStringLiteral("4DI/4DO relay delays"), relay_delays(6, 4, input_states()));
    rows.emplace_back(QStringLiteral("24DI/24DO relay delays"), relay_delays(1, 24, input_states()));
    rows.emplace_back(QStringLiteral("universal alarm delays"),
                      delays(18, 4, {0, -1}, {FC_INPUT, 0}, open_alarm_delays()));
    rows.emplace_back(QStringLiteral("8DO relay delays"),
                      closed_at_detach(relay_delays(8, 8, output_states()), open_delay_dialog));
    rows.emplace_back(QStringLiteral("2DO relay delays"),
                      closed_at_detach(relay_delays(15, 2, output_states()), open_delay_dialog));
    rows.emplace_back(QStringLiteral("24DO relay delays"),
                      closed_at_detach(relay_delays(4, 24, output_states()), open_delay_dialog));
    rows.emplace_back(QStringLiteral("12DI/12DO relay delays"),
                      closed_at_detach(relay_delays(5, 12, input_states()), open_delay_dialog));
    rows.emplace_back(QStringLiteral("PNP relay delays"),
                      closed_at_detach(relay_delays(29, 4, input_states()), open_delay_dialog));

    // The high-speed output dialogs: every panel closes them at a detach.
    rows.emplace_back(QStringLiteral("2DO Y2 high-speed output"),
                      closed_at_detach(hso_of(QStringLiteral("2DO Y2 high-speed output")), [](Run &run) -> QDialog * {
                          auto *p = qobject_cast<Do2Panel *>(run.panel);
                          return p ? p->hso_dialog() : nullptr;
                      }));
    rows.emplace_back(QStringLiteral("8DO Y5 high-speed output"),
                      closed_at_detach(hso_of(QStringLiteral("8DO Y5 high-speed output")), [](Run &run) -> QDialog * {
                          auto *p = qobject_cast<Do8Panel *>(run.panel);
                          return p ? p->hso_dialog(QStringLiteral("Y5")) : nullptr;
                      }));
    rows.emplace_back(QStringLiteral("PNP Y1 high-speed output"),
                      closed_at_detach(hso_of(QStringLiteral("PNP Y1 high-speed output")), [](Run &run) -> QDialog * {
                          auto *p = qobject_cast<Dido4PnpPanel *>(run.panel);
                          return p ? p->hso_dialog(QStringLiteral("Y1")) : nullptr;
                      }));

    // The settings dialog reads and writes in the GUI thread (each press is
    // done when it returns), and its address tick, which the refused-read
    // row waits for, stops with the panel's timers at the detach and no
    // attach starts it again while the dialog stays open: after the change
    // of module there is no tick to wait for. Its own reads run from the
    // event loop (the first one from a zero-delay timer).
    for (auto &entry : rows_named(digital_writing_rows(), {QStringLiteral("8DO communication settings")})) {
        entry.second.settle = [](Run &) { QCoreApplication::processEvents(); };
        rows.push_back(entry);
    }
    return rows;
}

// Dialogs with a Write per row: two rows typed, the first one written.
inline std::vector<std::pair<QString, TypedRowsCase>> digital_typed_rows_cases()
{
    using namespace digital_writing;
    std::vector<std::pair<QString, TypedRowsCase>> cases;
    cases.emplace_back(QStringLiteral("8DO relay delays"), delay_typed_rows(8, output_states(), open_relay_delays()));
    cases.emplace_back(QStringLiteral("2DO relay delays"), delay_typed_rows(15, output_states(), open_relay_delays()));
    cases.emplace_back(QStringLiteral("24DO relay delays"), delay_typed_rows(4, output_states(), open_relay_delays()));
    cases.emplace_back(QStringLiteral("12DI/12DO relay delays"),
                       delay_typed_rows(5, input_states(), open_relay_delays()));
    cases.emplace_back(QStringLiteral("4DI/4DO relay delays"),
                       delay_typed_rows(6, input_states(), open_relay_delays(), true));
    cases.emplace_back(QStringLiteral("PNP relay delays"),
                       delay_typed_rows(29, input_states(), open_relay_delays(), true));
    cases.emplace_back(QStringLiteral("24DI/24DO relay delays"),
                       delay_typed_rows(1, input_states(), open_relay_delays()));
    cases.emplace_back(QStringLiteral("universal alarm delays"),
                       delay_typed_rows(18, {FC_INPUT, 0}, open_alarm_delays()));

    // A delay emptied is set too: it stays empty through the read-back of
    // another row's write and goes out as 0 with its own row's Write.
    const QString emptied;
    cases.emplace_back(QStringLiteral("8DO relay delays, one emptied"),
                       delay_typed_rows(8, output_states(), open_relay_delays(), false, emptied));
    cases.emplace_back(QStringLiteral("2DO relay delays, one emptied"),
                       delay_typed_rows(15, output_states(), open_relay_delays(), false, emptied));
    cases.emplace_back(QStringLiteral("24DO relay delays, one emptied"),
                       delay_typed_rows(4, output_states(), open_relay_delays(), false, emptied));
    cases.emplace_back(QStringLiteral("12DI/12DO relay delays, one emptied"),
                       delay_typed_rows(5, input_states(), open_relay_delays(), false, emptied));
    cases.emplace_back(QStringLiteral("4DI/4DO relay delays, one emptied"),
                       delay_typed_rows(6, input_states(), open_relay_delays(), true, emptied));
    cases.emplace_back(QStringLiteral("24DI/24DO relay delays, one emptied"),
                       delay_typed_rows(1, input_states(), open_relay_delays(), false, emptied));
    cases.emplace_back(QStringLiteral("universal alarm delays, one emptied"),
                       delay_typed_rows(18, {FC_INPUT, 0}, open_alarm_delays(), false, emptied));
    return cases;
}

// ---------------------------------------------------------------- a read that fails keeps

namespace digital_writing {

inline bool refusal_named(const QLabel *line)
{
    return line && line->isVisible() && line->text().contains(QStringLiteral("refused"), Qt::CaseInsensitive);
}

// A delay dialog: its Read refused after a good
// one, or row 1 typed and written with Write all and its read-back refused.
// `reads_back`: the panel reads the delays after a write (else the row
// asks for the read the panel makes at a refresh, once the write is in).
inline KeptRow kept_delays(int uid, Request values, std::function<void(Run &)> open, bool reads_back = true)
{
    KeptRow row;
    row.uid = uid;
    row.values = values;
    row.open = std::move(open);
    row.dialog = [](Run &run) -> QWidget * { return delay_dialog(run); };
    row.shows_read = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        if (!d)
            return false;
        for (QLineEdit *edit : d->_on_edits + d->_off_edits)
            if (edit->text().isEmpty() || !d->field_known(edit))
                return false;
        return true;
    };
    row.refused = {{FC_HOLDING, 400}, {FC_HOLDING, 450}};
    row.reread = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY(d);
        d->_read_clicked();
    };
    row.says_refused = [](Run &run, const RecordedBoxes &) {
        AlarmDelayDialog *d = delay_dialog(run);
        return d && refusal_named(d->_refusal_label);
    };
    row.write = [reads_back](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY2(d, "the delay dialog is open");
        d->_write_clicked();
        // The worker serves requests in order: this read follows the batch.
        if (!reads_back)
            delay_host(run)->request_alarm_delay_refresh();
    };
    row.written = {{400, 111}, {450, 112}, {401, 221}, {451, 222}};
    row.type = [](Run &run) {
        AlarmDelayDialog *d = delay_dialog(run);
        QVERIFY(d);
        type_into(d->_on_edits.value(0), QStringLiteral("111"));
        type_into(d->_off_edits.value(0), QStringLiteral("112"));
        type_into(d->_on_edits.value(1), QStringLiteral("221"));
        type_into(d->_off_edits.value(1), QStringLiteral("222"));
    };
    row.fields = [](Run &run) {
        QList<QWidget *> fields;
        if (AlarmDelayDialog *d = delay_dialog(run))
            for (int i = 0; i < d->_on_edits.size(); ++i)
                fields << d->_on_edits[i] << d->_off_edits[i];
        return fields;
    };
    return row;
}

// A high-speed output's dialog: its Read refused after a good one, or the
// three values typed, written and their read-back refused.
inline KeptRow kept_hso(const HsoRow &h)
{
    const auto dialog = h.dialog;
    KeptRow row;
    row.uid = h.uid;
    row.values = h.values;
    row.open = h.open;
    row.dialog = [dialog](Run &run) -> QWidget * { return dialog(run); };
    row.shows_read = [dialog](Run &run) {
        HsoConfigDialog *d = dialog(run);
        return d && d->mode_combo->currentIndex() >= 0 && !d->freq_edit->text().isEmpty() &&
               !d->duty_edit->text().isEmpty();
    };
    row.refused = {{FC_HOLDING, h.mode_addr}, {FC_HOLDING, h.freq_addr}, {FC_HOLDING, h.duty_addr}};
    row.reread = [dialog](Run &run) {
        HsoConfigDialog *d = dialog(run);
        QVERIFY(d);
        d->_read_clicked();
    };
    row.says_refused = [dialog](Run &run, const RecordedBoxes &) {
        HsoConfigDialog *d = dialog(run);
        // "Reading the mode of Y5 (register ...) failed: Modbus exception 4: ..."
        return d && !d->last_status_ok() && d->_status_lbl->text().contains(QStringLiteral("failed: Modbus exception"));
    };
    row.write = [dialog](Run &run) {
        HsoConfigDialog *d = dialog(run);
        QVERIFY2(d, "the high-speed output dialog is open");
        d->_write_clicked();
    };
    row.written = {{h.mode_addr, h.mode}, {h.freq_addr, h.freq}, {h.duty_addr, h.duty}};
    row.type = [dialog, h](Run &run) {
        HsoConfigDialog *d = dialog(run);
        QVERIFY(d);
        pick(d->mode_combo, h.mode);
        type_into(d->freq_edit, QString::number(h.freq));
        type_into(d->duty_edit, QString::number(h.duty));
    };
    row.fields = [dialog](Run &run) {
        HsoConfigDialog *d = dialog(run);
        return d ? QList<QWidget *>{d->mode_combo, d->freq_edit, d->duty_edit} : QList<QWidget *>{};
    };
    return row;
}

// The input mode dialog of counting input `input` (register offset 0),
// opened once the details poll has brought its mode and pulses per
// revolution: the next details poll refused, or a mode and a PPR written
// and the poll that follows refused.
inline KeptRow kept_input_mode(int uid, int input, Request values = input_states())
{
    KeptRow row;
    row.uid = uid;
    row.values = values;
    row.modal = true;
    row.open = [input](Run &run) {
        auto *inputs = dynamic_cast<digital_input_panel *>(run.panel);
        QVERIFY(inputs);
        // Pulses per revolution within the field's bounds (an image may hold
        // 0, which no Write sends).
        run.rig->device.set_holding(PPR_ADDR, {60});
        QVERIFY2(QTest::qWaitFor(
                     [&] { return inputs->_di_mode_read(input).has_value() && inputs->_di_ppr_read(input) == 60; },
                     10000),
                 "the details poll brought the input's mode and pulses per revolution");
        inputs->_open_di_mode_dialog(input);
    };
    row.dialog = [](Run &run) -> QWidget * { return mode_dialog(run); };
    row.shows_read = [](Run &run) {
        DiModeDialog *d = mode_dialog(run);
        return d && d->combo->currentIndex() >= 0 && !d->ppr_edit->text().isEmpty();
    };
    row.refused = {{FC_HOLDING, MODE_ADDR}, {FC_HOLDING, PPR_ADDR}};
    // The panel's details poll reads them again on its own.
    row.reread = [](Run &) {};
    row.says_refused = [](Run &run, const RecordedBoxes &) {
        DiModeDialog *d = mode_dialog(run);
        return d && d->_refusal_label->isVisibleTo(d) &&
               d->_refusal_label->text().contains(QStringLiteral("refused"), Qt::CaseInsensitive);
    };
    row.write = [](Run &run) {
        DiModeDialog *d = mode_dialog(run);
        QVERIFY2(d, "the input mode dialog is open");
        d->_write_mode();
        d->_write_ppr();
    };
    row.written = {{MODE_ADDR, 2}, {PPR_ADDR, 360}};
    row.type = [](Run &run) {
        DiModeDialog *d = mode_dialog(run);
        QVERIFY(d);
        pick(d->combo, 2);
        type_into(d->ppr_edit, QStringLiteral("360"));
    };
    row.fields = [](Run &run) {
        DiModeDialog *d = mode_dialog(run);
        return d ? QList<QWidget *>{d->combo, d->ppr_edit} : QList<QWidget *>{};
    };
    return row;
}

// The same dialog over a module that holds a mode none of the listed ones
// (7): the dialog names that value as the module's, and a refused details
// read after it, or after a taken write of the pulses per revolution, still
// names it, never that the module did not give the mode. The PPR's Write
// is the only one: a mode off the list is never sent back.
inline KeptRow kept_unlisted_input_mode(int uid, int input, Request values = input_states())
{
    KeptRow row = kept_input_mode(uid, input, values);
    const auto names_unlisted = [input](const DiModeDialog *d) {
        const QString line = d->_refusal_label->text();
        return d->_refusal_label->isVisibleTo(d) &&
               line.contains(QStringLiteral("holds mode 7 for input %1").arg(input)) &&
               !line.contains(QStringLiteral("did not give"));
    };
    row.open = [input](Run &run) {
        auto *inputs = dynamic_cast<digital_input_panel *>(run.panel);
        QVERIFY(inputs);
        run.rig->device.set_holding(PPR_ADDR, {60});
        run.rig->device.set_holding(MODE_ADDR, {7});
        QVERIFY2(QTest::qWaitFor(
                     [&] { return inputs->_di_mode_read(input) == 7 && inputs->_di_ppr_read(input) == 60; }, 10000),
                 "the details poll brought the input's mode and pulses per revolution");
        inputs->_open_di_mode_dialog(input);
    };
    row.shows_read = [names_unlisted](Run &run) {
        DiModeDialog *d = mode_dialog(run);
        return d && d->combo->currentIndex() < 0 && !d->ppr_edit->text().isEmpty() && names_unlisted(d);
    };
    row.says_refused = [names_unlisted](Run &run, const RecordedBoxes &) {
        DiModeDialog *d = mode_dialog(run);
        return d && names_unlisted(d) &&
               d->_refusal_label->text().contains(QStringLiteral("refused"), Qt::CaseInsensitive);
    };
    row.write = [](Run &run) {
        DiModeDialog *d = mode_dialog(run);
        QVERIFY2(d, "the input mode dialog is open");
        d->_write_ppr();
    };
    row.written = {{PPR_ADDR, 360}};
    row.type = [](Run &run) {
        DiModeDialog *d = mode_dialog(run);
        QVERIFY(d);
        type_into(d->ppr_edit, QStringLiteral("360"));
    };
    return row;
}

inline HsoRow hso_2do_y2()
{
    return {.uid = 15,
            .values = output_states(),
            .open = [](Run &run) { qobject_cast<Do2Panel *>(run.panel)->_open_hso_dialog(); },
            .dialog = [](Run &run) -> HsoConfigDialog * {
                auto *p = qobject_cast<Do2Panel *>(run.panel);
                return p ? p->hso_dialog() : nullptr;
            },
            .mode_addr = 501, .freq_addr = 512, .duty_addr = 531,
            .mode = 1, .freq = 750, .duty = 333};
}

inline HsoRow hso_8do_y5()
{
    return {.uid = 8,
            .values = output_states(),
            .open = [](Run &run) { qobject_cast<Do8Panel *>(run.panel)->_open_hso_dialog_for("Y5"); },
            .dialog = [](Run &run) -> HsoConfigDialog * {
                auto *p = qobject_cast<Do8Panel *>(run.panel);
                return p ? p->hso_dialog(QStringLiteral("Y5")) : nullptr;
            },
            .mode_addr = 500, .freq_addr = 510, .duty_addr = 530,
            .mode = 2, .freq = 1500, .duty = 333};
}

inline HsoRow hso_pnp_y1()
{
    return {.uid = 29,
            .values = input_states(),
            .open = [](Run &run) { qobject_cast<Dido4PnpPanel *>(run.panel)->_open_hso_dialog_for("Y1"); },
            .dialog = [](Run &run) -> HsoConfigDialog * {
                auto *p = qobject_cast<Dido4PnpPanel *>(run.panel);
                return p ? p->hso_dialog(QStringLiteral("Y1")) : nullptr;
            },
            .mode_addr = 500, .freq_addr = 510, .duty_addr = 530,
            .mode = 2, .freq = 1500, .duty = 333};
}

inline std::vector<std::pair<QString, KeptRow>> digital_failed_read_rows()
{
    std::vector<std::pair<QString, KeptRow>> rows;
    // The delay dialogs.
    rows.emplace_back(QStringLiteral("8DO relay delays"), kept_delays(8, output_states(), open_relay_delays()));
    rows.emplace_back(QStringLiteral("2DO relay delays"), kept_delays(15, output_states(), open_relay_delays()));
    rows.emplace_back(QStringLiteral("24DO relay delays"), kept_delays(4, output_states(), open_relay_delays()));
    rows.emplace_back(QStringLiteral("12DI/12DO relay delays"),
                      kept_delays(5, input_states(), open_relay_delays()));
    rows.emplace_back(QStringLiteral("24DI/24DO relay delays"),
                      kept_delays(1, input_states(), open_relay_delays()));
    rows.emplace_back(QStringLiteral("4DI/4DO relay delays"),
                      kept_delays(6, input_states(), open_relay_delays(), false));
    rows.emplace_back(QStringLiteral("PNP relay delays"),
                      kept_delays(29, input_states(), open_relay_delays(), false));
    rows.emplace_back(QStringLiteral("universal alarm delays"),
                      kept_delays(18, {FC_INPUT, 0}, open_alarm_delays()));
    // The high-speed output dialogs.
    rows.emplace_back(QStringLiteral("2DO Y2 high-speed output"), kept_hso(hso_2do_y2()));
    rows.emplace_back(QStringLiteral("8DO Y5 high-speed output"), kept_hso(hso_8do_y5()));
    rows.emplace_back(QStringLiteral("PNP Y1 high-speed output"), kept_hso(hso_pnp_y1()));
    // The input mode dialog of every module that has one.
    rows.emplace_back(QStringLiteral("2DI input mode"), kept_input_mode(14, 1));
    rows.emplace_back(QStringLiteral("8DI input mode"), kept_input_mode(7, 1));
    rows.emplace_back(QStringLiteral("24DI input mode"), kept_input_mode(3, 1));
    rows.emplace_back(QStringLiteral("48DI input mode"), kept_input_mode(2, 25));
    rows.emplace_back(QStringLiteral("12DI/12DO input mode"), kept_input_mode(5, 1));
    rows.emplace_back(QStringLiteral("4DI/4DO input mode"), kept_input_mode(6, 1));
    rows.emplace_back(QStringLiteral("PNP input mode"), kept_input_mode(29, 1));
    rows.emplace_back(QStringLiteral("universal input mode"), kept_input_mode(18, 1, {FC_INPUT, 0}));
    // A mode off the list, both ways of reading the details.
    rows.emplace_back(QStringLiteral("2DI input mode, a mode off the list"), kept_unlisted_input_mode(14, 1));
    rows.emplace_back(QStringLiteral("24DI input mode, a mode off the list"), kept_unlisted_input_mode(3, 1));
    return rows;
}

} // namespace digital_writing

// One row per writing dialog on each module that has it: a good read,
// then the block refused and read again.
inline std::vector<std::pair<QString, KeptRow>> digital_kept_rows() { return digital_writing::digital_failed_read_rows(); }

// The same dialogs: values typed and written, the read-back refused.
inline std::vector<std::pair<QString, KeptRow>> digital_taken_rows() { return digital_writing::digital_failed_read_rows(); }

} // namespace orlune::test::refused
