#pragma once
// Register map of the eight-channel analog input modules: the 8-channel
// 4-20 mA input module and the 8-channel V/I input module (channels 1-4
// current, 5-8 voltage) share it, told apart only by their module uid. It
// is the family's analog input layout (panels/common/analog_input_layout.h)
// over eight channels, with the master-mode block: raw values in uA (mV on
// voltage channels), channel n's float pair at AI_FLOAT_ADDR + 2(n-1).

#include "panels/common/analog_input_layout.h"

namespace orlune::ch8_20ma {

using namespace ::orlune::ai_layout;

// Module-type id in the identification block.
constexpr int MODULE_UID = 19;
constexpr int CHANNEL_COUNT = 8;

// The address constants by name, with the calibration keys.
inline QHash<QString, int> register_map() { return ai_layout::register_map(true); }

} // namespace orlune::ch8_20ma

namespace orlune::ch8_vi {

// The 8-channel V/I input module: the map above under another uid.
constexpr int MODULE_UID = 24;

} // namespace orlune::ch8_vi
