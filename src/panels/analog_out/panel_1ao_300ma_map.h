#pragma once
// Register map of the 300 mA output module: one 0-300 mA current output
// over the family's output layout (ao_common_map.h) and two analog inputs
// over the common analog-input layout (analog_input_worker.h).
//
// Output side, holding registers by reference number (address = ref - 40001):
//   40001        integer set-point, unsigned counts of 0.01 mA, 0-30000   FC03 / FC06
//   40021-40022  float set-point in mA, low word first                    FC03 / FC16
//   40901        output offset, signed 16-bit                             FC03 / FC06
//   40921-40922  output gain, float pair                                  FC03 / FC16
//   40991-40994  output master mode: register type, data type, start
//                address, channel count                                   FC03 / FC06
// Input side, zero-based protocol addresses (input n at + n, float and gain
// pairs at + 2n):
//   IR 0-1       raw values, unsigned counts: input 1 0-40000, input 2 0-30000   FC04
//   IR 20-23     float values                                             FC04
//   IR 600-601   alarm counters                                           FC04
//   HR 600-601   input offsets, signed 16-bit                             FC03 / FC06
//   HR 620-623   input gains, float pairs                                 FC03 / FC16
//   HR 660/680/700 (+n)  alarm mode 0-4, lower and upper limit (signed)   FC03 / FC06
//   HR 790-793   inputs' master mode (as the output's)                    FC03 / FC06
//   DI 600-601 alarm active, DI 620-621 sensor open, DI 640-641 latched   FC02
//   coil 600-601 alarm-counter reset: on, 50 ms, off                      FC05
// The communication settings (100-106) are the block every module shares.
// The same number often names different objects (HR 600, IR 600, DI 600 and
// coil 600 are four things): the constants stay apart even where equal.

#include "panels/analog_out/ao_common_map.h"

namespace orlune::ao1 {

// Module-type id in the identification block.
constexpr int MODULE_UID = 25;

constexpr int AO_FLOAT_DECIMALS = ao::AO_FLOAT_DECIMALS;
// Integer set-point range: counts of 0.01 mA, 30000 = 300.00 mA.
constexpr int AO_RAW_MIN = 0;
constexpr int AO_RAW_MAX = 30000;
constexpr int AO_COUNTS_PER_MA = 100;
constexpr int AO_CHANNEL_COUNT = 1;
static_assert(AO_CHANNEL_COUNT <= ao::AO_MAX_CHANNELS);
constexpr int AI_CHANNEL_COUNT = 2;

// Raw ranges of the inputs (input 1 goes beyond 32767: its counts are unsigned).
constexpr int AI0_RAW_MIN = 0;
constexpr int AI0_RAW_MAX = 40000;
constexpr int AI1_RAW_MIN = 0;
constexpr int AI1_RAW_MAX = 30000;

// Output side: holding-register reference numbers.
constexpr int REG_AO_START = ao::REG_AO_START;               // 40001
constexpr int REG_AO_FLOAT_START = ao::REG_AO_FLOAT_START;   // 40021
constexpr int REG_AO_OFFSET_START = ao::REG_OFFSET_START;    // 40901
constexpr int REG_AO_GAIN_START = ao::REG_GAIN_START;        // 40921
constexpr int REG_AO_MASTER_START = ao::REG_MASTER_MODE_START; // 40991

// Input side: zero-based protocol addresses in their own tables.
constexpr int DI_AI_ALARM_STATUS_ADDR = 600;
constexpr int DI_AI_ALARM_LATCH_STATUS_ADDR = 640;
constexpr int DI_SENSOR_OPEN_ADDR = 620;
constexpr int AI_RAW_ADDR = 0;
constexpr int AI_FLOAT_ADDR = 20;
constexpr int AI_OFFSET_ADDR = 600;
constexpr int AI_GAIN_ADDR = 620;
constexpr int AI_ALARM_MODE_ADDR = 660;
constexpr int AI_ALARM_MIN_ADDR = 680;
constexpr int AI_ALARM_MAX_ADDR = 700;
constexpr int AI_ALARM_COUNTER_ADDR = 600;
constexpr int AI_ALARM_COUNTER_RESET_COIL_ADDR = 600;
constexpr int AI_MASTER_MODE_ADDR = 790;

// The integer set-point scale of the output.
inline ao::AoScale ao_scale()
{
    ao::AoScale s;
    s.raw_min = AO_RAW_MIN;
    s.raw_max = AO_RAW_MAX;
    s.counts_per_ma = AO_COUNTS_PER_MA;
    // Full scale stands for the engineering value: no offset preset.
    s.calc_default_offset = 0;
    return s;
}

} // namespace orlune::ao1
