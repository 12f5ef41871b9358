#pragma once
// Bus worker of the four-channel 4-20 mA current input module: the shared
// analog-input worker (panels/common/analog_input_worker.h) over this
// module's register map, four channels, raw values in uA reported in mA.

#include "panels/analog_in/panel_4ch_20ma_map.h"
#include "panels/common/analog_input_worker.h"

namespace orlune {

class Ai4_20maWorker : public AnalogInputWorker {
    Q_OBJECT
public:
    Ai4_20maWorker();

    static AiRegisterBlocks register_blocks();
};

} // namespace orlune
