#pragma once
// Register map of the two-channel analog output module: the family's shared
// layout (ao_common_map.h) with two channels.

#include "panels/analog_out/ao_common_map.h"

namespace orlune::ao2 {

using namespace orlune::ao;

// Module-type id in the identification block.
constexpr int MODULE_UID = 11;
constexpr int AO_CHANNEL_COUNT = 2;

constexpr int REG_AO1 = REG_AO_START;       // integer set-point, channel 1
constexpr int REG_AO2 = REG_AO_START + 1;   // integer set-point, channel 2

} // namespace orlune::ao2
