#include "panels/analog_in/panel_qor_4ai.h"

#include "core/scramble.h"
#include "panels/analog_in/master_mode_module_traits.h"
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

// Both Qor modules: four channel rows and the gain calculator's full scale
// of their own.
AnalogInputModulePanel::ModuleTraits qor_traits(int uid, const QString &title, const QString &group_caption,
                                                 const QString &float_unit, double raw_full_scale)
{
    AnalogInputModulePanel::ModuleTraits s =
        master_mode_module_traits(uid, title, group_caption, float_unit, qor_4ai_layout::N_CH);
    s.calibration_full_scale = raw_full_scale;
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
