#pragma once
// Register map of the four-input four-relay module (4DI/4DO). Addresses are
// zero-based protocol addresses; input or relay n (from 1) is entry n - 1.
//
//   discrete inputs 0-3     live input states (FC 2)
//   coils 0-3               relays 1-4 (read FC 1, written FC 5 / FC 15)
//   discrete inputs 200-203 latched input states
//   input registers 250-253 latch counters, unsigned 16-bit
//   coils 250-253           latch resets: on, 50 ms, off
//   holding 800-801         mode of inputs 1-2: 0 input, 1 speed, 2 counter
//   holding 810-811         pulses per revolution of inputs 1-2, 1-10000
//   input registers 800/801 revolutions per second of inputs 1-2 (signed)
//   input registers 810/811 revolutions per minute of inputs 1-2 (signed)
//   input registers 820-823 pulse counts of inputs 1-2, 32-bit, low word first
//   coils 800-801           pulse-count resets of inputs 1-2
//   holding 400-403         relay ON delays; 450-453 relay OFF delays
//   holding 100-102         device address, baud-rate index, frame index
//
// The input side is the 2DI's map (panel_2di.h) with four inputs.

#include "panels/digital/panel_2di.h"

namespace orlune::dido4 {

constexpr int MODULE_UID = 6;
constexpr int DI_STATUS_ADDR = di2::DI_STATUS_ADDR;
constexpr int DO_CONTROL_ADDR = 0;
constexpr int DI_LENGTH = 4;
constexpr int RELAY_COUNT = 4;
constexpr int DI_LATCH_STATUS_ADDR = di2::DI_LATCH_STATUS_ADDR;
constexpr int LATCH_COUNTER_ADDR = di2::LATCH_COUNTER_ADDR;
constexpr int LATCH_RESET_COIL_ADDR = di2::LATCH_RESET_COIL_ADDR;
constexpr int DI_MODE_ADDR = di2::DI_MODE_ADDR;
constexpr int DI_PPR_ADDR = di2::DI_PPR_ADDR;
constexpr int DI_PPR_MIN = di2::DI_PPR_MIN;
constexpr int DI_PPR_MAX = di2::DI_PPR_MAX;
constexpr int RELAY_ON_DELAY_ADDR = 400;
constexpr int RELAY_OFF_DELAY_ADDR = 450;
// The panel's poll interval when the host gives none.
constexpr int DEFAULT_POLL_MS = 750;

// The input side for the shared digital-input worker and mixin: the 2DI's
// map over four inputs (both modes read before the details count), with
// pulses per revolution read as signed 16-bit words.
inline DiModuleMap module_map()
{
    DiModuleMap m = di2::module_map();
    m.input_count = DI_LENGTH;
    m.ppr_signed = true;
    return m;
}

} // namespace orlune::dido4
