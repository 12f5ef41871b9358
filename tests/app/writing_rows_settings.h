#pragma once
// The rows of test_refused_reads_writing_dialogs for the device
// communication settings dialog of the output modules (the ones with an
// output watchdog, and on the 2AO and 4AO master mode too), over a settings
// answer that ends after the serial words: the words it did not carry are
// no values, so the untouched watchdog (and master) Write sends nothing and
// names every field it lacks.

#include "writing_dialog_rig.h"

#include "panels/common/class_com_mgr.h"
#include "panels/common/panel_common.h"

#include <functional>
#include <utility>
#include <vector>

namespace orlune::test::refused {

namespace settings_writing {

constexpr int FC_COILS = 1, FC_HOLDING = 3;

inline BaudParityDialog *dialog(Run &run) { return run.panel->findChild<BaudParityDialog *>(); }

// The dialog's requests go out on the panel's worker and their outcome
// comes back later: a press waits for it before the next one.
inline void wait_idle(Run &run)
{
    QVERIFY2(QTest::qWaitFor(
                 [&run] {
                     BaudParityDialog *d = dialog(run);
                     return !d || !d->request_under_way();
                 },
                 10000),
             "the dialog's request had its outcome");
}

inline void press(Run &run, QPushButton *button)
{
    button->click();
    wait_idle(run);
}

inline void open_dialog(Run &run)
{
    auto *panel = dynamic_cast<PanelStatusBase *>(run.panel);
    QVERIFY(panel);
    QVERIFY(panel->_show_baud_parity_dialog());
}

// A module whose words past the frame are not the ones a module without
// them works with (0, 10, 0, 0), so a write of those shows.
inline void own_settings(LoopbackDevice &dev)
{
    dev.set_holding(comm_settings::REG_MODE_ADDR, {1, 20, 500, 1});
}

// The settings dialog of an output module whose read of HR 100-106 comes
// back with the first three words only.
inline WritingRow short_settings(int uid, Request values, bool master)
{
    WritingRow row;
    row.uid = uid;
    const auto cut = short_answer_at({FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS}, 3);
    row.device = [cut](LoopbackDevice &dev) {
        own_settings(dev);
        cut(dev);
    };
    row.values = values;
    // The panel's polling rests while the dialog is open; its address tick
    // (HR 100) goes on once a second.
    row.read_while_open = {FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS};
    row.open = open_dialog;
    row.shows_refused = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        if (!d || d->address_edit->text().isEmpty() || !d->field_known(d->baud_index_combo) ||
            !d->field_known(d->parity_index_combo))
            return false;
        const bool watchdog_unknown = d->watchdog_interval_edit->text().isEmpty() &&
                                      !d->field_known(d->watchdog_interval_edit) &&
                                      d->watchdog_action_combo->currentIndex() < 0;
        const bool master_unknown = !master || (d->device_mode_combo->currentIndex() < 0 &&
                                                d->poll_interval_edit->text().isEmpty() &&
                                                !d->field_known(d->poll_interval_edit));
        return watchdog_unknown && master_unknown;
    };
    // Untouched: nothing the answer did not carry may go out.
    row.set_some = [](Run &) {};
    row.write = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        if (master) {
            d->_write_master_only();
            wait_idle(run);
        }
        d->_write_watchdog_only();
        wait_idle(run);
    };
    row.said = [](Run &, const RecordedBoxes &boxes) { return boxes.texts().join(QLatin1Char('\n')); };
    row.named = QStringLiteral("the watchdog interval and the watchdog action are not known");
    row.set_rest = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        if (master) {
            pick(d->device_mode_combo, 0);
            type_into(d->poll_interval_edit, QStringLiteral("33"));
        }
        type_into(d->watchdog_interval_edit, QStringLiteral("750"));
        pick(d->watchdog_action_combo, 0);
    };
    row.expected = {{comm_settings::REG_WATCHDOG_INTERVAL_ADDR, 750}, {comm_settings::REG_WATCHDOG_ACTION_ADDR, 0}};
    if (master)
        row.expected += {{comm_settings::REG_MODE_ADDR, 0}, {comm_settings::REG_POLL_ADDR, 33}};
    return row;
}

// The 2AO and 4AO: the master group and the watchdog group typed, the
// master group written; the address read-back that goes on once a second
// must leave the watchdog entries as typed, and its Write sends them.
inline TypedRowsCase master_then_watchdog(int uid)
{
    TypedRowsCase c;
    c.uid = uid;
    c.values = {FC_HOLDING, 0};
    c.open = open_dialog;
    c.settle = [](Run &run) { settle(run, Request{FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS}); };
    c.type_both = [](Run &run) {
        BaudParityDialog *d = dialog(run);
        QVERIFY(d);
        pick(d->device_mode_combo, 0);
        type_into(d->poll_interval_edit, QStringLiteral("44"));
        type_into(d->watchdog_interval_edit, QStringLiteral("1234"));
        pick(d->watchdog_action_combo, 1);
    };
    c.write_first = [](Run &run) {
        dialog(run)->_write_master_only();
        wait_idle(run);
    };
    c.read_back = {FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS};
    c.second_shows_typed = [](Run &run) {
        BaudParityDialog *d = dialog(run);
        return d && d->watchdog_interval_edit->text() == QStringLiteral("1234") &&
               d->watchdog_action_combo->currentData().toInt() == 1;
    };
    c.write_second = [](Run &run) {
        dialog(run)->_write_watchdog_only();
        wait_idle(run);
    };
    c.expected = {{comm_settings::REG_MODE_ADDR, 0},
                  {comm_settings::REG_POLL_ADDR, 44},
                  {comm_settings::REG_WATCHDOG_INTERVAL_ADDR, 1234},
                  {comm_settings::REG_WATCHDOG_ACTION_ADDR, 1}};
    return c;
}

