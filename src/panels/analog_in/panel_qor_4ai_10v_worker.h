#pragma once
// Bus worker of the Qor four-channel 0-10 V input module (uid 27). Its
// blocks lie where the 4-20 mA modules' do and its raw registers are scaled
// the same way (a count of millivolts / 1000 = volts, as microamperes / 1000
// = milliamperes), so on the bus it is the Qor 4-20 mA worker: two-step
// poll, float pairs with the word-swap fallback, checked and retried writes,
// the counter-reset pulse, and an outage kept across a re-attach.

#include "panels/analog_in/panel_4ch_20ma_map.h"
#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"
#include "panels/analog_in/panel_qor_4ai_map.h"

namespace orlune {

namespace qor_4ai_10v::check {
// The worker takes its blocks from the 4-20 mA map: they must stay equal.
static_assert(DI_AI_ALARM_STATUS_ADDR == ch4_20ma::DI_AI_ALARM_STATUS_ADDR);
static_assert(DI_SENSOR_OPEN_ADDR == ch4_20ma::DI_SENSOR_OPEN_ADDR);
static_assert(DI_AI_ALARM_LATCH_STATUS_ADDR == ch4_20ma::DI_AI_ALARM_LATCH_STATUS_ADDR);
static_assert(AI_RAW_ADDR == ch4_20ma::AI_RAW_ADDR && AI_FLOAT_ADDR == ch4_20ma::AI_FLOAT_ADDR);
static_assert(AI_ALARM_COUNTER_ADDR == ch4_20ma::AI_ALARM_COUNTER_ADDR);
static_assert(AI_OFFSET_ADDR == ch4_20ma::AI_OFFSET_ADDR && AI_GAIN_ADDR == ch4_20ma::AI_GAIN_ADDR);
static_assert(AI_ALARM_MODE_ADDR == ch4_20ma::AI_ALARM_MODE_ADDR);
static_assert(AI_ALARM_MIN_ADDR == ch4_20ma::AI_ALARM_MIN_ADDR && AI_ALARM_MAX_ADDR == ch4_20ma::AI_ALARM_MAX_ADDR);
static_assert(AI_ALARM_COUNTER_RESET_COIL_ADDR == ch4_20ma::AI_ALARM_COUNTER_RESET_COIL_ADDR);
} // namespace qor_4ai_10v::check

class Qor4ViWorker : public Qor4AiWorker {
    Q_OBJECT
};

} // namespace orlune
