#include "panels/analog_in/panel_2vi_worker.h"

namespace orlune {

using namespace ch2vi;

namespace {

AnalogInputWorker::ModuleTraits traits_2vi()
{
    AnalogInputWorker::ModuleTraits s;
    s.channels = CHANNELS;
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
