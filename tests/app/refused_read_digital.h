#pragma once
// What the two digital refused-read tables share: the reads the panels
// make, the texts that name them, and the checks of the dialogs and labels
// that show a refused block.

#include "recorded_boxes.h"
#include "refused_read_rig.h"

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/latched_table_dialog.h"
#include "panels/common/panel_cm_multifuction.h"

#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <memory>

namespace orlune::test::refused {

constexpr int FC_COILS = 1, FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;
constexpr int FC_WRITE_REGISTER = 6, FC_WRITE_REGISTERS = 16;

// The output modules' value block (the status poll's coil read) and the
// input modules' one (the input states).
inline Request output_states() { return {FC_COILS, 0}; }
inline Request input_states() { return {FC_DISCRETE, 0}; }

using Check = std::function<void(Run &)>;

// How the link line names a refused ON or OFF delay block of `count` outputs.
inline QString on_delays(int count) { return QStringLiteral("relay delays (registers 40401-%1)").arg(40400 + count); }
inline QString off_delays(int count) { return QStringLiteral("relay delays (registers 40451-%1)").arg(40450 + count); }

// A stand-in whose ON delays come `words` words short of the block.
inline RowOptions short_on_delays(int words) { return {short_answer_at({FC_HOLDING, 400}, words), {}}; }

// A stand-in that refuses both delay blocks, ON and OFF.
inline RowOptions refuse_both_delay_blocks()
{
    return {[](LoopbackDevice &dev) {
                dev.set_refusal([](int function, int address) {
                    return function == FC_HOLDING && (address == 400 || address == 450) ? 4 : 0;
                });
            },
            {}};
}

// The link line names `text` as well; then `then`, when given.
inline Check also_named(const QString &text, const Check &then = {})
{
    return [text, then](Run &run) {
        const QString line = link_line(run);
        QVERIFY2(line.contains(text, Qt::CaseInsensitive), qPrintable(line));
        if (then)
            then(run);
    };
}

// A row whose block is read only while its dialog is open.
inline RowOptions provoke(const Check &open) { return {{}, open}; }

// The delay dialog shows no delay: every field empty with the refusal
// named, and "Write all" sends nothing the user did not type.
inline Check delay_dialog_unknown()
{
    return [](Run &run) {
        auto *host = dynamic_cast<AlarmDelayHost *>(run.panel);
        QVERIFY(host);
        RecordedBoxes boxes;
        QPointer<AlarmDelayDialog> dialog = host->show_alarm_delay_dialog();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->delays_unknown(), 5000);
        QVERIFY2(dialog->_refusal_label->isVisible(), "the dialog names the refusal");
        QVERIFY2(dialog->_refusal_label->text().contains(QStringLiteral("delays")),
                 qPrintable(dialog->_refusal_label->text()));
        for (QLineEdit *edit : dialog->_on_edits + dialog->_off_edits)
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->text()));
        const int writes = run.log.of_function(FC_WRITE_REGISTER) + run.log.of_function(FC_WRITE_REGISTERS);
        QPushButton *write = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text().startsWith(QStringLiteral("Write")) && b->text() != QStringLiteral("Write"))
                write = b;
        if (!write)
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("Write"))
                    write = b;
        QVERIFY(write);
        write->click();
        QCOMPARE(boxes.seen.size(), 1);
        QTest::qWait(300);
        QCOMPARE(run.log.of_function(FC_WRITE_REGISTER) + run.log.of_function(FC_WRITE_REGISTERS), writes);
        dialog->close();
    };
}

// Opens the latched-input dialog, as its button does.
inline Check open_latch_dialog()
{
    return [](Run &run) {
        auto *inputs = dynamic_cast<digital_input_panel *>(run.panel);
        QVERIFY(inputs);
        inputs->_open_latch_input_dialog();
        QVERIFY(inputs->_latch_dialog);
    };
}

