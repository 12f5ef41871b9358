#include "panels/digital/panel_2do_worker.h"

namespace orlune {

Do2ModbusWorker::Do2ModbusWorker()
    : OutputModuleWorker(Layout::outputs(do2::OUTPUT_COIL_ADDR, do2::OUTPUT_COUNT, do2::RELAY_ON_DELAY_ADDR,
                                         do2::RELAY_OFF_DELAY_ADDR)
                             .with_hso({do2::y2_channel()}, true))
{
}

} // namespace orlune
