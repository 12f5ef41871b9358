#pragma once
// Register map of the four-input four-output PNP module (4DI/4DO PNP).
// Addresses are zero-based protocol addresses; input or output n (from 1)
// is entry n - 1.
//
// The inputs, latches, counting inputs DI1/DI2, the four output coils and
// their ON/OFF delays are the 4DI/4DO's map (panel_4di4do_map.h):
//   discrete inputs 0-3 live states; coils 0-3 outputs (FC 1 / FC 5 / FC 15)
//   discrete inputs 200-203 latched states; input registers 250-253 latch
//   counters; coils 250-253 latch resets; holding 800/801 modes and 810/811
//   pulses per revolution of DI1/DI2; input registers 800/801 rev/s,
//   810/811 rev/min, 820-823 pulse counts (low word first); coils 800/801
//   pulse-count resets; holding 400-403 ON and 450-453 OFF delays
// plus three high-speed (PWM) outputs on outputs 1-3:
//   Y1 / Y2 / Y3   holding 500/501/502       mode 0, 1 or 2
//                  holding 510-511/512-513/514-515  frequency, Hz, u32,
//                                             LOW word at the lower address
//                  holding 530/531/532       duty, tenths of a percent
//                  coils 500/501/502         enable (used in mode 2)

#include "panels/common/high_speed_output.h"
#include "panels/digital/panel_4di4do_map.h"

#include <QVector>

namespace orlune::pnp4 {

constexpr int MODULE_UID = 29;
constexpr int HSO_MAX_FREQ_HZ = 20000;

// The high-speed channels, in the order every pass and the panel walk them.
inline const QVector<HsoChannelEntry> &HSO_CHANNELS() { return hso::three_channel_table<1, HSO_MAX_FREQ_HZ>(); }

// The input side is the 4DI/4DO's.
inline DiModuleMap module_map() { return dido4::module_map(); }

} // namespace orlune::pnp4
