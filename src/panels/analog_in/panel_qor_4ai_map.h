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

#include "core/register_refs.h"

#include <QHash>
#include <QString>

namespace orlune {

// The block layout both modules share: the 0-10 V module is the 4-20 mA
// module with other units, so its addresses are the same ones.
namespace qor_4ai_layout {

constexpr int N_CH = 4;
// Discrete inputs
constexpr int DI_AI_ALARM_STATUS_ADDR = 600;        // alarm active
constexpr int DI_SENSOR_OPEN_ADDR = 620;            // sensor input open
constexpr int DI_AI_ALARM_LATCH_STATUS_ADDR = 640;  // alarm latched
// Input registers
constexpr int AI_RAW_ADDR = 0;                      // signed 16-bit, in uA (mV on the 0-10 V module)
constexpr int AI_FLOAT_ADDR = 20;                   // float pairs, low word first, in mA (V)
constexpr int AI_ALARM_COUNTER_ADDR = 600;          // unsigned 16-bit
// Holding registers
constexpr int AI_OFFSET_ADDR = 600;                 // signed 16-bit
constexpr int AI_GAIN_ADDR = 620;                   // float pairs, low word first
constexpr int AI_ALARM_MODE_ADDR = 660;             // 0-4
constexpr int AI_ALARM_MIN_ADDR = 680;              // signed 16-bit
constexpr int AI_ALARM_MAX_ADDR = 700;              // signed 16-bit
// 790 register type (0-1), 791 data type (0-2), 792 start address
// (0-65535), 793 channel count (1-4) of what the module polls in master mode.
constexpr int AI_MASTER_MODE_ADDR = 790;
// Coils
constexpr int AI_ALARM_COUNTER_RESET_COIL_ADDR = 600;  // pulse on, then off

} // namespace qor_4ai_layout

namespace qor_4ai_20ma {

using namespace qor_4ai_layout;

// Module-type id in the identification block.
constexpr int MODULE_UID = 26;

// Raw register value at full scale (uA), for the gain calculator.
constexpr double RAW_FULL_SCALE = 20000.0;

// The addresses under their own names and the shared calibration keys, for
// the shared channel code.
QHash<QString, int> register_map();

} // namespace qor_4ai_20ma

namespace qor_4ai_10v {

using namespace qor_4ai_layout;

constexpr int MODULE_UID = 27;

// Raw register value at full scale (mV), for the gain calculator.
constexpr double RAW_FULL_SCALE = 10000.0;

QHash<QString, int> register_map();

} // namespace qor_4ai_10v

namespace qor_4ai {
// What both modules accept in their master-mode block.
constexpr int MASTER_REGISTER_TYPE_MAX = 1;
constexpr int MASTER_DATA_TYPE_MAX = 2;
constexpr int MASTER_START_ADDRESS_MAX = 65535;
constexpr int MASTER_CHANNEL_COUNT_MIN = 1;
constexpr int MASTER_CHANNEL_COUNT_MAX = 4;

using ::orlune::di_ref;
using ::orlune::ir_ref;
using ::orlune::hr_ref;
} // namespace qor_4ai

} // namespace orlune
