#pragma once
// The name table every analog-input block carries, shared by the modules
// that lay out their channels the same way. Each module keeps its own
// address constants in its own namespace; the macro is expanded there, so
// the names resolve to that module's values. A module then adds the entries
// only it has (master mode, the calibration keys) after the shared ones.
//
// Needs core/scramble.h for SL().

// Entries in the order the modules list them; a trailing comma lets a
// module append its own.
#define ORLUNE_ANALOG_INPUT_REGISTER_ENTRIES                                                         \
    {SL("DI_SENSOR_OPEN_ADDR"), DI_SENSOR_OPEN_ADDR},                                                \
        {SL("DI_AI_ALARM_STATUS_ADDR"), DI_AI_ALARM_STATUS_ADDR},                                    \
        {SL("DI_AI_ALARM_LATCH_STATUS_ADDR"), DI_AI_ALARM_LATCH_STATUS_ADDR},                        \
        {SL("AI_RAW_ADDR"), AI_RAW_ADDR},                                                            \
        {SL("AI_FLOAT_ADDR"), AI_FLOAT_ADDR},                                                        \
        {SL("AI_OFFSET_ADDR"), AI_OFFSET_ADDR},                                                      \
        {SL("AI_GAIN_ADDR"), AI_GAIN_ADDR},                                                          \
        {SL("AI_ALARM_MODE_ADDR"), AI_ALARM_MODE_ADDR},                                              \
        {SL("AI_ALARM_MIN_ADDR"), AI_ALARM_MIN_ADDR},                                                \
        {SL("AI_ALARM_MAX_ADDR"), AI_ALARM_MAX_ADDR},                                                \
        {SL("AI_ALARM_COUNTER_ADDR"), AI_ALARM_COUNTER_ADDR},                                        \
        {SL("AI_ALARM_COUNTER_RESET_COIL_ADDR"), AI_ALARM_COUNTER_RESET_COIL_ADDR},

// The shared entries plus the master-mode block, for modules that have one.
#define ORLUNE_ANALOG_INPUT_MASTER_REGISTER_ENTRIES                                                  \
    ORLUNE_ANALOG_INPUT_REGISTER_ENTRIES                                                             \
    {SL("AI_MASTER_MODE_ADDR"), AI_MASTER_MODE_ADDR},
