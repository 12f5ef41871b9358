/*
 * Gives the shared data-type and alarm dialogs this module's wording, and the alarm dialog four
 * channels, no output column and a fixed starting size.
 */
#include "panels/analog_in/panel_4ch_10v_dialogs.h"

#include "core/scramble.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace orlune {

DataTypeDialog10v::DataTypeDialog10v(QWidget *parent, bool is_float)
    : DataTypeDialog(parent, is_float, module_look(SL("Data type of the 0-10 V inputs")))
{
}

AlarmConfigDialog10v::AlarmConfigDialog10v(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, Options{4, false})
{
    setWindowTitle(SL("Alarm configuration of the 0-10 V inputs"));
    resize(700, 320);
}

} // namespace orlune
