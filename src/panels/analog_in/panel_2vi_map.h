#pragma once
// Register map of the two-channel V/I input module: the family's analog
// input layout (panels/common/analog_input_layout.h) over two channels, with
// the master-mode block. Channel 1 measures a voltage, channel 2 a current:
//
//   channel  quantity  raw register (and alarm limits)  float / raw / 1000  full scale
//   1        voltage   signed 16-bit, mV                 V                   10000 mV
//   2        current   signed 16-bit, uA                 mA                  20000 uA
//
// Alarm limits are raw, 0 to the channel's full scale. Master mode: register
// type (0-1), data type (0-2), start address (0-65535), channel count (1-2);
// read as one block of four, written register by register in that order.

#include "panels/common/analog_input_layout.h"

namespace orlune::ch2vi {

using namespace ::orlune::ai_layout;

// Module-type id in the identification block.
constexpr int MODULE_UID = 20;
constexpr int CHANNELS = 2;

// Raw full scale of each channel: the upper alarm limit the program accepts.
constexpr int FULL_SCALE_RAW[CHANNELS] = {10000, 20000};

// The thirteen address constants by name, with the calibration keys.
inline QHash<QString, int> register_map() { return ai_layout::register_map(true); }

} // namespace orlune::ch2vi
