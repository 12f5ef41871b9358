#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_10v_dialogs.h"

#include "core/scramble.h"

namespace orlune {

namespace {

AnalogInputModulePanel::ModuleTraits traits_qor_4ai_10v()
{
    using namespace qor_4ai_10v;
    AnalogInputModulePanel::ModuleTraits s;
    s.uid = MODULE_UID;
    s.title = Qor4Ai10vPanel::module_title();
    s.group_caption = SL("Voltage inputs 0-10 V");
    // Raw values are the plain signed register (millivolts) without unit;
    // float values are volts.
    s.raw_unit = QString();
    s.float_unit = SL("V");
    s.channels = N_CH;
    s.row_height = 32;
    s.register_map = register_map();
    return s;
}

} // namespace

QString Qor4Ai10vPanel::module_title() { return SL("Qor 4AI 0-10 V Input Module"); }

Qor4Ai10vPanel::Qor4Ai10vPanel(QWidget *parent)
    : QorAiPanel(traits_qor_4ai_10v(), qor_4ai_10v::AI_MASTER_MODE_ADDR, qor_4ai_10v::RAW_FULL_SCALE, parent)
{
    set_comm_read_rules({.short_reply_defaults = false});
    _build_ui();
    _set_offline();
}

DataTypeDialog *Qor4Ai10vPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog4vi(parent, is_float);
}

AlarmConfigDialog *Qor4Ai10vPanel::make_alarm_config_dialog() { return new AlarmConfigDialog4vi(this); }

MasterModeConfigDialog *Qor4Ai10vPanel::make_master_mode_dialog() { return new MasterModeConfigDialog4vi(this, this); }

} // namespace orlune
