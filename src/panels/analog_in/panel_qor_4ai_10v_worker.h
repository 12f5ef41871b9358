#pragma once
// Bus worker of the Qor four-channel 0-10 V input module (uid 27). Its
// blocks lie where the 4-20 mA modules' do and its raw registers are scaled
// the same way (a count of millivolts / 1000 = volts, as microamperes / 1000
// = milliamperes), so on the bus it is the Qor 4-20 mA worker: two-step
// poll, float pairs with the word-swap fallback, checked and retried writes,
// the counter-reset pulse, and an outage kept across a re-attach.

#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"
#include "panels/analog_in/panel_qor_4ai_map.h"

namespace orlune {

class Qor4ViWorker : public Qor4AiWorker {
    Q_OBJECT
};

} // namespace orlune
