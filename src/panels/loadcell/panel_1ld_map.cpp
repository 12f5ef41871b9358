/*
 * Builds the name-to-address table through which shared channel code finds this module's
 * registers.
 */
#include "panels/loadcell/panel_1ld_map.h"

#include "core/scramble.h"
#include "panels/common/panel_cm_multifuction.h"

namespace orlune::ld1 {

QHash<QString, int> register_map()
{
    // The gain address 620 stands under two keys, its own name and the shared code's, so either
    // lookup finds it.
    return {
        {SL("DI_SENSOR_OPEN_ADDR"), DI_SENSOR_OPEN_ADDR},
        {SL("DI_STABLE_FLAG_ADDR"), DI_STABLE_FLAG_ADDR},
        {SL("AI_RAW_ADDR"), AI_RAW_ADDR},
        {SL("AI_FLOAT_ADDR"), AI_FLOAT_ADDR},
        {SL("AI_RAW_ADC_ADDR"), AI_RAW_ADC_ADDR},
        {SL("AI_GAIN_ADDR"), AI_GAIN_ADDR},
        {SL("AI_MASTER_MODE_ADDR"), AI_MASTER_MODE_ADDR},
        {cm::REG_AI_GAIN_START(), AI_GAIN_ADDR},
    };
}

} // namespace orlune::ld1
