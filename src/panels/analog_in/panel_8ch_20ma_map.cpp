#include "panels/analog_in/panel_8ch_20ma_map.h"

#include "core/scramble.h"
#include "panels/common/analog_input_register_names.h"
#include "panels/analog_in/panel_4ch_20ma_map.h"
#include "panels/common/panel_cm_multifuction.h"

namespace orlune::ch8_20ma {

// The eight-channel modules are read by the 4-20 mA worker with a larger
// channel count: their blocks start where the four-channel module's do.
static_assert(DI_AI_ALARM_STATUS_ADDR == ch4_20ma::DI_AI_ALARM_STATUS_ADDR);
static_assert(DI_SENSOR_OPEN_ADDR == ch4_20ma::DI_SENSOR_OPEN_ADDR);
static_assert(DI_AI_ALARM_LATCH_STATUS_ADDR == ch4_20ma::DI_AI_ALARM_LATCH_STATUS_ADDR);
static_assert(AI_RAW_ADDR == ch4_20ma::AI_RAW_ADDR);
static_assert(AI_FLOAT_ADDR == ch4_20ma::AI_FLOAT_ADDR);
static_assert(AI_ALARM_COUNTER_ADDR == ch4_20ma::AI_ALARM_COUNTER_ADDR);
static_assert(AI_OFFSET_ADDR == ch4_20ma::AI_OFFSET_ADDR);
static_assert(AI_GAIN_ADDR == ch4_20ma::AI_GAIN_ADDR);
static_assert(AI_ALARM_MODE_ADDR == ch4_20ma::AI_ALARM_MODE_ADDR);
static_assert(AI_ALARM_MIN_ADDR == ch4_20ma::AI_ALARM_MIN_ADDR);
static_assert(AI_ALARM_MAX_ADDR == ch4_20ma::AI_ALARM_MAX_ADDR);
static_assert(AI_ALARM_COUNTER_RESET_COIL_ADDR == ch4_20ma::AI_ALARM_COUNTER_RESET_COIL_ADDR);

QList<QPair<QString, int>> register_attributes()
{
    return {
        ORLUNE_ANALOG_INPUT_MASTER_REGISTER_ENTRIES
    };
}

QHash<QString, int> register_map()
{
    QHash<QString, int> map;
    for (const auto &[name, address] : register_attributes())
        map.insert(name, address);
    map.insert(cm::REG_AI_OFFSET_START(), AI_OFFSET_ADDR);
    map.insert(cm::REG_AI_GAIN_START(), AI_GAIN_ADDR);
    return map;
}

} // namespace orlune::ch8_20ma
