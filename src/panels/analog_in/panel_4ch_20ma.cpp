#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_4ch_20ma_dialogs.h"

#include "core/scramble.h"

namespace orlune {

namespace {

AnalogInputModulePanel::ModuleTraits traits_4ch_20ma()
{
    AnalogInputModulePanel::ModuleTraits s;
    s.uid = ch4_20ma::MODULE_UID;
    s.title = Ch4_20maPanel::module_title();
    s.group_caption = SL("Current inputs 4-20 mA");
    // Raw values are the plain signed register value (microamperes), with no
    // unit after it; float readings are milliamperes.
    s.raw_unit = QString();
    s.float_unit = SL("mA");
    s.channels = 4;
    s.register_map = ch4_20ma::register_map();
    return s;
}

} // namespace

QString Ch4_20maPanel::module_title() { return SL("4AI 4-20 mA Input Module"); }

Ch4_20maPanel::Ch4_20maPanel(QWidget *parent) : AnalogInputModulePanel(traits_4ch_20ma(), parent)
{
    _build_ui();
    _set_offline();
}

DataTypeDialog *Ch4_20maPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog20ma(parent, is_float);
}

AlarmConfigDialog *Ch4_20maPanel::make_alarm_config_dialog() { return new AlarmConfigDialog20ma(this); }

} // namespace orlune
