/*
 * Hands the shared output worker this module's register layout.
 */
#include "panels/digital/panel_8do_worker.h"

namespace orlune {

// All four arguments are ints, so swapped delay addresses would still compile.
Do8ModbusWorker::Do8ModbusWorker()
    : OutputModuleWorker(Layout::outputs(do8::OUTPUT_COIL_ADDR, do8::OUTPUT_COUNT, do8::RELAY_ON_DELAY_ADDR,
                                         do8::RELAY_OFF_DELAY_ADDR)
                             .with_hso(do8::HSO_CHANNELS()))
{
}

} // namespace orlune
