#include "panels/analog_in/panel_qor_4ai_20ma_dialogs.h"

#include "core/scramble.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace orlune {

DataTypeDialog4ai::DataTypeDialog4ai(QWidget *parent, bool is_float) : DataTypeDialog(parent, is_float)
{
    setWindowTitle(SL("Data type of the 4-20 mA inputs"));
    resize(380, 220);
    cancel_btn = new QPushButton(SL("Cancel"), this);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    if (button_row)
        button_row->addWidget(cancel_btn);
}

AlarmConfigDialog4ai::AlarmConfigDialog4ai(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, Options{4, false})
{
    setWindowTitle(SL("Alarm configuration of the 4-20 mA inputs"));
    resize(700, 300);
}

MasterModeConfigDialog4ai::MasterModeConfigDialog4ai(QWidget *panel, MasterModeHost *host)
    : MasterModeConfigDialog(panel, host)
{
    setWindowTitle(SL("Master mode of the 4-20 mA input module"));
}

OffsetConfigDialog4ai::OffsetConfigDialog4ai(analog_input_panel *parent_panel) : OffsetConfigDialog(parent_panel)
{
    resize(500, 450);
}

GainConfigDialog4ai::GainConfigDialog4ai(analog_input_panel *parent_panel) : GainConfigDialog(parent_panel)
{
    resize(520, 450);
}

} // namespace orlune
