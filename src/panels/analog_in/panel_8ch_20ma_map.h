#pragma once
// Register map of the eight-channel analog input modules: the 8-channel
// 4-20 mA input module and the 8-channel V/I input module (channels 1-4
// current, 5-8 voltage) share it, told apart only by their module uid.
// Addresses are zero-based protocol addresses; each is the first of a block
// with one entry per channel (two registers per channel for the float
// blocks, low word first: channel n's pair starts at AI_FLOAT_ADDR + 2(n-1)).
// The same number names different entries in different tables, so a request
// is identified by its function code together with its address.

#include "core/register_refs.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace orlune::ch8_20ma {

// Module-type id in the identification block.
constexpr int MODULE_UID = 19;
constexpr int CHANNEL_COUNT = 8;
// Discrete inputs
constexpr int DI_AI_ALARM_STATUS_ADDR = 600;        // 600-607 alarm active
constexpr int DI_SENSOR_OPEN_ADDR = 620;            // 620-627 sensor input open
constexpr int DI_AI_ALARM_LATCH_STATUS_ADDR = 640;  // 640-647 alarm latched
// Input registers
constexpr int AI_RAW_ADDR = 0;                      // 0-7 signed 16-bit (uA, or mV on voltage channels)
constexpr int AI_FLOAT_ADDR = 20;                   // 20-35 float pairs, low word first
constexpr int AI_ALARM_COUNTER_ADDR = 600;          // 600-607 unsigned 16-bit
// Holding registers
constexpr int AI_OFFSET_ADDR = 600;                 // 600-607 signed 16-bit
constexpr int AI_GAIN_ADDR = 620;                   // 620-635 float pairs, low word first
constexpr int AI_ALARM_MODE_ADDR = 660;             // 660-667 0-4
constexpr int AI_ALARM_MIN_ADDR = 680;              // 680-687 signed 16-bit
constexpr int AI_ALARM_MAX_ADDR = 700;              // 700-707 signed 16-bit
// Master mode (the module polling a slave of its own): register type,
// data type, start address, channel count.
constexpr int AI_MASTER_MODE_ADDR = 790;            // 790-793
constexpr int MASTER_REGISTER_TYPE_MAX = 1;
constexpr int MASTER_DATA_TYPE_MAX = 2;
constexpr int MASTER_START_ADDRESS_MAX = 65535;
constexpr int MASTER_CHANNEL_COUNT_MIN = 1;
constexpr int MASTER_CHANNEL_COUNT_MAX = 8;
// Coils
constexpr int AI_ALARM_COUNTER_RESET_COIL_ADDR = 600;  // 600-607 pulse on, then off

// Reference numbers shown to the user.
using ::orlune::di_ref;
using ::orlune::ir_ref;
using ::orlune::hr_ref;
using ::orlune::coil_ref;

// The address constants by name, in the order the panel carries them, for
// look-ups by name from the shared channel code.
QList<QPair<QString, int>> register_attributes();

// Everything the shared channel code asks the panel for: the addresses under
// their own names, and the offset and gain blocks also under the shared
// calibration keys.
QHash<QString, int> register_map();

} // namespace orlune::ch8_20ma

namespace orlune::ch8_vi {

// The 8-channel V/I input module: the map above under another uid.
constexpr int MODULE_UID = 24;

} // namespace orlune::ch8_vi
