#include "panels/analog_in/panel_8ch_20ma_dialogs.h"

#include "panels/analog_in/panel_8ch_20ma_map.h"

namespace orlune {

namespace {
AlarmConfigDialog::Options eight_rows()
{
    AlarmConfigDialog::Options o;
    o.channels = ch8_20ma::CHANNEL_COUNT;
    o.with_output = false;
    return o;
}
} // namespace

DataTypeDialog8ch20ma::DataTypeDialog8ch20ma(QWidget *parent, bool is_float) : DataTypeDialog(parent, is_float)
{
    resize(380, 220);
}

AlarmConfigDialog8ch20ma::AlarmConfigDialog8ch20ma(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, eight_rows())
{
    resize(700, 480);
}

} // namespace orlune
