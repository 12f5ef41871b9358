#pragma once
// Bus worker of the 24-output module: the shared output-module worker over
// the 24 output coils and their ON/OFF delays (no high-speed outputs). The
// poll reads the 24 coils; switching one output (FC 5) or all of them
// (FC 15) is followed at once by a read-back; delays are read in two blocks
// and written one register at a time with retries (see OutputModuleWorker).

#include "panels/common/output_module_worker.h"
#include "panels/digital/panel_24do_map.h"

namespace orlune {

// The ON and OFF delay of one output, raw register values.
using DelayConfig = ChannelDelay;

class Do24ModbusWorker : public OutputModuleWorker {
    Q_OBJECT
public:
    Do24ModbusWorker();
};

} // namespace orlune
