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

// Both Qor modules: the shared block layout, four channel rows, a master
// mode, and a settings answer shorter than the block taken as a failed read.
// Raw values are the plain signed register (uA or mV) without unit.
AnalogInputModulePanel::ModuleTraits qor_traits(int uid, const QString &title, const QString &group_caption,
                                                 const QString &float_unit, double raw_full_scale)
{
    using namespace qor_4ai_layout;
    AnalogInputModulePanel::ModuleTraits s;
    s.uid = uid;
    s.title = title;
    s.group_caption = group_caption;
    s.raw_unit = QString();
    s.float_unit = float_unit;
    s.channels = N_CH;
    s.row_height = 32;
    s.register_map = register_map();
    s.master_mode_caption = SL("Master mode\nsettings");
    s.master_mode_address = AI_MASTER_MODE_ADDR;
    s.master_mode_limits = {.register_type_max = qor_4ai::MASTER_REGISTER_TYPE_MAX,
                            .data_type_max = qor_4ai::MASTER_DATA_TYPE_MAX,
                            .start_address_max = qor_4ai::MASTER_START_ADDRESS_MAX,
                            .channel_count_min = qor_4ai::MASTER_CHANNEL_COUNT_MIN,
                            .channel_count_max = qor_4ai::MASTER_CHANNEL_COUNT_MAX};
    s.calibration_full_scale = raw_full_scale;
    s.comm_read_rules.short_reply_defaults = false;
    return s;
}

} // namespace

QorAiPanel::QorAiPanel(const Module &module, QWidget *parent)
    : AnalogInputModulePanel(
          qor_traits(module.uid, module.title, module.group_caption, module.float_unit, module.raw_full_scale), parent)
{
}

QorAiPanel::~QorAiPanel() = default;

// ---------------------------------------------------------------- dialogs

bool QorAiPanel::_dialog_precheck() { return _may_open_kept_dialog(); }

} // namespace orlune
