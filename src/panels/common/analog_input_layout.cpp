/*
 * Builds a new name-to-address hash on each call from one of two register tables, chosen by
 * whether the module has the master-mode block.
 */
#include "panels/common/analog_input_layout.h"

#include "core/scramble.h"
#include "panels/common/analog_input_register_names.h"
#include "panels/common/panel_cm_multifuction.h"

#include <QList>
#include <QPair>

namespace orlune::ai_layout {

namespace {

QList<QPair<QString, int>> register_attributes(bool with_master)
{
    if (with_master)
        return {ORLUNE_ANALOG_INPUT_MASTER_REGISTER_ENTRIES};
    return {ORLUNE_ANALOG_INPUT_REGISTER_ENTRIES};
}

} // namespace

QHash<QString, int> register_map(bool with_master)
{
    QHash<QString, int> map;
    for (const auto &[name, address] : register_attributes(with_master))
        map.insert(name, address);
    // Inserted after the table, because QHash::insert replaces the value of a key already there:
    // these two addresses win.
    map.insert(cm::REG_AI_OFFSET_START(), AI_OFFSET_ADDR);
    map.insert(cm::REG_AI_GAIN_START(), AI_GAIN_ADDR);
    return map;
}

} // namespace orlune::ai_layout
