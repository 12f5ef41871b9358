#include "panels/digital/panel_8do_worker.h"

namespace orlune {

Do8ModbusWorker::Do8ModbusWorker()
    : OutputModuleWorker(Layout{do8::OUTPUT_COIL_ADDR, do8::OUTPUT_COUNT, RELAY_ON_DELAY_ADDR, RELAY_OFF_DELAY_ADDR,
                                QString(), do8::HSO_CHANNELS(), false})
{
}

} // namespace orlune
