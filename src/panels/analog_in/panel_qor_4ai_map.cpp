/*
 * Builds each module's table from register key to address: the shared master entries plus the
 * offset and gain block starts.
 */
#include "panels/analog_in/panel_qor_4ai_map.h"

#include "core/scramble.h"
#include "panels/common/analog_input_register_names.h"
#include "panels/common/panel_cm_multifuction.h"

namespace orlune {

namespace qor_4ai_20ma {

QHash<QString, int> register_map()
{
    return {
        ORLUNE_ANALOG_INPUT_MASTER_REGISTER_ENTRIES
        {cm::REG_AI_OFFSET_START(), AI_OFFSET_ADDR},
        {cm::REG_AI_GAIN_START(), AI_GAIN_ADDR},
    };
}

} // namespace qor_4ai_20ma

namespace qor_4ai_10v {

// Both namespaces take these address constants from qor_4ai_layout, so a change there moves both
// modules' maps.
QHash<QString, int> register_map()
{
    return {
        ORLUNE_ANALOG_INPUT_MASTER_REGISTER_ENTRIES
        {cm::REG_AI_OFFSET_START(), AI_OFFSET_ADDR},
        {cm::REG_AI_GAIN_START(), AI_GAIN_ADDR},
    };
}

} // namespace qor_4ai_10v

} // namespace orlune
