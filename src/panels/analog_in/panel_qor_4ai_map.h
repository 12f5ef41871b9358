#pragma once
// Register maps of the Qor four-channel analog input modules: the 4-20 mA
// module (uid 26) and the 0-10 V module (uid 27). Both carry the common
// analog-input block layout (as the four-channel 4-20 mA module, uid 9)
// plus a master-mode block of their own. Addresses are zero-based protocol
// addresses; each is the first of a block with one entry per channel (two
// registers per channel for the float blocks). The same number names
// different entries in different tables, so a request is identified by its
// function code together with its address.
//
// The module's device mode (HR 103) and master poll interval (HR 104) are
// communication settings, read and written through the shared
// communication settings dialog.

#include "panels/common/analog_input_layout.h"

namespace orlune {

// The block layout both modules share is the family's (analog_input_layout.h),
// master-mode block included; the 0-10 V module's is the 4-20 mA module's
// with other units: raw values signed 16-bit in uA (mV), floats in mA (V).
namespace qor_4ai_layout {

using namespace ::orlune::ai_layout;

constexpr int N_CH = 4;

// The addresses under their own names and the shared calibration keys, for
// the shared channel code.
inline QHash<QString, int> register_map() { return ai_layout::register_map(true); }

} // namespace qor_4ai_layout

namespace qor_4ai_20ma {

using namespace qor_4ai_layout;

// Module-type id in the identification block.
constexpr int MODULE_UID = 26;

// Raw register value at full scale (uA), for the gain calculator.
constexpr double RAW_FULL_SCALE = 20000.0;

} // namespace qor_4ai_20ma

namespace qor_4ai_10v {

using namespace qor_4ai_layout;

constexpr int MODULE_UID = 27;

// Raw register value at full scale (mV), for the gain calculator.
constexpr double RAW_FULL_SCALE = 10000.0;

} // namespace qor_4ai_10v

} // namespace orlune
