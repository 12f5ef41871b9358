#pragma once
// Register map of the four-channel 0-10 V voltage input module: the family's analog
// input layout (panels/common/analog_input_layout.h) over four channels, raw
// values in mV, float values in V.
//
// The module has four channels; no constant carries that number, the code
// writes 4 (8 for two-register blocks) where it needs it.

#include "panels/common/analog_input_layout.h"

namespace orlune::ch4_10v {

using namespace ::orlune::ai_layout;

// Module-type id in the identification block.
constexpr int MODULE_UID = 10;

// Raw reading at full scale: 10 V in millivolts (the gain calculator's raw
// value).
constexpr double RAW_FULL_SCALE = 10000.0;

// The twelve address constants by name, with the calibration keys.
inline QHash<QString, int> register_map() { return ai_layout::register_map(false); }

} // namespace orlune::ch4_10v
