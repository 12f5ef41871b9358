#pragma once
// Register map of the eight-output digital module (8DO). Addresses are
// zero-based protocol addresses; output n (counted from 1) is entry n - 1 of
// each block.
//
//   coils 0-7             output states, read with FC 1, written one at a
//                         time with FC 5 or all at once with FC 15
//   holding 400-407       ON delay of outputs 1-8, unsigned 16-bit, raw
//   holding 450-457       OFF delay of outputs 1-8, unsigned 16-bit, raw
//   high-speed outputs    Y5, Y6, Y7 (outputs 5-7):
//     holding 500/501/502       mode 0, 1 or 2 (enable coil applies in 2)
//     holding 510-511/512-513/514-515  frequency in Hz, unsigned 32-bit,
//                               LOW word at the lower address
//     holding 530/531/532       duty in tenths of a percent (1000 = 100 %)
//     coils 500/501/502         enable (the same numbers as the modes, in
//                               the other table)
//   holding 100-106       communication settings with the output watchdog
//                         (panels/common/class_com_mgr.h)

#include "panels/common/high_speed_output.h"
#include "core/register_refs.h"

#include <QVector>

namespace orlune::do8 {

// Module-type id in the identification block.
constexpr int MODULE_UID = 8;

constexpr int OUTPUT_COIL_ADDR = 0;
constexpr int OUTPUT_COUNT = 8;
constexpr int RELAY_ON_DELAY_ADDR = 400;
constexpr int RELAY_OFF_DELAY_ADDR = 450;
constexpr int HSO_MAX_FREQ_HZ = 20000;

// The high-speed channels, in the order every pass and the panel walk them.
inline const QVector<HsoChannelEntry> &HSO_CHANNELS() { return hso::three_channel_table<5, HSO_MAX_FREQ_HZ>(); }
// Wherever a channel may be left out.
inline QString default_channel() { return QStringLiteral("Y7"); }

using ::orlune::hr_ref;
using ::orlune::coil_ref;

} // namespace orlune::do8
