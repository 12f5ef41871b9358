#pragma once
// Register map of the two-channel V/I input module: channel 1 measures a
// voltage, channel 2 a current. Addresses are zero-based protocol addresses;
// each is the first of a block with one entry per channel (two registers per
// channel for the float blocks). The same number names different entries in
// different tables, so a request is identified by its function code
// together with its address.
//
//   channel  quantity  raw register (and alarm limits)  float / raw / 1000  full scale
//   1        voltage   signed 16-bit, mV                 V                   10000 mV
//   2        current   signed 16-bit, uA                 mA                  20000 uA

#include "core/register_refs.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace orlune::ch2vi {

// Module-type id in the identification block.
constexpr int MODULE_UID = 20;
constexpr int CHANNELS = 2;
// Discrete inputs
constexpr int DI_AI_ALARM_STATUS_ADDR = 600;        // alarm active
constexpr int DI_SENSOR_OPEN_ADDR = 620;            // sensor input open
constexpr int DI_AI_ALARM_LATCH_STATUS_ADDR = 640;  // alarm latched
// Input registers
constexpr int AI_RAW_ADDR = 0;                      // signed 16-bit, mV / uA
constexpr int AI_FLOAT_ADDR = 20;                   // float pairs, low word first, V / mA
constexpr int AI_ALARM_COUNTER_ADDR = 600;          // unsigned 16-bit
// Holding registers
constexpr int AI_OFFSET_ADDR = 600;                 // signed 16-bit
constexpr int AI_GAIN_ADDR = 620;                   // float pairs, low word first
constexpr int AI_ALARM_MODE_ADDR = 660;             // 0-4
constexpr int AI_ALARM_MIN_ADDR = 680;              // raw, 0 to the channel's full scale
constexpr int AI_ALARM_MAX_ADDR = 700;              // raw, 0 to the channel's full scale
// Master mode: register type (0-1), data type (0-2), start address
// (0-65535), channel count (1-2); read as one block of four, written
// register by register in that order.
constexpr int AI_MASTER_MODE_ADDR = 790;
constexpr int MASTER_MODE_REGISTERS = 4;
// Coils
constexpr int AI_ALARM_COUNTER_RESET_COIL_ADDR = 600;  // pulse on, then off

// Raw full scale of each channel: the upper alarm limit the program accepts.
constexpr int FULL_SCALE_RAW[CHANNELS] = {10000, 20000};

// Reference numbers shown to the user.
using ::orlune::di_ref;
using ::orlune::ir_ref;
using ::orlune::hr_ref;
using ::orlune::coil_ref;

// The thirteen address constants by name, in the order the panel carries
// them, for look-ups by name from the shared channel code.
QList<QPair<QString, int>> register_attributes();

// Everything the shared channel code asks the panel for: the addresses
// under their own names, and the offset and gain blocks also under the
// shared calibration keys.
QHash<QString, int> register_map();

} // namespace orlune::ch2vi
