#pragma once
// Register map of the combined 24-input 24-output module (24DI/24DO).
// Addresses are zero-based protocol addresses; input or output n (from 1) is
// entry n - 1 of each block.
//
//   discrete inputs 0-23     live input states (FC 2)
//   coils 0-23               output states (read FC 1, one written with FC 5,
//                            all at once with FC 15)
//   discrete inputs 200-223  latched input states (10201-10224)
//   input registers 250-273  latch counters, unsigned 16-bit (30251-30274)
//   coils 250-273            latch-counter resets: on, 50 ms, off
//   holding 400-423          output ON delays, raw unsigned 16-bit (40401-)
//   holding 450-473          output OFF delays, raw unsigned 16-bit (40451-)
//   holding 100-102          device address, baud-rate index, frame index
//
// The module defines the unit of the delays; the program handles raw values.
// The output side (coils, delays, rows of six) is the 24DO's map.

#include "panels/digital/panel_24do_map.h"

namespace orlune::di24do {

// Module-type id in the identification block.
constexpr int MODULE_UID = 1;

// Discrete inputs
constexpr int DI_STATUS_ADDR = 0;
constexpr int DI_LENGTH = 24;
constexpr int DI_LATCH_STATUS_ADDR = 200;
// Coils
constexpr int DO_ADDR = do24::OUTPUT_COIL_ADDR;
constexpr int DO_LENGTH = do24::OUTPUT_COUNT;
constexpr int LATCH_RESET_COIL_ADDR = 250;
constexpr int LATCH_RESET_HOLD_MS = 50;
// Input registers
constexpr int LATCH_COUNTER_ADDR = 250;
// Holding registers
constexpr int RELAY_ON_DELAY_ADDR = do24::RELAY_ON_DELAY_ADDR;
constexpr int RELAY_OFF_DELAY_ADDR = do24::RELAY_OFF_DELAY_ADDR;

// Indicators and buttons per row of the panel's grids: four rows of six.
constexpr int POINTS_PER_ROW = do24::OUTPUTS_PER_ROW;

// Reference numbers shown to the user.
using ::orlune::di_ref;
using ::orlune::ir_ref;
using ::orlune::hr_ref;
using ::orlune::coil_ref;

} // namespace orlune::di24do
