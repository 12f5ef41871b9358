#pragma once
// The rows of test_refused_reads_writing_dialogs for the analog modules'
// dialogs.

#include "writing_dialog_rig.h"

#include "panels/analog_out/ao_common_dialogs.h"
#include "panels/analog_out/ao_common_panel.h"
#include "panels/common/master_mode_dialog.h"

#include <QLabel>

#include <utility>
#include <vector>

namespace orlune::test::refused {

namespace writing {

constexpr int FC_READ_HOLDING = 3;

// The master-mode dialog of an analog output module (HR 990-993).
inline WritingRow output_master_mode(int uid)
{
    constexpr int BLOCK = 990;
    const auto dialog = [](Run &run) -> MasterModeConfigDialog * {
        auto *p = qobject_cast<AnalogOutputPanel *>(run.panel);
        return p ? p->_master_mode_dialog.data() : nullptr;
    };
    WritingRow row;
    row.uid = uid;
    row.refused = {FC_READ_HOLDING, BLOCK};
    row.values = {FC_READ_HOLDING, 0};
    row.open = [](Run &run) {
        auto *p = qobject_cast<AnalogOutputPanel *>(run.panel);
        QVERIFY(p);
        p->_open_master_mode_dialog();
    };
    row.shows_refused = [dialog](Run &run) {
        MasterModeConfigDialog *d = dialog(run);
        return d && d->register_type_combo->currentIndex() < 0 && d->start_address_edit->text().isEmpty();
    };
    // A start address typed and every list picked again; the data type is
    // left as the refused read left it.
    row.set_some = [dialog](Run &run) {
        MasterModeConfigDialog *d = dialog(run);
        type_into(d->start_address_edit, QStringLiteral("1234"));
        pick(d->register_type_combo, 1);
        pick(d->channel_count_combo, 2);
    };
    row.write = [dialog](Run &run) { dialog(run)->_write_clicked(); };
    row.said = [dialog](Run &run, const RecordedBoxes &) { return dialog(run)->_status_lbl->text(); };
    row.named = QStringLiteral("data type");
    row.set_rest = [dialog](Run &run) { pick(dialog(run)->data_type_combo, 2); };
    row.expected = {{BLOCK, 1}, {BLOCK + 1, 2}, {BLOCK + 2, 1234}, {BLOCK + 3, 2}};
    return row;
}

} // namespace writing

inline std::vector<std::pair<QString, WritingRow>> analog_writing_rows()
{
    std::vector<std::pair<QString, WritingRow>> rows;
    rows.emplace_back(QStringLiteral("2AO master mode"), writing::output_master_mode(11));
    rows.emplace_back(QStringLiteral("4AO master mode"), writing::output_master_mode(23));
    return rows;
}

} // namespace orlune::test::refused
