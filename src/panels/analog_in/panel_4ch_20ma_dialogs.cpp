#include "panels/analog_in/panel_4ch_20ma_dialogs.h"

#include "core/scramble.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace orlune {

DataTypeDialog20ma::DataTypeDialog20ma(QWidget *parent, bool is_float)
    : DataTypeDialog(parent, is_float, module_look(SL("Data type of the 4-20 mA inputs")))
{
}

AlarmConfigDialog20ma::AlarmConfigDialog20ma(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, Options{4, false})
{
    setWindowTitle(SL("Alarm configuration of the 4-20 mA inputs"));
    resize(700, 320);
}

} // namespace orlune
