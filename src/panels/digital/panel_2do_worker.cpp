#include "panels/digital/panel_2do_worker.h"

namespace orlune {

Do2ModbusWorker::Do2ModbusWorker()
    : OutputModuleWorker(Layout{do2::OUTPUT_COIL_ADDR, do2::OUTPUT_COUNT, RELAY_ON_DELAY_ADDR, RELAY_OFF_DELAY_ADDR,
                                QString(), {do2::y2_channel()}, true})
{
}

} // namespace orlune
