#pragma once
// Bus worker of the eight-output module: the shared output-module worker over
// coils 0-7, their ON/OFF delays (400-407, 450-457) and the high-speed
// channels Y5, Y6 and Y7. A poll step reads the eight coils, then each
// channel's mode, frequency and duty, and its enable coil in mode 2 only. A
// channel whose mode cannot be read keeps its frequency and duty; a pass cut
// short by a lost link emits nothing.

#include "panels/common/output_module_worker.h"
#include "panels/digital/panel_8do_map.h"

namespace orlune {

class Do8ModbusWorker : public OutputModuleWorker {
    Q_OBJECT
public:
    Do8ModbusWorker();
};

} // namespace orlune
