#include "panels/analog_in/panel_8ch_vi.h"

#include "core/scramble.h"
#include "panels/analog_in/panel_8ch_20ma_dialogs.h"

namespace orlune {

QString Ch8viPanel::module_title() { return SL("8AI V/I Input Module"); }

QList<AiChannelGroup> Ch8viPanel::channel_groups_vi()
{
    return {
        {SL("Current inputs 4-20 mA (channels 1-4)"), 0, 4, SL("mA"), 20000, SL("4-20mA"), SL("µA")},
        {SL("Voltage inputs 0-10 V (channels 5-8)"), 4, 4, SL("V"), 10000, SL("0-10V"), SL("mV")},
    };
}

Ch8viPanel::Ch8viPanel(QWidget *parent)
    : Ch8_20maPanel(ch8_vi::MODULE_UID, module_title(), channel_groups_vi(), parent)
{
}

DataTypeDialog *Ch8viPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog8chVi(parent, is_float);
}

AlarmConfigDialog *Ch8viPanel::make_alarm_config_dialog() { return new AlarmConfigDialog8chVi(this); }

CalibrationConfigDialog *Ch8viPanel::make_calibration_dialog() { return new CalibrationConfigDialog8chVi(this); }

MasterModeConfigDialog *Ch8viPanel::make_master_mode_dialog() { return new MasterModeConfigDialog8chVi(this, this); }

} // namespace orlune
