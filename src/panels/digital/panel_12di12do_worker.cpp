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
    return o;
}

// The outputs are switched as on the output modules, but not read back:
// the next poll's coil read shows them.
OutputModuleWorker::Layout switched_outputs()
{
    OutputModuleWorker::Layout l = OutputModuleWorker::Layout::outputs(dido12::DO_CONTROL_ADDR, dido12::DO_LENGTH);
    l.read_back_after_write = false;
    return l;
}

} // namespace

Dido12ModbusWorker::Dido12ModbusWorker(QObject *parent)
    : Di4DoWorker(dido12::module_map(), outputs_of_12di12do(), parent), _outputs(switched_outputs())
{
    _outputs.serve(this);
    // The poll's coil read is this module's output status.
    connect(this, &Di4DoWorker::relay_ready, this, &Dido12ModbusWorker::do_status_ready, Qt::DirectConnection);
    // Inputs and outputs keep alternating across a re-attach or refresh: a
    // host that refreshes more often than the poll ticks must not starve
    // the outputs, whose read alone enables the output buttons.
    set_keep_cycle_on_configure(true);
}

void Dido12ModbusWorker::write_single(int index, bool state) { _outputs.write_single(index, state); }

void Dido12ModbusWorker::write_all(bool state) { _outputs.write_all(state); }

} // namespace orlune
