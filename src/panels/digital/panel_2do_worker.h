#pragma once
// Bus worker of the two-output module: the shared output-module worker over
// coils 0-1, their ON/OFF delays and the Y2 high-speed channel. A poll step
// reads the two coils, then Y2's mode, frequency, duty and (in mode 2 only)
// its enable coil. When Y2's mode cannot be read the pass ends without a
// report; a failed frequency or duty read only leaves that value out.

#include "panels/common/output_module_worker.h"
#include "panels/digital/panel_2do_map.h"

namespace orlune {

using Y2HsoStatus = HsoStatus;

class Do2ModbusWorker : public OutputModuleWorker {
    Q_OBJECT
public:
    Do2ModbusWorker();
};

} // namespace orlune
