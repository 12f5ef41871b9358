#pragma once
// Register map of the universal I/O module (four 4-20 mA inputs, four
// digital inputs, four relays). Addresses are zero-based protocol
// addresses; channel, input or relay n (from 1) is entry n - 1 of a block,
// two registers per channel in the float and gain blocks (low word first).
//
//   discrete inputs 0-3       live input states DI1-DI4 (FC 2)
//   discrete inputs 200-203   latched input states
//   discrete inputs 600-603   analog alarm active
//   discrete inputs 620-623   analog sensor open
//   discrete inputs 640-643   analog alarm latched
//   coils 0-3                 relays 1-4 (read FC 1, written FC 5 / FC 15)
//   coils 250-253             latch resets: on, 50 ms, off
//   coils 600-603             alarm-counter resets: on, 50 ms, off
//   coils 800-801             pulse-count resets of DI1, DI2
//   input registers 0-3       raw values in uA, signed 16-bit
//   input registers 20-27     values in mA as floats
//   input registers 250-253   latch counters, unsigned 16-bit
//   input registers 600-603   alarm counters, unsigned 16-bit
//   input registers 800/801   revolutions per second of DI1, DI2 (signed)
//   input registers 810/811   revolutions per minute of DI1, DI2 (signed)
//   input registers 820-823   pulse counts of DI1, DI2, 32-bit, low word first
//   holding 400-403, 450-453  alarm ON / OFF delays, unsigned 16-bit
//   holding 600-603           offsets, signed 16-bit
//   holding 620-627           gains as floats
//   holding 660-663           alarm mode 0-4
//   holding 680-683, 700-703  lower / upper alarm limit, signed, -32000..32000
//   holding 720-723           output the alarm drives, 0 none, 1-4 relay
//   holding 800-801           mode of DI1, DI2: 0 input, 1 speed, 2 counter
//   holding 810-811           pulses per revolution of DI1, DI2, 1-10000
//   holding 100-102           device address, baud-rate index, frame index

#include "panels/common/analog_input_worker.h"
#include "panels/common/digital_input_worker.h"
#include "core/register_refs.h"

namespace orlune::uio444 {

// The analog side is the family's analog input layout.
using namespace ::orlune::ai_layout;

constexpr int MODULE_UID = 18;
constexpr int DI_STATUS_ADDR = 0;
constexpr int DI_LATCH_STATUS_ADDR = 200;
constexpr int DO_CONTROL_ADDR = 0;
constexpr int COUNTER_RESET_COIL_ADDR = 800;
constexpr int LATCH_RESET_COIL_ADDR = 250;
constexpr int DI_RPS_ADDR = 800;
constexpr int DI_RPM_ADDR = 810;
constexpr int DI_COUNTER_ADDR = 820;
constexpr int LATCH_COUNTER_ADDR = 250;
constexpr int AI_ALARM_OUTSEL_ADDR = 720;
constexpr int AI_ALARM_ON_DELAY_ADDR = 400;
constexpr int AI_ALARM_OFF_DELAY_ADDR = 450;
constexpr int DI_MODE_ADDR = 800;
constexpr int DI_PPR_ADDR = 810;
constexpr int DI_PPR_MIN = 1;
constexpr int DI_PPR_MAX = 10000;

constexpr int AI_CHANNELS = 4;
constexpr int DI_LENGTH = 4;
constexpr int RELAY_COUNT = 4;
// Alarm limits the module accepts (tighter than the registers' range).
constexpr int ALARM_LIMIT = 32000;
// The panel's poll interval when the host gives none, and its detail poll.
constexpr int DEFAULT_POLL_MS = 750;
constexpr int DETAIL_POLL_MS = 2000;

// Reference numbers shown to the user.
using ::orlune::di_ref;
using ::orlune::ir_ref;
using ::orlune::hr_ref;
using ::orlune::coil_ref;

// The analog side for the shared analog-input worker.
inline AiRegisterBlocks ai_blocks()
{
    AiRegisterBlocks b;
    b.alarm_outsel = AI_ALARM_OUTSEL_ADDR;
    return b;
}

// The digital side for the shared digital-input worker and mixin: DI1 and
// DI2 count, at register offsets 0 and 1; both modes are read before
// anything else of the details. Pulses per revolution are a signed word.
inline DiModuleMap di_map()
{
    DiModuleMap m = ORLUNE_DI_MODULE_MAP((QList<int>{1, 2}), (QList<int>{0, 1}), AllModesFirst, 50);
    m.ppr_signed = true;
    return m;
}

} // namespace orlune::uio444
