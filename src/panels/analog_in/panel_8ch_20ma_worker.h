#pragma once
// Bus workers of the eight-channel analog input modules. Both modules answer
// the same registers as the four-channel 4-20 mA module, with eight entries
// to a block, so their workers are that module's worker with eight channels:
// the same two-step poll, configuration reads, checked and retried writes and
// counter-reset pulse (see panel_4ch_20ma_worker.h).
//
// An outage outlives a re-attach: the first good read after refresh or
// reconnect ends it with comm_recovered, so the panel shows its online look
// again even when the unit id did not change.

#include "panels/analog_in/panel_4ch_20ma_worker.h"
#include "panels/analog_in/panel_8ch_20ma_map.h"

namespace orlune {

class Ai8_20maWorker : public Ai4_20maWorker {
    Q_OBJECT
public:
    Ai8_20maWorker() : Ai4_20maWorker(ch8_20ma::CHANNEL_COUNT) { set_keep_outage_on_configure(true); }
};

// The 8-channel V/I input module: channels 1-4 current, 5-8 voltage. Its
// channel groups matter only to the panel; on the bus it is the same module.
class Ai8viWorker : public Ai8_20maWorker {
    Q_OBJECT
public:
    Ai8viWorker() = default;
};

} // namespace orlune