// The settings dialog over a module whose settings it read whole, the
// module's reads of HR 100 refused from then on: the serial group and the
// watchdog group (and on the 2AO the master group, in normal mode, so its
// Write asks for no reset) are compared, and every Write sends them.
// The dialog reads nothing back after a write: the user's Read is the
// read-back.
inline KeptRow kept(int uid, Request values, bool master)
{
    KeptRow row;
    row.uid = uid;
    row.values = values;
    row.open = open_dialog;
    row.dialog = [](Run &run) -> QWidget * { return dialog(run); };
    row.shows_read = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        return d && d->field_known(d->baud_index_combo) && d->field_known(d->parity_index_combo) &&
               d->field_known(d->watchdog_interval_edit) && d->field_known(d->watchdog_action_combo) &&
               (!master || (d->field_known(d->device_mode_combo) && d->field_known(d->poll_interval_edit)));
    };
    // The address tick reads HR 100 too: its refusals are no answer to Read.
    row.refused = {{FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS}};
    row.reread = [](Run &run) { press(run, dialog(run)->btn_read); };
    row.says_refused = [](Run &, const RecordedBoxes &boxes) {
        return boxes.texts().join(QLatin1Char('\n')).contains(QStringLiteral("Reading the communication settings"));
    };
    row.write = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        QVERIFY(d);
        press(run, d->btn_write_baud);
        if (master)
            press(run, d->btn_write_master);
        press(run, d->btn_write_watchdog);
        press(run, d->btn_read);
    };
    using namespace comm_settings;
    row.written = {{REG_BAUD_ADDR, 7}, {REG_PARITY_ADDR, 2}, {REG_WATCHDOG_INTERVAL_ADDR, 250},
                   {REG_WATCHDOG_ACTION_ADDR, 1}};
    // The mode typed is normal mode, which the module holds already: only
    // the poll interval shows a write.
    if (master)
        row.written += {{REG_POLL_ADDR, 40}};
    row.type = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        QVERIFY(d);
        pick(d->baud_index_combo, 7);
        pick(d->parity_index_combo, 2);
        type_into(d->watchdog_interval_edit, QStringLiteral("250"));
        pick(d->watchdog_action_combo, 1);
        if (master) {
            pick(d->device_mode_combo, 0);
            type_into(d->poll_interval_edit, QStringLiteral("40"));
        }
    };
    row.fields = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        QList<QWidget *> fields{d->baud_index_combo, d->parity_index_combo, d->watchdog_interval_edit,
                                d->watchdog_action_combo};
        if (master)
            fields += {d->device_mode_combo, d->poll_interval_edit};
        return fields;
    };
    return row;
}

} // namespace settings_writing

inline std::vector<std::pair<QString, WritingRow>> settings_writing_rows()
{
    using namespace settings_writing;
    std::vector<std::pair<QString, WritingRow>> rows;
    const Request holding_values{FC_HOLDING, 0};
    const Request output_states{FC_COILS, 0};
    rows.emplace_back(QStringLiteral("2AO communication settings answered short"),
                      short_settings(11, holding_values, true));
    rows.emplace_back(QStringLiteral("4AO communication settings answered short"),
                      short_settings(23, holding_values, true));
    rows.emplace_back(QStringLiteral("8DO communication settings answered short"),
                      short_settings(8, output_states, false));
    rows.emplace_back(QStringLiteral("2DO communication settings answered short"),
                      short_settings(15, output_states, false));
    return rows;
}

// The settings dialog on each of these modules across a change of module
// (the rig reads everything whole there; the 8DO's row is the digital
// family's).
inline std::vector<std::pair<QString, WritingRow>> settings_module_change_rows()
{
    return rows_named(settings_writing_rows(), {QStringLiteral("2AO communication settings answered short"),
                                                QStringLiteral("4AO communication settings answered short"),
                                                QStringLiteral("2DO communication settings answered short")});
}

inline std::vector<std::pair<QString, TypedRowsCase>> settings_typed_rows_cases()
{
    using namespace settings_writing;
    std::vector<std::pair<QString, TypedRowsCase>> cases;
    cases.emplace_back(QStringLiteral("2AO communication settings: master written, watchdog typed"),
                       master_then_watchdog(11));
    cases.emplace_back(QStringLiteral("4AO communication settings: master written, watchdog typed"),
                       master_then_watchdog(23));
    return cases;
}

// A good read, then the settings block refused and read again: nothing
// shown changes, and an untouched Write sends what is shown. The modules
// whose refused read raises a box (the one word the dialog has of it).
inline std::vector<std::pair<QString, KeptRow>> settings_kept_rows()
{
    using namespace settings_writing;
    std::vector<std::pair<QString, KeptRow>> rows;
    rows.emplace_back(QStringLiteral("8DO communication settings"), kept(8, {FC_COILS, 0}, false));
    rows.emplace_back(QStringLiteral("2AO communication settings"), kept(11, {FC_HOLDING, 0}, true));
    rows.emplace_back(QStringLiteral("4AO communication settings"), kept(23, {FC_HOLDING, 0}, true));
    return rows;
}

// Typed and written, the read that follows refused: the fields show what
// was written, and an untouched Write sends it again.
inline std::vector<std::pair<QString, KeptRow>> settings_taken_rows() { return settings_kept_rows(); }

} // namespace orlune::test::refused
