#include "panels/analog_in/panel_qor_4ai_map.h"

#include "core/scramble.h"
#include "panels/common/panel_cm_multifuction.h"

namespace orlune {

namespace qor_4ai_20ma {

QHash<QString, int> register_map()
{
    return {
        {SL("DI_SENSOR_OPEN_ADDR"), DI_SENSOR_OPEN_ADDR},
        {SL("DI_AI_ALARM_STATUS_ADDR"), DI_AI_ALARM_STATUS_ADDR},
        {SL("DI_AI_ALARM_LATCH_STATUS_ADDR"), DI_AI_ALARM_LATCH_STATUS_ADDR},
        {SL("AI_RAW_ADDR"), AI_RAW_ADDR},
        {SL("AI_FLOAT_ADDR"), AI_FLOAT_ADDR},
        {SL("AI_OFFSET_ADDR"), AI_OFFSET_ADDR},
        {SL("AI_GAIN_ADDR"), AI_GAIN_ADDR},
        {SL("AI_ALARM_MODE_ADDR"), AI_ALARM_MODE_ADDR},
        {SL("AI_ALARM_MIN_ADDR"), AI_ALARM_MIN_ADDR},
        {SL("AI_ALARM_MAX_ADDR"), AI_ALARM_MAX_ADDR},
        {SL("AI_ALARM_COUNTER_ADDR"), AI_ALARM_COUNTER_ADDR},
        {SL("AI_ALARM_COUNTER_RESET_COIL_ADDR"), AI_ALARM_COUNTER_RESET_COIL_ADDR},
        {SL("AI_MASTER_MODE_ADDR"), AI_MASTER_MODE_ADDR},
        {cm::REG_AI_OFFSET_START(), AI_OFFSET_ADDR},
        {cm::REG_AI_GAIN_START(), AI_GAIN_ADDR},
    };
}

} // namespace qor_4ai_20ma

namespace qor_4ai_10v {

QHash<QString, int> register_map()
{
    return {
        {SL("DI_SENSOR_OPEN_ADDR"), DI_SENSOR_OPEN_ADDR},
        {SL("DI_AI_ALARM_STATUS_ADDR"), DI_AI_ALARM_STATUS_ADDR},
        {SL("DI_AI_ALARM_LATCH_STATUS_ADDR"), DI_AI_ALARM_LATCH_STATUS_ADDR},
        {SL("AI_RAW_ADDR"), AI_RAW_ADDR},
        {SL("AI_FLOAT_ADDR"), AI_FLOAT_ADDR},
        {SL("AI_OFFSET_ADDR"), AI_OFFSET_ADDR},
        {SL("AI_GAIN_ADDR"), AI_GAIN_ADDR},
        {SL("AI_ALARM_MODE_ADDR"), AI_ALARM_MODE_ADDR},
        {SL("AI_ALARM_MIN_ADDR"), AI_ALARM_MIN_ADDR},
        {SL("AI_ALARM_MAX_ADDR"), AI_ALARM_MAX_ADDR},
        {SL("AI_ALARM_COUNTER_ADDR"), AI_ALARM_COUNTER_ADDR},
        {SL("AI_ALARM_COUNTER_RESET_COIL_ADDR"), AI_ALARM_COUNTER_RESET_COIL_ADDR},
        {SL("AI_MASTER_MODE_ADDR"), AI_MASTER_MODE_ADDR},
        {cm::REG_AI_OFFSET_START(), AI_OFFSET_ADDR},
        {cm::REG_AI_GAIN_START(), AI_GAIN_ADDR},
    };
}

} // namespace qor_4ai_10v

} // namespace orlune
