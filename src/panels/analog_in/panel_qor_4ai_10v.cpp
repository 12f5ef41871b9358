/*
 * Supplies the shared Qor panel with the 0-10 V module's uid, texts, unit and full scale at
 * construction, and with its dialog types through factory overrides.
 */
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_10v_dialogs.h"

#include "core/scramble.h"

namespace orlune {

QString Qor4Ai10vPanel::module_title() { return SL("Qor 4AI 0-10 V Input Module"); }

Qor4Ai10vPanel::Qor4Ai10vPanel(QWidget *parent)
    : QorAiPanel({qor_4ai_10v::MODULE_UID, module_title(), SL("Voltage inputs 0-10 V"), SL("V"), qor_4ai_10v::RAW_FULL_SCALE},
                 parent)
{
    // Called here because virtual calls made inside the base constructor would not reach this
    // class's overrides.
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
