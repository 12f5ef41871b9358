#include "panels/digital/panel_24do_worker.h"

namespace orlune {

Do24ModbusWorker::Do24ModbusWorker()
    : OutputModuleWorker(Layout{do24::OUTPUT_COIL_ADDR, do24::OUTPUT_COUNT, RELAY_ON_DELAY_ADDR,
                                RELAY_OFF_DELAY_ADDR, QString(), {}, false})
{
}

} // namespace orlune
