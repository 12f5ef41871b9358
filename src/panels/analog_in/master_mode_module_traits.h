#pragma once
// What the analog input modules with a master mode (the 2-channel V/I, the
// eight-channel and the Qor four-channel modules) share in their panel's
// traits: the family's block layout and register map, rows 32 px high, the
// master-mode button over the four registers at AI_MASTER_MODE_ADDR, and a
// settings answer shorter than the block taken as a failed read. Raw values
// are the plain signed register (uA, or mV on voltage channels) without a
// unit. The module's master mode polls up to as many channels of its slave
// as it has inputs of its own.

#include "panels/common/analog_input_module_panel.h"

#include <QString>

namespace orlune {

// `float_unit`: after a float reading (empty: each box or channel names its
// own).
AnalogInputModulePanel::ModuleTraits master_mode_module_traits(int uid, const QString &title,
                                                               const QString &group_caption,
                                                               const QString &float_unit, int channels);

} // namespace orlune
