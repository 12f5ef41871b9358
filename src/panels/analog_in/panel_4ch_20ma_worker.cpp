#include "panels/analog_in/panel_4ch_20ma_worker.h"

namespace orlune {

using namespace ch4_20ma;

namespace {

AnalogInputWorker::ModuleTraits traits_4_20ma(int channels)
{
    AnalogInputWorker::ModuleTraits s;
    s.channels = channels;
    s.raw_divisor = 1000.0;  // uA -> mA
    return s;
}

} // namespace

Ai4_20maWorker::Ai4_20maWorker() : Ai4_20maWorker(4) {}

Ai4_20maWorker::Ai4_20maWorker(int channels) : AnalogInputWorker(traits_4_20ma(channels)) {}

} // namespace orlune
