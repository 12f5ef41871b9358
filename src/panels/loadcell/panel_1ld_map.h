#pragma once
// Register map of the one-channel load-cell module. Addresses are zero-based
// protocol addresses. The same number names different objects in different
// tables (730 is the stable flag, the tare coil and the mode register), so a
// request is identified by its function code together with its address.
// Two-word values keep their low word at the lower address.

#include "core/register_refs.h"

#include <QHash>
#include <QString>

namespace orlune::ld1 {

// Module-type id in the identification block.
constexpr int MODULE_UID = 22;

// Discrete inputs
constexpr int DI_SENSOR_OPEN_ADDR = 620;            // no load cell connected
constexpr int DI_LOADCELL_ALARM_LATCHED_ADDR = 640; // alarm latched
constexpr int DI_STABLE_FLAG_ADDR = 730;            // weight stable (scale mode)
constexpr int DI_PEAK_CAPTURED_ADDR = 732;          // peak captured (force mode)

// Input registers
constexpr int AI_INT16_ADDR = 0;                    // value, signed 16-bit (data type 0)
constexpr int AI_FLOAT_ADDR = 20;                   // value, float pair (data type 1)
constexpr int AI_RAW_ADDR = 40;                     // value, signed 32-bit (data type 2 and any other)
constexpr int AI_RAW_ADC_ADDR = 42;                 // raw converter reading; never read
// Force block, 44-51, read in one request: 44-45 peak (signed 32-bit),
// 46-47 production count (unsigned 32-bit), 48-49 unused, 50 peak time and
// 51 time above threshold (unsigned 16-bit, 10 ms counts).
constexpr int AI_PEAK_VALUE_ADDR = 44;
constexpr int AI_PRODUCTION_COUNT_ADDR = 46;
constexpr int AI_PEAK_TIME_ADDR = 50;
constexpr int AI_TIME_ABOVE_THRESHOLD_ADDR = 51;
constexpr int AI_FORCE_BLOCK_ADDR = AI_PEAK_VALUE_ADDR;
constexpr int AI_FORCE_BLOCK_COUNT = 8;
constexpr int AI_LOADCELL_ALARM_COUNTER_ADDR = 600; // unsigned 32-bit, 600-601

// Holding registers
constexpr int AI_GAIN_ADDR = 620;                   // gain, float pair 620-621
constexpr int LOADCELL_ALARM_MODE_ADDR = 660;       // alarm mode
constexpr int LOADCELL_ALARM_MIN_ADDR = 680;        // lower limit, signed 16-bit
constexpr int LOADCELL_ALARM_MAX_ADDR = 700;        // upper limit, signed 16-bit
constexpr int LOADCELL_MODE_ADDR = 730;             // 1 force mode, anything else scale mode
constexpr int SAMPLE_SPEED_ADDR = 731;              // first of the settings block 731-734
constexpr int FILTER_STRENGTH_ADDR = 732;
constexpr int STABLE_WINDOW_ADDR = 733;
constexpr int STABLE_TIME_ADDR = 734;
constexpr int PEAK_THRESHOLD_ADDR = 740;            // signed 32-bit 740-741; first of the peak block 740-743
constexpr int PEAK_DROP_ADDR = 742;                 // thousandths of the peak, signed 16-bit
constexpr int PEAK_RESET_MODE_ADDR = 743;
constexpr int AI_MASTER_MODE_ADDR = 790;            // register type, data type, start address, channel count
// The module has no offset register of its own: 730-731 are the mode and
// the sample speed, so no offset is ever read or written there.

// Coils: writing ON is the command; the module returns them itself.
constexpr int LOADCELL_ALARM_COUNTER_RESET_COIL_ADDR = 600;
constexpr int TARE_NOW_COIL_ADDR = 730;
constexpr int CLEAR_TARE_COIL_ADDR = 731;
constexpr int PEAK_RESET_COIL_ADDR = 732;
constexpr int PROD_COUNT_RESET_COIL_ADDR = 733;

constexpr int SETTINGS_BLOCK_COUNT = 4;             // 731-734
constexpr int PEAK_BLOCK_COUNT = 4;                 // 740-743
constexpr int MASTER_MODE_REGISTERS = 4;            // 790-793

// Reference numbers shown to the user.
using ::orlune::di_ref;
using ::orlune::ir_ref;
using ::orlune::hr_ref;
using ::orlune::coil_ref;

// The addresses the shared channel code may look up by name. The offset
// key is left out on purpose (see above).
QHash<QString, int> register_map();

} // namespace orlune::ld1
