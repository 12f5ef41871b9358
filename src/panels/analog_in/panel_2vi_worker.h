#pragma once
// Bus worker of the two-channel V/I input module: the shared analog-input
// worker (panels/common/analog_input_worker.h) over this module's register
// map, two channels (voltage in mV, current in uA; both reported / 1000),
// alarm limits from 0 to each channel's full scale, and an outage that ends
// only after two consecutive good reads.

#include "panels/analog_in/panel_2vi_map.h"
#include "panels/common/analog_input_worker.h"

namespace orlune {

class Ai2viWorker : public AnalogInputWorker {
    Q_OBJECT
public:
    Ai2viWorker();
};

} // namespace orlune
