/*
 * Binds the shared output-module worker to the 24DO's coil and delay addresses and adds nothing
 * else.
 */
#include "panels/digital/panel_24do_worker.h"

namespace orlune {

Do24ModbusWorker::Do24ModbusWorker()
    : OutputModuleWorker(Layout::outputs(do24::OUTPUT_COIL_ADDR, do24::OUTPUT_COUNT, do24::RELAY_ON_DELAY_ADDR,
                                         do24::RELAY_OFF_DELAY_ADDR))
{
}

} // namespace orlune
