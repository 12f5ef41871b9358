#pragma once
// Bus worker of the four-channel analog output module: the family's output
// worker (ao_common_worker.h) over four channels. A poll reads HR 0 x 4
// (integer form) or HR 20 x 8 (float form); a set-point write is FC06 at
// the channel's register or one FC16 at 20 + 2 x channel.

#include "panels/analog_out/ao_common_worker.h"
#include "panels/analog_out/panel_4ao_map.h"

namespace orlune {

class AO4Worker : public AnalogOutputWorker {
    Q_OBJECT
public:
    AO4Worker() : AnalogOutputWorker(ao4::AO_CHANNEL_COUNT) {}
};

} // namespace orlune