// The latched-input dialog shows the refused block ("--", never "OFF" or a
// count) and names the refusal.
inline Check latch_dialog_unknown(bool states)
{
    return [states](Run &run) {
        auto *inputs = dynamic_cast<digital_input_panel *>(run.panel);
        QVERIFY(inputs);
        if (!inputs->_latch_dialog || !inputs->_latch_dialog->isVisible())
            inputs->_open_latch_input_dialog();
        LatchedTableDialog *dialog = inputs->_latch_dialog;
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->_refusal_label->isVisible(), 5000);
        QVERIFY2(dialog->_refusal_label->text().contains(states ? QStringLiteral("latched inputs")
                                                                : QStringLiteral("latch counters")),
                 qPrintable(dialog->_refusal_label->text()));
        const QList<QLabel *> &cells = states ? dialog->_status_labels : dialog->_counter_labels;
        for (QLabel *cell : cells)
            QVERIFY2(cell->text().endsWith(QStringLiteral("--")), qPrintable(cell->text()));
        // The other block still shows what was read.
        const QList<QLabel *> &others = states ? dialog->_counter_labels : dialog->_status_labels;
        QTRY_VERIFY_WITH_TIMEOUT(!others.first()->text().endsWith(QStringLiteral("--")), 5000);
        dialog->close();
    };
}

// What the latched-input dialog's line says; empty while it is hidden.
inline QString latch_line(const LatchedTableDialog *dialog)
{
    return dialog->_refusal_label->isVisibleTo(dialog) ? dialog->_refusal_label->text() : QString();
}

// The dialog's Read button.
inline QPushButton *latch_read_button(LatchedTableDialog *dialog)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == channel_dialog::read_caption())
            return b;
    return nullptr;
}

// The panel's latched-state and latch-counter blocks, as the stand-in sees
// their reads.
inline Request latched_states_of(const digital_input_panel &panel)
{
    return {FC_DISCRETE, cm::_panel_addr(panel, cm::DI_LATCH_STATUS_ADDR())};
}
inline Request latch_counters_of(const digital_input_panel &panel)
{
    return {FC_INPUT, cm::_panel_addr(panel, cm::LATCH_COUNTER_ADDR())};
}

// The stand-in leaves the next read of `block` it sees unanswered and
// answers every other request. The flag stays up until that read came.
inline std::shared_ptr<std::atomic_bool> leave_next_unanswered(LoopbackDevice &dev, Request block)
{
    auto armed = std::make_shared<std::atomic_bool>(true);
    LoopbackDevice *device = &dev;
    dev.set_request_count_hook([device, block, armed](int function, int address, int) {
        const bool hit = function == block.function && address == block.address && armed->exchange(false);
        device->set_silent(hit);
    });
    return armed;
}

// Which detail label of a counting input the refused register feeds.
enum class DetailCell { All, State, Rps, Rpm, Counter };

// The detail labels of `input` that the refused read feeds show "--".
inline Check details_unknown(int input, DetailCell cell)
{
    return [input, cell](Run &run) {
        auto *inputs = dynamic_cast<digital_input_panel *>(run.panel);
        QVERIFY(inputs);
        const DiDetailLabels labels = inputs->_di_detail_label_map().value(input);
        QList<QLabel *> shown;
        switch (cell) {
        case DetailCell::All:
            shown = {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()};
            break;
        case DetailCell::State:
            shown = {labels.state.data()};
            break;
        case DetailCell::Rps:
            shown = {labels.rps.data()};
            break;
        case DetailCell::Rpm:
            shown = {labels.rpm.data()};
            break;
        case DetailCell::Counter:
            shown = {labels.counter.data()};
            break;
        }
        for (QLabel *l : shown) {
            if (!l)
                continue;
            // A details poll after the refusal leaves it unknown too.
            QVERIFY2(l->text().contains(QStringLiteral("--")), qPrintable(l->text()));
        }
    };
}

} // namespace orlune::test::refused
