/*
 * Puts the 0-10 V module's titles on the shared dialogs, through the look or options for two of
 * them and a window title for the third.
 */
#include "panels/analog_in/panel_qor_4ai_10v_dialogs.h"

#include "panels/analog_in/panel_qor_4ai.h"
#include "core/scramble.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace orlune {

DataTypeDialog4vi::DataTypeDialog4vi(QWidget *parent, bool is_float)
    : DataTypeDialog(parent, is_float, module_look(SL("Data type of the 0-10 V inputs")))
{
}

AlarmConfigDialog4vi::AlarmConfigDialog4vi(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, qor_alarm_options(SL("Alarm configuration of the 0-10 V inputs")))
{
}

MasterModeConfigDialog4vi::MasterModeConfigDialog4vi(QWidget *panel, MasterModeHost *host)
    : MasterModeConfigDialog(panel, host)
{
    // Set after the base constructor has run, so it replaces a title set there.
    setWindowTitle(SL("Master mode of the 0-10 V input module"));
}

} // namespace orlune
