#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_in/panel_qor_4ai_20ma_dialogs.h"

#include "core/scramble.h"

namespace orlune {

namespace {

AnalogInputModulePanel::ModuleTraits traits_qor_4ai_20ma()
{
    using namespace qor_4ai_20ma;
    AnalogInputModulePanel::ModuleTraits s;
    s.uid = MODULE_UID;
    s.title = Qor4Ai20maPanel::module_title();
    s.group_caption = SL("Current inputs 4-20 mA");
    // Raw values are the plain signed register (microamperes) without unit;
    // float values are milliamperes.
    s.raw_unit = QString();
    s.float_unit = SL("mA");
    s.channels = N_CH;
    s.row_height = 32;
    s.register_map = register_map();
    return s;
}

} // namespace

QString Qor4Ai20maPanel::module_title() { return SL("Qor 4AI 4-20 mA Input Module"); }

Qor4Ai20maPanel::Qor4Ai20maPanel(QWidget *parent)
    : QorAiPanel(traits_qor_4ai_20ma(), qor_4ai_20ma::AI_MASTER_MODE_ADDR, qor_4ai_20ma::RAW_FULL_SCALE, parent)
{
    set_comm_read_rules({.short_reply_defaults = false});
    _build_ui();
    _set_offline();
}

DataTypeDialog *Qor4Ai20maPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog4ai(parent, is_float);
}

AlarmConfigDialog *Qor4Ai20maPanel::make_alarm_config_dialog() { return new AlarmConfigDialog4ai(this); }

MasterModeConfigDialog *Qor4Ai20maPanel::make_master_mode_dialog() { return new MasterModeConfigDialog4ai(this, this); }

} // namespace orlune
