/*
 * Supplies the shared analog-input panel with the traits and dialogs of the four-channel voltage
 * module.
 */
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_10v_dialogs.h"

#include "core/scramble.h"

namespace orlune {

namespace {

AnalogInputModulePanel::ModuleTraits traits_4ch_10v()
{
    AnalogInputModulePanel::ModuleTraits s;
    s.uid = ch4_10v::MODULE_UID;
    // The title comes from a static method because these traits are built as the base
    // constructor's argument, before any panel object exists.
    s.title = Ch10vPanel::module_title();
    s.group_caption = SL("Voltage inputs 0-10 V");
    // Raw readings are the register in millivolts, float readings volts.
    s.raw_unit = SL("mV");
    s.float_unit = SL("V");
    s.channels = 4;
    s.register_map = ch4_10v::register_map();
    s.calibration_full_scale = ch4_10v::RAW_FULL_SCALE;
    return s;
}

} // namespace

QString Ch10vPanel::module_title() { return SL("4AI 0-10 V Input Module"); }

Ch10vPanel::Ch10vPanel(QWidget *parent) : AnalogInputModulePanel(traits_4ch_10v(), parent)
{
    // Called from this constructor's body, since virtual calls reach this class's overrides only
    // after the base constructor has finished.
    _build_ui();
    _set_offline();
}

DataTypeDialog *Ch10vPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog10v(parent, is_float);
}

AlarmConfigDialog *Ch10vPanel::make_alarm_config_dialog() { return new AlarmConfigDialog10v(this); }

} // namespace orlune
