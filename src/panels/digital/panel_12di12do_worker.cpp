#include "panels/digital/panel_12di12do_worker.h"

#include "core/scramble.h"
#include "panels/common/panel_helpers.h"

namespace orlune {

namespace {

Di4DoWorker::OutputLayout outputs_of_12di12do()
{
    Di4DoWorker::OutputLayout o;
    o.coil_addr = dido12::DO_CONTROL_ADDR;
    o.count = dido12::DO_LENGTH;
    o.on_delay_addr = dido12::RELAY_ON_DELAY_ADDR;
    o.off_delay_addr = dido12::RELAY_OFF_DELAY_ADDR;
    o.word = SL("output");
    o.recovered_before_delays = true;
    return o;
}

} // namespace

Dido12ModbusWorker::Dido12ModbusWorker(QObject *parent)
    : Di4DoWorker(dido12::module_map(), outputs_of_12di12do(), parent)
{
    // The poll's coil read is this module's output status.
    connect(this, &Di4DoWorker::relay_ready, this, &Dido12ModbusWorker::do_status_ready, Qt::DirectConnection);
}

void Dido12ModbusWorker::write_single(int index, bool state)
{
    if (!can_use_bus() || index < 0 || index >= do_length()) {
        Q_EMIT write_failed(index, state);
        return;
    }
    const ModbusResult r = client()->write_coil(do_address() + index, state, unit_id());
    if (r.is_ok())
        return;
    const QString text = SL("Switching output %1 %2 failed: %3").arg(index + 1).arg(state_word(state), r.describe());
    // A link that is gone is the bigger news; a refused write is first of
    // all that one button.
    if (r.is_link_failure()) {
        Q_EMIT comm_error(text);
        Q_EMIT write_failed(index, state);
    } else {
        Q_EMIT write_failed(index, state);
        Q_EMIT comm_error(text);
    }
}

void Dido12ModbusWorker::write_all(bool state)
{
    if (!can_use_bus())
        return;
    const ModbusResult r = client()->write_coils(do_address(), QVector<bool>(do_length(), state), unit_id());
    if (!r.is_ok())
        Q_EMIT comm_error(SL("Switching all outputs %1 failed: %2").arg(state_word(state), r.describe()));
}

} // namespace orlune
