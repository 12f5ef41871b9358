#pragma once
// The rows of test_refused_reads_writing_dialogs for the analog modules'
// dialogs: the master-mode dialog on every module that has one, and the
// output modules' calibration dialog.

#include "writing_dialog_rig.h"

#include "core/word_convert.h"
#include "panels/analog_out/ao_common_dialogs.h"
#include "panels/analog_out/ao_common_panel.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/analog_input_module_panel.h"
#include "panels/common/master_mode_dialog.h"

#include <QLabel>
#include <QPushButton>

#include <utility>
#include <vector>

namespace orlune::test::refused {

namespace writing {

constexpr int FC_READ_HOLDING = 3;
constexpr int FC_READ_INPUT = 4;

// The panels that hold their polling while a configuration dialog is open
// (the 2-channel V/I and the 300 mA modules) have no poll to wait for; the
// dialogs here write in the GUI thread, so a Write is on the bus, or not,
// when its press returns.
inline void written_on_press(Run &) {}

// Where a module keeps its master-mode dialog and how its button opens it.
struct MasterModeAccess {
    std::function<MasterModeConfigDialog *(Run &)> dialog;
    std::function<void(Run &)> open;
};

inline MasterModeAccess output_master_access()
{
    return {[](Run &run) -> MasterModeConfigDialog * {
                auto *p = qobject_cast<AnalogOutputPanel *>(run.panel);
                return p ? p->_master_mode_dialog.data() : nullptr;
            },
            [](Run &run) {
                auto *p = qobject_cast<AnalogOutputPanel *>(run.panel);
                QVERIFY(p);
                // The 300 mA panel's own opener also holds its polling.
                if (auto *ao1 = qobject_cast<AO1_300maPanel *>(p))
                    ao1->_open_master_mode_dialog();
                else
                    p->_open_master_mode_dialog();
            }};
}

inline MasterModeAccess input_master_access()
{
    return {[](Run &run) -> MasterModeConfigDialog * {
                auto *p = qobject_cast<AnalogInputModulePanel *>(run.panel);
                return p ? p->_master_mode_dialog.data() : nullptr;
            },
            [](Run &run) {
                auto *p = qobject_cast<AnalogInputModulePanel *>(run.panel);
                QVERIFY(p);
                p->_open_master_mode_dialog();
            }};
}

// The 300 mA module's inputs have a master-mode block of their own.
inline MasterModeAccess ao1_input_master_access()
{
    return {[](Run &run) -> MasterModeConfigDialog * {
                auto *p = qobject_cast<AO1_300maPanel *>(run.panel);
                return p ? p->_ai_master_dialog.data() : nullptr;
            },
            [](Run &run) {
                auto *p = qobject_cast<AO1_300maPanel *>(run.panel);
                QVERIFY(p);
                p->_open_ai_master_mode_dialog();
            }};
}

struct MasterModeCase {
    int uid = 0;
    int block = 0;          // the four registers' first address
    Request values;         // a block the panel polls
    MasterModeAccess access;
    // What the second Write sends: a register type and a channel count the
    // stand-in does not hold (with data type 2 and start address 1234).
    int register_type = 1;
    int channel_count = 2;
    // The start address is left unknown by the first Write rather than the
    // data type.
    bool leave_start_address = false;
    // The read cut short to this many words instead of refused.
    int short_words = -1;
    bool holds_polling = false;
    // More stand-in set-up (a register set to a value the list lacks, so
    // that the only value the list offers is a change).
    std::function<void(LoopbackDevice &)> device;
};

// The master-mode dialog over a block the module did not give: every list
// is picked again and the start address typed (or left), one field stays
// unknown, and Write names it.
inline WritingRow master_mode(const MasterModeCase &c)
{
    const auto dialog = c.access.dialog;
    WritingRow row;
    row.uid = c.uid;
    const int block = c.block;
    if (c.short_words >= 0) {
        const auto cut = short_answer_at({FC_READ_HOLDING, block}, c.short_words);
        const auto also = c.device;
        row.device = [cut, also](LoopbackDevice &dev) {
            cut(dev);
            if (also)
                also(dev);
        };
    } else {
        row.refused = {FC_READ_HOLDING, block};
        row.device = c.device;
    }
    row.values = c.values;
    row.open = c.access.open;
    row.shows_refused = [dialog](Run &run) {
        MasterModeConfigDialog *d = dialog(run);
        return d && d->isVisible() && !d->access_under_way() && d->register_type_combo->currentIndex() < 0 &&
               d->data_type_combo->currentIndex() < 0 && d->channel_count_combo->currentIndex() < 0 &&
               d->start_address_edit->text().isEmpty() && !d->_status_lbl->text().isEmpty();
    };
    const bool leave_start = c.leave_start_address;
    const int reg_type = c.register_type, count = c.channel_count;
    row.set_some = [dialog, leave_start, reg_type, count](Run &run) {
        MasterModeConfigDialog *d = dialog(run);
        QVERIFY(d);
        if (!leave_start)
            type_into(d->start_address_edit, QStringLiteral("1234"));
        pick(d->register_type_combo, reg_type);
        pick(d->channel_count_combo, count);
        if (leave_start)
            pick(d->data_type_combo, 2);
    };
    row.write = [dialog](Run &run) { dialog(run)->_write_clicked(); };
    row.said = [dialog](Run &run, const RecordedBoxes &) { return dialog(run)->_status_lbl->text(); };
    row.named = leave_start ? QStringLiteral("start address") : QStringLiteral("data type");
    row.set_rest = [dialog, leave_start](Run &run) {
        MasterModeConfigDialog *d = dialog(run);
        if (leave_start)
            type_into(d->start_address_edit, QStringLiteral("1234"));
        else
            pick(d->data_type_combo, 2);
    };
    row.expected = {{block, reg_type}, {block + 1, 2}, {block + 2, 1234}, {block + 3, count}};
    if (c.holds_polling)
        row.settle = written_on_press;
    return row;
}

// ---------------------------------------------------------------- calibration

struct OutputCalibrationCase {
    int uid = 0;
    int channels = 0;
    // The read cut short or refused: {FC 3, 900} refuses the offsets (and
    // the gains are then not asked for), {FC 3, 920} the gains alone.
    Request refused{FC_READ_HOLDING, 900};
    int short_words = -1;
    bool holds_polling = false;
};

inline AoCalibrationConfigDialog *output_calibration(Run &run)
{
    auto *p = qobject_cast<AnalogOutputPanel *>(run.panel);
    return p ? p->_calibration_dialog.data() : nullptr;
}

// Values the stand-in does not hold (offsets 0, gains 1.0, whose low word
// is 0: each of these gains has a low word of its own).
inline QString offset_text(int i) { return QString::number(120 + 7 * i); }
inline QString gain_text(int i) { return QStringLiteral("1.%1").arg(i + 1); }

// The output calibration dialog over offsets (or gains) the module did not
// give. Each row's write button is pressed with one of its two fields still
// unknown: no row is written, and the last names its unknown field.
inline WritingRow output_calibration_row(const OutputCalibrationCase &c)
{
    WritingRow row;
    row.uid = c.uid;
    const int n = c.channels;
    const bool offsets_read = c.short_words < 0 && c.refused.address == 920;
    if (c.short_words >= 0)
        row.device = short_answer_at(c.refused, c.short_words);
    else
        row.refused = c.refused;
    row.values = {FC_READ_HOLDING, 0};
    row.open = [](Run &run) {
        if (auto *ao1 = qobject_cast<AO1_300maPanel *>(run.panel)) {
            ao1->_open_ao_calibration_dialog();
            return;
        }
        auto *p = qobject_cast<AnalogOutputPanel *>(run.panel);
        QVERIFY(p);
        p->_open_calibration_dialog();
    };
    row.shows_refused = [n, offsets_read](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        if (!d || !d->isVisible() || d->access_under_way() || d->_status_lbl->text().isEmpty())
            return false;
        for (int i = 0; i < n; ++i) {
            if (!d->_gain_edits[i]->text().isEmpty())
                return false;
            if (d->_offset_edits[i]->text().isEmpty() == offsets_read)
                return false;
        }
        return true;
    };
    // With the offsets unknown: row i gets its offset (even i) or its gain
    // (odd i). With the gains unknown: every offset is typed anew.
    row.set_some = [n, offsets_read](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        QVERIFY(d);
        for (int i = 0; i < n; ++i) {
            if (offsets_read || i % 2 == 0)
                type_into(d->_offset_edits[i], offset_text(i));
            else
                type_into(d->_gain_edits[i], gain_text(i));
        }
        for (QComboBox *target : {d->_apply_combo, d->_apply_combo2})
            if (target)
                pick_again(target);
    };
    row.write = [n](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        // One row's write at a time: the buttons are inert while one is under way.
        for (int i = 0; i < n; ++i) {
            QVERIFY(QTest::qWaitFor([d] { return !d->access_under_way(); }, 8000));
            d->_write_buttons[i]->click();
            QVERIFY(QTest::qWaitFor([d] { return !d->access_under_way(); }, 8000));
        }
    };
    row.said = [](Run &run, const RecordedBoxes &) { return output_calibration(run)->_status_lbl->text(); };
    const int last = n - 1;
    row.named = (offsets_read || last % 2 == 0 ? QStringLiteral("gain of output %1") : QStringLiteral("offset of output %1"))
                    .arg(n);
    row.set_rest = [n, offsets_read](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        for (int i = 0; i < n; ++i) {
            if (offsets_read || i % 2 == 0)
                type_into(d->_gain_edits[i], gain_text(i));
            else
                type_into(d->_offset_edits[i], offset_text(i));
        }
    };
    for (int i = 0; i < n; ++i) {
        row.expected.append({900 + i, offset_text(i).toInt()});
        const auto words = encode_float_words(gain_text(i).toDouble());
        row.expected.append({920 + 2 * i, words ? (*words)[0] : -1});
        row.expected.append({921 + 2 * i, words ? (*words)[1] : -1});
    }
    if (c.holds_polling)
        row.settle = written_on_press;
    return row;
}

} // namespace writing

inline std::vector<std::pair<QString, WritingRow>> analog_writing_rows()
{
    using namespace writing;
    const Request ao_values{FC_READ_HOLDING, 0};
    const Request ai_values{FC_READ_INPUT, 0};
    const MasterModeAccess out = output_master_access();
    const MasterModeAccess in = input_master_access();
    std::vector<std::pair<QString, WritingRow>> rows;
    // Master mode. The 300 mA output has one channel count to offer, which
    // the stand-in holds: it holds a count the list lacks instead.
    rows.emplace_back(QStringLiteral("2AO master mode"), master_mode({11, 990, ao_values, out, 1, 2}));
    rows.emplace_back(QStringLiteral("4AO master mode"), master_mode({23, 990, ao_values, out, 1, 2}));
    {
        MasterModeCase c{25, 990, ao_values, out, 1, 1};
        c.holds_polling = true;
        c.device = [](LoopbackDevice &dev) { dev.set_holding(993, {0}); };
        rows.emplace_back(QStringLiteral("300 mA output master mode"), master_mode(c));
    }
    {
        MasterModeCase c{25, 790, ai_values, ao1_input_master_access(), 1, 1};
        c.holds_polling = true;
        rows.emplace_back(QStringLiteral("300 mA input master mode"), master_mode(c));
    }
    {
        MasterModeCase c{20, 790, ai_values, in, 1, 2};
        c.holds_polling = true;
        rows.emplace_back(QStringLiteral("2-channel V/I master mode"), master_mode(c));
    }
    rows.emplace_back(QStringLiteral("8-channel 4-20 mA master mode"), master_mode({19, 790, ai_values, in, 1, 2}));
    rows.emplace_back(QStringLiteral("8-channel V/I master mode"), master_mode({24, 790, ai_values, in, 1, 2}));
    // The Qor stand-ins hold register type 1 and two channels.
    rows.emplace_back(QStringLiteral("Qor 4AI 10 V master mode"), master_mode({27, 790, ai_values, in, 0, 3}));
    rows.emplace_back(QStringLiteral("Qor 4AI 4-20 mA master mode"), master_mode({26, 790, ai_values, in, 0, 3}));
    // Answers cut short: what they did not carry is not known, and neither
    // is the rest of a block read in one request.
    {
        MasterModeCase c{11, 990, ao_values, out, 1, 2};
        c.short_words = 2;
        c.leave_start_address = true;
        rows.emplace_back(QStringLiteral("2AO master mode, short answer"), master_mode(c));
    }
    {
        MasterModeCase c{25, 790, ai_values, ao1_input_master_access(), 1, 1};
        c.short_words = 3;
        c.leave_start_address = true;
        c.holds_polling = true;
        rows.emplace_back(QStringLiteral("300 mA input master mode, short answer"), master_mode(c));
    }

    // Output calibration.
    rows.emplace_back(QStringLiteral("2AO calibration, offsets refused"), output_calibration_row({11, 2}));
    rows.emplace_back(QStringLiteral("4AO calibration, offsets refused"), output_calibration_row({23, 4}));
    rows.emplace_back(QStringLiteral("2AO calibration, gains refused"),
                      output_calibration_row({11, 2, {FC_READ_HOLDING, 920}}));
    rows.emplace_back(QStringLiteral("4AO calibration, gains refused"),
                      output_calibration_row({23, 4, {FC_READ_HOLDING, 920}}));
    rows.emplace_back(QStringLiteral("4AO calibration, short offsets answer"),
                      output_calibration_row({23, 4, {FC_READ_HOLDING, 900}, 2}));
    rows.emplace_back(QStringLiteral("300 mA output calibration, offset refused"),
                      output_calibration_row({25, 1, {FC_READ_HOLDING, 900}, -1, true}));
    return rows;
}

// One row for each of these dialogs on each module, for the change of module.
inline std::vector<std::pair<QString, WritingRow>> analog_module_change_rows()
{
    return rows_named(analog_writing_rows(),
                      {QStringLiteral("2AO master mode"), QStringLiteral("4AO master mode"),
                       QStringLiteral("300 mA output master mode"), QStringLiteral("300 mA input master mode"),
                       QStringLiteral("2-channel V/I master mode"), QStringLiteral("8-channel 4-20 mA master mode"),
                       QStringLiteral("8-channel V/I master mode"), QStringLiteral("Qor 4AI 10 V master mode"),
                       QStringLiteral("Qor 4AI 4-20 mA master mode"), QStringLiteral("2AO calibration, offsets refused"),
                       QStringLiteral("4AO calibration, offsets refused"),
                       QStringLiteral("300 mA output calibration, offset refused")});
}

namespace writing {

// The output calibration dialog with outputs 1 and 2 typed (values the
// stand-in does not hold) and "Write output 1" pressed: the read-back of
// the offsets and gains must leave output 2 as typed, and "Write output 2"
// then sends it.
inline TypedRowsCase output_calibration_typed(int uid)
{
    TypedRowsCase c;
    c.uid = uid;
    c.values = {FC_READ_HOLDING, 0};
    c.open = [](Run &run) {
        auto *p = qobject_cast<AnalogOutputPanel *>(run.panel);
        QVERIFY(p);
        p->_open_calibration_dialog();
    };
    c.type_both = [](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        QVERIFY(d);
        // The first read is in before anything is typed.
        QVERIFY(QTest::qWaitFor([d] { return !d->_gain_edits[1]->text().isEmpty(); }, 8000));
        for (int i = 0; i < 2; ++i) {
            type_into(d->_offset_edits[i], offset_text(i));
            type_into(d->_gain_edits[i], gain_text(i));
        }
    };
    c.write_first = [](Run &run) { output_calibration(run)->_write_buttons[0]->click(); };
    c.read_back = {FC_READ_HOLDING, 900};
    c.second_shows_typed = [](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        return d && d->_offset_edits[1]->text() == offset_text(1) && d->_gain_edits[1]->text() == gain_text(1);
    };
    c.write_second = [](Run &run) { output_calibration(run)->_write_buttons[1]->click(); };
    for (int i = 0; i < 2; ++i) {
        c.expected.append({900 + i, offset_text(i).toInt()});
        const auto words = encode_float_words(gain_text(i).toDouble());
        c.expected.append({920 + 2 * i, words ? (*words)[0] : -1});
        c.expected.append({921 + 2 * i, words ? (*words)[1] : -1});
    }
    return c;
}

// The same dialog with output 1 typed and output 2's offset emptied, then
// "Write output 1": the read-back must leave the emptied field empty (the
// module holds an offset there, which must not come back), and "Write
// output 2" then says the offset is empty and sends nothing.
inline TypedRowsCase output_calibration_emptied(int uid)
{
    TypedRowsCase c = output_calibration_typed(uid);
    c.type_both = [](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        QVERIFY(d);
        QVERIFY(QTest::qWaitFor([d] { return !d->_offset_edits[1]->text().isEmpty(); }, 8000));
        type_into(d->_offset_edits[0], offset_text(0));
        type_into(d->_gain_edits[0], gain_text(0));
        type_into(d->_offset_edits[1], QString());
    };
    c.second_shows_typed = [](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        return d && d->_offset_edits[1]->text().isEmpty();
    };
    c.write_second = [](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        const auto writes = [&run] { return run.log.of_function(6) + run.log.of_function(16); };
        const int before = writes();
        d->_write_buttons[1]->click();
        QCOMPARE(d->_status_lbl->text(),
                 QStringLiteral("Output 2: the offset is empty. Enter a whole number from -32768 to 32767."));
        QCOMPARE(writes(), before);
    };
    // Output 1 as typed; output 2 as the stand-in holds it (offset 0, gain 1.0).
    c.expected.clear();
    c.expected.append({900, offset_text(0).toInt()});
    const auto words = encode_float_words(gain_text(0).toDouble());
    c.expected.append({920, words ? (*words)[0] : -1});
    c.expected.append({921, words ? (*words)[1] : -1});
    const auto one = encode_float_words(1.0);
    c.expected.append({901, 0});
    c.expected.append({922, one ? (*one)[0] : -1});
    c.expected.append({923, one ? (*one)[1] : -1});
    return c;
}

} // namespace writing

// Dialogs with a Write per row: two rows typed, the first one written. The
// 300 mA module's calibration dialog has one output row, so no second row
// is there to keep.
inline std::vector<std::pair<QString, TypedRowsCase>> analog_typed_rows_cases()
{
    using namespace writing;
    std::vector<std::pair<QString, TypedRowsCase>> cases;
    cases.emplace_back(QStringLiteral("2AO calibration"), output_calibration_typed(11));
    cases.emplace_back(QStringLiteral("4AO calibration"), output_calibration_typed(23));
    cases.emplace_back(QStringLiteral("2AO calibration, output 2's offset emptied"), output_calibration_emptied(11));
    cases.emplace_back(QStringLiteral("4AO calibration, output 2's offset emptied"), output_calibration_emptied(23));
    return cases;
}

namespace writing {

// The output calibration dialog as a row of a read that fails after a good
// one: the offsets and gains of every output, the reads of both blocks
// refused. The dialog has no Read button: opening it again reads again.
inline KeptRow output_calibration_kept(int uid, int channels)
{
    KeptRow row;
    row.uid = uid;
    row.values = {FC_READ_HOLDING, 0};
    row.open = [](Run &run) {
        if (auto *ao1 = qobject_cast<AO1_300maPanel *>(run.panel)) {
            ao1->_open_ao_calibration_dialog();
            return;
        }
        auto *p = qobject_cast<AnalogOutputPanel *>(run.panel);
        QVERIFY(p);
        p->_open_calibration_dialog();
    };
    row.dialog = [](Run &run) -> QWidget * { return output_calibration(run); };
    row.shows_read = [channels](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        if (!d || !d->isVisible() || d->access_under_way())
            return false;
        for (int i = 0; i < channels; ++i)
            if (d->_offset_edits[i]->text().isEmpty() || d->_gain_edits[i]->text().isEmpty())
                return false;
        return true;
    };
    row.refused = {{FC_READ_HOLDING, 900}, {FC_READ_HOLDING, 920}};
    row.reread = row.open;
    row.says_refused = [](Run &run, const RecordedBoxes &) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        return d && !d->access_under_way() && !d->_status_lbl->text().isEmpty() &&
               d->_status_lbl->styleSheet().contains(theme().ERROR_COLOR);
    };
    row.write = [channels](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        QVERIFY(d);
        // One row's write at a time: the buttons are inert while one is under way.
        // A read-back of an earlier row may be under way: the press waits for it.
        for (int i = 0; i < channels; ++i) {
            QVERIFY(QTest::qWaitFor([d] { return !d->access_under_way(); }, 8000));
            d->_write_buttons[i]->click();
            QVERIFY(QTest::qWaitFor([d] { return !d->access_under_way(); }, 8000));
        }
    };
    // The stand-ins hold offset 0 and gain 1.0 on every output.
    const auto one = encode_float_words(1.0);
    for (int i = 0; i < channels; ++i) {
        row.written.append({900 + i, 0});
        row.written.append({920 + 2 * i, one ? (*one)[0] : -1});
        row.written.append({921 + 2 * i, one ? (*one)[1] : -1});
    }
    return row;
}

// The same dialog with every output's offset and gain typed, written, and
// the read-back refused.
inline KeptRow output_calibration_taken(int uid, int channels)
{
    KeptRow row = output_calibration_kept(uid, channels);
    row.type = [channels](Run &run) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        QVERIFY(d);
        for (int i = 0; i < channels; ++i) {
            type_into(d->_offset_edits[i], offset_text(i));
            type_into(d->_gain_edits[i], gain_text(i));
        }
    };
    // The line names the failed read-back beside the write it follows.
    row.says_refused = [](Run &run, const RecordedBoxes &) {
        AoCalibrationConfigDialog *d = output_calibration(run);
        return d && !d->access_under_way() && d->_status_lbl->text().contains(QStringLiteral("The read-back failed")) &&
               d->_status_lbl->styleSheet().contains(theme().ERROR_COLOR);
    };
    row.written.clear();
    for (int i = 0; i < channels; ++i) {
        row.written.append({900 + i, offset_text(i).toInt()});
        const auto words = encode_float_words(gain_text(i).toDouble());
        row.written.append({920 + 2 * i, words ? (*words)[0] : -1});
        row.written.append({921 + 2 * i, words ? (*words)[1] : -1});
    }
    return row;
}

} // namespace writing

// A read that fails after a good one, and a write taken whose read-back is
// refused: the output calibration dialog on each output module.
inline std::vector<std::pair<QString, KeptRow>> analog_kept_rows()
{
    using namespace writing;
    std::vector<std::pair<QString, KeptRow>> rows;
    rows.emplace_back(QStringLiteral("2AO calibration"), output_calibration_kept(11, 2));
    rows.emplace_back(QStringLiteral("4AO calibration"), output_calibration_kept(23, 4));
    rows.emplace_back(QStringLiteral("300 mA output calibration"), output_calibration_kept(25, 1));
    return rows;
}

inline std::vector<std::pair<QString, KeptRow>> analog_taken_rows()
{
    using namespace writing;
    std::vector<std::pair<QString, KeptRow>> rows;
    rows.emplace_back(QStringLiteral("2AO calibration"), output_calibration_taken(11, 2));
    rows.emplace_back(QStringLiteral("4AO calibration"), output_calibration_taken(23, 4));
    rows.emplace_back(QStringLiteral("300 mA output calibration"), output_calibration_taken(25, 1));
    return rows;
}

} // namespace orlune::test::refused
