#pragma once
// The master-mode dialog on every module that has one, for the checks of a
// read that fails: a good read, then the block refused and read again; and
// values written, the module taking them, their read-back refused. Either
// way every field shows what it showed, and an untouched Write sends it.

#include "writing_dialog_rig.h"
#include "writing_rows_analog.h"

#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialogs.h"

#include <QLabel>
#include <QPushButton>

#include <utility>
#include <vector>

namespace orlune::test::refused {

namespace writing_master_mode {

// The load cell keeps its master-mode dialog like the input modules, on a
// panel of its own.
inline writing::MasterModeAccess loadcell_master_access()
{
    return {[](Run &run) -> MasterModeConfigDialog * {
                auto *p = qobject_cast<Ch1ldPanel *>(run.panel);
                return p ? p->_master_mode_dialog.data() : nullptr;
            },
            [](Run &run) {
                auto *p = qobject_cast<Ch1ldPanel *>(run.panel);
                QVERIFY(p);
                p->_open_master_mode_dialog();
            }};
}

struct KeptCase {
    int uid = 0;
    int block = 0;  // the four registers' first address
    Request values; // a block the panel polls
    writing::MasterModeAccess access;
    // What the taken row writes: values the stand-in does not hold (a
    // channel count of -1: the module's list has only the one it holds).
    int register_type = 1;
    int channel_count = 2;
};

inline KeptRow kept_row(const KeptCase &c, bool taken)
{
    const auto dialog = c.access.dialog;
    const int block = c.block;
    KeptRow row;
    row.uid = c.uid;
    row.values = c.values;
    row.open = c.access.open;
    row.dialog = [dialog](Run &run) -> QWidget * { return dialog(run); };
    row.shows_read = [dialog](Run &run) {
        MasterModeConfigDialog *d = dialog(run);
        return d && d->isVisible() && !d->access_under_way() && d->register_type_combo->currentIndex() >= 0
               && d->data_type_combo->currentIndex() >= 0 && d->channel_count_combo->currentIndex() >= 0
               && !d->start_address_edit->text().isEmpty();
    };
    row.refused = {{writing::FC_READ_HOLDING, block}};
    // A press waits for an access under way (a read-back): the buttons are
    // inert meanwhile.
    row.reread = [dialog](Run &run) {
        MasterModeConfigDialog *d = dialog(run);
        QVERIFY(QTest::qWaitFor([d] { return !d->access_under_way(); }, 8000));
        d->btn_read->click();
    };
    row.write = [dialog](Run &run) {
        MasterModeConfigDialog *d = dialog(run);
        QVERIFY(QTest::qWaitFor([d] { return !d->access_under_way(); }, 8000));
        d->btn_write->click();
    };
    if (taken) {
        const int reg_type = c.register_type, count = c.channel_count;
        row.type = [dialog, reg_type, count](Run &run) {
            MasterModeConfigDialog *d = dialog(run);
            QVERIFY(d);
            pick(d->register_type_combo, reg_type);
            pick(d->data_type_combo, 2);
            type_into(d->start_address_edit, QStringLiteral("1234"));
            if (count >= 0)
                pick(d->channel_count_combo, count);
        };
        row.written = {{block, reg_type}, {block + 1, 2}, {block + 2, 1234}};
        if (count >= 0)
            row.written.append({block + 3, count});
        row.says_refused = [dialog](Run &run, const RecordedBoxes &) {
            const QString said = dialog(run)->_status_lbl->text();
            return !dialog(run)->access_under_way() && said.startsWith(QStringLiteral("Master mode settings written."))
                   && said.contains(QStringLiteral("The read-back failed"));
        };
    } else {
        row.written = {{block, 0}, {block + 1, 0}, {block + 2, 0}, {block + 3, 0}};
        row.says_refused = [dialog](Run &run, const RecordedBoxes &) {
            return !dialog(run)->access_under_way() && !dialog(run)->_status_lbl->text().isEmpty();
        };
    }
    return row;
}

inline std::vector<std::pair<QString, KeptCase>> kept_cases()
{
    using namespace writing;
    const Request ao_values{FC_READ_HOLDING, 0};
    const Request ai_values{FC_READ_INPUT, 0};
    const MasterModeAccess out = output_master_access();
    const MasterModeAccess in = input_master_access();
    // The stand-ins hold register type 0, data type 0, start address 0 and
    // one channel (eight on the 8-channel modules, two on the 300 mA
    // module's inputs); the Qor modules register type 1 and two channels.
    // The 300 mA output and the load cell offer one channel count only.
    return {
        {QStringLiteral("2AO master mode"), {11, 990, ao_values, out, 1, 2}},
        {QStringLiteral("4AO master mode"), {23, 990, ao_values, out, 1, 2}},
        {QStringLiteral("300 mA output master mode"), {25, 990, ao_values, out, 1, -1}},
        {QStringLiteral("300 mA input master mode"), {25, 790, ai_values, ao1_input_master_access(), 1, 1}},
        {QStringLiteral("2-channel V/I master mode"), {20, 790, ai_values, in, 1, 2}},
        {QStringLiteral("8-channel 4-20 mA master mode"), {19, 790, ai_values, in, 1, 2}},
        {QStringLiteral("8-channel V/I master mode"), {24, 790, ai_values, in, 1, 2}},
        {QStringLiteral("Qor 4AI 10 V master mode"), {27, 790, ai_values, in, 0, 3}},
        {QStringLiteral("Qor 4AI 4-20 mA master mode"), {26, 790, ai_values, in, 0, 3}},
        {QStringLiteral("load cell master mode"), {22, 790, {FC_READ_INPUT, ld1::AI_RAW_ADDR}, loadcell_master_access(), 1, -1}},
    };
}

} // namespace writing_master_mode

inline std::vector<std::pair<QString, KeptRow>> master_mode_kept_rows()
{
    std::vector<std::pair<QString, KeptRow>> rows;
    for (const auto &[name, c] : writing_master_mode::kept_cases())
        rows.emplace_back(name, writing_master_mode::kept_row(c, false));
    return rows;
}

inline std::vector<std::pair<QString, KeptRow>> master_mode_taken_rows()
{
    std::vector<std::pair<QString, KeptRow>> rows;
    for (const auto &[name, c] : writing_master_mode::kept_cases())
        rows.emplace_back(name, writing_master_mode::kept_row(c, true));
    return rows;
}

// As a family of the writing-dialog programs, the master mode has only
// these two kinds of rows: its refused-read and module-change rows are
// with each module's family (writing_rows_analog.h, writing_rows_loadcell.h).
inline std::vector<std::pair<QString, WritingRow>> master_mode_writing_rows() { return {}; }
inline std::vector<std::pair<QString, TypedRowsCase>> master_mode_typed_rows_cases() { return {}; }
inline std::vector<std::pair<QString, WritingRow>> master_mode_module_change_rows() { return {}; }

} // namespace orlune::test::refused
