#include "panels/analog_in/panel_4ch_20ma_worker.h"

namespace orlune {

using namespace ch4_20ma;

AiRegisterBlocks Ai4_20maWorker::register_blocks()
{
    AiRegisterBlocks b;
    b.di_alarm_status = DI_AI_ALARM_STATUS_ADDR;
    b.di_latch_status = DI_AI_ALARM_LATCH_STATUS_ADDR;
    b.di_sensor_open = DI_SENSOR_OPEN_ADDR;
    b.raw = AI_RAW_ADDR;
    b.flt = AI_FLOAT_ADDR;
    b.offset = AI_OFFSET_ADDR;
    b.gain = AI_GAIN_ADDR;
    b.alarm_mode = AI_ALARM_MODE_ADDR;
    b.alarm_min = AI_ALARM_MIN_ADDR;
    b.alarm_max = AI_ALARM_MAX_ADDR;
    b.alarm_counter = AI_ALARM_COUNTER_ADDR;
    b.counter_reset_coil = AI_ALARM_COUNTER_RESET_COIL_ADDR;
    return b;
}

namespace {

AnalogInputWorker::ModuleTraits traits_4_20ma(int channels)
{
    AnalogInputWorker::ModuleTraits s;
    s.channels = channels;
    s.blocks = Ai4_20maWorker::register_blocks();
    s.raw_divisor = 1000.0;  // uA -> mA
    return s;
}

} // namespace

Ai4_20maWorker::Ai4_20maWorker() : Ai4_20maWorker(4) {}

Ai4_20maWorker::Ai4_20maWorker(int channels) : AnalogInputWorker(traits_4_20ma(channels)) {}

} // namespace orlune
