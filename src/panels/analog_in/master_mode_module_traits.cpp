/*
 * Builds the panel traits shared by modules with a master mode: the caller supplies identity,
 * captions, float unit and channel count, and the rest is fixed here.
 */
#include "panels/analog_in/master_mode_module_traits.h"

#include "core/scramble.h"
#include "panels/common/analog_input_layout.h"

namespace orlune {

AnalogInputModulePanel::ModuleTraits master_mode_module_traits(int uid, const QString &title,
                                                               const QString &group_caption,
                                                               const QString &float_unit, int channels)
{
    AnalogInputModulePanel::ModuleTraits s;
    s.uid = uid;
    s.title = title;
    s.group_caption = group_caption;
    s.raw_unit = QString();
    s.float_unit = float_unit;
    s.channels = channels;
    s.row_height = 32;
    s.register_map = ai_layout::register_map(true);
    s.master_mode_caption = SL("Master mode\nsettings");
    s.master_mode_address = ai_layout::AI_MASTER_MODE_ADDR;
    // The start address may be any 16-bit value, while the channel count is capped by the caller's
    // own `channels`: 2 gives a range of 1-2, 8 gives 1-8.
    s.master_mode_limits = {.register_type_max = 1,
                            .data_type_max = 2,
                            .start_address_max = 65535,
                            .channel_count_min = 1,
                            .channel_count_max = channels};
    s.comm_read_rules.short_reply_defaults = false;
    return s;
}

} // namespace orlune
