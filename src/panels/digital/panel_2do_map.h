#pragma once
// Register map of the two-output digital module (2DO). Addresses are
// zero-based protocol addresses; output n (counted from 1) is entry n - 1 of
// each block.
//
//   coils 0-1             output states Y1, Y2: read with FC 1, written one at
//                         a time with FC 5 or both at once with FC 15
//   holding 501           Y2 high-speed mode: 0 normal output, 1 PWM, 2 PWM
//                         switched by the enable coil
//   holding 512-513       Y2 frequency in Hz, unsigned 32-bit, LOW word at 512
//   holding 531           Y2 duty cycle in tenths of a percent (1000 = 100 %)
//   coil 501              Y2 high-speed enable (meaningful in mode 2)
//   holding 400-401       ON delay of outputs 1-2, unsigned 16-bit, raw
//   holding 450-451       OFF delay of outputs 1-2, unsigned 16-bit, raw
//   holding 100-106       device address, baud-rate index, frame index,
//                         device mode, master poll interval, watchdog
//                         interval, watchdog action (panels/common/class_com_mgr.h)

#include "panels/common/high_speed_output.h"
#include "core/register_refs.h"

namespace orlune::do2 {

// Module-type id in the identification block.
constexpr int MODULE_UID = 15;

// Coils
constexpr int OUTPUT_COIL_ADDR = 0;
constexpr int OUTPUT_COUNT = 2;
constexpr int HSO_ENABLE_COIL_ADDR = 501;
// Holding registers
constexpr int HSO_MODE_ADDR = 501;
constexpr int HSO_FREQ_ADDR = 512;
constexpr int HSO_DUTY_ADDR = 531;
constexpr int HSO_MAX_FREQ_HZ = 1000;
constexpr int RELAY_ON_DELAY_ADDR = 400;
constexpr int RELAY_OFF_DELAY_ADDR = 450;

// The one high-speed channel, Y2.
inline HsoChannelEntry y2_channel()
{
    return {QStringLiteral("Y2"), 2, HSO_MODE_ADDR, HSO_FREQ_ADDR, HSO_DUTY_ADDR, HSO_ENABLE_COIL_ADDR,
            HSO_MAX_FREQ_HZ};
}

using ::orlune::hr_ref;
using ::orlune::coil_ref;

} // namespace orlune::do2
