#pragma once
// Register map of the four-channel analog output module: the family's
// shared layout (ao_common_map.h) with four channels.
//
//   40001-40004  integer set-points, counts of 0.001 mA, 0-20000    FC03 / FC06
//   40021-40028  float set-points, low word first                   FC03 / FC16
//   40901-40904  output offsets, signed 16-bit                      FC03 / FC06
//   40921-40928  output gains, float pairs                          FC03 / FC16
//   40991-40994  master mode                                        FC03 / FC06
// The communication settings (100-106) are addressed as they stand.

#include "panels/analog_out/ao_common_map.h"

namespace orlune::ao4 {

using namespace orlune::ao;

// Module-type id in the identification block.
constexpr int MODULE_UID = 23;
constexpr int AO_CHANNEL_COUNT = 4;
static_assert(AO_CHANNEL_COUNT <= AO_MAX_CHANNELS);

} // namespace orlune::ao4
