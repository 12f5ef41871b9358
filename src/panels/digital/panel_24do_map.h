#pragma once
// Register map of the 24-output digital module (24DO). Addresses are
// zero-based protocol addresses; output n (counted from 1) is entry n - 1 of
// each block.
//
//   coils 0-23            output states, read with FC 1, written one at a
//                         time with FC 5 or all at once with FC 15
//   holding 400-423       ON delay of outputs 1-24, unsigned 16-bit, raw
//   holding 450-473       OFF delay of outputs 1-24, unsigned 16-bit, raw
//   holding 100-102       device address, baud-rate index, frame index: the
//                         family's communication settings block, with its
//                         common rate and frame tables (panels/common/class_com_mgr.h)
//
// The module defines the unit of the delays; the program handles raw values.

#include "core/register_refs.h"

namespace orlune::do24 {

// Module-type id in the identification block.
constexpr int MODULE_UID = 4;

// Coils
constexpr int OUTPUT_COIL_ADDR = 0;
constexpr int OUTPUT_COUNT = 24;
// Holding registers
constexpr int RELAY_ON_DELAY_ADDR = 400;
constexpr int RELAY_OFF_DELAY_ADDR = 450;
constexpr int DELAY_MAX = 65535;

// Outputs per row of the panel's button grid.
constexpr int OUTPUTS_PER_ROW = 6;

// Reference numbers shown to the user.
using ::orlune::hr_ref;
using ::orlune::coil_ref;

} // namespace orlune::do24
