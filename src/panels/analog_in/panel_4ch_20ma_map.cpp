#include "panels/analog_in/panel_4ch_20ma_map.h"

#include "core/scramble.h"
#include "panels/common/analog_input_register_names.h"
#include "panels/common/panel_cm_multifuction.h"

namespace orlune::ch4_20ma {

QList<QPair<QString, int>> register_attributes()
{
    return {
        ORLUNE_ANALOG_INPUT_REGISTER_ENTRIES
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

} // namespace orlune::ch4_20ma
