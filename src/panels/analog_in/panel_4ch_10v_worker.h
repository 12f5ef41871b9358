#pragma once
// Bus worker of the four-channel 0-10 V voltage input module: the shared
// analog-input worker (panels/common/analog_input_worker.h) over this
// module's register map, four channels, raw values in mV reported in V.

#include "panels/analog_in/panel_4ch_10v_map.h"
#include "panels/common/analog_input_worker.h"

namespace orlune {

class Ai4_10vWorker : public AnalogInputWorker {
    Q_OBJECT
public:
    Ai4_10vWorker();
};

} // namespace orlune
