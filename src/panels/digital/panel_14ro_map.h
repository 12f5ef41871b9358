#pragma once
// Register map of the 14-relay output module. Addresses are zero-based
// protocol addresses; relay n (from 1) is coil n - 1.
//
//   coils 0-13          relay states, read with FC 1 (the answer is padded
//                       to 16 bits and cut to 14), one written with FC 5,
//                       all at once with FC 15
//   holding 100-102     device address, baud-rate index, frame index
//
// The module has no inputs, no delays and no high-speed outputs.

#include "core/register_refs.h"

namespace orlune::ro14 {

// Module-type id in the identification block.
constexpr int MODULE_UID = 16;

constexpr int OUTPUT_COIL_ADDR = 0;
constexpr int OUTPUT_COUNT = 14;
// Relays per row of the panel's button grid.
constexpr int RELAYS_PER_ROW = 7;

using ::orlune::coil_ref;

} // namespace orlune::ro14
