#include "panels/digital/panel_14ro_worker.h"

#include "core/scramble.h"

namespace orlune {

namespace {
OutputModuleWorker::Layout ro14_layout()
{
    OutputModuleWorker::Layout l = OutputModuleWorker::Layout::outputs(ro14::OUTPUT_COIL_ADDR, ro14::OUTPUT_COUNT);
    l.output_word = SL("relay");
    return l;
}
} // namespace

Ro14ModbusWorker::Ro14ModbusWorker() : OutputModuleWorker(ro14_layout()) {}

} // namespace orlune
