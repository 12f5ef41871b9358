/*
 * Each switch takes the same path: ask can_use_bus, write through the worker's client, note the
 * result on the worker, then let answer() choose the words. Whichever way a switch ends, it
 * reports exactly one write_done under its operation. A switch turned away before the write
 * reports that alone, with no noted result and no comm_error.
 */
#include "panels/common/relay_switch.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"

#include <QVector>

namespace orlune {

QString switching_words(const QString &what, std::optional<bool> state)
{
    // Both values go into one arg() call, so a "%2" inside `what` stays as written.
    return state ? SL("switching %1 %2").arg(what, state_word(*state)) : SL("switching %1").arg(what);
}

QString switch_failed_text(const QString &switching, const ModbusResult &r)
{
    // Judged and worded once for every write: a switch is one.
    return write_failure_text(switching, r);
}

void tell_switch_failed(QWidget *panel, const QString &message, WriteWentOut went_out)
{
    // A message of blanks alone counts as empty.
    if (message.trimmed().isEmpty())
        return;
    message_box::warning(panel, write_outcome_title(went_out), message);
}

RelaySwitch::RelaySwitch(int coil_addr, int count, Texts texts, Report report)
    : _coil_addr(coil_addr), _count(count), _texts(std::move(texts)), _report(std::move(report))
{
}

void RelaySwitch::switch_one(PanelWorkerBase &w, int operation, int index, bool state) const
{
    if (!_report.can_use_bus()) {
        _report.write_done(operation, false, _texts.not_connected);
        return;
    }
    // Indexes run from 0, the text from 1: with 4 relays, index 4 is told as relay 5 of 1-4.
    if (index < 0 || index >= _count) {
        _report.write_done(operation, false,
                           SL("There is no relay %1 on this module (1-%2).").arg(index + 1).arg(_count));
        return;
    }
    const ModbusResult result = w.client()->write_coil(_coil_addr + index, state, w.unit_id());
    w.note_write_result(result);
    answer(operation, index, state, result);
}

void RelaySwitch::switch_all(PanelWorkerBase &w, int operation, bool state) const
{
    if (!_report.can_use_bus()) {
        _report.write_done(operation, false, _texts.not_connected);
        return;
    }
    // One request carries _count equal values, so the relays are answered for together.
    const ModbusResult result = w.client()->write_coils(_coil_addr, QVector<bool>(_count, state), w.unit_id());
    w.note_write_result(result);
    // The index -1 tells the texts that all relays were meant.
    answer(operation, -1, state, result);
}

void RelaySwitch::answer(int operation, int index, bool state, const ModbusResult &result) const
{
    if (result.is_ok()) {
        _report.write_done(operation, true, _texts.done(index, state));
        return;
    }
    // The host hears of it; the read counter does not: a refused write is
    // no failed read.
    const auto [link_text, failed_text] = _texts.failed(index, state, result);
    _report.comm_error(link_text, comm_failure_kind(result));
    _report.write_done(operation, false, failed_text);
}

} // namespace orlune
