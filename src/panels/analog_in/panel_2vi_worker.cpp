#include "panels/analog_in/panel_2vi_worker.h"

namespace orlune {

using namespace ch2vi;

AiRegisterBlocks Ai2viWorker::register_blocks()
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

AnalogInputWorker::ModuleTraits traits_2vi()
{
    AnalogInputWorker::ModuleTraits s;
    s.channels = CHANNELS;
    s.blocks = Ai2viWorker::register_blocks();
    s.raw_divisor = 1000.0;  // mV -> V, uA -> mA
    for (int ch = 0; ch < CHANNELS; ++ch)
        s.alarm_limits.append({0, FULL_SCALE_RAW[ch]});
    // A single good answer after failures may be a fluke of a flaky line.
    s.recovery_reads = 2;
    return s;
}

} // namespace

Ai2viWorker::Ai2viWorker() : AnalogInputWorker(traits_2vi()) {}

} // namespace orlune
