#pragma once
// Register map of the twelve-input twelve-output module (12DI/12DO, uid 5).
// Addresses are zero-based protocol addresses; input or output n (from 1)
// is entry n - 1.
//
//   discrete inputs 0-11     live input states (FC 2)
//   coils 0-11               outputs 1-12 (read FC 1, written FC 5 / FC 15)
//   discrete inputs 200-211  latched input states
//   input registers 250-261  latch counters, unsigned 16-bit
//   coils 250-261            latch resets: on, 50 ms, off
//
// Inputs 1, 2, 5 and 6 are counting inputs. Their registers sit at offset
// k = 0, 1, 2, 3 (the input's position in that list, not its number):
//
//   holding 800 + k          mode: 0 input, 1 speed, 2 counter
//   holding 810 + k          pulses per revolution, 1-10000
//   input registers 800 + k  revolutions per second (signed 16-bit)
//   input registers 810 + k  revolutions per minute (signed 16-bit)
//   input registers 820+2k   pulse count, 32-bit, low word first (input 5: 824-825)
//   coils 800 + k            pulse-count reset
//
//   holding 400-411          output ON delays; 450-461 output OFF delays
//   holding 100-102          device address, baud-rate index, frame index
//
// 250, 800 and 810 each name registers in more than one table: a request is
// told apart by its function code, never by its address alone.

#include "panels/common/digital_input_worker.h"

#include <QList>

namespace orlune::dido12 {

constexpr int MODULE_UID = 5;
constexpr int DI_STATUS_ADDR = 0;
constexpr int DO_CONTROL_ADDR = 0;
constexpr int DI_LENGTH = 12;
constexpr int DO_LENGTH = 12;
constexpr int DI_LATCH_STATUS_ADDR = 200;
constexpr int LATCH_RESET_COIL_ADDR = 250;
constexpr int LATCH_COUNTER_ADDR = 250;
constexpr int COUNTER_RESET_COIL_ADDR = 800;
constexpr int DI_RPS_ADDR = 800;
constexpr int DI_RPM_ADDR = 810;
constexpr int DI_COUNTER_ADDR = 820;
constexpr int DI_MODE_ADDR = 800;
constexpr int DI_PPR_ADDR = 810;
constexpr int DI_PPR_MIN = 1;
constexpr int DI_PPR_MAX = 10000;
constexpr int RELAY_ON_DELAY_ADDR = 400;
constexpr int RELAY_OFF_DELAY_ADDR = 450;
constexpr int COIL_PULSE_MS = 50;
constexpr int DETAIL_POLL_MS = 2000;
// Indicators and output buttons stand in columns of this many.
constexpr int ROWS_PER_COLUMN = 6;

// Counting inputs (numbers from 1) and their register offsets, pairwise.
inline const QList<int> DI_MODE_CHANNELS{1, 2, 5, 6};
inline const QList<int> DI_MODE_OFFSETS{0, 1, 2, 3};

// The input side for the shared digital-input worker and panel: details
// read input by input (mode, then pulses per revolution), so an input whose
// mode cannot be read sits out that poll alone.
inline DiModuleMap module_map()
{
    return ORLUNE_DI_MODULE_MAP(DI_MODE_CHANNELS, DI_MODE_OFFSETS, PerInput, COIL_PULSE_MS);
}

} // namespace orlune::dido12
