#include "panels/analog_in/panel_4ch_10v_worker.h"

namespace orlune {

using namespace ch4_10v;

namespace {

AnalogInputWorker::ModuleTraits traits_4ch_10v()
{
    AnalogInputWorker::ModuleTraits s;
    s.channels = 4;
    s.raw_divisor = 1000.0;  // mV -> V
    // A refresh at the same unit id keeps an open outage: its first good
    // read ends it with comm_recovered.
    s.outage_survives_configure = true;
    return s;
}

} // namespace

Ai4_10vWorker::Ai4_10vWorker() : AnalogInputWorker(traits_4ch_10v()) {}

} // namespace orlune
