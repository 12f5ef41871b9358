#include "panels/analog_in/panel_qor_4ai.h"

#include "core/scramble.h"
#include "panels/analog_in/panel_qor_4ai_map.h"


namespace orlune {

AlarmConfigDialog::Options qor_alarm_options(const QString &title)
{
    AlarmConfigDialog::Options o;
    o.channels = 4;
    o.with_output = false;
    o.title = title;
    o.size = QSize(700, 300);
    o.stretch_below_buttons = true;
    return o;
}

namespace {

// Both Qor modules have a master mode; the gain calculator takes the
// module's full scale.
AnalogInputModulePanel::ModuleTraits qor_traits(AnalogInputModulePanel::ModuleTraits traits, int master_mode_address,
                                                 double raw_full_scale)
{
    traits.master_mode_caption = SL("Master mode\nsettings");
    traits.master_mode_address = master_mode_address;
    traits.master_mode_limits = {.register_type_max = qor_4ai::MASTER_REGISTER_TYPE_MAX,
                                 .data_type_max = qor_4ai::MASTER_DATA_TYPE_MAX,
                                 .start_address_max = qor_4ai::MASTER_START_ADDRESS_MAX,
                                 .channel_count_min = qor_4ai::MASTER_CHANNEL_COUNT_MIN,
                                 .channel_count_max = qor_4ai::MASTER_CHANNEL_COUNT_MAX};
    traits.calibration_full_scale = raw_full_scale;
    return traits;
}

} // namespace

QorAiPanel::QorAiPanel(const ModuleTraits &traits, int master_mode_address, double raw_full_scale, QWidget *parent)
    : AnalogInputModulePanel(qor_traits(traits, master_mode_address, raw_full_scale), parent)
{
}

QorAiPanel::~QorAiPanel() = default;

// ---------------------------------------------------------------- dialogs

bool QorAiPanel::_dialog_precheck() { return _may_open_kept_dialog(); }

} // namespace orlune
