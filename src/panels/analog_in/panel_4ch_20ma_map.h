#pragma once
// Register map of the four-channel 4-20 mA current input module. Addresses
// are zero-based protocol addresses; each is the first of a block with one
// entry per channel (two registers per channel for the float blocks). The
// same number names different entries in different tables, so a request is
// identified by its function code together with its address.
//
// The module has four channels; no constant carries that number, the code
// writes 4 (8 for two-register blocks) where it needs it.

#include "core/register_refs.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace orlune::ch4_20ma {

// Module-type id in the identification block.
constexpr int MODULE_UID = 9;
// Discrete inputs
constexpr int DI_AI_ALARM_STATUS_ADDR = 600;        // alarm active
constexpr int DI_AI_ALARM_LATCH_STATUS_ADDR = 640;  // alarm latched
constexpr int DI_SENSOR_OPEN_ADDR = 620;            // sensor input open
// Input registers
constexpr int AI_RAW_ADDR = 0;                      // signed 16-bit, in uA
constexpr int AI_FLOAT_ADDR = 20;                   // float pairs, low word first, in mA
// Holding registers
constexpr int AI_OFFSET_ADDR = 600;                 // signed 16-bit
constexpr int AI_GAIN_ADDR = 620;                   // float pairs, low word first
constexpr int AI_ALARM_MODE_ADDR = 660;             // 0-4
constexpr int AI_ALARM_MIN_ADDR = 680;              // signed 16-bit
constexpr int AI_ALARM_MAX_ADDR = 700;              // signed 16-bit
// Input registers
constexpr int AI_ALARM_COUNTER_ADDR = 600;          // unsigned 16-bit
// Coils
constexpr int AI_ALARM_COUNTER_RESET_COIL_ADDR = 600;  // pulse on, then off

// Reference numbers shown to the user.
using ::orlune::di_ref;
using ::orlune::ir_ref;
using ::orlune::hr_ref;
using ::orlune::coil_ref;

// The twelve address constants by name, in the order the panel carries
// them, for look-ups by name from the shared channel code.
QList<QPair<QString, int>> register_attributes();

// Everything the shared channel code asks the panel for: the twelve
// addresses under their own names, and the offset and gain blocks also
// under the shared calibration keys.
QHash<QString, int> register_map();

} // namespace orlune::ch4_20ma
