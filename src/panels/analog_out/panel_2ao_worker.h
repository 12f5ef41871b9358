#pragma once
// Bus worker of the two-channel analog output module: the family's output
// worker (ao_common_worker.h) over two channels.

#include "panels/analog_out/ao_common_worker.h"
#include "panels/analog_out/panel_2ao_map.h"

namespace orlune {

class AO2Worker : public AnalogOutputWorker {
    Q_OBJECT
public:
    static constexpr int REG_AO1 = ao2::REG_AO1;
    static constexpr int REG_AO2 = ao2::REG_AO2;

    AO2Worker() : AnalogOutputWorker(ao2::AO_CHANNEL_COUNT) {}
};

} // namespace orlune
