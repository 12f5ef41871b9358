/*
 * Binds the shared Qor panel to the 4-20 mA module: the constructor hands identity and scale to
 * the base, then builds the panel and starts it offline.
 */
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_in/panel_qor_4ai_20ma_dialogs.h"

#include "core/scramble.h"

namespace orlune {

QString Qor4Ai20maPanel::module_title() { return SL("Qor 4AI 4-20 mA Input Module"); }

Qor4Ai20maPanel::Qor4Ai20maPanel(QWidget *parent)
    : QorAiPanel({qor_4ai_20ma::MODULE_UID, module_title(), SL("Current inputs 4-20 mA"), SL("mA"), qor_4ai_20ma::RAW_FULL_SCALE},
                 parent)
{
    _build_ui();
    _set_offline();
}

DataTypeDialog *Qor4Ai20maPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog4ai(parent, is_float);
}

AlarmConfigDialog *Qor4Ai20maPanel::make_alarm_config_dialog() { return new AlarmConfigDialog4ai(this); }

// The panel goes in twice, as the QWidget and as the MasterModeHost.
MasterModeConfigDialog *Qor4Ai20maPanel::make_master_mode_dialog() { return new MasterModeConfigDialog4ai(this, this); }

} // namespace orlune
