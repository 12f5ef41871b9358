#pragma once
// Bus worker of the Qor four-channel 4-20 mA input module (uid 26). On the
// bus it is the four-channel 4-20 mA module (same registers, same two-step
// poll, same checked and retried writes and counter-reset pulse; see
// panel_4ch_20ma_worker.h), so its worker is that worker. Like the
// eight-channel modules' workers it keeps an open outage across a
// re-attach, so the first good read after refresh ends it. The master-mode
// block is not the worker's: the panel reads and writes it itself.

#include "panels/analog_in/panel_4ch_20ma_worker.h"
#include "panels/analog_in/panel_qor_4ai_map.h"

namespace orlune {

class Qor4AiWorker : public Ai4_20maWorker {
    Q_OBJECT
public:
    Qor4AiWorker() { set_keep_outage_on_configure(true); }
};

} // namespace orlune
