#pragma once
// Bus worker of the 14-relay module: the shared output-module worker over
// the 14 relay coils, without delays or high-speed outputs. Each poll reads
// the 14 coils in one request; switching one relay (FC 5) or all of them
// (FC 15, 14 equal values) is followed at once by a read-back. Every failed
// read or write is one comm_error; a failed single write also answers
// write_failed so the panel can put its button back.

#include "panels/common/output_module_worker.h"
#include "panels/digital/panel_14ro_map.h"

namespace orlune {

class Ro14ModbusWorker : public OutputModuleWorker {
    Q_OBJECT
public:
    Ro14ModbusWorker();
};

} // namespace orlune
