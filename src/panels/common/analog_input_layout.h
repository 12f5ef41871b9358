#pragma once
// The register layout the analog input modules of the family share: the
// 2-channel V/I, the 4-channel 0-10 V and 4-20 mA, the 8-channel modules and
// the analog side of the universal I/O module. Addresses are zero-based
// protocol addresses; each is the first of a block with one entry per
// channel (two registers per channel for the float and gain blocks, low word
// first). The same number names different entries in different tables, so
// a request is identified by its function code together with its address.
//
// A module's map takes these (using namespace ai_layout) and adds what is
// its own: its uid, channel count, units, limits and extra blocks.

#include "core/register_refs.h"

#include <QHash>
#include <QString>

namespace orlune::ai_layout {

// Discrete inputs
constexpr int DI_AI_ALARM_STATUS_ADDR = 600;        // alarm active
constexpr int DI_SENSOR_OPEN_ADDR = 620;            // sensor input open
constexpr int DI_AI_ALARM_LATCH_STATUS_ADDR = 640;  // alarm latched
// Input registers
constexpr int AI_RAW_ADDR = 0;                      // signed 16-bit, in the channel's raw unit
constexpr int AI_FLOAT_ADDR = 20;                   // float pairs, in the channel's engineering unit
constexpr int AI_ALARM_COUNTER_ADDR = 600;          // unsigned 16-bit
// Holding registers
constexpr int AI_OFFSET_ADDR = 600;                 // signed 16-bit
constexpr int AI_GAIN_ADDR = 620;                   // float pairs
constexpr int AI_ALARM_MODE_ADDR = 660;             // 0-4
constexpr int AI_ALARM_MIN_ADDR = 680;              // raw
constexpr int AI_ALARM_MAX_ADDR = 700;              // raw
// Master mode, on the modules that have it (the module polling a slave of
// its own): register type, data type, start address, channel count; read as
// one block of four.
constexpr int AI_MASTER_MODE_ADDR = 790;
constexpr int MASTER_MODE_REGISTERS = 4;
// Coils
constexpr int AI_ALARM_COUNTER_RESET_COIL_ADDR = 600;  // pulse on, then off

// Reference numbers shown to the user.
using ::orlune::di_ref;
using ::orlune::ir_ref;
using ::orlune::hr_ref;
using ::orlune::coil_ref;

// The addresses by name, for look-ups by name from the shared channel code,
// and the offset and gain blocks also under the shared calibration keys;
// with_master adds the master-mode block.
QHash<QString, int> register_map(bool with_master);

} // namespace orlune::ai_layout
